// The rich reading's walk over the body: one forward pass of the
// tokenizer. Paragraphs are gathered into pieces (rich_inline.h) with
// their properties, then written as a heading, a list item, a line of a
// code block or a paragraph; tables are gathered whole and written as a
// pipe table, or as HTML when a pipe table cannot hold them. Text boxes
// are rendered where they stand into a buffer of their own and written
// after the paragraph that anchors them; notes are numbered in order of
// first reference and their text written after the body.
#include "read/rich_render.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "markup/xml_tokens.h"
#include "read/rich_inline.h"
#include "read/rich_lists.h"

namespace fdx::rich {

namespace {

using xml::Kind;
using xml::Ns;
using xml::Token;
using xml::Tokenizer;

// Nesting beyond this (text boxes in text boxes, tables in tables) is read
// as plain text, so that hostile input cannot run the stack out.
constexpr int kMaxNesting = 24;

// An element's local name against one the walk looks for, inline: every
// tag's name is compared with several.
[[gnu::always_inline]] inline bool named(std::string_view local, std::string_view name) noexcept {
  return local.size() == name.size() && std::memcmp(local.data(), name.data(), name.size()) == 0;
}

bool on_off(const Tokenizer &tk, const Token &t) {
  bool found = false;
  const std::string_view v = tk.attr(t, Ns::w, "val", &found);
  return !found || !(v == "0" || v == "false" || v == "off" || v == "none");
}

int int_attr(const Tokenizer &tk, const Token &t, std::string_view name, int fallback) {
  const std::string_view v = tk.attr(t, Ns::w, name);
  if (v.empty()) return fallback;
  int n = 0;
  size_t k = 0;
  const bool neg = v[0] == '-';
  if (neg) k = 1;
  size_t digits = 0;
  for (; k < v.size() && v[k] >= '0' && v[k] <= '9'; ++k, ++digits) {
    if (n < 10000000) n = n * 10 + (v[k] - '0');
  }
  return digits ? (neg ? -n : n) : fallback;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool contains_any(std::string_view hay, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles) {
    if (hay.find(n) != std::string_view::npos) return true;
  }
  return false;
}

// The arguments of a field instruction, quoted or not.
std::vector<std::string> field_words(std::string_view instr) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < instr.size()) {
    while (i < instr.size() && (instr[i] == ' ' || instr[i] == '\t' || instr[i] == '\n' || instr[i] == '\r')) ++i;
    if (i >= instr.size()) break;
    std::string w;
    if (instr[i] == '"') {
      ++i;
      while (i < instr.size() && instr[i] != '"') w += instr[i++];
      ++i;
    } else {
      while (i < instr.size() && instr[i] != ' ' && instr[i] != '\t' && instr[i] != '\n' && instr[i] != '\r')
        w += instr[i++];
    }
    words.push_back(std::move(w));
  }
  return words;
}

// The target of a HYPERLINK field ("" when the instruction is none).
std::string hyperlink_target(std::string_view instr) {
  const std::vector<std::string> w = field_words(instr);
  if (w.empty() || lower(w[0]) != "hyperlink") return {};
  std::string url, anchor;
  for (size_t k = 1; k < w.size(); ++k) {
    if (w[k] == "\\l" && k + 1 < w.size()) {
      anchor = w[++k];
    } else if (w[k].size() == 2 && w[k][0] == '\\') {
      if (w[k] == "\\o" || w[k] == "\\t") ++k;  // tooltip and frame take an argument
    } else if (url.empty()) {
      url = w[k];
    }
  }
  if (!anchor.empty()) url += "#" + anchor;
  return url;
}

// ---- the gathered forms ------------------------------------------------

struct ParaProps {
  std::string style;
  int num_id = -1, level = -1;  // direct numbering (num_id 0 removes the style's)
  int outline = -1;
};

struct Gathered {
  Paragraph para;
  ParaProps props;
  std::string boxes;  // text boxes anchored here, rendered
  // Emptied for the next paragraph, keeping the room its storage grew to.
  void reset() {
    para.clear();
    props = ParaProps{};
    boxes.clear();
  }
};

struct CellPara {
  Paragraph para;
  std::string label;  // a list item's label in a cell
  std::string html;   // a nested table, as HTML
};

struct Cell {
  std::vector<CellPara> paras;
  int span = 1;
  bool vcont = false;
};

struct Row {
  std::vector<Cell> cells;
  int before = 0, after = 0;
};

struct Table {
  std::vector<Row> rows;
  bool complex = false;
  std::string boxes;
};

// One stream of blocks: the body, a text box, a note.
struct Out {
  struct Level {
    int ilvl;
    size_t indent;       // column of the marker
    size_t content;      // column of the item's text
    bool ordered;
    long next;
    int key;
  };
  std::string s;
  bool last_item = false;
  bool last_quote = false;  // the last block was a quoted paragraph: the next one joins its quote
  std::vector<Level> levels;
  std::string code;  // lines of a code block being gathered
  bool in_code = false;
};

// A body block gathered but not yet written: the second part of a large
// body, read on a lent thread (see Renderer::run).
struct Block {
  std::unique_ptr<Gathered> para;
  std::unique_ptr<Table> table;
  // A block whose Markdown needs nothing of what came before it but the
  // blank line that separates blocks is written where it is gathered:
  // `text` is what writing it after an empty output gives (para and table
  // are then released).
  bool written = false;
  bool item_text = false;  // para is a list item and text its text after the marker
  // The text, in the second part's renderer's kept_: one buffer for all
  // blocks rather than a string each.
  size_t text_at = 0, text_len = 0;
};

// Where a large body may be cut in two: the start of a paragraph that
// follows a paragraph ("</w:p><w:p"), at or after `from` and within a
// megabyte of it; npos when there is none. Only a guess: the renderer takes
// it only if it is a boundary between two of the body's own paragraphs.
size_t split_candidate(std::string_view xml, size_t from, std::string_view prefix) {
  const std::string close = "</" + std::string(prefix) + (prefix.empty() ? "" : ":") + "p>";
  const std::string open = "<" + std::string(prefix) + (prefix.empty() ? "" : ":") + "p";
  const size_t limit = std::min(xml.size(), from + (size_t{1} << 20));
  for (size_t at = xml.find(close, from); at != std::string_view::npos && at < limit; at = xml.find(close, at + 1)) {
    const size_t next = at + close.size();
    if (xml.compare(next, open.size(), open) != 0 || next + open.size() >= xml.size()) continue;
    const char after = xml[next + open.size()];
    if (after == '>' || after == ' ') return next;
  }
  return std::string_view::npos;
}

class Second;

// The second part's note references carry this byte around a number
// instead of the note's number, which only the first part can give. No
// writer lets a control byte through from the document (text, code,
// labels, link targets and alt text all drop them), so in the written
// Markdown it can only be such a mark.
constexpr char kNoteMark = '\x01';

