// The lag-8 multiply-with-carry generator and the process-wide instance.
#include "support/random.h"

#include <cstdio>

#include "support/base64.h"
#include "support/clock.h"
#include "support/fixed_string.h"
#include "support/unique_file.h"

namespace {

const uint32_t multiplier = 809430660u;
const uint32_t default_seed = 123456789u;
const uint32_t default_carry = 362436u;
// Above this, range() draws a second word so that large ranges get more than
// 16 bits of randomness.
const int one_step_range_limit = 10000;
const int max_dice = 500;
const int entropy_bytes = 32;

vorl_random global_generator;

// Word 0 is default_seed and each later word is the previous one stepped by the congruential rule
// x * lcg_multiplier + lcg_increment, wrapping at 2^32. The saved copy is set to the same state,
// so rewind() straight after a reset goes back to this state.
void set_default_state(vorl_random& r, uint32_t lcg_multiplier, uint32_t lcg_increment) {
  uint32_t x = default_seed;
  for (int k = 0; k < 8; k++) {
    r.words[k] = x;
    r.saved_words[k] = x;
    x = x * lcg_multiplier + lcg_increment;
  }
  r.carry = default_carry;
  r.saved_carry = default_carry;
  r.index = 0;
  r.saved_index = 0;
}

// seed1, seed2 and seed3 call this last, so rewind() replays the sequence from the point just
// after seeding.
void save_state(vorl_random& r) {
  for (int k = 0; k < 8; k++) r.saved_words[k] = r.words[k];
  r.saved_index = r.index;
  r.saved_carry = r.carry;
}

// c must be 0..31, which next() >> 27 (the top five bits) always gives. 0..9 become digits and
// 10..31 become 'a'..'v'; for example 31 gives 'a' + 21 = 'v'.
char base32_character(uint32_t c) { return c <= 9 ? static_cast<char>('0' + c) : static_cast<char>('a' + (c - 10)); }

// Runs the load-time seeding among the static initialisers.
struct global_generator_init {
  global_generator_init() { vorl_random_static_init(); }
} global_generator_init_instance;

}  // namespace

void vorl_random::reset() { set_default_state(*this, 1664525u, 1013904223u); }

void vorl_random::reset_default() { reset(); }

void vorl_random::reset_lcg69069() { set_default_state(*this, 69069u, 12345u); }

// x is reinterpreted as unsigned, and each word is XORed with the next value of the congruential
// rule started at x. Even x = 0 changes the state, since the first value is then 1013904223. The
// eight steps afterwards pass every word through the multiply-with-carry once.
void vorl_random::mix_seed(int x) {
  uint32_t v = static_cast<uint32_t>(x);
  for (int k = 0; k < 8; k++) {
    v = v * 1664525u + 1013904223u;
    words[k] ^= v;
  }
  for (int k = 0; k < 8; k++) next();
}

void vorl_random::mix_word(uint32_t v) {
  words[0] ^= v;
  for (int k = 0; k < 17; k++) next();
}

void vorl_random::seed1(int a) {
  reset();
  mix_seed(a);
  save_state(*this);
}

void vorl_random::seed2(int a, int b) {
  reset();
  mix_seed(a);
  mix_seed(b);
  save_state(*this);
}

void vorl_random::seed3(int a, int b, int c) {
  reset();
  mix_seed(a);
  mix_seed(b);
  mix_seed(c);
  save_state(*this);
}

void vorl_random::rewind() {
  for (int k = 0; k < 8; k++) words[k] = saved_words[k];
  index = saved_index;
  carry = saved_carry;
}

// The microsecond clock is split into its eight bytes, low byte first, and each byte is mixed in
// as a signed char (-128..127). When "/dev/urandom" cannot be opened, only the clock is mixed in.
// A short read mixes in only the bytes it got. Nothing is saved, so rewind() still returns to the
// earlier saved state.
void vorl_random::seed_from_entropy() {
  int64_t t = vorl_gettimeofday_useconds();
  uint64_t bits = static_cast<uint64_t>(t);
  for (int k = 0; k < 8; k++) mix_seed(static_cast<signed char>(static_cast<unsigned char>(bits >> (8 * k))));

  vorl_unique_file urandom(fopen("/dev/urandom", "rbe"));
  if (!urandom.valid()) return;
  unsigned char bytes[entropy_bytes];
  size_t got = fread(bytes, 1, sizeof bytes, urandom.get());
  for (size_t k = 0; k < got; k++) mix_seed(static_cast<signed char>(bytes[k]));
}

