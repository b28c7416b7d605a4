// '#'-tagged record files: lists of extra_desc records (four numbers and three
// texts) written and read as E, A, S and L lines closed by "#end", and keyword
// lists ('#' and a key, then a value text that ends at a tilde).
#pragma once

#include <cstdio>

struct extra_desc {
  int numbers[4];
  char* s;  // one line, tag S; owned
  char* l;  // may span lines, must not hold ';', tag L; owned
  char* a;  // one line, tag A; owned
  extra_desc* next;
};

// A record from the process-wide pool with every field zero or NULL. The pool
// has no lock: every user of records must run on one thread.
extra_desc* new_extra_desc();
// Frees the texts and gives the record back to the pool.
void free_extra_desc(extra_desc* d);
// Gives every record of the list back; the list becomes NULL.
void free_extra_list(extra_desc** list);
// Empties *d, then fills it with a copy of src; returns the new first record.
extra_desc* copy_extra_list(extra_desc** d, const extra_desc* src);
// Hangs d (with whatever follows it) after the last record of *list.
void append_extra_desc(extra_desc** list, extra_desc* d);

// Writes the list and "#end"; the result of the last write.
int fprint_extra_list(FILE* stream, const extra_desc* list);
// Empties the list and reads records up to "#end"; the number of records created.
int fget_extra_list(FILE* stream, extra_desc** list);
// Empties the list and reads key/value pairs (s = key, l = value) up to "#END".
void fget_keyword_list(FILE* stream, extra_desc** list);
