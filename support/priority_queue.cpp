// The pointer heap. Slot 0 stays unused so that the parent of slot i is i/2
// and its children are 2i and 2i+1.
#include "support/priority_queue.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

const int initial_capacity = 254;

void** allocate_slots(int capacity) {
  return static_cast<void**>(malloc(sizeof(void*) * (static_cast<size_t>(capacity) + 2)));
}

}  // namespace

void vorl_priority_queue::init(int (*compare_function)(const void*, const void*)) {
  count = 0;
  compare = compare_function;
  items = allocate_slots(initial_capacity);
  // Without an array the first add allocates one.
  capacity = items != nullptr ? initial_capacity : 0;
}

void vorl_priority_queue::reset(int (*compare_function)(const void*, const void*)) {
  count = 0;
  compare = compare_function;
}

void vorl_priority_queue::destroy() {
  free(items);
  items = nullptr;
  capacity = 0;
  count = 0;
}

void vorl_priority_queue::add(void* pointer) {
  if (pointer == nullptr) return;
  int n = count + 1;
  if (n >= capacity) {
    if (capacity > (INT_MAX - 4) / 2) return;
    int grown = capacity * 2 + 2;
    void** bigger = allocate_slots(grown);
    if (bigger == nullptr) return;
    if (items != nullptr && n > 1) memcpy(bigger + 1, items + 1, sizeof(void*) * static_cast<size_t>(n - 1));
    free(items);
    items = bigger;
    capacity = grown;
  }
  count = n;
  // Rise while strictly before the parent, so an equal item stays below it.
  while (n > 1 && compare(pointer, items[n / 2]) < 0) {
    items[n] = items[n / 2];
    n /= 2;
  }
  items[n] = pointer;
}

void* vorl_priority_queue::pop() {
  if (count < 1) return nullptr;
  void* first = items[1];
  void* item = items[count];
  count--;
  int i = 1;
  // Sink: take the left child unless the right one comes strictly before it,
  // and swap only while that child comes strictly before the item.
  while (2 * i <= count) {
    int child = 2 * i;
    if (child + 1 <= count && compare(items[child], items[child + 1]) > 0) child++;
    if (compare(items[child], item) >= 0) break;
    items[i] = items[child];
    i = child;
  }
  items[i] = item;
  return first;
}
