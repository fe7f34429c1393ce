#include "edit/compose/markup_ids.h"

#include <cstdio>
#include <cstdlib>

#include "edit/compose/tags.h"
#include "markup/markup.h"

namespace fdx::compose {

// ---- the pass ----

namespace {

enum class Map { none, style, num, abstract_num, nsid, pic_bullet, footnote, endnote, comment, bm_id, bm_end, bm_name, bm_ref, drawing, field,
                 para, para_ref, text, durable, durable_ref };

struct Rule {
  std::string_view element, attr;
  Map map;
};

constexpr Rule kRules[] = {
    {"w:pStyle", "w:val", Map::style},
    {"w:rStyle", "w:val", Map::style},
    {"w:tblStyle", "w:val", Map::style},
    {"w:basedOn", "w:val", Map::style},
    {"w:link", "w:val", Map::style},
    {"w:next", "w:val", Map::style},
    {"w:numStyleLink", "w:val", Map::style},
    {"w:styleLink", "w:val", Map::style},
    {"w:numId", "w:val", Map::num},
    {"w:num", "w:numId", Map::num},
    {"w:abstractNumId", "w:val", Map::abstract_num},
    {"w:abstractNum", "w:abstractNumId", Map::abstract_num},
    {"w:nsid", "w:val", Map::nsid},
    {"w:numPicBullet", "w:numPicBulletId", Map::pic_bullet},
    {"w:lvlPicBulletId", "w:val", Map::pic_bullet},
    {"w:footnoteReference", "w:id", Map::footnote},
    {"w:footnote", "w:id", Map::footnote},
    {"w:endnoteReference", "w:id", Map::endnote},
    {"w:endnote", "w:id", Map::endnote},
    {"w:commentRangeStart", "w:id", Map::comment},
    {"w:commentRangeEnd", "w:id", Map::comment},
    {"w:commentReference", "w:id", Map::comment},
    {"w:comment", "w:id", Map::comment},
    {"w:bookmarkStart", "w:id", Map::bm_id},
    {"w:bookmarkEnd", "w:id", Map::bm_end},
    {"w:bookmarkStart", "w:name", Map::bm_name},
    {"w:hyperlink", "w:anchor", Map::bm_ref},
    {"wp:docPr", "id", Map::drawing},
    {"w:fldSimple", "w:instr", Map::field},
    {"w:p", "w14:paraId", Map::para},
    {"w:p", "w14:textId", Map::text},
    {"w:tr", "w14:paraId", Map::para},
    {"w:tr", "w14:textId", Map::text},
    {"w15:commentEx", "w15:paraId", Map::para_ref},
    {"w15:commentEx", "w15:paraIdParent", Map::para_ref},
    {"w16cid:commentId", "w16cid:paraId", Map::para_ref},
    {"w16cid:commentId", "w16cid:durableId", Map::durable},
    {"w16cex:commentExtensible", "w16cex:durableId", Map::durable_ref},
};

// The rules for one element, found once per tag: most tags of a body are
// runs and their properties, which none names, and a paragraph's several
// attributes are then matched against its few rules alone.
struct ElementRules {
  static constexpr size_t kMax = 4;
  const Rule *rules[kMax];
  size_t count = 0;

