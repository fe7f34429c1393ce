// The command's mktime against glibc's own (timelocal), field by field, in
// the zone the test runs in (ctest runs it in UTC, where the command's
// answer is arithmetic, and in Europe/Berlin, where glibc answers behind a
// memo).
#include <gtest/gtest.h>
#include <time.h>

#include <random>

namespace {

struct tm glibc(struct tm t, time_t &result) {
  result = timelocal(&t);
  return t;
}

void expect_same(const struct tm &in) {
  struct tm ours = in, theirs;
  time_t want;
  theirs = glibc(in, want);
  const time_t got = mktime(&ours);
  ASSERT_EQ(got, want) << in.tm_year << "-" << in.tm_mon << "-" << in.tm_mday << " " << in.tm_hour << ":"
                       << in.tm_min << ":" << in.tm_sec << " dst " << in.tm_isdst;
  EXPECT_EQ(ours.tm_year, theirs.tm_year);
  EXPECT_EQ(ours.tm_mon, theirs.tm_mon);
  EXPECT_EQ(ours.tm_mday, theirs.tm_mday);
  EXPECT_EQ(ours.tm_hour, theirs.tm_hour);
  EXPECT_EQ(ours.tm_min, theirs.tm_min);
  EXPECT_EQ(ours.tm_sec, theirs.tm_sec);
  EXPECT_EQ(ours.tm_wday, theirs.tm_wday);
  EXPECT_EQ(ours.tm_yday, theirs.tm_yday);
  EXPECT_EQ(ours.tm_isdst, theirs.tm_isdst);
  EXPECT_EQ(ours.tm_gmtoff, theirs.tm_gmtoff);
  EXPECT_STREQ(ours.tm_zone, theirs.tm_zone);
}

// The fields libzip makes of DOS times, out-of-range values included (a
// DOS time can say second 62, minute 63, hour 31, month 15, day 0), and a
// few from well outside that range.
TEST(CommandMktime, AgreesWithGlibc) {
  std::mt19937 rng(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 20000; ++i) {
    struct tm t {};
    t.tm_year = pick(80, 207);
    t.tm_mon = pick(-1, 14);
    t.tm_mday = pick(0, 31);
    t.tm_hour = pick(0, 31);
    t.tm_min = pick(0, 63);
    t.tm_sec = pick(0, 62);
    t.tm_isdst = pick(-1, 1);
    expect_same(t);
    if (HasFatalFailure()) return;
    expect_same(t);  // asked again: the memo's answer where there is one
  }
  for (int year : {-1000, 0, 69, 250, 8000}) {
    struct tm t {};
    t.tm_year = year;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    expect_same(t);
  }
}

}  // namespace
