// Numbers from the rest of a line, and number tables in rows of ten.
#include "support/number_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/line_reader.h"
#include "tests/common/log_capture.h"
#include "tests/support/category_bits.h"
#include "tests/support/memory_stream.h"

namespace {

// One fget_block case: the stream text, the count fget_block must return, the values it must read,
// what must remain unread in the stream afterwards, and the exact log text, which is empty when
// nothing may be logged.
struct block_case {
  const char* name;
  std::string input;
  int count;
  std::vector<int> values;  // the first values; every later slot must be 0
  std::string rest;
  std::string log;
};

TEST(fget_block, cases) {
  // Each call fills twelve slots (vorl_block_numbers, as the twelve-entry expected vector in the
  // next test shows), so fourteen numbers return 12. The NUL case is built with an explicit length
  // of 30 because a plain C string would end at the NUL. Its expected rest "y" shows that the x
  // and the NUL were consumed as the rest of the line.
  const block_case cases[] = {
      {"two numbers, the line end consumed", " 5 6\nnext", 2, {5, 6}, "next", ""},
      {"fourteen numbers: twelve kept, the rest of the line skipped",
       "1 2 3 4 5 6 7 8 9 10 11 12 13 14\nnext", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       "next", ""},
      {"twelve numbers up to NUL", std::string("1 2 3 4 5 6 7 8 9 10 11 12 x\0y", 30), 12,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "y", ""},
      {"empty line", "\nnext", 0, {}, "next", ""},
      {"CR ends the line, its LF stays", " -3\r\nnext", 1, {-3}, "\nnext", ""},
      {"end of stream after the numbers", "7 8", 2, {7, 8}, "",
       "Error in fget_block(), EOF encountered.\n"},
      {"nothing at all", "", 0, {}, "", "Error in fget_block(), EOF encountered.\n"},
      {"a word stops the scan and stays", "1 x 3\n", 1, {1}, "x 3\n", ""},
      // The scan skips white space, line ends included, once a byte was pushed back.
      {"blank before the line end reads on into the next line", "4 \n5\n", 2, {4, 5}, "", ""},
  };
  // SCOPED_TRACE tags every failing expectation with the case name, because all cases share one
  // loop.
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture log;
    memory_input input(c.input);
    // Starting every slot at -99 makes the comparison below prove that fget_block writes all
    // twelve slots, including those past the count.
    int values[vorl_block_numbers];
    for (int& v : values) v = -99;
    EXPECT_EQ(fget_block(input.get(), values), c.count);
    std::vector<int> expected = c.values;
    // Padding the expected values with zeros to the full width states the rule that slots past the
    // returned count are set to 0.
    expected.resize(vorl_block_numbers, 0);
    EXPECT_EQ(std::vector<int>(values, values + vorl_block_numbers), expected);
    // The remaining text shows how far the reader consumed the stream, for example whether the
    // line end was taken.
    EXPECT_EQ(input.rest(), c.rest);
    EXPECT_EQ(log.text(), c.log);
  }
}

// fget_tag returns 2 for "#E" and leaves the numbers of that same line. fget_block then reads them
// and consumes the line end, so the next tag line is left whole.
TEST(fget_block, after_fget_tag_on_an_e_line) {
  memory_input input("#E 5 6\n#A x\n");
  char tag[16];
  EXPECT_EQ(fget_tag(input.get(), tag, sizeof tag), 2);
  EXPECT_STREQ(tag, "E");
  int values[vorl_block_numbers];
  EXPECT_EQ(fget_block(input.get(), values), 2);
  const std::vector<int> expected = {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<int>(values, values + vorl_block_numbers), expected);
  EXPECT_EQ(input.rest(), "#A x\n");
}

// The first call stops at the line end without logging: 3e2 reads as 300 and the fourth slot is
// zeroed. The second call reaches the end of the stream after 0.25, returns 1 and names
// fget_dblock in its message.
TEST(fget_dblock, reads_doubles_and_reports_its_own_end) {
  log_capture log;
  memory_input input("1.5 -2 3e2\n0.25");
  double values[vorl_block_numbers];
  EXPECT_EQ(fget_dblock(input.get(), values), 3);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], -2.0);
  EXPECT_EQ(values[2], 300.0);
  EXPECT_EQ(values[3], 0.0);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(fget_dblock(input.get(), values), 1);
  EXPECT_EQ(values[0], 0.25);
  EXPECT_EQ(values[11], 0.0);
  EXPECT_EQ(log.text(), "Error in fget_dblock(), EOF encountered.\n");
}

// Each entry names a reader, gives a lambda that makes it log, and lists the category bit and text
// expected for each message. The input "1" has no line end, so both readers hit the end of the
// stream.
TEST(number_readers, every_message_carries_its_category_bit) {
  const message_bits_case cases[] = {
      {"fget_block",
       [] {
         memory_input input("1");
         int values[vorl_block_numbers];
         fget_block(input.get(), values);
       },
       {{0x2, "Error in fget_block(), EOF encountered."}}},
      {"fget_dblock",
       [] {
         memory_input input("1");
         double values[vorl_block_numbers];
         fget_dblock(input.get(), values);
       },
       {{0x2, "Error in fget_dblock(), EOF encountered."}}},
  };
  for (const message_bits_case& c : cases) expect_category_bits(c);
}