  explicit ElementRules(std::string_view element) {
    for (const Rule &r : kRules)
      if (r.element.size() == element.size() && r.element == element && count < kMax) rules[count++] = &r;
  }
  Map map_of(std::string_view attr) const {
    for (size_t k = 0; k < count; ++k)
      if (rules[k]->attr == attr) return rules[k]->map;
    return Map::none;
  }
};

// Children of a body that mark ranges rather than hold content.
bool is_marker(std::string_view name) {
  static constexpr std::string_view kMarkers[] = {
      "w:bookmarkStart", "w:bookmarkEnd", "w:commentRangeStart", "w:commentRangeEnd", "w:permStart",
      "w:permEnd", "w:proofErr", "w:moveFromRangeStart", "w:moveFromRangeEnd", "w:moveToRangeStart",
      "w:moveToRangeEnd", "w:sectPr"};
  for (std::string_view m : kMarkers)
    if (m == name) return true;
  return false;
}

// Section property children that stand before w:type.
bool before_type(std::string_view name) {
  return name == "w:headerReference" || name == "w:footerReference" || name == "w:footnotePr" ||
         name == "w:endnotePr";
}

std::string mapped(const IdTable *t, std::string_view v) {
  if (!t) return std::string(v);
  const auto it = t->find(std::string(v));
  return it == t->end() ? std::string(v) : it->second;
}

// A field instruction with the bookmark names it refers to (REF,
// PAGEREF, NOTEREF and HYPERLINK \l) renamed as the input's bookmarks
// were.
std::string field_instruction(std::string_view instr, const UniqueNames &names) {
  if (!names.renamed_any()) return std::string(instr);
  std::string out;
  size_t i = 0;
  bool names_next = false;
  while (i < instr.size()) {
    const size_t ws = instr.find_first_not_of(" \t\r\n", i);
    out.append(instr.substr(i, (ws == std::string_view::npos ? instr.size() : ws) - i));
    if (ws == std::string_view::npos) break;
    size_t e = instr.find_first_of(" \t\r\n", ws);
    if (e == std::string_view::npos) e = instr.size();
    std::string_view token = instr.substr(ws, e - ws);
    if (names_next) {
      const bool quoted = token.size() >= 2 && token.front() == '"' && token.back() == '"';
      const std::string_view name = quoted ? token.substr(1, token.size() - 2) : token;
      if (quoted) out += '"';
      out += names.refer(name);
      if (quoted) out += '"';
    } else {
      out += token;
    }
    names_next = token == "REF" || token == "PAGEREF" || token == "NOTEREF" || token == "\\l";
    i = e;
  }
  return out;
}

class Pass {
 public:
  Pass(std::string_view in, const IdMaps &maps, std::string *out, BodyShape *shape)
      : in_(in), maps_(maps), out_(out), shape_(shape), from_(in.data()) {}

  void run() {
    const char *end = in_.data() + in_.size();
    TagWalk walk(in_.data(), end);
    Tag t;
    while (walk.next(&t)) {
      if (t.kind == TagKind::other) continue;
      if (t.kind == TagKind::end) {
        if (styling_) style_before_end(t);
        end_tag(t);
        continue;
      }
      if (styling_ && style_before_start(t)) continue;
      if (shape_) before_start(t);
      if (depth_ == 0 && !maps_.top_decls.empty()) {
        flush(t.attrs.data());
        *out_ += maps_.top_decls;
      }
      attributes(t);
      if (shape_) after_start(t);
      if (!maps_.default_pstyle.empty() && t.kind == TagKind::start && t.name == "w:p") {
        styling_ = true;
        p_depth_ = depth_;
        in_ppr_wait_ = false;
      }
      if (t.kind == TagKind::start) ++depth_;
      if (t.kind == TagKind::start && t.name == "w:instrText" && maps_.ids &&
          maps_.ids->bookmark_names.renamed_any()) {
        const char *lt = find_byte(t.end, end, '<');
        if (!lt) continue;
        const std::string_view text(t.end, static_cast<size_t>(lt - t.end));
        flush(t.end);
        *out_ += field_instruction(text, maps_.ids->bookmark_names);
        from_ = lt;
      }
    }
    flush(end);
  }

 private:
  size_t here(const char *p) {
    flush(p);
    return out_->size();
  }
  void flush(const char *p) {
    if (p > from_) out_->append(from_, static_cast<size_t>(p - from_));
    if (p > from_) from_ = p;
  }

  bool is_rel_attr(std::string_view name) const {
    for (const std::string &p : maps_.rel_prefixes)
      if (name.size() > p.size() + 1 && name[p.size()] == ':' && name.compare(0, p.size(), p) == 0) return true;
    return name == "o:relid";
  }

