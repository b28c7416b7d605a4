// The pseudo-random generator: a lag-8 multiply-with-carry generator with a
// saved copy of its seeded state, and one process-wide instance seeded from the
// clock and "/dev/urandom" before main runs. Not for secrets.
#pragma once
#include <cstdint>

class vorl_fixed_string;

struct vorl_random {
  int index;  // state word the next step uses, 0..7
  int saved_index;
  uint32_t saved_words[8];
  uint32_t words[8];
  uint32_t saved_carry;
  uint32_t carry;

  // The default state; reset_default is the same.
  void reset();
  void reset_default();
  // The default state built with the 69069 congruential rule instead.
  void reset_lcg69069();
  void mix_seed(int x);
  // XORs v into state word 0, then steps 17 times.
  void mix_word(uint32_t v);
  // Default state, the seeds mixed in order, then saved for rewind.
  void seed1(int a);
  void seed2(int a, int b);
  void seed3(int a, int b, int c);
  // Back to the saved copy: replays the sequence from the seeded point.
  void rewind();
  // Mixes in the clock and up to 32 bytes of "/dev/urandom"; the saved copy stays.
  void seed_from_entropy();
  void reset_and_seed();

  uint32_t next();
  uint32_t next_u32();
  // In [0, 1), from the top 31 bits of one step.
  double real();
  // 1..n for n >= 1 (one step up to 10000, two above); range(0) is 1.
  int range(int n);
  // Between a and b inclusive, in either order.
  int between(int a, int b);
  // Sum of count draws of range(n); 0 without a draw when count is not 1..500.
  int dice(int count, int n);
  // Appends count characters of '0'-'9', 'a'-'v'; each draws one step even when
  // the string is full and the character is dropped.
  void append_base32(vorl_fixed_string& out, int count);
};

// Sets the default state and seeds it from entropy; runs before main.
void vorl_random_static_init();

// The same operations on the process-wide generator.
void vorl_random_global_reset();
uint32_t vorl_random_next();
double vorl_random_real();
int vorl_random_range(int n);
int vorl_random_between(int a, int b);
int vorl_random_dice(int count, int n);
void vorl_random_append_base32(vorl_fixed_string& out, int count);
// '0'-'9' and 'a'-'z' without 'h', 'j' and 's' (whose draws give 'i', 'k' and 't').
void vorl_random_append_base36(vorl_fixed_string& out, int count);
void vorl_random_append_hex(vorl_fixed_string& out, int count);
void vorl_random_append_base64(vorl_fixed_string& out, int count);
