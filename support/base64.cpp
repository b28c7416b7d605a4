// Base64 encoding and decoding, one character at a time.
#include "support/base64.h"

#include <cstring>

#include "support/fixed_string.h"

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The single-character append stores only up to this length, so a result is
// good only while the string stays at or below it.
const int last_room = 5998;

// The byte completed by the character at position `phase` (1..3) of its group
// of four, from that character's value and the one before it.
unsigned char completed_byte(int phase, int previous, int value) {
  switch (phase) {
    case 1: return static_cast<unsigned char>((previous << 2) | (value >> 4));
    case 2: return static_cast<unsigned char>((previous << 4) | (value >> 2));
    default: return static_cast<unsigned char>((previous << 6) | value);
  }
}

}  // namespace

char base64_digit(int value) { return value >= 0 && value <= 63 ? alphabet[value] : '='; }

int base64_char_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}

int base64_encode(vorl_fixed_string& out, const void* bytes, int length) {
  if (bytes == nullptr) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // 64-bit position: i + 3 must not overflow for a length near INT_MAX.
  for (long long i = 0; i < length; i += 3) {
    long long left = length - i;
    unsigned group = static_cast<unsigned>(p[i]) << 16;
    if (left > 1) group |= static_cast<unsigned>(p[i + 1]) << 8;
    if (left > 2) group |= p[i + 2];
    out.append_char(alphabet[(group >> 18) & 63]);
    out.append_char(alphabet[(group >> 12) & 63]);
    out.append_char(left > 1 ? alphabet[(group >> 6) & 63] : '=');
    out.append_char(left > 2 ? alphabet[group & 63] : '=');
  }
  return out.length <= last_room ? 1 : 0;
}

int base64_encode_string(vorl_fixed_string& out, const char* text) {
  if (text == nullptr) return 0;
  return base64_encode(out, text, static_cast<int>(strlen(text)));
}

int base64_decode(void* buffer, int size, const char* text) {
  if (text == nullptr || size <= 0) return 0;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  int count = 0;
  int previous = 0;
  for (int i = 0; text[i] != '\0' && text[i] != '='; i++) {
    // A further character that does not fit: the buffer was too small.
    if (count >= size) return 0;
    int value = base64_char_value(text[i]);
    if (i % 4 != 0) bytes[count++] = completed_byte(i % 4, previous, value);
    previous = value;
  }
  return count;
}

int base64_decode_to_string(vorl_fixed_string& out, const char* text) {
  if (text == nullptr) return 0;
  int previous = 0;
  for (int i = 0; text[i] != '\0' && text[i] != '='; i++) {
    int value = base64_char_value(text[i]);
    if (i % 4 != 0) out.append_char(static_cast<char>(completed_byte(i % 4, previous, value)));
    previous = value;
  }
  return out.length <= last_room ? 1 : 0;
}
