// The order of the work for one input: its styles, numbering and notes
// are read first and their ids allocated, since the body's references are
// renamed through them; then the body is carried over in one pass that
// copies, on first reference, every part it names (pictures, charts,
// objects, headers, footers, ...) with its own relationships; last its
// section break is placed. The first input is carried the same way with
// every id kept, which also registers the ids later inputs must avoid.
#include "edit/compose/compose.h"

#include <zip.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/owners.h"
#include "edit/compose/content_types.h"
#include "edit/compose/joined_part.h"
#include "edit/compose/markup_ids.h"
#include "edit/compose/namespaces.h"
#include "edit/compose/notes.h"
#include "edit/compose/numbering.h"
#include "edit/compose/part_names.h"
#include "edit/compose/relationships.h"
#include "edit/compose/sections.h"
#include "edit/compose/styles.h"
#include "edit/compose/tags.h"
#include "fennwick_docx.h"
#include "markup/markup.h"
#include "package/package.h"
#include "package/parts.h"

namespace fdx {

namespace {

using compose::ContentTypes;
using compose::IdMaps;
using compose::IdTable;
using compose::JoinedPart;
using compose::NameSet;
using compose::RelationshipsOut;

constexpr std::string_view kContentTypesPart = "[Content_Types].xml";
constexpr std::string_view kRelsType = "application/vnd.openxmlformats-package.relationships+xml";

// The parts several inputs contribute to, by relationship type name.
enum Joined {
  kStyles, kNumbering, kFootnotes, kEndnotes, kComments, kCommentsEx, kCommentsIds, kCommentsX, kPeople, kJoined
};
constexpr std::string_view kJoinedTypes[kJoined] = {"styles",   "numbering", "footnotes",   "endnotes",
                                                    "comments", "commentsExtended", "commentsIds",
                                                    "commentsExtensible", "people"};

// Parts of the main document that stay the first input's alone.
bool first_only(std::string_view type) {
  static constexpr std::string_view kTypes[] = {"settings", "webSettings", "fontTable", "theme",
                                                "stylesWithEffects", "customXml", "glossaryDocument",
                                                "attachedTemplate"};
  for (std::string_view t : kTypes)
    if (t == type) return true;
  return false;
}

int joined_kind(std::string_view type) {
  for (int k = 0; k < kJoined; ++k)
    if (kJoinedTypes[k] == type) return k;
  return -1;
}

struct MediaKey {
  uint32_t crc;
  uint64_t size, comp;
  uint16_t method;
  bool operator==(const MediaKey &o) const {
    return crc == o.crc && size == o.size && comp == o.comp && method == o.method;
  }
};
struct MediaHash {
  size_t operator()(const MediaKey &k) const { return k.crc ^ (k.size * 0x9E3779B97F4A7C15ULL); }
};

struct Input {
  std::string path;
  MallocPtr<char> bytes;
  size_t len = 0;
  Archive ar;
  ContentTypes types;
  std::unordered_map<std::string, uint64_t> entries;  // lower-case name -> index
  std::unordered_map<std::string, std::string> copied;    // lower-case name -> output name
  std::string main;
  std::vector<Relationship> main_rels;