// The values are i*3-10, from -10 at i=0 to 62 at i=24. The 25 values give rows 0 and 1 of ten
// each and row 2 of five. Each line is the prefix, the row number and its values, and a blank line
// closes the table even when no values are written.
TEST(number_rows, int_rows_written) {
  std::vector<int> values(25);
  for (int i = 0; i < 25; ++i) values[i] = i * 3 - 10;
  memory_output out;
  fprint_int_rows(out.get(), "row ", values.data(), 25);
  EXPECT_EQ(out.text(),
            "row 0 -10 -7 -4 -1 2 5 8 11 14 17\n"
            "row 1 20 23 26 29 32 35 38 41 44 47\n"
            "row 2 50 53 56 59 62\n"
            "\n");
  memory_output empty;
  fprint_int_rows(empty.get(), "row ", values.data(), 0);
  EXPECT_EQ(empty.text(), "\n");
}

// Each byte is printed as a signed char: 128 becomes -128, 200 becomes 200-256 = -56, and 255
// becomes -1.
TEST(number_rows, byte_rows_written_as_signed_values) {
  const unsigned char bytes[] = {0, 127, 128, 200, 255};
  memory_output out;
  fprint_byte_rows(out.get(), "b", bytes, 5);
  EXPECT_EQ(out.text(), "b0 0 127 -128 -56 -1\n\n");
}

TEST(number_rows, int_row_read_into_its_ten_slots) {
  std::vector<int> values(35, -1);
  memory_input input("1 2 3 4 5 6 7 8 9 10\n1 2 3\n");
  // Row 3 of 35 values: slots 30..34 only.
  EXPECT_EQ(fget_int_row(input.get(), "3", values.data(), 35), 1);
  // Slots before the row's range keep their -1. The extra numbers 6 to 10 on the first line find
  // no slot and are dropped with that line.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(values[i], -1) << i;
  EXPECT_EQ(std::vector<int>(values.begin() + 30, values.end()),
            std::vector<int>({1, 2, 3, 4, 5}));
  // Row 4 lies outside: the array stays, the line is read all the same.
  std::vector<int> before = values;
  EXPECT_EQ(fget_int_row(input.get(), "4", values.data(), 35), 0);
  EXPECT_EQ(values, before);
  EXPECT_EQ(input.rest(), "");
}

// The row text " 1x" counts as row 1, so a leading blank and trailing letters are accepted. Row 1
// covers slots 10 to 19, and slot 9 from row 0 stays untouched.
TEST(number_rows, short_row_writes_zeros_into_the_rest_of_its_slots) {
  std::vector<int> values(20, -1);
  memory_input input("7 8\n");
  EXPECT_EQ(fget_int_row(input.get(), " 1x", values.data(), 20), 1);
  EXPECT_EQ(std::vector<int>(values.begin() + 10, values.end()),
            std::vector<int>({7, 8, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(values[9], -1);
}

// The cases are a negative row, a row beyond the int range, and INT_MAX, whose first slot (row
// times ten) lies far past ten values. Each returns 0 and leaves the array unchanged, yet still
// consumes its line.
TEST(number_rows, row_numbers_outside_the_array) {
  const char* rows[] = {"-1", "99999999999", "2147483647"};
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    std::vector<int> values(10, -1);
    memory_input input("1\n");
    EXPECT_EQ(fget_int_row(input.get(), row, values.data(), 10), 0);
    EXPECT_EQ(values, std::vector<int>(10, -1));
    EXPECT_EQ(input.rest(), "");
  }
}

// Only the low eight bits are kept, that is the value modulo 256: 300 becomes 44, -1 becomes 255,
// and -128 becomes 128.
TEST(number_rows, byte_row_keeps_the_low_byte) {
  unsigned char values[12] = {};
  memory_input input("300 -1 -128 255\n");
  EXPECT_EQ(fget_byte_row(input.get(), "0", values, 12), 1);
  EXPECT_EQ(values[0], 44);
  EXPECT_EQ(values[1], 255);
  EXPECT_EQ(values[2], 128);
  EXPECT_EQ(values[3], 255);
  EXPECT_EQ(values[4], 0);
}

// The values alternate in sign, from 0 through -1000 and 2000 up to 22000 at i=22. Writing 23
// values gives rows of 10, 10 and 3.
TEST(number_rows, table_written_and_read_back) {
  std::vector<int> values(23);
  for (int i = 0; i < 23; ++i) values[i] = (i % 2 ? -1 : 1) * i * 1000;
  memory_output out;
  fprint_int_rows(out.get(), "r", values.data(), 23);
  memory_input input(out.text());
  // The read-back vector starts at 5, so matching the written values proves that each of the 23
  // slots was filled from the text. The closing blank line is never read.
  std::vector<int> read(23, 5);
  char row[16];
  for (int r = 0; r < 3; ++r) {
    // Each row line starts with the prefix and the row number, as one word.
    ASSERT_EQ(fscanf(input.get(), "r%15s", row), 1);
    EXPECT_EQ(fget_int_row(input.get(), row, read.data(), 23), 1);
  }
  EXPECT_EQ(read, values);
}

}  // namespace
