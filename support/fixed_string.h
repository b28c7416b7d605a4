// A text buffer of fixed capacity that never allocates and never fails:
// paths, log lines and protocol lines are built in it; what does not fit is
// cut silently (callers that care test for length == capacity).
#pragma once
#include <cstdarg>
#include <cstdio>

class vorl_fixed_string {
 public:
  static constexpr int capacity = 6000;
  // Bounds of the local buffer of the formatted appends.
  static constexpr int format_buffer_default = 1024;
  static constexpr int format_buffer_max = 16384;

  // Always NUL-terminated. length 0..5999 counts the characters; 6000 means
  // the text was cut and holds 5999 characters (byte 5999 is NUL).
  char text[capacity];
  int length;

  vorl_fixed_string() { clear(); }

  void clear() {
    length = 0;
    text[0] = '\0';
  }

  // Appends a NUL-terminated text (NULL as "(null)"). A character that would
  // land at position 6000 is not copied: 5999 are kept and length becomes 6000.
  void append(const char* s) {
    if (!s) s = "(null)";
    if (length >= capacity) return;
    int i = length;
    for (;; ++i, ++s) {
      if (i == capacity) {
        length = capacity;
        text[capacity - 1] = '\0';
        return;
      }
      text[i] = *s;
      if (*s == '\0') break;
    }
    length = i;
  }

  // Appends one character while the length is at most 5998; else drops it.
  void append_char(char c) {
    if (length > capacity - 2) return;
    text[length++] = c;
    text[length] = '\0';
  }

  // Appends s up to its first NUL, space, TAB or line feed. A word cut at the
  // capacity leaves the length at 5999, not 6000.
  void append_word(const char* s) {
    if (length >= capacity) {
      length = capacity - 1;
      return;
    }
    for (; *s && *s != ' ' && *s != '\t' && *s != '\n'; ++s) {
      text[length++] = *s;
      if (length == capacity) {
        length = capacity - 1;
        text[capacity - 1] = '\0';
        return;
      }
    }
    text[length] = '\0';
  }

  // Copies another fixed string (at most 5999 characters).
  void assign(const vorl_fixed_string& other) {
    if (&other == this) return;
    int n = other.length > capacity - 1 ? capacity - 1 : other.length;
    for (int i = 0; i < n; ++i) text[i] = other.text[i];
    text[n] = '\0';
    length = n;
  }

  void set(const char* s) {
    clear();
    append(s);
  }

  // Formats into a local buffer of 1024 bytes, then appends; formatted text
  // longer than 1023 characters is cut there.
  __attribute__((format(printf, 2, 3))) void append_printf(const char* format, ...) {
    char buffer[format_buffer_default];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    append(buffer);
  }

  // The same with a buffer of buffer_size bytes (1 to 16384), for the few
  // places that format into a smaller or larger buffer.
  __attribute__((format(printf, 3, 4))) void append_printf_n(int buffer_size,
                                                              const char* format, ...) {
    char buffer[format_buffer_max];
    if (buffer_size < 1) return;
    if (buffer_size > format_buffer_max) buffer_size = format_buffer_max;
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, buffer_size, format, args);
    va_end(args);
    append(buffer);
  }
};
