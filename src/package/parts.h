// A held document's view of the rest of its package: the main part's name
// and relationships, any part by name, and the parts that say how the body
// is to be read (styles, numbering, footnotes, endnotes, comments).
//
// Invariants:
//   - Nothing is read until it is asked for; each part is then extracted
//     and parsed once and kept for the life of the view. Every accessor is
//     safe to call from several threads at once (parsing runs under
//     std::call_once, the part cache under a mutex), and every reference or
//     string_view it returns stays valid as long as the view does.
//   - Parts are found as a client finds them: the main part is the one
//     docx_open holds (word/document.xml in any case, else the
//     officeDocument target of _rels/.rels), the others through the typed
//     relationships of the main part's own .rels. Targets resolve against
//     the directory of the part that names them, with "." and ".." steps
//     and %XX escapes undone; external targets are kept as their URL.
//     Part names carry no leading '/' and compare ignoring ASCII case.
//   - A part that is missing, unreadable or malformed is no error: it
//     reads as empty (an empty table, an empty range), and nothing here
//     sets the error text.
//   - The view reads the document's package bytes (docx_doc::zip_data) and
//     its main part (doc_xml), which must outlive it; it never changes them.
#ifndef FENNWICK_PARTS_H
#define FENNWICK_PARTS_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fennwick_docx.h"

namespace fdx {

struct Archive;

// Positions in a list by id, the first of each id kept. Ordered, and looked
// up by a scanned range without copying it. (A hashed table would bring in
// the library's table of bucket sizes, a page of its own on first use: in a
// short command, a reading's largest single cost in memory.)
using IdIndex = std::map<std::string, size_t, std::less<>>;

struct Relationship {
  std::string id;
  std::string type;    // the full type URI
  std::string target;  // a resolved part name, or the URL of an external target
  bool external = false;

  // Whether the type URI ends in "/" + kind ("styles", "hyperlink", ...):
  // Transitional and Strict types alike.
  bool is(std::string_view kind) const noexcept;
};

// The relationships of one part, in the order the .rels part lists them.
struct Relationships {
  std::vector<Relationship> list;
  IdIndex index;
  const Relationship *by_id(std::string_view id) const noexcept;
  const Relationship *first_of(std::string_view kind) const noexcept;
};

// Reads a .rels part; targets resolve against `source`'s directory.
Relationships parse_relationships(std::string_view rels_xml, std::string_view source);
// The part name a relative target names, seen from part `source` ("" for
// the package root); empty when the target climbs above the root.
std::string resolve_target(std::string_view source, std::string_view target);
// The name of the .rels part of a part ("word/document.xml" gives
// "word/_rels/document.xml.rels").
std::string rels_name_of(std::string_view part);

// ---- styles -------------------------------------------------------------

enum class StyleType : uint8_t { paragraph, character, table, numbering, other };

struct Style {
  std::string id;
  std::string name;       // w:name as written ("heading 1", "Title", ...)
  StyleType type = StyleType::paragraph;
  std::string based_on;
  std::string link;       // the linked style of the other type
  std::string next;
  int outline_level = -1; // w:outlineLvl 0..9, -1 when not set here
  int num_id = -1;        // numbering from the style, -1 when not set here (0 removes it)
  int num_level = -1;     // its w:ilvl, -1 when not set here
  bool monospace = false; // a fixed-pitch font in the style's run properties
  int8_t bold = -1, italic = -1, strike = -1;  // -1 unset, 0 off, 1 on
  bool is_default = false;
};

struct Styles {
  std::vector<Style> list;
  IdIndex index;

