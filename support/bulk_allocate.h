// Fixed-size objects handed out in large blocks, and the object pools built on
// them. Memory handed out here is never given back to the system.
#pragma once

// Allocates as many objects of object_size bytes (rounded up to a multiple of
// 8) as fit into block_size bytes, at least one, in one block, and chains them:
// the first 8 bytes of each object point at the next, NULL in the last. Never
// returns NULL: it falls back to one object and ends the process with status 1
// when even that cannot be had.
void* vorl_bulk_allocate(int object_size, const char* type_name, int block_size);
// Stores the bytes and blocks handed out so far through each non-NULL pointer.
void vorl_bulk_allocate_stats(int* total_bytes, int* blocks);

// A free list of equal objects. A free object's first 8 bytes point at the
// next free one; objects are taken from and given back to the head.
struct vorl_bulk_pool {
  void* free_list;        // first free object, NULL when empty
  const char* type_name;  // names the objects in messages
  int block_size;         // bytes per refill
  int object_size;        // bytes per object

  ~vorl_bulk_pool() {}
  // Replaces the free list with a fresh chain from vorl_bulk_allocate.
  void refill();
};
