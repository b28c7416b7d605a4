// UTF-8 text from outside (toolkit strings, command-line arguments) rewritten
// as ASCII onto a fixed string whose fill the first byte chooses and into a
// buffer whose size the second byte chooses. Whatever the input, the result
// holds only printable ASCII, tab, line feed and carriage return.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "support/fixed_string.h"
#include "support/translit.h"

namespace {

bool plain_ascii(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!(c >= 0x20 && c <= 0x7e) && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int filled = in.take_byte() % 2 ? vorl_fixed_string::capacity - 1 - in.take_byte() % 16 : 0;
  const int buffer_size = in.take_byte() % 64;
  fuzz_text text(in.rest(), in.rest_size());

  vorl_fixed_string out;
  for (int i = 0; i < filled; ++i) out.append_char('x');
  utf8_to_ascii(text.get(), &out);
  int kept = out.length < vorl_fixed_string::capacity ? out.length : vorl_fixed_string::capacity - 1;
  if (!plain_ascii(out.text, kept) || out.text[kept] != '\0') abort();

  fuzz_buffer buffer(static_cast<size_t>(buffer_size));
  int written = utf8_to_ascii_buffer(text.get(), buffer.get(), buffer_size);
  if (written < 0 || (buffer_size > 0 && written > buffer_size - 1)) abort();
  if (buffer_size > 0 && (buffer.get()[written] != '\0' || !plain_ascii(buffer.get(), written))) abort();
  // Both front ends walk the same steps: the buffer holds the start of what
  // the fixed string got, as much as fits.
  if (filled == 0 && buffer_size > 0 && out.length < vorl_fixed_string::capacity - 1) {
    int expected = out.length < buffer_size - 1 ? out.length : buffer_size - 1;
    if (written != expected || memcmp(buffer.get(), out.text, static_cast<size_t>(written)) != 0) abort();
  }
  return 0;
}
