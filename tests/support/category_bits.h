// Checks that every message an operation writes carries exactly its one
// category bit: with every other bit masked only that bit's messages are
// written, and with that bit masked only the others.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/log.h"
#include "tests/common/log_capture.h"

struct logged_message {
  int bit;
  std::string text;  // as passed to the log, without the line end the log adds
};

struct message_bits_case {
  const char* name;
  // Runs the operation on fresh input each time; it is called twice per bit.
  std::function<void()> provoke;
  std::vector<logged_message> messages;  // in the order written
};

inline void expect_category_bits(const message_bits_case& c) {
  SCOPED_TRACE(c.name);
  std::set<int> bits;
  for (const logged_message& m : c.messages) bits.insert(m.bit);
  ASSERT_FALSE(bits.empty());
  for (int bit : bits) {
    SCOPED_TRACE(bit);
    std::string kept;
    std::string others;
    for (const logged_message& m : c.messages) (m.bit == bit ? kept : others) += m.text + "\n";
    log_capture log;
    vorl_log_set_mask(~bit);
    c.provoke();
    EXPECT_EQ(log.text(), kept);
    log.clear();
    vorl_log_set_mask(bit);
    c.provoke();
    EXPECT_EQ(log.text(), others);
  }
}
