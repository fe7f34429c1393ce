#include "edit/compose/doc_defaults.h"

#include <algorithm>
#include <vector>

#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

enum Container { kRun, kPara };

// Elements whose attributes hold independent parts, each part's
// attributes and the value it has when absent (empty: not known).
struct Family {
  std::string_view element;
  std::string_view attrs[4];
  std::string_view absent;
};
constexpr Family kFamilies[2][6] = {
    {
        {"w:rFonts", {"w:ascii", "w:asciiTheme"}, " w:ascii=\"Times New Roman\""},
        {"w:rFonts", {"w:hAnsi", "w:hAnsiTheme"}, " w:hAnsi=\"Times New Roman\""},
        {"w:rFonts", {"w:eastAsia", "w:eastAsiaTheme"}, " w:eastAsia=\"Times New Roman\""},
        {"w:rFonts", {"w:cs", "w:cstheme"}, " w:cs=\"Times New Roman\""},
        {"w:lang", {"w:val"}, ""},
        {"w:lang", {"w:eastAsia"}, ""},
    },
    {
        {"w:spacing", {"w:before", "w:beforeLines", "w:beforeAutospacing"}, " w:before=\"0\""},
        {"w:spacing", {"w:after", "w:afterLines", "w:afterAutospacing"}, " w:after=\"0\""},
        {"w:spacing", {"w:line", "w:lineRule"}, " w:line=\"240\" w:lineRule=\"auto\""},
        {"w:ind", {"w:left", "w:start", "w:leftChars", "w:startChars"}, " w:left=\"0\""},
        {"w:ind", {"w:right", "w:end", "w:rightChars", "w:endChars"}, " w:right=\"0\""},
        {"w:ind", {"w:firstLine", "w:hanging", "w:firstLineChars", "w:hangingChars"}, " w:firstLine=\"0\""},
    },
};

// The value of a whole property when absent, for the properties a
// document's defaults commonly set.
struct Absent {
  std::string_view element, attrs;
};
constexpr Absent kAbsent[2][32] = {
    {
        {"w:b", " w:val=\"0\""},        {"w:bCs", " w:val=\"0\""},      {"w:i", " w:val=\"0\""},
        {"w:iCs", " w:val=\"0\""},      {"w:caps", " w:val=\"0\""},     {"w:smallCaps", " w:val=\"0\""},
        {"w:strike", " w:val=\"0\""},   {"w:dstrike", " w:val=\"0\""},  {"w:outline", " w:val=\"0\""},
        {"w:shadow", " w:val=\"0\""},   {"w:emboss", " w:val=\"0\""},   {"w:imprint", " w:val=\"0\""},
        {"w:vanish", " w:val=\"0\""},   {"w:rtl", " w:val=\"0\""},      {"w:cs", " w:val=\"0\""},
        {"w:color", " w:val=\"auto\""}, {"w:spacing", " w:val=\"0\""},  {"w:w", " w:val=\"100\""},
        {"w:kern", " w:val=\"0\""},     {"w:position", " w:val=\"0\""}, {"w:sz", " w:val=\"20\""},
        {"w:szCs", " w:val=\"20\""},    {"w:highlight", " w:val=\"none\""}, {"w:u", " w:val=\"none\""},
        {"w:effect", " w:val=\"none\""}, {"w:vertAlign", " w:val=\"baseline\""}, {"w:em", " w:val=\"none\""},
    },
    {
        {"w:keepNext", " w:val=\"0\""},          {"w:keepLines", " w:val=\"0\""},
        {"w:pageBreakBefore", " w:val=\"0\""},   {"w:widowControl", " w:val=\"0\""},
        {"w:suppressLineNumbers", " w:val=\"0\""}, {"w:suppressAutoHyphens", " w:val=\"0\""},
        {"w:kinsoku", " w:val=\"1\""},           {"w:wordWrap", " w:val=\"1\""},
        {"w:overflowPunct", " w:val=\"1\""},     {"w:topLinePunct", " w:val=\"0\""},
        {"w:autoSpaceDE", " w:val=\"1\""},       {"w:autoSpaceDN", " w:val=\"1\""},
        {"w:bidi", " w:val=\"0\""},              {"w:adjustRightInd", " w:val=\"1\""},
        {"w:snapToGrid", " w:val=\"1\""},        {"w:contextualSpacing", " w:val=\"0\""},
        {"w:mirrorIndents", " w:val=\"0\""},     {"w:jc", " w:val=\"left\""},
        {"w:textAlignment", " w:val=\"auto\""},  {"w:outlineLvl", " w:val=\"9\""},
        {"w:textDirection", " w:val=\"lrTb\""},
    },
};

