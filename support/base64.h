// Base64 with the standard alphabet and '=' padding, encoded onto the end of a
// fixed string and decoded into a byte buffer or onto a fixed string. Output
// never holds line breaks.
#pragma once

class vorl_fixed_string;

// The character of value 0..63; '=' for any other value.
char base64_digit(int value);
// 0..63 for an alphabet character; 0 for anything else, '=' included.
int base64_char_value(char c);

// Appends the encoding of length bytes, character by character while the
// string has room. 0 for NULL bytes, or when the string's length afterwards is
// 5999 or more (the encoding may have been cut); else 1.
int base64_encode(vorl_fixed_string& out, const void* bytes, int length);
// base64_encode of the text's bytes without its NUL.
int base64_encode_string(vorl_fixed_string& out, const char* text);

// Decodes text into buffer, stopping at its NUL or first '='. The number of
// bytes decoded, or 0: for a NULL or empty text, one starting with '=', a size
// <= 0, or a buffer too small for the text. Characters outside the alphabet
// decode as 0; no NUL is added.
int base64_decode(void* buffer, int size, const char* text);
// Decodes text onto the string, byte by byte while it has room. 0 for a NULL
// text or when the string's length afterwards is 5999 or more; else 1.
int base64_decode_to_string(vorl_fixed_string& out, const char* text);
