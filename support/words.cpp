// Word helpers: compare, find, extract and remove words of NUL-terminated
// texts, folding 'A'..'Z' only.
#include "support/words.h"

#include <cstdlib>
#include <cstring>

#include "support/fixed_string.h"
#include "support/log.h"

namespace {

// Comparisons give up after this many positions, so an endless word never
// compares equal.
constexpr int max_word_compare = 400;

// Only NUL, space, TAB and line feed end a word; a carriage return or other control byte counts as
// part of it.
bool ends_word(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A word-ending character counts as NUL, so words compare by their ends.
char folded_word_char(char c) { return ends_word(c) ? '\0' : fold(c); }

}  // namespace

// Compares the two words up to their ends with case folded, so "Force now" equals "fORCE\n"; 1 or
// 0.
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

// Returns the length of word when it is a case-folded prefix of target's first word, else 0: "hou"
// against "hours, 2" gives 3, "hoursx" gives 0.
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
  // An abbreviation shorter than minimum passes only when it is the whole target word: with
  // minimum 2, "-" against "-force" fails but "-f" passes.
  if (length < minimum && !ends_word(target[length])) return 0;
  return length;
}

int parse_number(const char* text, int* out) {
  if (!text) return 0;
  char first = text[0];
  // Accepts a digit, a '+', or a '-' followed by a digit; '+' needs nothing after it, so "+"
  // yields 1 with 0.
  if (first == '-') {
    if (text[1] < '0' || text[1] > '9') return 0;
  } else if (first != '+' && (first < '0' || first > '9')) {
    return 0;
  }
  // Taken as int: the low 32 bits of the long.
  long value = strtol(text, nullptr, 10);
  // With a 64-bit long, 4294967297 is stored as 1.
  if (out) *out = static_cast<int>(static_cast<unsigned long>(value) & 0xffffffffUL);
  return 1;
}

// Returns where the word after the first one starts, or null when there is none: "  ab  cd" gives
// "cd", "ab  " gives null.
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

// Like next_arg, but only spaces separate words and a line feed ends the text, so a TAB stays
// inside a word and "ab cd\nef" gives "cd", then null.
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
  // With one word or none, text itself comes back unchanged.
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
  // No words at all counts as a match, but a null list with words does not.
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

int keyword_match(const char* text, const char* keyword, int mode) {
  if (!text) return 0;
  if (keyword[0] == '-') {
    // '--x' matches '-x'. An empty text has no first character to drop.
    if (text[0] != '\0' && word_equal(text + 1, keyword)) return 1;
    // Mode bit 8 allows abbreviations, for a dash keyword of at least two characters, so a lone
    // "-" matches only the keyword "-" itself.
    if (mode & 8) return word_abbrev_min(text, keyword, 2) != 0;
    return word_equal(text, keyword);
  }
  if (mode & 8) return word_abbrev(text, keyword) != 0;
  return word_equal(text, keyword);
}

namespace {

// Ends out's text where the run of spaces and TABs before its last word
// begins (line feeds count as word characters here); one word empties it.
void cut_before_last_word(vorl_fixed_string& out) {
  int end = out.length < vorl_fixed_string::capacity ? out.length : vorl_fixed_string::capacity - 1;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (end > 0 && blank(out.text[end - 1])) --end;
  while (end > 0 && !blank(out.text[end - 1])) --end;
  while (end > 0 && blank(out.text[end - 1])) --end;
  // Example: "a b  force" loses "force" and the two blanks before it, leaving "a b".
  out.length = end;
  out.text[end] = '\0';
}

}  // namespace

