// A binary heap of untyped pointers ordered by a comparison callback: the item
// for which compare is most negative comes out first. It owns none of its items.
#pragma once

struct vorl_priority_queue {
  void** items;  // slot 0 is unused; the heap lies in slots 1..count
  int capacity;  // the array holds capacity + 2 slots
  int count;
  int (*compare)(const void* a, const void* b);  // negative: a comes out before b

  vorl_priority_queue() = default;
  vorl_priority_queue(const vorl_priority_queue&) = delete;
  vorl_priority_queue& operator=(const vorl_priority_queue&) = delete;

  // Without memory for the array the queue starts with none (capacity 0) and
  // the first add allocates it.
  void init(int (*compare_function)(const void*, const void*));
  // Empties the queue and takes a new comparison; the array is kept.
  void reset(int (*compare_function)(const void*, const void*));
  void destroy();
  // Inserts; NULL is ignored. When the array cannot grow the item is not stored.
  void add(void* pointer);
  // Removes and returns the first item; NULL when empty.
  void* pop();
};
