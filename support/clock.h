// The wall clock, read through gettimeofday, and the monotonic clock that
// waits and time limits are measured on.
#pragma once
#include <cstdint>

// Seconds since the epoch; 0 when the clock cannot be read.
int64_t vorl_gettimeofday_seconds();
// Seconds * 1000000 + microseconds; 0 when the clock cannot be read.
int64_t vorl_gettimeofday_useconds();

// Nanoseconds on the monotonic clock, which does not move when the wall clock
// is set: waits and limits are measured on it.
int64_t vorl_monotonic_ns();
// Milliseconds from now until deadline_ns (a vorl_monotonic_ns reading),
// rounded up so that a wait of that length reaches the deadline; 0 once it
// has passed, at most INT_MAX.
int vorl_ms_until(int64_t deadline_ns);
