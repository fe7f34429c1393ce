#include "write/parse_arena.h"

#include "common/huge_pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace fdx {
namespace {

thread_local ParseArena *t_arena = nullptr;

constexpr size_t kAlign = 16;
constexpr size_t kHeader = kAlign;  // holds the allocation's size
constexpr size_t kMinBlock = size_t{1} << 20;
constexpr size_t kMaxBlock = size_t{64} << 20;

size_t rounded(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
// An allocation of n bytes holds rounded(n) (n == 0 taking one): its free
// list, by that room.
size_t room_class(size_t n) { return rounded(n == 0 ? 1 : n) / kAlign - 1; }
size_t &size_of(void *p) { return *reinterpret_cast<size_t *>(static_cast<char *>(p) - kHeader); }

// cmark-gfm takes every allocation for granted (its own allocator aborts
// when one fails), so these do the same rather than hand it a null.
void *checked(void *p) {
  if (!p) std::abort();
  return p;
}

void *arena_calloc(size_t count, size_t size) {
  if (size && count > SIZE_MAX / size) std::abort();
  void *p = checked(t_arena->allocate(count * size));
  std::memset(p, 0, count * size);
  return p;
}
void *arena_realloc(void *p, size_t n) { return checked(t_arena->reallocate(p, n)); }
void arena_free(void *p) { t_arena->release(p); }

cmark_mem g_arena_mem = {arena_calloc, arena_realloc, arena_free};

}  // namespace

ParseArena::ParseArena(size_t text_size) noexcept {
  // The tree takes about ten times the text; blocks of half the text's
  // size keep their number small without holding much unused.
  block_size_ = text_size / 2 < kMinBlock ? kMinBlock : text_size / 2 > kMaxBlock ? kMaxBlock : text_size / 2;
}

ParseArena::~ParseArena() {
  for (const Block &b : blocks_) std::free(b.data);
}

ParseArena::Use::Use(ParseArena &arena) noexcept : outer_(t_arena) { t_arena = &arena; }
ParseArena::Use::~Use() { t_arena = outer_; }

cmark_mem *ParseArena::mem() noexcept { return &g_arena_mem; }

void ParseArena::reset() noexcept {
  for (Block &b : blocks_) b.used = 0;
  current_ = 0;
  last_ = nullptr;
  for (FreeRoom *&f : free_) f = nullptr;
}

void *ParseArena::allocate(size_t n) noexcept {
  if (n > SIZE_MAX / 2) return nullptr;
  // Freed room of the same size first. It is not last_: growing it in
  // place would run over what follows it.
  const size_t cls = room_class(n);
  if (cls < kFreeClasses && free_[cls]) {
    FreeRoom *f = free_[cls];
    free_[cls] = f->next;
    size_of(f) = n;
    return f;
  }
  const size_t need = kHeader + rounded(n == 0 ? 1 : n);
  // Blocks passed over keep their room unused until the next round.
  while (current_ < blocks_.size() && blocks_[current_].size - blocks_[current_].used < need) ++current_;
  if (current_ == blocks_.size()) {
    const size_t size = need > block_size_ ? need : block_size_;
    char *data = static_cast<char *>(std::malloc(size));
    if (!data) return nullptr;
    prefer_huge_pages(data, size);
    try {
      blocks_.push_back({data, size, 0});
    } catch (const std::bad_alloc &) {
      std::free(data);
      return nullptr;
    }
  }
  Block &b = blocks_[current_];
  char *p = b.data + b.used + kHeader;
  b.used += need;
  size_of(p) = n;
  last_ = p;
  return p;
}

void *ParseArena::reallocate(void *p, size_t n) noexcept {
  if (!p) return allocate(n);
  const size_t old = size_of(p);
  if (p == last_) {
    // The newest allocation grows or shrinks where it is when its block
    // has the room.
    Block &b = blocks_[current_];
    const size_t start = static_cast<size_t>(static_cast<char *>(p) - b.data);
    if (n <= SIZE_MAX / 2 && start + rounded(n == 0 ? 1 : n) <= b.size) {
      b.used = start + rounded(n == 0 ? 1 : n);
      size_of(p) = n;
      return p;
    }
  } else if (n <= old) {
    return p;
  }
  void *q = allocate(n);
  if (!q) return nullptr;
  std::memcpy(q, p, old < n ? old : n);
  release(p);
  return q;
}

void ParseArena::release(void *p) noexcept {
  if (!p) return;
  if (p == last_) {
    // The newest allocation's room goes back to its block: the parser
    // frees most of its scratch buffers right after it made them.
    Block &b = blocks_[current_];
    b.used = static_cast<size_t>(static_cast<char *>(p) - b.data) - kHeader;
    last_ = nullptr;
    return;
  }
  const size_t cls = room_class(size_of(p));
  if (cls >= kFreeClasses) return;
  FreeRoom *f = static_cast<FreeRoom *>(p);
  f->next = free_[cls];
  free_[cls] = f;
}

}  // namespace fdx
