// The one-line JSON summary of an open document: how many paragraphs,
// tables and pictures its body holds, the paragraph styles it uses, and
// title, author and creation date from the core properties. All working
// storage has fixed size; only the output and one scratch buffer per core
// field are allocated.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "read/body_walk.h"
#include "read/docx_info.h"
#include "read/style_scan.h"
#include "fennwick_docx.h"
#include "common/json_text.h"
#include "markup/markup.h"
#include "markup/tag_index.h"
#include "markup/tag_scan.h"
#include "common/null_argument.h"
#include "common/owners.h"
#include "common/text_sink.h"
#include "package/deflate_parts.h"
#include "package/package.h"

namespace {

using fdx::find_byte;
using fdx::Sink;

constexpr size_t kMaxStyles = 64;
constexpr size_t kTitleCap = 512;
constexpr size_t kAuthorCap = 512;
constexpr size_t kCreatedCap = 128;

struct Summary {
  int32_t paragraphs = 0;
  int32_t tables = 0;
  int32_t images = 0;
  size_t styles_stored = 0;
  char styles[kMaxStyles][fdx::kStyleCap];
};

constexpr bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the longest prefix of at most `limit` bytes that does not
// end inside a UTF-8 sequence, so a cut field stays valid UTF-8. Bytes that
// do not form UTF-8 are cut where the limit falls.
size_t utf8_prefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t lead = limit;  // text[limit] is the first byte dropped
  while (lead > 0 && limit - lead < 3 && is_continuation(static_cast<unsigned char>(text[lead]))) --lead;
  const unsigned char c = static_cast<unsigned char>(text[lead]);
  const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return !is_continuation(c) && lead + length > limit ? lead : limit;
}

// Appends [p, end) decoded, in pieces, until `text` holds `want` bytes or
// more or the range is used up: a field is cut to its storage anyway, so
// decoding stops soon after the cut however long the field is. A piece
// never ends where it would change how a reference decodes: a '&' is
// decoded only when its ';' comes within the 16 bytes after it, so a piece
// ends before any '&' among its last 16 bytes.
void put_decoded_prefix(Sink &text, const char *p, const char *end, size_t want) {
  constexpr size_t kPiece = 4096;
  constexpr size_t kReferenceReach = 16;
  while (p < end && text.size() < want && !text.failed()) {
    const char *stop = end;
    if (static_cast<size_t>(end - p) > kPiece) {
      stop = p + kPiece;
      if (const char *amp = find_byte(stop - kReferenceReach, stop, '&')) stop = amp;
    }
    text.put_decoded(p, stop);
    p = stop;
  }
}

// The decoded text of the first `name` element of the core properties into
// dest (capacity bytes, NUL-terminated), cut to capacity - 1 bytes; empty
// when the part, the element, its '>' or a following "</" is missing, or
// the element is empty. The text runs to the first "</", so child markup
// would be part of it; in a part held `cut` short it may run to the end of
// what is held. -1 only when memory ran out.
int extract_core_field(const char *core, size_t len, const char *name, char *dest, size_t capacity, bool cut) {
  dest[0] = '\0';
  if (!core) return 0;
  const char *end = core + len;
  const char *tag = fdx::find_tag(core, end, name);
  if (!tag) return 0;
  const char *gt = find_byte(tag, end, '>');
  if (!gt || gt[-1] == '/') return 0;
  const char *close = fdx::find_str(gt + 1, end, "</");
  if (!close && !cut) return 0;
  if (!close) close = end;
  fdx::Buf scratch;
  Sink text(scratch.get());
  // One byte past the cut tells utf8_prefix whether a character runs on.
  put_decoded_prefix(text, gt + 1, close, capacity);
  if (text.failed()) return -1;
  const size_t n = utf8_prefix(text.view(), capacity - 1);
  if (n) std::memcpy(dest, text.view().data(), n);
  dest[n] = '\0';
  return 0;
}

// Appends a NUL-terminated text as the inside of a JSON string; a tab
// takes the \u form.
void json_esc(Sink &out, const char *text) { fdx::put_json_escaped(out, text, fdx::JsonTab::unicode); }

