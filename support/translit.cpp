// UTF-8 to ASCII transliteration: a lenient decoder, the control-code map and
// the replacement table, shared by a fixed-string and a bounded-buffer front end.
#include "support/translit.h"

#include "support/fixed_string.h"

namespace {

// Replacement texts, one row per 16 code points. The range U+0080 to U+009F
// carries the characters Windows-1252 puts at those byte values, because text
// that was once Windows-1252 often arrives with its bytes taken as code points.
// U+0080 to U+023F; nullptr where a code point has no replacement.
constexpr const char* const latin[0x1C0] = {
    /* 0080 */ "EU", " ", ",", "f", ",,", "...", ".", ".", "^", "%.", "S", "<", "OE", " ", "Z", " ",
    /* 0090 */ " ", "'", "'", "\"", "\"", "*", "-", "-", "~", "TM", "S", ">", "oe", " ", "z", "Y",
    /* 00A0 */ " ", "i", "c", "L", "$", "YEN", "|", "S", "-", "(C)", "a", "<<", "!", " ", "(R)", "-",
    /* 00B0 */ ".", "+-", "^2", "^3", "'", "u", "P", ".", ",", "^1", ".", ">>", "1/4", "1/2", "3/4", "?",
    /* 00C0 */ "A", "A", "A", "A", "Ae", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    /* 00D0 */ "D", "N", "O", "O", "O", "O", "Oe", "x", "O", "U", "U", "U", "Ue", "Y", "P", "ss",
    /* 00E0 */ "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    /* 00F0 */ "o", "n", "o", "o", "o", "o", "oe", "/", "o", "u", "u", "u", "ue", "y", "p", "y",
    /* 0100 */ "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",
    /* 0110 */ "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",
    /* 0120 */ "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",
    /* 0130 */ "I", "i", "IJ", "ij", "J", "j", "K", "k", "K", "L", "l", "L", "l", "L", "l", "L",
    /* 0140 */ "l", "L", "l", "N", "n", "N", "n", "N", "n", "n", "N", "n", "O", "o", "O", "o",
    /* 0150 */ "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",
    /* 0160 */ "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",
    /* 0170 */ "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "f",
    /* 0180 */ "b", "B", "b", "b", "b", "b", "C", "C", "c", "D", "D", "d", "d", "g", "E", "e",
    /* 0190 */ "e", "F", "f", "G", "V", "hj", "l", "I", "K", "k", "l", "la", "m", "N", "n", "O-",
    /* 01A0 */ "O", "o", "Q", "q", "P", "p", "R", "S", "s", "E", nullptr, "t", "T", "t", "T", "U",
    /* 01B0 */ "u", "U", "V", "Y", "y", "Z", "z", "3", "3", "3", "3", "2", "5", "5", "ts", "v",
    /* 01C0 */ "|", "||", nullptr, "!", "DZ", "Dz", "dz", "LJ", "Lj", "lj", "NJ", "Nj", "nj", "A", "a", "I",
    /* 01D0 */ "i", "O", "o", "U", "u", "U", "u", "U", "u", "U", "u", "U", "u", "e", "A", "a",
    /* 01E0 */ "A", "a", "AE", "ae", "G", "g", "G", "g", "K", "k", "O", "o", "O", "o", "3", "3",
    /* 01F0 */ "j", "DZ", "Dz", "dz", "G", "g", "Hu", "Y", "N", "n", "A", "a", "AE", "ae", "O/", "o/",
    /* 0200 */ "A", "a", "A", "a", "E", "e", "E", "e", "I", "i", "I", "i", "O", "o", "O", "o",
    /* 0210 */ "R", "r", "R", "r", "U", "u", "U", "u", "S", "s", "T", "t", "3", "3", "H", "h",
    /* 0220 */ "n", "d", "8", "8", "Z", "z", "A", "a", "E", "e", "O", "o", "O", "o", "O", "o",
    /* 0230 */ "O", "o", "Y", "y", "l", "n", "t", "j", "db", "qp", "A", "C", "c", "L", "T", "s",
};

// U+02B0 to U+035F; nullptr where a code point has no replacement.
constexpr const char* const modifiers_and_marks[0xB0] = {
    /* 02B0 */ "h", "h", "j", "r", "r", nullptr, "r", "w", "y", "'", "\"", "'", "'", "'", ")", "(",
    /* 02C0 */ "?", "?", "<", ">", "^", "^", "^", "^", "'", "-", "'", "'", ".", "_", ",", ",",
    /* 02D0 */ ":", "*", ")", "(", "*", "*", "+", "-", "^", "*", "*", ",", "~", "\"", "~", "x",
    /* 02E0 */ "Y", "l", "s", "x", "?", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "=", "\"", nullptr,
    /* 02F0 */ "^", "<", ">", "*", "'", "\"", "\"", "~", ":", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 0300 */ "'", "'", "^", "~", "-", "-", "^", ".", "..", ")", "*", "\"", "^", "'", "\"", "\"",
    /* 0310 */ "^", "^", "'", "'", "'", "'", ",", ",", nullptr, nullptr, nullptr, "'", ",", nullptr, nullptr, "+",
    /* 0320 */ "_", nullptr, nullptr, ".", "..", ".", ",", ",", ",", ",", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 0330 */ "~", "_", "_", "=", "~", "-", "-", "/", "/", ",", nullptr, nullptr, nullptr, "*", nullptr, "=",
    /* 0340 */ "'", "'", "~", "'", nullptr, nullptr, nullptr, "=", "\"", nullptr, "~", "~", "~", nullptr, ".", " ",
    /* 0350 */ ">", "(", nullptr, "x", "<", ">", ">", ")", "*", "*", "(inf)", nullptr, nullptr, nullptr, "-", "_",
};

// U+04D0 to U+04DF; nullptr where a code point has no replacement.
constexpr const char* const cyrillic_4d0[0x10] = {
    /* 04D0 */ "A", "a", "A", "a", "AE", "ae", "E", "e", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// U+2010 to U+204F; nullptr where a code point has no replacement.
constexpr const char* const punctuation[0x40] = {
    /* 2010 */ "-", "-", "-", "-", "-", "-", "||", "=", "'", "'", ",", "'", "\"", "\"", "\"", "\"",
    /* 2020 */ ".", ".", "*", nullptr, ".", "..", "...", ".", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 2030 */ "%.", nullptr, "'", "\"", "\"", "'", "\"", "\"", nullptr, "<", ">", nullptr, "!!", "?", "-", nullptr,
    /* 2040 */ nullptr, "/", nullptr, nullptr, "/", nullptr, nullptr, "??", "?!", "!?", nullptr, nullptr, nullptr, nullptr, "*", ";",
};

bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// What to do with one decoded value; both front ends walk the same steps.
enum class decoded_kind {
  end,          // the terminating NUL, or a malformed sequence that decodes to 0
  character,    // one ASCII character to write
  replacement,  // a replacement text to write
  nothing,      // a control code that is dropped
};

decoded_kind classify(int value, char* character, const char** replacement) {
  if (value == 0) return decoded_kind::end;
  if (value >= 0x20 && value <= 0x7E) {
    *character = static_cast<char>(value);
    return decoded_kind::character;
  }
  if (value < 0x80) {
    *character = control_char_map(static_cast<unsigned>(value));
    return *character ? decoded_kind::character : decoded_kind::nothing;
  }
  const char* text = unicode_to_ascii(value);
  *replacement = text ? text : ".";
  return decoded_kind::replacement;
}

}  // namespace

const char* utf8_next_char(const char* p, int* value) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  unsigned b0 = s[0];
  if (b0 == 0) return nullptr;
  int continuation_bytes;
  unsigned v;
  if (b0 <= 0x7F) {
    v = b0;
    continuation_bytes = 0;
  } else if (b0 <= 0xBF) {
    v = b0 & 0x3F;  // a continuation byte where a sequence should start
    continuation_bytes = 0;
  } else if (b0 <= 0xDF) {
    v = b0 & 0x1F;
    continuation_bytes = 1;
  } else if (b0 <= 0xEF) {
    v = b0 & 0x0F;
    continuation_bytes = 2;
  } else if (b0 <= 0xF7) {
    v = b0 & 0x07;
    continuation_bytes = 3;
  } else {
    v = '.';
    continuation_bytes = 0;
  }
  int used = 1;
  // A cut sequence stops at the first byte that does not continue it (the
  // terminating NUL included) and leaves that byte for the next call.
  for (int k = 0; k < continuation_bytes && is_continuation(s[used]); ++k, ++used)
    v = (v << 6) | (s[used] & 0x3F);
  *value = static_cast<int>(v);
  return p + used;
}

