// Rendering a document body as Markdown or plain text, and exporting its
// tables as JSON. Both read word/document.xml in place with forward scans
// that never run past the element they serve. Content takes the fastest of
// three ways for each block, all giving the same bytes: the one scan that
// finds a paragraph's end (content_one_pass.h), the block's tag list
// (content_listed.h), or the bounded searches (content_searched.h). The
// export writes each table as one pass over its tags goes (table_scan.h)
// where it can, else reads it by the searches, with the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "read/body_walk.h"
#include "read/content_listed.h"
#include "read/content_one_pass.h"
#include "read/content_rules.h"
#include "read/content_searched.h"
#include "read/docx_read.h"
#include "fennwick_docx.h"
#include "common/json_text.h"
#include "markup/markup.h"
#include "common/null_argument.h"
#include "common/owners.h"
#include "markup/table_scan.h"
#include "markup/tag_index.h"
#include "markup/tag_scan.h"
#include "package/deflate_parts.h"
#include "common/text_sink.h"

namespace {

using fdx::Element;
using fdx::Sink;
using namespace fdx::content;

// The blocks of one walk over the body, with the working storage that
// walk reuses from block to block.
class ContentRenderer {
 public:
  ContentRenderer(bool markdown, fdx::ContentPath path, const fdx::ContentDrain *drain) noexcept
      : markdown_(markdown),
        one_pass_(path == fdx::ContentPath::fastest),
        list_tags_(path != fdx::ContentPath::searches),
        drain_(drain) {}

  // Renders the blocks of the walk over `body` into out, up to the first
  // block whose end tag is missing or until memory runs out (recorded in
  // out). With `find_body_end` the body may end sooner, at a first
  // "</w:body>" before body.end (locate_body_from_end): the walk then ends
  // with the block or the stretch between blocks that holds it, since no
  // block there would have found its end before it. With `until` the walk
  // also ends before the first block starting at or after it; the result
  // is that block's '<', null when the walk ended otherwise.
  const char *render(fdx::BodyRange body, bool find_body_end, const char *until, Sink &out) noexcept {
    // A paragraph of the usual shape is rendered by the pass that finds its
    // end. Otherwise each block's tags are listed by that pass, and the
    // block is then rendered from the list; one the list cannot stand for
    // is rendered by the searches instead.
    bool rendered = false, listed = false;
    auto block_end = [&](const char *lt, const char *limit, bool is_table, const char **ppr) -> const char * {
      const char *end;
      rendered = listed = false;
      *ppr = nullptr;
      if (one_pass_ && !is_table) {
        OnePassParagraph paragraph(markdown_, out, limit);
        const fdx::IndexStatus s = fdx::scan_element(lt, limit, fdx::TagName::p, paragraph, &end);
        if (s == fdx::IndexStatus::closed && paragraph.finish()) {
          rendered = true;
          return end;
        }
        paragraph.take_back();
        if (s == fdx::IndexStatus::unclosed || paragraph.body_end_seen()) return nullptr;
      }
      if (!list_tags_) return searched_end(lt, limit, is_table, find_body_end, ppr);
      switch (fdx::index_element(lt, limit, is_table ? fdx::TagName::tbl : fdx::TagName::p, &tags_, &end)) {
        case fdx::IndexStatus::closed:
          if (find_body_end && lists_body_end()) return nullptr;
          listed = true;
          return end;
        case fdx::IndexStatus::unclosed:
          return nullptr;
        case fdx::IndexStatus::no_memory:
          out.fail();
          return nullptr;
        case fdx::IndexStatus::irregular:
        case fdx::IndexStatus::too_long:
        case fdx::IndexStatus::stopped:
          break;
      }
      return searched_end(lt, limit, is_table, find_body_end, ppr);
    };
    fdx::BodyWalker walk = find_body_end ? fdx::BodyWalker(body, fdx::kBodyEnd) : fdx::BodyWalker(body);
    walk.stop_before(until);
    for (fdx::BodyWalker::Block b; !out.failed() && walk.next(&b, block_end) && b.element.end;) {
      // Between blocks the text holds no output a block may take back, so
      // it can be handed over here (before b is rendered, unless b was
      // rendered by the pass that found its end).
      if (drain_ && out.size() >= drain_->piece_size && !hand_over(out)) return nullptr;
      // An empty paragraph is walked past without block_end: the flags
      // stand for the last block that had one.
      if (b.empty) {
        out.put('\n');
      } else if (rendered) {
        continue;
      } else if (b.is_table && listed) {
        render_table(ListedTable(tags_), markdown_, out, scratch_);
      } else if (b.is_table) {
        render_table(SearchedTable(b.element), markdown_, out, scratch_);
      } else if (listed) {
        IndexedParagraph(tags_, markdown_, out).render();
      } else {
        render_paragraph(b.element, b.ppr, markdown_, out);
      }
    }
    return out.failed() ? nullptr : walk.stopped_at();
  }

