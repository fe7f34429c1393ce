// Carrying one body into a merged part: one forward walk from '<' to '<'.
//
// The walk never reads a tag's attributes unless its name has a rule or a
// relationship prefix ("r:") occurs before the next '<'; the prefix is
// found by a search of its own that runs ahead of the walk, so a body with
// nothing to edit costs the walk and that search. Every edit drops or
// replaces a range of the input; the bytes between edits are appended as
// they are.
//
// Lookahead: deciding whether a drawing or an alternative-content block
// goes whole reads it once more. No such decision is made inside a
// drawing already looked at (nor for a block inside a block), so each
// byte is read at most twice by lookahead whatever the nesting.
#include "edit/carried_body.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "edit/attr_scan.h"
#include "markup/markup.h"

namespace fdx {

namespace {

using std::string_view;

enum class Role {
  none,
  drop,          // goes with its content, always
  needs_target,  // goes with its content when it names a relationship
  container,     // a drawing, picture or object: may go whole
  alternate,     // mc:AlternateContent: may give way to its fallback
  bookmark_start,
  bookmark_end,
  drawing_id,
  hyperlink,
};

struct NameRole {
  string_view name;
  Role role;
};

// Every rule of the walk, by element name as written.
constexpr NameRole kRoles[] = {
    {"w:footnoteReference", Role::drop},
    {"w:endnoteReference", Role::drop},
    {"w:commentReference", Role::drop},
    {"w:commentRangeStart", Role::drop},
    {"w:commentRangeEnd", Role::drop},
    {"w:headerReference", Role::drop},
    {"w:footerReference", Role::drop},
    {"w:altChunk", Role::drop},
    {"w:subDoc", Role::drop},
    {"w:printerSettings", Role::drop},
    {"c:chart", Role::needs_target},
    {"cx:chart", Role::needs_target},
    {"dgm:relIds", Role::needs_target},
    {"o:OLEObject", Role::needs_target},
    {"w:objectEmbed", Role::needs_target},
    {"w:objectLink", Role::needs_target},
    {"w:control", Role::needs_target},
    {"v:imagedata", Role::needs_target},
    {"w:contentPart", Role::needs_target},  // ink, whose fallback is a picture
    {"w14:contentPart", Role::needs_target},
    {"w:drawing", Role::container},
    {"w:pict", Role::container},
    {"w:object", Role::container},
    {"mc:AlternateContent", Role::alternate},
    {"w:bookmarkStart", Role::bookmark_start},
    {"w:bookmarkEnd", Role::bookmark_end},
    {"wp:docPr", Role::drawing_id},
    {"w:hyperlink", Role::hyperlink},
};

constexpr size_t kLongestName = 19;
// Bit n set when some rule's name has n bytes: most tags are passed over
// on their length alone.
constexpr uint32_t kNameLengths = [] {
  uint32_t bits = 0;
  for (const NameRole &r : kRoles) bits |= 1u << r.name.size();
  return bits;
}();
static_assert(kLongestName < 32);

constexpr string_view kTextBox = "<w:txbxContent";
constexpr string_view kChoice = "mc:Choice";
constexpr string_view kFallback = "mc:Fallback";

// The element name of the tag at lt, read no further than `end`.
string_view tag_name(const char *lt, const char *end) noexcept {
  const char *p = lt + 1;
  while (p < end && !ends_tag_name(*p) && !is_space6(static_cast<unsigned char>(*p))) ++p;
  return string_view(lt + 1, static_cast<size_t>(p - lt - 1));
}

Role role_of(string_view name) noexcept {
  if (name.size() > kLongestName || !(kNameLengths >> name.size() & 1u)) return Role::none;
  for (const NameRole &r : kRoles) {
    if (r.name == name) return r.role;
  }
  return Role::none;
}

// Where the walk goes on after a comment, CDATA section, processing
// instruction or declaration at lt: past its end, or the end.
const char *after_special(const char *lt, const char *end) noexcept {
  auto past = [&](size_t skip, string_view close) {
    const char *at = find_str(lt + skip, end, close);
    return at ? at + close.size() : end;
  };
  const size_t left = static_cast<size_t>(end - lt);
  if (left >= 4 && std::memcmp(lt, "<!--", 4) == 0) return past(4, "-->");
  if (left >= 9 && std::memcmp(lt, "<![CDATA[", 9) == 0) return past(9, "]]>");
  if (lt[1] == '?') return past(2, "?>");
  const char *gt = find_byte(lt, end, '>');
  return gt ? gt + 1 : end;
}

// An edit that must wait for the end of the input: a hyperlink anchor
// written before the bookmark it names was renamed.
struct Anchor {
  size_t at;  // offset of the value in the output
  std::string name;
};

class Carrier {
 public:
  Carrier(const InputNamespaces &input, BodyIds *ids, RootNamespaces *ns, docx_buf *out) noexcept
      : ids_(ids), ns_(ns), out_(out) {
    for (const std::string &p : input.relationship_prefixes) {
      if (prefix_count_ == std::size(prefixes_)) break;
      prefixes_[prefix_count_++] = p;
    }
  }

