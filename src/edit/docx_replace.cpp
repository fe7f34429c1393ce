// Find and replace across the runs of a paragraph.
//
// One pass over word/document.xml. Each paragraph (w:p) is first read for
// its text nodes: every w:t element, with its content decoded into one text
// for the whole paragraph and the references that decoding resolved. An
// occurrence lies inside one segment of that text, and segments are slices
// of it, so a paragraph whose whole text holds no occurrence of the find
// string cannot change: it stays where it stands and reaches the output
// with the unchanged text around it, in one block. Only the others are
// mapped further, into the enclosing run of each node and the segments the
// paragraph's breaks divide it into; occurrences are looked for in each
// segment and planned as edits in stored offsets, and only the w:t elements
// they touch are written anew, so every other byte of the document is
// copied as stored. Most paragraphs of a document are not even read: one
// byte of the find string, as stored or through a reference, must stand in
// a paragraph that holds it (KeyScreen).
//
// Any number of find strings go through the same pass: one find is matched
// with its prefix table (Finder), several with a trie (FindMany), and the
// planner takes, wherever finds stand, the longest one that starts first
// and meets the rules. Every part of a package that holds paragraphs of
// runs (the body, headers, notes, comments) is replaced in the same way.
//
// Cost is linear in the document: every scan here and in the replace_*
// files moves forward only, and the searches that the rules phrase as "the
// first X after Y" for many Y in turn are answered by one forward cursor
// each (ForwardFind, RunCursor). Memory beyond the output is one
// paragraph's map, whose storage is kept from one paragraph to the next
// (but for a very long paragraph's, given back as soon as it is not
// needed); its records are small, as a paragraph may hold 200k runs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "edit/docx_replace.h"
#include "edit/find_many.h"
#include "edit/replace_map.h"
#include "edit/replace_plan.h"
#include "edit/replace_search.h"
#include "edit/replace_writer.h"
#include "fennwick_docx.h"
#include "markup/markup.h"
#include "common/null_argument.h"
#include "common/owners.h"
#include "common/xml_text.h"
#include "package/deflate_parts.h"
#include "package/package.h"