  std::string value_for(Map m, std::string_view v) {
    switch (m) {
      case Map::style: return maps_.style ? maps_.style(v) : std::string(v);
      case Map::num: return mapped(maps_.num, v);
      case Map::abstract_num: {
        std::string n = mapped(maps_.abstract_num, v);
        abstract_ = n;
        return n;
      }
      case Map::nsid: {
        if (!maps_.abstract_num) return std::string(v);
        // A list is told apart by its nsid as well: a copy gets its own.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", 0x5A000000u + static_cast<unsigned>(std::atoi(abstract_.c_str())));
        return buf;
      }
      case Map::pic_bullet: return mapped(maps_.pic_bullet, v);
      case Map::footnote: return mapped(maps_.footnote, v);
      case Map::endnote: return mapped(maps_.endnote, v);
      case Map::comment: return mapped(maps_.comment, v);
      case Map::bm_id: return std::string(maps_.ids ? maps_.ids->bookmark_ids.define(v) : v);
      case Map::bm_end: return std::string(maps_.ids ? maps_.ids->bookmark_ids.refer(v) : v);
      case Map::bm_name:
        if (!maps_.ids) return std::string(v);
        return std::string(maps_.names_defined ? maps_.ids->bookmark_names.refer(v) : maps_.ids->bookmark_names.define(v));
      case Map::bm_ref: return std::string(maps_.ids ? maps_.ids->bookmark_names.refer(v) : v);
      case Map::drawing: return std::string(maps_.ids ? maps_.ids->drawing_ids.define(v) : v);
      case Map::field: return maps_.ids ? field_instruction(v, maps_.ids->bookmark_names) : std::string(v);
      case Map::para:
        return std::string(maps_.para_ids ? maps_.para_ids->para.define(v, maps_.comment_paragraphs) : v);
      case Map::para_ref: return std::string(maps_.para_ids ? maps_.para_ids->para.refer(v) : v);
      case Map::text: return std::string(maps_.para_ids ? maps_.para_ids->text.define(v, false) : v);
      case Map::durable: return std::string(maps_.para_ids ? maps_.para_ids->durable.define(v, true) : v);
      case Map::durable_ref: return std::string(maps_.para_ids ? maps_.para_ids->durable.refer(v) : v);
      case Map::none: break;
    }
    return std::string(v);
  }

  void attributes(const Tag &t) {
    const ElementRules rules(t.name);
    AttributeWalk w(t);
    Attribute a;
    while (w.next(&a)) {
      const char *vb = a.value.data(), *ve = vb + a.value.size();
      if (is_rel_attr(a.name)) {
        if (!maps_.rel || (final_open_ && maps_.final_section_dropped)) continue;
        const std::string n = maps_.rel(a.value);
        if (n == a.value) continue;
        if (n.empty()) {
          // The attribute goes with the space before it.
          const char *ab = a.name.data();
          while (ab > t.attrs.data() && (ab[-1] == ' ' || ab[-1] == '\t' || ab[-1] == '\n' || ab[-1] == '\r')) --ab;
          flush(ab);
          from_ = ve + 1;
          continue;
        }
        flush(vb);
        *out_ += n;
        from_ = ve;
        continue;
      }
      if (shape_ && type_child_ && a.name == "w:val") {
        flush(vb);
        shape_->first_has_type = true;
        shape_->type_val_begin = out_->size();
        flush(ve);
        shape_->type_val_end = out_->size();
        continue;
      }
      if (rules.count == 0) continue;
      const Map m = rules.map_of(a.name);
      if (m == Map::none) continue;
      const std::string n = value_for(m, a.value);
      if (n == a.value) continue;
      flush(vb);
      *out_ += n;
      from_ = ve;
    }
    type_child_ = false;
  }

