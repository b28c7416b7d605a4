// The '#'-tagged record lists, keyword lists, number blocks and rows of ten
// read from a stream from outside; the first byte chooses the reader.
#include "fuzz/fuzz_input.h"
#include "support/number_rows.h"
#include "support/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int reader = in.take_byte() % 6;
  const int count = in.take_byte();
  fuzz_stream stream(in.rest(), in.rest_size());
  FILE* file = stream.get();

  switch (reader) {
    case 0: {
      extra_desc* list = nullptr;
      fget_extra_list(file, &list);
      free_extra_list(&list);
      break;
    }
    case 1: {
      extra_desc* list = nullptr;
      fget_keyword_list(file, &list);
      free_extra_list(&list);
      break;
    }
    case 2: {
      int values[vorl_block_numbers];
      for (size_t i = 0; i < in.rest_size() + 1 && !feof(file); ++i) fget_block(file, values);
      break;
    }
    case 3: {
      double values[vorl_block_numbers];
      for (size_t i = 0; i < in.rest_size() + 1 && !feof(file); ++i) fget_dblock(file, values);
      break;
    }
    default: {
      // The row number comes from the stream too: a word, then the row.
      char row_text[32];
      fuzz_buffer ints(static_cast<size_t>(count) * sizeof(int));
      fuzz_buffer bytes(static_cast<size_t>(count));
      for (size_t i = 0; i < in.rest_size() + 1 && !feof(file); ++i) {
        if (fscanf(file, "%31s", row_text) != 1) break;
        if (reader == 4)
          fget_int_row(file, row_text, reinterpret_cast<int*>(ints.get()), count);
        else
          fget_byte_row(file, row_text, reinterpret_cast<unsigned char*>(bytes.get()), count);
      }
      break;
    }
  }
  return 0;
}
