// Makes chosen heap allocations fail, to drive the paths taken when memory
// runs out. Include from exactly one source of a test program: it replaces
// malloc and calloc for the whole program and forwards them to the C library's
// allocator. Sanitizer builds keep their own allocator; tests ask
// failing_malloc_available() and skip there.
#pragma once
#include <cstddef>
#include <cstdlib>

namespace failing_malloc {

// Each armed size makes the next allocation of exactly that many bytes fail
// once; unusual sizes keep other allocations of the test unharmed.
const int slots = 4;
inline size_t armed[slots];

inline void fail_next(size_t size) {
  for (size_t& slot : armed) {
    if (slot == 0) {
      slot = size;
      return;
    }
  }
}

inline void disarm() {
  for (size_t& slot : armed) slot = 0;
}

inline bool take(size_t size) {
  for (size_t& slot : armed) {
    if (slot != 0 && slot == size) {
      slot = 0;
      return true;
    }
  }
  return false;
}

}  // namespace failing_malloc

#if defined(__SANITIZE_ADDRESS__)
inline bool failing_malloc_available() { return false; }
#else
inline bool failing_malloc_available() { return true; }

extern "C" void* __libc_malloc(size_t size) noexcept;
extern "C" void* __libc_calloc(size_t count, size_t size) noexcept;

extern "C" void* malloc(size_t size) noexcept {
  if (failing_malloc::take(size)) return nullptr;
  return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
  if (failing_malloc::take(count * size)) return nullptr;
  return __libc_calloc(count, size);
}
#endif
