// Word helpers: word ends, folding, the 400-position limit, keyword
// extraction, switches, wildcards and the keyword list.
#include "support/words.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "support/fixed_string.h"
#include "support/log.h"
#include "tests/common/log_capture.h"

namespace {

// Returns where p points inside text as the rest of text, or "<null>".
std::string rest(const char* p) { return p ? std::string(p) : std::string("<null>"); }

TEST(word_equal, compares_first_words_folding_ascii_only) {
  const std::string w399(399, 'q'), w400(400, 'q');
  const struct {
    const char* a;
    const char* b;
    int equal;
  } cases[] = {
      {"Help me", "HELP", 1},
      {"help", "helper", 0},
      {"a\rb", "a", 0},            // carriage return is a word character
      {"a\tb", "A\nc", 1},         // TAB and line feed end words
      {"", "", 1},
      {" x", "", 1},               // an empty first word
      {"\xc3\x84", "\xc3\xa4", 0}, // no folding outside A..Z
      {"[", "{", 0},
      {w399.c_str(), w399.c_str(), 1},
      {w400.c_str(), w400.c_str(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.a << "' vs '" << c.b << "'");
    EXPECT_EQ(word_equal(c.a, c.b), c.equal);
    EXPECT_EQ(word_equal(c.b, c.a), c.equal);
    // The null-safe form must give word_equal's answer whenever neither side is null.
    EXPECT_EQ(word_equal_nullsafe(c.a, c.b), c.equal);
  }
  EXPECT_EQ(word_equal_nullsafe(nullptr, "a"), 0);
  EXPECT_EQ(word_equal_nullsafe("a", nullptr), 0);
}

// The result is the length of word's first word when it is a case-folded prefix of target's first
// word, else 0. 'HE lp' against 'help' gives 2 because only 'HE' is compared. 'hel' against 'he
// lp' gives 0 because the target's first word is just 'he'. An empty first word, as in ' he' or
// '', never counts.
TEST(word_abbrev, gives_length_of_a_folded_prefix) {
  const std::string w399(399, 'q'), w400(400, 'q');
  const struct {
    const char* word;
    const char* target;
    int result;
  } cases[] = {
      {"he", "help", 2},  {"HE lp", "help", 2}, {"help", "he", 0},   {"", "x", 0},
      {" he", "help", 0}, {"he", "he lp", 2},   {"hel", "he lp", 0}, {"x", "", 0},
      {w399.c_str(), w399.c_str(), 399}, {w400.c_str(), w400.c_str(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.word << "' of '" << c.target << "'");
    EXPECT_EQ(word_abbrev(c.word, c.target), c.result);
  }
  EXPECT_EQ(word_abbrev(nullptr, "x"), 0);
  EXPECT_EQ(word_abbrev("x", nullptr), 0);
}

// The third argument is a minimum length an abbreviation must reach, but a word equal to the
// target's whole first word passes below it. 'he' of 'help' with 3 gives 0, 'he' of 'he lp' gives
// 2, and 'help' with 5 still gives 4.
TEST(word_abbrev_min, short_words_must_match_exactly) {
  EXPECT_EQ(word_abbrev_min("he", "help", 3), 0);
  EXPECT_EQ(word_abbrev_min("hel", "help", 3), 3);
  EXPECT_EQ(word_abbrev_min("help", "help", 5), 4);
  EXPECT_EQ(word_abbrev_min("he", "he lp", 3), 2);
  EXPECT_EQ(word_abbrev_min("x", "y", 0), 0);
}

// Success depends on the first character being a sign or digit, except that a lone '-' fails. '+'
// succeeds with 0, ' 7' fails on its blank, and '0x10' stops at 'x' and reads 0. 4294967297 is
// 2^32 + 1, so keeping the low 32 bits gives 1.
TEST(parse_number, accepts_sign_or_digit_at_the_start) {
  const struct {
    const char* text;
    int ok;
    int value;
  } cases[] = {
      {"-7", 1, -7},  {"-x", 0, 0},  {" 7", 0, 0},    {"+", 1, 0},
      {"0x10", 1, 0}, {"12abc", 1, 12}, {"+5", 1, 5}, {"-", 0, 0},
      {"", 0, 0},     {"x1", 0, 0},  {"2147483647", 1, 2147483647},
      {"4294967297", 1, 1},  // the low 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 99 shows whether a failed parse wrote to value; it must stay 99 when ok is 0.
    int value = 99;
    EXPECT_EQ(parse_number(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 99);
    EXPECT_EQ(parse_number(c.text, nullptr), c.ok);
  }
  EXPECT_EQ(parse_number(nullptr, nullptr), 0);
}

// next_arg skips the first word and its following blanks, giving null when nothing follows.
// next_arg_eol keeps a tab inside the word and stops at a line feed, so 'one\ttwo three' gives
// 'three' and 'one\ntwo' gives null. last_arg gives the last word, or the whole text when there is
// one word or none. A text starting with a line feed gives null from both next forms.
TEST(next_arg, finds_the_word_after_the_first) {
  const struct {
    const char* text;
    const char* next;
    const char* next_eol;
    const char* last;
  } cases[] = {
      {"  one two", "two", "two", "two"},
      {"one", "<null>", "<null>", "one"},
      {"one \n", "<null>", "<null>", "one \n"},
      {"one\ttwo three", "two three", "three", "three"},
      {"one\ntwo", "two", "<null>", "two"},
      {"", "<null>", "<null>", ""},
      {"   ", "<null>", "<null>", "   "},
      {"a b  c\r ", "b  c\r ", "b  c\r ", "c\r "},
      {"\n a", "<null>", "<null>", "\n a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "'");
    EXPECT_EQ(rest(next_arg(c.text)), c.next);
    EXPECT_EQ(rest(next_arg_eol(c.text)), c.next_eol);
    EXPECT_EQ(rest(last_arg(c.text)), c.last);
  }
}

// At capture level 2 a null text is refused silently. At level 3 each function reports it under
// its own name, in call order.
TEST(next_arg, reports_null_text_only_at_verbose_level) {
  {
    log_capture capture(2);
    EXPECT_EQ(next_arg(static_cast<char*>(nullptr)), nullptr);
    EXPECT_EQ(capture.text(), "");
  }
  log_capture capture(3);
  EXPECT_EQ(next_arg(static_cast<char*>(nullptr)), nullptr);
  EXPECT_EQ(next_arg_eol(static_cast<char*>(nullptr)), nullptr);
  EXPECT_EQ(last_arg(static_cast<char*>(nullptr)), nullptr);
  EXPECT_EQ(capture.text(),
            "Error in next_arg(), NULL pointer passed in.\n"
            "Error in next_arg_eol(), NULL pointer passed in.\n"
            "Error in last_arg(), NULL pointer passed in.\n");
}

// Mode 0 needs the whole keyword, and mode 8 also accepts abbreviations, so 'fo' matches 'force'
// only with 8 and 'forced' never does. A text with one dash more matches ('--x' for '-x'), and the
// first word is folded ('-X y'). A lone '-' matches only '-' itself, and empty text matches only
// the empty keyword.
TEST(keyword_match, handles_dashes_abbreviations_and_empty_text) {
  const struct {
    const char* text;
    const char* keyword;
    int mode;
    int result;
  } cases[] = {
      {"--x", "-x", 0, 1},      {"-x", "-x", 0, 1},      {"-X y", "-x", 0, 1},
      {"-", "-x", 8, 0},        {"-x", "-xyz", 8, 1},    {"-x", "-xyz", 0, 0},
      {"-", "-", 8, 1},         {"", "-x", 8, 0},        {"", "-x", 0, 0},
      {"fo", "force", 8, 1},    {"fo", "force", 0, 0},   {"f", "force", 8, 1},
      {"forced", "force", 8, 0}, {"", "", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' '" << c.keyword << "' " << c.mode);
    EXPECT_EQ(keyword_match(c.text, c.keyword, c.mode), c.result);
  }
  EXPECT_EQ(keyword_match(nullptr, "x", 8), 0);
}

TEST(keyword_match, empty_text_is_not_read_past_its_end) {
  // The empty text sits at the end of a buffer whose next bytes would match
  // if the first character were dropped blindly.
  char dash_buffer[] = {'\0', '-', 'x', '\0'};
  EXPECT_EQ(keyword_match(dash_buffer, "-x", 0), 0);
  // A heap text of exactly one byte: a read past it fails the sanitizer build.
  char* empty = static_cast<char*>(malloc(1));
  empty[0] = '\0';
  EXPECT_EQ(keyword_match(empty, "-x", 8), 0);
  vorl_fixed_string out;
  // extract_keyword_arg must likewise stop at the empty text instead of looking past its
  // terminator.
  EXPECT_EQ(extract_keyword_arg(empty, out, "-x", 4), 0);
  free(empty);
}

// In these cases, mode bit 1 lets the first word match, 2 the last word, 4 a word in any position,
// and 8 abbreviations. A first-word match copies the rest unchanged after its blanks. A last-word
// match keeps the text before it without trailing blanks. The position scan rebuilds words with
// single spaces, so a failed mode 4 still fills out while a failed mode 2 leaves it empty. With
// mode 6, last is tried before middle.
TEST(extract_keyword_arg, takes_the_keyword_out_by_position) {
  const struct {
    const char* name;
    const char* before;  // already in out
    const char* text;
    const char* keyword;
    int mode;
    int result;
    const char* out;
  } cases[] = {
      {"middle", "", "say -x hello", "-x", 4, 1, "say hello"},
      {"last", "", "a b c", "c", 2, 1, "a b"},
      {"only word", "", "x", "x", 1, 1, ""},
      {"first keeps rest unchanged", "", "x  a\tb ", "x", 1, 1, "a\tb "},
      {"first not allowed", "", "x a", "x", 2, 0, ""},
      {"last with trailing blanks", "", "a  b c  ", "c", 2, 1, "a  b"},
      {"last keeps line feeds in words", "", "a\nb c", "c", 2, 1, "a\nb"},
      {"last one word", "", "c", "c", 2, 1, ""},
      {"appends to out", "pre ", "a b c", "c", 2, 1, "pre a b"},
      {"middle abbreviated", "", "a fo b c", "force", 12, 1, "a b c"},
      {"middle is last", "", "a x", "x", 4, 1, "a"},
      {"first wins over last", "", "x y x", "x", 4, 1, "y x"},
      {"last wins over middle", "", "a x b x", "x", 6, 1, "a x b"},
      {"earliest middle", "", "a x b x c", "x", 4, 1, "a b x c"},
      {"no match joins words", "", "a  b\tc", "x", 4, 0, "a b c"},
      {"no mode", "", "x", "x", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorl_fixed_string out;
    // out starts with before, and the result is appended to it; length must follow the text.
    out.set(c.before);
    EXPECT_EQ(extract_keyword_arg(c.text, out, c.keyword, c.mode), c.result);
    EXPECT_STREQ(out.text, c.out);
    EXPECT_EQ(out.length, static_cast<int>(strlen(c.out)));
  }
}

// out is emptied first, even when a null text or keyword makes the call return 0. A successful
// call fills it as extract_keyword_arg does with mode 4.
TEST(get_keyword_arg, clears_out_and_refuses_null) {
  vorl_fixed_string out;
  out.set("junk");
  EXPECT_EQ(get_keyword_arg(nullptr, out, "x", 4), 0);
  EXPECT_STREQ(out.text, "");
  out.set("junk");
  EXPECT_EQ(get_keyword_arg("a x b", out, nullptr, 4), 0);
  EXPECT_STREQ(out.text, "");
  EXPECT_EQ(get_keyword_arg("a x b", out, "x", 4), 1);
  EXPECT_STREQ(out.text, "a b");
}

// When the switch or an abbreviation of it is found, found becomes 1 and the remaining words come
// back as out's text, or null when none remain. Otherwise text itself comes back and found is 0.
// An empty text gives null, sets found to 0 and leaves out untouched, and found may be null.
TEST(get_switch_arg, returns_rest_or_text_and_sets_found) {
  char text[] = "go -fast north";
  vorl_fixed_string out;
  int found = 7;
  EXPECT_STREQ(get_switch_arg(text, out, "-fast", &found), "go north");
  EXPECT_EQ(found, 1);

  char only[] = "-f";
  EXPECT_EQ(get_switch_arg(only, out, "-fast", &found), nullptr);  // out empty
  EXPECT_EQ(found, 1);

  char other[] = "go north";
  EXPECT_EQ(get_switch_arg(other, out, "-fast", &found), other);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(get_switch_arg(other, out, nullptr, &found), other);
  EXPECT_EQ(found, 0);

  char empty[] = "";
  out.set("untouched");
  found = 7;
  EXPECT_EQ(get_switch_arg(empty, out, "-fast", &found), nullptr);
  EXPECT_EQ(found, 0);
  EXPECT_STREQ(out.text, "untouched");
  EXPECT_EQ(get_switch_arg(nullptr, out, "-fast", nullptr), nullptr);
}

// 'force' counts only as the last word, folded as 'FORCE', so 'force go' comes back unchanged with
// found 0. A dashed abbreviation such as '-fo' counts in any position.
TEST(get_force_switch, last_word_force_or_dash_force_anywhere) {
  vorl_fixed_string out;
  int found = 0;
  char last[] = "go north force";
  EXPECT_STREQ(get_force_switch(last, out, &found), "go north");
  EXPECT_EQ(found, 1);

  char first[] = "force go";
  found = 0;
  EXPECT_EQ(get_force_switch(first, out, &found), first);
  EXPECT_EQ(found, 0);

  char alone[] = "FORCE";
  found = 0;
  char* r = get_force_switch(alone, out, &found);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "");  // found as the last word: out's text even when empty
  EXPECT_EQ(found, 1);

  char dashed[] = "go -fo north";
  found = 0;
  EXPECT_STREQ(get_force_switch(dashed, out, &found), "go north");
  EXPECT_EQ(found, 1);
}

// Each word of keywords is taken out wherever it stands, case folded. Null keywords copies the
// source, and a null source leaves out holding '(null)'.
TEST(remove_keywords, removes_every_occurrence_of_each_keyword) {
  const struct {
    const char* source;
    const char* keywords;
    const char* out;
  } cases[] = {
      {"a b a c", "a", "b c"},
      {"a b a c a", "a c", "b"},
      {"x y", nullptr, "x y"},
      {nullptr, "a", "(null)"},
      {"A b", "a", "b"},
      {"a", "a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.source ? c.source : "NULL"));
    vorl_fixed_string out;
    remove_keywords(c.source, out, c.keywords);
    EXPECT_STREQ(out.text, c.out);
  }
}

// A keyword with an empty first word matches the empty text, so taking it
// out leaves the text as it was; that must end the removal, not repeat it.
// Each case runs in a child with an alarm, so a loop fails instead of hanging.
TEST(remove_keywords, ends_when_a_pass_removes_nothing) {
  const struct {
    const char* source;
    const char* keywords;
    const char* out;
  } cases[] = {
      {"", "", ""},
      {"", " a", ""},
      {" a", " b", ""},
      {"a b", " b", "a b"},  // next_arg steps past "b": only the empty word is tried
      {"   ", "\t", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.source << "' less '" << c.keywords << "'");
    // The child exits 0 only when out matches. A mismatch exits 1, and the alarm's signal ends a
    // looping child; both fail ExitedWithCode(0).
    EXPECT_EXIT(
        {
          alarm(5);
          vorl_fixed_string out;
          remove_keywords(c.source, out, c.keywords);
          exit(strcmp(out.text, c.out) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

// The text needs exactly the switch's count of dashes, or one when the switch has none. A
// case-sensitive prefix of the name follows, ending at a space or the end. '-v' matches 'verbose'
// and '-verbose' but not '--verbose'. '-V' and '---v' fail, and a tab does not end the prefix.
TEST(switch_equal, matches_case_sensitive_prefixes_with_the_same_dashes) {
  const struct {
    const char* text;
    const char* sw;
    int result;
  } cases[] = {
      {"-verbose", "verbose", 1}, {"-v", "verbose", 1},   {"-v rest", "verbose", 1},
      {"-verbosex", "verbose", 0}, {"-V", "verbose", 0},  {"-", "verbose", 0},
      {"verbose", "verbose", 0},  {"--v", "--verbose", 1}, {"-v", "--verbose", 0},
      {"---v", "--verbose", 0},   {"-v", "-verbose", 1},  {"-v\tx", "-verbose", 0},
      {"--v", "verbose", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' '" << c.sw << "'");
    EXPECT_EQ(switch_equal(c.text, c.sw), c.result);
  }
  EXPECT_EQ(switch_equal(nullptr, "v"), 0);
  EXPECT_EQ(switch_equal("-v", nullptr), 0);
}

// A star matches any run, the empty one included, and the whole text must match case-sensitively.
// So 'aba' fits '*a*ba' with both stars empty, while 'ba' fails because 'a' and then 'ba' need
// three characters.
TEST(wildcard_match, star_matches_any_run) {
  const struct {
    const char* text;
    const char* pattern;
    int result;
  } cases[] = {
      {"abab", "*ab", 1}, {"abc", "a*d", 0},    {"", "", 1},         {"x", "", 0},
      {"abc", "ABC", 0},  {"anything", "*", 1}, {"", "*", 1},        {"abc", "abc", 1},
      {"abcd", "abc", 0}, {"abc", "abcd", 0},   {"a.exe", "*.exe", 1}, {"aXbYc", "a*b*c", 1},
      {"abxbc", "a**bc", 1}, {"ab", "a*b*", 1}, {"acb", "a*b*c", 0}, {"abcabd", "a*b*d", 1},
      {"ab", "ab*", 1},   {"a", "ab*", 0},      {"aba", "*a*ba", 1}, {"ba", "*a*ba", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' '" << c.pattern << "'");
    EXPECT_EQ(wildcard_match(c.text, c.pattern), c.result);
  }
}

// The size counts the terminator. 'abc' fits 4 and gives 1, while 'abcd' gives 0, copies 'abc' and
// logs the whole source. A null dest, size 0 and a null src each give 0 with their own message,
// and after these calls dest reads empty.
TEST(safe_strcpy, copies_what_fits_and_reports_the_rest) {
  log_capture capture;
  char dest[8];

  memset(dest, 'z', sizeof dest);
  EXPECT_EQ(safe_strcpy(dest, "abc", 4), 1);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(capture.text(), "");

  EXPECT_EQ(safe_strcpy(dest, "abcd", 4), 0);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(capture.text(), "Error in safe_strcpy(), src overflow. String was: ->abcd<-\n");
  capture.clear();

  EXPECT_EQ(safe_strcpy(nullptr, "a", 4), 0);
  EXPECT_EQ(safe_strcpy(dest, "a", 0), 0);
  EXPECT_EQ(safe_strcpy(dest, nullptr, 4), 0);
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(capture.text(),
            "Error in safe_strcpy(), NULL dest.\n"
            "Error in safe_strcpy(), dest too short.\n"
            "Error in safe_strcpy(), NULL src.\n");
  capture.clear();

  // The report is built in a fixed string: a long source loses the "<-".
  std::string big(7000, 's');
  std::string prefix = "Error in safe_strcpy(), src overflow. String was: ->";
  EXPECT_EQ(safe_strcpy(dest, big.c_str(), 8), 0);
  // The 52-character prefix plus 7000 characters exceeds 5999, so the message is cut there and
  // only the newline follows.
  EXPECT_EQ(capture.text(), (prefix + big).substr(0, 5999) + "\n");
}

// A keyword already present is removed everywhere, folded, so 'A' on 'a b a' leaves 'b'. An absent
// one goes in front, and only keyword's first word is used. 'null' and 'NULL' delete the list, and
// removing the last word also leaves null. The list is a strdup copy freed with free, so it must
// end up freeable that way or null.
TEST(add_remove_keyword_line, adds_removes_and_deletes) {
  const struct {
    const char* keyword;
    const char* list;  // NULL: the empty list
    const char* answer;
    const char* after;  // NULL: the empty list
  } cases[] = {
      {"b", "a b c", "Keyword removed.", "a c"},
      {"d", "a", "Keyword added.", "d a"},
      {"null", nullptr, "List is already empty.", nullptr},
      {"NULL", "a b", "List deleted.", nullptr},
      {"a", "a", "Keyword removed.", nullptr},
      {"A", "a b a", "Keyword removed.", "b"},
      {"x", nullptr, "Keyword added.", "x"},
      {"x y", "a", "Keyword added.", "x a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.keyword << " on " << (c.list ? c.list : "NULL"));
    char* list = c.list ? strdup(c.list) : nullptr;
    EXPECT_STREQ(add_remove_keyword_line(c.keyword, &list), c.answer);
    if (c.after)
      EXPECT_STREQ(list, c.after);
    else
      EXPECT_EQ(list, nullptr);
    free(list);
  }
}

TEST(add_remove_keyword_line, null_arguments_are_reported_and_long_keyword_fills_line) {
  log_capture capture;
  char* list = nullptr;
  EXPECT_EQ(add_remove_keyword_line(nullptr, &list), nullptr);
  EXPECT_EQ(add_remove_keyword_line("a", nullptr), nullptr);
  EXPECT_EQ(capture.text(),
            "Error in add_remove_keyword_line(), null dest?\n"
            "Error in add_remove_keyword_line(), null dest?\n");

  list = strdup("old");
  std::string big(6000, 'k');
  EXPECT_STREQ(add_remove_keyword_line(big.c_str(), &list), "Keyword added.");
  // The list becomes the keyword's first 5999 characters, and 'old' is gone.
  EXPECT_EQ(std::string(list), big.substr(0, 5999));
  free(list);
}

// Every word of words must abbreviate some word of text once colour codes are skipped. '~R' and
// '~G' go with their letter, yet 'xr' still abbreviates '~xred'. A leading '(' is skipped, a text
// holding only a code matches nothing, and empty words give 0.
TEST(all_words_abbrev_skip_codes, skips_colour_codes_before_words) {
  const struct {
    const char* text;
    const char* words;
    int result;
  } cases[] = {
      {"~Rred ~Gblue", "bl re", 1}, {"~Rred ~Gblue", "gb", 0}, {"~~red", "re", 1},
      {"~xred", "xr", 1},           {"(big) dog", "bi do", 1}, {"red", "reds", 0},
      {"~R", "r", 0},               {"red", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' '" << c.words << "'");
    EXPECT_EQ(all_words_abbrev_skip_codes(c.text, c.words), c.result);
  }
  EXPECT_EQ(all_words_abbrev_skip_codes(nullptr, "a"), 0);
  EXPECT_EQ(all_words_abbrev_skip_codes("a", nullptr), 0);
}

// List words split at spaces, tabs and line feeds and compare case folded. word_in_list needs
// whole words, the abbrev forms accept prefixes, and any_word_abbrev_min needs at least the given
// length. Argument order differs between helpers.
TEST(list_helpers, walk_every_word_of_the_list) {
  const char* list = "alpha Beta\tgamma\ndelta";
  EXPECT_EQ(word_in_list("beta", list), 1);
  EXPECT_EQ(is_word_in_list("DELTA", list), 1);
  EXPECT_EQ(word_in_list("alp", list), 0);
  EXPECT_EQ(list_has_word(list, "gamma"), 1);
  EXPECT_EQ(all_words_in_list(list, "gamma alpha"), 1);
  EXPECT_EQ(all_words_in_list(list, "gamma omega"), 0);
  EXPECT_EQ(any_word_abbrev(list, "gam"), 1);
  EXPECT_EQ(any_word_abbrev_nullsafe(list, "om"), 0);
  EXPECT_EQ(all_words_abbrev(list, "ga al"), 1);
  EXPECT_EQ(all_words_abbrev(list, "ga om"), 0);
  EXPECT_EQ(any_word_abbrev_min("ga", list, 3), 0);
  EXPECT_EQ(any_word_abbrev_min("gam", list, 3), 1);

  EXPECT_EQ(word_in_list(nullptr, list), 0);
  EXPECT_EQ(word_in_list("a", nullptr), 0);
  EXPECT_EQ(is_word_in_list(nullptr, list), 0);
  EXPECT_EQ(list_has_word(nullptr, "a"), 0);
  EXPECT_EQ(all_words_in_list(list, nullptr), 0);
  EXPECT_EQ(all_words_in_list(nullptr, "a"), 0);
  EXPECT_EQ(any_word_abbrev(nullptr, "a"), 0);
  EXPECT_EQ(any_word_abbrev_nullsafe(list, nullptr), 0);
  // Unlike the rest, all_words_abbrev treats null words as matched and gives 1.
  EXPECT_EQ(all_words_abbrev(list, nullptr), 1);
  EXPECT_EQ(all_words_abbrev(nullptr, "a"), 0);
  EXPECT_EQ(any_word_abbrev_min(nullptr, list, 1), 0);
  EXPECT_EQ(any_word_abbrev_min("a", nullptr, 1), 0);
}

}  // namespace