namespace {

using namespace fdx::replace_detail;
using fdx::Buf;
using fdx::find_byte;
using fdx::MallocPtr;

// ---------------------------------------------------------------------------
// The document pass
// ---------------------------------------------------------------------------

// The replacements as they are written: escaped once for the whole call,
// one after the other in one block (a template fill brings a thousand).
// The escaper reports no failure of its own and would leave a shortened
// text, so room for its longest result (no byte becomes more than six) is
// reserved first; with it no append inside the escaper can fail. The
// writer copies a short replacement in one block: kCopyBlock zero bytes
// follow each. The escaped bytes of this one are [*at, *at + *len) of esc.
constexpr size_t kMaxEscapedBytes = 6;

int append_escaped(const char *replace, docx_buf *esc, size_t *at, size_t *len) {
  *at = static_cast<size_t>(esc->len);
  *len = 0;
  if (!replace || !*replace) return 0;
  const size_t n = std::strlen(replace);
  if (n > (SIZE_MAX - 1 - kCopyBlock - static_cast<size_t>(esc->len)) / kMaxEscapedBytes) {
    docx_set_error("out of memory");
    return -1;
  }
  if (docx_buf_reserve(esc, static_cast<size_t>(esc->len) + n * kMaxEscapedBytes + 1 + kCopyBlock) != 0) return -1;
  docx_xml_escape(replace, esc);
  *len = static_cast<size_t>(esc->len) - *at;
  std::memset(esc->data + esc->len, 0, kCopyBlock);
  esc->len += kCopyBlock;
  return 0;
}

// What a pass over a part's paragraphs shares: the search, its screen and
// the rules, read only, so that two passes may run at once. Without `fast`
// every paragraph is read and planned the general way
// (map_regular_paragraph and match_segment_short are not taken): the
// checks that hold those to the general way's result run both.
template <class Search, class Screen>
struct PassRules {
  const Search &f;
  const Screen &screen;
  bool whole_word;
  bool fast;
};

// How far map_regular_paragraph went with a paragraph before it reaches
// replace_paragraph: not tried, mapped, or tried and left to the general
// way.
enum class Walked { untried, mapped, irregular };

// Maps the paragraph [p, close) and writes its edits, unless the screen
// rules it out or its whole text holds no occurrence. 0, or -1 on failure;
// *read tells whether it was read (the screen let it through).
template <class Search, class Screen>
int replace_paragraph(const char *p, const char *close, Walked walked, const PassRules<Search, Screen> &rules,
                      ParagraphMap *m, Tally *tally, PartWriter *w, bool *read) {
  *read = false;
  if (walked != Walked::mapped && !rules.screen.may_hold(p, close)) return 0;
  *read = true;
  if (walked == Walked::untried && rules.fast) {
    const char *found = nullptr;
    const int rc = map_regular_paragraph(p, close, m, &found);
    if (rc < 0) return -1;
    walked = rc == 1 && found == close ? Walked::mapped : Walked::irregular;
  }
  const bool regular = walked == Walked::mapped;
  if (!regular && read_text_nodes(p, close, m) != 0) return -1;
  if (!occurs_in(rules.f, reinterpret_cast<const unsigned char *>(m->text.data()), m->text.size())) return 0;
  if (!regular) map_segments_and_runs(p, close, m);
  w->set_map(m);
  if (plan_paragraph(*m, rules.f, rules.whole_word, rules.fast, tally, w) != 0) return -1;
  m->release_large();
  return 0;
}

// The pass over the paragraphs from *cur to end. Text outside paragraphs
// is left to the writer to copy as it stands; a paragraph start tag without
// '>' or an unclosed paragraph ends the pass, and everything from there is
// copied unchanged. With `stop`, the pass stops before the first paragraph
// that starts at or after it: 1, *cur where the pass stands and *next that
// paragraph's start. 0 at the end, -1 on failure.
//
// Where the last paragraph was read, the next one likely is too (a find
// that stands in most paragraphs), and its own walk finds its end, which
// spares the search for it (find_close); where most paragraphs are passed
// over, the end is searched for and the screen looks at the paragraph
// before anything reads it. Either way the result is the same. The first
// paragraph has no last one to go by: it is walked at once where the
// screen lets the kFirstLook bytes from the pass's start through. Where it
// holds no occurrence after all, the walk cost what one of that length
// costs, or what the screen would have let through anyway (a paragraph
// longer than that holds the bytes the screen looks for): on a part of one
// long paragraph, the search for its end is spared.
constexpr size_t kFirstLook = 4096;

template <class Search, class Screen>
int replace_paragraphs(const char **cur, const char *end, const char *stop, const PassRules<Search, Screen> &rules,
                       ParagraphMap *map, Tally *tally, PartWriter *writer, const char **next) {
  bool read = *cur < end &&
              rules.screen.may_hold(*cur, *cur + std::min<size_t>(kFirstLook, static_cast<size_t>(end - *cur)));
  while (*cur < end) {
    // The next paragraph most often starts where the last one ended: what
    // find_tag would find first.
    const char *p = fdx::tag_is(*cur, end, "w:p") ? *cur : fdx::find_tag(*cur, end, "w:p");
    const char *gt = p ? find_byte(p, end, '>') : nullptr;
    if (!gt) break;
    if (stop && p >= stop) {
      *next = p;
      return 1;
    }
    if (gt[-1] == '/') {  // an empty paragraph
      *cur = gt + 1;
      continue;
    }
    const char *close = nullptr;
    Walked walked = Walked::untried;
    if (read && rules.fast) {
      const int rc = map_regular_paragraph(p, end, map, &close);
      if (rc < 0) return -1;
      walked = rc == 1 ? Walked::mapped : Walked::irregular;
    }
    if (walked != Walked::mapped) close = fdx::find_close(p + 1, end, "w:p");
    if (!close) break;
    if (replace_paragraph(p, close, walked, rules, map, tally, writer, &read) != 0) return -1;
    *cur = close;
  }
  return 0;
}

// The paragraphs from `from` to the end of a part, replaced on a helper
// thread into an output of their own while the caller replaces those
// before. The pass's only state between paragraphs is where it stands, so
// once the caller's pass meets `from` as the start of its next paragraph,
// this pass is the rest of the caller's, and its output, counts and
// changes are the rest of the part's. Otherwise (from lies inside one of
// the caller's paragraphs, or the caller's pass broke off) it is dropped.
//
// Everything the helper writes lies in lines of its own (the alignment),
// the count of its one find included: state of the two passes side by side
// in one cache line would have each thread's writes stall the other's.
//
// Its output may begin `headroom` bytes into its buffer (left unwritten),
// room for the end of the caller's output to be moved in before it
// (meet_at_middle).
template <class Search, class Screen>
struct alignas(64) LaterParagraphs {
  LaterParagraphs(const PassRules<Search, Screen> &r, const char *begin, const char *part_end,
                  const std::string_view *reps, const uint32_t *rep_of, bool counted, size_t room_before)
      : rules(r), from(begin), end(part_end), headroom(room_before),
        writer(begin, static_cast<size_t>(part_end - begin), reps, out.get()),
        tally{rep_of, counted ? &found : nullptr} {}