// The order the schema keeps the properties in: new ones go where it has
// them.
constexpr std::string_view kOrder[2][40] = {
    {"w:rStyle", "w:rFonts", "w:b", "w:bCs", "w:i", "w:iCs", "w:caps", "w:smallCaps", "w:strike", "w:dstrike",
     "w:outline", "w:shadow", "w:emboss", "w:imprint", "w:noProof", "w:snapToGrid", "w:vanish", "w:webHidden",
     "w:color", "w:spacing", "w:w", "w:kern", "w:position", "w:sz", "w:szCs", "w:highlight", "w:u", "w:effect",
     "w:bdr", "w:shd", "w:fitText", "w:vertAlign", "w:rtl", "w:cs", "w:em", "w:lang", "w:eastAsianLayout",
     "w:specVanish", "w:oMath", "w:rPrChange"},
    {"w:pStyle", "w:keepNext", "w:keepLines", "w:pageBreakBefore", "w:framePr", "w:widowControl", "w:numPr",
     "w:suppressLineNumbers", "w:pBdr", "w:shd", "w:tabs", "w:suppressAutoHyphens", "w:kinsoku", "w:wordWrap",
     "w:overflowPunct", "w:topLinePunct", "w:autoSpaceDE", "w:autoSpaceDN", "w:bidi", "w:adjustRightInd",
     "w:snapToGrid", "w:spacing", "w:ind", "w:contextualSpacing", "w:mirrorIndents", "w:suppressOverlap", "w:jc",
     "w:textDirection", "w:textAlignment", "w:textboxTightWrap", "w:outlineLvl", "w:divId", "w:cnfStyle",
     "w:rPr", "w:sectPr", "w:pPrChange"},
};

size_t order_of(Container c, std::string_view name) {
  for (size_t k = 0; k < std::size(kOrder[c]) && !kOrder[c][k].empty(); ++k)
    if (kOrder[c][k] == name) return k;
  return std::size(kOrder[c]);
}

// One property: an element among a container's children.
struct Prop {
  std::string_view name, raw;
  std::vector<Attribute> attrs;
  bool simple = false;  // an empty-element tag: its attributes are all of it
};

std::vector<Prop> children(std::string_view inner) {
  std::vector<Prop> out;
  const char *end = inner.data() + inner.size();
  TagWalk walk(inner.data(), end);
  Tag t;
  while (walk.next(&t)) {
    if (t.kind != TagKind::start && t.kind != TagKind::empty) continue;
    const char *e = element_end(t, end);
    if (!e) break;
    Prop p{t.name, std::string_view(t.begin, static_cast<size_t>(e - t.begin)), {}, t.kind == TagKind::empty};
    AttributeWalk w(t);
    Attribute a;
    while (w.next(&a)) p.attrs.push_back(a);
    out.push_back(std::move(p));
    walk = TagWalk(e, end);
  }
  return out;
}

const Prop *find(const std::vector<Prop> &props, std::string_view name) {
  for (const Prop &p : props)
    if (p.name == name) return &p;
  return nullptr;
}

// The family an attribute of `element` belongs to: an index into
// kFamilies[c], or -1 for the rest of the element (every attribute, for an
// element without families).
int family_of(Container c, std::string_view element, std::string_view attr) {
  for (size_t f = 0; f < std::size(kFamilies[c]); ++f) {
    if (kFamilies[c][f].element != element) continue;
    for (std::string_view a : kFamilies[c][f].attrs)
      if (!a.empty() && a == attr) return static_cast<int>(f);
  }
  return -1;
}

// The attributes of p in family f, as written (" name=\"value\"" each),
// sorted so that two orders compare alike.
std::string family_attrs(Container c, const Prop *p, int f) {
  if (!p) return {};
  std::vector<std::string> parts;
  for (const Attribute &a : p->attrs)
    if (family_of(c, p->name, a.name) == f) parts.push_back(" " + std::string(a.name) + "=\"" + std::string(a.value) + "\"");
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string &s : parts) out += s;
  return out;
}

std::string_view absent_of(Container c, std::string_view element, int f) {
  if (f >= 0) return kFamilies[c][f].absent;
  for (const Absent &a : kAbsent[c])
    if (a.element == element) return a.attrs;
  return {};
}

std::string properties_delta(Container c, std::string_view from_inner, std::string_view to_inner) {
  const std::vector<Prop> from = children(from_inner), to = children(to_inner);
  std::vector<std::string_view> names;
  for (const Prop &p : from) names.push_back(p.name);
  for (const Prop &p : to)
    if (!find(from, p.name)) names.push_back(p.name);
  std::string out;
  for (std::string_view name : names) {
    const Prop *f = find(from, name), *t = find(to, name);
    if ((f && !f->simple) || (t && !t->simple)) {
      // Properties with content (borders, tabs) go whole, when the input
      // has them.
      if (f && (!t || f->raw != t->raw)) out.append(f->raw);
      continue;
    }
    // Part by part: what the input has, or the part's absent value where
    // only the output has it. The rest of an element (all of one without
    // parts) is the input's as it stands, even bare (a toggle that is on).
    std::string attrs;
    bool differs = false;
    for (int fam = -1; fam < static_cast<int>(std::size(kFamilies[c])); ++fam) {
      if (fam >= 0 && kFamilies[c][fam].element != name) continue;
      const std::string mine = family_attrs(c, f, fam), theirs = family_attrs(c, t, fam);
      if (mine == theirs && (fam >= 0 || (f && t))) continue;
      differs = true;
      attrs += f && (fam < 0 || !mine.empty()) ? mine : std::string(absent_of(c, name, fam));
    }
    if (differs && (f || !attrs.empty())) out += "<" + std::string(name) + attrs + "/>";
  }
  return out;
}

