// Word helpers: NUL-terminated texts seen as words (command lines, header
// values, list lines, keyword lists), compared case-insensitively.
//
// A word ends at NUL, space, TAB or line feed (a carriage return belongs to
// the word). Case folding maps 'A'..'Z' only, without locale. Comparisons
// look at no more than 400 positions: a word of 400 characters or more never
// equals or abbreviates anything.
#pragma once

class vorl_fixed_string;

// 1 when the first words of a and b are equal after folding (both not NULL).
int word_equal(const char* a, const char* b);
// 0 when either is NULL, else word_equal.
int word_equal_nullsafe(const char* a, const char* b);
// The length of word's first word when it is a folded prefix of target;
// 0 otherwise and for NULL or empty arguments.
int word_abbrev(const char* word, const char* target);
// Like word_abbrev, but a first word shorter than minimum counts only when it
// is the whole of target's first word.
int word_abbrev_min(const char* word, const char* target, int minimum);
// Optional sign and decimal digits at the very start ("+" alone gives 0);
// 1 and the value (through out when not NULL), or 0.
int parse_number(const char* text, int* out);

// The word after text's first word, or NULL (also for NULL text, reported).
char* next_arg(char* text);
const char* next_arg(const char* text);
// The same within one line: only spaces separate, a line feed ends the text.
char* next_arg_eol(char* text);
const char* next_arg_eol(const char* text);
// The last word of text (text itself for one word), or NULL for NULL text.
char* last_arg(char* text);
const char* last_arg(const char* text);

// Keyword modes: bit 1 the keyword may be the first word, 2 the last word,
// 4 any word; bit 8 allows abbreviations.
// 1 when text's first word matches keyword under mode (only bit 8 counts).
int keyword_match(const char* text, const char* keyword, int mode);
// Finds keyword in text as mode allows and appends the other words to out
// (out is not cleared). 1 when found. text and keyword not NULL.
int extract_keyword_arg(const char* text, vorl_fixed_string& out, const char* keyword, int mode);
// Clears out; 0 for a NULL text or keyword; else extract_keyword_arg.
int get_keyword_arg(const char* text, vorl_fixed_string& out, const char* keyword, int mode);
// Takes the switch (any word, abbreviations allowed) out of text: returns
// out's text (NULL when empty) and sets *found when the switch was there,
// text itself when not, NULL for a NULL or empty text.
char* get_switch_arg(char* text, vorl_fixed_string& out, const char* switch_word, int* found);
// "force" as the last word, else the "-force" switch anywhere.
char* get_force_switch(char* text, vorl_fixed_string& out, int* found);
// out gets source with every occurrence of each word of keywords removed.
void remove_keywords(const char* source, vorl_fixed_string& out, const char* keywords);
// 1 when text's first word is the switch or a case-sensitive abbreviation of
// it, with the same leading dashes (one dash when the switch has none).
int switch_equal(const char* text, const char* switch_word);
// Case-sensitive match where '*' matches any run of characters.
int wildcard_match(const char* text, const char* pattern);
// Copies at most size bytes; 1 when the source fit, else 0 (reported; an
// overflowing source is cut to size-1 characters).
int safe_strcpy(char* destination, const char* source, int size);
// Adds keyword to, or removes it from, the heap word list *list (words
// separated by single spaces; NULL for empty), replacing the list. Returns
// "List is already empty.", "List deleted.", "Keyword removed." or
// "Keyword added.", or NULL for a NULL argument.
const char* add_remove_keyword_line(const char* keyword, char** list);
// 1 when every word of words abbreviates some word of text, skipping
// characters that are not letters or digits ('~' and an uppercase letter as
// a pair) before each word of text.
int all_words_abbrev_skip_codes(const char* text, const char* words);

// List helpers: a list is a text of words.
int word_in_list(const char* word, const char* list);
int is_word_in_list(const char* word, const char* list);
int list_has_word(const char* list, const char* word);
int all_words_in_list(const char* list, const char* words);
int any_word_abbrev(const char* list, const char* word);
int any_word_abbrev_nullsafe(const char* list, const char* word);
// words NULL: 1; list NULL: 0.
int all_words_abbrev(const char* list, const char* words);
int any_word_abbrev_min(const char* word, const char* list, int minimum);