  bool find(std::string_view name, uint64_t *i) const {
    const auto it = entries.find(compose::lower_ascii(name));
    if (it == entries.end()) return false;
    *i = it->second;
    return true;
  }
  // The part's bytes inflated, or null.
  MallocPtr<char> block(std::string_view name, size_t *len) const {
    *len = 0;
    uint64_t i;
    if (!find(name, &i)) return nullptr;
    return extract_entry(ar, i, len);
  }
  // The same as a string (empty when absent), for the small parts.
  std::string part(std::string_view name) const {
    size_t n = 0;
    MallocPtr<char> p = block(name, &n);
    return p ? std::string(p.get(), n) : std::string();
  }
  std::vector<Relationship> rels_of(std::string_view part_name) const {
    return parse_relationships(part(rels_name_of(part_name)), part_name).list;
  }
};

struct NewEntry {
  std::string name;
  std::string bytes;           // a new part, or
  const Input *from = nullptr;  // a part copied as stored
  uint64_t index = 0;
};

void input_error(const std::string &path, const char *what) { docx_set_error("%s: %s", path.c_str(), what); }

}  // namespace

struct ComposeJob::State {
  unsigned options;
  compose::SectionBreak brk;
  std::vector<std::unique_ptr<Input>> inputs;
  NameSet names;
  ContentTypes types;
  std::string main;  // the output's main part name
  RelationshipsOut main_rels;
  std::vector<NewEntry> extra;
  std::unordered_map<MediaKey, std::vector<std::pair<const Input *, uint64_t>>, MediaHash> media;
  std::unordered_map<std::string, std::string> media_names;  // "input:index" -> output name
  JoinedPart joined[kJoined];
  compose::StylesJoin styles;
  compose::NumberingJoin numbering;
  compose::NotesJoin notes[3] = {compose::NotesJoin(compose::NoteKind::footnote),
                                 compose::NotesJoin(compose::NoteKind::endnote),
                                 compose::NotesJoin(compose::NoteKind::comment)};
  compose::NotesJoin extension{compose::NoteKind::extension};
  compose::NotesJoin people{compose::NoteKind::people};
  BodyIds ids;
  compose::ParaIds para_ids;
  // The output document: what stands around the body is the first input's.
  std::string before_root, between, after_body;
  compose::RootDeclarations root;
  std::string body, final_sect;
  // The current input's maps, with relationship ids kept: what a part
  // copied with its own relationships is renamed through.
  IdMaps part_maps;
  compose::NumberingIds numbering_ids;
  IdTable note_ids[3];
  bool strict_ = false;  // the first input is Strict OOXML
  // The last input added, until it is known whether another follows.
  std::string pending;
  compose::BodyShape pending_shape;
  bool pending_first = false, has_pending = false;
  std::string pending_notes, pending_refs;
  // The empty header and footer a later input's section names where it
  // has none of a kind (ids in the main relationships, made on first use),
  // and whether any input so far had a header or footer to inherit.
  std::string empty_ids[2];
  bool had_headers = false;
  std::string missing_refs(const compose::BodyShape &shape);

  explicit State(unsigned o)
      : options(o),
        brk((o & DOCX_MERGE_NO_BREAK)      ? compose::SectionBreak::none
            : (o & DOCX_MERGE_CONTINUOUS) ? compose::SectionBreak::continuous
                                           : compose::SectionBreak::new_page),
        styles((o & DOCX_MERGE_FIRST_STYLES) != 0) {}

