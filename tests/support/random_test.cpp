// The multiply-with-carry generator against its known sequences, the number of
// steps each draw takes, and the process-wide instance.
#include "support/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fixed_string.h"

namespace {

// The first four draws from the default state. Both reset and reset_default lead to it, and so
// does rewind after either, so the later tests compare against these values.
const uint32_t default_sequence[] = {3206204568u, 4161915722u, 2486896948u, 4201678858u};

// Runs first: the global generator was seeded from the clock and
// "/dev/urandom" before main, so it is not in the default state.
TEST(random_global, IsSeededBeforeMain) {
  // Each draw advances the one process-wide generator. Tests later in this file reset it before
  // they rely on its values.
  uint32_t first = vorl_random_next();
  uint32_t second = vorl_random_next();
  EXPECT_NE(first, default_sequence[0]) << "left in the default state";
  // A generator never set up is all zeros and yields 0 for ever.
  EXPECT_FALSE(first == 0 && second == 0) << "never set up";
}

// Compares the live state only and leaves saved_words out. Two generators that differ only in what
// rewind would restore still count as the same.
bool same_state(const vorl_random& a, const vorl_random& b) {
  return a.index == b.index && a.carry == b.carry && memcmp(a.words, b.words, sizeof a.words) == 0;
}

// How many steps took `before` to `after`; -1 when not within 10.
int steps_between(const vorl_random& before, const vorl_random& after) {
  // Works on a copy and steps it at most ten times. A return of 0 means `after` already equals
  // `before`, so a draw that leaves the state alone is counted as zero steps.
  vorl_random probe = before;
  for (int n = 0; n <= 10; n++) {
    if (same_state(probe, after)) return n;
    probe.next();
  }
  return -1;
}

// reset gives the same default state as reset_default, as DefaultSequence checks.
vorl_random fresh() {
  vorl_random r;
  r.reset();
  return r;
}

TEST(random, DefaultSequence) {
  vorl_random r = fresh();
  r.next();
  // Checks the internal carry after one step, which pins the multiply-with-carry arithmetic beyond
  // the value it returns.
  EXPECT_EQ(r.carry, 23266698u);
  // The outer loop runs the same checks once after reset and once after reset_default.
  for (const auto& start : {std::function<void(vorl_random&)>([](vorl_random& g) { g.reset(); }),
                            std::function<void(vorl_random&)>([](vorl_random& g) { g.reset_default(); })}) {
    start(r);
    for (uint32_t expected : default_sequence) EXPECT_EQ(r.next(), expected);
    start(r);
    for (uint32_t expected : default_sequence) EXPECT_EQ(r.next_u32(), expected);
  }
}

TEST(random, DrawsFromTheDefaultState) {
  vorl_random r = fresh();
  std::vector<int> rolls;
  // The results run from 1 to n inclusive, so range(6) reads like a die.
  for (int i = 0; i < 5; i++) rolls.push_back(r.range(6));
  EXPECT_EQ(rolls, (std::vector<int>{5, 6, 4, 6, 3}));

  r = fresh();
  vorl_fixed_string s;
  r.append_base32(s, 6);
  EXPECT_STREQ(s.text, "nvivbi");

  r = fresh();
  EXPECT_NEAR(r.real(), 0.746502673253417, 1e-15);
}

// Draws whose values follow from the algorithm alone: the two-step range
// above 10000, between over a span that needs it, and dice.
TEST(random, KnownDrawsFromTheDefaultState) {
  vorl_random r = fresh();
  // All four draws come from one generator in turn. range(10000) takes one step, while 10001,
  // INT_MAX and 65536 each take two, so each value depends on every draw before it.
  EXPECT_EQ(r.range(10000), 7465);
  EXPECT_EQ(r.range(10001), 5791);
  EXPECT_EQ(r.range(INT_MAX), 773075855);
  EXPECT_EQ(r.range(65536), 8696);

  r = fresh();
  // The bounds are given high first. The span of 200001 values is above 10000, so this draw takes
  // the two-step path.
  EXPECT_EQ(r.between(100000, -100000), 93804);
  r = fresh();
  // Four rolls of range(20000), each above 10000 and so each two steps. The sum must lie within
  // 4..80000.
  EXPECT_EQ(r.dice(4, 20000), 53053);
}

TEST(random, KnownSeededSequences) {
  struct seeded_case {
    const char* name;
    std::function<void(vorl_random&)> seed;
    uint32_t first[3];
  };
  const seeded_case cases[] = {
      {"seed2(1, 2)", [](vorl_random& g) { g.seed2(1, 2); }, {1176981550u, 2392429319u, 1571048270u}},
      {"seed3(1, 2, 3)", [](vorl_random& g) { g.seed3(1, 2, 3); }, {962998189u, 3656411881u, 2225634190u}},
      {"seed1(-5)", [](vorl_random& g) { g.seed1(-5); }, {877823303u, 4050386957u, 4124069672u}},
      {"seed1(INT_MAX)", [](vorl_random& g) { g.seed1(INT_MAX); }, {2839134072u, 2780429721u, 3872149152u}},
      {"seed1(INT_MIN)", [](vorl_random& g) { g.seed1(INT_MIN); }, {1971770572u, 594488693u, 1010892696u}},
  };
  for (const seeded_case& c : cases) {
    vorl_random r;
    r.reset();
    // The draw moves r off the default state first, which shows that each seeding does not depend
    // on it.
    r.next();  // the seeding starts from the default state, whatever came before
    c.seed(r);
    for (uint32_t expected : c.first) EXPECT_EQ(r.next(), expected) << c.name;
  }
}

TEST(random, SeededSequencesReplayAfterRewind) {
  vorl_random r;
  r.seed1(1);
  // The first three draws after seed1(1). Seeding also sets the saved copy, so rewind replays
  // them.
  const uint32_t expected[] = {3978750508u, 3545403901u, 3593145706u};
  for (uint32_t e : expected) EXPECT_EQ(r.next(), e);
  r.rewind();
  for (uint32_t e : expected) EXPECT_EQ(r.next(), e);

  struct seeding {
    const char* name;
    std::function<void(vorl_random&)> seed;
  };
  const seeding seedings[] = {
      {"seed2", [](vorl_random& g) { g.seed2(1, 2); }},
      {"seed3", [](vorl_random& g) { g.seed3(1, 2, 3); }},
      {"seed1 of a negative", [](vorl_random& g) { g.seed1(-5); }},
  };
  // Holds every first draw seen so far, so each new seeding is checked against all earlier ones,
  // not just the one before it.
  std::vector<uint32_t> firsts = {expected[0]};
  for (const seeding& s : seedings) {
    // r is reseeded in place after earlier draws. Since seeding starts from the default state, the
    // leftover state does not affect the result.
    s.seed(r);
    std::vector<uint32_t> run = {r.next(), r.next(), r.next()};
    r.rewind();
    EXPECT_EQ((std::vector<uint32_t>{r.next(), r.next(), r.next()}), run) << s.name;
    for (uint32_t f : firsts) EXPECT_NE(run[0], f) << s.name;
    firsts.push_back(run[0]);
  }
}

TEST(random, RewindAfterAResetOrEntropyReturnsToTheDefaultState) {
  vorl_random r = fresh();
  r.next();
  r.rewind();
  EXPECT_EQ(r.next(), default_sequence[0]);

  // reset_and_seed mixes in entropy but leaves the saved copy at the default state, so the rewind
  // below returns there.
  r.reset_and_seed();
  EXPECT_NE(r.next(), default_sequence[0]);
  r.rewind();
  EXPECT_EQ(r.next(), default_sequence[0]);

  // Seeding from entropy leaves a seeded copy alone.
  r.seed1(1);
  // The result 3978750508 is expected[0] from SeededSequencesReplayAfterRewind, so after rewind r
  // is back at the state seed1(1) left.
  r.seed_from_entropy();
  r.rewind();
  EXPECT_EQ(r.next(), 3978750508u);
}

TEST(random, SecondDefaultState) {
  vorl_random r;
  // Words and saved_words both start at 123456789, and each next word is the previous times 69069
  // plus 12345, with 32-bit wraparound. Only the first eight words are checked here.
  r.reset_lcg69069();
  uint32_t x = 123456789u;
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(r.words[k], x) << k;
    EXPECT_EQ(r.saved_words[k], x) << k;
    x = x * 69069u + 12345u;
  }
  EXPECT_EQ(r.carry, 362436u);
  EXPECT_EQ(r.index, 0);
  // Word 0 is the same in both states; the second draw tells them apart.
  EXPECT_EQ(r.next(), default_sequence[0]);
  EXPECT_NE(r.next(), default_sequence[1]);
}

