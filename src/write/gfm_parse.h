// cmark-gfm's parse of the styled writer's text: one piece at a time (see
// gfm_pieces.h), each into an arena of its own, the pieces ahead of the
// walk parsed on the caller's thread and, when one is lent, a helper.
//
// cmark-gfm keeps the characters its inline parser stops at in one table
// for the whole process, and each parse's last step sets its extensions'
// characters there and clears them again when done: two such steps at
// once lose strike-through and bare links in one of them. So that step
// (cmark_parser_finish) is taken under a process-wide lock, by every
// thread and every call; the block parse before it runs freely.
#ifndef FENNWICK_GFM_PARSE_H
#define FENNWICK_GFM_PARSE_H

#include <cmark-gfm.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/helper_thread.h"
#include "write/parse_arena.h"

namespace fdx {

// The tree of `text` with the writer's extensions, allocated from the
// arena the calling thread holds a Use of (`arena`).
cmark_node *parse_markdown(std::string_view text, ParseArena &arena);

// The pieces of a text in order, each checked as every writer checks its
// text (xml_text.h) and parsed once, by whichever thread came to it first: next() parses on the calling thread what the helper
// has not taken, and waits only for a piece the helper is parsing. At most
// kAhead pieces are parsed and not yet walked, so the trees in memory stay
// a few pieces' worth. The helper's work never waits for the caller (a
// helper may run it at once, inside start): it parses what the window
// allows and returns, and next() hands it more as the walk moves on.
class PieceParser {
 public:
  // `ends` as markdown_piece_ends gives them; `helper` may be null.
  PieceParser(std::string_view text, const std::vector<size_t> &ends, const HelperThread *helper);
  ~PieceParser();
  PieceParser(const PieceParser &) = delete;
  PieceParser &operator=(const PieceParser &) = delete;

  // The next piece's tree, null after the last or at the first piece the
  // check refuses. The tree, and the calling thread's hold on its arena (a
  // Use), last until the next call.
  cmark_node *next();
  // next() met a piece the check refuses, and set the error text (the
  // message check_document_text gives for the whole text).
  bool failed() const { return failed_; }

 private:
  // Four: a tree is walked soon after its parse, while it is still in a
  // cache the walking thread reaches quickly, and five arenas' pages are
  // all a long text touches. Two leave the helper waiting for the walk.
  static constexpr size_t kAhead = 4;
  struct Slot {
    std::string_view text;
    std::unique_ptr<ParseArena> arena;
    cmark_node *doc = nullptr;
    bool ready = false;   // under lock_
    bool refused = false;  // the check refused the piece, which is not parsed
  };

  bool parse_one();
  static void parse_ahead(void *self) noexcept;
  void lend_more();

  std::string_view text_;
  std::vector<Slot> slots_;
  size_t largest_ = 0;
  const HelperThread *helper_;
  std::atomic<size_t> claimed_{0};  // pieces before this are taken
  std::atomic<size_t> walked_{0};   // pieces before this are walked and their arenas free
  size_t current_ = 0;              // the piece next() handed out last, or is to hand out
  bool started_ = false;            // next() has handed out slots_[current_]
  bool failed_ = false;
  std::optional<ParseArena::Use> use_;

  std::mutex lock_;
  std::condition_variable parsed_;
  std::vector<std::unique_ptr<ParseArena>> free_arenas_;  // under lock_
  bool lent_ = false;    // the helper was started and not yet waited for (this thread's only)
  bool helper_busy_ = false;  // under lock_: the helper's work has not returned yet
};

}  // namespace fdx

#endif