void put_count(Sink &out, int32_t n) {
  char digits[12];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  out.put(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

// Stores a style value on its first appearance; values beyond the 64th
// distinct one are dropped. Compared byte for byte, as written.
void add_style(Summary &s, const char *style) {
  if (!style[0] || s.styles_stored == kMaxStyles) return;
  for (size_t i = 0; i < s.styles_stored; ++i) {
    if (std::strcmp(s.styles[i], style) == 0) return;
  }
  std::memcpy(s.styles[s.styles_stored++], style, std::strlen(style) + 1);
}

// Counts the body's top-level paragraphs and tables and gathers the styles
// of those paragraphs. Nothing inside a table counts; a block without its
// end tag is counted and ends the walk. A paragraph's end and style come
// from the one scan of its tags, or, where its tags are not of the shape
// that scan can name, from the searches. With `until` the walk ends before
// the first block that starts at or after it, and gives that block's '<'
// (BodyWalker::stop_before); else, or when the walk ended otherwise, null.
const char *walk_blocks(fdx::BodyRange body, fdx::InfoWalk way, const char *until, Summary &s) {
  char style[fdx::kStyleCap];
  bool scanned = false;  // style holds the last paragraph's, from its scan
  auto block_end = [&](const char *lt, const char *limit, bool is_table, const char **ppr) -> const char * {
    scanned = false;
    if (!is_table && way == fdx::InfoWalk::fastest) {
      fdx::StyleScan scan;
      const char *end;
      if (fdx::scan_element(lt, limit, fdx::TagName::p, scan, &end) == fdx::IndexStatus::closed) {
        scan.style(style);
        scanned = true;
        return end;
      }
    }
    return fdx::BodyWalker::block_end(lt, limit, is_table, ppr);
  };
  fdx::BodyWalker walk(body);
  walk.stop_before(until);
  for (fdx::BodyWalker::Block b; walk.next(&b, block_end);) {
    if (b.is_table) {
      ++s.tables;
      continue;
    }
    ++s.paragraphs;
    if (b.empty || !b.element.end) continue;
    if (!scanned) fdx::paragraph_style(b.element, b.ppr, style);
    add_style(s, style);
  }
  return walk.stopped_at();
}

// What a walk of the blocks from `later` on adds to one that stopped there:
// the same counts and styles, in order, as one walk over both. The styles
// the one walk would add are the later walk's first ones that the earlier
// lacks, up to the limit, and the later walk kept its first kMaxStyles
// distinct ones: at least as many as there is room for.
void add_later(Summary &s, const Summary &later) {
  s.paragraphs += later.paragraphs;
  s.tables += later.tables;
  for (size_t i = 0; i < later.styles_stored; ++i) add_style(s, later.styles[i]);
}

// The blocks of a body's second part, walked by a helper. It stands in
// cache lines of its own: the helper writes its counts at every block,
// beside the stack frames of the caller's walk.
struct alignas(64) LaterBlocks {
  fdx::BodyRange rest;  // from the part's first block to the body's end
  fdx::InfoWalk way;
  Summary s;
  static void run(void *arg) noexcept {
    auto *part = static_cast<LaterBlocks *>(arg);
    walk_blocks(part->rest, part->way, nullptr, part->s);
  }
};

// Pictures as a reader sees them, anywhere in the body (paragraphs, table
// cells, text boxes): each a:blip inside a w:drawing and each v:imagedata
// inside a w:pict. An mc:Fallback repeats its mc:Choice for older readers,
// so nothing inside one counts. One forward pass over the tags, keeping the
// nesting depth of each of the three containers.
int32_t count_images(fdx::BodyRange body) {
  struct Container {
    std::string_view name;
    int depth;
  };
  Container drawing{"w:drawing", 0}, pict{"w:pict", 0}, fallback{"mc:Fallback", 0};
  Container *containers[] = {&drawing, &pict, &fallback};
  // Outside all three containers only their start tags change anything, so
  // the walk skips straight to the next one of those.
  constexpr std::string_view kContainerStarts[] = {"<w:drawing", "<w:pict", "<mc:Fallback"};
  int32_t images = 0;
  const char *end = body.end;
  for (const char *p = body.begin; (p = find_byte(p, end, '<')); ++p) {
    if (drawing.depth == 0 && pict.depth == 0 && fallback.depth == 0) {
      p = fdx::find_first_of(p, end, kContainerStarts, 3, fdx::Follow::name_end).at;
      if (!p) break;
    }
    if (end - p >= 2 && p[1] == '/') {
      for (Container *c : containers) {
        if (c->depth > 0 && fdx::end_tag_is(p, end, c->name)) --c->depth;
      }
      continue;
    }
    if (fallback.depth == 0) {
      if ((drawing.depth > 0 && fdx::tag_is(p, end, "a:blip")) ||
          (pict.depth > 0 && fdx::tag_is(p, end, "v:imagedata"))) {
        ++images;
        continue;
      }
    }
    for (Container *c : containers) {
      if (fdx::tag_is(p, end, c->name) && !fdx::is_empty_element(p, end)) ++c->depth;
    }
  }
  return images;
}

// count_images as a helper's work.
struct ImageCount {
  fdx::BodyRange body;
  int32_t images = 0;
  static void run(void *arg) noexcept {
    auto *count = static_cast<ImageCount *>(arg);
    count->images = count_images(count->body);
  }
};

}  // namespace

int fdx::build_info_json(const docx_doc *doc, docx_buf *buf, const HelperThread *helper, InfoWalk walk,
                         const char *split_at) noexcept {
  char title[kTitleCap], author[kAuthorCap], created[kCreatedCap];
  const char *core = doc->core_xml;
  const size_t core_len = static_cast<size_t>(doc->core_xml_len);
  const bool cut = core && fdx::core_part_cut(doc);
  if (extract_core_field(core, core_len, "dc:title", title, sizeof title, cut) != 0 ||
      extract_core_field(core, core_len, "dc:creator", author, sizeof author, cut) != 0 ||
      extract_core_field(core, core_len, "dcterms:created", created, sizeof created, cut) != 0) {
    docx_set_error("out of memory");
    return -1;
  }

  Summary s;
  fdx::BodyRange body;
  if (fdx::locate_body(doc->doc_xml, static_cast<size_t>(doc->doc_xml_len), &body) == fdx::BodyStatus::ok) {
    ImageCount count{body};
    // On one processor the helper would take turns with the caller. Where
    // two may run, a large body's blocks are walked in two parts at once,
    // the second on the helper, and the pictures counted here between the
    // first part and the wait; where no block is likely to start near the
    // middle, the pictures alone are counted on the helper.
    const bool two = helper && fdx::may_run_two_at_once();
    const char *at = two ? (split_at ? split_at : fdx::likely_cut(body)) : nullptr;
    if (at && (at <= body.begin || at >= body.end)) at = nullptr;
    if (at) {
      LaterBlocks later{{at, body.end}, walk, {}};
      helper->start(helper->context, &LaterBlocks::run, &later);
      const char *stopped = walk_blocks(body, walk, at, s);
      ImageCount::run(&count);
      helper->wait(helper->context);
      // The helper's walk counts only where the caller's stopped at its
      // first block; a guess that is no block of the walk is walked on from
      // where the caller's stopped, as it would have been without the split.
      if (stopped == at) {
        add_later(s, later.s);
      } else if (stopped) {
        walk_blocks({stopped, body.end}, walk, nullptr, s);
      }
    } else if (two) {
      helper->start(helper->context, &ImageCount::run, &count);
      walk_blocks(body, walk, nullptr, s);
      helper->wait(helper->context);
    } else {
      walk_blocks(body, walk, nullptr, s);
      ImageCount::run(&count);
    }
    s.images = count.images;
  }

  Sink out(buf);
  out.put("{\"paragraphs\":");
  put_count(out, s.paragraphs);
  out.put(",\"tables\":");
  put_count(out, s.tables);
  out.put(",\"images\":");
  put_count(out, s.images);
  out.put(",\"styles\":[");
  for (size_t i = 0; i < s.styles_stored; ++i) {
    out.put(i ? ",\"" : "\"");
    json_esc(out, s.styles[i]);
    out.put('"');
  }
  out.put("],\"title\":\"");
  json_esc(out, title);
  out.put("\",\"author\":\"");
  json_esc(out, author);
  out.put("\",\"created\":\"");
  json_esc(out, created);
  out.put(doc->encrypted ? "\",\"encrypted\":true}" : "\",\"encrypted\":false}");
  return fdx::sink_result(out);
}

extern "C" int docx_build_info_json(const docx_doc *doc, docx_buf *buf) {
  if (!doc || !doc->doc_xml || !buf) return fdx::null_argument("docx_build_info_json");
  return fdx::build_info_json(doc, buf, nullptr);
}
