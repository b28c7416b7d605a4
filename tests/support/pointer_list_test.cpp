// The pointer list: inline storage, growth, removal.
#include "support/pointer_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/failing_malloc.h"

namespace {

// Integers are turned into distinct pointers that are never dereferenced, since the list stores
// pointers without looking at them.
void* item(intptr_t n) { return reinterpret_cast<void*>(n); }

// Copies the first count items as integers so whole lists can be compared in one expectation.
std::vector<intptr_t> contents(const vorl_pointer_list& list) {
  std::vector<intptr_t> out;
  for (int i = 0; i < list.count; i++) out.push_back(reinterpret_cast<intptr_t>(list.items[i]));
  return out;
}

// Each test gets a list set up by init and released by destroy. A test that calls init again calls
// destroy first so that heap storage is released.
class pointer_list_test : public ::testing::Test {
 protected:
  void SetUp() override { list.init(); }
  void TearDown() override { list.destroy(); }
  // Adds items 1 to n, so index i holds i+1 and the value 0 stays free to stand for null.
  void fill(int n) {
    for (int i = 0; i < n; i++) list.add(item(i + 1));
  }
  vorl_pointer_list list;
};

TEST_F(pointer_list_test, StartsEmptyInTheInlineSlots) {
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.capacity, 64);
  EXPECT_EQ(list.items, list.inline_slots);
  EXPECT_EQ(list.inline_slots[0], nullptr);
}

TEST_F(pointer_list_test, HoldsSixtyFourItemsInlineAndMovesToTheHeapAtTheSixtyFifth) {
  fill(64);
  EXPECT_EQ(list.items, list.inline_slots);
  EXPECT_EQ(list.capacity, 64);
  list.add(item(65));
  EXPECT_NE(list.items, list.inline_slots);
  EXPECT_EQ(list.capacity, 128);
  ASSERT_EQ(list.count, 65);
  for (int i = 0; i < 65; i++) EXPECT_EQ(list.items[i], item(i + 1)) << i;
}

// A capacity is recorded only when it changes. Reaching 1100 items needs five doublings from 64:
// 128, 256, 512, 1024 and 2048.
TEST_F(pointer_list_test, CapacityDoublesAtEachGrowth) {
  std::vector<int> capacities;
  for (int i = 0; i < 1100; i++) {
    list.add(item(i + 1));
    if (capacities.empty() || capacities.back() != list.capacity) capacities.push_back(list.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int>{64, 128, 256, 512, 1024, 2048}));
  ASSERT_EQ(list.count, 1100);
  EXPECT_EQ(list.items[1099], item(1100));
  EXPECT_EQ(list.items[0], item(1));
}

TEST_F(pointer_list_test, StoresNullLikeAnyOtherValue) {
  list.add(nullptr);
  list.add(item(7));
  EXPECT_EQ(contents(list), (std::vector<intptr_t>{0, 7}));
}

// remove_at shifts the later items down by one. An index of -1, one equal to count, or one past
// count leaves the list unchanged.
TEST_F(pointer_list_test, RemoveAt) {
  struct remove_case {
    const char* name;
    int index;
    std::vector<intptr_t> expected;
  };
  const remove_case cases[] = {
      {"first", 0, {2, 3, 4}},
      {"middle", 1, {1, 3, 4}},
      {"last only lowers the count", 3, {1, 2, 3}},
      {"minus one", -1, {1, 2, 3, 4}},
      {"count", 4, {1, 2, 3, 4}},
      {"past count", 100, {1, 2, 3, 4}},
  };
  for (const remove_case& c : cases) {
    list.destroy();
    list.init();
    fill(4);
    list.remove_at(c.index);
    EXPECT_EQ(contents(list), c.expected) << c.name;
  }
}

TEST_F(pointer_list_test, RemoveAtInAGrownList) {
  fill(200);
  // Removing index 10 drops item 11, so item 12 moves down into slot 10 and item 200 ends at slot
  // 198.
  list.remove_at(10);
  ASSERT_EQ(list.count, 199);
  EXPECT_EQ(list.items[9], item(10));
  EXPECT_EQ(list.items[10], item(12));
  EXPECT_EQ(list.items[198], item(200));
}

TEST_F(pointer_list_test, DestroyEndsTheList) {
  fill(100);
  list.destroy();
  EXPECT_EQ(list.count, 0);
  // Set up anew, the list is usable again.
  list.init();
  fill(3);
  EXPECT_EQ(contents(list), (std::vector<intptr_t>{1, 2, 3}));
}

TEST_F(pointer_list_test, AFailedGrowthKeepsTheListAsItWas) {
  if (!failing_malloc_available()) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
  fill(64);
  // The armed failure targets an allocation of 128 pointers, the doubled size the 65th add asks
  // for.
  failing_malloc::fail_next(128 * sizeof(void*));
  list.add(item(65));
  failing_malloc::disarm();
  EXPECT_EQ(list.count, 64);
  EXPECT_EQ(list.items, list.inline_slots);
  EXPECT_EQ(list.items[63], item(64));
  // After the failed growth, the next add grows the list normally, so the failure left no lasting
  // mark.
  list.add(item(66));
  EXPECT_EQ(list.count, 65);
  EXPECT_EQ(list.items[64], item(66));
}

}  // namespace