  // Hands the text so far to the drain and empties out; false when the
  // drain wants no more.
  bool hand_over(Sink &out) noexcept {
    if (!drain_->take(drain_->context, out.view())) return false;
    out.clear();
    return true;
  }

 private:
  // The block's end by the searches; null also when the body ends inside
  // the block.
  static const char *searched_end(const char *lt, const char *limit, bool is_table, bool find_body_end,
                                  const char **ppr) noexcept {
    const char *end = fdx::BodyWalker::block_end(lt, limit, is_table, ppr);
    if (end && find_body_end && fdx::find_str(lt, end, fdx::kBodyEnd)) return nullptr;
    return end;
  }

  bool lists_body_end() const noexcept {
    return tags_.bare_end(0, tags_.size(), fdx::TagName::body) < tags_.size();
  }

  bool markdown_;
  bool one_pass_;
  bool list_tags_;
  const fdx::ContentDrain *drain_;
  fdx::TagList tags_;
  fdx::Buf scratch_buf_;
  Sink scratch_{scratch_buf_.get()};
};

}  // namespace

namespace {

// The second part of a split render, rendered by the split's helper. The error text is that thread's, so a
// failure's message is kept here for the first part's thread. It stands in cache lines of its own: the
// helper writes its text's length at every piece, and the first part's thread works in the stack frames
// right next to it, which would stall both at every write.
struct alignas(64) SecondPart {
  SecondPart(bool markdown_text, fdx::BodyRange rest_of_body, bool body_end_to_find) noexcept
      : markdown(markdown_text), rest(rest_of_body), find_body_end(body_end_to_find) {}

  bool markdown;
  fdx::BodyRange rest;  // from the part's first block to the body's end
  bool find_body_end;
  fdx::Buf text;
  int rc = 0;
  char error[512] = "";  // as long as a thread's error text