  int run(const char *begin, const char *end) {
    end_ = end;
    copied_ = begin;
    rel_hit_ = begin;
    rel_searched_ = begin;
    container_until_ = alternate_until_ = begin;
    const char *lt = find_byte(begin, end, '<');
    while (lt && ok_) {
      if (!skips_.empty() && lt >= skips_.back().from) {
        const Skip s = skips_.back();
        skips_.pop_back();
        drop(s.from, s.to);
        lt = find_byte(std::max(lt, s.to), end, '<');
        continue;
      }
      const char *next = find_byte(lt + 1, end, '<');
      if (end - lt < 2 || lt[1] == '/') {
        lt = next;
      } else if (lt[1] == '!' || lt[1] == '?') {
        lt = find_byte(after_special(lt, end), end, '<');
      } else {
        lt = start_tag(lt, next ? next : end);
        if (lt == end) lt = nullptr;
      }
    }
    emit(end);
    if (ok_ && !anchors_.empty() && ids_->bookmark_names.renamed_any()) patch_anchors();
    return ok_ ? 0 : -1;
  }

 private:
  struct Skip {
    const char *from;  // a '<' the walk will reach
    const char *to;
  };

  // Appends the input up to `to`.
  void emit(const char *to) {
    if (to <= copied_) return;
    if (ok_ && docx_buf_append(out_, copied_, static_cast<size_t>(to - copied_)) != 0) ok_ = false;
    copied_ = to;
  }
  void put(string_view s) {
    if (ok_ && docx_buf_append(out_, s.data(), s.size()) != 0) ok_ = false;
  }
  void drop(const char *from, const char *to) {
    emit(from);
    copied_ = std::max(copied_, to);
  }
  void replace(string_view old, string_view with) {
    if (old.data() < copied_ || old == with) return;
    emit(old.data());
    put(with);
    copied_ = old.data() + old.size();
  }

  bool is_relationship(string_view attr_name) const noexcept {
    for (size_t k = 0; k < prefix_count_; ++k) {
      if (attr_name.starts_with(prefixes_[k])) return true;
    }
    return false;
  }

  // Whether a relationship prefix occurs in (lt, next): the tag at lt, or
  // the text after it. The search runs ahead of the walk and is asked
  // again only once the walk has passed its last hit.
  bool prefix_between(const char *lt, const char *next) {
    if (rel_hit_ <= lt) {
      const Hit h = find_first_of(std::max(rel_searched_, lt + 1), end_, prefixes_, prefix_count_);
      rel_hit_ = h.at ? h.at : end_;
      rel_searched_ = rel_hit_;
    }
    return rel_hit_ > lt && rel_hit_ < next;
  }

  bool names_relationship(const char *lt, const char *limit) const noexcept {
    AttrScanner scan(lt, limit);
    Attr a;
    while (scan.next(&a)) {
      if (is_relationship(a.name)) return true;
    }
    return false;
  }

