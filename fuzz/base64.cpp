// Base64 decoding of text from outside into a buffer whose size the first
// byte chooses and onto a fixed string whose fill the second byte chooses;
// then the input's bytes are encoded and decoded back, which must give them
// again.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "support/base64.h"
#include "support/fixed_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int buffer_size = in.take_byte();
  const int filled = vorl_fixed_string::capacity - 1 - in.take_byte() % 64;
  fuzz_text text(in.rest(), in.rest_size());

  fuzz_buffer buffer(static_cast<size_t>(buffer_size));
  int decoded = base64_decode(buffer.get(), buffer_size, text.get());
  if (decoded < 0 || decoded > buffer_size) abort();

  vorl_fixed_string near_full;
  for (int i = 0; i < filled; ++i) near_full.append_char('x');
  base64_decode_to_string(near_full, text.get());
  vorl_fixed_string empty;
  base64_decode_to_string(empty, text.get());

  // A whole encoding fits the string up to 4497 bytes (5996 characters).
  size_t length = in.rest_size() < 4497 ? in.rest_size() : 4497;
  vorl_fixed_string encoded;
  if (base64_encode(encoded, in.rest(), static_cast<int>(length)) != 1) abort();
  if (encoded.length != static_cast<int>((length + 2) / 3 * 4)) abort();
  fuzz_buffer back(length);
  int got = base64_decode(back.get(), static_cast<int>(length), encoded.text);
  if (length > 0 && (got != static_cast<int>(length) || memcmp(back.get(), in.rest(), length) != 0))
    abort();
  return 0;
}