  static void run(void *arg) noexcept {
    auto *part = static_cast<SecondPart *>(arg);
    Sink out(part->text.get());
    ContentRenderer(part->markdown, fdx::ContentPath::fastest, nullptr)
        .render(part->rest, part->find_body_end, nullptr, out);
    part->rc = fdx::sink_result(out);
    if (part->rc != 0) std::snprintf(part->error, sizeof part->error, "%s", docx_last_error());
  }
};

// Where a split render's second part starts, or null for one part.
const char *second_part_start(fdx::BodyRange body, const fdx::ContentSplit &split) noexcept {
  const char *at = split.at ? split.at : fdx::likely_cut(body);
  return at && at > body.begin && at < body.end ? at : nullptr;
}

int render_content(const char *xml, size_t len, int format, docx_buf *buf, fdx::ContentPath path,
                   const fdx::ContentDrain *drain, const fdx::ContentSplit *split) noexcept {
  using fdx::ContentPath;
  fdx::BodyRange body;
  // The fastest way takes the body's end from the back of the document and
  // checks on its way through that no earlier one cuts the body short.
  bool maybe_earlier = false;
  const fdx::BodyStatus located = path == ContentPath::fastest
                                      ? fdx::locate_body_from_end(xml, len, &body, &maybe_earlier)
                                      : fdx::locate_body(xml, len, &body);
  switch (located) {
    case fdx::BodyStatus::no_body_tag:
      docx_set_error("document missing w:body");
      return -1;
    case fdx::BodyStatus::no_gt:
      return -1;
    case fdx::BodyStatus::ok:
      break;
  }
  const bool markdown = format == 0;
  Sink out(buf);
  ContentRenderer first(markdown, path, drain);
  // On one processor the helper would take turns with the caller: the
  // second part's text would only be held and copied for nothing.
  const char *at = split && fdx::may_run_two_at_once() ? second_part_start(body, *split) : nullptr;
  if (!at) {
    first.render(body, maybe_earlier, nullptr, out);
    return fdx::sink_result(out);
  }
  SecondPart second(markdown, {at, body.end}, maybe_earlier);
  const fdx::HelperThread &helper = split->helper;
  helper.start(helper.context, &SecondPart::run, &second);
  const char *stopped = first.render(body, maybe_earlier, at, out);
  helper.wait(helper.context);
  if (stopped && stopped != at) {
    // The guess was no block of the walk: the first part goes on from the
    // block it stopped before, as it would have without the split.
    first.render({stopped, body.end}, maybe_earlier, nullptr, out);
  } else if (stopped) {
    if (second.rc != 0) {
      docx_set_error("%s", second.error);
      return -1;
    }
    if (!drain) {
      out.put(std::string_view(second.text.data(), second.text.size()));
    } else if (first.hand_over(out)) {
      drain->take(drain->context, std::string_view(second.text.data(), second.text.size()));
    }
  }
  return fdx::sink_result(out);
}

// Where the export's body ends when an earlier "</w:body>" than the one it
// was given may cut it short: at the first one from `from` on (none lies
// before from), and from then on the end is known.
void end_body_at_first(const char *from, fdx::BodyRange *body, bool *maybe_earlier) noexcept {
  if (const char *first = fdx::find_str(from, body->end, fdx::kBodyEnd)) body->end = first;
  *maybe_earlier = false;
}

// The cell's text of the export, escaped: the whole of the cell's buffer
// may be read past it.
void put_json_cell(Sink &out, const Sink &cell, const docx_buf &cell_buf) noexcept {
  out.take_failure(cell);
  out.put('"');
  fdx::put_json_escaped(out, cell.view(), fdx::JsonTab::letter, cell_buf.data ? cell_buf.data + cell_buf.cap : nullptr);
  out.put('"');
}

// A table of the export written as its one pass (table_scan.h) hands over
// its tags, with the rows, cells and texts the searches find: a row from a
// w:tr start or empty-element tag outside any row to the end tag that
// brings the count of w:tr start tags back to zero; in it, a cell likewise
// from a w:tc tag outside any cell; in a cell, each text from a w:t start
// tag to the next "</w:t>". A row still open at the table's end is none,
// nor a cell still open at its row's end, nor a text at its cell's end;
// each is written as it ends, so only the one row open at the table's end
// is taken back. Where the pass cannot stand for the searches, the table
// is taken back whole.
class JsonTableWriter {
 public:
  // Texts lie in memory readable up to `readable`.
  JsonTableWriter(Sink &out, Sink &cell, const docx_buf &cell_buf, const char *readable) noexcept
      : out_(out), cell_(cell), cell_buf_(cell_buf), readable_(readable) {}

  void begin(bool first_table) noexcept {
    table_mark_ = out_.size();
    if (!first_table) out_.put(',');
    out_.put('[');
    in_row_ = in_cell_ = false;
    first_row_ = true;
    text_ = nullptr;
    bare_body_end_ = false;
  }
  // After the pass found the table's end tag.
  void finish() noexcept {
    if (in_row_) out_.truncate(row_mark_);
    out_.put(']');
  }
  void take_back() noexcept { out_.truncate(table_mark_); }
  // Whether the table held an end tag written exactly "</w:body>".
  bool bare_body_end() const noexcept { return bare_body_end_; }

