// The line-reader family over tables of inputs: for each reader, buffer size
// and input, the result, the stored text, the bytes left unread and the log.
#include "support/line_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/log.h"
#include "tests/common/log_capture.h"
#include "tests/support/category_bits.h"
#include "tests/support/memory_stream.h"

namespace {

using reader_fn = int (*)(FILE*, char*, int);

// The fill byte of the 64-byte guard buffer; any byte still 'Z' after a call was never written.
constexpr char untouched = 'Z';
constexpr int guard_size = 64;

// One row gives the reader, the size n passed to it, the stream input, and the expected return,
// stored text, unread remainder and log.
struct reader_case {
  const char* name;
  reader_fn reader;
  int n;
  std::string input;
  int result;
  std::string text;  // compared over result - 1 bytes; "untouched" cases check the guard
  std::string rest;
  std::string log;
  // Set for rows in which the reader must write no byte of the buffer at all.
  bool buffer_untouched = false;
};

// The expected overflow warning: a header naming the reader, then the stored text on its own line.
std::string overflow(const char* reader, const std::string& text) {
  return std::string("Warning in ") + reader + "(), string overflow.  String was:\n" + text + "\n";
}

TEST(line_readers, end_consume_and_overflow_rules) {
  // The return is the stored length plus one when text is found, so an empty line gives 1, and 0
  // means nothing was found. A size of 0 or less leaves the buffer unwritten while input is still
  // consumed. fget_hash_line overflows without a warning. fget_tilde_string stops at n - 3 unless
  // a '~' pair crosses it, and never returns 0.
  const reader_case cases[] = {
      // fget_line
      {"line: ended by LF", fget_line, 16, "ab\ncd", 3, "ab", "cd", ""},
      {"line: ended by CR", fget_line, 16, "ab\rcd", 3, "ab", "cd", ""},
      {"line: ended by NUL", fget_line, 16, std::string("ab\0cd", 5), 3, "ab", "cd", ""},
      {"line: last line without a line end", fget_line, 16, "ab", 3, "ab", "", ""},
      {"line: empty line", fget_line, 16, "\nx", 1, "", "x", ""},
      {"line: end of stream leaves the buffer", fget_line, 16, "", 0, "", "", "", true},
      {"line: exact fit still warns", fget_line, 4, "abc\nx", 4, "abc", "x",
       overflow("fget_line", "abc")},
      {"line: longer line dropped to its end", fget_line, 4, "abcdef\nx", 4, "abc", "x",
       overflow("fget_line", "abc")},
      {"line: size 1 warns on every call", fget_line, 1, "\nx", 1, "", "x",
       overflow("fget_line", "")},
      {"line: size 2 and an empty line", fget_line, 2, "\nx", 1, "", "x", ""},
      {"line: size 0 never written", fget_line, 0, "abc\nx", 1, "", "x", "", true},
      {"line: negative size never written", fget_line, -5, "abc\nx", 1, "", "x", "", true},
      {"line: size 0 at end of stream", fget_line, 0, "", 0, "", "", "", true},
      {"line: smallest size never written", fget_line, INT_MIN, "abc\nx", 1, "", "x", "", true},
      // fget_tag
      {"tag: leaves the numbers of an E line", fget_tag, 16, "junk#E 5 6\n", 2, "E", "5 6\n", ""},
      {"tag: ended by tab", fget_tag, 16, "#ab\tc", 3, "ab", "c", ""},
      {"tag: ended by CR", fget_tag, 16, "#ab\r\nc", 3, "ab", "\nc", ""},
      {"tag: NUL is stored", fget_tag, 16, std::string("#a\0b c", 6), 4, std::string("a\0b", 3),
       "c", ""},
      {"tag: empty tag", fget_tag, 16, "# x", 1, "", "x", ""},
      {"tag: last word without an end", fget_tag, 16, "#end", 4, "end", "", ""},
      {"tag: no '#' empties the buffer", fget_tag, 16, "no hash here", 0, "", "", ""},
      {"tag: overflow drops the rest of the word", fget_tag, 4, "#abcdef x", 4, "abc", "x",
       overflow("fget_tag", "abc")},
      {"tag: size 0 never written", fget_tag, 0, "#abc x", 1, "", "x", "", true},
      {"tag: size 0 without '#'", fget_tag, 0, "abc", 0, "", "", "", true},
      {"tag: smallest size never written", fget_tag, INT_MIN, "#abc x", 1, "", "x", "", true},
      // fget_long
      {"long: line ends are text, the byte after ';' is dropped", fget_long, 64,
       "one\r\ntwo;\nrest", 9, "one\r\ntwo", "rest", ""},
      {"long: ended by NUL drops one more byte", fget_long, 64, std::string("ab\0\ncd", 6), 3, "ab",
       "cd", ""},
      {"long: ';' at the very end", fget_long, 64, "abc;", 4, "abc", "", ""},
      {"long: end of stream", fget_long, 64, "abc", 4, "abc", "", ""},
      {"long: empty text", fget_long, 64, ";;x", 1, "", "x", ""},
      {"long: nothing to read", fget_long, 64, "", 0, "", "", "", true},
      {"long: overflow reads to the ending byte", fget_long, 4, "abcdef;\nx", 4, "abc", "x",
       overflow("fget_long", "abc")},
      {"long: size 0 never written", fget_long, 0, "abc;\nx", 1, "", "x", "", true},
      {"long: smallest size never written", fget_long, INT_MIN, "abc;\nx", 1, "", "x", "", true},
      // fget_hash_line
      {"hash line: rest of the line after '#'", fget_hash_line, 64, "junk#key words\nx", 10,
       "key words", "x", ""},
      {"hash line: CR ends, LF stays", fget_hash_line, 64, "#a\r\nx", 2, "a", "\nx", ""},
      {"hash line: NUL is stored", fget_hash_line, 64, std::string("#a\0b\n", 5), 4,
       std::string("a\0b", 3), "", ""},
      {"hash line: no '#'", fget_hash_line, 64, "plain", 0, "", "", "", true},
      {"hash line: full buffer loses one byte, the rest stays", fget_hash_line, 4, "#abcdef\nx", 4,
       "abc", "ef\nx", ""},
      {"hash line: exact fit reads the line end", fget_hash_line, 4, "#abc\nx", 4, "abc", "x", ""},
      {"hash line: size 1 reads one byte past '#'", fget_hash_line, 1, "#abc", 1, "", "bc", ""},
      {"hash line: size 0 never written", fget_hash_line, 0, "#abc", 1, "", "bc", "", true},
      {"hash line: smallest size never written", fget_hash_line, INT_MIN, "#abc", 1, "", "bc", "",
       true},
      // fget_tilde_string
      {"tilde: value over lines up to '~' and a line end", fget_tilde_string, 64,
       "value\nmore~\n#next", 11, "value\nmore", "#next", ""},
      {"tilde: '~' with a capital and '~~' are text", fget_tilde_string, 64, "a~Bb~~c~xy", 8,
       "a~Bb~~c", "y", ""},
      {"tilde: end of stream after '~'", fget_tilde_string, 64, "abc~", 4, "abc", "", ""},
      {"tilde: end of stream", fget_tilde_string, 64, "abc", 4, "abc", "", ""},
      {"tilde: never 0", fget_tilde_string, 64, "", 1, "", "", ""},
      {"tilde: stops at n - 3, rest unread", fget_tilde_string, 6, "abcdefg", 4, "abc", "defg", ""},
      {"tilde: a pair may pass n - 3", fget_tilde_string, 6, "ab~Ccd", 5, "ab~C", "cd", ""},
      {"tilde: size 3 reads nothing", fget_tilde_string, 3, "abc", 1, "", "abc", ""},
      {"tilde: size 0 never written", fget_tilde_string, 0, "abc", 1, "", "abc", "", true},
      {"tilde: smallest size never written", fget_tilde_string, INT_MIN, "abc", 1, "", "abc", "",
       true},
      // fget_semicolon_string
      {"semicolon: one byte dropped before and after", fget_semicolon_string, 64, " abc;\nx", 4,
       "abc", "x", ""},
      {"semicolon: end of stream", fget_semicolon_string, 64, "xab", 3, "ab", "", ""},
      {"semicolon: never 0", fget_semicolon_string, 64, "", 1, "", "", ""},
      {"semicolon: full buffer, then one more byte", fget_semicolon_string, 4, "xabcdef", 4, "abc",
       "ef", ""},
      {"semicolon: size 1 drops two bytes", fget_semicolon_string, 1, "abcd", 1, "", "cd", ""},
      {"semicolon: size 0 never written", fget_semicolon_string, 0, "abcd", 1, "", "cd", "", true},
      {"semicolon: smallest size never written", fget_semicolon_string, INT_MIN, "abcd", 1, "", "cd",
       "", true},
  };
  // Each row runs with its own log capture and its own stream.
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    memory_input input(c.input);
    std::vector<char> guard(guard_size, untouched);
    // The reader is told the buffer holds c.n bytes while the guard has 64, so a write past n, or
    // any write for a size of 0 or less, shows as a changed byte.
    EXPECT_EQ(c.reader(input.get(), guard.data(), c.n), c.result);
    if (c.buffer_untouched) {
      // All 64 bytes must still be 'Z'.
      EXPECT_EQ(std::string(guard.data(), guard.size()), std::string(guard_size, untouched));
    } else {
      // A result of 0 still requires a NUL at the start, as when fget_tag finds no '#' and empties
      // the buffer. Otherwise the text runs result - 1 bytes.
      int length = c.result > 0 ? c.result - 1 : 0;
      // Built with an explicit length, the string keeps embedded NULs, so a NUL stored inside a
      // tag or line is compared too.
      EXPECT_EQ(std::string(guard.data(), length), c.text);
      EXPECT_EQ(guard[length], '\0');
      // For n = 4, the bytes at indices 4 to 63 must still be 'Z'.
      if (c.n > 0) {
        // Nothing beyond the buffer's n bytes is written.
        EXPECT_EQ(std::string(guard.data() + c.n, guard_size - c.n),
                  std::string(guard_size - c.n, untouched));
      }
    }
    // rest is what the stream has not yet handed out, so it shows how many bytes each reader
    // consumed, including line ends and dropped bytes.
    EXPECT_EQ(input.rest(), c.rest);
    EXPECT_EQ(log.text(), c.log);
  }
}