  // One past the end of the element whose start tag is at lt (its own
  // '>' when written empty), or null when it has none before the end.
  // Once one search for an end has read to the end of the body in vain,
  // no other is made: the markup is broken, elements are left as they
  // are, and a body of many unclosed elements is not read again for each.
  const char *element_end(const char *lt, const char *next, string_view name) noexcept {
    AttrScanner scan(lt, next);
    Attr a;
    while (scan.next(&a)) {
    }
    const char *gt = scan.tag_end();
    if (!gt) return nullptr;
    if (gt[-1] == '/') return gt + 1;
    if (unclosed_) return nullptr;
    const char *e = find_close(lt + 1, end_, name);
    unclosed_ = !e;
    return e;
  }

  // Whether [a, b) holds an element that is nothing without the
  // relationship it names.
  bool needs_target(const char *a, const char *b) const noexcept {
    for (const char *q = a; q < b;) {
      const Hit h = find_first_of(q, b, prefixes_, prefix_count_);
      if (!h.at) return false;
      // Every later hit before the next '<' lies in the same tag or text:
      // going on from there reads no range back twice.
      const char *next = find_byte(h.at, b, '<');
      q = next ? next : b;
      const char *lt = static_cast<const char *>(memrchr(a, '<', static_cast<size_t>(h.at - a)));
      if (!lt) continue;
      if (role_of(tag_name(lt, b)) == Role::needs_target && names_relationship(lt, next ? next : b)) return true;
    }
    return false;
  }

  // The element at lt goes with its content. Where the walk goes on.
  const char *drop_element(const char *lt, const char *next, string_view name) {
    const char *e = element_end(lt, next, name);
    if (!e) return next;  // unclosed: left as it is, like every reader leaves it
    drop(lt, e);
    return find_byte(e, end_, '<');
  }

  const char *start_tag(const char *lt, const char *next) {
    const string_view name = tag_name(lt, next);
    const Role role = role_of(name);
    const bool prefixed = prefix_between(lt, next);
    switch (role) {
      case Role::drop:
        return drop_element(lt, next, name);
      case Role::needs_target:
        if (prefixed && names_relationship(lt, next)) return drop_element(lt, next, name);
        break;
      case Role::container:
        if (lt >= container_until_) {
          const char *e = element_end(lt, next, name);
          if (e) {
            container_until_ = e;
            if (needs_target(lt, e) && !find_str(lt, e, kTextBox)) {
              drop(lt, e);
              return find_byte(e, end_, '<');
            }
          }
        }
        break;
      case Role::alternate:
        if (lt >= alternate_until_) {
          if (const char *to = take_fallback(lt, next)) return to;
        }
        break;
      default:
        break;
    }
    if (prefixed || role >= Role::bookmark_start) edit_attributes(lt, next, role);
    return next;
  }

  // An alternative-content block whose choices need a target the output
  // lacks gives way to its fallback's content. Where the walk goes on, or
  // null when the block stays.
  const char *take_fallback(const char *lt, const char *next) {
    const char *e = element_end(lt, next, "mc:AlternateContent");
    if (!e) return nullptr;
    alternate_until_ = e;
    bool needs = false;
    const char *q = lt + 1;
    const char *fallback = nullptr;
    bool no_fallback = false;
    for (;;) {
      const char *choice = find_tag(q, e, kChoice);
      // The first fallback after q, searched again only once passed: a
      // block of many choices is read once.
      if (!no_fallback && (!fallback || fallback < q)) {
        fallback = find_tag(q, e, kFallback);
        no_fallback = !fallback;
      }
      if (!choice || (fallback && fallback < choice)) break;
      const char *choice_next = find_byte(choice + 1, e, '<');
      const char *choice_end = element_end(choice, choice_next ? choice_next : e, kChoice);
      if (!choice_end) return nullptr;
      needs = needs || needs_target(choice, choice_end);
      q = choice_end;
    }
    if (!needs || !fallback) return nullptr;
    const char *fallback_next = find_byte(fallback + 1, e, '<');
    AttrScanner scan(fallback, fallback_next ? fallback_next : e);
    Attr a;
    while (scan.next(&a)) {
    }
    const char *gt = scan.tag_end();
    if (!gt) return nullptr;
    // The fallback's content may use prefixes declared on the block.
    ns_->collect(lt, next);
    ns_->collect(fallback, gt);
    if (gt[-1] == '/') {  // an empty fallback: the block shows nothing
      drop(lt, e);
      return find_byte(e, end_, '<');
    }
    const char *fallback_end = find_close(fallback + 1, e, kFallback);
    if (!fallback_end) return nullptr;
    const char *content_end = static_cast<const char *>(memrchr(gt, '<', static_cast<size_t>(fallback_end - gt)));
    drop(lt, gt + 1);
    skips_.push_back({content_end, e});
    return find_byte(gt + 1, end_, '<');
  }

