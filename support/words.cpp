// Word helpers: compare, find, extract and remove words of NUL-terminated
// texts, folding 'A'..'Z' only.
#include "support/words.h"

#include <cstdlib>

#include "support/fixed_string.h"
#include "support/log.h"

namespace {

// Comparisons give up after this many positions, so an endless word never
// compares equal.
constexpr int max_word_compare = 400;

bool ends_word(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A word-ending character counts as NUL, so words compare by their ends.
char folded_word_char(char c) { return ends_word(c) ? '\0' : fold(c); }

}  // namespace

int word_equal(const char* a, const char* b) {
  for (int i = 0; i < max_word_compare; ++i) {
    char ca = folded_word_char(a[i]);
    char cb = folded_word_char(b[i]);
    if (ca != cb) return 0;
    if (ca == '\0') return 1;
  }
  return 0;
}

int word_equal_nullsafe(const char* a, const char* b) {
  if (!a || !b) return 0;
  return word_equal(a, b);
}

int word_abbrev(const char* word, const char* target) {
  if (!word || !target || ends_word(word[0])) return 0;
  for (int i = 0; i < max_word_compare; ++i) {
    char cw = folded_word_char(word[i]);
    if (cw == '\0') return i;
    // The target's word may not end before the abbreviation does.
    if (cw != folded_word_char(target[i])) return 0;
  }
  return 0;
}

int word_abbrev_min(const char* word, const char* target, int minimum) {
  int length = word_abbrev(word, target);
  if (length == 0) return 0;
  if (length < minimum && !ends_word(target[length])) return 0;
  return length;
}

int parse_number(const char* text, int* out) {
  if (!text) return 0;
  char first = text[0];
  if (first == '-') {
    if (text[1] < '0' || text[1] > '9') return 0;
  } else if (first != '+' && (first < '0' || first > '9')) {
    return 0;
  }
  // Taken as int: the low 32 bits of the long.
  long value = strtol(text, nullptr, 10);
  if (out) *out = static_cast<int>(static_cast<unsigned long>(value) & 0xffffffffUL);
  return 1;
}

char* next_arg(char* text) {
  if (!text) {
    vorl_log("Error in next_arg(), NULL pointer passed in.", 0x100, 1);
    return nullptr;
  }
  char* p = text;
  while (is_separator(*p)) ++p;
  if (*p == '\0') return nullptr;
  while (!ends_word(*p)) ++p;
  while (is_separator(*p)) ++p;
  return *p ? p : nullptr;
}

const char* next_arg(const char* text) { return next_arg(const_cast<char*>(text)); }

char* next_arg_eol(char* text) {
  if (!text) {
    vorl_log("Error in next_arg_eol(), NULL pointer passed in.", 0x100, 1);
    return nullptr;
  }
  char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0' || *p == '\n') return nullptr;
  while (*p != '\0' && *p != ' ' && *p != '\n') ++p;
  while (*p == ' ') ++p;
  return (*p == '\0' || *p == '\n') ? nullptr : p;
}

const char* next_arg_eol(const char* text) { return next_arg_eol(const_cast<char*>(text)); }

char* last_arg(char* text) {
  if (!text) {
    vorl_log("Error in last_arg(), NULL pointer passed in.", 0x100, 1);
    return nullptr;
  }
  char* last = text;
  for (char* p = next_arg(text); p; p = next_arg(p)) last = p;
  return last;
}

const char* last_arg(const char* text) { return last_arg(const_cast<char*>(text)); }

int word_in_list(const char* word, const char* list) {
  if (!word || !list) return 0;
  for (const char* p = list; p; p = next_arg(p))
    if (word_equal(word, p)) return 1;
  return 0;
}

int is_word_in_list(const char* word, const char* list) { return word_in_list(word, list); }

int list_has_word(const char* list, const char* word) { return word_in_list(word, list); }

int all_words_in_list(const char* list, const char* words) {
  if (!list || !words) return 0;
  for (const char* w = words; w; w = next_arg(w))
    if (!list_has_word(list, w)) return 0;
  return 1;
}

int any_word_abbrev(const char* list, const char* word) {
  if (!list || !word) return 0;
  for (const char* p = list; p; p = next_arg(p))
    if (word_abbrev(word, p)) return 1;
  return 0;
}

int any_word_abbrev_nullsafe(const char* list, const char* word) {
  return any_word_abbrev(list, word);
}

int all_words_abbrev(const char* list, const char* words) {
  if (!words) return 1;
  if (!list) return 0;
  for (const char* w = words; w; w = next_arg(w))
    if (!any_word_abbrev(list, w)) return 0;
  return 1;
}

int any_word_abbrev_min(const char* word, const char* list, int minimum) {
  if (!word || !list) return 0;
  for (const char* p = list; p; p = next_arg(p))
    if (word_abbrev_min(word, p, minimum)) return 1;
  return 0;
}
