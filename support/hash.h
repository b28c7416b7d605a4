// 32-bit one-at-a-time hashes of texts and byte blocks, used to key hash tables.
#pragma once
#include <cstdint>

// Hash of the bytes before the terminating NUL, with the byte count mixed in.
uint32_t vorl_string_hash(const char* text);
// Hash of a byte block; the length seeds the hash instead of being mixed in.
uint32_t vorl_block_hash(const void* bytes, unsigned length);
