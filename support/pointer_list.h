// A growable array of untyped pointers. The first 64 items live inside the
// record, so short lists never touch the heap; the list owns none of its items.
#pragma once

struct vorl_pointer_list {
  static const int inline_capacity = 64;

  void* inline_slots[inline_capacity];
  void** items;  // inline_slots while capacity is 64, else a heap array
  int capacity;
  int count;

  vorl_pointer_list() = default;
  // items may point into the record itself, so a copy would share or lose it.
  vorl_pointer_list(const vorl_pointer_list&) = delete;
  vorl_pointer_list& operator=(const vorl_pointer_list&) = delete;

  void init();
  // Frees a heap array; the list is then empty, as after init.
  void destroy();
  // Appends; NULL is stored like any other value. When a larger array cannot
  // be allocated the list stays as it was and the pointer is not stored.
  void add(void* pointer);
  // Removes items[index]; later items move down one slot. Out of range: nothing.
  void remove_at(int index);
};