void vorl_random::reset_and_seed() {
  reset();
  seed_from_entropy();
}

// The word and the carry are combined in 64 bits: the low half becomes the new word and the high
// half the next carry. index wraps 7 to 0 through the mask, and the new word is returned.
uint32_t vorl_random::next() {
  int i = index;
  uint64_t product = static_cast<uint64_t>(words[i]) * multiplier + carry;
  words[i] = static_cast<uint32_t>(product);
  carry = static_cast<uint32_t>(product >> 32);
  index = (i + 1) & 7;
  return words[i];
}

uint32_t vorl_random::next_u32() { return next(); }

// next() >> 1 is 0..2^31-1, so the largest result is (2^31-1)/2^31, just below 1.
double vorl_random::real() { return (next() >> 1) * (1.0 / 2147483648.0); }

// v is the top 16 bits, 0..65535, so v * n / 65536 is 0..n-1. For n = 6, v = 65535 gives 5 + 1 = 6
// and v = 0 gives 1. For n = 0 the product is 0, so the result is 1.
int vorl_random::range(int n) {
  uint32_t v = next() >> 16;
  if (n <= one_step_range_limit) {
    // In 64 bits so that a (meaningless) very negative n cannot overflow.
    return static_cast<int>(static_cast<int64_t>(v) * n / 65536) + 1;
  }
  // v only changes the low 16 bits of the second step. The scale 2^-32 keeps the product in [0,
  // n).
  uint32_t u = next() ^ v;
  return static_cast<int>(u * static_cast<double>(n) * (1.0 / 4294967296.0)) + 1;
}

// For a = 5 and b = 2: lo = 2, hi = 5, span = 4, range gives 1..4, and adding lo - 1 gives 2..5.
int vorl_random::between(int a, int b) {
  int lo = a < b ? a : b;
  int hi = a < b ? b : a;
  // Wrapping arithmetic: the span of two far-apart ints does not fit an int.
  int span = static_cast<int>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u);
  return static_cast<int>(static_cast<uint32_t>(range(span)) + static_cast<uint32_t>(lo) - 1u);
}

int vorl_random::dice(int count, int n) {
  if (count < 1 || count > max_dice) return 0;
  int sum = 0;
  // The sum is added as unsigned, so many large draws wrap instead of overflowing an int.
  for (int k = 0; k < count; k++) sum = static_cast<int>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(range(n)));
  return sum;
}

void vorl_random::append_base32(vorl_fixed_string& out, int count) {
  for (int k = 0; k < count; k++) out.append_char(base32_character(next() >> 27));
}

void vorl_random_static_init() {
  global_generator.reset();
  global_generator.seed_from_entropy();
}

void vorl_random_global_reset() { global_generator.reset(); }

uint32_t vorl_random_next() { return global_generator.next(); }

double vorl_random_real() { return global_generator.real(); }

int vorl_random_range(int n) { return global_generator.range(n); }

int vorl_random_between(int a, int b) { return global_generator.between(a, b); }

int vorl_random_dice(int count, int n) { return global_generator.dice(count, n); }

void vorl_random_append_base32(vorl_fixed_string& out, int count) { global_generator.append_base32(out, count); }

// r is 1..36. Values 1..10 give '0'..'9' and 11..36 give 'a'..'z', so r = 18 gives 'h', which
// becomes 'i'. As a result 'i', 'k' and 't' come out twice as often as the other characters.
void vorl_random_append_base36(vorl_fixed_string& out, int count) {
  for (int k = 0; k < count; k++) {
    int r = global_generator.range(36);
    char c;
    if (r <= 10) {
      c = static_cast<char>('0' + (r - 1));
    } else {
      c = static_cast<char>('a' + (r - 11));
      // 'h', 'j' and 's' are easy to misread; their draws give the next letter.
      if (c == 'h' || c == 'j' || c == 's') c++;
    }
    out.append_char(c);
  }
}

// r is 1..16, mapped to '0'..'9' and then 'a'..'f'; each character costs one draw.
void vorl_random_append_hex(vorl_fixed_string& out, int count) {
  for (int k = 0; k < count; k++) {
    int r = global_generator.range(16);
    out.append_char(r <= 10 ? static_cast<char>('0' + (r - 1)) : static_cast<char>('a' + (r - 11)));
  }
}

// range(64) - 1 gives a digit value of 0..63.
void vorl_random_append_base64(vorl_fixed_string& out, int count) {
  for (int k = 0; k < count; k++) out.append_char(base64_digit(global_generator.range(64) - 1));
}