// Bodies smaller than this are read on one thread.
constexpr size_t kSplitAbove = size_t{1} << 20;

// Where the second part of a body of n bytes begins, so that both threads
// finish together: this one writes what the second gathered (about an
// eighth of the second's own work, in the list items it leaves and the
// text it copies) and then the notes, so it reads less of the body,
// counted as if a note's bytes cost what the body's do.
constexpr size_t balanced_cut(size_t n, size_t note_bytes) noexcept {
  // f·n + (n - f·n) / 8 + notes = n - f·n, solved for f·n.
  const size_t share = n / 15 * 7;
  return share > note_bytes * 8 / 15 ? share - note_bytes * 8 / 15 : 0;
}

class Renderer {
 public:
  Renderer(const Parts &parts, unsigned opt, Rendered &res, bool deferred = false)
      : parts_(parts),
        opt_(opt),
        res_(res),
        styles_(parts.styles()),
        counters_(parts.numbering()),
        main_dir_(dir_of(parts.main_part())),
        deferred_(deferred) {}

  // A large body is read in two parts when a thread is lent (see run's
  // definition below).
  void run(const HelperThread *helper);

  // The size of the first part of a body split in two (see balanced_cut).
  size_t first_part_size(size_t n) const {
    size_t notes = 0;
    if (opt_ & kNotes) notes = parts_.related("footnotes").size() + parts_.related("endnotes").size();
    return balanced_cut(n, notes);
  }

 private:
  friend class Second;
  void adopt(Second &second, Out &o);

  static std::string dir_of(std::string_view part) {
    const size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
  }

  void set_source(std::string part) {
    source_ = std::move(part);
    rels_ = nullptr;
  }
  // The paragraph being gathered at this nesting: one per level, reused
  // from paragraph to paragraph (a text box's paragraphs are gathered while
  // the one that anchors it is still open).
  Gathered &gathered(int nesting) {
    const size_t k = static_cast<size_t>(nesting);
    while (gathered_.size() <= k) gathered_.push_back(std::make_unique<Gathered>());
    gathered_[k]->reset();
    return *gathered_[k];
  }

  // Looked up once per part, not once per link or picture.
  const Relationships &rels() {
    if (!rels_) rels_ = &parts_.relationships_of(source_);
    return *rels_;
  }

  // ---- blocks ----------------------------------------------------------

  // Reads blocks up to the end tag at `depth` (the container's), writing
  // them to o, or with `into` gathering them there unwritten. The body's
  // walk stops after the paragraph that ends at stop_at_, when that is one
  // of the body's own.
  void blocks(Tokenizer &tk, int depth, Out &o, int nesting, std::vector<Block> *into = nullptr) {
    for (Token t; tk.next(t);) {
      if (t.kind == Kind::end && tk.depth() <= depth) return;
      if (t.kind != Kind::start) continue;
      if (t.ns == Ns::w) {
        if (named(t.local, "p")) {
          if (into) {
            // Gathered where the paragraphs before were; it is moved into
            // a block only when it cannot be written alone.
            Gathered &g = gathered(nesting);
            paragraph(tk, g, nesting);
            keep_paragraph(g, *into);
            continue;
          }
          Gathered &g = gathered(nesting);
          paragraph(tk, g, nesting);
          write_paragraph(g, o);
          if (nesting == 0 && tk.offset() == stop_at_ && tk.depth() == stop_depth_) {
            stopped_ = true;
            return;
          }
          continue;
        }
        if (named(t.local, "tbl")) {
          if (into) {
            auto tb = std::make_unique<Table>();
            table(tk, *tb, nesting);
            keep_table(std::move(tb), *into);
            continue;
          }
          Table tb;
          table(tk, tb, nesting);
          write_table(tb, o);
          continue;
        }
        if (named(t.local, "sectPr") || named(t.local, "del") || named(t.local, "moveFrom")) {
          tk.skip(t);
          continue;
        }
      }
      if (t.ns == Ns::mc && named(t.local, "Fallback")) tk.skip(t);
      // Anything else (content controls, custom XML, insertions) is looked into.
    }
  }

  void finish(Out &o) { flush_code(o); }

  // Separates a new block from what came before: a blank line, and the end
  // of any list.
  void begin_block(Out &o) {
    flush_code(o);
    if (!o.s.empty()) o.s += '\n';
    o.levels.clear();
    o.last_item = false;
    o.last_quote = false;
  }

