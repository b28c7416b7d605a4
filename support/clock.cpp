// The wall clock in seconds and microseconds since the epoch, and the
// monotonic clock for waits.
#include "support/clock.h"

#include <climits>
#include <ctime>
#include <sys/time.h>

#include "support/log.h"

// Reads the wall clock through gettimeofday, logging and answering 0 when the call fails, and the
// monotonic clock through clock_gettime; vorl_ms_until turns a monotonic deadline into a wait in
// whole milliseconds.
int64_t vorl_gettimeofday_seconds() {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) {
    vorl_log("Error in vorl_gettimeofday_seconds(), syscall failed.", 4, 1);
    return 0;
  }
  return static_cast<int64_t>(now.tv_sec);
}

int64_t vorl_gettimeofday_useconds() {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) {
    vorl_log("Error in vorl_gettimeofday_useconds(), syscall failed.", 4, 1);
    return 0;
  }
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

int64_t vorl_monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int vorl_ms_until(int64_t deadline_ns) {
  int64_t left = deadline_ns - vorl_monotonic_ns();
  if (left <= 0) return 0;
  // Rounded up so the wait never ends early: 1 ns left gives 1 ms, and 1000001 ns gives 2 ms.
  int64_t ms = (left + 999999) / 1000000;
  // Held at INT_MAX for a deadline too far ahead to fit an int.
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}
