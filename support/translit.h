// Rewrites UTF-8 text as printable ASCII: letters with marks lose them, signs
// become short texts, control codes vanish and anything unknown becomes ".".
// The decoder never fails on malformed input; it only yields odd values.
#pragma once

class vorl_fixed_string;

// Decodes the character at p into *value and returns the byte after it, or
// NULL (value untouched) when p stands on the terminating NUL.
const char* utf8_next_char(const char* p, int* value);

// The character to write for a control code (0x01-0x1F, 0x7F), or 0 to drop it.
char control_char_map(unsigned value);

// The static replacement text of a code point of 0x80 or above, or NULL.
const char* unicode_to_ascii(int code_point);

// Appends the ASCII form of text to out (nothing is cleared first).
void utf8_to_ascii(const char* text, vorl_fixed_string* out);

// Writes at most size - 1 characters of the ASCII form of text and a NUL;
// returns the number of characters written. Size 0 or less writes nothing.
int utf8_to_ascii_buffer(const char* text, char* buffer, int size);
