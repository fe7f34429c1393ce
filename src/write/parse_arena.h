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
// arena through the calling thread: an arena is in use on the thread that
// created it, from its construction to its end, and a thread uses one
// arena at a time. Everything allocated from it dies with it, so a tree
// parsed with it must not outlive it (nor be freed node by node: freeing
// is a no-op but for the block most recently handed out).
class ParseArena {
 public:
  // Sized for a text of `text_size` bytes.
  explicit ParseArena(size_t text_size) noexcept;
  ~ParseArena();
  ParseArena(const ParseArena &) = delete;
  ParseArena &operator=(const ParseArena &) = delete;

  // The allocator to give cmark_parser_new_with_mem. Like cmark-gfm's
  // own, it aborts the process when memory runs out.
  cmark_mem *mem() noexcept;

  void *allocate(size_t n) noexcept;
  void *reallocate(void *p, size_t n) noexcept;
  void release(void *p) noexcept;

 private:
  struct Block {
    char *data;
    size_t size;
    size_t used;
  };
  std::vector<Block> blocks_;
  char *last_ = nullptr;  // the most recent allocation, which may grow or shrink in place
  ParseArena *outer_;
  size_t block_size_;
};

}  // namespace fdx

#endif