// The inner markup of the container element `name` in [p, end), or false.
bool inner_of(std::string_view xml, std::string_view name, std::string_view *inner) {
  Tag t;
  if (!find_element(xml.data(), xml.data() + xml.size(), name, &t)) return false;
  if (t.kind == TagKind::empty) {
    *inner = {};
    return true;
  }
  const char *e = element_end(t, xml.data() + xml.size());
  if (!e) return false;
  const char *close = e - 1;  // back from the end tag's '>' to its '<'
  while (close > t.end && *close != '<') --close;
  *inner = std::string_view(t.end, static_cast<size_t>(close - t.end));
  return true;
}

// `inner` (a container's children) with `delta`'s properties where it
// lacks them, and the missing parts of those it has.
std::string fold_into(Container c, std::string inner, std::string_view delta) {
  for (const Prop &d : children(delta)) {
    const std::vector<Prop> own = children(inner);
    const Prop *s = find(own, d.name);
    if (s) {
      if (!s->simple || !d.simple) continue;
      std::string add;
      for (const Attribute &a : d.attrs) {
        const int fam = family_of(c, d.name, a.name);
        if (fam < 0) continue;  // the element is the style's own
        if (!family_attrs(c, s, fam).empty()) continue;
        add += " " + std::string(a.name) + "=\"" + std::string(a.value) + "\"";
      }
      if (add.empty()) continue;
      // Before the "/>" of the style's element.
      size_t at = static_cast<size_t>(s->raw.data() + s->raw.size() - inner.data()) - 2;
      while (at > 0 && (inner[at - 1] == ' ' || inner[at - 1] == '\t' || inner[at - 1] == '\n' || inner[at - 1] == '\r')) --at;
      inner.insert(at, add);
      continue;
    }
    const size_t want = order_of(c, d.name);
    size_t at = inner.size();
    for (const Prop &o : own)
      if (order_of(c, o.name) > want) {
        at = static_cast<size_t>(o.raw.data() - inner.data());
        break;
      }
    inner.insert(at, d.raw);
  }
  return inner;
}

}  // namespace

Properties read_defaults(std::string_view styles_xml) {
  Properties out;
  std::string_view defaults, inner;
  if (!inner_of(styles_xml, "w:docDefaults", &defaults)) return out;
  std::string_view holder;
  if (inner_of(defaults, "w:rPrDefault", &holder) && inner_of(holder, "w:rPr", &inner)) out.rpr = inner;
  if (inner_of(defaults, "w:pPrDefault", &holder) && inner_of(holder, "w:pPr", &inner)) out.ppr = inner;
  return out;
}

Properties defaults_delta(const Properties &from, const Properties &to) {
  return Properties{properties_delta(kRun, from.rpr, to.rpr), properties_delta(kPara, from.ppr, to.ppr)};
}

std::string fold_defaults(std::string_view style, const Properties &delta) {
  Tag root;
  const char *end = style.data() + style.size();
  if (!find_element(style.data(), end, "w:style", &root) || root.kind != TagKind::start) return std::string(style);
  std::string out(style);
  // The style's own w:pPr and w:rPr (children of w:style), and where each
  // goes when it has none: before the first child that follows it.
  static constexpr std::string_view kAfterPPr[] = {"w:rPr", "w:tblPr", "w:trPr", "w:tcPr", "w:tblStylePr"};
  for (Container c : {kPara, kRun}) {
    const std::string &d = c == kPara ? delta.ppr : delta.rpr;
    if (d.empty()) continue;
    const std::string_view name = c == kPara ? "w:pPr" : "w:rPr";
    const size_t inner_at = static_cast<size_t>(root.end - style.data());
    const std::string_view body(out.data() + inner_at, out.size() - inner_at);
    const std::vector<Prop> kids = children(body.substr(0, body.rfind("</")));
    const Prop *own = find(kids, name);
    if (own) {
      const size_t begin = static_cast<size_t>(own->raw.data() - out.data());
      std::string_view inner;
      inner_of(own->raw, name, &inner);
      const std::string folded = fold_into(c, std::string(inner), d);
      out.replace(begin, own->raw.size(), "<" + std::string(name) + ">" + folded + "</" + std::string(name) + ">");
      continue;
    }
    size_t at = out.rfind("</");
    for (const Prop &k : kids) {
      const auto first = std::begin(kAfterPPr) + (c == kPara ? 0 : 1);
      if (std::find(first, std::end(kAfterPPr), k.name) != std::end(kAfterPPr)) {
        at = static_cast<size_t>(k.raw.data() - out.data());
        break;
      }
    }
    out.insert(at, "<" + std::string(name) + ">" + fold_into(c, std::string(), d) + "</" + std::string(name) + ">");
  }
  return out;
}

}  // namespace fdx::compose