  // Inline in the scan's loop: a third or more of a table's tags are
  // handed over.
  __attribute__((always_inline)) void visit(const fdx::Tag &tag) noexcept {
    switch (tag.name) {
      case fdx::TagName::tr:
        row_tag(tag.kind);
        break;
      case fdx::TagName::tc:
        cell_tag(tag.kind);
        break;
      case fdx::TagName::t:
        text_tag(tag);
        break;
      case fdx::TagName::body:
        bare_body_end_ = bare_body_end_ || tag.bare();
        break;
      default:
        break;
    }
  }

 private:
  using TagKind = fdx::TagKind;

  void row_tag(TagKind kind) noexcept {
    if (!in_row_) {
      if (kind == TagKind::end) return;
      row_mark_ = out_.size();
      if (!first_row_) out_.put(',');
      out_.put('[');
      in_row_ = true;
      row_depth_ = 1;
      in_cell_ = false;
      first_cell_ = true;
      return;
    }
    if (kind == TagKind::start) {
      ++row_depth_;
    } else if (kind == TagKind::end && --row_depth_ == 0) {
      in_row_ = in_cell_ = false;
      first_row_ = false;
      out_.put(']');
    }
  }

  void cell_tag(TagKind kind) noexcept {
    if (!in_row_) return;
    if (!in_cell_) {
      if (kind == TagKind::end) return;
      in_cell_ = true;
      cell_depth_ = 1;
      text_ = nullptr;
      cell_.clear();
      return;
    }
    if (kind == TagKind::start) {
      ++cell_depth_;
    } else if (kind == TagKind::end && --cell_depth_ == 0) {
      in_cell_ = false;
      if (!first_cell_) out_.put(',');
      first_cell_ = false;
      put_json_cell(out_, cell_, cell_buf_);
    }
  }

  // The texts of a cell, one space between each two, as cell_plain_text
  // gives them.
  void text_tag(const fdx::Tag &tag) noexcept {
    if (!in_cell_) return;
    if (!text_) {
      if (tag.kind == TagKind::start) text_ = tag.gt() + 1;
      return;
    }
    if (!tag.bare()) return;
    if (!cell_.empty()) cell_.put(' ');
    cell_.put_decoded(text_, tag.lt, readable_);
    text_ = nullptr;
  }

  Sink &out_;
  Sink &cell_;
  const docx_buf &cell_buf_;
  const char *readable_;
  size_t table_mark_ = 0, row_mark_ = 0;
  bool in_row_ = false, in_cell_ = false, first_row_ = true, first_cell_ = true, bare_body_end_ = false;
  int row_depth_ = 0, cell_depth_ = 0;
  const char *text_ = nullptr;  // where the open text begins
};

// The next table the export shows after *cursor: the next w:tbl that lies
// in no earlier table and in no fallback beside a choice (a text box's
// table is shown once), with its end tag. With a writer the table is
// written as its one pass goes (*written) where that pass can stand for
// the searches; otherwise the caller reads it by the searches. False when
// there is none, or its end tag is missing.
//
// With *maybe_earlier the body may end before body->end, at a first
// "</w:body>" (locate_body_from_end): the stretches passed over between
// tables are searched for it, and a table's pass notes it. Where the end
// may lie inside a fallback or a table, or a table is not written by its
// pass, the end is found before going on: then every table before it was
// read as with the first end, since none of them reaches it, and the rest
// is read as locate_body's end would have it read.
bool next_exported_table(fdx::BodyRange *body, bool *maybe_earlier, const char **cursor, JsonTableWriter *writer,
                         bool first, Element *table, bool *written) noexcept {
  constexpr std::string_view kTableOrFallback[] = {fdx::kTableTag, fdx::kFallbackTag};
  for (fdx::Hit hit; *cursor < body->end && (hit = fdx::find_first_tag(*cursor, body->end, kTableOrFallback, 2)).at;) {
    if (*maybe_earlier && fdx::find_str(*cursor, hit.at, fdx::kBodyEnd)) return false;
    if (hit.which == 1) {
      const char *skip = fdx::skipped_fallback(hit.at, body->begin, body->end);
      if (*maybe_earlier && skip && fdx::find_str(hit.at, skip, fdx::kBodyEnd)) {
        end_body_at_first(hit.at, body, maybe_earlier);
        continue;
      }
      *cursor = skip ? skip : hit.at + 1;
      continue;
    }
    const char *end = nullptr;
    *written = false;
    if (writer) {
      writer->begin(first);
      *written = fdx::scan_exported_table(hit.at, body->end, *writer, &end) == fdx::IndexStatus::closed &&
                 !(*maybe_earlier && writer->bare_body_end());
      if (*written) {
        writer->finish();
      } else {
        writer->take_back();
      }
    }
    if (*maybe_earlier && !*written) {
      end_body_at_first(hit.at, body, maybe_earlier);
      continue;
    }
    if (*written) {
      *table = {hit.at, end};
    } else if (!fdx::next_element(hit.at, body->end, fdx::kTableTag, table)) {
      return false;
    }
    *cursor = table->end;
    return true;
  }
  return false;
}

// One table of the export read by the searches: its rows, each an array of
// its cells' texts, each built in `cell`, which writes into cell_buf.
void put_searched_json_table(SearchedTable table, Sink &out, Sink &cell, const docx_buf &cell_buf) noexcept {
  out.put('[');
  for (bool first_row = true; table.next_row(); first_row = false) {
    if (!first_row) out.put(',');
    out.put('[');
    for (bool first_cell = true; table.next_cell(); first_cell = false) {
      cell.clear();
      table.cell_text(cell);
      if (!first_cell) out.put(',');
      put_json_cell(out, cell, cell_buf);
    }
    out.put(']');
  }
  out.put(']');
}

}  // namespace

