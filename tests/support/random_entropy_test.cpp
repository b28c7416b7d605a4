// Seeding from the clock and "/dev/urandom", with both replaced by known
// values: the exact state each source leaves, the bytes taken, the stream
// opened close-on-exec, and the load-time seeding of the global generator.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/random.h"
#include "tests/common/temp_dir.h"

// This program's own gettimeofday and fopen come first in symbol lookup.
// Unarmed they pass every call on; they only count the opens of
// "/dev/urandom", from the static initialisers on (plain words, so they are
// ready before any initialiser runs).
namespace {
std::atomic<int> urandom_opens{0};
std::atomic<bool> fake_clock{false};
const long fake_seconds = 1700000000L;
const long fake_microseconds = 999999L;

// 0: pass through; 1: "/dev/urandom" cannot be opened; 2: it is the file
// at redirect_path.
std::atomic<int> urandom_mode{0};
char redirect_path[4096];
char mode_seen[16];
std::atomic<int> cloexec_seen{-1};
}  // namespace

extern "C" int gettimeofday(struct timeval* __restrict now, void* __restrict zone) noexcept {
  using real_gettimeofday = int (*)(struct timeval*, void*);
  static real_gettimeofday real = reinterpret_cast<real_gettimeofday>(dlsym(RTLD_NEXT, "gettimeofday"));
  if (fake_clock) {
    now->tv_sec = fake_seconds;
    now->tv_usec = fake_microseconds;
    return 0;
  }
  return real(now, zone);
}

extern "C" FILE* fopen(const char* __restrict path, const char* __restrict mode) {
  using real_fopen = FILE* (*)(const char*, const char*);
  static real_fopen real = reinterpret_cast<real_fopen>(dlsym(RTLD_NEXT, "fopen"));
  if (path == nullptr || strcmp(path, "/dev/urandom") != 0) return real(path, mode);
  urandom_opens++;
  snprintf(mode_seen, sizeof mode_seen, "%s", mode);
  if (urandom_mode == 1) return nullptr;
  FILE* file = real(urandom_mode == 2 ? redirect_path : path, mode);
  if (file != nullptr) cloexec_seen = (fcntl(fileno(file), F_GETFD) & FD_CLOEXEC) != 0;
  return file;
}

namespace {

// Runs first: the global generator took its entropy before main.
TEST(random_entropy, TheGlobalGeneratorIsSeededBeforeMain) {
  EXPECT_GE(urandom_opens.load(), 1);
}

class random_entropy_test : public ::testing::Test {
 protected:
  void SetUp() override { fake_clock = true; }
  void TearDown() override {
    fake_clock = false;
    urandom_mode = 0;
  }

  // "/dev/urandom" reads as these bytes.
  void urandom_holds(const std::string& bytes) {
    dir.write("urandom", bytes);
    std::string path = dir.file("urandom");
    snprintf(redirect_path, sizeof redirect_path, "%s", path.c_str());
    urandom_mode = 2;
  }

  // n bytes (k * 73 + 129) mod 256; the first is 129, mixed in as -127.
  static std::string known_bytes(int n) {
    std::string bytes;
    for (int k = 0; k < n; k++) bytes += static_cast<char>((k * 73 + 129) & 0xff);
    return bytes;
  }

  temp_dir dir;
};

// The clock reads 1700000000 s 999999 us: the bytes 63, 130, 45, 24, 36, 10,
// 6, 0, least significant first, are mixed in as signed values (130 as -126).
TEST_F(random_entropy_test, EachSourceLeavesItsExactState) {
  struct source_case {
    const char* name;
    int mode;             // urandom_mode
    int available;        // bytes the file holds (mode 2)
    uint32_t first[3];    // the first draws afterwards
  };
  const source_case cases[] = {
      {"no /dev/urandom: the clock alone", 1, 0, {1101265911u, 2927675553u, 2557411372u}},
      {"an empty read mixes nothing more", 2, 0, {1101265911u, 2927675553u, 2557411372u}},
      {"a short read mixes the bytes it got", 2, 5, {1843095948u, 1881180337u, 841269585u}},
      {"thirty-two bytes, no more", 2, 40, {4085109289u, 1516354856u, 3690228541u}},
      {"exactly thirty-two bytes", 2, 32, {4085109289u, 1516354856u, 3690228541u}},
  };
  for (const source_case& c : cases) {
    if (c.mode == 2) {
      urandom_holds(known_bytes(c.available));
    } else {
      urandom_mode = c.mode;
    }
    vorl_random r;
    r.seed1(77);  // whatever came before, reset_and_seed starts from the default state
    r.reset_and_seed();
    for (uint32_t expected : c.first) EXPECT_EQ(r.next(), expected) << c.name;
    // The saved copy is the default state.
    r.rewind();
    EXPECT_EQ(r.next(), 3206204568u) << c.name;
  }
}

TEST_F(random_entropy_test, ReadsTheEntropyFileCloseOnExec) {
  urandom_holds(known_bytes(32));
  cloexec_seen = -1;
  int opens = urandom_opens;
  vorl_random r;
  r.reset();
  r.seed_from_entropy();
  EXPECT_EQ(urandom_opens.load(), opens + 1);
  EXPECT_EQ(mode_seen[0], 'r');
  EXPECT_NE(strchr(mode_seen, 'e'), nullptr) << mode_seen;
  EXPECT_EQ(cloexec_seen.load(), 1);
}

TEST_F(random_entropy_test, SeedingFromEntropyLeavesTheSavedCopyAlone) {
  urandom_holds(known_bytes(40));
  vorl_random r;
  r.seed2(3, 4);
  uint32_t seeded_first = r.next();
  r.seed_from_entropy();
  r.rewind();
  EXPECT_EQ(r.next(), seeded_first);
}

}  // namespace
