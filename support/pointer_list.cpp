// The growable pointer array: inline slots first, then a heap array that
// doubles whenever it is full.
#include "support/pointer_list.h"

#include <climits>
#include <cstdlib>
#include <cstring>

void vorl_pointer_list::init() {
  count = 0;
  capacity = inline_capacity;
  items = inline_slots;
  inline_slots[0] = nullptr;
}

void vorl_pointer_list::destroy() {
  if (items != inline_slots) free(items);
  // Back to the empty inline state, so a stray use after destroy stays in bounds.
  init();
}

void vorl_pointer_list::add(void* pointer) {
  if (count == capacity) {
    if (capacity > INT_MAX / 2) return;
    int grown = capacity * 2;
    void** bigger = static_cast<void**>(malloc(sizeof(void*) * static_cast<size_t>(grown)));
    if (bigger == nullptr) return;
    if (count > 0) memcpy(bigger, items, sizeof(void*) * static_cast<size_t>(count));
    if (items != inline_slots) free(items);
    items = bigger;
    capacity = grown;
  }
  items[count] = pointer;
  count++;
}

void vorl_pointer_list::remove_at(int index) {
  if (index < 0 || index >= count) return;
  count--;
  if (index < count) {
    memmove(items + index, items + index + 1, sizeof(void*) * static_cast<size_t>(count - index));
  }
}