TEST(random, MixWordGoesIntoWordZeroWhateverTheIndex) {
  vorl_random r = fresh();
  // Two draws move index off zero, so the test shows that mix_word ignores it.
  r.next();
  r.next();
  vorl_random expected = r;
  expected.words[0] ^= 0xDEADBEEFu;
  // mix_word is modelled as an XOR into word 0 followed by exactly seventeen steps.
  for (int k = 0; k < 17; k++) expected.next();
  r.mix_word(0xDEADBEEFu);
  EXPECT_TRUE(same_state(r, expected));
}

TEST(random, StepsEachDrawTakes) {
  struct draw_case {
    const char* name;
    std::function<void(vorl_random&)> draw;
    int steps;
  };
  // full starts one short of cut. Both are appended to in the cases below, and neither length may
  // change.
  vorl_fixed_string full;
  full.append(std::string(5999, 'x').c_str());
  vorl_fixed_string cut;
  cut.append(std::string(6000, 'x').c_str());
  const draw_case cases[] = {
      {"next", [](vorl_random& g) { g.next(); }, 1},
      {"real", [](vorl_random& g) { g.real(); }, 1},
      {"range(1)", [](vorl_random& g) { EXPECT_EQ(g.range(1), 1); }, 1},
      {"range(0)", [](vorl_random& g) { EXPECT_EQ(g.range(0), 1); }, 1},
      {"range(10000)", [](vorl_random& g) { g.range(10000); }, 1},
      {"range(10001)", [](vorl_random& g) { g.range(10001); }, 2},
      {"between(3, 7)", [](vorl_random& g) { g.between(3, 7); }, 1},
      {"dice(0, 6)", [](vorl_random& g) { EXPECT_EQ(g.dice(0, 6), 0); }, 0},
      {"dice(501, 6)", [](vorl_random& g) { EXPECT_EQ(g.dice(501, 6), 0); }, 0},
      {"dice(3, 6)", [](vorl_random& g) { g.dice(3, 6); }, 3},
      {"append_base32 of 0", [](vorl_random& g) { vorl_fixed_string s; g.append_base32(s, 0); }, 0},
      {"append_base32 of -3", [](vorl_random& g) { vorl_fixed_string s; g.append_base32(s, -3); }, 0},
      {"append_base32 onto length 5999",
       [&full](vorl_random& g) {
         // The four steps are still taken even though the string gains no characters.
         g.append_base32(full, 4);
         EXPECT_EQ(full.length, 5999);
       },
       4},
      {"append_base32 onto length 6000",
       [&cut](vorl_random& g) {
         g.append_base32(cut, 4);
         EXPECT_EQ(cut.length, 6000);
       },
       4},
  };
  for (const draw_case& c : cases) {
    // Every case starts from the default state, so steps_between has the same start each time. It
    // reports -1 for more than ten steps.
    vorl_random r = fresh();
    vorl_random before = r;
    c.draw(r);
    EXPECT_EQ(steps_between(before, r), c.steps) << c.name;
  }
  // Checks that the append onto full wrote nothing into its text either.
  EXPECT_EQ(std::string(full.text).find_first_not_of('x'), std::string::npos);
}

