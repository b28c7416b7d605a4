// Numbers read from the rest of a line, and number tables printed and read in
// rows of ten: per row the prefix, the row number, up to ten values, LF; after
// the rows an empty line.
#pragma once

#include <cstdio>

constexpr int vorl_block_numbers = 12;

// Reads up to 12 numbers from the rest of the line into values; slots not
// read are set to 0. Returns the count read.
int fget_block(FILE* stream, int values[vorl_block_numbers]);
int fget_dblock(FILE* stream, double values[vorl_block_numbers]);

void fprint_int_rows(FILE* stream, const char* prefix, const int* values, int count);
// Each byte is printed as a signed value -128..127.
void fprint_byte_rows(FILE* stream, const char* prefix, const unsigned char* values, int count);
// Reads one row (the rest of the current line) into the ten slots that the
// row number selects; 1, or 0 when the row lies outside the array.
int fget_int_row(FILE* stream, const char* row_text, int* values, int count);
int fget_byte_row(FILE* stream, const char* row_text, unsigned char* values, int count);
