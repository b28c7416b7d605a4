// The fixed string's cutting rules at the edge of its capacity.
#include "support/fixed_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The count is cast to size_t, so callers pass only zero or positive counts.
std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// A fixed string holding n characters 'a', not cut.
void fill(vorl_fixed_string& s, int n) {
  s.set(repeat('a', n).c_str());
  // ASSERT_EQ here ends only this helper on failure, not the calling test. It checks that a start
  // length of up to 5999 is held whole before the case appends.
  ASSERT_EQ(s.length, n);
}

// The length field and strlen are checked separately because they differ after a cut: a string
// that was offered 6000 characters reports length 6000 while holding 5999.
void expect_text(const vorl_fixed_string& s, const std::string& text, int length) {
  EXPECT_EQ(s.length, length);
  EXPECT_EQ(std::string(s.text), text);
  EXPECT_EQ(strlen(s.text), text.size());
}

TEST(vorl_fixed_string, starts_empty_and_clear_empties) {
  vorl_fixed_string s;
  expect_text(s, "", 0);
  s.set("abc");
  s.clear();
  expect_text(s, "", 0);
}

// The length counts what was offered, up to 6000, which is one past the 5999 characters kept, so
// 6000 marks a cut string. For example, 3000 plus 3000 gives length 6000 with 5999 held.
TEST(vorl_fixed_string, append_cuts_at_5999_characters) {
  struct {
    int start;     // characters already held
    int added;     // characters appended in one text
    int length;    // length afterwards
    int kept;      // characters held afterwards
  } cases[] = {
      {0, 5998, 5998, 5998}, {0, 5999, 5999, 5999}, {0, 6000, 6000, 5999},
      {0, 7000, 6000, 5999}, {5998, 1, 5999, 5999}, {5998, 2, 6000, 5999},
      {5999, 0, 5999, 5999}, {5999, 1, 6000, 5999}, {3000, 2999, 5999, 5999},
      {3000, 3000, 6000, 5999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.added);
    vorl_fixed_string s;
    fill(s, c.start);
    s.append(repeat('b', c.added).c_str());
    // For start 5998 with 2 added, the 6000 characters are cut to the first 5999: 5998 'a' and one
    // 'b'.
    expect_text(s, (repeat('a', c.start) + repeat('b', c.added)).substr(0, c.kept), c.length);
  }
}

// Once the length is 6000, neither append nor append_char adds a character or moves the length.
TEST(vorl_fixed_string, append_after_cut_adds_nothing) {
  vorl_fixed_string s;
  s.append(repeat('a', 6000).c_str());
  s.append("more");
  expect_text(s, repeat('a', 5999), 6000);
  s.append_char('x');
  expect_text(s, repeat('a', 5999), 6000);
}

TEST(vorl_fixed_string, append_null_writes_null_marker) {
  vorl_fixed_string s;
  // A null pointer is stored as the six characters of "(null)", by append and by set alike.
  s.append(nullptr);
  expect_text(s, "(null)", 6);
  s.set(nullptr);
  expect_text(s, "(null)", 6);
}

TEST(vorl_fixed_string, append_char_only_below_5999) {
  struct {
    int start;
    int length;
  } cases[] = {{0, 1}, {5997, 5998}, {5998, 5999}, {5999, 5999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    vorl_fixed_string s;
    fill(s, c.start);
    s.append_char('z');
    std::string want = repeat('a', c.start);
    // Only rows whose length grows expect the 'z'.
    if (c.length > c.start) want += 'z';
    expect_text(s, want, c.length);
  }
}

// A word ends at a space, tab or LF but not at a CR, and a leading space gives an empty word.
TEST(vorl_fixed_string, append_word_stops_at_word_end_and_cuts_to_5999) {
  const struct {
    const char* word;
    const char* text;
  } ends[] = {{"one two", "one"}, {"one\ttwo", "one"}, {"one\ntwo", "one"},
              {"one\rtwo", "one\rtwo"}, {" one", ""}, {"", ""}};
  for (const auto& c : ends) {
    SCOPED_TRACE(c.word);
    vorl_fixed_string s;
    s.append_word(c.word);
    expect_text(s, c.text, static_cast<int>(strlen(c.text)));
  }

  struct {
    int start;
    int added;
    int length;
  } cuts[] = {{5998, 1, 5999}, {5998, 2, 5999}, {5999, 1, 5999}, {0, 6000, 5999}, {0, 5999, 5999}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(testing::Message() << c.start << " + " << c.added);
    vorl_fixed_string s;
    fill(s, c.start);
    s.append_word(repeat('b', c.added).c_str());
    // append_word never reports 6000. For 5998 plus 2, the text is 5998 'a' and one 'b', with
    // length 5999.
    expect_text(s, (repeat('a', c.start) + repeat('b', c.added)).substr(0, 5999), c.length);
  }

  // A cut string (6000) is set back to 5999 by a word append.
  vorl_fixed_string s;
  s.append(repeat('a', 6000).c_str());
  s.append_word("x");
  expect_text(s, repeat('a', 5999), 5999);
}

TEST(vorl_fixed_string, assign_copies_at_most_5999_characters) {
  vorl_fixed_string cut;
  // Appending 6500 characters leaves length 6000 with 5999 held, and assign takes only the 5999
  // held.
  cut.append(repeat('c', 6500).c_str());
  vorl_fixed_string s;
  s.set("old text");
  s.assign(cut);
  expect_text(s, repeat('c', 5999), 5999);

  vorl_fixed_string small;
  small.set("ab");
  s.assign(small);
  expect_text(s, "ab", 2);
  // Assigning a string to itself keeps its text.
  s.assign(s);
  expect_text(s, "ab", 2);
}

TEST(vorl_fixed_string, formatted_append_cuts_at_buffer_less_one) {
  vorl_fixed_string s;
  s.append_printf("%s=%d", "n", 42);
  expect_text(s, "n=42", 4);

  s.clear();
  s.append_printf("%s", repeat('f', 2000).c_str());
  // append_printf formats into 1024 bytes, so 2000 characters leave 1023 once the NUL takes the
  // last byte.
  expect_text(s, repeat('f', 1023), 1023);

  s.clear();
  s.append_printf_n(16, "%s", "0123456789abcdefghij");
  // append_printf_n takes the buffer size first, and 16 bytes hold 15 characters.
  expect_text(s, "0123456789abcde", 15);

  s.clear();
  s.append_printf_n(16384, "%s", repeat('g', 7000).c_str());
  // A 16384-byte buffer holds all 7000 characters, so here the cut comes from the string itself:
  // 5999 held and length 6000.
  expect_text(s, repeat('g', 5999), 6000);
}

}  // namespace