  void flush_code(Out &o) {
    if (!o.in_code) return;
    o.in_code = false;
    std::string code = std::move(o.code);
    o.code.clear();
    size_t longest = 0, run = 0;
    for (char c : code) {
      run = c == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    const std::string fence(std::max<size_t>(3, longest + 1), '`');
    begin_block(o);
    o.s += fence;
    o.s += '\n';
    o.s += code;
    o.s += fence;
    o.s += '\n';
  }

  // ---- paragraphs -------------------------------------------------------

  void paragraph(Tokenizer &tk, Gathered &g, int nesting) {
    const int depth = tk.depth();
    // Links opened by hyperlink elements, with the depth they close at.
    std::vector<std::pair<int, size_t>> scoped;
    for (Token t; tk.next(t);) {
      if (t.kind == Kind::end) {
        if (tk.depth() <= depth) break;
        while (!scoped.empty() && scoped.back().first >= tk.depth()) {
          drop_link(scoped.back().second);
          scoped.pop_back();
        }
        continue;
      }
      if (!t.opens()) continue;
      if (t.ns == Ns::mc && named(t.local, "Fallback")) {
        tk.skip(t);
        continue;
      }
      if (t.ns != Ns::w) continue;
      const std::string_view l = t.local;
      if (named(l, "pPr")) {
        if (t.kind == Kind::start) props(tk, g.props);
      } else if (named(l, "r")) {
        if (t.kind == Kind::start) run(tk, g, nesting);
      } else if (named(l, "hyperlink") || named(l, "fldSimple")) {
        if (t.kind != Kind::start) continue;
        std::string target;
        if (named(l, "hyperlink")) {
          const std::string_view id = tk.attr(t, Ns::r, "id");
          if (!id.empty()) {
            if (const Relationship *r = rels().by_id(xml::decoded(id))) target = r->target;
          }
          const std::string anchor = xml::decoded(tk.attr(t, Ns::w, "anchor"));
          if (!anchor.empty()) target += "#" + anchor;
        } else {
          target = hyperlink_target(xml::decoded(tk.attr(t, Ns::w, "instr")));
        }
        scoped.emplace_back(tk.depth(), push_link(target));
      } else if (named(l, "del") || named(l, "moveFrom") || named(l, "rPr")) {
        tk.skip(t);
      } else if (named(l, "txbxContent") && t.kind == Kind::start) {
        box(tk, t, g, nesting);
      }
    }
    for (auto it = scoped.rbegin(); it != scoped.rend(); ++it) drop_link(it->second);
  }

  void props(Tokenizer &tk, ParaProps &p) {
    const int depth = tk.depth();
    for (Token t; tk.next(t);) {
      if (t.kind == Kind::end && tk.depth() <= depth) return;
      if (!t.opens() || t.ns != Ns::w) continue;
      const std::string_view l = t.local;
      if (named(l, "pStyle")) p.style = xml::decoded(tk.attr(t, Ns::w, "val"));
      else if (named(l, "numId")) p.num_id = int_attr(tk, t, "val", -1);
      else if (named(l, "ilvl")) p.level = int_attr(tk, t, "val", -1);
      else if (named(l, "outlineLvl")) p.outline = int_attr(tk, t, "val", -1);
      else if ((named(l, "rPr") || named(l, "pPrChange") || named(l, "sectPr")) && t.kind == Kind::start) tk.skip(t);
    }
  }

  // The formatting a character style gives, through its chain; worked out
  // once per style.
  Format style_format(const std::string &id) {
    auto it = char_formats_.find(id);
    if (it != char_formats_.end()) return it->second;
    Format f;
    int8_t b = -1, i = -1, s = -1;
    bool mono = false, code_name = false;
    styles_.walk(id, [&](const Style &st) {
      if (b < 0) b = st.bold;
      if (i < 0) i = st.italic;
      if (s < 0) s = st.strike;
      mono = mono || st.monospace;
      code_name = code_name || contains_any(lower(st.name), {"code", "verbatim", "typewriter", "keyboard"}) ||
                  contains_any(lower(st.id), {"code", "verbatim"});
      return false;
    });
    f.bold = b == 1;
    f.italic = i == 1;
    f.strike = s == 1;
    f.code = mono || code_name;
    char_formats_.emplace(id, f);
    return f;
  }

  Format run_props(Tokenizer &tk) {
    const int depth = tk.depth();
    Format f;
    int b = -1, i = -1, s = -1, mono = -1;
    for (Token t; tk.next(t);) {
      if (t.kind == Kind::end && tk.depth() <= depth) break;
      if (!t.opens() || t.ns != Ns::w) continue;
      const std::string_view l = t.local;
      if (named(l, "rStyle")) {
        f = style_format(xml::decoded(tk.attr(t, Ns::w, "val")));
      } else if (named(l, "b")) {
        b = on_off(tk, t);
      } else if (named(l, "i")) {
        i = on_off(tk, t);
      } else if (named(l, "strike") || named(l, "dstrike")) {
        s = on_off(tk, t) ? 1 : (s == 1 ? 1 : 0);
      } else if (named(l, "vertAlign")) {
        const std::string_view v = tk.attr(t, Ns::w, "val");
        f.sup = v == "superscript";
        f.sub = v == "subscript";
      } else if (named(l, "rFonts")) {
        // The fonts of Latin text: either one fixed-pitch makes code.
        xml::AttrCursor c(t.attrs);
        xml::Attr a;
        while (c.next(a)) {
          if ((!named(a.local, "ascii") && !named(a.local, "hAnsi")) || a.prefix.empty() || tk.resolve(a.prefix) != Ns::w) continue;
          mono = monospace(a.value) ? 1 : (mono == 1 ? 1 : 0);
        }
      } else if (named(l, "rPrChange") && t.kind == Kind::start) {
        tk.skip(t);
      }
    }
    if (b >= 0) f.bold = b;
    if (i >= 0) f.italic = i;
    if (s >= 0) f.strike = s;
    if (mono >= 0) f.code = f.code || mono;
    return f;
  }

  // Whether a font (its raw attribute value) is fixed-pitch: a document
  // names the same font on run after run, so the last answer is kept.
  bool monospace(std::string_view raw) {
    if (raw != last_font_) {
      last_font_.assign(raw);
      last_font_mono_ = is_monospace_font(xml::decoded(raw));
    }
    return last_font_mono_;
  }

  void add_break(Paragraph &p, Piece::Kind kind) { p.add(kind, current_link()); }

  void run(Tokenizer &tk, Gathered &g, int nesting) {
    const int depth = tk.depth();
    Format f;
    std::string alt;
    for (Token t; tk.next(t);) {
      if (t.kind == Kind::end) {
        if (tk.depth() <= depth) return;
        continue;
      }
      if (!t.opens()) continue;
      const bool start = t.kind == Kind::start;
      if (t.ns == Ns::mc && named(t.local, "Fallback")) {
        tk.skip(t);
        continue;
      }
      if (t.ns == Ns::wp && named(t.local, "docPr")) {
        alt = xml::decoded(tk.attr(t, Ns::none, "descr"));
        if (alt.empty()) alt = xml::decoded(tk.attr(t, Ns::none, "title"));
        continue;
      }
      if (t.ns == Ns::a && named(t.local, "blip")) {
        bool linked = false;
        std::string id = xml::decoded(tk.attr(t, Ns::r, "embed"));
        if (id.empty()) {
          id = xml::decoded(tk.attr(t, Ns::r, "link"));
          linked = true;
        }
        picture(g.para, id, alt, linked);
        continue;
      }
      if (t.ns == Ns::v && (named(t.local, "shape") || named(t.local, "rect") || named(t.local, "roundrect"))) {
        alt = xml::decoded(tk.attr(t, Ns::none, "alt"));
        continue;
      }
      if (t.ns == Ns::v && named(t.local, "imagedata")) {
        std::string id = xml::decoded(tk.attr(t, Ns::r, "id"));
        if (id.empty()) id = xml::decoded(tk.attr(t, Ns::o, "relid"));
        std::string a = alt.empty() ? xml::decoded(tk.attr(t, Ns::o, "title")) : alt;
        picture(g.para, id, a, false);
        continue;
      }
      if (t.ns != Ns::w) continue;
      const std::string_view l = t.local;
      if (named(l, "rPr")) {
        if (start) f = run_props(tk);
      } else if (named(l, "t")) {
        if (!start) continue;
        // Straight into the paragraph's last piece when it can take it.
        const bool kept = !in_instruction();
        const int link = current_link();
        const int td = tk.depth();
        for (Token c; tk.next(c);) {
          if (c.kind == Kind::end && tk.depth() <= td) break;
          if (!kept) continue;
          if (c.kind == Kind::text || c.kind == Kind::cdata) g.para.add_text(c.text(), f, link);
          else if (c.kind == Kind::ref) g.para.add_text(c.decoded() ? c.text() : c.raw, f, link);
        }
      } else if (named(l, "tab") || named(l, "ptab")) {
        if (!in_instruction()) g.para.add_text("\t", f, current_link());
      } else if (named(l, "br") || named(l, "cr")) {
        if (in_instruction()) continue;
        add_break(g.para, tk.attr(t, Ns::w, "type") == "page" ? Piece::Kind::page_break : Piece::Kind::line_break);
      } else if (named(l, "noBreakHyphen")) {
        if (!in_instruction()) g.para.add_text("-", f, current_link());
      } else if (named(l, "footnoteReference") || named(l, "endnoteReference")) {
        if (opt_ & kNotes) note_ref(g.para, named(l, "footnoteReference"), xml::decoded(tk.attr(t, Ns::w, "id")));
      } else if (named(l, "fldChar")) {
        field_char(tk.attr(t, Ns::w, "fldCharType"));
      } else if (named(l, "instrText")) {
        if (!start) continue;
        std::string_view body = tk.skip(t);
        if (!fields_.empty() && !fields_.back().separated) fields_.back().instr += xml::decoded(body);
      } else if (named(l, "delText") || named(l, "footnoteRef") || named(l, "endnoteRef")) {
        if (start) tk.skip(t);
      } else if (named(l, "txbxContent")) {
        if (start) box(tk, t, g, nesting);
      } else if (named(l, "drawing") || named(l, "pict") || named(l, "object")) {
        alt.clear();
      }
    }
  }

  void box(Tokenizer &tk, const Token &start, Gathered &g, int nesting) {
    if (nesting >= kMaxNesting) {
      tk.skip(start);
      return;
    }
    // A text box is a body of its own: its lists and code blocks do not
    // run on into the paragraph's.
    Out o;
    ++box_depth_;
    blocks(tk, tk.depth(), o, nesting + 1);
    --box_depth_;
    finish(o);
    if (o.s.empty()) return;
    if (!g.boxes.empty()) g.boxes += '\n';
    g.boxes += o.s;
  }

  void picture(Paragraph &p, const std::string &id, const std::string &alt, bool linked) {
    if (!(opt_ & kPictures) || id.empty() || in_instruction()) return;
    const Relationship *r = rels().by_id(id);
    if (!r || r->target.empty()) return;
    std::string_view target = r->target;
    if (!r->external && !linked) {
      const bool under = !main_dir_.empty() && r->target.compare(0, main_dir_.size(), main_dir_) == 0;
      if (under) target.remove_prefix(main_dir_.size());
      bool known = false;
      for (const MediaRef &m : res_.media) known = known || m.part == r->target;
      if (!known) res_.media.push_back({r->target, std::string(target)});
    }
    p.add(Piece::Kind::image, current_link(), alt, target);
  }

  // The second part's blocks, kept in order: each is written now when what
  // it writes cannot depend on the blocks before it but for its notes'
  // numbers (left as marks): a table (the second part gives up on any whose
  // cells need that state), or a paragraph that is no list item, code or
  // quote. Written after an empty output, the text differs from what the
  // first part's writer would add only in the separation begin_block
  // gives, which adopt() adds.
  void keep_paragraph(Gathered &g, std::vector<Block> &into) {
    Block &b = into.emplace_back();
    const ParaKind k = classify(g.props);
    if (k.listed && !k.heading) {
      // A list item's marker and indent need the first part's state, but
      // its text after the marker does not when no break cuts it and no
      // label is written before it: that text is kept beside its pieces.
      bool cut = false;
      for (const Piece &pc : g.para.pieces) {
        cut = cut || pc.kind == Piece::Kind::line_break || pc.kind == Piece::Kind::page_break;
      }
      if (!cut) {
        b.text_at = kept_.size();
        write_inline(g.para, 0, g.para.pieces.size(), Where::block, {}, links_, kept_);
        b.text_len = kept_.size() - b.text_at;
        b.item_text = true;
      }
    }
    if (k.listed || k.code || k.quote) {
      b.para = std::make_unique<Gathered>(std::move(g));
      return;
    }
    write_alone(b, [&](Out &o) { write_paragraph(g, o); });
  }

  void keep_table(std::unique_ptr<Table> tb, std::vector<Block> &into) {
    Block &b = into.emplace_back();
    write_alone(b, [&](Out &o) { write_table(*tb, o); });
  }

  // Writes a block as after an empty output into kept_.
  template <class Write>
  void write_alone(Block &b, Write &&write) {
    alone_.s.clear();
    alone_.levels.clear();
    alone_.last_item = alone_.last_quote = false;
    write(alone_);
    b.text_at = kept_.size();
    b.text_len = alone_.s.size();
    kept_ += alone_.s;
    b.written = true;
  }

  // Appends text with each note mark replaced by the note's number, given
  // here in order (see kNoteMark).
  void append_numbered(std::string_view text, std::string &out) {
    for (size_t at = 0; at < text.size();) {
      const size_t mark = text.find(kNoteMark, at);
      if (mark == std::string_view::npos || !marked_notes_) {
        out.append(text.substr(at));
        break;
      }
      out.append(text.substr(at, mark - at));
      const size_t end = text.find(kNoteMark, mark + 1);
      const size_t k = std::stoul(std::string(text.substr(mark + 1, end - mark - 1)));
      out += std::to_string(note_number((*marked_notes_)[k].first, (*marked_notes_)[k].second));
      at = end + 1;
    }
  }

  // The number of a note, given in order of first reference.
  int note_number(bool foot, const std::string &id) {
    const std::string key = (foot ? "f" : "e") + id;
    auto it = note_numbers_.find(key);
    if (it == note_numbers_.end()) {
      it = note_numbers_.emplace(key, static_cast<int>(note_order_.size()) + 1).first;
      note_order_.emplace_back(foot, id);
    }
    return it->second;
  }

  void note_ref(Paragraph &p, bool foot, const std::string &id) {
    const Notes &notes = foot ? parts_.footnotes() : parts_.endnotes();
    if (!notes.find(id) || in_instruction()) return;
    std::string label;
    if (deferred_) {
      // Numbered in adopt(), in order, through a mark in its label; a
      // reference in a text box or a table would be numbered out of that
      // order, so those the second part gives up on.
      if (box_depth_ > 0 || table_depth_ > 0) unsound_ = true;
      label = kNoteMark + std::to_string(deferred_notes_.size()) + kNoteMark;
      deferred_notes_.emplace_back(foot, id);
    } else {
      label = std::to_string(note_number(foot, id));
    }
    p.add(Piece::Kind::note_ref, current_link(), label);
  }

  // Counts a list item; order-dependent, so the second part cannot.
  bool count_item(int num_id, int level, ListMark *mark) {
    if (deferred_) unsound_ = true;
    return counters_.item(num_id, level, mark);
  }

  // ---- links and fields ---------------------------------------------------

  // Registers a link target (nothing when links are off or the target is
  // empty) and makes it the current one; returns a token for drop_link.
  size_t push_link(const std::string &target) {
    const int id = (opt_ & kLinks) && !target.empty() ? static_cast<int>(links_.size()) : -1;
    if (id >= 0) links_.push_back(target);
    link_stack_.push_back(id);
    return link_stack_.size() - 1;
  }
  void drop_link(size_t token) {
    if (token < link_stack_.size()) link_stack_.resize(token);
  }
  int current_link() const {
    for (auto it = link_stack_.rbegin(); it != link_stack_.rend(); ++it) {
      if (*it >= 0) return *it;
    }
    return -1;
  }

  struct Field {
    std::string instr;
    bool separated = false;
    size_t link = SIZE_MAX;
  };

  bool in_instruction() const { return !fields_.empty() && !fields_.back().separated; }

  void field_char(std::string_view type) {
    if (type == "begin") {
      if (fields_.size() < 64) fields_.push_back({});
    } else if (type == "separate") {
      if (fields_.empty() || fields_.back().separated) return;
      Field &f = fields_.back();
      f.separated = true;
      const std::string target = hyperlink_target(f.instr);
      if (!target.empty()) f.link = push_link(target);
    } else if (type == "end") {
      if (fields_.empty()) return;
      if (fields_.back().link != SIZE_MAX) drop_link(fields_.back().link);
      fields_.pop_back();
    }
  }

  // ---- writing paragraphs ------------------------------------------------

  struct ParaKind {
    int heading = 0;
    bool listed = false;
    int num_id = 0, level = 0;
    bool code = false;
    bool quote = false;
  };

  // What a paragraph style gives, worked out once per style: its heading
  // level, numbering and whether it is a code style.
  struct StyleKind {
    int heading = 0;
    bool numbered = false;
    int num_id = 0, level = 0;
    bool code = false;
    bool quote = false;
    bool defined = false;
    // The rules for a style the package does not define, on its id alone.
    int id_heading = 0;
    bool id_quote = false;
  };

  const StyleKind &style_kind(const std::string &style) {
    // Paragraphs that follow one another mostly use a few styles in turn.
    for (const Recent &r : recent_kinds_) {
      if (r.kind && r.style == style) return *r.kind;
    }
    auto it = style_kinds_.find(style);
    if (it == style_kinds_.end()) it = style_kinds_.emplace(style, kind_of(style)).first;
    Recent &r = recent_kinds_[next_recent_++ % std::size(recent_kinds_)];
    r.kind = nullptr;  // until the style it answers for is stored
    r.style = style;
    r.kind = &it->second;
    return it->second;
  }

  StyleKind kind_of(const std::string &style) const {
    StyleKind k;
    k.id_heading = basic_heading(style);
    k.id_quote = is_quote_name(lower(style));
    k.defined = styles_.find(style) != nullptr;
    k.heading = styles_.heading_level(style);
    k.numbered = styles_.numbering(style, &k.num_id, &k.level);
    // The built-in quote styles by name, whatever the id or its language,
    // through the basedOn chain as headings are found.
    k.quote = styles_.walk(style, [](const Style &s) { return is_quote_name(lower(s.name)); }) != nullptr;
    styles_.walk(style, [&](const Style &s) {
      const std::string n = lower(s.name);
      if (s.monospace || contains_any(n, {"code", "preformatted", "verbatim", "plain text", "macro text"}) ||
          contains_any(lower(s.id), {"sourcecode", "code"}))
        k.code = true;
      return k.code;
    });
    return k;
  }

  ParaKind classify(const ParaProps &p) {
    ParaKind k;
    if (!default_style_known_) {
      default_style_known_ = true;
      if (const Style *d = styles_.default_paragraph()) default_style_ = d->id;
    }
    const std::string &style = p.style.empty() ? default_style_ : p.style;
    const StyleKind &sk = style_kind(style);
    // Whether the paragraph names a style the package defines: the rules
    // below for an undefined one go by its id. No style has an empty id.
    const bool own_defined = !p.style.empty() && sk.defined;
    // sk is p.style's own kind unless p.style is empty, whose id says nothing.
    const int id_heading = p.style.empty() ? 0 : sk.id_heading;
    if (opt_ & kHeadings) {
      if (p.outline >= 0 && p.outline <= 8) k.heading = p.outline + 1;
      else if (p.outline != 9) k.heading = sk.heading;
      // A style the package does not define is known by its id alone.
      if (!k.heading && p.outline < 0 && !own_defined) k.heading = id_heading;
    } else {
      k.heading = id_heading;
    }
    if (opt_ & kLists) {
      int num = -1, lvl = -1;
      if (p.num_id >= 0) {
        num = p.num_id;
        lvl = p.level;
        if (lvl < 0 && sk.numbered) lvl = sk.level;
      } else if (sk.numbered) {
        num = sk.num_id;
        lvl = p.level >= 0 ? p.level : sk.level;
      }
      if (num > 0) {
        k.listed = true;
        k.num_id = num;
        k.level = std::clamp(lvl < 0 ? 0 : lvl, 0, 8);
      }
    }
    k.code = sk.code && !k.heading;
    // A style the package does not define is known by its id alone.
    k.quote = !k.heading && !k.code &&
              (sk.quote || (!own_defined && !p.style.empty() && sk.id_quote));
    return k;
  }

  // "Quote" and "Intense Quote" (ids "quote", "intensequote"), lower-cased.
  static bool is_quote_name(std::string_view n) {
    return n == "quote" || n == "intense quote" || n == "intensequote";
  }

  // The heading rule of the plain reading, on the style id alone.
  static int basic_heading(std::string_view style) {
    if (style == "Title") return 1;
    for (std::string_view prefix : {"Heading", "heading"}) {
      if (style.substr(0, prefix.size()) != prefix) continue;
      std::string_view rest = style.substr(prefix.size());
      while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
      if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '6') return rest[0] - '0';
    }
    return 0;
  }