  static void run(void *arg) noexcept {
    auto *h = static_cast<LaterParagraphs *>(arg);
    if (h->headroom) {
      if (docx_buf_reserve(h->out.get(), h->headroom + static_cast<size_t>(h->end - h->from) + 1) != 0) return;
      h->out->len = h->headroom;
    }
    const char *cur = h->from;
    h->rc = replace_paragraphs(&cur, h->end, nullptr, h->rules, &h->map, &h->tally, &h->writer, &cur);
    h->changed = h->rc == 0 && h->writer.changed();
    if (h->changed) h->rc = h->writer.close_part();
  }

  // What it wrote: the rest of the part from `from`.
  std::string_view written() const { return std::string_view(out.data() + headroom, out.size() - headroom); }

  const PassRules<Search, Screen> &rules;
  const char *from;
  const char *end;
  size_t headroom;
  ParagraphMap map;
  Buf out;
  PartWriter writer;
  Tally tally;
  int32_t found = 0;  // the find's count, when counted
  bool changed = false;
  int rc = -1;
};

// The room LaterParagraphs leaves before its output for a part whose
// paragraphs from `from` it replaces: what the caller's output may stand
// past the middle where replacements do not lengthen one half far more
// than the other. Only address space, unless used.
size_t headroom_for(size_t rest_len) { return rest_len / 8 + 4096; }

// The two passes' outputs made to meet where the package writer cuts the
// whole (deflate_split), so that each half is deflated where it lies:
// the first pass's output `out` (up to the helper's first paragraph) and
// `second` after it, which lies `room` bytes into `rest` or, with no room
// (nothing changed there), in the part itself. The few bytes between
// where the first ends and the middle move across: the start of the
// second onto the end of the first, or the end of the first into the room
// before the second. Where there is not room enough, or the whole is
// deflated in one piece, the second is appended whole and `second` is
// left empty. 0, or -1 when memory runs out.
int meet_at_middle(docx_buf *out, std::string_view *second, char *room_start, size_t room) {
  const size_t a = static_cast<size_t>(out->len);
  const size_t total = a + second->size();
  const size_t half = fdx::deflate_split(total);
  if (half < total && a <= half) {
    const size_t across = half - a;
    if (docx_buf_append(out, second->data(), across) != 0) return -1;
    second->remove_prefix(across);
    return 0;
  }
  if (half < total && a - half <= room) {
    const size_t across = a - half;
    char *to = room_start + room - across;
    std::memcpy(to, out->data + half, across);
    *second = std::string_view(to, second->size() + across);
    out->len = half;
    out->data[half] = '\0';
    return 0;
  }
  if (docx_buf_append(out, second->data(), second->size()) != 0) return -1;
  *second = {};
  return 0;
}

// A part shorter than this is replaced in one pass: the thread's start and
// the join cost more than half the pass saves.
constexpr size_t kSplitReplaceMin = fdx::kSplitDeflateMin;

// Whether two passes may search with one Search at once: the one-find
// search only reads itself; the many-find search keeps a list of starts
// per search, so its passes stay one.
template <class Search>
constexpr bool kSearchShared = std::is_same_v<Search, Finder>;

// The new document text into out, or *changed false (and out untouched)
// when no paragraph changes. Bytes that stay as stored are written in one
// block when the next change is met, or at the end. With a helper, on a
// large part, the paragraphs from the first one that starts in the second
// half are replaced on the helper at the same time (LaterParagraphs).
//
// With `pieces`, the output may come in two (ReplacedText): out, then
// pieces->second.
template <class Search, class Screen>
int replace_document(const char *xml, size_t len, const PassRules<Search, Screen> &rules, ParagraphMap &map,
                     const std::string_view *reps, docx_buf *out, Tally *tally, const fdx::HelperThread *helper,
                     bool *changed, fdx::ReplacedText *pieces) {
  const char *end = xml + len;
  PartWriter writer(xml, len, reps, out);
  const char *cur = xml;
  const char *later = kSearchShared<Search> && helper && len >= kSplitReplaceMin && fdx::may_run_two_at_once()
                          ? fdx::find_tag(xml + len / 2, end, "w:p")
                          : nullptr;
  int rc = 0;
  if (later) {
    // Only the one-find search is shared (kSearchShared): one count.
    const size_t room = pieces ? headroom_for(static_cast<size_t>(end - later)) : 0;
    LaterParagraphs<Search, Screen> rest(rules, later, end, reps, tally->rep_of, tally->per_find != nullptr, room);
    helper->start(helper->context, &LaterParagraphs<Search, Screen>::run, &rest);
    const char *next = nullptr;
    rc = replace_paragraphs(&cur, end, later, rules, &map, tally, &writer, &next);
    helper->wait(helper->context);
    if (rc < 0) return -1;
    if (rc == 1 && next == later && rest.rc == 0) {
      if (static_cast<int64_t>(tally->total) + rest.tally.total > INT32_MAX) {
        docx_set_error("too many replacements");
        return -1;
      }
      tally->total += rest.tally.total;
      if (tally->per_find) tally->per_find[0] += rest.found;
      if (pieces && (rest.changed || writer.changed())) {
        // The first pass's output up to the helper's, then the helper's:
        // what it wrote, or the part as it stands.
        std::string_view second =
            rest.changed ? rest.written() : std::string_view(later, static_cast<size_t>(end - later));
        if (writer.stored_up_to(later) != 0 ||
            meet_at_middle(out, &second, rest.out->data, rest.changed ? room : 0) != 0)
          return -1;
        std::swap(*pieces->rest.get(), *rest.out.get());
        pieces->second = second;
        *changed = true;
        return 0;
      }
      if (rest.changed && writer.join(later, rest.written()) != 0) return -1;
      *changed = writer.changed();
      return *changed ? writer.close_part() : 0;
    }
    // The helper's pass began inside one of this pass's paragraphs, or this
    // pass broke off before it: this one goes on alone.
    rc = rc == 1 ? replace_paragraphs(&cur, end, nullptr, rules, &map, tally, &writer, &next) : 0;
  } else {
    rc = replace_paragraphs(&cur, end, nullptr, rules, &map, tally, &writer, &cur);
  }
  if (rc < 0) return -1;
  *changed = writer.changed();
  return *changed ? writer.close_part() : 0;
}

// A replacement is held to the rule of every text a document stores, as
// the writer's text is: control bytes are refused too rather than dropped
// by the escaper, so what is written is what the caller gave.
bool check_replacement(const char *replace) { return fdx::check_document_text(replace, "replacement"); }

}  // namespace