  void edit_attributes(const char *lt, const char *next, Role role) {
    AttrScanner scan(lt, next);
    Attr a;
    while (scan.next(&a)) {
      if (is_relationship(a.name)) {
        drop(a.raw.data() - 1, a.raw.data() + a.raw.size());  // with the space before it
        continue;
      }
      switch (role) {
        case Role::bookmark_start:
          if (a.name == "w:id") replace(a.value, ids_->bookmark_ids.define(a.value));
          if (a.name == "w:name") replace(a.value, ids_->bookmark_names.define(a.value));
          break;
        case Role::bookmark_end:
          if (a.name == "w:id") replace(a.value, ids_->bookmark_ids.refer(a.value));
          break;
        case Role::drawing_id:
          if (a.name == "id") replace(a.value, ids_->drawing_ids.define(a.value));
          break;
        case Role::hyperlink:
          if (a.name == "w:anchor") anchor(a.value);
          break;
        default:
          break;
      }
    }
  }

  // A hyperlink to a bookmark of this input: renamed with it, now if the
  // bookmark came first, else at the end of the input.
  void anchor(string_view name) {
    const string_view now = ids_->bookmark_names.refer(name);
    if (now != name) {
      replace(name, now);
      return;
    }
    if (name.data() < copied_) return;
    emit(name.data());
    anchors_.push_back({static_cast<size_t>(out_->len), std::string(name)});
  }

  // Rewrites this input's output from the first anchor that names a
  // renamed bookmark, in one pass.
  void patch_anchors() {
    std::string tail;
    size_t from = SIZE_MAX;
    size_t copied = 0;
    for (const Anchor &a : anchors_) {
      const string_view now = ids_->bookmark_names.refer(a.name);
      if (now == a.name) continue;
      if (from == SIZE_MAX) from = copied = a.at;
      tail.append(out_->data + copied, a.at - copied);
      tail += now;
      copied = a.at + a.name.size();
    }
    if (from == SIZE_MAX) return;
    tail.append(out_->data + copied, static_cast<size_t>(out_->len) - copied);
    out_->len = from;
    out_->data[from] = '\0';
    put(tail);
  }

  BodyIds *ids_;
  RootNamespaces *ns_;
  docx_buf *out_;
  string_view prefixes_[4];
  size_t prefix_count_ = 0;
  const char *end_ = nullptr;
  const char *copied_ = nullptr;   // the input before it is appended or dropped
  const char *rel_hit_ = nullptr;  // the next relationship prefix, or end_
  const char *rel_searched_ = nullptr;
  const char *container_until_ = nullptr;  // inside a drawing already looked at
  const char *alternate_until_ = nullptr;  // inside a block already looked at
  std::vector<Skip> skips_;
  std::vector<Anchor> anchors_;
  bool unclosed_ = false;  // a search for an end tag has failed
  bool ok_ = true;
};

}  // namespace

int carry_body(const char *begin, const char *end, const InputNamespaces &input, BodyIds *ids, RootNamespaces *ns,
               docx_buf *out) {
  Carrier c(input, ids, ns, out);
  const int rc = c.run(begin, end);
  if (rc != 0) docx_set_error("out of memory");
  return rc;
}

}  // namespace fdx