  static bool range_has_content(const Paragraph &p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const Piece &pc = p.pieces[i];
      if (pc.kind == Piece::Kind::image || pc.kind == Piece::Kind::note_ref) return true;
      if (pc.kind == Piece::Kind::text) {
        for (char c : p.text(pc)) {
          if (c != ' ' && c != '\t') return true;
        }
      }
    }
    return false;
  }

  // A label Word shows before an item's text, as write_inline's lead: the
  // label and a space, or nothing.
  static std::string lead_of(const std::string &label) { return label.empty() ? label : label + " "; }

  void code_line(const Paragraph &p, size_t from, size_t to, Out &o) {
    if (!o.in_code) {
      begin_block(o);
      o.in_code = true;
    }
    for (size_t i = from; i < to; ++i) {
      const Piece &pc = p.pieces[i];
      if (pc.kind == Piece::Kind::text) {
        for (char c : p.text(pc)) {
          if (c != '\r' && (static_cast<unsigned char>(c) >= 0x20 || c == '\t')) o.code += c;
        }
      } else if (pc.kind == Piece::Kind::line_break) {
        o.code += '\n';
      } else if (pc.kind == Piece::Kind::note_ref) {
        o.code += '[';
        o.code += p.text(pc);
        o.code += ']';
      }
    }
    o.code += '\n';
  }

  void write_paragraph(Gathered &g, Out &o) {
    const ParaKind k = classify(g.props);
    Paragraph &p = g.para;
    ListMark mark;
    const bool listed = k.listed && count_item(k.num_id, k.level, &mark);
    // Page breaks cut the paragraph: the first part carries its kind.
    size_t from = 0;
    bool first = true;
    for (size_t i = 0; i <= p.pieces.size(); ++i) {
      if (i < p.pieces.size() && p.pieces[i].kind != Piece::Kind::page_break) continue;
      if (range_has_content(p, from, i)) {
        if (first && k.code && !listed) {
          code_line(p, from, i, o);
        } else if (first && k.heading) {
          begin_block(o);
          const std::string lead = listed ? lead_of(mark.ordered ? std::to_string(mark.number) + "." : mark.label) : "";
          o.s.append(static_cast<size_t>(std::min(k.heading, 6)), '#');
          o.s += ' ';
          write_inline(p, from, i, Where::heading, {}, links_, o.s, lead);
          o.s += '\n';
        } else if (first && listed) {
          list_item(p, from, i, k.level, mark, o);
        } else if (first && k.quote) {
          quote(p, from, i, o);
        } else {
          begin_block(o);
          write_inline(p, from, i, Where::block, {}, links_, o.s);
          o.s += '\n';
        }
      }
      if (i < p.pieces.size()) {
        begin_block(o);
        o.s += "---\n";
      }
      first = false;
      from = i + 1;
    }
    if (!g.boxes.empty()) {
      begin_block(o);
      o.s += g.boxes;
    }
  }

  // A quoted paragraph: "> " before each of its lines; quoted paragraphs
  // that follow one another are one quote, a line of ">" between them.
  void quote(const Paragraph &p, size_t from, size_t to, Out &o) {
    if (o.last_quote) {
      o.s += ">\n";
    } else {
      begin_block(o);
    }
    o.s += "> ";
    write_inline(p, from, to, Where::block, "> ", links_, o.s);
    o.s += '\n';
    o.last_quote = true;
  }

  void list_item(const Paragraph &p, size_t from, size_t to, int ilvl, const ListMark &mark, Out &o) {
    flush_code(o);
    bool separated = !o.last_item;
    if (separated) {
      if (!o.s.empty()) o.s += '\n';
      o.levels.clear();
    }
    while (!o.levels.empty() && o.levels.back().ilvl > ilvl) o.levels.pop_back();
    if (!o.levels.empty() && o.levels.back().ilvl == ilvl) {
      Out::Level &top = o.levels.back();
      // A reader runs items of one kind together into one list, and numbers
      // an ordered list on from its first item: a new ordered list, or one
      // that does not go on with the next number, needs an HTML comment
      // between. A change of kind starts a new list by itself.
      if (top.ordered && mark.ordered && mark.number != top.next) {
        o.s += '\n';
        o.s.append(top.indent, ' ');
        o.s += "<!-- -->\n\n";
        top.ordered = mark.ordered;
        top.key = mark.key;
      }
    } else {
      const size_t indent = o.levels.empty() ? 0 : o.levels.back().content;
      // An ordered list that starts at another number than 1 cannot
      // interrupt the item's text: a blank line comes first.
      if (!o.levels.empty() && mark.ordered && mark.number != 1) o.s += '\n';
      o.levels.push_back({ilvl, indent, indent, mark.ordered, 0, mark.key});
    }
    Out::Level &lv = o.levels.back();
    const std::string marker = mark.ordered ? std::to_string(mark.number) + ". " : std::string("- ");
    lv.content = lv.indent + marker.size();
    lv.next = mark.number + 1;
    o.s.append(lv.indent, ' ');
    o.s += marker;
    const std::string indent(lv.content, ' ');
    const std::string lead = mark.ordered ? std::string() : lead_of(mark.label);
    if (item_text_.data() && lead.empty()) append_numbered(item_text_, o.s);
    else write_inline(p, from, to, Where::block, indent, links_, o.s, lead);
    o.s += '\n';
    o.last_item = true;
    o.last_quote = false;
  }

  // ---- tables ----------------------------------------------------------

  void table(Tokenizer &tk, Table &tb, int nesting) {
    ++table_depth_;
    struct Leave {
      int &d;
      ~Leave() { --d; }
    } leave{table_depth_};
    const int depth = tk.depth();
    Row *row = nullptr;
    Cell *cell = nullptr;
    int row_depth = -1, cell_depth = -1;
    for (Token t; tk.next(t);) {
      if (t.kind == Kind::end) {
        if (tk.depth() <= depth) return;
        if (tk.depth() == cell_depth) cell = nullptr, cell_depth = -1;
        if (tk.depth() == row_depth) row = nullptr, cell = nullptr, row_depth = -1;
        continue;
      }
      if (t.kind != Kind::start && t.kind != Kind::empty) continue;
      if (t.ns == Ns::mc && named(t.local, "Fallback")) {
        tk.skip(t);
        continue;
      }
      if (t.ns != Ns::w) continue;
      const std::string_view l = t.local;
      if (named(l, "tr") && t.kind == Kind::start) {
        tb.rows.emplace_back();
        row = &tb.rows.back();
        row_depth = tk.depth();
        cell = nullptr;
      } else if (named(l, "tc") && t.kind == Kind::start && row) {
        row->cells.emplace_back();
        cell = &row->cells.back();
        cell_depth = tk.depth();
      } else if (named(l, "gridBefore") && row) {
        row->before = std::clamp(int_attr(tk, t, "val", 0), 0, 64);
      } else if (named(l, "gridAfter") && row) {
        row->after = std::clamp(int_attr(tk, t, "val", 0), 0, 64);
      } else if (named(l, "gridSpan") && cell) {
        cell->span = std::clamp(int_attr(tk, t, "val", 1), 1, 64);
      } else if (named(l, "vMerge") && cell) {
        cell->vcont = tk.attr(t, Ns::w, "val") != "restart";
      } else if (named(l, "p") && t.kind == Kind::start) {
        Gathered g;
        paragraph(tk, g, nesting);
        if (!g.boxes.empty()) tb.boxes += (tb.boxes.empty() ? "" : "\n") + g.boxes;
        if (!cell) continue;
        const ParaKind k = classify(g.props);
        CellPara cp;
        ListMark mark;
        if (k.listed && count_item(k.num_id, k.level, &mark)) {
          tb.complex = true;
          cp.label = mark.ordered ? std::to_string(mark.number) + "." : mark.label.empty() ? "•" : mark.label;
        }
        cp.para = std::move(g.para);
        cell->paras.push_back(std::move(cp));
      } else if (named(l, "tbl") && t.kind == Kind::start) {
        Table inner;
        if (nesting < kMaxNesting) table(tk, inner, nesting + 1);
        else tk.skip(t);
        if (!inner.boxes.empty()) tb.boxes += (tb.boxes.empty() ? "" : "\n") + inner.boxes;
        if (!cell) continue;
        if (opt_ & kHtmlTables) {
          tb.complex = true;
          CellPara cp;
          html_table(inner, cp.html);
          cell->paras.push_back(std::move(cp));
        } else {
          // Flattened: the inner cells' paragraphs in reading order.
          for (Row &r : inner.rows) {
            for (Cell &c : r.cells) {
              for (CellPara &cp : c.paras) cell->paras.push_back(std::move(cp));
            }
          }
        }
      } else if ((named(l, "tblPr") || named(l, "tblGrid") || named(l, "tblPrEx") || named(l, "del")) && t.kind == Kind::start) {
        tk.skip(t);
      }
    }
  }

  // Grid positions: each cell's first column, for rowspans.
  static std::vector<std::vector<int>> columns(const Table &tb) {
    std::vector<std::vector<int>> cols;
    for (const Row &r : tb.rows) {
      std::vector<int> c;
      int at = r.before;
      for (const Cell &cell : r.cells) {
        c.push_back(at);
        at += cell.span;
      }
      cols.push_back(std::move(c));
    }
    return cols;
  }

  void cell_text(const Cell &c, Where where, std::string &out) {
    bool first = true;
    for (const CellPara &cp : c.paras) {
      if (!cp.html.empty()) {
        if (!first) out += "<br>";
        out += cp.html;
        first = false;
        continue;
      }
      if (!range_has_content(cp.para, 0, cp.para.pieces.size())) continue;
      if (!first) out += "<br>";
      write_inline(cp.para, 0, cp.para.pieces.size(), where, {}, links_, out, lead_of(cp.label));
      first = false;
    }
  }

  void html_table(const Table &tb, std::string &out) {
    const auto cols = columns(tb);
    out += "<table>\n";
    for (size_t r = 0; r < tb.rows.size(); ++r) {
      const Row &row = tb.rows[r];
      out += "<tr>";
      for (int k = 0; k < row.before; ++k) out += "<td></td>";
      for (size_t c = 0; c < row.cells.size(); ++c) {
        const Cell &cell = row.cells[c];
        if (cell.vcont) continue;
        // The cells below that continue this one.
        int rows = 1;
        for (size_t below = r + 1; below < tb.rows.size(); ++below) {
          const auto &bc = cols[below];
          const auto it = std::find(bc.begin(), bc.end(), cols[r][c]);
          if (it == bc.end() || !tb.rows[below].cells[static_cast<size_t>(it - bc.begin())].vcont) break;
          ++rows;
        }
        out += "<td";
        if (cell.span > 1) out += " colspan=\"" + std::to_string(cell.span) + "\"";
        if (rows > 1) out += " rowspan=\"" + std::to_string(rows) + "\"";
        out += ">";
        cell_text(cell, Where::html, out);
        out += "</td>";
      }
      out += "</tr>\n";
    }
    out += "</table>\n";
  }

  void write_table(Table &tb, Out &o) {
    if (!tb.rows.empty()) {
      begin_block(o);
      if (tb.complex && (opt_ & kHtmlTables)) {
        html_table(tb, o.s);
      } else {
        size_t width = 0;
        for (const Row &r : tb.rows) {
          size_t w = static_cast<size_t>(r.before + r.after);
          for (const Cell &c : r.cells) w += static_cast<size_t>(c.span);
          width = std::max(width, w);
        }
        if (width == 0) width = 1;
        for (size_t r = 0; r < tb.rows.size(); ++r) {
          const Row &row = tb.rows[r];
          size_t written = 0;
          o.s += '|';
          auto empty_cell = [&] {
            o.s += "  |";
            ++written;
          };
          for (int k = 0; k < row.before; ++k) empty_cell();
          for (const Cell &c : row.cells) {
            o.s += ' ';
            if (!c.vcont) cell_text(c, Where::cell, o.s);
            o.s += " |";
            ++written;
            for (int k = 1; k < c.span; ++k) empty_cell();
          }
          while (written < width) empty_cell();
          o.s += '\n';
          if (r == 0) {
            o.s += '|';
            for (size_t k = 0; k < width; ++k) o.s += " --- |";
            o.s += '\n';
          }
        }
      }
    }
    if (!tb.boxes.empty()) {
      begin_block(o);
      o.s += tb.boxes;
    }
  }

  // ---- notes -------------------------------------------------------------

  void notes(std::string &md) {
    // Definitions may reference further notes; those join the queue.
    for (size_t k = 0; k < note_order_.size(); ++k) {
      const auto [foot, id] = note_order_[k];
      const Notes &all = foot ? parts_.footnotes() : parts_.endnotes();
      const Note *n = all.find(id);
      if (!n) continue;
      const std::string saved = source_;
      set_source(foot ? parts_.footnotes_part() : parts_.endnotes_part());
      Tokenizer tk(n->xml, all.scope);
      Out o;
      fields_.clear();
      link_stack_.clear();
      blocks(tk, 0, o, 1);
      finish(o);
      set_source(saved);
      std::string text = o.s;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      if (!md.empty()) md += '\n';
      md += "[^" + std::to_string(k + 1) + "]: ";
      if (text.empty()) text = "\\";  // a definition needs some content to be one
      // Lines after the first belong to the definition when indented.
      size_t at = 0;
      bool first = true;
      while (at <= text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string_view line(text.data() + at, nl - at);
        if (!first && !line.empty()) md += "    ";
        md += line;
        md += '\n';
        first = false;
        at = nl + 1;
      }
    }
  }

  const Parts &parts_;
  unsigned opt_;
  Rendered &res_;
  const Styles &styles_;
  ListCounters counters_;
  std::string main_dir_;
  std::string source_;  // the part whose relationships name targets now
  const Relationships *rels_ = nullptr;  // source_'s, once asked for
  // The second part's renderer gathers without the first part's state;
  // unsound_ marks what it met that needs that state.
  bool deferred_ = false;
  bool unsound_ = false;
  std::vector<std::pair<bool, std::string>> deferred_notes_;  // the notes a mark names, by its number
  // While the first part takes the second's blocks: the notes its marks
  // name, and the text of the list item being written, when kept.
  const std::vector<std::pair<bool, std::string>> *marked_notes_ = nullptr;
  std::string_view item_text_;  // null when not kept
  // The second part's: the text of its blocks, and the output one is
  // written to before it joins them.
  std::string kept_;
  Out alone_;
  int box_depth_ = 0, table_depth_ = 0;
  // Where the first part's walk stops (npos: it does not), and the depth of
  // the end tag of a body paragraph there.
  size_t stop_at_ = std::string_view::npos;
  int stop_depth_ = 0;
  bool stopped_ = false;
  std::vector<std::unique_ptr<Gathered>> gathered_;  // by nesting
  std::string last_font_;
  bool last_font_mono_ = false;
  std::vector<std::string> links_;
  std::vector<int> link_stack_;
  std::vector<Field> fields_;
  std::map<std::string, int> note_numbers_;
  // Ordered maps, as the parts view's indexes are (see IdIndex).
  std::map<std::string, StyleKind, std::less<>> style_kinds_;
  // The styles last asked about, and their kinds.
  struct Recent {
    std::string style;
    const StyleKind *kind = nullptr;
  };
  Recent recent_kinds_[4];
  size_t next_recent_ = 0;
  std::map<std::string, Format, std::less<>> char_formats_;
  std::string default_style_;
  bool default_style_known_ = false;
  std::vector<std::pair<bool, std::string>> note_order_;
};

