// Toolkit strings (wide characters) to the plain ASCII the system works in:
// through UTF-8 and the transliteration of the support library.
#pragma once
#include <wx/string.h>

class vorl_fixed_string;

// Appends the ASCII form of text to destination (which is not cleared).
void wx_string_to_fixed_string(const wxString& text, vorl_fixed_string* destination);
// Writes the ASCII form of text into buffer (at most size - 1 characters and
// a NUL); returns the number of characters written.
int wx_string_to_buffer(const wxString& text, char* buffer, int size);
