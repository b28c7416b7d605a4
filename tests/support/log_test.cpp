// The log filter, the debug log file's states and messages, and the
// descriptor sink with its limiter and number formatters.
#include "support/log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/log_capture.h"

namespace {

struct filter_case {
  const char* name;
  int enabled;
  int mask;
  int level;
  int bits;
  bool written;
};

TEST(vorl_log_filter, writes_or_drops_by_enabled_mask_bits_and_level) {
  const filter_case cases[] = {
      {"plain bit at level 1", 1, 0, 1, 0x1, true},
      {"no bits", 1, 0, 5, 0, false},
      {"bits all masked", 1, 0x6, 5, 0x4, false},
      {"one bit left after mask", 1, 0x4, 1, 0x6, true},
      {"level 0 drops plain", 1, 0, 0, 0x2, false},
      {"negative level drops plain", 1, 0, -1, 0x2, false},
      {"verbose at level 2", 1, 0, 2, 0x100, false},
      {"verbose at level 3", 1, 0, 3, 0x100, true},
      {"verbose with plain bit at level 1", 1, 0, 1, 0x101, false},
      {"verbose with plain bit at level 3", 1, 0, 3, 0x101, true},
      {"verbose masked leaves plain bit", 1, 0x100, 1, 0x101, true},
      {"disabled", 0, 0, 5, 0x1, false},
      {"high bit at level 1", 1, 0, 1, 0x200, true},
  };
  for (const filter_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture capture(c.level);
    if (!c.enabled) vorl_log_disable();
    vorl_log_set_mask(c.mask);
    vorl_log("message", c.bits, 1);
    EXPECT_EQ(capture.text(), c.written ? "message\n" : "");
  }
}

}  // namespace