// The second part of a large body, gathered on a lent thread by a
// renderer of its own that defers what depends on the first part.
class Second {
 public:
  Second(const Renderer &first, std::string_view xml, std::string_view root_attrs, const HelperThread &helper)
      : r_(first.parts_, first.opt_, res_, true), tk_(xml, root_attrs), helper_(helper) {
    helper_.start(helper_.context, &Second::work, this);
  }
  Second(const Second &) = delete;
  Second &operator=(const Second &) = delete;
  ~Second() { wait(); }
  void wait() {
    if (waited_) return;
    helper_.wait(helper_.context);
    waited_ = true;
  }
  bool sound() const { return ok_ && !r_.unsound_; }
  std::vector<Block> &blocks() { return blocks_; }
  std::string_view kept() const { return r_.kept_; }
  const std::vector<std::string> &links() const { return r_.links_; }
  const std::vector<MediaRef> &media() const { return res_.media; }
  const std::vector<std::pair<bool, std::string>> &deferred_notes() const { return r_.deferred_notes_; }

 private:
  static void work(void *self) {
    Second &s = *static_cast<Second *>(self);
    try {
      s.r_.set_source(std::string(s.r_.parts_.main_part()));
      s.r_.kept_.reserve(s.tk_.input().size() / 5);  // as the first part's output (see run)
      Out unused;
      s.r_.blocks(s.tk_, 0, unused, 0, &s.blocks_);
      s.ok_ = true;
    } catch (...) {
      s.ok_ = false;  // read again on the first thread, which reports what fails there
    }
  }
  Rendered res_;  // before r_, which holds a reference to it
  Renderer r_;
  Tokenizer tk_;
  HelperThread helper_;
  std::vector<Block> blocks_;
  bool ok_ = false;
  bool waited_ = false;
};

