// The wall clock in seconds and microseconds since the epoch.
#include "support/clock.h"

#include <sys/time.h>

#include "support/log.h"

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
