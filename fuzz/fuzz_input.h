// Shared pieces of the fuzz targets: a quiet log, and the fuzzer's bytes cut
// into small numbers, NUL-terminated texts and read-only streams. Every text
// and buffer is a heap block of its exact size, so that AddressSanitizer sees
// a read or write one byte past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/log.h"
#include "support/unique_file.h"

// The log stays on at its most verbose level, so that every message built
// from hostile text is built and written, but it writes to /dev/null.
inline void fuzz_quiet_log() {
  static const bool done = [] {
    vorl_client_set_debug_logfile_name("/dev/null");
    vorl_log_level.store(3);
    return true;
  }();
  (void)done;
}

// A heap block of exactly size bytes (at least one, so that a pointer to it
// is always valid), zero-filled.
class fuzz_buffer {
 public:
  explicit fuzz_buffer(size_t size) : size_(size), bytes_(new char[size ? size : 1]()) {}
  char* get() const { return bytes_.get(); }
  int size() const { return static_cast<int>(size_); }

 private:
  size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// A NUL-terminated copy of some of the fuzzer's bytes (which may hold NULs of
// their own), in a block of exactly length + 1 bytes.
class fuzz_text {
 public:
  fuzz_text(const uint8_t* data, size_t length) : length_(length), text_(new char[length + 1]) {
    if (length) memcpy(text_.get(), data, length);
    text_[length] = '\0';
  }
  char* get() const { return text_.get(); }
  size_t length() const { return length_; }

 private:
  size_t length_;
  std::unique_ptr<char[]> text_;
};

// A read-only stream over a copy of some of the fuzzer's bytes.
class fuzz_stream {
 public:
  fuzz_stream(const uint8_t* data, size_t length) : bytes_(data, length) {
    // fmemopen refuses an empty block: an empty input is /dev/null.
    file_.reset(length ? fmemopen(bytes_.get(), length, "r") : fopen("/dev/null", "re"));
  }
  FILE* get() const { return file_.get(); }

 private:
  fuzz_text bytes_;
  vorl_unique_file file_;
};

// The fuzzer's bytes taken from the front: small numbers first, then texts.
// Past the end every number is 0 and every text empty.
class fuzz_input {
 public:
  fuzz_input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t take_byte() { return position_ < size_ ? data_[position_++] : 0; }

  // The bytes up to the next NUL byte (consumed, not kept), or all the rest.
  fuzz_text take_text() {
    size_t start = position_;
    while (position_ < size_ && data_[position_] != 0) ++position_;
    fuzz_text text(data_ + start, position_ - start);
    if (position_ < size_) ++position_;
    return text;
  }

  // Everything not taken yet.
  const uint8_t* rest() const { return data_ + position_; }
  size_t rest_size() const { return size_ - position_; }
  void skip_rest() { position_ = size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};