// Mode bits: 1 looks at the first word, 2 at the last, 4 at every position, 8 allows
// abbreviations. Only one occurrence is taken out and the rest is appended to out.
int extract_keyword_arg(const char* text, vorl_fixed_string& out, const char* keyword, int mode) {
  // The first word wins over the last, the last over one in the middle.
  if ((mode & (1 | 4)) && keyword_match(text, keyword, mode)) {
    // Keyword first: whatever follows it is appended with its spacing kept; a keyword alone
    // appends nothing yet still returns 1.
    if (const char* rest = next_arg(text)) out.append(rest);
    return 1;
  }
  if ((mode & (2 | 4)) && keyword_match(last_arg(text), keyword, mode)) {
    out.append(text);
    cut_before_last_word(out);
    return 1;
  }
  if (mode & 4) {
    // The middle search rebuilds the text word by word joined by single spaces: "a force b" with
    // mode 4 gives "a b".
    out.append_word(text);
    for (const char* w = next_arg(text); w; w = next_arg(w)) {
      if (keyword_match(w, keyword, mode)) {
        if (const char* rest = next_arg(w)) {
          out.append(" ");
          out.append(rest);
        }
        return 1;
      }
      out.append(" ");
      out.append_word(w);
    }
    // No match still leaves the rebuilt words in out.
    return 0;
  }
  return 0;
}

int get_keyword_arg(const char* text, vorl_fixed_string& out, const char* keyword, int mode) {
  out.clear();
  if (!text || !keyword) return 0;
  return extract_keyword_arg(text, out, keyword, mode);
}

char* get_switch_arg(char* text, vorl_fixed_string& out, const char* switch_word, int* found) {
  if (found) *found = 0;
  if (!text || !*text) return nullptr;
  out.clear();
  // Mode 12 searches everywhere with abbreviations; without a match the text itself is returned
  // and found stays 0.
  if (!switch_word || !extract_keyword_arg(text, out, switch_word, 12)) return text;
  if (found) *found = 1;
  return out.text[0] ? out.text : nullptr;
}

char* get_force_switch(char* text, vorl_fixed_string& out, int* found) {
  out.clear();
  // A bare "force" as the last word is tried first; its result is returned even when empty, unlike
  // the "-force" path, which is searched anywhere with abbreviation.
  if (text && extract_keyword_arg(text, out, "force", 2)) {
    if (found) *found = 1;
    return out.text;
  }
  return get_switch_arg(text, out, "-force", found);
}

void remove_keywords(const char* source, vorl_fixed_string& out, const char* keywords) {
  out.append(source);
  for (const char* k = keywords; k; k = next_arg(k)) {
    // Each pass takes one occurrence out; repeat until none is left. A pass
    // that leaves the text as it was (a keyword with an empty first word
    // matches the empty text) would repeat for ever, so it ends the loop.
    vorl_fixed_string t;
    // Mode 4 takes one occurrence per pass from anywhere, so "x y x" with keyword "x" needs two
    // passes.
    while (extract_keyword_arg(out.text, t, k, 4)) {
      if (t.length == out.length && strcmp(t.text, out.text) == 0) break;
      out.assign(t);
      t.clear();
    }
  }
}

// Case-sensitive, unlike the word helpers: text must start with '-', carry as many leading dashes
// as switch_word when that has any, and give a nonempty prefix of its name ending at NUL or a
// space.
int switch_equal(const char* text, const char* switch_word) {
  if (!text || !switch_word || text[0] != '-') return 0;
  int dashes = 0;
  while (switch_word[dashes] == '-') ++dashes;
  int t = 1;
  if (dashes > 0) {
    int text_dashes = 0;
    while (text[text_dashes] == '-') ++text_dashes;
    if (text_dashes != dashes) return 0;
    t = dashes;
  }
  const char* s = switch_word + dashes;
  const char* p = text + t;
  if (*p == '\0' || *p == ' ' || *p != *s) return 0;
  while (*p != '\0' && *p == *s) {
    ++p;
    ++s;
  }
  // Example: against "-verbose", "-ver" and "-verbose arg" match, "-verbosex" and "--ver" do not.
  return *p == '\0' || *p == ' ';
}

