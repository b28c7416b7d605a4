// The block allocator: sizes, chaining, statistics, pools and the fall-backs
// when memory runs out.
#include "support/bulk_allocate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/support/failing_malloc.h"

namespace {

void* next_of(void* object) {
  void* next;
  memcpy(&next, object, sizeof next);
  return next;
}

// Walks a chain, checking that each link is the object right after the one
// before; returns the number of objects.
int chain_length(void* first, int object_size) {
  int n = 0;
  for (char* p = static_cast<char*>(first); p != nullptr; p = static_cast<char*>(next_of(p))) {
    n++;
    void* next = next_of(p);
    if (next != nullptr) {
      EXPECT_EQ(next, p + object_size) << "object " << n;
    }
  }
  return n;
}

struct stats {
  int bytes = 0;
  int blocks = 0;
};

stats current_stats() {
  stats s;
  vorl_bulk_allocate_stats(&s.bytes, &s.blocks);
  return s;
}

// Memory handed out is never given back, by design: the blocks stay reachable
// here (in a list never destroyed) so that the leak checker sees them as kept,
// the way a pool keeps them.
std::vector<void*>* const kept = new std::vector<void*>;

void* keep(void* block) {
  kept->push_back(block);
  return block;
}

TEST(bulk_allocate, SizesAndCounts) {
  struct size_case {
    const char* name;
    int object_size;
    int block_size;
    int rounded_size;
    int objects;
  };
  const size_case cases[] = {
      {"one byte rounds up to a word", 1, 64, 8, 8},
      {"a whole word stays", 8, 64, 8, 8},
      {"nine bytes take two words", 9, 64, 16, 4},
      {"zero", 0, 64, 8, 8},
      {"negative", -20, 64, 8, 8},
      {"a block smaller than one object", 100, 50, 104, 1},
      {"a block of zero bytes", 16, 0, 16, 1},
      {"objects that fit whole", 24, 65536, 24, 2730},
  };
  for (const size_case& c : cases) {
    stats before = current_stats();
    void* first = keep(vorl_bulk_allocate(c.object_size, "sized", c.block_size));
    ASSERT_NE(first, nullptr) << c.name;
    EXPECT_EQ(chain_length(first, c.rounded_size), c.objects) << c.name;
    stats after = current_stats();
    EXPECT_EQ(after.bytes - before.bytes, c.rounded_size * c.objects) << c.name;
    EXPECT_EQ(after.blocks - before.blocks, 1) << c.name;
  }
}

TEST(bulk_allocate, StatsSkipNullPointers) {
  int blocks = -1;
  vorl_bulk_allocate_stats(nullptr, &blocks);
  EXPECT_GE(blocks, 0);
  int bytes = -1;
  vorl_bulk_allocate_stats(&bytes, nullptr);
  EXPECT_GE(bytes, 0);
  vorl_bulk_allocate_stats(nullptr, nullptr);
}

TEST(bulk_allocate, TheAllocationNoteIsVerbose) {
  {
    log_capture log(1);
    keep(vorl_bulk_allocate(24, "struct extra_desc", 65536));
    EXPECT_EQ(log.text(), "");
  }
  log_capture log(3);
  keep(vorl_bulk_allocate(24, "struct extra_desc", 65536));
  keep(vorl_bulk_allocate(8, nullptr, 8));
  EXPECT_EQ(log.text(),
            "Allocating   2730 objects of size     24 (    65520 bytes), type 'struct extra_desc'\n"
            "Allocating      1 objects of size      8 (        8 bytes), type '(null)'\n");
}

TEST(bulk_pool, RefillReplacesTheFreeListWithAFreshChain) {
  vorl_bulk_pool pool = {nullptr, "struct pooled", 256, 32};
  pool.refill();
  keep(pool.free_list);
  ASSERT_NE(pool.free_list, nullptr);
  EXPECT_EQ(chain_length(pool.free_list, 32), 8);
  void* first_block = pool.free_list;
  pool.refill();
  keep(pool.free_list);
  EXPECT_NE(pool.free_list, first_block);
  EXPECT_EQ(chain_length(pool.free_list, 32), 8);
}

TEST(bulk_allocate, FallsBackToOneObjectWhenTheBlockCannotBeHad) {
  if (!failing_malloc_available()) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
  log_capture log;
  stats before = current_stats();
  failing_malloc::fail_next(3 * 4000);
  void* single = keep(vorl_bulk_allocate(4000, "struct big", 3 * 4000));
  failing_malloc::disarm();
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(next_of(single), nullptr);
  stats after = current_stats();
  EXPECT_EQ(after.bytes - before.bytes, 4000);
  EXPECT_EQ(after.blocks - before.blocks, 1);
  EXPECT_EQ(log.text(),
            "Error in vorl_bulk_allocate(), malloc failed for      3 objects of size   4000 (    12000 bytes), type "
            "'struct big'.  Trying single object.\n");
}

TEST(bulk_allocate_death, EndsTheProcessWhenNotEvenOneObjectCanBeHad) {
  if (!failing_malloc_available()) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
  GTEST_FLAG_SET(death_test_style, "fast");
  log_capture log;
  EXPECT_EXIT(
      {
        failing_malloc::fail_next(3 * 4000);
        failing_malloc::fail_next(4000);
        vorl_bulk_allocate(4000, "struct big", 3 * 4000);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(log.text(),
            "Error in vorl_bulk_allocate(), malloc failed for      3 objects of size   4000 (    12000 bytes), type "
            "'struct big'.  Trying single object.\n"
            "Error in vorl_bulk_allocate(), malloc failed for      1 objects of size   4000 (     4000 bytes), type "
            "'struct big'.  Failing and exiting.\n");
}

}  // namespace
