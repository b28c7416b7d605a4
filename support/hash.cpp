// One-at-a-time hashing: each byte is added and stirred, then three final
// steps spread the last bytes over the whole word. All arithmetic wraps at 32 bits.
#include "support/hash.h"

namespace {

const uint32_t hash_seed = 0x5D3B915Du;

uint32_t mix_byte(uint32_t h, uint8_t c) {
  h += c;
  h += h << 10;
  h ^= h >> 6;
  return h;
}

uint32_t finish(uint32_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

}  // namespace

uint32_t vorl_string_hash(const char* text) {
  uint32_t h = hash_seed;
  uint32_t length = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
    h = mix_byte(h, *p);
    length++;
  }
  for (int shift = 0; shift < 32; shift += 8) h = mix_byte(h, static_cast<uint8_t>(length >> shift));
  return finish(h);
}

uint32_t vorl_block_hash(const void* bytes, unsigned length) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t h = length + hash_seed;
  for (unsigned i = 0; i < length; i++) h = mix_byte(h, p[i]);
  return finish(h);
}
