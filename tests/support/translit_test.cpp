// UTF-8 to ASCII transliteration: tables of inputs and their ASCII results,
// the lenient decoder, and both front ends at their limits.
#include "support/translit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fixed_string.h"

namespace {

struct conversion_case {
  const char* name;
  const char* input;
  const char* expected;
};

// Lone or cut bytes follow the decoder tested below: 0xA9 alone keeps its low six bits, 0x29,
// which is ')'. 0x80 and 0xC0 decode to 0, which ends the text. 0xE9 followed by 't' keeps its low
// four bits, 9, which is a tab.
const conversion_case conversion_cases[] = {
    {"plain ascii", "Hello, world! ~{}", "Hello, world! ~{}"},
    {"umlauts become two letters", "Gr\xC3\xB6\xC3\x9F" "e", "Groesse"},
    {"capital umlauts", "\xC3\x84\xC3\x96\xC3\x9C", "AeOeUe"},
    {"acute accent", "caf\xC3\xA9", "cafe"},
    {"diaeresis on i", "na\xC3\xAFve", "naive"},
    {"latin extended letters", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lodz"},
    {"ligatures", "\xC5\x92\xC3\x86\xC3\xA6\xC4\xB2\xC7\x84", "OEAEaeIJDZ"},
    {"curly double quotes", "\xE2\x80\x9Cword\xE2\x80\x9D", "\"word\""},
    {"curly single quotes", "\xE2\x80\x98it\xE2\x80\x99s", "'it's"},
    {"dashes and ellipsis", "a\xE2\x80\x93" "b\xE2\x80\x94" "c\xE2\x80\xA6", "a-b-c..."},
    {"euro sign", "\xE2\x82\xAC" "5", "EU5"},
    {"currency signs", "\xC2\xA3\xC2\xA5\xC2\xA2\xE2\x82\xA4$", "LYENcL$"},
    {"fractions and marks", "\xC2\xBD\xC2\xBC\xC2\xA9\xC2\xAE\xE2\x84\xA2", "1/21/4(C)(R)TM"},
    {"windows-1252 range", "\xC2\x80\xC2\x99\xC2\x9F", "EUTMY"},
    {"multiplication and division", "\xC3\x97\xC3\xB7", "x/"},
    {"combining mark of five characters", "\xCD\x9A", "(inf)"},
    {"gap in the table", "\xC6\xAA", "."},
    {"two cjk characters", "\xE4\xB8\xAD\xE6\x96\x87", ".."},
    {"four-byte emoji", "\xF0\x9F\x98\x80", "."},
    {"ligature outside the table", "\xEF\xAC\x81", "."},
    {"lone 0xFF", "\xFF", "."},
    {"bytes 0xF8 to 0xFE", "a\xF8\xFE" "b", "a..b"},
    {"surrogate is not refused", "\xED\xA0\x80", "."},
    {"value above U+10FFFF", "\xF7\xBF\xBF\xBF", "."},
    {"tab, line feed, carriage return pass", "a\tb\nc\rd", "a\tb\nc\rd"},
    {"bell and DEL vanish", "a\x07" "b\x7F" "c", "abc"},
    {"control codes with a mapping", "\x11|\x12|\x13|\x14|\x15", "-|\"|\"|'|'"},
    {"other control codes vanish", "\x01\x08\x0B\x0C\x10\x16\x1F" "x", "x"},
    {"lone continuation byte", "\xA9", ")"},
    {"lone 0x80 ends the text", "ab\x80" "cd", "ab"},
    {"overlong zero ends the text", "a\xC0\x80" "b", "a"},
    {"0xC0 before ascii ends the text", "a\xC0" "b", "a"},
    {"latin-1 byte before a letter", "\xE9" "t", "\tt"},
    {"cut two-byte sequence at the end", "ab\xC3", "ab"},
    {"cut three-byte sequence", "\xE2\x82" "x", ",x"},
    {"empty text", "", ""},
};

class conversion : public testing::TestWithParam<conversion_case> {};

TEST_P(conversion, both_front_ends_give_the_expected_ascii) {
  const conversion_case& c = GetParam();
  vorl_fixed_string fixed;
  utf8_to_ascii(c.input, &fixed);
  EXPECT_STREQ(c.expected, fixed.text);
  // Both front ends must report the length of the expected text.
  EXPECT_EQ(static_cast<int>(strlen(c.expected)), fixed.length);

  char buffer[64];
  // Filling the buffer with '#' makes EXPECT_STREQ fail unless a terminator was written.
  memset(buffer, '#', sizeof buffer);
  int written = utf8_to_ascii_buffer(c.input, buffer, sizeof buffer);
  EXPECT_EQ(static_cast<int>(strlen(c.expected)), written);
  EXPECT_STREQ(c.expected, buffer);
}

// gtest names may hold only letters, digits and '_', so every other character of the case name
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(table, conversion, testing::ValuesIn(conversion_cases),
                         [](const testing::TestParamInfo<conversion_case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

struct decode_case {
  const char* name;
  const char* input;
  int value;
  int consumed;
};

TEST(utf8_next_char, decodes_by_the_first_byte_and_stops_at_a_non_continuation) {
  // The first byte sets the length by its mask. The bits read so far are kept when a byte that is
  // not a continuation byte comes, and that byte is not consumed: 0xE2 0x82 'A' gives (2 << 6) | 2
  // = 0x82 after 2 bytes. A lead byte from 0xF8 on gives '.' after one byte.
  const decode_case cases[] = {
      {"ascii", "A", 'A', 1},
      {"continuation byte alone", "\xA9", 0x29, 1},
      {"two bytes", "\xC3\xB6", 0xF6, 2},
      {"two bytes cut by NUL", "\xC3", 3, 1},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"three bytes cut by ascii", "\xE2\x82" "A", 0x82, 2},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"largest four-byte value", "\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},
      {"0xF8 and above", "\xF8\x80", '.', 1},
      {"overlong zero", "\xC0\x80", 0, 2},
  };
  for (const decode_case& c : cases) {
    SCOPED_TRACE(c.name);
    int value = -1;
    const char* next = utf8_next_char(c.input, &value);
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(c.value, value);
    EXPECT_EQ(c.consumed, next - c.input);
  }
  int untouched = 77;
  // An empty string returns null and leaves the value untouched.
  EXPECT_EQ(nullptr, utf8_next_char("", &untouched));
  EXPECT_EQ(77, untouched);
}

// Code points from 0x80 to 0x2122 with a mapping: 643 of them, each 1 to 5 printable ASCII
// characters. Above that range every lookup returns null.
TEST(unicode_to_ascii, table_holds_643_short_printable_texts_up_to_U2122) {
  int entries = 0;
  for (int cp = 0x80; cp <= 0x2122; ++cp) {
    const char* text = unicode_to_ascii(cp);
    if (!text) continue;
    ++entries;
    size_t length = strlen(text);
    EXPECT_GE(length, 1u) << std::hex << cp;
    EXPECT_LE(length, 5u) << std::hex << cp;
    for (const char* p = text; *p; ++p) EXPECT_TRUE(*p >= 0x20 && *p <= 0x7E) << std::hex << cp;
  }
  EXPECT_EQ(643, entries);
  EXPECT_EQ(nullptr, unicode_to_ascii(0x2123));
  EXPECT_EQ(nullptr, unicode_to_ascii(0x10FFFF));
  EXPECT_EQ(nullptr, unicode_to_ascii(0x1FFFFF));
}

TEST(unicode_to_ascii, exceptions_to_the_base_letter_rule) {
  const struct {
    int code_point;
    const char* text;
  } cases[] = {
      {0x00D0, "D"},  {0x00DE, "P"},   {0x00DF, "ss"},  {0x00F0, "o"},  {0x00F1, "n"},
      {0x00FE, "p"},  {0x0138, "K"},   {0x0149, "n"},   {0x017F, "f"},  {0x0195, "hj"},
      {0x019F, "O-"}, {0x01BE, "ts"},  {0x01F6, "Hu"},  {0x01FE, "O/"}, {0x0238, "db"},
      {0x02B9, "'"},  {0x02BA, "\""},  {0x0358, "*"},   {0x035F, "_"},  {0x04D4, "AE"},
      {0x2016, "||"}, {0x2026, "..."}, {0x2047, "??"},  {0x204F, ";"},  {0x20AC, "EU"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.text, unicode_to_ascii(c.code_point)) << std::hex << c.code_point;
  // Code points inside the table range that have no mapping return null; the converter writes '.'
  // for them.
  const int gaps[] = {0x01AA, 0x01C2, 0x0240, 0x02AF, 0x02B5, 0x02E5, 0x02F9, 0x0318,
                      0x0321, 0x0352, 0x0360, 0x04D8, 0x2023, 0x2031, 0x2040, 0x2050};
  for (int cp : gaps) EXPECT_EQ(nullptr, unicode_to_ascii(cp)) << std::hex << cp;
}

TEST(control_char_map, keeps_three_maps_five_and_drops_the_rest) {
  // Tab, line feed and carriage return map to themselves; 17 to 21 map to a dash and to quotes;
  // every other control code, and DEL, maps to 0 and is dropped.
  for (unsigned v = 1; v < 0x20; ++v) {
    char expected = 0;
    if (v == 9 || v == 10 || v == 13) expected = static_cast<char>(v);
    if (v == 17) expected = '-';
    if (v == 18 || v == 19) expected = '"';
    if (v == 20 || v == 21) expected = '\'';
    EXPECT_EQ(expected, control_char_map(v)) << v;
  }
  EXPECT_EQ(0, control_char_map(0x7F));
}

TEST(utf8_to_ascii_buffer, cuts_at_the_size_even_inside_a_replacement) {
  const char* text = "Gr\xC3\xB6\xC3\x9F" "e";
  char buffer[16];

  memset(buffer, '#', sizeof buffer);
  // The size includes the terminator: 4 leaves room for "Gro", so the second letter of the
  // two-letter replacement is cut off.
  EXPECT_EQ(3, utf8_to_ascii_buffer(text, buffer, 4));
  EXPECT_STREQ("Gro", buffer);

  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(4, utf8_to_ascii_buffer(text, buffer, 5));
  EXPECT_STREQ("Groe", buffer);

  memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(7, utf8_to_ascii_buffer(text, buffer, 8));
  EXPECT_STREQ("Groesse", buffer);

  memset(buffer, '#', sizeof buffer);
  // Size 1 holds only the terminator, and no byte past it is touched.
  EXPECT_EQ(0, utf8_to_ascii_buffer(text, buffer, 1));
  EXPECT_EQ('\0', buffer[0]);
  EXPECT_EQ('#', buffer[1]);

  memset(buffer, '#', sizeof buffer);
  // A zero or negative size, or a null buffer, writes nothing and returns 0.
  EXPECT_EQ(0, utf8_to_ascii_buffer(text, buffer, 0));
  EXPECT_EQ(0, utf8_to_ascii_buffer(text, buffer, -5));
  EXPECT_EQ('#', buffer[0]);
  EXPECT_EQ(0, utf8_to_ascii_buffer(text, nullptr, 16));
}

TEST(utf8_to_ascii, appends_after_existing_text_under_the_fixed_string_rules) {
  vorl_fixed_string out;
  out.append("x=");
  utf8_to_ascii("\xC3\xA9t\xC3\xA9", &out);
  EXPECT_STREQ("x=ete", out.text);

  // At 5998 characters a two-letter replacement keeps only its first letter
  // and marks the string cut; nothing is added afterwards.
  vorl_fixed_string nearly_full;
  // 5998 characters already in place leave room for only one more before the string counts as cut.
  nearly_full.append(std::string(5998, 'a').c_str());
  utf8_to_ascii("\xC3\xB6" "zz\xC3\xA9", &nearly_full);
  EXPECT_EQ(6000, nearly_full.length);
  EXPECT_EQ('o', nearly_full.text[5998]);
  EXPECT_EQ('\0', nearly_full.text[5999]);

  // A single character stops at 5999.
  vorl_fixed_string single;
  single.append(std::string(5998, 'a').c_str());
  utf8_to_ascii("bc", &single);
  EXPECT_EQ(5999, single.length);
  EXPECT_EQ('b', single.text[5998]);
}

}  // namespace