namespace {

// Length of the literal run of pattern before the next '*' or its end.
size_t literal_length(const char* pattern) {
  size_t n = 0;
  while (pattern[n] && pattern[n] != '*') ++n;
  return n;
}

bool same_bytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

// Only '*' is special, standing for any run of characters, empty included; the match is
// case-sensitive and covers the whole text.
int wildcard_match(const char* text, const char* pattern) {
  size_t text_length = 0;
  while (text[text_length]) ++text_length;
  size_t n = literal_length(pattern);
  if (pattern[n] == '\0') return text_length == n && same_bytes(text, pattern, n);
  if (text_length < n || !same_bytes(text, pattern, n)) return 0;
  size_t pos = n;
  pattern += n;
  for (;;) {
    while (*pattern == '*') ++pattern;
    if (*pattern == '\0') return 1;
    n = literal_length(pattern);
    // The length check keeps the final segment from reusing text already matched: "ab*b" against
    // "ab" fails.
    if (pattern[n] == '\0') {
      // The final segment must end with the text.
      return text_length - pos >= n && same_bytes(text + text_length - n, pattern, n);
    }
    // A middle segment: its first place in the rest of the text.
    size_t at = pos;
    while (at + n <= text_length && !same_bytes(text + at, pattern, n)) ++at;
    // Taking the leftmost place for each middle segment leaves the most text for the rest: "a*b*c"
    // against "axbyc" puts "b" at 2, then "c" must end the text.
    if (at + n > text_length) return 0;
    pos = at + n;
    pattern += n;
  }
}

// Copies at most size bytes, NUL included; 1 only when all of source fits. Size 4 with "abcd"
// leaves "abc", logs the whole source and returns 0.
int safe_strcpy(char* destination, const char* source, int size) {
  if (!destination) {
    vorl_log("Error in safe_strcpy(), NULL dest.", 0x4, 1);
    return 0;
  }
  if (size < 1) {
    vorl_log("Error in safe_strcpy(), dest too short.", 0x4, 1);
    return 0;
  }
  if (!source) {
    destination[0] = '\0';
    vorl_log("Error in safe_strcpy(), NULL src.", 0x4, 1);
    return 0;
  }
  for (int i = 0; i < size; ++i) {
    destination[i] = source[i];
    if (source[i] == '\0') return 1;
  }
  destination[size - 1] = '\0';
  vorl_fixed_string report;
  report.set("Error in safe_strcpy(), src overflow. String was: ->");
  report.append(source);
  report.append("<-");
  vorl_log(report.text, 0x4, 1);
  return 0;
}

// Toggles keyword in the space-separated heap list *list, which is freed and replaced: NULL in any
// case deletes the list, a word present is removed, any other is put in front. Returns a fixed
// message.
const char* add_remove_keyword_line(const char* keyword, char** list) {
  if (!list || !keyword) {
    vorl_log("Error in add_remove_keyword_line(), null dest?", 0x4, 1);
    return nullptr;
  }
  bool empty = !*list || !**list;
  if (word_equal(keyword, "NULL")) {
    if (empty) return "List is already empty.";
    free(*list);
    *list = nullptr;
    return "List deleted.";
  }
  vorl_fixed_string line;
  if (!empty && word_in_list(keyword, *list)) {
    // Every occurrence goes.
    bool first = true;
    for (const char* w = *list; w; w = next_arg(w)) {
      if (word_equal(w, keyword)) continue;
      if (!first) line.append(" ");
      line.append_word(w);
      first = false;
    }
    free(*list);
    *list = line.text[0] ? strdup(line.text) : nullptr;
    return "Keyword removed.";
  }
  // The new keyword comes first.
  line.append_word(keyword);
  if (!empty) {
    line.append(" ");
    line.append(*list);
  }
  free(*list);
  *list = strdup(line.text);
  return "Keyword added.";
}

namespace {

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Skips to the next letter or digit; '~' and an uppercase letter (a colour
// code) go as a pair.
const char* skip_codes(const char* p) {
  while (*p && !is_letter_or_digit(*p)) {
    // Example: "(~Rred" is skipped to "red"; a word of nothing but codes is skipped on into the
    // next word.
    if (p[0] == '~' && p[1] >= 'A' && p[1] <= 'Z')
      p += 2;
    else
      ++p;
  }
  return p;
}

}  // namespace

// Each word of words must abbreviate some word of text once leading punctuation and colour codes
// are dropped from it.
int all_words_abbrev_skip_codes(const char* text, const char* words) {
  if (!text || !words) return 0;
  for (const char* w = words; w; w = next_arg(w)) {
    bool found = false;
    for (const char* t = text; t && !found; t = next_arg(t))
      found = word_abbrev(w, skip_codes(t)) != 0;
    if (!found) return 0;
  }
  return 1;
}
