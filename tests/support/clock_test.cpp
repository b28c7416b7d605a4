// The wall clock readers, and their report when the clock cannot be read.
#include "support/clock.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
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