// One find is searched for with its own matcher and screen; several with
// the trie and a screen of their keys. Both go through the same planner.
struct fdx::PairReplacer::Impl {
  const char *const *finds = nullptr;
  size_t count = 0;
  bool match_case = true;
  bool whole_word = false;
  bool general_only = false;
  Finder one;
  FindMany many;
  Buf escaped;  // every replacement, escaped (append_escaped)
  std::vector<std::string_view> reps;
  std::vector<uint32_t> rep_of;  // each find's index into reps, kNoText when it deletes
  // Written at every match: in cache lines of their own, so that a helper's
  // pass reading the search and replacements allocated beside them is not
  // stalled by those writes.
  MallocPtr<int32_t> counts;
  int32_t total = 0;
  ParagraphMap map;  // storage kept from one paragraph, and part, to the next
};

fdx::PairReplacer::PairReplacer() : impl_(new Impl) {}
fdx::PairReplacer::~PairReplacer() = default;

int fdx::PairReplacer::init(const char *const *finds, const char *const *reps, size_t count, bool match_case,
                            bool whole_word) {
  Impl &r = *impl_;
  r.finds = finds;
  r.count = count;
  r.match_case = match_case;
  r.whole_word = whole_word;
  for (size_t i = 0; i < count; ++i)
    if (reps[i] && !check_replacement(reps[i])) return -1;
  r.reps.resize(count);
  r.rep_of.resize(count);
  constexpr size_t kLine = 64;
  const size_t count_bytes = ((count ? count : 1) * sizeof(int32_t) + kLine - 1) / kLine * kLine;
  r.counts.reset(static_cast<int32_t *>(std::aligned_alloc(kLine, count_bytes)));
  if (!r.counts) {
    docx_set_error("out of memory");
    return -1;
  }
  std::memset(r.counts.get(), 0, count_bytes);
  // Offsets first: the block may move while it grows.
  r.escaped->len = 0;
  std::vector<std::pair<size_t, size_t>> spans(count);
  for (size_t i = 0; i < count; ++i)
    if (append_escaped(reps[i], r.escaped.get(), &spans[i].first, &spans[i].second) != 0) return -1;
  for (size_t i = 0; i < count; ++i) {
    r.reps[i] = std::string_view(r.escaped.data() + spans[i].first, spans[i].second);
    r.rep_of[i] = r.reps[i].empty() ? kNoText : static_cast<uint32_t>(i);
  }
  if (count == 1) return r.one.init(finds[0], match_case, whole_word);
  r.many.init(finds, count, match_case);
  return 0;
}

