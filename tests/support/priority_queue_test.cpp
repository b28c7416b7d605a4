// The pointer heap: ordering, ties, growth, reset.
#include "support/priority_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/failing_malloc.h"

namespace {

// The launcher's boot order: names come out in descending byte order.
int names_descending(const void* a, const void* b) {
  // strcmp is called with its arguments swapped, so the byte-wise larger name compares as smaller
  // and is popped first. For example, "client_beta_0200" beats "client_0100b" because 'b' is
  // greater than '0'.
  return strcmp(static_cast<const char*>(b), static_cast<const char*>(a));
}

// key decides the order; serial only tells equal keys apart by arrival.
struct keyed {
  int key;
  int serial;
};

// Orders by key alone, so records with the same key compare as 0.
int by_key(const void* a, const void* b) { return static_cast<const keyed*>(a)->key - static_cast<const keyed*>(b)->key; }

// Compares the pointer values as integers through a three-way test rather than a subtraction.
int ascending(const void* a, const void* b) {
  intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Pops until pop returns null, which happens on an empty queue. This works because add does not
// store null.
std::vector<intptr_t> drain(vorl_priority_queue& queue) {
  std::vector<intptr_t> out;
  while (void* p = queue.pop()) out.push_back(reinterpret_cast<intptr_t>(p));
  return out;
}

class priority_queue_test : public ::testing::Test {
 protected:
  void TearDown() override { queue.destroy(); }
  vorl_priority_queue queue{};
};

TEST_F(priority_queue_test, PopsNamesInDescendingOrder) {
  queue.init(names_descending);
  const char* names[] = {"client_0005", "client_0100", "client_beta_0200", "client_0002", "client_0100b", "a"};
  for (const char* name : names) queue.add(const_cast<char*>(name));
  std::vector<std::string> popped;
  while (void* p = queue.pop()) popped.push_back(static_cast<const char*>(p));
  EXPECT_EQ(popped, (std::vector<std::string>{"client_beta_0200", "client_0100b", "client_0100", "client_0005",
                                               "client_0002", "a"}));
}

TEST_F(priority_queue_test, EmptyQueueAndNullItems) {
  queue.init(ascending);
  // pop on an empty queue returns null, and add(nullptr) leaves count at 0, so null never sits in
  // the heap.
  EXPECT_EQ(queue.pop(), nullptr);
  queue.add(nullptr);
  EXPECT_EQ(queue.count, 0);
  EXPECT_EQ(queue.pop(), nullptr);
}

// Each pattern adds 1000 values: 1 to 1000 rising, 1000 down to 1 falling, a zigzag of 1, 999, 3,
// 997 and so on, and the values 1 to 7 repeated.
TEST_F(priority_queue_test, KeepsHeapOrderForEveryInsertionPattern) {
  struct pattern {
    const char* name;
    std::vector<intptr_t> input;
  };
  std::vector<intptr_t> rising, falling, zigzag, repeats;
  for (intptr_t i = 1; i <= 1000; i++) {
    rising.push_back(i);
    falling.push_back(1001 - i);
    zigzag.push_back(i % 2 ? i : 1001 - i);
    repeats.push_back(i % 7 + 1);
  }
  const pattern patterns[] = {{"rising", rising}, {"falling", falling}, {"zigzag", zigzag}, {"repeats", repeats}};
  for (const pattern& p : patterns) {
    queue.init(ascending);
    for (intptr_t v : p.input) queue.add(reinterpret_cast<void*>(v));
    // The heap is stored from slot 1, and the parent of slot i is slot i/2 (slots 2 and 3 sit
    // under 1, slots 4 and 5 under 2). Every child must compare no smaller than its parent.
    for (int i = 2; i <= queue.count; i++) ASSERT_GE(ascending(queue.items[i], queue.items[i / 2]), 0) << p.name;
    std::vector<intptr_t> expected = p.input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drain(queue), expected) << p.name;
    // Each pattern releases its array before the next init; TearDown releases the last one.
    queue.destroy();
  }
}

TEST_F(priority_queue_test, EqualItemsStayBelowTheirParentAndTheLeftChildWinsTies) {
  queue.init(by_key);
  // All four keys are equal, and the serials record the order of arrival.
  keyed a{1, 0}, b{1, 1}, c{1, 2}, d{1, 3};
  for (keyed* k : {&a, &b, &c, &d}) queue.add(k);
  // Equal items never rise, so the heap is filled in arrival order.
  EXPECT_EQ(queue.items[1], &a);
  EXPECT_EQ(queue.items[2], &b);
  EXPECT_EQ(queue.items[3], &c);
  EXPECT_EQ(queue.items[4], &d);
  // Popping moves d to the top; it stays there, being equal to its children.
  EXPECT_EQ(queue.pop(), &a);
  EXPECT_EQ(queue.items[1], &d);
  EXPECT_EQ(queue.pop(), &d);
  // c moves up from the last slot and stays above the equal b.
  EXPECT_EQ(queue.pop(), &c);
  EXPECT_EQ(queue.pop(), &b);
}

// Adds 1 to 253 fit in the starting capacity, and the 254th add grows it. Each growth doubles and
// adds two: 254 becomes 510, and 510 becomes 1022. Popping all 510 items returns them in ascending
// order.
TEST_F(priority_queue_test, GrowsWhenTheTwoHundredFiftyFourthItemArrives) {
  queue.init(ascending);
  EXPECT_EQ(queue.capacity, 254);
  for (intptr_t i = 1; i <= 253; i++) queue.add(reinterpret_cast<void*>(i));
  EXPECT_EQ(queue.capacity, 254);
  queue.add(reinterpret_cast<void*>(254));
  EXPECT_EQ(queue.capacity, 510);
  for (intptr_t i = 255; i <= 510; i++) queue.add(reinterpret_cast<void*>(i));
  EXPECT_EQ(queue.capacity, 1022);
  EXPECT_EQ(queue.count, 510);
  std::vector<intptr_t> popped = drain(queue);
  ASSERT_EQ(popped.size(), 510u);
  for (intptr_t i = 0; i < 510; i++) EXPECT_EQ(popped[i], i + 1);
}

TEST_F(priority_queue_test, ResetEmptiesAndTakesANewOrder) {
  queue.init(ascending);
  for (intptr_t i = 1; i <= 300; i++) queue.add(reinterpret_cast<void*>(i));
  // reset sets count to 0 but keeps the grown capacity of 510, and installs the reversed order, so
  // 1, 2, 3 come out as 3, 2, 1.
  queue.reset([](const void* a, const void* b) { return ascending(b, a); });
  EXPECT_EQ(queue.count, 0);
  EXPECT_EQ(queue.capacity, 510);
  for (intptr_t i = 1; i <= 3; i++) queue.add(reinterpret_cast<void*>(i));
  EXPECT_EQ(drain(queue), (std::vector<intptr_t>{3, 2, 1}));
}

TEST_F(priority_queue_test, AllocationFailures) {
  if (!failing_malloc_available()) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
  // No array at init: the first add allocates one.
  failing_malloc::fail_next(256 * sizeof(void*));
  queue.init(ascending);
  failing_malloc::disarm();
  EXPECT_EQ(queue.items, nullptr);
  for (intptr_t v : {5, 1, 3}) queue.add(reinterpret_cast<void*>(v));
  EXPECT_EQ(drain(queue), (std::vector<intptr_t>{1, 3, 5}));
  queue.destroy();

  // A growth that fails drops the new item and keeps the others.
  queue.init(ascending);
  for (intptr_t i = 1; i <= 253; i++) queue.add(reinterpret_cast<void*>(i));
  // The growth from 254 targets 512 pointers. When it fails, item 1000 is dropped while the 253
  // earlier items and the capacity stay, so 253 is the last value popped.
  failing_malloc::fail_next(512 * sizeof(void*));
  queue.add(reinterpret_cast<void*>(1000));
  failing_malloc::disarm();
  EXPECT_EQ(queue.count, 253);
  EXPECT_EQ(queue.capacity, 254);
  std::vector<intptr_t> popped = drain(queue);
  ASSERT_EQ(popped.size(), 253u);
  EXPECT_EQ(popped.back(), 253);
}

}  // namespace