TEST(random, RangeStaysWithinItsBounds) {
  vorl_random r = fresh();
  for (int n : {1, 2, 6, 36, 9999, 10000, 10001, 65536, 1000000, INT_MAX}) {
    // The start values make the first draw replace both. Only for n up to 36 are 20000 draws taken
    // as enough to hit both ends.
    int low = INT_MAX, high = 0;
    for (int i = 0; i < 20000; i++) {
      int v = r.range(n);
      ASSERT_GE(v, 1) << n;
      ASSERT_LE(v, n) << n;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    if (n <= 36) {
      EXPECT_EQ(low, 1) << n;
      EXPECT_EQ(high, n) << n;
    }
  }
}

TEST(random, BetweenTakesItsBoundsInEitherOrder) {
  vorl_random r = fresh();
  for (int i = 0; i < 1000; i++) {
    // A copy, so both orders of the bounds draw from the same state.
    vorl_random other = r;
    int forward = r.between(3, 7);
    int backward = other.between(7, 3);
    ASSERT_EQ(forward, backward);
    ASSERT_GE(forward, 3);
    ASSERT_LE(forward, 7);
  }
  EXPECT_EQ(r.between(-4, -4), -4);
  // The span of INT_MIN..INT_MAX is 2^32 values, more than int holds.
  int wide = r.between(INT_MIN, INT_MAX);
  (void)wide;  // any int will do; the span must not overflow
}

TEST(random, Dice) {
  vorl_random r = fresh();
  EXPECT_EQ(r.dice(500, 1), 500);
  for (int i = 0; i < 100; i++) {
    int sum = r.dice(3, 6);
    ASSERT_GE(sum, 3);
    ASSERT_LE(sum, 18);
  }
}

// The global operations run the instance operations on the one generator.
TEST(random_global, SharesTheInstanceOperations) {
  vorl_random_global_reset();
  for (uint32_t expected : default_sequence) EXPECT_EQ(vorl_random_next(), expected);

  vorl_random_global_reset();
  std::vector<int> rolls;
  for (int i = 0; i < 5; i++) rolls.push_back(vorl_random_range(6));
  EXPECT_EQ(rolls, (std::vector<int>{5, 6, 4, 6, 3}));

  vorl_random_global_reset();
  vorl_fixed_string s;
  vorl_random_append_base32(s, 6);
  EXPECT_STREQ(s.text, "nvivbi");

  vorl_random_global_reset();
  EXPECT_NEAR(vorl_random_real(), 0.746502673253417, 1e-15);

  vorl_random_global_reset();
  // Both generators start from the default state. The between draws take one step each, so the
  // dice calls that follow also start from equal states.
  vorl_random r = fresh();
  EXPECT_EQ(vorl_random_between(7, 3), r.between(3, 7));
  EXPECT_EQ(vorl_random_dice(4, 6), r.dice(4, 6));
}

TEST(random_global, Appenders) {
  struct appender_case {
    const char* name;
    void (*append)(vorl_fixed_string&, int);
    std::string alphabet;
  };
  // The base36 alphabet has 33 characters because h, j and s are left out.
  const appender_case cases[] = {
      {"base32", vorl_random_append_base32, "0123456789abcdefghijklmnopqrstuv"},
      {"base36", vorl_random_append_base36, "0123456789abcdefgiklmnopqrtuvwxyz"},
      {"hex", vorl_random_append_hex, "0123456789abcdef"},
      {"base64", vorl_random_append_base64, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
  };
  for (const appender_case& c : cases) {
    std::string all;
    // Four rounds of 5000 characters give the 20000 draws the comment below counts on.
    for (int round = 0; round < 4; round++) {
      vorl_fixed_string s;
      c.append(s, 5000);
      ASSERT_EQ(s.length, 5000) << c.name;
      all += s.text;
    }
    EXPECT_EQ(all.find_first_not_of(c.alphabet), std::string::npos) << c.name;
    // 20000 draws: every character of the alphabet shows up.
    for (char ch : c.alphabet) EXPECT_NE(all.find(ch), std::string::npos) << c.name << " " << ch;
  }
}

TEST(random_global, Base36DrawsMapAsDocumented) {
  // From the default state the draws of range(36) are known through the
  // instance; each must turn into its character with h, j and s moved on.
  vorl_random_global_reset();
  vorl_random r = fresh();
  vorl_fixed_string s;
  vorl_random_append_base36(s, 2000);
  for (int i = 0; i < 2000; i++) {
    int draw = r.range(36);
    // For example, draw 1 gives '0', 10 gives '9' and 11 gives 'a'. Draw 18 would give 'h', so it
    // is moved to 'i', which draw 19 also gives.
    char expected = draw <= 10 ? static_cast<char>('0' + draw - 1) : static_cast<char>('a' + draw - 11);
    if (draw == 18) expected = 'i';
    if (draw == 20) expected = 'k';
    if (draw == 29) expected = 't';
    ASSERT_EQ(s.text[i], expected) << i << " draw " << draw;
  }
}

}  // namespace
