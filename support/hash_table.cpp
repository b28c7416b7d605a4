// The chained hash table: new nodes go to the head of their chain, and the
// table doubles once it holds more things than half its buckets.
#include "support/hash_table.h"

#include <cstdlib>

#include "support/fixed_string.h"
#include "support/log.h"

namespace {

// Must be a power of two, because a bucket is chosen as hash & (capacity - 1): with 256 buckets
// the mask is 255, so a hash of 0x1234 lands in bucket 0x34.
const uint32_t initial_capacity = 256;
// A chain longer than this means the hash spreads badly; it is reported.
const int crowded_chain = 50;

}  // namespace

// The callbacks are kept as given. add and remove call thing_hash, while find calls key_hash and
// match.
vorl_void_pointer_hash_table::vorl_void_pointer_hash_table(uint32_t (*thing_hash_function)(const void*),
                                                           uint32_t (*key_hash_function)(const void*),
                                                           int (*match_function)(const void*, const void*))
    : thing_hash(thing_hash_function),
      key_hash(key_hash_function),
      match(match_function),
      buckets(nullptr),
      capacity(initial_capacity),
      mask(initial_capacity - 1),
      count(0) {
  buckets = static_cast<node**>(calloc(initial_capacity, sizeof(node*)));
  // On failure buckets stays NULL while capacity stays 256. Every method tests buckets first and
  // then does nothing, so such a table stays empty.
  if (buckets == nullptr) vorl_log("Error in vorl_void_pointer_hash_table(), initial table alloc failed.", 1, 1);
}

void vorl_void_pointer_hash_table::destroy() {
  thing_hash = nullptr;
  key_hash = nullptr;
  match = nullptr;
  clear();
  // free(NULL) does nothing, so this also holds for a table whose allocation failed.
  free(buckets);
  buckets = nullptr;
}

void vorl_void_pointer_hash_table::clear() {
  if (buckets == nullptr) return;
  for (uint32_t b = 0; b < capacity; b++) {
    node* n = buckets[b];
    while (n != nullptr) {
      node* next = n->next;
      // Only the node is freed; the thing it points to belongs to the caller.
      free(n);
      n = next;
    }
    buckets[b] = nullptr;
  }
  count = 0;
}

void vorl_void_pointer_hash_table::expand_hash_table() {
  if (buckets == nullptr) return;
  uint32_t new_capacity = capacity * 2;
  node** new_buckets = nullptr;
  // Once capacity reaches 2^31, doubling wraps to 0. The test then leaves new_buckets NULL, and
  // the old table is kept.
  if (new_capacity > capacity) new_buckets = static_cast<node**>(calloc(new_capacity, sizeof(node*)));
  if (new_buckets == nullptr) {
    vorl_fixed_string message;
    message.append_printf("Error in vorl_void_pointer_hash_table::expand_hash_table(), unable to allocate table of size %d.  Using old table.",
             static_cast<int>(new_capacity));
    vorl_log(message.text, 2, 1);
    return;
  }
  uint32_t new_mask = new_capacity - 1;
  // Each node is pushed onto the head of its new chain, which reverses the
  // order of the things that share a chain.
  for (uint32_t b = 0; b < capacity; b++) {
    node* n = buckets[b];
    while (n != nullptr) {
      node* next = n->next;
      // The stored hash is reused, so no callback runs here. The mask gains one bit, so a node in
      // bucket b moves to b or b + capacity: hash 0x134 sits in bucket 0x34 with 256 buckets and
      // in 0x134 with 512.
      uint32_t target = n->hash & new_mask;
      n->next = new_buckets[target];
      new_buckets[target] = n;
      n = next;
    }
  }
  free(buckets);
  buckets = new_buckets;
  capacity = new_capacity;
  mask = new_mask;
}

void vorl_void_pointer_hash_table::add(void* thing) {
  if (buckets == nullptr) return;
  // Growth is tested before inserting. With 256 buckets, the add that finds count at 129 doubles
  // the table.
  if (count > capacity / 2) expand_hash_table();
  uint32_t h = thing_hash(thing);
  uint32_t b = h & mask;
  int chain_length = 0;
  for (node* n = buckets[b]; n != nullptr; n = n->next) {
    // Duplicates are judged by pointer identity alone. A different thing with an equal key is
    // still stored, and find returns whichever sits nearer the chain's head.
    if (n->thing == thing) {
      vorl_log("Error in vorl_void_pointer_hash_table::add(), attempt to add duplicate thing.", 4, 1);
      return;
    }
    chain_length++;
  }
  if (chain_length > crowded_chain) {
    vorl_fixed_string message;
    message.append_printf("Error in vorl_void_pointer_hash_table::add(), found %d things in bucket %d.",
             chain_length, static_cast<int>(b));
    vorl_log(message.text, 8, 1);
  }
  node* fresh = static_cast<node*>(malloc(sizeof(node)));
  // When the node cannot be allocated the thing is not stored and count is unchanged, with nothing
  // reported.
  if (fresh == nullptr) return;
  fresh->thing = thing;
  fresh->hash = h;
  fresh->next = buckets[b];
  buckets[b] = fresh;
  count++;
}

void* vorl_void_pointer_hash_table::find(const void* key) const {
  if (buckets == nullptr) return nullptr;
  // If key_hash disagrees with thing_hash for the matching thing, the wrong chain is searched and
  // NULL comes back.
  for (node* n = buckets[key_hash(key) & mask]; n != nullptr; n = n->next) {
    if (match(n->thing, key)) return n->thing;
  }
  return nullptr;
}

int vorl_void_pointer_hash_table::remove(const void* thing) {
  if (buckets == nullptr) return 0;
  // link holds the pointer that leads to n, so unlinking a head node and unlinking a later node
  // are the same assignment.
  node** link = &buckets[thing_hash(thing) & mask];
  for (node* n = *link; n != nullptr; link = &n->next, n = n->next) {
    if (n->thing == thing) {
      *link = n->next;
      free(n);
      count--;
      return 1;
    }
  }
  return 0;
}

void vorl_void_pointer_hash_table_contents::add(const vorl_void_pointer_hash_table& table) {
  int expected = static_cast<int>(table.count);
  // A snapshot taken twice replaces the first one instead of leaking it.
  free(items);
  items = nullptr;
  count = 0;
  // An empty table gets no array, so items stays NULL and count stays 0.
  if (expected > 0) items = static_cast<void**>(malloc(sizeof(void*) * static_cast<size_t>(expected)));
  int found = 0;
  int stored = 0;
  if (table.buckets != nullptr) {
    for (uint32_t b = 0; b < table.capacity; b++) {
      for (vorl_void_pointer_hash_table::node* n = table.buckets[b]; n != nullptr; n = n->next) {
        // Stores are capped at the cached count, so extra nodes are counted without writing past
        // the array; count ends as the number actually stored.
        if (items != nullptr && stored < expected) items[stored++] = n->thing;
        found++;
      }
    }
  }
  if (found != expected) {
    vorl_fixed_string message;
    message.append_printf("Error in vorl_void_pointer_hash_table_contents::add(), found %d things but cached table count was %d.",
             found, expected);
    vorl_log(message.text, 4, 1);
  }
  count = stored;
}

void vorl_void_pointer_hash_table_contents::destroy() {
  count = 0;
  free(items);
  items = nullptr;
}
