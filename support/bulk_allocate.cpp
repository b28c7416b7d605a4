// The block allocator behind the object pools, with its process-wide
// statistics. Nothing here locks: each pool belongs to one thread.
#include "support/bulk_allocate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/fixed_string.h"
#include "support/log.h"

namespace {

int total_bytes_allocated = 0;
int blocks_allocated = 0;

// The counters only grow; they wrap instead of overflowing.
void count_block(int bytes) {
  total_bytes_allocated = static_cast<int>(static_cast<unsigned>(total_bytes_allocated) + static_cast<unsigned>(bytes));
  blocks_allocated = static_cast<int>(static_cast<unsigned>(blocks_allocated) + 1u);
}

void set_next(void* object, void* next) { memcpy(object, &next, sizeof next); }

void report_block_failure(int objects, int object_size, const char* type_name) {
  vorl_fixed_string message;
  message.append_printf("Error in vorl_bulk_allocate(), malloc failed for %6d objects of size %6d (%9d bytes), type '%s'.  Trying single object.",
           objects, object_size, objects * object_size, type_name);
  vorl_log(message.text, 1, 9);
}

void report_single_failure(int object_size, const char* type_name) {
  vorl_fixed_string message;
  message.append_printf("Error in vorl_bulk_allocate(), malloc failed for %6d objects of size %6d (%9d bytes), type '%s'.  Failing and exiting.",
           1, object_size, object_size, type_name);
  vorl_log(message.text, 1, 9);
}

}  // namespace

void* vorl_bulk_allocate(int object_size, const char* type_name, int block_size) {
  if (type_name == nullptr) type_name = "(null)";
  // Rounded up to whole 8-byte words, in 64 bits so that sizes near INT_MAX
  // do not overflow (they are held at the largest multiple of 8 an int takes).
  int64_t rounded = (static_cast<int64_t>(object_size) + 7) / 8 * 8;
  int size = rounded <= 0 ? 8 : rounded > INT32_MAX ? INT32_MAX - 7 : static_cast<int>(rounded);
  int objects = block_size / size;
  if (objects <= 0) objects = 1;
  int bytes = objects * size;

  vorl_fixed_string message;
  message.append_printf("Allocating %6d objects of size %6d (%9d bytes), type '%s'", objects, size, bytes,
           type_name);
  vorl_log(message.text, 256, 9);

  char* block = static_cast<char*>(malloc(static_cast<size_t>(bytes)));
  if (block != nullptr) {
    count_block(bytes);
    for (int i = 0; i + 1 < objects; i++) set_next(block + static_cast<size_t>(i) * size, block + static_cast<size_t>(i + 1) * size);
    set_next(block + static_cast<size_t>(objects - 1) * size, nullptr);
    return block;
  }

  report_block_failure(objects, size, type_name);
  void* single = malloc(static_cast<size_t>(size));
  if (single == nullptr) {
    report_single_failure(size, type_name);
    exit(1);
  }
  count_block(size);
  set_next(single, nullptr);
  return single;
}

void vorl_bulk_allocate_stats(int* total_bytes, int* blocks) {
  if (total_bytes != nullptr) *total_bytes = total_bytes_allocated;
  if (blocks != nullptr) *blocks = blocks_allocated;
}

void vorl_bulk_pool::refill() { free_list = vorl_bulk_allocate(object_size, type_name, block_size); }
