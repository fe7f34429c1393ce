// The command's own mktime: glibc's, with a per-thread memo in front.
//
// libzip (1.7) converts the DOS time of every entry of every archive it
// opens with mktime(), and glibc's mktime takes the process-wide time-zone
// lock several times a call. A batch run opens documents on all its
// threads at once, a few dozen entries each, and on that one lock the
// threads queue so badly that eight of them went no faster than one. The
// executable's definition is the one libzip binds to; it remembers the
// last answers per thread and asks glibc (under its other name, timelocal)
// only for a time it has not seen. Most entries of a package carry the same
// time, and many packages the same (1980-01-01), so nearly every call is
// answered without the lock.
//
// A remembered answer is the answer: the command never changes its time
// zone. The results are those of glibc's mktime, normalised fields
// included.
#include <time.h>

#include <cstddef>
#include <initializer_list>

namespace {

struct Memo {
  bool used = false;
  struct tm in {};   // the fields mktime reads
  struct tm out {};  // the fields as mktime left them
  time_t result = 0;
};

constexpr size_t kMemoSlots = 16;  // a power of two
thread_local Memo t_memo[kMemoSlots];

bool same_input(const struct tm &a, const struct tm &b) {
  return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
         a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_isdst == b.tm_isdst;
}

size_t slot_of(const struct tm &t) {
  size_t h = static_cast<size_t>(t.tm_year);
  for (int v : {t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_isdst}) h = h * 31 + static_cast<size_t>(v);
  return (h ^ (h >> 7)) & (kMemoSlots - 1);
}

}  // namespace

extern "C" time_t mktime(struct tm *t) {
  Memo &m = t_memo[slot_of(*t)];
  if (m.used && same_input(m.in, *t)) {
    *t = m.out;
    return m.result;
  }
  const struct tm in = *t;
  const time_t result = timelocal(t);
  if (result != static_cast<time_t>(-1)) m = Memo{true, in, *t, result};
  return result;
}