// Writes what the second part gathered, as if this renderer had read it:
// its links and pictures join this one's, its note references are
// numbered here, in order.
void Renderer::adopt(Second &second, Out &o) {
  const int base = static_cast<int>(links_.size());
  for (const std::string &l : second.links()) links_.push_back(l);
  for (const MediaRef &m : second.media()) {
    bool known = false;
    for (const MediaRef &k : res_.media) known = known || k.part == m.part;
    if (!known) res_.media.push_back(m);
  }
  marked_notes_ = &second.deferred_notes();
  auto numbered = [&](std::string_view text, std::string &out) { append_numbered(text, out); };
  auto take = [&](Paragraph &p) {
    for (Piece &pc : p.pieces) {
      if (pc.link >= 0) pc.link += base;
      if (pc.kind == Piece::Kind::note_ref && pc.text_len && p.text(pc)[0] == kNoteMark) {
        std::string n;
        numbered(p.text(pc), n);
        p.set_text(pc, n);
      }
    }
  };
  const std::string_view kept = second.kept();
  for (Block &b : second.blocks()) {
    const std::string_view text = kept.substr(b.text_at, b.text_len);
    if (b.written) {
      if (!text.empty()) {
        begin_block(o);
        numbered(text, o.s);
      }
      continue;
    }
    if (b.para) {
      take(b.para->para);
      // Never null when kept, empty or not.
      item_text_ = b.item_text ? std::string_view(kept.data() + b.text_at, b.text_len) : std::string_view();
      write_paragraph(*b.para, o);
      item_text_ = {};
      continue;
    }
    for (Row &r : b.table->rows) {
      for (Cell &c : r.cells) {
        for (CellPara &cp : c.paras) take(cp.para);
      }
    }
    write_table(*b.table, o);
  }
}

