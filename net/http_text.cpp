// Bounded field copies and the line-break guard of the HTTP engine.
#include "net/http_text.h"

#include <cstring>

#include "support/fixed_string.h"
#include "support/log.h"

// Measures text up to n bytes or its first NUL, whichever comes first, so text is never read past
// n bytes. It then copies at most size - 1 of those bytes and always ends the field with a NUL.
bool http_copy_cut(char* field, int size, const char* text, size_t n) {
  size_t length = 0;
  while (length < n && text[length]) ++length;
  // A length equal to size would leave no room for the NUL. Example: size 8 and the 10-byte text
  // "abcdefghij" copy 7 bytes plus a NUL and return false.
  bool fits = length < static_cast<size_t>(size);
  if (!fits) length = static_cast<size_t>(size - 1);
  memcpy(field, text, length);
  field[length] = '\0';
  return fits;
}

// A NULL text counts as holding no line break.
bool http_has_line_break(const char* text) { return text && strpbrk(text, "\r\n") != nullptr; }

void http_report_line_break(const char* op, const char* what) {
  vorl_fixed_string message;
  message.append("Error in ");
  message.append(op);
  message.append("(), the ");
  message.append(what);
  message.append(" holds a line break, refused.");
  vorl_log(message.text, 0x4, 3);
}
