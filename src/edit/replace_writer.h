// Find and replace: writing the new document while it is planned.
#ifndef FENNWICK_REPLACE_WRITER_H
#define FENNWICK_REPLACE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/huge_pages.h"
#include "edit/replace_map.h"
#include "fennwick_docx.h"

namespace fdx::replace_detail {

inline constexpr std::string_view kXmlSpace = "xml:space";
inline constexpr std::string_view kPreserve = " xml:space=\"preserve\"";

constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A start tag [t_start, t_gt) carries an xml:space attribute when the name
// stands in it with at least two bytes after it (room for a value).
inline bool has_xml_space(const NodePlaces &n) {
  // The start tag nearly every such node has, told without a search.
  constexpr std::string_view kPreservedTag = "<w:t xml:space=\"preserve\"";
  if (static_cast<size_t>(n.t_gt - n.t_start) == kPreservedTag.size() &&
      std::memcmp(n.t_start, kPreservedTag.data(), kPreservedTag.size()) == 0)
    return true;
  const char *at = find_hopping(n.t_start, n.t_gt, kXmlSpace);
  return at && n.t_gt - (at + kXmlSpace.size()) >= 2;
}

// Copies n bytes to w and returns the end. The few bytes between close
// edits go in one 16-byte move where kCopyBlock bytes may be read at `from`
// (`readable` of them are) and written at w, cheaper than a call or a loop.
inline constexpr size_t kCopyBlock = 16;
inline char *copy_bytes(char *w, const char *from, size_t n, size_t readable) {
  if (n <= kCopyBlock && readable >= kCopyBlock) {
    std::memcpy(w, from, kCopyBlock);
    return w + n;
  }
  if (n > kCopyBlock) return static_cast<char *>(std::memcpy(w, from, n)) + n;
  for (size_t i = 0; i < n; ++i) w[i] = from[i];
  return w + n;
}

// The new text of a part, written while its occurrences are planned: each
// edit of a node (its raw bytes [from, to) giving way to a replacement or
// to nothing) is carried out as it comes, so no edit is stored. Edits come
// node after node in document order and, within a node, in increasing
// offset, as occurrences are planned in text order and never overlap; the
// writer holds them to that.
//
// Every byte from `copy` (the first not yet written) up to a node with
// edits is copied as stored, then the node's start tag and its new content.
// When the node is done: an element left empty disappears, and with it its
// run when the run holds nothing else; a new content beginning or ending in
// white space gets xml:space="preserve" unless the tag has an xml:space;
// and a node whose element, or whose run it would take along, begins
// before `copy` is left as already written. The node is written before
// that is known and cut back after, which the rare cases pay for.
class PartWriter {
 public:
  PartWriter(const char *xml, size_t len, const std::string_view *reps, docx_buf *out)
      : start_(xml), copy_(xml), end_(xml + len), first_room_(len + 1), reps_(reps), out_(out) {}

  // The paragraph whose nodes the next edits name.
  void set_map(const ParagraphMap *m) {
    m_ = m;
    open_ = kNone;
    next_ = 0;
  }

  // Raw bytes [from, to) of node k give way to replacement rep (kNoText:
  // to nothing). 0, or -1 with the error text set. Replacements are
  // followed by kCopyBlock readable bytes (append_escaped).
  [[gnu::always_inline]] int edit(size_t k, size_t from, size_t to, uint32_t rep) {
    if (k != open_ && begin(k) != 0) return -1;
    if (from < pos_ || to > raw_len_ || to < from) return overlap();
    if (!skip_) {
      const std::string_view r = replacement(rep);
      if (room(from - pos_ + r.size() + kCopyBlock) != 0) return -1;
      const char *src = raw_ + pos_;
      char *w = copy_bytes(out_->data + out_->len, src, from - pos_, static_cast<size_t>(end_ - src));
      w = copy_bytes(w, r.data(), r.size(), kCopyBlock);
      out_->len = static_cast<uint64_t>(w - out_->data);
    }
    pos_ = to;
    return 0;
  }

  // The replacement that rep names, followed by kCopyBlock readable bytes.
  std::string_view replacement(uint32_t rep) const {
    return rep == kNoText ? std::string_view(kNothing, 0) : reps_[rep];
  }