// A large body is read in two parts when a thread is lent: the second
// part is gathered on it (tokenized into paragraphs and tables, the bulk
// of the work) while this thread reads the first, and is then written
// here in order, so that list numbers, note numbers and the Markdown's
// layout run on from the first part exactly as on one thread. What the
// second part cannot gather without the first part's state (list items
// in tables or text boxes, notes referenced in them, a field open across
// the cut) makes it read again here: the result never depends on the
// thread.
void Renderer::run(const HelperThread *helper) {
  set_source(std::string(parts_.main_part()));
  const std::string_view xml = parts_.main_xml();
  Tokenizer tk(xml);
  Out body;
  // The Markdown is about a sixth of the markup; room for a fifth spares
  // the copies of growing it.
  body.s.reserve(xml.size() / 5);
  std::string_view root_attrs;
  for (Token t; tk.next(t);) {
    if (t.kind == Kind::start && root_attrs.data() == nullptr) root_attrs = t.attrs.data() ? t.attrs : "";
    if (t.kind == Kind::start && t.ns == Ns::w && named(t.local, "body")) {
      const int depth = tk.depth();
      std::unique_ptr<Second> second;
      if (helper && xml.size() >= kSplitAbove && t.attrs.find("xmlns") == std::string_view::npos) {
        const std::string_view prefix = t.name.substr(0, t.name.size() - t.local.size() - (t.name.size() > t.local.size()));
        const size_t at = split_candidate(xml, std::max(tk.offset(), first_part_size(xml.size())), prefix);
        if (at != std::string_view::npos) second = std::make_unique<Second>(*this, xml.substr(at), root_attrs, *helper);
        if (second) {
          stop_at_ = at;
          stop_depth_ = depth + 1;
        }
      }
      blocks(tk, depth, body, 0);
      if (second) {
        second->wait();
        stop_at_ = std::string_view::npos;
        if (stopped_ && second->sound() && fields_.empty() && link_stack_.empty()) {
          adopt(*second, body);
          res_.in_two_parts = true;
        } else if (stopped_) {
          blocks(tk, depth, body, 0);  // read on here from the cut
        }
      }
      break;
    }
  }
  finish(body);
  std::string &md = res_.markdown;
  md = std::move(body.s);
  notes(md);
}


}  // namespace

void render(const Parts &parts, unsigned options, Rendered &out, const HelperThread *helper) {
  out.markdown.clear();
  out.media.clear();
  out.in_two_parts = false;
  Renderer(parts, options, out).run(helper);
}

bool safe_relative_path(std::string_view path) noexcept {
  if (path.empty() || path.front() == '/') return false;
  size_t at = 0;
  while (at <= path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view seg = path.substr(at, next - at);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '\\' || c == ':') return false;
    }
    at = next + 1;
  }
  return true;
}

}  // namespace fdx::rich
