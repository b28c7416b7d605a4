// A chained hash table of untyped things, found by key through three callbacks,
// and a snapshot of its contents. Neither owns the things or the keys.
#pragma once
#include <cstdint>

class vorl_void_pointer_hash_table {
 public:
  // One per stored thing, allocated one by one.
  struct node {
    void* thing;
    node* next;
    uint32_t hash;  // the thing hash when the thing was added; expansion reuses it
  };

  uint32_t (*thing_hash)(const void* thing);
  // Must give the thing hash of a thing for that thing's key.
  uint32_t (*key_hash)(const void* key);
  int (*match)(const void* thing, const void* key);  // nonzero: thing answers to key
  node** buckets;  // NULL only when the constructor's allocation failed
  uint32_t capacity;  // a power of two
  uint32_t mask;      // capacity - 1
  uint32_t count;

  vorl_void_pointer_hash_table(uint32_t (*thing_hash_function)(const void*),
                               uint32_t (*key_hash_function)(const void*),
                               int (*match_function)(const void*, const void*));
  vorl_void_pointer_hash_table(const vorl_void_pointer_hash_table&) = delete;
  vorl_void_pointer_hash_table& operator=(const vorl_void_pointer_hash_table&) = delete;

  // Frees every node and the buckets; the table is not used afterwards.
  void destroy();
  // Frees every node; the buckets stay.
  void clear();
  // Stores the thing unless this very pointer is already stored.
  void add(void* thing);
  // The first thing in the key's chain that matches the key, or NULL.
  void* find(const void* key) const;
  // 1 when a node holding this very pointer was unlinked, else 0. The thing is
  // hashed anew, so its key must not have changed since it was added.
  int remove(const void* thing);
  // Doubles the buckets; keeps the old ones when the new array cannot be had.
  void expand_hash_table();
};

struct vorl_void_pointer_hash_table_contents {
  void** items = nullptr;  // heap array, NULL when empty
  int count = 0;

  // Fills the snapshot with the table's things, bucket by bucket.
  void add(const vorl_void_pointer_hash_table& table);
  void destroy();
};