  // Body structure, before a start or empty tag is copied.
  void before_start(const Tag &t) {
    if (t.name == "w:sectPr") {
      if (depth_ == 0) {
        final_open_ = t.kind == TagKind::start;
        shape_->final_begin = here(t.begin);
      }
      if (!shape_->has_first) {
        shape_->has_first = true;
        shape_->first_begin = here(t.begin);
        if (t.kind == TagKind::start) {
          first_open_ = true;
          first_depth_ = depth_;
        } else {
          shape_->first_is_empty_tag = true;
        }
      }
    }
    if (first_open_ && depth_ == first_depth_ + 1 && !type_passed_) {
      if (t.name == "w:headerReference" || t.name == "w:footerReference") {
        const std::string_view type = attribute(t, "w:type");
        const unsigned bit = type == "first" ? 2u : type == "even" ? 4u : 1u;
        (t.name == "w:headerReference" ? shape_->header_types : shape_->footer_types) |= bit;
      }
      if (t.name == "w:footnotePr" || t.name == "w:endnotePr") shape_->first_has_note_props = true;
      if (t.name == "w:type") {
        type_child_ = true;
        type_passed_ = true;
        shape_->type_tag_begin = here(t.begin);
      } else if (!before_type(t.name)) {
        shape_->type_insert_at = here(t.begin);
        type_passed_ = true;
      }
    }
    if (depth_ == 0 && !is_marker(t.name)) {
      top_p_ = t.name == "w:p" && t.kind == TagKind::start;
      shape_->last_is_paragraph = top_p_;
    }
    if (top_p_ && depth_ == 2 && in_ppr_) {
      if (t.name == "w:sectPr") shape_->last_is_paragraph = false;
      if (t.name == "w:pPrChange" && !insert_fixed_) {
        shape_->insert_at = here(t.begin);
        insert_fixed_ = true;
      }
    }
    if (top_p_ && depth_ == 1 && t.name == "w:pPr" && !seen_ppr_) {
      seen_ppr_ = true;
      if (t.kind == TagKind::empty) {
        shape_->how = BodyShape::Insert::ppr_empty;
        shape_->insert_at = here(t.begin);
      } else {
        in_ppr_ = true;
        shape_->how = BodyShape::Insert::before;
      }
    }
  }

  void after_start(const Tag &t) {
    if (t.name == "w:sectPr" && t.kind == TagKind::empty) {
      if (depth_ == 0) {
        shape_->has_final = true;
        shape_->final_end = here(t.end);
      }
      if (shape_->first_is_empty_tag && shape_->first_end == 0) shape_->first_end = here(t.end);
    }
    if (first_open_ && t.name == "w:sectPr" && depth_ == first_depth_ && t.kind == TagKind::start)
      shape_->type_insert_at = shape_->children_at = here(t.end);
    if (first_open_ && depth_ == first_depth_ + 1 && !type_passed_ && t.kind == TagKind::empty &&
        before_type(t.name))
      shape_->type_insert_at = here(t.end);
    if (top_p_ && depth_ == 0 && t.name == "w:p") {
      seen_ppr_ = in_ppr_ = insert_fixed_ = false;
      shape_->how = BodyShape::Insert::no_ppr;
      shape_->insert_at = here(t.end);
    }
    if (shape_->how == BodyShape::Insert::ppr_empty && top_p_ && depth_ == 1 && t.name == "w:pPr" &&
        t.kind == TagKind::empty && shape_->insert_end == 0)
      shape_->insert_end = here(t.end);
  }

  // ---- the input's default paragraph style, for paragraphs that name
  // none: between a paragraph's start and its first child (or its
  // properties' first child) the style goes in.

  std::string style_tag() const { return "<w:pStyle w:val=\"" + maps_.default_pstyle + "\"/>"; }

  // Properties written where there were none, before `at`.
  void write_properties(const char *at) {
    flush(at);
    *out_ += "<w:pPr>" + style_tag();
    // A body's last paragraph takes its section break before this end tag.
    if (shape_ && p_depth_ == 0) {
      shape_->how = BodyShape::Insert::before;
      shape_->insert_at = out_->size();
    }
    *out_ += "</w:pPr>";
  }

  // True when the tag was consumed (an empty w:pPr written anew).
  bool style_before_start(const Tag &t) {
    if (in_ppr_wait_ && depth_ == p_depth_ + 2) {
      if (t.name != "w:pStyle") {
        flush(t.begin);
        *out_ += style_tag();
      }
      styling_ = in_ppr_wait_ = false;
      return false;
    }
    if (depth_ != p_depth_ + 1) return false;
    if (t.name != "w:pPr") {
      write_properties(t.begin);
      styling_ = false;
      return false;
    }
    if (t.kind == TagKind::empty) {
      write_properties(t.begin);
      from_ = t.end;
      styling_ = false;
      return true;
    }
    in_ppr_wait_ = true;
    return false;
  }

