// Texts of dates and time periods: a long English date, that date back to
// mm/dd/yy, and periods such as "3 years, 2 months" to seconds and back.
// Everything is appended to the given fixed string, never cleared first.
#pragma once
#include <cstdint>
#include <ctime>

class vorl_fixed_string;

// "Wednesday, March 3rd, 2021 at 04:05:06 pm", in local time and the current
// locale's names. Uses localtime's shared storage: one thread at a time.
void format_long_date(time_t when, vorl_fixed_string& out);
// Appends "03/03/21" for a text of format_long_date's form.
void long_date_to_mmddyy(const char* text, vorl_fixed_string& out);
// Reads pairs of a number and a unit ("3 years, 2 months and 16 days"). 1 and
// the total in *seconds (when given); 0 with the reason appended to messages,
// and *seconds left at 0.
int parse_time_period(const char* text, int64_t* seconds, vorl_fixed_string& messages);
// Appends at most `limit` units, from years down to seconds, the last one
// rounded: "1 days, 1 hours, 1 minutes, 1 seconds".
void format_time_period(vorl_fixed_string& out, int64_t seconds, int limit);