// CR and LF each end a line, so CR LF gives "ab" and then an empty line. At end of stream the
// result is 0 and the buffer keeps "cd".
TEST(fget_line, cr_lf_gives_an_extra_empty_line) {
  memory_input input("ab\r\ncd\n");
  char buf[16];
  EXPECT_EQ(fget_line(input.get(), buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(fget_line(input.get(), buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(fget_line(input.get(), buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "cd");
  EXPECT_EQ(fget_line(input.get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "cd");
}

// The overflowing call reads to the end of its line, so the second call gets "xy", and only the
// first call logs.
TEST(fget_line, after_an_overflow_the_next_call_starts_on_the_following_line) {
  log_capture log;
  memory_input input("abcdefgh\nxy\n");
  char buf[4];
  EXPECT_EQ(fget_line(input.get(), buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(fget_line(input.get(), buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "xy");
  EXPECT_EQ(log.text(), overflow("fget_line", "abc"));
}

// The second call reaches the end of the stream without a '#', so it returns 0 and stores an empty
// string.
TEST(fget_tag, empties_the_buffer_when_no_tag_follows) {
  memory_input input("#A x\n");
  char buf[16];
  EXPECT_EQ(fget_tag(input.get(), buf, sizeof buf), 2);
  EXPECT_STREQ(buf, "A");
  EXPECT_EQ(fget_tag(input.get(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST(line_readers, warnings_carry_the_run_time_bit) {
  log_capture log;
  char buf[2];
  // A 2-byte buffer holds one character, so "abc" overflows and echoes "a". With the mask set to
  // 0x2 alone the warning is not logged; with every bit but 0x2 set it is.
  vorl_log_set_mask(0x2);
  memory_input first("abc\n");
  fget_line(first.get(), buf, sizeof buf);
  EXPECT_EQ(log.text(), "");
  vorl_log_set_mask(~0x2);
  memory_input second("abc\n");
  fget_line(second.get(), buf, sizeof buf);
  EXPECT_EQ(log.text(), overflow("fget_line", "a"));
}

// Each overflow warning and the echoed text carry the run-time bit 0x2.
TEST(line_readers, every_message_carries_its_category_bit) {
  // Builds, for one reader and input, an action that overflows a 3-byte buffer. Two characters
  // fit, so the echoed text is "ab" in each row.
  auto overflowing = [](reader_fn reader, const char* input) {
    return [reader, input] {
      memory_input in(input);
      char buf[3];
      reader(in.get(), buf, sizeof buf);
    };
  };
  const std::string S = "(), string overflow.  String was:";
  const message_bits_case cases[] = {
      {"fget_line", overflowing(fget_line, "abcd\n"),
       {{0x2, "Warning in fget_line" + S}, {0x2, "ab"}}},
      {"fget_tag", overflowing(fget_tag, "#abcd x"), {{0x2, "Warning in fget_tag" + S}, {0x2, "ab"}}},
      {"fget_long", overflowing(fget_long, "abcd;\n"),
       {{0x2, "Warning in fget_long" + S}, {0x2, "ab"}}},
  };
  for (const message_bits_case& c : cases) expect_category_bits(c);
}

struct prefix_case {
  const char* x;
  const char* y;
  int result;
};

// The result is 1 when y starts x: an empty y matches any text, case counts, and a null on either
// side gives 0.
TEST(text_has_prefix, cases) {
  const prefix_case cases[] = {
      {"abc", "ab", 1}, {"ab", "abc", 0}, {"abc", "", 1},      {"", "", 1},     {"abc", "abc", 1},
      {"abc", "abd", 0}, {"ABC", "ab", 0}, {nullptr, "a", 0}, {"a", nullptr, 0},
  };
  for (const prefix_case& c : cases) {
    // std::string cannot be built from a null pointer, so nulls are shown as NULL.
    SCOPED_TRACE(std::string(c.x ? c.x : "NULL") + " / " + (c.y ? c.y : "NULL"));
    EXPECT_EQ(text_has_prefix(c.x, c.y), c.result);
  }
}

// Each call reads one line by the fget_line rules and tests its start against the prefix, so a
// prefix longer than the line fails.
TEST(fget_line_has_prefix, reads_one_line_each_call) {
  memory_input input("#version 3\r\nnext line\n");
  EXPECT_EQ(fget_line_has_prefix(input.get(), "#version"), 1);
  EXPECT_EQ(fget_line_has_prefix(input.get(), ""), 1);  // the empty line after CR
  EXPECT_EQ(fget_line_has_prefix(input.get(), "next line and more"), 0);
  // At the end of the stream the line counts as empty.
  EXPECT_EQ(fget_line_has_prefix(input.get(), ""), 1);
  // The prefix "a" fails at end of stream, and a null prefix gives 0.
  EXPECT_EQ(fget_line_has_prefix(input.get(), "a"), 0);
  EXPECT_EQ(fget_line_has_prefix(input.get(), nullptr), 0);
}

}  // namespace
