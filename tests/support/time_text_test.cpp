// Long dates and time periods as text, in UTC and the C locale.
#include "support/time_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/fixed_string.h"

namespace {

class time_text_test : public ::testing::Test {
 protected:
  // Runs once per suite: UTC and the C locale make the expected texts fixed, and tzset makes the C
  // library read TZ again.
  static void SetUpTestSuite() {
    setenv("TZ", "UTC0", 1);
    setenv("LC_ALL", "C", 1);
    tzset();
    setlocale(LC_ALL, "C");
  }

  // Seconds since the epoch of a UTC date and time.
  static time_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
  }

  static std::string long_date(time_t when) {
    vorl_fixed_string s;
    format_long_date(when, s);
    return s.text;
  }
};

TEST_F(time_text_test, LongDate) {
  struct date_case {
    time_t when;
    const char* expected;
  };
  // The clock is 12-hour with a zero-padded hour: 16:05:06 gives 04:05:06 pm, midnight gives
  // 12:00:00 am and noon gives 12:00:00 pm.
  const date_case cases[] = {
      {utc(2021, 3, 3, 16, 5, 6), "Wednesday, March 3rd, 2021 at 04:05:06 pm"},
      {utc(1970, 1, 1), "Thursday, January 1st, 1970 at 12:00:00 am"},
      {utc(2024, 2, 29, 12, 0, 0), "Thursday, February 29th, 2024 at 12:00:00 pm"},
      {utc(1999, 12, 31, 23, 59, 59), "Friday, December 31st, 1999 at 11:59:59 pm"},
  };
  for (const date_case& c : cases) EXPECT_EQ(long_date(c.when), c.expected);
}

TEST_F(time_text_test, DaySuffixes) {
  struct suffix_case {
    int day;
    const char* suffix;
  };
  // 11 to 13 take "th" while 21 to 23 take "st", "nd" and "rd". Only the part after the weekday is
  // matched, because the weekday changes with the day.
  const suffix_case cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"}, {12, "th"}, {13, "th"},
                               {20, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {24, "th"}, {30, "th"}, {31, "st"}};
  for (const suffix_case& c : cases) {
    std::string text = long_date(utc(2021, 1, c.day, 9));
    std::string wanted = "January " + std::to_string(c.day) + c.suffix + ", 2021 at 09:00:00 am";
    EXPECT_NE(text.find(wanted), std::string::npos) << text;
  }
}

// The date is local time: under other zones the same moment reads otherwise,
// across the day and the year.
TEST_F(time_text_test, LongDateIsInLocalTime) {
  struct zone_case {
    const char* zone;
    time_t when;
    const char* expected;
  };
  // POSIX TZ strings: "QVT5" is five hours west of UTC, so 16:05:06 becomes 11:05:06 am and 03:00
  // becomes 22:00 of the day before. "QVT-13" is thirteen hours east, so noon on December 31st
  // becomes 01:00 on January 1st, 2022.
  const zone_case cases[] = {
      {"QVT5", utc(2021, 3, 3, 16, 5, 6), "Wednesday, March 3rd, 2021 at 11:05:06 am"},
      {"QVT5", utc(2021, 3, 3, 3, 0, 0), "Tuesday, March 2nd, 2021 at 10:00:00 pm"},
      {"QVT-13", utc(2021, 12, 31, 12, 0, 0), "Saturday, January 1st, 2022 at 01:00:00 am"},
  };
  for (const zone_case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(long_date(c.when), c.expected) << c.zone;
  }
  // Sets UTC back so later tests in the suite are not affected.
  setenv("TZ", "UTC0", 1);
  tzset();
}

TEST_F(time_text_test, LongDateAppends) {
  vorl_fixed_string s;
  s.append("On ");
  format_long_date(utc(2021, 3, 3, 16, 5, 6), s);
  EXPECT_STREQ(s.text, "On Wednesday, March 3rd, 2021 at 04:05:06 pm");
}

