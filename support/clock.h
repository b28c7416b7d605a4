// The wall clock, read through gettimeofday.
#pragma once
#include <cstdint>

// Seconds since the epoch; 0 when the clock cannot be read.
int64_t vorl_gettimeofday_seconds();
// Seconds * 1000000 + microseconds; 0 when the clock cannot be read.
int64_t vorl_gettimeofday_useconds();