  // A run of edits of one node written through a window: the output's end
  // and the node's raw bytes held in the caller's locals, where edit()
  // must reload them from the output record after every byte it writes
  // (any char store may alias them). The caller's window must stay its
  // own (its address given to nothing the compiler cannot see through),
  // so windows go in and out by value. While one is open nothing else of
  // the writer is called; close_window hands its state back.
  struct Window {
    char *w = nullptr;          // where the next byte goes
    char *room_end = nullptr;   // w may move up to here (the terminator's byte beyond)
    const char *raw = nullptr;  // the node's raw content
    size_t readable = 0;        //   and the bytes readable from there, to the part's end
    size_t pos = 0;             // raw bytes before pos are written
  };
  // A window on node k, in *rc 1; 0 where the node is left as already
  // written (its edits then go through edit()), -1 on failure.
  Window open_window(size_t k, int *rc) {
    Window win;
    *rc = k != open_ && begin(k) != 0 ? -1 : skip_ ? 0 : 1;
    if (*rc != 1) return win;
    win.raw = raw_;
    win.readable = static_cast<size_t>(end_ - raw_);
    win.pos = pos_;
    return pointed(win);
  }
  void close_window(const Window &win) {
    out_->len = static_cast<uint64_t>(win.w - out_->data);
    pos_ = win.pos;
  }
  // edit() through the window: raw bytes [from, to) of its node give way
  // to r. The caller keeps the order edit() checks: from not before the
  // last edit's to, to within the node.
  [[gnu::always_inline]] int edit_in(Window &win, size_t from, size_t to, std::string_view r) {
    const size_t pos = win.pos;
    const size_t gap = from - pos;
    const size_t need = gap + r.size() + kCopyBlock;
    if (static_cast<size_t>(win.room_end - win.w) < need) {
      int rc = 0;
      win = grown(win, need, &rc);
      if (rc != 0) return -1;
    }
    char *o = copy_bytes(win.w, win.raw + pos, gap, win.readable - pos);
    win.w = copy_bytes(o, r.data(), r.size(), kCopyBlock);
    win.pos = to;
    return 0;
  }

  // Ends the node being written, if any. Most often the node keeps some
  // content and needs no xml:space it lacks: then the rest of its raw
  // content and its end tag are stored bytes like those after it, and
  // `copy` is left at them, so that they go out with the next stored bytes
  // in one copy.
  int finish() {
    if (open_ == kNone) return 0;
    open_ = kNone;
    if (skip_) return 0;
    const size_t rest = raw_len_ - pos_;
    const size_t written = static_cast<size_t>(out_->len) - content_at_;
    if (written + rest != 0) {
      const char first = written ? out_->data[content_at_] : raw_[pos_];
      const char last = rest ? raw_[raw_len_ - 1] : out_->data[out_->len - 1];
      if ((!is_xml_space(first) && !is_xml_space(last)) || has_xml_space(node_)) {
        copy_ = raw_ + pos_;
        return 0;
      }
    }
    if (room(raw_len_ - pos_ + kPreserve.size() + kEndT.size()) != 0) return -1;
    std::memcpy(out_->data + out_->len, raw_ + pos_, raw_len_ - pos_);
    out_->len += raw_len_ - pos_;
    const size_t content_len = out_->len - content_at_;
    if (content_len == 0) {
      const bool whole_run = node_.run_start && run_simple_;
      const char *region = whole_run ? node_.run_start : node_.t_start;
      if (region < start_copy_) {
        out_->len = start_len_;
        copy_ = start_copy_;
      } else {
        out_->len = start_len_ + static_cast<uint64_t>(region - start_copy_);
        copy_ = whole_run ? node_.run_end : node_.t_end;
      }
      out_->data[out_->len] = '\0';
      return 0;
    }
    char *content = out_->data + content_at_;
    if ((is_xml_space(content[0]) || is_xml_space(content[content_len - 1])) && !has_xml_space(node_)) {
      // In before the '>' that ends the start tag.
      std::memmove(content - 1 + kPreserve.size(), content - 1, content_len + 1);
      std::memcpy(content - 1, kPreserve.data(), kPreserve.size());
      out_->len += kPreserve.size();
    }
    std::memcpy(out_->data + out_->len, kEndT.data(), kEndT.size());
    out_->len += kEndT.size();
    out_->data[out_->len] = '\0';
    copy_ = node_.t_end;
    return 0;
  }