TEST_F(time_text_test, LongDateBackToMonthDayYear) {
  struct mmddyy_case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // The first word is skipped whatever it is; the next three are read as month, day and year. The
  // month must be a full name in any case, and the day is padded to two digits. The year is taken
  // from its third character on, so 2020 gives 20, 202 gives 2 and 20 gives nothing. Output is
  // built piece by piece, so missing words leave partial results such as "03/".
  const mmddyy_case cases[] = {
      {"a long date", "Wednesday, March 3rd, 2021 at 04:05:06 pm", "03/03/21"},
      {"two-digit day", "Friday, December 31st, 1999 at 11:59:59 pm", "12/31/99"},
      {"month in any case", "x SEPTEMBER 9th, 2005", "09/09/05"},
      {"no month name", "Someday, Smarch 13th, 2021", "Some really weird month, tell Trovan/13/21"},
      {"weekday only", "Wednesday,", ""},
      {"no day", "Wednesday, March", "03/"},
      {"no year", "Wednesday, March 3rd,", "03/03/"},
      {"a one-character day", "x May 7 2020", "05/07/20"},
      {"a short year", "x May 7 202", "05/07/2"},
      {"a two-character year", "x May 7 20", "05/07/"},
      {"abbreviated month is no month", "x Mar 7 2020", "Some really weird month, tell Trovan/07/20"},
  };
  for (const mmddyy_case& c : cases) {
    vorl_fixed_string s;
    long_date_to_mmddyy(c.text, s);
    EXPECT_STREQ(s.text, c.expected) << c.name;
  }
  vorl_fixed_string s;
  // A null text adds nothing.
  long_date_to_mmddyy(nullptr, s);
  EXPECT_EQ(s.length, 0);
  // A date written by format_long_date comes back.
  long_date_to_mmddyy(long_date(utc(2008, 7, 4, 1, 2, 3)).c_str(), s);
  EXPECT_STREQ(s.text, "07/04/08");
}

const char* const bad_number =
    "Invalid time specified.  Format should be similar to:\n3 years, 2 months, 16 days, 7 hours, 4 minutes";
const char* const no_unit = "Invalid time specified.  Don't know if you means hours, minutes, etc.";
const char* const bad_unit =
    "What time period would you like?  I can handle seconds, minutes,\nhour, days, weeks, months, and years.";
const char* const negative = "Sorry, you may only specify positive time periods.";

TEST_F(time_text_test, ParseTimePeriod) {
  struct period_case {
    const char* text;
    int result;
    int64_t seconds;
    const char* message;
  };
  // One year is 31556736 s, one month 2629728 s, one week 604800 s and one day 86400 s. First
  // case: 94670208 + 5259456 + 1382400 + 25200 + 240 = 101337504. "m" and "mi" mean minutes while
  // "mo" means months, units must match a whole word, and "and" in any case is skipped. A sign
  // with no digits counts as zero, and only the final total must not be negative: -1 days plus 2
  // days gives 86400.
  const period_case cases[] = {
      {"3 years, 2 months, 16 days, 7 hours, 4 minutes", 1, 101337504, ""},
      {"3 years and 2 months", 1, 3 * 31556736LL + 2 * 2629728LL, ""},
      {"3 years, 2 months", 1, 3 * 31556736LL + 2 * 2629728LL, ""},
      {"1 w and AND and 2 s", 1, 604802, ""},
      {"1 m", 1, 60, ""},
      {"1 mi", 1, 60, ""},
      {"1 mo", 1, 2629728, ""},
      {"1 s", 1, 1, ""},
      {"2 HOURS", 1, 7200, ""},
      {"+ d", 1, 0, ""},
      {"+5\tdays\n", 1, 5 * 86400, ""},
      {"-1 days 2 days", 1, 86400, ""},
      {"0 seconds", 1, 0, ""},
      {"5", 0, 0, no_unit},
      {"5 fortnights", 0, 0, bad_unit},
      {"5 secondsx", 0, 0, bad_unit},
      {"-3 days", 0, 0, negative},
      {"", 0, 0, bad_number},
      {" 5 days", 0, 0, bad_number},
      {"days 5", 0, 0, bad_number},
      {"-x days", 0, 0, bad_number},
      {"5 days and", 1, 5 * 86400, ""},
      {"5 days then", 0, 0, bad_number},
  };
  for (const period_case& c : cases) {
    vorl_fixed_string messages;
    // The -99 start shows that seconds is always written, with 0 on every failure.
    int64_t seconds = -99;
    EXPECT_EQ(parse_time_period(c.text, &seconds, messages), c.result) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
    EXPECT_STREQ(messages.text, c.message) << c.text;
  }
}