  const Style *find(std::string_view id) const noexcept;
  // Walks the style and its basedOn chain (at most 16 steps, cycles cut),
  // nearest first, until `f` returns true; returns the style it stopped on.
  template <class F>
  const Style *walk(std::string_view id, F &&f) const {
    const Style *s = find(id);
    for (int steps = 0; s && steps < 16; ++steps) {
      if (f(*s)) return s;
      if (s->based_on.empty() || s->based_on == s->id) break;
      s = find(s->based_on);
    }
    return nullptr;
  }
  // The heading level (1..9) a paragraph style gives, 0 for none: the
  // built-in names "heading 1".."heading 9" and "Title" (whatever the id
  // or the language of the id), else an outline level 0..8, through the
  // basedOn chain.
  int heading_level(std::string_view id) const;
  // The style's numbering through the chain: false when none (or numId 0).
  bool numbering(std::string_view id, int *num_id, int *level) const;
  // The first paragraph style marked as the default, or null.
  const Style *default_paragraph() const noexcept;
};

// Whether a font name is a fixed-pitch one a reader would take for code.
bool is_monospace_font(std::string_view font) noexcept;

Styles parse_styles(std::string_view xml);

// ---- numbering ----------------------------------------------------------

struct NumLevel {
  int start = 1;
  std::string format = "decimal";  // w:numFmt
  std::string text;                // w:lvlText, "%1." and the like
  int restart = -1;                // w:lvlRestart, -1 when absent
  bool legal = false;              // w:isLgl: every level shown as decimal
  std::string style;               // w:pStyle tying a paragraph style to the level
  bool defined = false;            // the level was written at all
};

struct AbstractNum {
  int id = -1;
  NumLevel levels[9];
  std::string style_link;  // w:numStyleLink: the levels live in that numbering style's list
};

struct Num {
  int id = -1;
  int abstract_id = -1;
  int start_override[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  NumLevel level_override[9];  // defined where a w:lvl overrides the level
};

struct Numbering {
  std::vector<AbstractNum> abstracts;
  std::vector<Num> nums;
  const Num *num(int id) const noexcept;
  const AbstractNum *abstract(int id) const noexcept;
  // The level definition a num shows (its override, else its abstract's),
  // or null when the num or level is unknown.
  const NumLevel *level(int num_id, int level) const noexcept;
};

Numbering parse_numbering(std::string_view xml);

// ---- notes and comments -------------------------------------------------

struct Note {
  std::string id;
  std::string_view xml;  // the content of w:footnote / w:endnote, in the held part
};

struct Notes {
  std::vector<Note> list;  // separators and continuation notices left out
  IdIndex index;
  std::string_view scope;  // the root element's attributes: the declarations a note's markup is read in
  const Note *find(std::string_view id) const noexcept;
};

// `element` is "footnote" or "endnote".
Notes parse_notes(std::string_view xml, std::string_view element);

struct Comment {
  std::string id, author, date;
  std::string_view xml;
};

struct Comments {
  std::vector<Comment> list;
  std::string_view scope;  // as Notes::scope
  const Comment *find(std::string_view id) const noexcept;
};

Comments parse_comments(std::string_view xml);

// ---- the view -------------------------------------------------------------

class Parts {
 public:
  // Cheap: records where the document lies and reads nothing yet.
  explicit Parts(const docx_doc &doc) noexcept;
  // The same with the archive already open on doc.zip_data (load_document
  // hands it over), which the view then reads instead of opening its own.
  Parts(const docx_doc &doc, Archive &&opened);
  Parts(const Parts &) = delete;
  Parts &operator=(const Parts &) = delete;
  ~Parts();

  // The main part's name as the package stores it ("word/document.xml").
  std::string_view main_part() const;
  // The held main part's bytes.
  std::string_view main_xml() const noexcept;
  // The main part's relationships, and any part's.
  const Relationships &relationships() const;
  const Relationships &relationships_of(std::string_view part) const;

  // A part's bytes by name (ASCII case ignored), extracted on first use;
  // empty when the package has no such part or it cannot be read.
  std::string_view part(std::string_view name) const;
  // The part a main-part relationship of this kind points to, and its name.
  std::string_view related(std::string_view kind, std::string *name = nullptr) const;
  // Whether the package holds a part of this name.
  bool has_part(std::string_view name) const;

  const Styles &styles() const;
  const Numbering &numbering() const;
  const Notes &footnotes() const;
  const Notes &endnotes() const;
  const Comments &comments() const;

  // The part names the footnotes and endnotes come from (empty if none),
  // so that their own relationships can be found.
  std::string footnotes_part() const;
  std::string endnotes_part() const;

 private:
  struct Zip;
  struct Held;
  // The package's one reader, opened on first use; mu_ must be held
  // (libzip's reader is not shared between threads).
  const Archive &archive() const;
  // Extracts a part under mu_, once.
  const Held *load(std::string_view name) const;

  const docx_doc &doc_;
  mutable std::mutex mu_;  // guards the archive, the part and rels caches
  mutable std::unique_ptr<Zip> zip_;
  mutable std::map<std::string, std::unique_ptr<Held>> parts_;  // lower-cased name -> bytes
  mutable std::map<std::string, std::unique_ptr<Relationships>> rels_;
  mutable std::once_flag main_once_, styles_once_, numbering_once_, foot_once_, end_once_, comments_once_;
  mutable std::string main_name_;
  mutable Styles styles_;
  mutable Numbering numbering_;
  mutable Notes footnotes_, endnotes_;
  mutable Comments comments_;
};

// The view of an open handle, made when the handle was opened; null for
// a handle that names no open document. Defined beside the handle table.
const Parts *parts_of(int handle) noexcept;

}  // namespace fdx

#endif