int fdx::PairReplacer::replace_pass(const char *xml, size_t len, docx_buf *out, bool *changed,
                                    const HelperThread *helper, ReplacedText *pieces) {
  Impl &r = *impl_;
  *changed = false;
  if (r.count == 0 || (r.count == 1 && r.one.len == 0)) return 0;
  // The paragraph map and the many-find search count places in 32 bits; a
  // held part is far smaller (DOCX_MAX_PART), a record built by hand need
  // not be.
  if (len > UINT32_MAX) {
    docx_set_error("out of memory");
    return -1;
  }
  Tally tally{r.rep_of.data(), r.counts.get()};
  tally.total = r.total;
  int rc;
  if (r.count == 1) {
    const KeyScreen screen(r.one, xml, len);
    const PassRules<Finder, KeyScreen> rules{r.one, screen, r.whole_word, !r.general_only};
    rc = replace_document(xml, len, rules, r.map, r.reps.data(), out, &tally, helper, changed, pieces);
  } else {
    const KeySetScreen screen(r.finds, r.count, r.match_case, xml, len);
    const PassRules<fdx::FindMany, KeySetScreen> rules{r.many, screen, r.whole_word, !r.general_only};
    rc = replace_document(xml, len, rules, r.map, r.reps.data(), out, &tally, helper, changed, pieces);
  }
  if (rc != 0) return -1;
  r.total = tally.total;
  return 0;
}

int fdx::PairReplacer::replace_part(const char *xml, size_t len, docx_buf *out, bool *changed,
                                    const HelperThread *helper) {
  return replace_pass(xml, len, out, changed, helper, nullptr);
}

int fdx::PairReplacer::replace_part(const char *xml, size_t len, ReplacedText *out, bool *changed,
                                    const HelperThread *helper) {
  out->second = {};
  return replace_pass(xml, len, out->first.get(), changed, helper, out);
}

void fdx::PairReplacer::use_general_paths_only() { impl_->general_only = true; }
int32_t fdx::PairReplacer::total() const { return impl_->total; }
const int32_t *fdx::PairReplacer::counts() const { return impl_->counts.get(); }

int fdx::replace_text(const docx_doc *doc, const char *find, const char *replace, const char *out_path,
                      int *out_count, int match_case, int whole_word, const HelperThread *helper) {
  PairReplacer pairs;
  if (pairs.init(&find, &replace, 1, match_case != 0, whole_word != 0) != 0) return -1;
  const char *xml = doc->doc_xml ? doc->doc_xml : "";
  const size_t len = doc->doc_xml ? static_cast<size_t>(doc->doc_xml_len) : 0;
  // A document in which nothing is found goes out as held.
  ReplacedText out;
  bool changed = false;
  if (pairs.replace_part(xml, len, &out, &changed, helper) != 0) return -1;
  const PartBytes result = changed ? out.bytes() : PartBytes{std::string_view(xml, len), {}};
  if (fdx::zip_rewrite_pieces(doc->zip_data, static_cast<size_t>(doc->zip_len), result, nullptr, 0, out_path,
                              helper) != 0)
    return -1;
  *out_count = pairs.total();
  return 0;
}

extern "C" int docx_replace_impl(const docx_doc *doc, const char *find, const char *replace, const char *out_path,
                                 int *out_count, int match_case, int whole_word) {
  // A null replace deletes; every other pointer is needed.
  if (!doc || !doc->doc_xml || !find || !out_path || !out_count) return fdx::null_argument("docx_replace_impl");
  return fdx::replace_text(doc, find, replace, out_path, out_count, match_case, whole_word, nullptr);
}
