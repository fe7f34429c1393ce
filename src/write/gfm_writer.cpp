// The styled writer's walk: cmark-gfm parses the text into a tree (a long
// text piece by piece, see gfm_parse.h), and one forward walk over it (an
// iterator of enter and exit events, so nesting costs no stack) writes the
// body, the footnotes, a w:num per list and the relationships of links and
// pictures. The walk goes on from one piece's tree to the next's with its
// context as it was: a cut falls only between top-level blocks, where that
// context is empty but for the numbering of lists, bookmarks, headings'
// anchors, relationships and pictures, which the whole text shares.
//
// What the walk keeps between events is the context a paragraph's
// properties depend on: the enclosing lists (each its own w:num, so that
// every list restarts), the depth of block quotes, whether an item's first
// paragraph (the one that carries its number) is still to come, and which
// part is being written, the body or a footnote (each has its own
// relationships).
//
// Pictures: a destination is read as a file only when it is a relative
// path without a ".." step, taken from the base directory. Anything else
// (a URL, an absolute path, an escape upwards) is never opened, so a text
// cannot make the writer read files outside the directory its caller
// named. Symbolic links inside that directory are followed.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "write/gfm_parse.h"
#include "write/gfm_pieces.h"
#include "write/gfm_writer.h"
#include "write/image_size.h"
#include "write/skeleton.h"
#include "write/styled_parts.h"
#include "write/text_ids.h"
#include "write/xml_out.h"

// The node types of the table and strike-through extensions: exported by
// the extensions library (set when it registers them), declared in headers
// Debian does not install.
extern "C" {
extern cmark_node_type CMARK_NODE_TABLE, CMARK_NODE_TABLE_ROW, CMARK_NODE_TABLE_CELL, CMARK_NODE_STRIKETHROUGH;
}

namespace fdx {
namespace {

using std::string_view;
namespace st = styled;

// A picture file larger than this is not embedded (its alt text stands).
constexpr size_t kMaxPictureFile = DOCX_MAX_FILE;

struct IterFree {
  void operator()(cmark_iter *i) const noexcept { cmark_iter_free(i); }
};

string_view literal(cmark_node *n) {
  const char *s = cmark_node_get_literal(n);
  return s ? string_view(s) : string_view();
}

// Task items are list items that the tasklist extension claims.
bool is_task_item(cmark_node *n) {
  static cmark_syntax_extension *const tasklist = cmark_find_syntax_extension("tasklist");
  return tasklist && cmark_node_get_syntax_extension(n) == tasklist;
}

// The text of a node's inlines, for alt texts and heading anchors.
std::string plain_text(cmark_node *node) {
  std::string out;
  std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(node));
  for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node *n = cmark_iter_get_node(it.get());
    const cmark_node_type t = cmark_node_get_type(n);
    if (t == CMARK_NODE_TEXT || t == CMARK_NODE_CODE) out += literal(n);
    else if (t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK) out += ' ';
  }
  return out;
}

// The anchor GitHub gives a heading: its text in lower case, ASCII
// punctuation but '-' and '_' dropped, spaces turned into '-'. Bytes of
// other characters are kept.
std::string heading_slug(const std::string &text) {
  std::string slug;
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') slug += static_cast<char>(c - 'A' + 'a');
    else if (c == ' ') slug += '-';
    else if (c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      slug += static_cast<char>(c);
  }
  return slug;
}

// "%20" and the like back to bytes, for a destination that names a file.
std::string percent_decoded(string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// A scheme ("https:", "data:", "file:") or a network path ("//host").
bool is_url(string_view dest) {
  if (dest.substr(0, 2) == "//") return true;
  for (size_t i = 0; i < dest.size(); ++i) {
    const char c = dest[i];
    if (c == ':') return i > 0;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                          c == '-' || c == '.'))))
      return false;
  }
  return false;
}

