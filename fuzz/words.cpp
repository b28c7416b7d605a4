// The word helpers over two texts from outside (command lines, header values,
// list lines): numbers, word walks, comparisons, keyword extraction and
// removal, switches, wildcards, the bounded copy and the keyword list.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "support/fixed_string.h"
#include "support/words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  // The minimum lies in 0 to 7, and the copy size in 0 to 63.
  const int minimum = in.take_byte() % 8;
  const int copy_size = in.take_byte() % 64;
  // Each text ends at the next NUL byte, which is consumed; if the bytes run out first, the second
  // text is empty.
  fuzz_text a = in.take_text();
  fuzz_text b = in.take_text();
  char* text = a.get();
  const char* other = b.get();

  int value = 0;
  parse_number(text, &value);
  parse_number(other, nullptr);
  next_arg_eol(text);
  last_arg(text);
  // The walk ends when next_arg returns a null pointer, and each word is checked against the whole
  // second text.
  for (const char* w = text; w; w = next_arg(w)) {
    word_equal(w, other);
    word_abbrev(w, other);
    word_abbrev_min(w, other, minimum);
    switch_equal(w, other);
    keyword_match(w, other, 0);
    keyword_match(w, other, 8);
  }
  for (const char* w = text; w; w = next_arg_eol(w)) word_equal_nullsafe(w, other);

  // Each mode gets a fresh string, so no call sees what an earlier one wrote.
  static const int modes[] = {1, 2, 4, 1 | 8, 2 | 8, 4 | 8, 7, 15};
  for (int mode : modes) {
    vorl_fixed_string out;
    get_keyword_arg(text, out, other, mode);
  }
  {
    vorl_fixed_string out;
    int found = 0;
    get_switch_arg(text, out, other, &found);
    get_force_switch(text, out, &found);
  }
  {
    vorl_fixed_string out;
    remove_keywords(text, out, other);
  }
  wildcard_match(text, other);

  // A size of 0 still gets a one-byte heap block, so the pointer passed is valid.
  fuzz_buffer copy(static_cast<size_t>(copy_size));
  safe_strcpy(copy.get(), text, copy_size);

  // An empty second text starts from a null list, and the second call works on the list that the
  // first call left.
  char* list = other[0] ? strdup(other) : nullptr;
  add_remove_keyword_line(text, &list);
  add_remove_keyword_line(text, &list);
  free(list);

  all_words_abbrev_skip_codes(text, other);
  word_in_list(text, other);
  all_words_in_list(text, other);
  any_word_abbrev(text, other);
  all_words_abbrev(text, other);
  any_word_abbrev_min(text, other, minimum);
  return 0;
}
