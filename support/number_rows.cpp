// Number readers for the rest of a line and the rows-of-ten table format.
#include "support/number_rows.h"

#include <climits>
#include <cstdlib>

#include "support/log.h"

namespace {

constexpr int reader_bits = 0x2;
constexpr int reader_source = 1;
constexpr int values_per_row = 10;

// Skips the rest of a line after the 12th number: up to and including LF, or
// up to NUL or the end of the stream.
void skip_rest_of_line(FILE* stream) {
  int c;
  do {
    c = getc(stream);
  } while (c != EOF && c != '\n' && c != '\0');
}

// Shared by the int and double forms: format is the scan format of one number.
template <typename number>
int read_numbers(FILE* stream, number* values, const char* format, const char* eof_error) {
  int count = 0;
  while (count < vorl_block_numbers) {
    int c = getc(stream);
    if (c == '\r' || c == '\n') break;
    ungetc(c, stream);
    int scanned = fscanf(stream, format, &values[count]);
    if (scanned == EOF) {
      vorl_log(eof_error, reader_bits, reader_source);
      break;
    }
    if (scanned != 1) break;
    ++count;
  }
  if (count == vorl_block_numbers) {
    skip_rest_of_line(stream);
    return count;
  }
  // Every slot not read is cleared, however the line ended, so callers never
  // see stale values.
  for (int i = count; i < vorl_block_numbers; ++i) values[i] = 0;
  return count;
}

// The row number: leading white space allowed, reading stops at the first
// non-digit. Out-of-range values are clamped so that start never overflows.
long long row_start(const char* row_text) {
  long row = strtol(row_text, nullptr, 10);
  if (row < INT_MIN) row = INT_MIN;
  if (row > INT_MAX) row = INT_MAX;
  return static_cast<long long>(row) * values_per_row;
}

template <typename slot, typename store_fn>
int read_row(FILE* stream, const char* row_text, slot* values, int count, store_fn store) {
  int numbers[vorl_block_numbers];
  fget_block(stream, numbers);
  long long start = row_start(row_text);
  if (start < 0 || start >= count) return 0;
  for (int i = 0; i < values_per_row && start + i < count; ++i) {
    values[start + i] = store(numbers[i]);
  }
  return 1;
}

template <typename slot, typename print_fn>
void print_rows(FILE* stream, const char* prefix, const slot* values, int count, print_fn value_of) {
  if (count <= 0) {
    fputs("\n", stream);
    return;
  }
  for (int row = 0; row * values_per_row < count; ++row) {
    fprintf(stream, "%s%d", prefix, row);
    for (int i = row * values_per_row; i < (row + 1) * values_per_row && i < count; ++i) {
      fprintf(stream, " %d", value_of(values[i]));
    }
    fputs("\n", stream);
  }
  fputs("\n", stream);
}

}  // namespace

int fget_block(FILE* stream, int values[vorl_block_numbers]) {
  return read_numbers(stream, values, "%20d", "Error in fget_block(), EOF encountered.");
}

int fget_dblock(FILE* stream, double values[vorl_block_numbers]) {
  return read_numbers(stream, values, "%20lf", "Error in fget_dblock(), EOF encountered.");
}

void fprint_int_rows(FILE* stream, const char* prefix, const int* values, int count) {
  print_rows(stream, prefix, values, count, [](int v) { return v; });
}

void fprint_byte_rows(FILE* stream, const char* prefix, const unsigned char* values, int count) {
  print_rows(stream, prefix, values, count,
             [](unsigned char v) { return static_cast<int>(static_cast<signed char>(v)); });
}

int fget_int_row(FILE* stream, const char* row_text, int* values, int count) {
  return read_row(stream, row_text, values, count, [](int v) { return v; });
}

int fget_byte_row(FILE* stream, const char* row_text, unsigned char* values, int count) {
  return read_row(stream, row_text, values, count,
                  [](int v) { return static_cast<unsigned char>(v & 0xff); });
}
