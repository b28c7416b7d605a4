// Readers of text from open stdio streams, byte by byte. Each stores the text
// it finds NUL-terminated in the caller's buffer of n bytes and returns the
// stored length + 1, or 0 at the end of the stream where the reader can tell.
// A buffer of size 0 or less is never written, not even its NUL.
#pragma once

#include <cstdio>

// One line, ended by LF, CR, NUL or the end of the stream; a line ended by
// CR LF reads as that line and then an empty one. Too long: the rest of the
// line is dropped and a warning logged.
int fget_line(FILE* stream, char* buf, int n);
// The word after the next '#', ended by tab, LF, CR or space.
int fget_tag(FILE* stream, char* buf, int n);
// Text up to ';' or NUL (line ends are text), then one more byte is dropped.
int fget_long(FILE* stream, char* buf, int n);
// The rest of the line after the next '#'; too long: one byte is lost and the
// rest of the line stays unread.
int fget_hash_line(FILE* stream, char* buf, int n);
// Text up to a '~' followed by neither 'A'-'Z' nor '~'; never 0.
int fget_tilde_string(FILE* stream, char* buf, int n);
// Drops one byte, then text up to ';', then drops one more byte; never 0.
int fget_semicolon_string(FILE* stream, char* buf, int n);

// 1 when y is a prefix of x (equal texts included); 0 otherwise or for NULL.
int text_has_prefix(const char* x, const char* y);
// Reads one line and tells whether y is a prefix of it.
int fget_line_has_prefix(FILE* stream, const char* y);