  void style_before_end(const Tag &t) {
    if (in_ppr_wait_ && depth_ == p_depth_ + 2 && t.name == "w:pPr") {
      flush(t.begin);
      *out_ += style_tag();
      styling_ = in_ppr_wait_ = false;
    } else if (depth_ == p_depth_ + 1 && t.name == "w:p") {
      write_properties(t.begin);
      styling_ = false;
    }
  }

  void end_tag(const Tag &t) {
    if (depth_ > 0) --depth_;
    else underflow_ = true;
    if (!shape_) return;
    if (first_open_ && depth_ == first_depth_ + 1 && !type_passed_ && before_type(t.name))
      shape_->type_insert_at = here(t.end);
    if (first_open_ && depth_ == first_depth_ && t.name == "w:sectPr") {
      if (!type_passed_) shape_->type_insert_at = here(t.begin);
      first_open_ = false;
    }
    if (final_open_ && depth_ == 0 && t.name == "w:sectPr") {
      final_open_ = false;
      shape_->has_final = true;
      shape_->final_end = here(t.end);
    }
    if (top_p_ && in_ppr_ && depth_ == 1 && t.name == "w:pPr") {
      in_ppr_ = false;
      if (!insert_fixed_) shape_->insert_at = here(t.begin);
    }
  }

  std::string_view in_;
  const IdMaps &maps_;
  std::string *out_;
  BodyShape *shape_;
  const char *from_;
  int depth_ = 0;
  std::string abstract_;
  // body structure
  bool final_open_ = false, first_open_ = false, type_passed_ = false, type_child_ = false;
  int first_depth_ = 0;
  bool top_p_ = false, seen_ppr_ = false, in_ppr_ = false, insert_fixed_ = false;
  // default paragraph style
  bool styling_ = false, in_ppr_wait_ = false;

 public:
  // An end tag closed an element the range did not open.
  bool underflow_ = false;