  int add(const char *path);
  int load(Input *in);
  std::string copy_part(Input *in, const std::string &src);
  void adopt_rels(Input *in, const std::vector<Relationship> &rels,
                  RelationshipsOut *out, const std::string &out_part);
  std::function<std::string(std::string_view)> rel_mapper(Input *in,
                                                          std::vector<Relationship> rels, RelationshipsOut *out,
                                                          const std::string &out_part);
  bool is_media(const Input *in, uint64_t i, const std::string &name) const;
  bool media_key(const Input *in, uint64_t i, MediaKey *k) const;
  void join_part(int kind, Input *in, bool first, IdMaps maps);
  void flush_pending(bool last);
  int write(const char *out_path, const HelperThread *helper);
};

int ComposeJob::State::load(Input *in) {
  char *raw = nullptr;
  size_t len = 0;
  if (docx_read_file(in->path.c_str(), &raw, &len) != 0) return -1;
  in->bytes.reset(raw);
  in->len = len;
  if (docx_detect_encrypted(raw, len)) {
    docx_set_error("encrypted document in merge list: %s (encrypted:true)", in->path.c_str());
    return -1;
  }
  in->ar = open_archive(raw, len);
  if (!in->ar) {
    input_error(in->path, "not a valid ZIP/DOCX archive");
    return -1;
  }
  const uint64_t n = entry_count(in->ar);
  for (uint64_t idx = 0; idx < n; ++idx) {
    const std::string_view name = entry_name(in->ar, idx);
    if (!name.data() || is_directory(in->ar, idx)) continue;
    if (!in->entries.emplace(compose::lower_ascii(name), idx).second) {
      docx_set_error("%s: duplicate part in DOCX: %.*s", in->path.c_str(), static_cast<int>(name.size()),
                     name.data());
      return -1;
    }
  }
  const int64_t main = locate_main_part(in->ar);
  if (main < 0) {
    input_error(in->path, "missing part in DOCX: word/document.xml");
    return -1;
  }
  in->main = entry_name(in->ar, static_cast<uint64_t>(main));
  in->types.parse(in->part(kContentTypesPart));
  in->main_rels = in->rels_of(in->main);
  return 0;
}

bool ComposeJob::State::media_key(const Input *in, uint64_t i, MediaKey *k) const {
  EntryInfo st;
  if (!entry_info(in->ar, i, &st)) return false;
  *k = MediaKey{st.crc, st.size, st.comp_size, st.method};
  return true;
}

bool ComposeJob::State::is_media(const Input *in, uint64_t, const std::string &name) const {
  const std::string type = in->types.type_of(name);
  return type.starts_with("image/") || type.starts_with("audio/") || type.starts_with("video/") ||
         compose::lower_ascii(name).find("/media/") != std::string::npos;
}

std::string ComposeJob::State::copy_part(Input *in, const std::string &src) {
  uint64_t i;
  if (src.empty() || !in->find(src, &i)) return {};
  const std::string key = compose::lower_ascii(src);
  if (const auto it = in->copied.find(key); it != in->copied.end()) return it->second;
  if (in == inputs.front().get()) return std::string(entry_name(in->ar, i));  // the first input's parts are all kept
  const std::string stored(entry_name(in->ar, i));
  const std::string rels = rels_name_of(stored);
  uint64_t ri;
  const bool has_rels = in->find(rels, &ri);
  const std::string type = in->types.type_of(stored);

  // The same picture in two inputs is stored once.
  MediaKey mk;
  const bool media = !has_rels && is_media(in, i, stored) && media_key(in, i, &mk);
  if (media) {
    size_t la = 0;
    const char *a = stored_entry_data(in->ar, i, &la);
    for (const auto &[other, oi] : this->media[mk]) {
      size_t lb = 0;
      const char *b = stored_entry_data(other->ar, oi, &lb);
      if (a && b && la == lb && std::memcmp(a, b, la) == 0) {
        const std::string &name = media_names[std::to_string(reinterpret_cast<uintptr_t>(other)) + ":" +
                                              std::to_string(oi)];
        in->copied.emplace(key, name);
        return name;
      }
    }
  }
  const std::string out = names.unique(stored);
  in->copied.emplace(key, out);
  if (media) {
    this->media[mk].emplace_back(in, i);
    media_names[std::to_string(reinterpret_cast<uintptr_t>(in)) + ":" + std::to_string(i)] = out;
  }
  types.set(out, type);
  const size_t slot = extra.size();
  extra.push_back(NewEntry{out, {}, in, i});
  if (type.ends_with("header+xml") || type.ends_with("footer+xml")) {
    // Headers and footers hold paragraphs: their styles, lists, bookmarks
    // and drawings are renamed like the body's; their own relationships
    // keep their ids.
    std::string text;
    compose::rewrite_markup(in->part(stored), part_maps, &text);
    extra[slot].bytes = std::move(text);
    extra[slot].from = nullptr;
  }
  if (has_rels) {
    RelationshipsOut r;
    adopt_rels(in, in->rels_of(stored), &r, out);
    extra.push_back(NewEntry{rels_name_of(out), r.xml(), nullptr, 0});
    names.add(rels_name_of(out));
    types.set(rels_name_of(out), kRelsType);
  }
  return out;
}

void ComposeJob::State::adopt_rels(Input *in, const std::vector<Relationship> &rels,
                                   RelationshipsOut *out, const std::string &out_part) {
  for (const Relationship &r : rels) {
    if (r.external) {
      out->add(r.id, r.type, r.target, true);
      continue;
    }
    const std::string target = copy_part(in, r.target);
    // A target the input lacks stays as it was named: it resolved to
    // nothing there either.
    out->add(r.id, r.type, compose::relative_target(out_part, target.empty() ? r.target : target), false);
  }
}

std::function<std::string(std::string_view)> ComposeJob::State::rel_mapper(Input *in,
                                                                         std::vector<Relationship> rels,
                                                                         RelationshipsOut *out,
                                                                         const std::string &out_part) {
  auto by_id = std::make_shared<std::unordered_map<std::string, Relationship>>();
  for (Relationship &r : rels) by_id->emplace(r.id, std::move(r));
  auto done = std::make_shared<IdTable>();
  return [this, in, out, out_part, by_id, done](std::string_view id) -> std::string {
    const std::string key(id);
    if (const auto it = done->find(key); it != done->end()) return it->second;
    std::string mapped;
    if (const auto r = by_id->find(key); r != by_id->end()) {
      const std::string_view type = compose::type_name(r->second.type);
      if (r->second.external) {
        mapped = out->add_fresh(r->second.type, r->second.target, true);
      } else if (joined_kind(type) < 0 && !first_only(type)) {
        const std::string target = copy_part(in, r->second.target);
        if (!target.empty()) mapped = out->add_fresh(r->second.type, compose::relative_target(out_part, target), false);
      }
    }
    // An id that names nothing the output can hold goes: "" drops it.
    done->emplace(key, mapped);
    return mapped;
  };
}

void ComposeJob::State::join_part(int kind, Input *in, bool first, IdMaps maps) {
  const Relationship *rel = nullptr;
  for (const Relationship &r : in->main_rels)
    if (!r.external && compose::type_name(r.type) == kJoinedTypes[kind]) rel = &r;
  if (!rel) return;
  const std::string src = rel->target;
  const std::string xml = in->part(src);
  if (xml.empty()) return;
  JoinedPart &part = joined[kind];
  const bool base = !part.present();
  if (base) {
    uint64_t i = 0;
    in->find(src, &i);
    part.source_name = entry_name(in->ar, i);
    part.name = first ? part.source_name : names.unique(part.source_name);
    part.rel_type = rel->type;
    part.content_type = in->types.type_of(src);
    const std::vector<Relationship> rels = in->rels_of(src);
    part.has_rels = !rels.empty();
    adopt_rels(in, rels, &part.rels, part.name);
    if (!first) {
      main_rels.add_fresh(rel->type, compose::relative_target(main, part.name), false);
      types.set(part.name, part.content_type);
    }
  } else {
    maps.rel = rel_mapper(in, in->rels_of(src), &part.rels, part.name);
  }
  switch (kind) {
    case kStyles: break;  // begin_input
    case kNumbering: break;
    case kFootnotes:
    case kEndnotes:
    case kComments:
      maps.comment_paragraphs = kind == kComments;
      notes[kind - kFootnotes].add_input(static_cast<int>(inputs.size()) - 1, xml, maps, &part);
      break;
    case kPeople: people.add_input(static_cast<int>(inputs.size()) - 1, xml, maps, &part); break;
    default: extension.add_input(static_cast<int>(inputs.size()) - 1, xml, maps, &part); break;
  }
  if (!base && !part.rels.empty()) part.has_rels = true;
}

int ComposeJob::State::add(const char *path) {
  inputs.push_back(std::make_unique<Input>());
  Input *in = inputs.back().get();
  in->path = path;
  if (load(in) != 0) return -1;
  const bool first = inputs.size() == 1;
  const int index = static_cast<int>(inputs.size()) - 1;

  if (first) {
    types = in->types;
    main = in->main;
    const uint64_t n = entry_count(in->ar);
    for (uint64_t idx = 0; idx < n; ++idx) {
      const std::string_view stored = entry_name(in->ar, idx);
      if (!stored.data() || is_directory(in->ar, idx)) continue;
      const std::string name(stored);
      names.add(name);
      MediaKey mk;
      if (is_media(in, idx, name) && media_key(in, idx, &mk)) {
        media[mk].emplace_back(in, idx);
        media_names[std::to_string(reinterpret_cast<uintptr_t>(in)) + ":" + std::to_string(idx)] = name;
      }
    }
    for (const Relationship &r : in->main_rels)
      main_rels.add(r.id, r.type, r.external ? r.target : compose::relative_target(main, r.target), r.external);
  }

  // The main part, and the prefixes it binds to the relationships namespace.
  // Held as extracted: the main part is the one large part, never copied.
  size_t xml_len = 0;
  MallocPtr<char> xml_block = in->block(in->main, &xml_len);
  const std::string_view xml(xml_block ? xml_block.get() : "", xml_block ? xml_len : 0);
  if (xml.empty()) {
    input_error(in->path, "missing part in DOCX: word/document.xml");
    return -1;
  }
  const std::string_view root = compose::root_tag(xml);
  IdMaps maps;
  const bool strict = !compose::RootDeclarations::prefixes_of(root, xml::Ns::w, true).empty();
  if (first) {
    this->root = compose::RootDeclarations(root);
    strict_ = strict;
  } else {
    // A Strict document's elements are in other namespaces throughout, its
    // styles and numbering too: joined with a Transitional one, a reader
    // would meet both vocabularies in one part. That is refused.
    if (strict != strict_) {
      docx_set_error("cannot merge Strict and Transitional documents: %s", path);
      return -1;
    }
    this->root.add(root, &maps.top_decls);
  }
  maps.rel_prefixes = compose::RootDeclarations::prefixes_of(root, xml::Ns::r);
  if (maps.rel_prefixes.empty()) maps.rel_prefixes.push_back("r");
  ids.next_input();
  para_ids.next_input();
  if (first) para_ids.expect_body(xml.size());
  maps.ids = &ids;
  maps.para_ids = &para_ids;
  numbering_ids.clear();
  for (IdTable &t : note_ids) t.clear();
  maps.num = &numbering_ids.num;
  maps.abstract_num = first ? nullptr : &numbering_ids.abstract_num;
  maps.pic_bullet = &numbering_ids.pic_bullet;
  maps.footnote = &note_ids[0];
  maps.endnote = &note_ids[1];
  maps.comment = &note_ids[2];
  maps.style = [this](std::string_view id) { return styles.resolve(id); };
  // Bookmark names first, from every part the input's markup comes from:
  // a table of contents refers to names ahead of the bookmarks that
  // define them, and a name is one per document, headers and notes
  // included. The passes then only refer to them.
  {
    std::unordered_set<std::string> seen;
    auto define_names = [&](std::string_view text) {
      const char *p = text.data(), *end = text.data() + text.size();
      while ((p = find_str(p, end, "<w:bookmarkStart"))) {
        compose::TagWalk w(p, end);
        compose::Tag t;
        if (!w.next(&t)) break;
        bool found = false;
        const std::string_view name = compose::attribute(t, "w:name", &found);
        if (found && seen.emplace(name).second) ids.bookmark_names.define(name);
        p = t.end;
      }
    };
    BodyRange whole;
    if (locate_body(xml.data(), xml.size(), &whole) == BodyStatus::ok)
      define_names(std::string_view(whole.begin, static_cast<size_t>(whole.end - whole.begin)));
    for (const Relationship &r : in->main_rels) {
      const std::string_view t = compose::type_name(r.type);
      if (!r.external && (t == "header" || t == "footer" || t == "footnotes" || t == "endnotes" || t == "comments"))
        define_names(in->part(r.target));
    }
    maps.names_defined = true;
  }
  // Declarations on top elements are the main part's affair; the other
  // parts keep their own roots.
  const std::string top_decls = std::move(maps.top_decls);
  maps.top_decls.clear();
  part_maps = maps;

  // Styles and numbering: read and numbered before any markup is renamed.
  auto part_text = [&](int kind, std::string *src) -> std::string {
    for (const Relationship &r : in->main_rels)
      if (!r.external && compose::type_name(r.type) == kJoinedTypes[kind]) {
        *src = r.target;
        return in->part(*src);
      }
    return {};
  };
  std::string src;
  const std::string styles_xml = part_text(kStyles, &src);
  if (!styles_xml.empty() && !joined[kStyles].present()) join_part(kStyles, in, first, maps);
  styles.begin_input(index, styles_xml, &part_maps, &joined[kStyles]);
  {
    const std::string numbering_xml = part_text(kNumbering, &src);
    if (!numbering_xml.empty()) {
      JoinedPart &part = joined[kNumbering];
      if (!part.present()) {
        join_part(kNumbering, in, first, maps);
        numbering.add_input(index, numbering_xml, part_maps, &numbering_ids, &part);
      } else {
        // Picture bullets name their pictures through the numbering
        // part's relationships.
        IdMaps numbering_maps = part_maps;
        numbering_maps.rel = rel_mapper(in, in->rels_of(src), &part.rels, part.name);
        numbering.add_input(index, numbering_xml, numbering_maps, &numbering_ids, &part);
        if (!part.rels.empty()) part.has_rels = true;
      }
    }
  }
  // Once the numbering is in: the default style may be numbered.
  if (!first) {
    // Set on both: headers, notes and comments hold paragraphs too.
    maps.default_pstyle = styles.default_paragraph_style();
    part_maps.default_pstyle = maps.default_pstyle;
  }
  for (int k = 0; k < 3; ++k) {
    const std::string notes_xml = part_text(kFootnotes + k, &src);
    if (!notes_xml.empty()) notes[k].number_input(notes_xml, !joined[kFootnotes + k].present(), &note_ids[k]);
  }
  for (int kind = kFootnotes; kind < kJoined; ++kind) join_part(kind, in, first, maps);

  // The first input's headers and footers are copied as they are; their
  // ids are registered so that later inputs' avoid them.
  if (first) {
    for (const Relationship &r : in->main_rels) {
      const std::string_view t = compose::type_name(r.type);
      if (r.external || (t != "header" && t != "footer")) continue;
      std::string scratch;
      compose::rewrite_markup(in->part(r.target), part_maps, &scratch);
    }
  }

  // The body.
  BodyRange range;
  if (locate_body(xml.data(), xml.size(), &range) != BodyStatus::ok) {
    input_error(in->path, "no w:body in document");
    return -1;
  }
  if (first) {
    const char *x = xml.data();
    before_root.assign(x, static_cast<size_t>(root.data() - x));
    between.assign(root.data() + root.size(), static_cast<size_t>(range.begin - (root.data() + root.size())));
    after_body.assign(range.end, static_cast<size_t>(x + xml.size() - range.end));
  }
  IdMaps body_maps = maps;
  body_maps.top_decls = top_decls;
  body_maps.final_section_dropped = !first && brk == compose::SectionBreak::none;
  if (!first) body_maps.rel = rel_mapper(in, in->main_rels, &main_rels, main);
  std::string text;
  // The body grows by a few bytes per renamed id: room for all of it at
  // once spares the copies of a growing buffer.
  text.reserve(static_cast<size_t>(range.end - range.begin) + (static_cast<size_t>(range.end - range.begin) >> 5) + 4096);
  compose::BodyShape shape;
  const std::string_view body_range(range.begin, static_cast<size_t>(range.end - range.begin));
  if (first) compose::carry_first_body(body_range, body_maps, &text, &shape);
  else compose::rewrite_markup(body_range, body_maps, &text, &shape);
  xml_block.reset();
  // Whether this input is the last is known only when another comes or
  // the output is written: until then its body waits.
  flush_pending(false);
  pending = std::move(text);
  pending_shape = shape;
  pending_first = first;
  has_pending = true;
  pending_notes.clear();
  pending_refs = first ? std::string() : missing_refs(shape);
  for (const Relationship &r : in->main_rels) {
    const std::string_view t = compose::type_name(r.type);
    had_headers = had_headers || t == "header" || t == "footer";
  }
  if (!first) {
    std::string settings;
    for (const Relationship &r : in->main_rels)
      if (!r.external && compose::type_name(r.type) == "settings") settings = in->part(r.target);
    pending_notes = compose::note_restart(settings);
  }
  return 0;
}

std::string ComposeJob::State::missing_refs(const compose::BodyShape &shape) {
  if (!had_headers || brk == compose::SectionBreak::none) return {};
  static constexpr const char *kKinds[] = {"default", "first", "even"};
  std::string refs;
  for (int f = 0; f < 2; ++f) {
    const unsigned have = f ? shape.footer_types : shape.header_types;
    for (unsigned k = 0; k < 3; ++k) {
      if (have & (1u << k)) continue;
      if (empty_ids[f].empty()) {
        const std::string kind = f ? "footer" : "header";
        const std::string name = names.unique("word/" + kind + "-empty.xml");
        // Named in the first input's edition, as every part the output has.
        const std::string tag = f ? "ftr" : "hdr";
        extra.push_back(NewEntry{name,
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:" + tag +
                                     " xmlns:w=\"" + std::string(xml::uri_of(xml::Ns::w, strict_)) + "\"><w:p/></w:" +
                                     tag + ">",
                                 nullptr, 0});
        types.set(name, "application/vnd.openxmlformats-officedocument.wordprocessingml." + kind + "+xml");
        empty_ids[f] = main_rels.add_fresh(std::string(xml::uri_of(xml::Ns::r, strict_)) + "/" + kind,
                                           compose::relative_target(main, name), false);
      }
      refs += std::string("<w:") + (f ? "footerReference" : "headerReference") + " w:type=\"" + kKinds[k] +
              "\" r:id=\"" + empty_ids[f] + "\"/>";
    }
  }
  return refs;
}

void ComposeJob::State::flush_pending(bool last) {
  if (!has_pending) return;
  std::string sect;
  compose::place_section_break(&pending, pending_shape, brk, pending_first, last, pending_notes, pending_refs, &sect);
  if (brk == compose::SectionBreak::none ? pending_first : last) final_sect = std::move(sect);
  if (body.empty()) body = std::move(pending);
  else body += pending;
  pending.clear();
  pending.shrink_to_fit();
  has_pending = false;
}

int ComposeJob::State::write(const char *out_path, const HelperThread *helper) {
  flush_pending(true);
  const Input *first = inputs.front().get();
  // The part is made in the bodies' own buffer: what stands before them
  // is known only now (the declarations of every input), so they move up
  // once rather than being copied into a second buffer of their size.
  std::string doc = std::move(body);
  const std::string head = before_root + root.tag() + between;
  doc.reserve(head.size() + doc.size() + final_sect.size() + after_body.size());
  doc.insert(0, head);
  doc += final_sect;
  doc += after_body;

  // The parts written anew: they replace what the first input stores
  // under their names, or join the package.
  struct Replacement {
    std::string name, bytes;
    bool done = false;
  };
  std::vector<Replacement> fresh;
  std::unordered_map<std::string, size_t> by_name;
  auto put = [&](std::string name, std::string bytes) {
    by_name[compose::lower_ascii(name)] = fresh.size();
    fresh.push_back({std::move(name), std::move(bytes)});
  };
  put(main, std::move(doc));
  put(rels_name_of(main), main_rels.xml());
  types.set(rels_name_of(main), kRelsType);
  for (JoinedPart &p : joined) {
    if (!p.present() || !p.changed) continue;
    put(p.name, p.xml());
    if (p.has_rels) {
      put(rels_name_of(p.name), p.rels.xml());
      types.set(rels_name_of(p.name), kRelsType);
    }
  }

  std::vector<std::string> written;
  const uint64_t n = entry_count(first->ar);
  for (uint64_t i = 0; i < n; ++i) {
    const std::string_view name = entry_name(first->ar, i);
    if (name.data() && !is_directory(first->ar, i)) written.emplace_back(name);
  }
  for (const NewEntry &e : extra) written.push_back(e.name);
  for (const Replacement &r : fresh) {
    uint64_t i;
    if (!first->find(r.name, &i)) written.push_back(r.name);
  }

  // A part copied as stored is inflated once first, to prove its bytes
  // sound: a corrupt picture would otherwise pass into the output unseen.
  auto sound = [](const Input *in, uint64_t i, const std::string &) {
    size_t n = 0;
    if (extract_entry(in->ar, i, &n)) return true;
    const std::string_view name = entry_name(in->ar, i);
    docx_set_error("%s: failed extracting %.*s", in->path.c_str(), static_cast<int>(name.size()), name.data());
    return false;
  };
  PackageWriter out(out_path);
  if (!out.ok()) {
    docx_set_error("cannot create output: %s", out_path);
    return -1;
  }
  auto failed = [&](const std::string &name) {
    docx_set_error("failed to add zip part: %s", name.c_str());
    return -1;
  };
  if (!out.add_new(kContentTypesPart, types.xml(written))) return failed(std::string(kContentTypesPart));
  for (uint64_t idx = 0; idx < n; ++idx) {
    const std::string_view stored = entry_name(first->ar, idx);
    if (!stored.data() || is_directory(first->ar, idx)) continue;
    const std::string name(stored);
    const std::string lname = compose::lower_ascii(name);
    if (lname == compose::lower_ascii(kContentTypesPart)) continue;
    const auto r = by_name.find(lname);
    if (r != by_name.end()) {
      Replacement &rep = fresh[r->second];
      if (!out.add_new(name, rep.bytes, lname == compose::lower_ascii(main) ? helper : nullptr)) return failed(name);
      rep.done = true;
      rep.bytes.clear();
      rep.bytes.shrink_to_fit();
      continue;
    }
    if (!sound(first, idx, name)) return -1;
    if (!out.add_copy(name, first->ar, idx)) return failed(name);
  }
  for (const NewEntry &e : extra) {
    if (e.from && !sound(e.from, e.index, e.name)) return -1;
    const bool ok = e.from ? out.add_copy(e.name, e.from->ar, e.index) : out.add_new(e.name, e.bytes);
    if (!ok) return failed(e.name);
  }
  for (Replacement &r : fresh)
    if (!r.done && !out.add_new(r.name, r.bytes)) return failed(r.name);
  return out.commit();
}

ComposeJob::ComposeJob(unsigned options) : s_(std::make_unique<State>(options)) {}
ComposeJob::~ComposeJob() = default;

int ComposeJob::add(const char *path) { return s_->add(path); }

size_t ComposeJob::size() const noexcept { return s_->body.size() + s_->pending.size(); }

int ComposeJob::write(const char *out_path, const HelperThread *helper) {
  if (s_->inputs.empty()) {
    docx_set_error("no documents to merge");
    return -1;
  }
  return s_->write(out_path, helper);
}

}  // namespace fdx