char control_char_map(unsigned value) {
  switch (value) {
    case 9:
    case 10:
    case 13:
      return static_cast<char>(value);
    case 17:
      return '-';
    case 18:
    case 19:
      return '"';
    case 20:
    case 21:
      return '\'';
    default:
      return 0;
  }
}

const char* unicode_to_ascii(int code_point) {
  if (code_point >= 0x80 && code_point < 0x240) return latin[code_point - 0x80];
  if (code_point >= 0x2B0 && code_point < 0x360) return modifiers_and_marks[code_point - 0x2B0];
  if (code_point >= 0x4D0 && code_point < 0x4E0) return cyrillic_4d0[code_point - 0x4D0];
  if (code_point >= 0x2010 && code_point < 0x2050) return punctuation[code_point - 0x2010];
  switch (code_point) {
    case 0x0374: return "'";
    case 0x0375: return ",";
    case 0x037E: return ";";
    case 0x0384: return "'";
    case 0x04E6: return "O";
    case 0x04E7: return "o";
    case 0x2052: return "%";
    case 0x2053: return "~";
    case 0x2055: return "*";
    case 0x2056: return "\"";
    case 0x205A: return ":";
    case 0x20A4: return "L";
    case 0x20AC: return "EU";
    case 0x2122: return "TM";
    default:
      return nullptr;
  }
}

void utf8_to_ascii(const char* text, vorl_fixed_string* out) {
  int value = 0;
  for (const char* p = utf8_next_char(text, &value); p; p = utf8_next_char(p, &value)) {
    char character = 0;
    const char* replacement = nullptr;
    switch (classify(value, &character, &replacement)) {
      case decoded_kind::end:
        return;
      case decoded_kind::character:
        out->append_char(character);
        break;
      case decoded_kind::replacement:
        out->append(replacement);
        break;
      case decoded_kind::nothing:
        break;
    }
  }
}

int utf8_to_ascii_buffer(const char* text, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const int room = size - 1;
  int written = 0;
  int value = 0;
  const char* p = text;
  while (written < room && (p = utf8_next_char(p, &value)) != nullptr) {
    char character = 0;
    const char* replacement = nullptr;
    decoded_kind kind = classify(value, &character, &replacement);
    if (kind == decoded_kind::end) break;
    if (kind == decoded_kind::character) {
      buffer[written++] = character;
    } else if (kind == decoded_kind::replacement) {
      // A replacement may be cut in the middle when the buffer runs out.
      for (const char* r = replacement; *r && written < room; ++r) buffer[written++] = *r;
    }
  }
  buffer[written] = 0;
  return written;
}
