// Memory for one parse of cmark-gfm. A large text becomes millions of
// nodes and text buffers; taking them from big blocks and dropping the
// blocks at once costs a fraction of allocating and freeing each, which
// otherwise is a fifth of the whole write.
#ifndef FENNWICK_PARSE_ARENA_H
#define FENNWICK_PARSE_ARENA_H

#include <cmark-gfm.h>

#include <cstddef>
#include <vector>

namespace fdx {

// cmark_mem has no context pointer, so the allocator's functions find the
// arena through the calling thread: a thread allocates from the arena it
// holds a Use of, one at a time, and an arena is used by one thread at a
// time. cmark-gfm allocates also while a tree is read (its iterators, the
// literals it completes), so a thread walking a tree holds a Use of the
// tree's arena too. Everything allocated from an arena dies with it or at
// its reset, so a tree parsed with it must not outlive either (nor be
// freed node by node: a freed allocation's room serves the next one of its
// size, or rolls the block back when it was the most recent).
class ParseArena {
 public:
  // Sized for a text of `text_size` bytes.
  explicit ParseArena(size_t text_size) noexcept;
  ~ParseArena();
  ParseArena(const ParseArena &) = delete;
  ParseArena &operator=(const ParseArena &) = delete;

  // The calling thread's allocations go to `arena` while this lives.
  class Use {
   public:
    explicit Use(ParseArena &arena) noexcept;
    ~Use();
    Use(const Use &) = delete;
    Use &operator=(const Use &) = delete;

   private:
    ParseArena *outer_;
  };

  // The allocator to give cmark_parser_new_with_mem. Like cmark-gfm's
  // own, it aborts the process when memory runs out.
  cmark_mem *mem() noexcept;

  // Drops everything handed out at once, keeping the blocks: the next
  // parse writes over memory the last one brought into the cache, with no
  // new pages to fault in.
  void reset() noexcept;

  void *allocate(size_t n) noexcept;
  void *reallocate(void *p, size_t n) noexcept;
  void release(void *p) noexcept;

 private:
  struct Block {
    char *data;
    size_t size;
    size_t used;
  };
  // Freed allocations of up to kFreeClasses * 16 bytes, one list per size
  // rounded up to 16, linked through their first bytes. The inline parser
  // frees a third of what it allocates (nodes it merges, delimiters,
  // scratch buffers) out of order; taken again, those bytes are pages the
  // tree need not fault in.
  static constexpr size_t kFreeClasses = 32;
  struct FreeRoom {
    FreeRoom *next;
  };

  // Blocks before current_ are full for this round, those after it unused.
  std::vector<Block> blocks_;
  size_t current_ = 0;
  char *last_ = nullptr;  // the most recent allocation, which may grow or shrink in place
  size_t block_size_;
  FreeRoom *free_[kFreeClasses] = {};
};

}  // namespace fdx

#endif
