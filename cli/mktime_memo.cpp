// The command's own mktime: glibc's, without its lock where that can be.
//
// libzip (1.7) converts the DOS time of every entry of every archive it
// opens with mktime(), and glibc's mktime takes the process-wide time-zone
// lock several times a call. A batch run opens documents on all its
// threads at once, a few dozen entries each, and on that one lock the
// threads queue so badly that eight of them went no faster than one. The
// executable's definition is the one libzip binds to:
//
//   - where local time is UTC over the whole range DOS times can name (as
//     on most servers), the conversion is arithmetic, done here;
//   - elsewhere glibc answers (under its other name, timelocal), behind a
//     per-thread memo of its last answers: most entries of a package carry
//     the same time.
//
// The results are those of glibc's mktime, normalised fields included; a
// remembered answer is the answer because the command never changes its
// time zone.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian; m is
// 1..12), and back.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t &y, int64_t &m, int64_t &d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The zone's name in UTC, or null when local time is not UTC at the start
// and middle of every year from 1970 to 2108 (a DOS time's range).
const char *utc_zone_name() {
  static const char *const name = [] () -> const char * {
    tzset();
    const char *zone = nullptr;
    for (int64_t year = 1970; year <= 2108; ++year) {
      for (int64_t month : {1, 7}) {
        const time_t t = static_cast<time_t>(days_from_civil(year, month, 1) * 86400);
        struct tm local;
        if (!localtime_r(&t, &local) || local.tm_gmtoff != 0 || local.tm_isdst > 0) return nullptr;
        zone = local.tm_zone;
      }
    }
    return zone;
  }();
  return name;
}

time_t utc_mktime(struct tm *t, const char *zone) {
  int64_t year = t->tm_year + int64_t{1900};
  int64_t month = t->tm_mon;
  year += floor_div(month, 12);
  month -= floor_div(month, 12) * 12;
  const int64_t secs = (days_from_civil(year, month + 1, 1) + t->tm_mday - 1) * 86400 + t->tm_hour * int64_t{3600} +
                       t->tm_min * int64_t{60} + t->tm_sec;
  const int64_t days = floor_div(secs, 86400);
  const int64_t rest = secs - days * 86400;
  int64_t y, m, d;
  civil_from_days(days, y, m, d);
  t->tm_year = static_cast<int>(y - 1900);
  t->tm_mon = static_cast<int>(m - 1);
  t->tm_mday = static_cast<int>(d);
  t->tm_hour = static_cast<int>(rest / 3600);
  t->tm_min = static_cast<int>(rest / 60 % 60);
  t->tm_sec = static_cast<int>(rest % 60);
  t->tm_wday = static_cast<int>(days + 4 - floor_div(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
  t->tm_yday = static_cast<int>(days - days_from_civil(y, 1, 1));
  t->tm_isdst = 0;
  t->tm_gmtoff = 0;
  t->tm_zone = zone;
  return static_cast<time_t>(secs);
}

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

// Within the range the UTC check covers, and not asking for summer time
// (glibc moves such a time back an hour even in UTC, libzip never asks
// for it); glibc decides the rest.
bool in_checked_range(const struct tm &t) {
  return t.tm_isdst <= 0 && t.tm_year >= 70 && t.tm_year <= 208 && t.tm_mon >= 0 && t.tm_mon <= 11 && t.tm_mday >= 0 &&
         t.tm_mday <= 32 && t.tm_hour >= 0 && t.tm_hour <= 31 && t.tm_min >= 0 && t.tm_min <= 63 && t.tm_sec >= 0 &&
         t.tm_sec <= 63;
}

}  // namespace

extern "C" time_t mktime(struct tm *t) {
  if (const char *zone = utc_zone_name(); zone && in_checked_range(*t)) return utc_mktime(t, zone);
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
