// A hint for large blocks that are written through once, as an inflated
// document part is: back them with 2 MiB pages where the system grants them
// on request.
//
// The first write to each 4 KiB page of a fresh block is a page fault; for
// a part of a hundred megabytes, inflated at about a gigabyte a second,
// those faults cost a quarter of the time. With 2 MiB pages there are 512
// times fewer. Only a hint: where it is refused (no
// transparent huge pages, or a block too small to hold an aligned 2 MiB
// page) nothing changes.
#ifndef FENNWICK_HUGE_PAGES_H
#define FENNWICK_HUGE_PAGES_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace fdx {

constexpr size_t kHugePageHintMin = 8u << 20;

inline void prefer_huge_pages(void *block, size_t n) noexcept {
  if (!block || n < kHugePageHintMin) return;
  constexpr uintptr_t kPage = 4096;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + n) & ~(kPage - 1);
  madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace fdx

#endif
