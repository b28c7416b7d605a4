// Owns one stdio stream and closes it when the owner goes out of scope, so
// every return path of a function that opens a stream closes it exactly once.
#pragma once

#include <cstdio>

class vorl_unique_file {
 public:
  vorl_unique_file() = default;
  explicit vorl_unique_file(FILE* file) : file_(file) {}
  ~vorl_unique_file() { reset(); }
  vorl_unique_file(const vorl_unique_file&) = delete;
  vorl_unique_file& operator=(const vorl_unique_file&) = delete;
  vorl_unique_file(vorl_unique_file&& other) noexcept : file_(other.release()) {}
  vorl_unique_file& operator=(vorl_unique_file&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  FILE* get() const { return file_; }
  bool valid() const { return file_ != nullptr; }

  // Hands the stream to the caller, who then closes it.
  FILE* release() {
    FILE* file = file_;
    file_ = nullptr;
    return file;
  }

  // Closes the held stream (if any) and holds file instead; returns the
  // result of fclose (a writer checks it: buffered data is written there),
  // or 0 when nothing was held.
  int reset(FILE* file = nullptr) {
    int result = 0;
    if (file_) result = fclose(file_);
    file_ = file;
    return result;
  }

 private:
  FILE* file_ = nullptr;
};