  // Whether anything of the part was written anew: every first change
  // moves `copy` on from the part's start.
  bool changed() const { return copy_ != start_; }
  // The rest of the part after the last change.
  int close_part() { return append_stored(end_); }
  // The part's bytes from `at` on are `rest`, written anew elsewhere: what
  // stands before `at` is copied as stored, then `rest`.
  int join(const char *at, std::string_view rest) {
    if (reserve_first() != 0) return -1;
    if (append_stored(at) != 0 || room(rest.size()) != 0) return -1;
    std::memcpy(out_->data + out_->len, rest.data(), rest.size());
    out_->len += rest.size();
    out_->data[out_->len] = '\0';
    copy_ = end_;
    return 0;
  }
  // The part's stored bytes up to `at` after what was written: the
  // output is then the new text of [xml, at).
  int stored_up_to(const char *at) {
    if (reserve_first() != 0) return -1;
    return append_stored(at);
  }
  const char *copy() const { return copy_; }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr char kNothing[kCopyBlock] = {};  // the empty replacement, readable as the others

  [[gnu::noinline]] int begin(size_t k) {
    if (finish() != 0) return -1;
    if (k < next_) return overlap();
    open_ = k;
    next_ = k + 1;
    const TextNode &n = m_->nodes[k];
    node_ = places(m_->base, n);
    raw_ = node_.raw_begin;
    raw_len_ = raw_length(n);
    run_simple_ = n.run_simple;
    pos_ = 0;
    skip_ = node_.t_start < copy_;
    if (skip_) return 0;
    if (reserve_first() != 0) return -1;
    start_len_ = static_cast<size_t>(out_->len);
    start_copy_ = copy_;
    if (append_stored(node_.t_gt + 1) != 0) return -1;  // the start tag's '>' too
    content_at_ = static_cast<size_t>(out_->len);
    return 0;
  }

  Window pointed(Window win) const {
    win.w = out_->data + out_->len;
    win.room_end = out_->data + out_->cap - 1;
    return win;
  }
  [[gnu::noinline]] Window grown(Window win, size_t n, int *rc) {
    close_window(win);
    *rc = room(n);
    return pointed(win);
  }

  // At the first change: the new text is the old one and a little, nearly
  // always, so room for the whole part is reserved at once. As far as the
  // old text reaches, the output will be written, so that much is backed
  // by large pages where the system grants them: a fault at every fresh
  // 4 KiB page would cost more than the copying into it. The room beyond
  // (the reserve rounds up) keeps small pages, so that a large page only
  // touched at its start does not count whole in the memory used.
  int reserve_first() {
    if (!first_room_) return 0;
    if (docx_buf_reserve(out_, first_room_) != 0) return -1;
    fdx::prefer_huge_pages(out_->data, first_room_);
    first_room_ = 0;
    return 0;
  }

  // The stored bytes [copy, to) into the output.
  int append_stored(const char *to) {
    const size_t n = static_cast<size_t>(to - copy_);
    if (room(n) != 0) return -1;
    std::memcpy(out_->data + out_->len, copy_, n);
    out_->len += n;
    out_->data[out_->len] = '\0';
    copy_ = to;
    return 0;
  }

  // Room for n more bytes and the terminator.
  int room(size_t n) {
    if (out_->cap - out_->len > n) return 0;
    return docx_buf_reserve(out_, static_cast<size_t>(out_->len) + n + 1);
  }

  static int overlap() {
    docx_set_error("internal: overlapping replace edits");
    return -1;
  }

  const char *start_;
  const char *copy_;  // the first byte of the part not yet written
  const char *end_;
  size_t first_room_;  // reserved at the first change, then 0
  const std::string_view *reps_;
  docx_buf *out_;
  const ParagraphMap *m_ = nullptr;
  size_t open_ = kNone;  // the node being written, or none
  size_t next_ = 0;      // nodes before it are done
  NodePlaces node_{};
  const char *raw_ = nullptr;
  size_t raw_len_ = 0;
  bool run_simple_ = false;
  size_t pos_ = 0;          // its raw bytes before pos_ are written
  bool skip_ = false;       // it begins before copy: nothing of it is written
  size_t start_len_ = 0;    // the output's length before the node was begun
  const char *start_copy_ = nullptr;  //   and `copy` then
  size_t content_at_ = 0;   // where its new content starts in the output
};

}  // namespace fdx::replace_detail

#endif
