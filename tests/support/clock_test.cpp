// The wall clock readers, and their report when the clock cannot be read.
#include "support/clock.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>

#include "tests/common/log_capture.h"

// The clock fails on demand: this program's own gettimeofday comes first in
// symbol lookup and passes every other call on to the real one.
namespace {
std::atomic<int> refuse_clock{0};
}

extern "C" int gettimeofday(struct timeval* __restrict now, void* __restrict zone) noexcept {
  using real_gettimeofday = int (*)(struct timeval*, void*);
  static real_gettimeofday real = reinterpret_cast<real_gettimeofday>(dlsym(RTLD_NEXT, "gettimeofday"));
  if (refuse_clock.exchange(0)) {
    errno = EFAULT;
    return -1;
  }
  return real(now, zone);
}

namespace {

int64_t realtime_seconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(wall_clock, AgreesWithTheSystemClock) {
  int64_t before = realtime_seconds();
  int64_t seconds = vorl_gettimeofday_seconds();
  int64_t useconds = vorl_gettimeofday_useconds();
  int64_t after = realtime_seconds();
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_GE(useconds / 1000000, before);
  EXPECT_LE(useconds / 1000000, after);
  EXPECT_GE(vorl_gettimeofday_useconds(), useconds);
}

TEST(wall_clock, AnUnreadableClockGivesZeroAndIsReported) {
  struct failure_case {
    int64_t (*read)();
    const char* message;
  };
  const failure_case cases[] = {
      {vorl_gettimeofday_seconds, "Error in vorl_gettimeofday_seconds(), syscall failed.\n"},
      {vorl_gettimeofday_useconds, "Error in vorl_gettimeofday_useconds(), syscall failed.\n"},
  };
  for (const failure_case& c : cases) {
    log_capture log;
    refuse_clock = 1;
    EXPECT_EQ(c.read(), 0) << c.message;
    EXPECT_EQ(log.text(), c.message);
    EXPECT_GT(c.read(), 0) << "the next reading works again";
  }
}

}  // namespace

// Waits are cut to whole milliseconds; a wait must never end before its
// deadline, so what is left is rounded up, and a passed deadline leaves 0.
// The clock moves on between setting a deadline and reading what is left
// (by more than a millisecond on a busy machine), so each answer is held to
// what was left at the two readings around it: rounded down it would fall
// below the lower bound.
TEST(monotonic_clock, MillisecondsUntilADeadlineRoundUp) {
  const int64_t start = vorl_monotonic_ns();
  const auto whole_ms_up = [](int64_t ns) -> int64_t { return ns <= 0 ? 0 : (ns + 999999) / 1000000; };
  const auto as_answer = [](int64_t ms) -> int64_t { return ms > INT_MAX ? INT_MAX : ms; };
  struct {
    const char* name;
    int64_t from_now_ns;
  } cases[] = {
      {"passed", -5000000},
      {"an hour ahead, read a moment later, rounds up to the hour", 1000000000LL * 3600},
      {"a fraction of a millisecond", 300000},
      {"beyond the int range", 1000000LL * INT_MAX * 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = vorl_monotonic_ns();
    const int64_t deadline = before + c.from_now_ns;
    const int ms = vorl_ms_until(deadline);
    const int64_t after = vorl_monotonic_ns();
    EXPECT_GE(ms, as_answer(whole_ms_up(deadline - after)));
    EXPECT_LE(ms, as_answer(whole_ms_up(deadline - before)));
  }
  // 2.5 ms ahead: whatever part of it is still ahead when read, the answer
  // covers it (3 ms at most, and never 0 while the deadline is ahead).
  int64_t deadline = vorl_monotonic_ns() + 2500000;
  int ms = vorl_ms_until(deadline);
  int64_t after = vorl_monotonic_ns();
  if (after < deadline) {
    EXPECT_GE(static_cast<int64_t>(ms) * 1000000, deadline - after);
  }
  EXPECT_LE(ms, 3);
  EXPECT_GE(vorl_monotonic_ns(), start);
}