// Passing no out pointer is allowed. A null text still writes 0 to seconds when a pointer is
// given.
TEST_F(time_text_test, ParseTimePeriodWithoutAnOutPointerOrText) {
  vorl_fixed_string messages;
  EXPECT_EQ(parse_time_period("2 minutes", nullptr, messages), 1);
  EXPECT_EQ(messages.length, 0);
  int64_t seconds = 5;
  EXPECT_EQ(parse_time_period(nullptr, &seconds, messages), 0);
  EXPECT_EQ(seconds, 0);
  EXPECT_STREQ(messages.text, "You must specify a time string.");
  // Messages are appended, not replacing what is there.
  EXPECT_EQ(parse_time_period("5", nullptr, messages), 0);
  EXPECT_EQ(std::string(messages.text), std::string("You must specify a time string.") + no_unit);
}

TEST_F(time_text_test, FormatTimePeriod) {
  struct format_case {
    int64_t seconds;
    int limit;
    const char* expected;
  };
  // The limit caps how many nonzero units are shown; zero, negative and 1 all show one. Leftovers
  // are rounded: 44 s stays seconds but 45 s becomes 1 minute, and in the same way 3650 gives 1
  // hour, 1 minute while 3640 keeps its 40 seconds. Weeks are never written, so 604800 gives 7
  // days.
  const format_case cases[] = {
      {0, 9, "0 seconds"},
      {90061, 9, "1 days, 1 hours, 1 minutes, 1 seconds"},
      {101337504, 9, "3 years, 2 months, 16 days, 7 hours, 4 minutes"},
      {3661, 2, "1 hours, 1 minutes"},
      {3650, 2, "1 hours, 1 minutes"},
      {3640, 2, "1 hours, 40 seconds"},
      {101337504, 2, "3 years, 2 months"},
      {44, 1, "44 seconds"},
      {45, 1, "1 minutes"},
      {86399, 1, "1 days"},
      {86399, 0, "1 days"},
      {86399, -5, "1 days"},
      {604800, 9, "7 days"},
      {59, 9, "59 seconds"},
      {60, 9, "1 minutes"},
      {3600 + 59, 1, "1 hours"},
      {2 * 3600 + 45 * 60, 1, "3 hours"},
      {31556736LL * 5000, 9, "5000 years"},
  };
  for (const format_case& c : cases) {
    vorl_fixed_string s;
    format_time_period(s, c.seconds, c.limit);
    EXPECT_STREQ(s.text, c.expected) << c.seconds << " limit " << c.limit;
  }
}

TEST_F(time_text_test, FormatAndParseAgree) {
  // For each value, writing with every unit and parsing the text back gives the same number of
  // seconds.
  for (int64_t seconds : {0LL, 1LL, 61LL, 90061LL, 101337504LL, 987654321LL}) {
    vorl_fixed_string text;
    format_time_period(text, seconds, 9);
    vorl_fixed_string messages;
    int64_t back = -1;
    EXPECT_EQ(parse_time_period(text.text, &back, messages), 1) << text.text << messages.text;
    EXPECT_EQ(back, seconds) << text.text;
  }
}

}  // namespace
