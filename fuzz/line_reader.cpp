// The line readers over a stream from outside (the local manifest, the
// exclude list, the crash-detect file, the first line of the settings file):
// one reader, chosen by the first byte, reads the stream to its end into a
// buffer whose size the second byte chooses. A text found is NUL-terminated
// within the buffer at its result - 1, and a buffer of size 0 is never written.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "support/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int reader = in.take_byte() % 7;
  const int buffer_size = in.take_byte() % 40;
  fuzz_stream stream(in.rest(), in.rest_size());
  FILE* file = stream.get();
  fuzz_buffer buffer(static_cast<size_t>(buffer_size));
  char* buf = buffer.get();
  // The one byte a buffer of size 0 still has, to see that it stays untouched.
  const char untouched = '@';
  if (buffer_size == 0) buf[0] = untouched;

  // Two readers never report the end of the stream; the bound stops them
  // after it (each call reads at least one byte or returns at once).
  const size_t calls = in.rest_size() + 2;
  for (size_t i = 0; i < calls; ++i) {
    int result = 0;
    switch (reader) {
      case 0: result = fget_line(file, buf, buffer_size); break;
      case 1: result = fget_tag(file, buf, buffer_size); break;
      case 2: result = fget_long(file, buf, buffer_size); break;
      case 3: result = fget_hash_line(file, buf, buffer_size); break;
      case 4: result = fget_tilde_string(file, buf, buffer_size); break;
      case 5: result = fget_semicolon_string(file, buf, buffer_size); break;
      default:
        fget_line_has_prefix(file, "abc");
        result = 1;
        break;
    }
    if (buffer_size == 0 && buf[0] != untouched) abort();
    if (reader < 6 && result > 0 && buffer_size > 0) {
      if (result > buffer_size || buf[result - 1] != '\0') abort();
      // These two end their text at a NUL byte, so none is stored.
      if ((reader == 0 || reader == 2) && strlen(buf) != static_cast<size_t>(result - 1)) abort();
    }
    if (result == 0 || feof(file)) break;
  }
  return 0;
}