// A relative path that stays below its base: not empty, not absolute, no
// NUL, and no ".." step.
bool stays_below(string_view path) {
  if (path.empty() || path[0] == '/' || path.find('\0') != string_view::npos) return false;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = path.find('/', start);
    if (slash == string_view::npos) slash = path.size();
    if (path.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The whole file, or false (nothing to read, too large, not a regular file).
bool read_small_file(const std::string &path, std::string *out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat sb;
  bool ok = ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && static_cast<uint64_t>(sb.st_size) <= kMaxPictureFile;
  if (ok) {
    out->resize(static_cast<size_t>(sb.st_size));
    size_t got = 0;
    while (got < out->size()) {
      const ssize_t n = ::read(fd, out->data() + got, out->size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out->size();
  }
  ::close(fd);
  return ok;
}

void put_num(XmlOut &o, long long v) {
  // A document holds one or more numbers a paragraph; printf's parsing of
  // its format would cost a quarter of the walk.
  char digits[24];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
  o.put(string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

// Text with tabs as w:tab, the rest escaped; inside an open run.
void put_run_text(XmlOut &o, string_view text) {
  while (!text.empty()) {
    const size_t tab = text.find('\t');
    const string_view piece = text.substr(0, tab);
    if (!piece.empty()) {
      o.put(needs_space_preserve(piece) ? "<w:t xml:space=\"preserve\">" : "<w:t>");
      o.put_escaped(piece);
      o.put("</w:t>");
    }
    if (tab == string_view::npos) break;
    o.put("<w:tab/>");
    text.remove_prefix(tab + 1);
  }
}

// The inline formatting in force: counters, since emphasis nests.
struct Format {
  int strong = 0, emph = 0, strike = 0, sup = 0, sub = 0, underline = 0, link = 0;
};

// One part being written and its relationships.
struct Target {
  XmlOut out;
  XmlOut rels;
  int next_rel;
  TextIds link_ids;                            // URL -> relationship id
  std::unordered_map<size_t, int> media_ids;   // media index -> relationship id
};

struct ListLevel {
  int num_id;  // the list's w:num
};

class Walker {
 public:
  Walker(StyledBuild *b, string_view base_dir)
      : b_(b),
        body_{XmlOut(b->document.get()), XmlOut(b->document_rels.get()), kFirstBodyRelId, {}, {}},
        notes_{XmlOut(b->footnotes.get()), XmlOut(b->footnote_rels.get()), 1, {}, {}},
        nums_(b->numbering_nums.get()),
        abstracts_(b->numbering_abstracts.get()),
        base_dir_(base_dir.empty() ? std::string(".") : std::string(base_dir)) {}

  void begin() { body_.out.put(st::kDocumentOpen); }

  // The tree of the text or of its next piece: the walk's context carries
  // on from the last, so pieces give what the whole gives.
  void walk(cmark_node *doc) {
    std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(doc));
    iter_ = it.get();
    for (cmark_event_type ev; (ev = cmark_iter_next(iter_)) != CMARK_EVENT_DONE;) {
      cmark_node *n = cmark_iter_get_node(iter_);
      if (ev == CMARK_EVENT_ENTER) enter(n);
      else exit(n);
    }
    iter_ = nullptr;
  }

  int finish() {
    body_.out.put(kDocumentClosing);
    if (b_->footnotes->len) notes_.out.put(st::kFootnotesClose);
    const bool ok = body_.out.ok() && body_.rels.ok() && notes_.out.ok() && notes_.rels.ok() && nums_.ok() && abstracts_.ok();
    if (!ok) docx_set_error("out of memory");
    return ok ? 0 : -1;
  }

 private:
  XmlOut &o() { return t_->out; }

  void enter(cmark_node *n) {
    const cmark_node_type t = cmark_node_get_type(n);
    switch (t) {
      case CMARK_NODE_BLOCK_QUOTE: ++quotes_; return;
      case CMARK_NODE_LIST: start_list(n); return;
      case CMARK_NODE_ITEM:
        item_pending_ = true;
        task_ = is_task_item(n) ? (cmark_gfm_extensions_get_tasklist_item_checked(n) ? 1 : 0) : -1;
        return;
      case CMARK_NODE_PARAGRAPH:
        // A table cell holds its inlines in the paragraph the cell opened.
        if (in_cell_) return;
        open_paragraph();
        figure_ = is_figure(n);
        return;
      case CMARK_NODE_HEADING: open_heading(n); return;
      case CMARK_NODE_CODE_BLOCK: code_block(n); return;
      case CMARK_NODE_HTML_BLOCK: html_block(n); return;
      case CMARK_NODE_THEMATIC_BREAK: o().put("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"); return;
      case CMARK_NODE_FOOTNOTE_DEFINITION: start_footnote(); return;
      case CMARK_NODE_TEXT: run(literal(n)); return;
      case CMARK_NODE_SOFTBREAK: run(" "); return;
      case CMARK_NODE_LINEBREAK: o().put("<w:r><w:br/></w:r>"); return;
      case CMARK_NODE_CODE: code_span(literal(n)); return;
      case CMARK_NODE_HTML_INLINE: html_inline(literal(n)); return;
      case CMARK_NODE_EMPH: ++fmt_.emph; return;
      case CMARK_NODE_STRONG: ++fmt_.strong; return;
      case CMARK_NODE_LINK: open_link(n); return;
      case CMARK_NODE_IMAGE: image(n); return;
      case CMARK_NODE_FOOTNOTE_REFERENCE: footnote_reference(n); return;
      default: break;
    }
    if (t == CMARK_NODE_STRIKETHROUGH) ++fmt_.strike;
    else if (t == CMARK_NODE_TABLE) start_table(n);
    else if (t == CMARK_NODE_TABLE_ROW) start_row(n);
    else if (t == CMARK_NODE_TABLE_CELL) start_cell();
  }

  void exit(cmark_node *n) {
    const cmark_node_type t = cmark_node_get_type(n);
    switch (t) {
      case CMARK_NODE_BLOCK_QUOTE: --quotes_; return;
      case CMARK_NODE_LIST: lists_.pop_back(); return;
      case CMARK_NODE_ITEM:
        // An item with no paragraph of its own ("-" alone) still shows
        // its number.
        if (item_pending_) {
          open_paragraph();
          o().put("</w:p>");
        }
        item_pending_ = false;
        return;
      case CMARK_NODE_PARAGRAPH:
        if (in_cell_) return;
        o().put("</w:p>");
        if (!caption_.empty()) {
          o().put("<w:p><w:pPr><w:pStyle w:val=\"Caption\"/></w:pPr>");
          run(caption_);
          o().put("</w:p>");
          caption_.clear();
        }
        figure_ = false;
        return;
      case CMARK_NODE_HEADING:
        o().put("<w:bookmarkEnd w:id=\"");
        put_num(o(), bookmark_ - 1);
        o().put("\"/></w:p>");
        return;
      case CMARK_NODE_FOOTNOTE_DEFINITION:
        o().put("</w:footnote>");
        t_ = &body_;
        return;
      case CMARK_NODE_EMPH: --fmt_.emph; return;
      case CMARK_NODE_STRONG: --fmt_.strong; return;
      case CMARK_NODE_LINK:
        if (link_open_) o().put("</w:hyperlink>");
        link_open_ = false;
        --fmt_.link;
        return;
      default: break;
    }
    if (t == CMARK_NODE_STRIKETHROUGH) --fmt_.strike;
    else if (t == CMARK_NODE_TABLE) o().put("</w:tbl>");
    else if (t == CMARK_NODE_TABLE_ROW) o().put("</w:tr>");
    else if (t == CMARK_NODE_TABLE_CELL) {
      o().put("</w:p></w:tc>");
      in_cell_ = false;
      fmt_ = Format{};
    }
  }

  // Paragraphs --------------------------------------------------------------

  static bool is_figure(cmark_node *paragraph) {
    cmark_node *only = cmark_node_first_child(paragraph);
    return only && !cmark_node_next(only) && cmark_node_get_type(only) == CMARK_NODE_IMAGE;
  }

  // The left indent lists and quotes around a paragraph give it, in
  // twentieths of a point; `numbered` for the paragraph that carries an
  // item's number (its hanging indent is the number's room).
  long context_indent() const {
    const long list = lists_.empty() ? 0 : st::kIndentStep * static_cast<long>(list_level() + 1);
    return st::kIndentStep * quotes_ + list;
  }
  int list_level() const { return static_cast<int>(std::min<size_t>(lists_.size(), st::kListLevels) - 1); }

  void put_indent(long left, bool hanging) {
    o().put("<w:ind w:left=\"");
    put_num(o(), left);
    o().put(hanging ? "\" w:hanging=\"360\"/>" : "\"/>");
  }

  void open_paragraph() {
    XmlOut &out = o();
    const bool numbered = item_pending_ && !lists_.empty();
    // A body paragraph outside lists and quotes is Normal: no properties.
    if (t_ != &notes_ && !numbered && !quotes_ && lists_.empty()) {
      out.put("<w:p>");
    } else {
      out.put("<w:p><w:pPr>");
      put_paragraph_properties(numbered);
      out.put("</w:pPr>");
    }
    if (t_ == &notes_ && footnote_first_) {
      out.put("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r>"
              "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>");
      footnote_first_ = false;
    }
    if (numbered) {
      item_pending_ = false;
      if (task_ >= 0) run(task_ ? "\xE2\x98\x92 " : "\xE2\x98\x90 ");  // ☒ or ☐
    }
  }

  // The style, numbering and indent of a paragraph in a footnote, a list
  // or a quote.
  void put_paragraph_properties(bool numbered) {
    XmlOut &out = o();
    if (t_ == &notes_) {
      out.put("<w:pStyle w:val=\"FootnoteText\"/>");
      if (numbered) put_numbering();
    } else if (numbered) {
      out.put("<w:pStyle w:val=\"ListParagraph\"/>");
      put_numbering();
      // The numbering's own indent holds unless a quote moves it.
      if (quotes_) put_indent(context_indent(), true);
    } else if (quotes_) {
      out.put("<w:pStyle w:val=\"Quote\"/>");
      if (quotes_ > 1 || !lists_.empty()) put_indent(context_indent(), false);
    } else if (!lists_.empty()) {
      out.put("<w:pStyle w:val=\"ListParagraph\"/>");
      if (list_level() > 0) put_indent(context_indent(), false);
    }
  }

  void put_numbering() {
    o().put("<w:numPr><w:ilvl w:val=\"");
    put_num(o(), list_level());
    o().put("\"/><w:numId w:val=\"");
    put_num(o(), lists_.back().num_id);
    o().put("\"/></w:numPr>");
  }

  void start_list(cmark_node *n) {
    const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
    // A w:num of its own, so this list's numbers start afresh.
    ++num_count_;
    lists_.push_back({num_count_});
    const int level = list_level();
    int abstract = st::kBulletList;
    if (ordered) {
      abstract = ++ordered_count_;
      abstracts_.put("<w:abstractNum w:abstractNumId=\"");
      put_num(abstracts_, abstract);
      char nsid[16];
      std::snprintf(nsid, sizeof nsid, "%08X", static_cast<unsigned>(abstract) & 0x7FFFFFFFu);
      abstracts_.put("\"><w:nsid w:val=\"");
      abstracts_.put(nsid);
      abstracts_.put("\"/><w:lvl w:ilvl=\"");
      put_num(abstracts_, level);
      abstracts_.put("\"><w:start w:val=\"");
      put_num(abstracts_, cmark_node_get_list_start(n));
      abstracts_.put("\"/><w:numFmt w:val=\"");
      abstracts_.put(st::kOrderedFormats[level % 3]);
      abstracts_.put("\"/><w:lvlText w:val=\"%");
      put_num(abstracts_, level + 1);
      abstracts_.put(".\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"");
      put_num(abstracts_, st::kIndentStep * (level + 1));
      abstracts_.put("\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>");
    }
    nums_.put("<w:num w:numId=\"");
    put_num(nums_, num_count_);
    nums_.put("\"><w:abstractNumId w:val=\"");
    put_num(nums_, abstract);
    nums_.put("\"/></w:num>");
  }

  void open_heading(cmark_node *n) {
    std::string slug = heading_slug(plain_text(n));
    // GitHub's rule for repeated anchors: "-1", "-2" and so on.
    if (int *seen = slugs_.find(slug)) {
      std::string numbered;
      do numbered = slug + "-" + std::to_string(++*seen);
      while (slugs_.find(numbered));
      slugs_.insert(numbered, 0);
      slug = std::move(numbered);
    } else {
      slugs_.insert(slug, 0);
    }
    XmlOut &out = o();
    out.put("<w:p><w:pPr><w:pStyle w:val=\"Heading");
    put_num(out, std::clamp(cmark_node_get_heading_level(n), 1, 6));
    out.put("\"/></w:pPr><w:bookmarkStart w:id=\"");
    put_num(out, bookmark_++);
    out.put("\" w:name=\"");
    out.put_escaped(slug);
    out.put("\"/>");
  }

  // Each line a paragraph of its own, its white space kept.
  void code_block(cmark_node *n) {
    string_view text = literal(n);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const long indent = context_indent();
    for (;;) {
      const size_t lf = text.find('\n');
      string_view line = text.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      o().put("<w:p><w:pPr><w:pStyle w:val=\"HTMLPreformatted\"/>");
      // The block's lines sit together; its last keeps the space after.
      if (lf == string_view::npos) o().put("<w:spacing w:after=\"160\"/>");
      if (indent) put_indent(indent, false);
      o().put("</w:pPr>");
      if (!line.empty()) {
        o().put("<w:r>");
        put_run_text(o(), line);
        o().put("</w:r>");
      }
      o().put("</w:p>");
      if (lf == string_view::npos) break;
      text.remove_prefix(lf + 1);
    }
    item_pending_ = false;
  }

  // Literal text, its lines kept as line breaks. A block that is only a
  // comment shows nothing, as on GitHub: "<!-- -->" is how Markdown ends
  // one list so that the next starts anew.
  void html_block(cmark_node *n) {
    string_view text = literal(n);
    while (!text.empty() && fdx::is_space6(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (is_comment(text)) return;
    open_paragraph();
    for (bool first = true;; first = false) {
      const size_t lf = text.find('\n');
      string_view line = text.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!first) o().put("<w:r><w:br/></w:r>");
      run(line);
      if (lf == string_view::npos) break;
      text.remove_prefix(lf + 1);
    }
    o().put("</w:p>");
  }

  static bool is_comment(string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.substr(0, 4) != "<!--" || text.size() < 7 || text.substr(text.size() - 3) != "-->") return false;
    // One comment: nothing after the first end but the last.
    return text.find("-->", 4) == text.size() - 3;
  }

  // Tables ------------------------------------------------------------------

  void start_table(cmark_node *n) {
    cols_ = std::max<int>(1, cmark_gfm_extensions_get_table_columns(n));
    const uint8_t *align = cmark_gfm_extensions_get_table_alignments(n);
    align_.assign(static_cast<size_t>(cols_), 0);
    if (align) std::copy(align, align + cols_, align_.begin());
    col_width_ = st::kTextWidthTwips / cols_;
    XmlOut &out = o();
    out.put("<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
            "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" w:lastColumn=\"0\" "
            "w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>");
    for (int c = 0; c < cols_; ++c) {
      out.put("<w:gridCol w:w=\"");
      put_num(out, col_width_);
      out.put("\"/>");
    }
    out.put("</w:tblGrid>");
  }

  void start_row(cmark_node *n) {
    header_row_ = cmark_gfm_extensions_get_table_row_is_header(n) != 0;
    cell_ = 0;
    // The header row repeats at the top of every page the table runs on.
    o().put(header_row_ ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>");
  }

  void start_cell() {
    XmlOut &out = o();
    out.put("<w:tc><w:tcPr><w:tcW w:w=\"");
    put_num(out, col_width_);
    out.put("\" w:type=\"dxa\"/></w:tcPr><w:p>");
    const char a = cell_ < cols_ ? static_cast<char>(align_[static_cast<size_t>(cell_)]) : 0;
    if (a == 'c') out.put("<w:pPr><w:jc w:val=\"center\"/></w:pPr>");
    else if (a == 'r') out.put("<w:pPr><w:jc w:val=\"right\"/></w:pPr>");
    ++cell_;
    in_cell_ = true;
    fmt_ = Format{};
  }

  // Footnotes ---------------------------------------------------------------

  // cmark-gfm numbers footnotes 1, 2, ... in the order of their first
  // reference, gives each reference its number as its literal, and puts
  // the referenced definitions last, in that order (dropping the others).
  // The separators take the ids before the first.
  static int footnote_id(long number) { return st::kFirstFootnoteId - 1 + static_cast<int>(number); }

  void footnote_reference(cmark_node *n) {
    XmlOut &out = o();
    out.put("<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"");
    put_num(out, footnote_id(std::strtol(std::string(literal(n)).c_str(), nullptr, 10)));
    out.put("\"/></w:r>");
  }

  void start_footnote() {
    if (b_->footnotes->len == 0) notes_.out.put(st::kFootnotesOpen);
    t_ = &notes_;
    o().put("<w:footnote w:id=\"");
    put_num(o(), footnote_id(++footnotes_));
    o().put("\">");
    footnote_first_ = true;
    item_pending_ = false;
  }

  // Inlines -----------------------------------------------------------------

  void put_run_props(bool code) {
    const bool bold = fmt_.strong > 0;
    const bool any = code || fmt_.link || bold || fmt_.emph || fmt_.strike || fmt_.underline || fmt_.sup || fmt_.sub;
    if (!any) return;
    XmlOut &out = o();
    out.put("<w:rPr>");
    if (code) out.put("<w:rStyle w:val=\"HTMLCode\"/>");
    else if (fmt_.link) out.put("<w:rStyle w:val=\"Hyperlink\"/>");
    if (bold) out.put("<w:b/><w:bCs/>");
    if (fmt_.emph) out.put("<w:i/><w:iCs/>");
    if (fmt_.strike) out.put("<w:strike/>");
    if (fmt_.underline) out.put("<w:u w:val=\"single\"/>");
    if (fmt_.sup) out.put("<w:vertAlign w:val=\"superscript\"/>");
    else if (fmt_.sub) out.put("<w:vertAlign w:val=\"subscript\"/>");
    out.put("</w:rPr>");
  }

  void run(string_view text, bool code = false) {
    if (text.empty()) return;
    o().put("<w:r>");
    put_run_props(code);
    put_run_text(o(), text);
    o().put("</w:r>");
  }

  void code_span(string_view text) { run(text, true); }

  // The few tags GitHub keeps that have a run property of their own; any
  // other inline HTML is text.
  void html_inline(string_view tag) {
    std::string t;
    for (char c : tag)
      if (c != ' ') t += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (t == "<br>" || t == "<br/>") o().put("<w:r><w:br/></w:r>");
    else if (t == "<sup>") ++fmt_.sup;
    else if (t == "</sup>") fmt_.sup = std::max(0, fmt_.sup - 1);
    else if (t == "<sub>") ++fmt_.sub;
    else if (t == "</sub>") fmt_.sub = std::max(0, fmt_.sub - 1);
    else if (t == "<u>") ++fmt_.underline;
    else if (t == "</u>") fmt_.underline = std::max(0, fmt_.underline - 1);
    else run(tag);
  }

  int link_rel(string_view url) {
    if (const int *known = t_->link_ids.find(url)) return *known;
    const int id = t_->next_rel++;
    t_->link_ids.insert(url, id);
    XmlOut &r = t_->rels;
    r.put("<Relationship Id=\"rId");
    put_num(r, id);
    r.put("\" Type=\"" FDX_REL_TYPE "hyperlink\" Target=\"");
    r.put_escaped(url);
    r.put("\" TargetMode=\"External\"/>");
    return id;
  }

  void open_link(cmark_node *n) {
    ++fmt_.link;
    const char *u = cmark_node_get_url(n);
    const string_view url = u ? string_view(u) : string_view();
    // A link inside a link cannot be written; its text stays in the outer.
    if (link_open_ || url.empty()) return;
    XmlOut &out = o();
    if (url[0] == '#') {
      out.put("<w:hyperlink w:anchor=\"");
      out.put_escaped(percent_decoded(url.substr(1)));
      out.put("\" w:history=\"1\">");
    } else {
      const int id = link_rel(url);
      out.put("<w:hyperlink r:id=\"rId");
      put_num(out, id);
      out.put("\" w:history=\"1\">");
    }
    link_open_ = true;
  }

  // The picture's file read and recognised, once per path; SIZE_MAX when
  // it cannot be embedded.
  size_t media_for(const std::string &path) {
    auto [it, fresh] = media_index_.try_emplace(path, SIZE_MAX);
    if (!fresh) return it->second;
    std::string bytes;
    if (!read_small_file(base_dir_ + "/" + path, &bytes)) return SIZE_MAX;
    const ImageHeader h = read_image_header(bytes);
    if (h.kind == ImageKind::none) return SIZE_MAX;
    MediaPart part;
    part.name = "word/media/image" + std::to_string(b_->media.size() + 1) + "." +
                std::string(image_extension(h.kind));
    part.bytes = std::move(bytes);
    part.kind = h.kind;
    b_->media.push_back(std::move(part));
    sizes_.push_back(h);
    it->second = b_->media.size() - 1;
    return it->second;
  }

  int media_rel(size_t index) {
    auto [it, fresh] = t_->media_ids.try_emplace(index, 0);
    if (fresh) {
      it->second = t_->next_rel++;
      XmlOut &r = t_->rels;
      r.put("<Relationship Id=\"rId");
      put_num(r, it->second);
      r.put("\" Type=\"" FDX_REL_TYPE "image\" Target=\"");
      r.put(string_view(b_->media[index].name).substr(5));  // beside document.xml: "media/..."
      r.put("\"/>");
    }
    return it->second;
  }

  void image(cmark_node *n) {
    const std::string alt = plain_text(n);
    // The alt text's own nodes are written here, not walked.
    cmark_iter_reset(iter_, n, CMARK_EVENT_EXIT);
    const char *u = cmark_node_get_url(n);
    const string_view dest = u ? string_view(u) : string_view();
    if (is_url(dest)) {
      // A picture on the web: its alt text, linked to it.
      if (!link_open_) {
        const int id = link_rel(dest);
        o().put("<w:hyperlink r:id=\"rId");
        put_num(o(), id);
        o().put("\" w:history=\"1\">");
      }
      ++fmt_.link;
      run(alt.empty() ? dest : string_view(alt));
      --fmt_.link;
      if (!link_open_) o().put("</w:hyperlink>");
      return;
    }
    const std::string path = percent_decoded(dest);
    const size_t index = stays_below(path) ? media_for(path) : SIZE_MAX;
    if (index == SIZE_MAX) {
      run(alt);
      return;
    }
    const ImageHeader &h = sizes_[index];
    long long cx = static_cast<long long>(h.width) * st::kEmuPerPixel;
    long long cy = static_cast<long long>(h.height) * st::kEmuPerPixel;
    if (cx > st::kTextWidthEmu) {
      cy = std::max<long long>(1, cy * st::kTextWidthEmu / cx);
      cx = st::kTextWidthEmu;
    }
    const int rel = media_rel(index);
    const int pic = ++pictures_;
    // A titled picture alone in its paragraph is a figure: the title is
    // its caption. (Not the alt text, which a reading of the document
    // gives back as the picture's own, so that writing what was read
    // adds no caption each time round.)
    const char *title = cmark_node_get_title(n);
    if (figure_ && t_ == &body_ && title && *title) caption_ = title;
    XmlOut &out = o();
    out.put("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"");
    put_num(out, cx);
    out.put("\" cy=\"");
    put_num(out, cy);
    out.put("\"/><wp:docPr id=\"");
    put_num(out, pic);
    out.put("\" name=\"Picture ");
    put_num(out, pic);
    out.put("\" descr=\"");
    out.put_escaped(alt);
    out.put("\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
            "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
            "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"");
    put_num(out, pic);
    out.put("\" name=\"");
    out.put(string_view(b_->media[index].name).substr(11));  // "imageN.EXT"
    out.put("\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rId");
    put_num(out, rel);
    out.put("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
            "<a:ext cx=\"");
    put_num(out, cx);
    out.put("\" cy=\"");
    put_num(out, cy);
    out.put("\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
            "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
  }

  StyledBuild *b_;
  Target body_, notes_;
  Target *t_ = &body_;
  XmlOut nums_, abstracts_;
  std::string base_dir_;
  cmark_iter *iter_ = nullptr;

  Format fmt_;
  std::vector<ListLevel> lists_;
  int num_count_ = 0, ordered_count_ = 0;
  int quotes_ = 0;
  bool item_pending_ = false;
  int task_ = -1;
  bool link_open_ = false;
  bool in_cell_ = false, header_row_ = false;
  int cols_ = 1, cell_ = 0;
  long col_width_ = 0;
  std::vector<uint8_t> align_;
  int bookmark_ = 0;
  TextIds slugs_;
  long footnotes_ = 0;
  bool footnote_first_ = false;
  std::unordered_map<std::string, size_t> media_index_;
  std::vector<ImageHeader> sizes_;
  int pictures_ = 0;
  bool figure_ = false;   // the open paragraph holds a picture alone
  std::string caption_;  // the figure's caption, written after its paragraph
};

}  // namespace

int build_styled(string_view text, string_view base_dir, StyledBuild *out, const HelperThread *helper,
                 size_t piece_target) {
  // A body comes to about 2.4 times its Markdown (more on a short text,
  // where headings and list markup weigh more). Reserved at once, the part
  // is not copied as it grows, each copy's pages faulted in anew. A failure
  // here shows at the first write that finds no room.
  docx_buf_reserve(out->document.get(), text.size() / 2 * 5 + st::kDocumentOpen.size() + kDocumentClosing.size() + 1);
  Walker walker(out, base_dir);
  walker.begin();
  PieceParser pieces(text, markdown_piece_ends(text, piece_target), helper);
  while (cmark_node *doc = pieces.next()) walker.walk(doc);
  if (pieces.failed()) return -1;
  return walker.finish();
}

}  // namespace fdx
