// The parse arena hands out, grows and takes back memory as cmark-gfm
// asks, in any order: these checks hold every live allocation to its own
// bytes through random sequences of those requests (room reused after a
// free must never be room still in use), and show that freed room is what
// the next allocation of its size takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "write/parse_arena.h"

namespace {

struct Live {
  unsigned char *p;
  size_t n;
  unsigned char fill;
};

bool intact(const Live &a) {
  for (size_t i = 0; i < a.n; ++i)
    if (a.p[i] != a.fill) return false;
  return true;
}

TEST(ParseArena, LiveAllocationsKeepTheirBytesThroughAnyRequests) {
  std::mt19937 rng(7);
  // Blocks of the least size: a round's allocations fill several.
  fdx::ParseArena arena(0);
  for (int round = 0; round < 3; ++round) {
    std::vector<Live> live;
    unsigned char next_fill = 1;
    for (int op = 0; op < 20000; ++op) {
      const unsigned kind = rng() % 8;
      // Mostly the sizes of nodes and scratch buffers, now and then one
      // larger than a block.
      const size_t n = rng() % 1000 == 0 ? (size_t{1} << 20) + rng() % 5000 : rng() % 600;
      if (kind < 4 || live.empty()) {
        auto *p = static_cast<unsigned char *>(arena.allocate(n));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::memset(p, next_fill, n);
        live.push_back({p, n, next_fill});
      } else {
        // The newest allocation half the time: the one that grows and
        // shrinks in place.
        const size_t i = rng() % 2 ? live.size() - 1 : rng() % live.size();
        Live a = live[i];
        ASSERT_TRUE(intact(a)) << "round " << round << " op " << op;
        if (kind < 6) {
          auto *q = static_cast<unsigned char *>(arena.reallocate(a.p, n));
          ASSERT_NE(q, nullptr);
          for (size_t k = 0; k < std::min(n, a.n); ++k) ASSERT_EQ(q[k], a.fill);
          std::memset(q, next_fill, n);
          live[i] = {q, n, next_fill};
        } else {
          arena.release(a.p);
          live.erase(live.begin() + static_cast<long>(i));
        }
      }
      next_fill = static_cast<unsigned char>(next_fill % 251 + 1);
    }
    for (const Live &a : live) ASSERT_TRUE(intact(a)) << "round " << round;
    arena.reset();
  }
}

TEST(ParseArena, FreedRoomServesTheNextAllocationOfItsSize) {
  fdx::ParseArena arena(0);
  void *a = arena.allocate(168);
  void *b = arena.allocate(40);
  arena.allocate(24);
  // Neither is the newest: their room waits for a request of its size.
  arena.release(a);
  arena.release(b);
  EXPECT_EQ(arena.allocate(40), b);
  EXPECT_EQ(arena.allocate(161), a);  // rounded to the same 16 bytes
  void *c = arena.allocate(168);
  EXPECT_NE(c, a);
  // A reset forgets freed room with everything else: the next allocation
  // starts the first block again.
  void *d = arena.allocate(64);
  arena.allocate(8);
  arena.release(d);
  arena.reset();
  EXPECT_EQ(arena.allocate(64), a);
}

}  // namespace