 private:
  int p_depth_ = 0;
};

}  // namespace

void rewrite_markup(std::string_view in, const IdMaps &maps, std::string *out, BodyShape *shape) {
  Pass(in, maps, out, shape).run();
}

namespace {

// Whether `at` stands inside a tag: a '<' comes before it sooner than a
// '>' (attribute values of the tags searched hold neither).
bool inside_tag(const char *begin, const char *at) {
  while (at > begin) {
    const char c = *--at;
    if (c == '<') return true;
    if (c == '>') return false;
  }
  return false;
}

// The paragraph id attributes, as Word writes them (the same length).
constexpr std::string_view kParaId = "w14:paraId=\"", kTextId = "w14:textId=\"";
static_assert(kParaId.size() == kTextId.size());

// The bookmarks, drawings and paragraph ids of [p, end) through the ids,
// found by their names alone: every other byte is copied. The tag needles
// are checked to end a name here, since the search cannot also look for
// the attributes that way.
void carry_ids(std::string_view in, BodyIds *ids, ParaIds *para, std::string *out) {
  enum { kStart, kEnd, kDrawing, kW14 };
  // The paragraph ids are found by "14:paraId=\"": a needle that begins
  // with "w" would stop the search's filter at every "w:" of the body.
  static constexpr std::string_view kNeedles[] = {"<w:bookmarkStart", "<w:bookmarkEnd", "<wp:docPr",
                                                  kParaId.substr(1)};
  const size_t count = para ? 4 : 3;
  const char *p = in.data(), *end = in.data() + in.size(), *from = p;
  auto put = [&](std::string_view value, std::string_view v) {
    if (v == value) return;
    out->append(from, value.data());
    out->append(v);
    from = value.data() + value.size();
  };
  for (;;) {
    const Hit hit = find_first_of(p, end, kNeedles, count);
    if (!hit.at) break;
    const char *after = hit.at + kNeedles[hit.which].size();
    if (hit.which == kW14) {
      // w14:paraId="..." and the w14:textId="..." Word writes after it, by
      // their names alone (a tokenizer's look at every paragraph's tag
      // would cost more than the rest of this pass): the second is taken
      // where the first ends, without another search.
      p = after;
      if (hit.at == in.data() || hit.at[-1] != 'w' || !inside_tag(in.data(), hit.at)) continue;
      for (const char *at = hit.at - 1;;) {
        const std::string_view rest(at, static_cast<size_t>(end - at));
        HexIds *table = rest.starts_with(kParaId) ? &para->para : rest.starts_with(kTextId) ? &para->text : nullptr;
        if (!table) break;
        const char *vb = at + kParaId.size();
        const char *ve = find_byte(vb, end, '"');
        if (!ve) break;
        const std::string_view value(vb, static_cast<size_t>(ve - vb));
        put(value, table->define(value, false));
        p = at = ve + 1;
        while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
      }
      continue;
    }
    if (after < end && !(*after == '>' || *after == '/' || *after == ' ' || *after == '\t' || *after == '\n' ||
                         *after == '\r')) {
      p = after;
      continue;
    }
    TagWalk walk(hit.at, end);
    Tag t;
    if (!walk.next(&t) || t.kind == TagKind::other) break;
    AttributeWalk w(t);
    Attribute a;
    while (w.next(&a)) {
      if (hit.which == kDrawing ? a.name == "id" : a.name == "w:id") {
        put(a.value, hit.which == kDrawing ? ids->drawing_ids.define(a.value)
                     : hit.which == kStart ? ids->bookmark_ids.define(a.value)
                                           : ids->bookmark_ids.refer(a.value));
      } else if (hit.which == kStart && a.name == "w:name") {
        put(a.value, ids->bookmark_names.refer(a.value));
      }
    }
    p = t.end;
  }
  out->append(from, end);
}

// The '<' of the last child of the body in [begin, end) that is a
// paragraph or table, as far as a few steps back can tell: the tail from
// there is then walked as the body's own children. Null when not found.
const char *last_block(const char *begin, const char *end, const IdMaps &maps, std::string *scratch,
                       BodyShape *shape) {
  constexpr int kTries = 16;
  const char *at = end;
  for (int k = 0; k < kTries; ++k) {
    // The nearest "<w:p" or "<w:tbl" start tag before `at`.
    const char *best = nullptr;
    for (std::string_view needle : {std::string_view("<w:p"), std::string_view("<w:tbl")}) {
      std::string_view range(begin, static_cast<size_t>(at - begin));
      size_t pos = range.size();
      while (pos > 0 && (pos = range.rfind(needle, pos - 1)) != std::string_view::npos) {
        const char after = pos + needle.size() < range.size() ? range[pos + needle.size()] : '\0';
        if (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r') {
          if (!best || begin + pos > best) best = begin + pos;
          break;
        }
        if (pos == 0) break;
      }
    }
    if (!best) return nullptr;
    scratch->clear();
    *shape = BodyShape{};
    Pass pass(std::string_view(best, static_cast<size_t>(end - best)), maps, scratch, shape);
    pass.run();
    if (!pass.underflow_) return best;
    at = best;
  }
  return nullptr;
}

}  // namespace

void carry_first_body(std::string_view in, const IdMaps &maps, std::string *out, BodyShape *shape) {
  // The tail is walked first into a scratch buffer; its ids are defined
  // there before the head's, which is harmless: the first input's ids are
  // kept wherever they are free, and are free but for its own repeats.
  std::string tail;
  BodyIds probe;  // a dry run finds the tail without touching the real ids
  ParaIds para_probe;
  IdMaps dry = maps;
  dry.ids = &probe;
  dry.para_ids = &para_probe;
  const char *begin = in.data(), *end = in.data() + in.size();
  const char *cut = last_block(begin, end, dry, &tail, shape);
  if (!cut || !maps.ids) {
    *shape = BodyShape{};
    rewrite_markup(in, maps, out, shape);
    return;
  }
  carry_ids(std::string_view(begin, static_cast<size_t>(cut - begin)), maps.ids, maps.para_ids, out);
  // The pass notes offsets in `out`, after the head.
  *shape = BodyShape{};
  rewrite_markup(std::string_view(cut, static_cast<size_t>(end - cut)), maps, out, shape);
}

}  // namespace fdx::compose
