// Long dates and time periods as text.
#include "support/time_text.h"

#include <cinttypes>
#include <cstdio>

#include "support/fixed_string.h"
#include "support/words.h"

namespace {

struct time_unit {
  const char* name;  // as matched by parse_time_period: a trailing comma is accepted
  int64_t seconds;
};

// 365.24 days to the year, a twelfth of that to the month.
const time_unit parse_units[] = {
    {"seconds,", 1},      {"minutes,", 60},      {"hours,", 3600},        {"days,", 86400},
    {"weeks,", 604800},   {"months,", 2629728},  {"years,", 31556736},
};

struct printed_unit {
  const char* format;
  int64_t seconds;
};

// Weeks are never printed.
const printed_unit printed_units[] = {
    {"%" PRId64 " years", 31556736}, {"%" PRId64 " months", 2629728}, {"%" PRId64 " days", 86400},
    {"%" PRId64 " hours", 3600},     {"%" PRId64 " minutes", 60},
};

// Only these English names are recognised by long_date_to_mmddyy, compared with case folded; any
// other month word gets the fallback text.
const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Days 11 to 13 fall through to "th" with every other unlisted day: 21 gives "st", 12 gives "th".
const char* ordinal_suffix(int day) {
  if (day == 1 || day == 21 || day == 31) return "st";
  if (day == 2 || day == 22) return "nd";
  if (day == 3 || day == 23) return "rd";
  return "th";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_word(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

void format_long_date(time_t when, vorl_fixed_string& out) {
  struct tm* local = localtime(&when);
  // localtime gives null for a time it cannot convert; nothing is appended then.
  if (local == nullptr) return;
  char buffer[1024];
  if (strftime(buffer, sizeof buffer, "%A, %B ", local) > 0) out.append(buffer);
  // strftime has no ordinal day, so the number and its suffix are appended by hand between the two
  // formatted parts.
  out.append_printf("%d", local->tm_mday);
  out.append(ordinal_suffix(local->tm_mday));
  out.append(", ");
  if (strftime(buffer, sizeof buffer, "%Y at %I:%M:%S %P", local) > 0) out.append(buffer);
}

void long_date_to_mmddyy(const char* text, vorl_fixed_string& out) {
  if (text == nullptr) return;
  // next_arg skips the first word, so month is the second: for "Wednesday, March 3rd, 2021 at ..."
  // the walk gives "March", "3rd," and "2021".
  const char* month = next_arg(text);
  if (month == nullptr) return;
  const char* number = nullptr;
  static const char* const month_numbers[] = {"01", "02", "03", "04", "05", "06",
                                              "07", "08", "09", "10", "11", "12"};
  for (int m = 0; m < 12 && number == nullptr; m++) {
    if (word_equal_nullsafe(month, month_names[m])) number = month_numbers[m];
  }
  out.append(number != nullptr ? number : "Some really weird month, tell Trovan");
  out.append("/");

  const char* day = next_arg(month);
  if (day == nullptr) return;
  // One digit is padded: "3rd," gives "03" and "21st" gives "21".
  if (is_digit(day[1])) {
    out.append_char(day[0]);
    out.append_char(day[1]);
  } else {
    out.append_char('0');
    out.append_char(day[0]);
  }
  out.append("/");

  const char* year = next_arg(day);
  if (year == nullptr) return;
  // The third and fourth characters, as far as the word has them.
  for (int i = 0; i < 4 && !ends_word(year[i]); i++) {
    // Only positions 2 and 3 are kept: "2021" gives "21"; a year of two characters or fewer gives
    // nothing.
    if (i >= 2) out.append_char(year[i]);
  }
}

int parse_time_period(const char* text, int64_t* seconds, vorl_fixed_string& messages) {
  // Zeroed first so each failure path leaves *seconds at 0.
  if (seconds != nullptr) *seconds = 0;
  if (text == nullptr) {
    messages.append("You must specify a time string.");
    return 0;
  }
  // Summed with wrapping so that absurdly long texts cannot overflow.
  uint64_t total = 0;
  const char* word = text;
  while (word != nullptr) {
    int number = 0;
    if (!parse_number(word, &number)) {
      messages.append("Invalid time specified.  Format should be similar to:\n3 years, 2 months, 16 days, 7 hours, 4 minutes");
      return 0;
    }
    const char* unit = next_arg(word);
    if (unit == nullptr) {
      messages.append("Invalid time specified.  Don't know if you means hours, minutes, etc.");
      return 0;
    }
    const time_unit* found = nullptr;
    for (const time_unit& candidate : parse_units) {
      // Units are tried in table order, so an ambiguous abbreviation takes the first: "m" is
      // minutes and "mo" months; the trailing comma lets "months," match whole.
      if (word_abbrev(unit, candidate.name)) {
        found = &candidate;
        break;
      }
    }
    if (found == nullptr) {
      messages.append("What time period would you like?  I can handle seconds, minutes,\nhour, days, weeks, months, and years.");
      return 0;
    }
    // A negative number makes a negative product, which wraps into the unsigned sum and still
    // subtracts: "-3 minutes 5 minutes" totals 120.
    total += static_cast<uint64_t>(static_cast<int64_t>(number) * found->seconds);
    // The unit word is passed over, then any "and" words, so "16 days and 7 hours" reads as two
    // pairs.
    word = next_arg(unit);
    while (word != nullptr && word_equal(word, "and")) word = next_arg(word);
  }
  int64_t period = static_cast<int64_t>(total);
  // A net negative sum reads as negative here and is refused.
  if (period < 0) {
    messages.append("Sorry, you may only specify positive time periods.");
    return 0;
  }
  if (seconds != nullptr) *seconds = period;
  return 1;
}

void format_time_period(vorl_fixed_string& out, int64_t seconds, int limit) {
  // A limit below 1 still prints one unit.
  int left = limit < 1 ? 1 : limit;
  bool printed = false;
  for (const printed_unit& unit : printed_units) {
    // The last unit that may be printed is rounded: a remainder of three
    // quarters of the unit or more counts as one more. (Split so that the
    // quarter added cannot overflow a period near the largest value.)
    int64_t n = seconds / unit.seconds;
    // Example: 6300 s with limit 1 finds years to days at zero, then hours = 1 + (2700 + 900) /
    // 3600 = 2, printed as "2 hours".
    if (left == 1) n += (seconds % unit.seconds + unit.seconds / 4) / unit.seconds;
    // Units that come to zero are skipped and use none of the limit.
    if (n < 1) continue;
    if (printed) out.append(", ");
    out.append_printf(unit.format, n);
    printed = true;
    left--;
    if (left == 0) return;
    seconds -= n * unit.seconds;
  }
  // Seconds are never rounded; they follow the larger units, or stand alone as "0 seconds" for a
  // period of zero.
  if (seconds > 0 || !printed) {
    if (printed) out.append(", ");
    out.append_printf("%" PRId64 " seconds", seconds);
  }
}
