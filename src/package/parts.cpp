// The parts view: relationships, styles, numbering, notes and comments,
// each read with the one tokenizer and kept once parsed.
#include "package/parts.h"

#include <cstdlib>

#include "markup/xml_tokens.h"
#include "package/package.h"

namespace fdx {

using xml::Kind;
using xml::Ns;
using xml::Token;
using xml::Tokenizer;

namespace {

// w:val as a number; `fallback` when absent or not a number.
int int_value(std::string_view v, int fallback) noexcept {
  if (v.empty()) return fallback;
  bool neg = false;
  size_t k = 0;
  // A sign alone does not make a number: "-" leaves no digits and gives the fallback, while "+5"
  // gives 5.
  if (v[0] == '-' || v[0] == '+') {
    neg = v[0] == '-';
    k = 1;
  }
  long n = 0;
  size_t digits = 0;
  for (; k < v.size() && v[k] >= '0' && v[k] <= '9'; ++k, ++digits) {
    // Once n reaches nine digits, further digits are read but dropped, so n stays at or below
    // 999999999 and cannot overflow an int or a 32-bit long. "12345678901" gives 123456789.
    if (n < 100000000) n = n * 10 + (v[k] - '0');
  }
  // Text after the digits is ignored, so "12pt" gives 12, but text with no leading digits, such as
  // "auto", gives the fallback.
  if (digits == 0) return fallback;
  return static_cast<int>(neg ? -n : n);
}

// An on/off property: a bare element is on; "0", "false", "off" are off.
int8_t on_off(const Tokenizer &tk, const Token &t) noexcept {
  // The found flag separates a missing w:val from an empty one. Both come out as on, since an
  // empty value matches none of the off words below.
  bool found = false;
  std::string_view v = tk.attr(t, Ns::w, "val", &found);
  if (!found) return 1;
  return (v == "0" || v == "false" || v == "off" || v == "none") ? 0 : 1;
}

std::string w_val(const Tokenizer &tk, const Token &t) { return xml::decoded(tk.attr(t, Ns::w, "val")); }

// Only ASCII letters change, whatever the locale. The bytes of multi-byte UTF-8 characters pass
// through unaltered.
char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = lower(c);
  return out;
}

int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// ---- relationships --------------------------------------------------------

bool Relationship::is(std::string_view kind) const noexcept {
  // Matches the last path segment of the type URI. The strict size test guarantees a character
  // before the suffix, and that character must be a slash: "a/footnotes" is "footnotes" but not
  // "notes", because a "t" precedes the suffix.
  return type.size() > kind.size() && type.compare(type.size() - kind.size(), kind.size(), kind) == 0 &&
         type[type.size() - kind.size() - 1] == '/';
}

const Relationship *Relationships::by_id(std::string_view id) const noexcept {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &list[it->second];
}

// Takes the first match in file order. External relationships are returned too, so callers that
// want a part must test r->external themselves, as related() does.
const Relationship *Relationships::first_of(std::string_view kind) const noexcept {
  for (const Relationship &r : list) {
    if (r.is(kind)) return &r;
  }
  return nullptr;
}

// Turns a relationship target into a package part name without a leading slash, relative to the
// folder of the source part. From "word/document.xml", "../customXml/item1.xml" starts with the
// segment "word", drops it at "..", and gives "customXml/item1.xml". A target that climbs above
// the package root gives an empty string.
std::string resolve_target(std::string_view source, std::string_view target) {
  // %XX escapes undone first: part names are URIs.
  std::string t;
  for (size_t k = 0; k < target.size(); ++k) {
    // Both digits must lie inside the target, so a trailing "%4" is copied literally; "%20"
    // becomes 2 * 16 + 0 = 32, a space. Because this runs before the split into segments, an
    // escaped slash separates segments like a plain one.
    if (target[k] == '%' && k + 2 < target.size() + 0 && hex_digit(target[k + 1]) >= 0 &&
        hex_digit(target[k + 2]) >= 0) {
      t.push_back(static_cast<char>(hex_digit(target[k + 1]) * 16 + hex_digit(target[k + 2])));
      k += 2;
    } else {
      t.push_back(target[k] == '\\' ? '/' : target[k]);
    }
  }
  // These segments are views into source and t, so both must stay unchanged until the result has
  // been joined.
  std::vector<std::string_view> segs;
  std::string_view base = source;
  const size_t slash = base.rfind('/');
  base = slash == std::string_view::npos ? std::string_view() : base.substr(0, slash);
  auto push = [&](std::string_view path) -> bool {
    size_t at = 0;
    // The bound includes path.size() so that the last segment is handled by the same steps. An
    // empty path or a trailing slash only makes one more empty segment, which is dropped.
    while (at <= path.size()) {
      size_t next = path.find('/', at);
      if (next == std::string_view::npos) next = path.size();
      std::string_view seg = path.substr(at, next - at);
      if (seg == "..") {
        if (segs.empty()) return false;
        segs.pop_back();
      } else if (!seg.empty() && seg != ".") {
        segs.push_back(seg);
      }
      at = next + 1;
    }
    return true;
  };
  // A target with a leading slash counts from the package root, so the source's folder is left
  // out.
  if (t.empty() || t[0] != '/') {
    if (!push(base)) return {};
  }
  if (!push(t)) return {};
  std::string out;
  for (std::string_view s : segs) {
    if (!out.empty()) out.push_back('/');
    out.append(s);
  }
  return out;
}

// "word/document.xml" gives "word/_rels/document.xml.rels". An empty part name gives
// "_rels/.rels", the relationships of the package itself.
std::string rels_name_of(std::string_view part) {
  const size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

Relationships parse_relationships(std::string_view rels_xml, std::string_view source) {
  Relationships out;
  Tokenizer tk(rels_xml);
  for (Token t; tk.next(t);) {
    if (!t.opens() || t.local != "Relationship") continue;
    // One walk over the attributes (a package with many links has tens of
    // thousands of these); the first of each name counts, as attr() finds.
    std::string_view id, type, target_raw, mode;
    bool has_id = false, has_type = false, has_target = false, has_mode = false;
    xml::AttrCursor c(t.attrs);
    for (xml::Attr a; c.next(a);) {
      // Relationship attributes carry no namespace prefix, so a prefixed one such as x:Id must not
      // be taken for the real one.
      if (!a.prefix.empty()) continue;
      auto take = [&](std::string_view name, std::string_view &value, bool &has) {
        if (has || a.local != name) return;
        value = a.value;
        has = true;
      };
      take("Id", id, has_id);
      take("Type", type, has_type);
      take("Target", target_raw, has_target);
      take("TargetMode", mode, has_mode);
    }
    Relationship r;
    r.id = xml::decoded(id);
    // An entry without an Id could not be referred to from any part, so it is left out of both the
    // list and the index.
    if (r.id.empty()) continue;
    r.type = xml::decoded(type);
    std::string target = xml::decoded(target_raw);
    r.external = mode == "External";
    // An external target is an address outside the package, so it is kept as decoded. Running it
    // through resolve_target would collapse its double slashes and join it to the source's folder.
    r.target = r.external ? std::move(target) : resolve_target(source, target);
    // The index stores a position, which stays right as the list grows, and r.id has to be read
    // before r is moved from. With a repeated Id emplace keeps the first, so by_id finds that one,
    // while first_of still sees both.
    out.index.emplace(r.id, out.list.size());
    out.list.push_back(std::move(r));
  }
  return out;
}

// ---- styles -------------------------------------------------------------

bool is_monospace_font(std::string_view font) noexcept {
  static constexpr std::string_view kMono[] = {
      "courier",       "courier new",    "consolas",       "menlo",          "monaco",
      "lucida console", "lucida sans typewriter", "source code pro", "dejavu sans mono", "liberation mono",
      "noto mono",     "noto sans mono", "fira code",      "fira mono",      "inconsolata",
      "andale mono",   "ubuntu mono",    "roboto mono",    "cascadia code",  "cascadia mono",
      "jetbrains mono", "ibm plex mono", "sf mono",        "ocr a extended", "nimbus mono l",
      "freemono",      "monospace",      "pt mono",        "letter gothic",  "hack",
  };
  // The buffer below holds 32 characters, and every name in the table is shorter, so a longer font
  // name cannot match.
  if (font.size() > 32) return false;
  char buf[32];
  for (size_t k = 0; k < font.size(); ++k) buf[k] = lower(font[k]);
  const std::string_view f(buf, font.size());
  for (std::string_view m : kMono) {
    if (f == m) return true;
  }
  return false;
}

// The pointer refers into the list and is valid only while the list is neither changed nor moved.
const Style *Styles::find(std::string_view id) const noexcept {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &list[it->second];
}

const Style *Styles::default_paragraph() const noexcept {
  for (const Style &s : list) {
    if (s.is_default && s.type == StyleType::paragraph) return &s;
  }
  return nullptr;
}

namespace {

// "heading 1".."heading 9" (any letter case, one space) or "title".
int builtin_heading(std::string_view name) noexcept {
  // Eight characters of "heading " plus one digit make nine, so "heading 3" gives 3 while "heading
  // 10" has the wrong length and gives 0.
  if (name.size() == 9) {
    const std::string_view head("heading ");
    bool match = true;
    for (size_t k = 0; k < head.size(); ++k) match = match && lower(name[k]) == head[k];
    if (match && name[8] >= '1' && name[8] <= '9') return name[8] - '0';
  }
  if (name.size() == 5) {
    const std::string_view title("title");
    bool match = true;
    for (size_t k = 0; k < 5; ++k) match = match && lower(name[k]) == title[k];
    if (match) return 1;
  }
  return 0;
}

}  // namespace

// Gives 1 to 9 for a heading and 0 for anything else. Returning true from the callback stops the
// walk, so the first style that decides wins. Within one style the built-in name is tested before
// the outline level, so "heading 2" with outline level 4 is level 2.
int Styles::heading_level(std::string_view id) const {
  int level = 0;
  walk(id, [&](const Style &s) {
    if (int b = builtin_heading(s.name)) {
      level = b;
      return true;
    }
    if (s.outline_level >= 0 && s.outline_level <= 8) {
      // Outline levels in the file count from 0, heading levels from 1: outline level 0 becomes
      // heading 1.
      level = s.outline_level + 1;
      return true;
    }
    // Explicit body-text level 9 ends the search.
    return s.outline_level == 9;
  });
  return level;
}

// The list number and the level may come from different styles on the walk. The outputs are
// written only when the result is true.
bool Styles::numbering(std::string_view id, int *num_id, int *level) const {
  int n = -1, l = -1;
  walk(id, [&](const Style &s) {
    if (l < 0 && s.num_level >= 0) l = s.num_level;
    // Zero also stops the walk: a style that states numId 0 switches numbering off, and the test
    // after the walk then returns false instead of picking up a number from a later style.
    if (s.num_id >= 0) {
      n = s.num_id;
      return true;
    }
    return false;
  });
  if (n <= 0) return false;
  *num_id = n;
  *level = l < 0 ? 0 : l;
  return true;
}

Styles parse_styles(std::string_view xml) {
  Styles out;
  Tokenizer tk(xml);
  for (Token t; tk.next(t);) {
    // Only a real start tag will do, because the inner loop reads until the matching end tag. A
    // self-closing style would send it on into the elements that follow.
    if (!t.is(Ns::w, "style") || t.kind != Kind::start) continue;
    Style s;
    const std::string_view type = tk.attr(t, Ns::w, "type");
    s.type = type == "paragraph"   ? StyleType::paragraph
             : type == "character" ? StyleType::character
             : type == "table"     ? StyleType::table
             : type == "numbering" ? StyleType::numbering
             : type.empty()        ? StyleType::paragraph
                                   : StyleType::other;
    s.id = xml::decoded(tk.attr(t, Ns::w, "styleId"));
    const std::string_view def = tk.attr(t, Ns::w, "default");
    s.is_default = def == "1" || def == "true" || def == "on";
    // The depth just after the start tag is what the tokenizer reports again at the matching end
    // tag. Comparing the two ends the loop at this style's own end, not at that of a nested
    // element.
    const int depth = tk.depth();
    for (Token c; tk.next(c);) {
      if (c.kind == Kind::end && tk.depth() == depth) break;
      // The loop goes down into containers such as w:pPr and w:rPr without naming them, so the
      // tests below see properties at any depth. If a property appears twice, the later value
      // replaces the earlier one.
      if (!c.opens() || c.ns != Ns::w) continue;
      const std::string_view l = c.local;
      if (l == "tblStylePr") {
        tk.skip(c);  // conditional table formatting is not the style's own
      } else if (l == "name") {
        s.name = w_val(tk, c);
      } else if (l == "basedOn") {
        s.based_on = w_val(tk, c);
      } else if (l == "link") {
        s.link = w_val(tk, c);
      } else if (l == "next") {
        s.next = w_val(tk, c);
      } else if (l == "outlineLvl") {
        s.outline_level = int_value(tk.attr(c, Ns::w, "val"), -1);
      } else if (l == "numId") {
        s.num_id = int_value(tk.attr(c, Ns::w, "val"), -1);
      } else if (l == "ilvl") {
        s.num_level = int_value(tk.attr(c, Ns::w, "val"), -1);
      } else if (l == "rFonts") {
        // One monospace name in either slot is enough, and a second, proportional name does not
        // clear the flag.
        for (std::string_view a : {"ascii", "hAnsi"}) {
          if (is_monospace_font(xml::decoded(tk.attr(c, Ns::w, a)))) s.monospace = true;
        }
      } else if (l == "b") {
        s.bold = on_off(tk, c);
      } else if (l == "i") {
        s.italic = on_off(tk, c);
      } else if (l == "strike") {
        s.strike = on_off(tk, c);
      }
    }
    // The first style with a given id wins and later ones are dropped from the list as well,
    // unlike relationships, where repeats stay listed.
    if (s.id.empty() || out.index.count(s.id)) continue;
    out.index.emplace(s.id, out.list.size());
    out.list.push_back(std::move(s));
  }
  return out;
}

// ---- numbering ----------------------------------------------------------

namespace {

// Reads the children of a w:lvl (the tokenizer just took its start tag).
void parse_level(Tokenizer &tk, NumLevel &lvl) {
  // Set even when the level has no children, because Numbering::level() uses this flag to decide
  // whether an override replaces the abstract level.
  lvl.defined = true;
  const int depth = tk.depth();
  for (Token c; tk.next(c);) {
    if (c.kind == Kind::end && tk.depth() == depth) break;
    if (!c.opens() || c.ns != Ns::w) continue;
    // A w:start without a usable number counts from 1. The pPr and rPr subtrees are skipped whole
    // further down, so nothing nested in them is read as a property of the level.
    if (c.local == "start") lvl.start = int_value(tk.attr(c, Ns::w, "val"), 1);
    else if (c.local == "numFmt") lvl.format = w_val(tk, c);
    else if (c.local == "lvlText") lvl.text = w_val(tk, c);
    else if (c.local == "lvlRestart") lvl.restart = int_value(tk.attr(c, Ns::w, "val"), -1);
    else if (c.local == "isLgl") lvl.legal = on_off(tk, c) == 1;
    else if (c.local == "pStyle") lvl.style = w_val(tk, c);
    else if (c.local == "pPr" || c.local == "rPr") tk.skip(c);
  }
}

// Gives 0 to 8, the valid indexes of the nine-entry level arrays, or -1 for a missing, malformed
// or out-of-range w:ilvl. Callers must test for -1 before indexing.
int level_index(const Tokenizer &tk, const Token &t) noexcept {
  const int i = int_value(tk.attr(t, Ns::w, "ilvl"), -1);
  return i >= 0 && i < 9 ? i : -1;
}

}  // namespace

const Num *Numbering::num(int id) const noexcept {
  for (const Num &n : nums) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

const AbstractNum *Numbering::abstract(int id) const noexcept {
  for (const AbstractNum &a : abstracts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// Null means a level out of range, an unknown list or a missing abstract list. A defined override
// replaces the abstract level entirely, with no merging of single properties. The start_override
// values are not applied here; a caller that counts has to read them from the Num.
const NumLevel *Numbering::level(int num_id, int lvl) const noexcept {
  if (lvl < 0 || lvl > 8) return nullptr;
  const Num *n = num(num_id);
  if (!n) return nullptr;
  if (n->level_override[lvl].defined) return &n->level_override[lvl];
  const AbstractNum *a = abstract(n->abstract_id);
  return a ? &a->levels[lvl] : nullptr;
}

Numbering parse_numbering(std::string_view xml) {
  Numbering out;
  Tokenizer tk(xml);
  for (Token t; tk.next(t);) {
    if (t.kind != Kind::start || t.ns != Ns::w) continue;
    const int depth = tk.depth();
    if (t.local == "abstractNum") {
      AbstractNum a;
      a.id = int_value(tk.attr(t, Ns::w, "abstractNumId"), -1);
      for (Token c; tk.next(c);) {
        if (c.kind == Kind::end && tk.depth() == depth) break;
        if (!c.opens() || c.ns != Ns::w) continue;
        if (c.local == "lvl" && c.kind == Kind::start) {
          const int i = level_index(tk, c);
          // A level with an unusable index is still parsed, into a scratch value, so that the
          // tokenizer moves past its children and the loop does not read them as children of the
          // list.
          NumLevel scratch;
          parse_level(tk, i >= 0 ? a.levels[i] : scratch);
        } else if (c.local == "numStyleLink") {
          a.style_link = w_val(tk, c);
        }
      }
      out.abstracts.push_back(std::move(a));
    } else if (t.local == "num") {
      Num n;
      n.id = int_value(tk.attr(t, Ns::w, "numId"), -1);
      // Remembers the latest w:lvlOverride, since its startOverride and lvl children arrive as
      // separate tokens in this same loop. While it is -1, a startOverride is ignored.
      int override_level = -1;
      for (Token c; tk.next(c);) {
        if (c.kind == Kind::end && tk.depth() == depth) break;
        if (!c.opens() || c.ns != Ns::w) continue;
        if (c.local == "abstractNumId") {
          n.abstract_id = int_value(tk.attr(c, Ns::w, "val"), -1);
        } else if (c.local == "lvlOverride") {
          override_level = level_index(tk, c);
        } else if (c.local == "startOverride" && override_level >= 0) {
          n.start_override[override_level] = int_value(tk.attr(c, Ns::w, "val"), 1);
        } else if (c.local == "lvl" && c.kind == Kind::start) {
          // The level named by the enclosing override takes precedence over the w:lvl element's
          // own index, which serves only when the override gave none.
          const int i = override_level >= 0 ? override_level : level_index(tk, c);
          NumLevel scratch;
          parse_level(tk, i >= 0 ? n.level_override[i] : scratch);
        }
      }
      out.nums.push_back(std::move(n));
    }
  }
  return out;
}

// ---- notes and comments -------------------------------------------------

const Note *Notes::find(std::string_view id) const noexcept {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &list[it->second];
}

Notes parse_notes(std::string_view xml, std::string_view element) {
  Notes out;
  Tokenizer tk(xml);
  for (Token t; tk.next(t);) {
    // The root's attributes are kept because namespace prefixes are normally declared there, and a
    // note's xml, cut out from under the root, does not carry them.
    if (t.opens() && tk.depth() == 1) out.scope = t.attrs;
    if (t.ns != Ns::w || t.local != element || !t.opens()) continue;
    const std::string_view type = tk.attr(t, Ns::w, "type");
    Note n;
    n.id = xml::decoded(tk.attr(t, Ns::w, "id"));
    // Skipping comes before the type test, so the content of separator notes is stepped over too.
    // Those notes are then left out of both the list and the index.
    n.xml = tk.skip(t);
    if (type == "separator" || type == "continuationSeparator" || type == "continuationNotice") continue;
    out.index.emplace(n.id, out.list.size());
    out.list.push_back(std::move(n));
  }
  return out;
}

// Comments have no index, so this is a linear search, and with a repeated id the first comment
// wins.
const Comment *Comments::find(std::string_view id) const noexcept {
  for (const Comment &c : list) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

Comments parse_comments(std::string_view xml) {
  Comments out;
  Tokenizer tk(xml);
  for (Token t; tk.next(t);) {
    if (t.opens() && tk.depth() == 1) out.scope = t.attrs;
    if (!t.is(Ns::w, "comment")) continue;
    Comment c;
    c.id = xml::decoded(tk.attr(t, Ns::w, "id"));
    c.author = xml::decoded(tk.attr(t, Ns::w, "author"));
    c.date = xml::decoded(tk.attr(t, Ns::w, "date"));
    c.xml = tk.skip(t);
    out.list.push_back(std::move(c));
  }
  return out;
}

// ---- the view -------------------------------------------------------------

struct Parts::Zip {
  // Held through a pointer so that a null zip_ means not opened yet, while a Zip with an unusable
  // archive means opening was tried and failed. archive() does not try again after a failure.
  fdx::Archive ar;
};

// A part as extracted: the block extract_entry gives, kept as it is.
struct Parts::Held {
  MallocPtr<char> bytes;
  size_t size = 0;
};

Parts::Parts(const docx_doc &doc) noexcept : doc_(doc) {}

// Adopts an archive the caller has already opened. If it is unusable, zip_ stays null and
// archive() opens one from the document's bytes at first use.
Parts::Parts(const docx_doc &doc, Archive &&opened) : doc_(doc) {
  if (opened) {
    zip_ = std::make_unique<Zip>();
    zip_->ar = std::move(opened);
  }
}
Parts::~Parts() = default;

std::string_view Parts::main_xml() const noexcept {
  return doc_.doc_xml ? std::string_view(doc_.doc_xml, static_cast<size_t>(doc_.doc_xml_len)) : std::string_view();
}

// Call only with mu_ held, as load() and main_part() do: this function fills zip_ without taking
// the lock itself.
const Archive &Parts::archive() const {
  if (!zip_) {
    zip_ = std::make_unique<Zip>();
    zip_->ar = open_archive(doc_.zip_data, static_cast<size_t>(doc_.zip_len));
  }
  return zip_->ar;
}

// Finds or extracts a part and keeps it under its lowercased name, so spellings that differ only
// in letter case share one copy. The lock is held through extraction, so two threads cannot
// extract the same part twice. Since mu_ is not recursive, a caller must not hold it already.
const Parts::Held *Parts::load(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string key = lowered(name);
  auto it = parts_.find(key);
  if (it != parts_.end()) return it->second.get();
  const Archive &ar = archive();
  if (!ar) return nullptr;
  const int64_t i = locate(ar, name);
  if (i < 0) return nullptr;  // not cached: a missing part is asked for rarely
  auto held = std::make_unique<Held>();
  held->bytes = extract_entry(ar, static_cast<uint64_t>(i), &held->size);
  if (!held->bytes) return nullptr;
  // Taken before the move empties held. The Held block stays at this address however the map
  // grows, which keeps the views handed out by part() valid.
  const Held *kept = held.get();
  parts_.emplace(std::move(key), std::move(held));
  return kept;
}

std::string_view Parts::part(std::string_view name) const {
  if (name.empty()) return {};
  const Held *h = load(name);
  return h ? std::string_view(h->bytes.get(), h->size) : std::string_view();
}

// Extracts the part to answer, so a damaged entry counts as absent, and a later part() call finds
// the bytes ready. Unlike part(), this tells an empty part from a missing one.
bool Parts::has_part(std::string_view name) const { return !name.empty() && load(name) != nullptr; }

std::string_view Parts::main_part() const {
  std::call_once(main_once_, [&] {
    // archive() needs this lock. The order is the once flag first and then mu_, and load() does
    // not call main_part(), so the two cannot wait on each other.
    std::lock_guard<std::mutex> lock(mu_);
    const Archive &ar = archive();
    if (!ar) return;
    const int64_t i = locate_main_part(ar);
    if (i >= 0) main_name_ = entry_name(ar, static_cast<uint64_t>(i));
  });
  return main_name_;
}

const Relationships &Parts::relationships_of(std::string_view name) const {
  const std::string key = lowered(name);
  {
    // The lock covers only the lookup, because part() below takes the same non-recursive mutex and
    // would deadlock if it were still held.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = rels_.find(key);
    if (it != rels_.end()) return *it->second;
  }
  // Parsed outside the lock; should two threads race here, the first to
  // store its table wins and the other's is dropped.
  auto parsed = std::make_unique<Relationships>(parse_relationships(part(rels_name_of(name)), name));
  std::lock_guard<std::mutex> lock(mu_);
  auto [it, inserted] = rels_.emplace(key, std::move(parsed));
  (void)inserted;
  return *it->second;
}

// If no main part is found its name is empty, and this reads the package's own "_rels/.rels"
// instead.
const Relationships &Parts::relationships() const { return relationships_of(main_part()); }

std::string_view Parts::related(std::string_view kind, std::string *name) const {
  const Relationship *r = relationships().first_of(kind);
  if (!r || r->external) return {};
  // The name is set before the part is loaded, so it can be filled in even when the returned view
  // is empty because the part is missing.
  if (name) *name = r->target;
  return part(r->target);
}

// Gives the name the relationship states, without checking that the package holds such a part.
std::string Parts::footnotes_part() const {
  const Relationship *r = relationships().first_of("footnotes");
  return r && !r->external ? r->target : std::string();
}

std::string Parts::endnotes_part() const {
  const Relationship *r = relationships().first_of("endnotes");
  return r && !r->external ? r->target : std::string();
}

const Styles &Parts::styles() const {
  // A missing part yields empty text and so an empty table, not an error. If parsing throws,
  // call_once leaves the flag unset and the next call tries again.
  std::call_once(styles_once_, [&] { styles_ = parse_styles(related("styles")); });
  return styles_;
}

const Numbering &Parts::numbering() const {
  std::call_once(numbering_once_, [&] {
    numbering_ = parse_numbering(related("numbering"));
    // An abstract list that links to a numbering style takes its levels
    // from the list that style's numbering names.
    const Styles &st = styles();
    // styles() runs inside this once block under its own flag. It must not come to depend on
    // numbering(), or the two would wait on each other.
    for (AbstractNum &a : numbering_.abstracts) {
      // A list that defines its own first level keeps its levels, even if it also names a style.
      if (a.style_link.empty() || a.levels[0].defined) continue;
      const Style *s = st.find(a.style_link);
      // Follows the link in steps: a style_link leads to a style, its num_id of, say, 4 to the Num
      // with id 4, and that one's abstract_id to the list whose levels are copied. A num_id of 0
      // or below names no list. Overrides in that Num are not applied.
      const Num *n = s && s->num_id > 0 ? numbering_.num(s->num_id) : nullptr;
      const AbstractNum *src = n ? numbering_.abstract(n->abstract_id) : nullptr;
      // A style may lead back to the very list that links to it, and then there is nothing to
      // copy.
      if (src && src != &a) {
        for (int k = 0; k < 9; ++k) a.levels[k] = src->levels[k];
      }
    }
  });
  return numbering_;
}

const Notes &Parts::footnotes() const {
  std::call_once(foot_once_, [&] { footnotes_ = parse_notes(related("footnotes"), "footnote"); });
  return footnotes_;
}

const Notes &Parts::endnotes() const {
  std::call_once(end_once_, [&] { endnotes_ = parse_notes(related("endnotes"), "endnote"); });
  return endnotes_;
}

const Comments &Parts::comments() const {
  std::call_once(comments_once_, [&] { comments_ = parse_comments(related("comments")); });
  return comments_;
}

}  // namespace fdx