int fdx::extract_content(const char *xml, size_t len, int format, docx_buf *buf, ContentPath path) noexcept {
  return render_content(xml, len, format, buf, path, nullptr, nullptr);
}

int fdx::extract_content_drained(const char *xml, size_t len, int format, docx_buf *buf, const ContentDrain &drain,
                                 const ContentSplit *split) noexcept {
  return render_content(xml, len, format, buf, ContentPath::fastest, &drain, split);
}

int fdx::extract_tables(const char *xml, size_t len, docx_buf *buf, ContentPath path) noexcept {
  Sink out(buf);
  out.put('[');
  fdx::BodyRange body;
  // The fastest way takes the body's end from the back of the document, as
  // content does, and finds an earlier one on its way through.
  bool maybe_earlier = false;
  const fdx::BodyStatus located = path == ContentPath::fastest
                                      ? fdx::locate_body_from_end(xml, len, &body, &maybe_earlier)
                                      : fdx::locate_body(xml, len, &body);
  if (located == fdx::BodyStatus::ok) {
    fdx::Buf cell_buf;
    Sink cell(cell_buf.get());
    JsonTableWriter writer(out, cell, *cell_buf.get(), body.end);
    // Only tables outside any earlier exported table: one nested in a cell
    // lies inside that table's extent and joins its cell's text.
    const char *cursor = body.begin;
    Element table;
    bool written = false;
    for (bool first = true; !out.failed() && next_exported_table(&body, &maybe_earlier, &cursor,
                                                                 path != ContentPath::searches ? &writer : nullptr,
                                                                 first, &table, &written);
         first = false) {
      if (written) continue;
      if (!first) out.put(',');
      put_searched_json_table(SearchedTable(table), out, cell, *cell_buf.get());
    }
  }
  out.put(']');
  return fdx::sink_result(out);
}

extern "C" {

int docx_extract_content(const char *xml, size_t len, int format, docx_buf *buf) {
  if (!xml || !buf) return fdx::null_argument("docx_extract_content");
  return fdx::extract_content(xml, len, format, buf, fdx::ContentPath::fastest);
}

int docx_extract_tables_json(const char *xml, size_t len, docx_buf *buf) {
  if (!xml || !buf) return fdx::null_argument("docx_extract_tables_json");
  return fdx::extract_tables(xml, len, buf, fdx::ContentPath::fastest);
}

}  // extern "C"

