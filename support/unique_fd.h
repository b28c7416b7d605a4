// Owns one file descriptor and closes it when the owner goes out of scope, so
// every return path of a function that opens a file closes it exactly once.
#pragma once

#include <unistd.h>

class vorl_unique_fd {
 public:
  vorl_unique_fd() = default;
  explicit vorl_unique_fd(int fd) : fd_(fd) {}
  ~vorl_unique_fd() { reset(); }
  vorl_unique_fd(const vorl_unique_fd&) = delete;
  vorl_unique_fd& operator=(const vorl_unique_fd&) = delete;
  vorl_unique_fd(vorl_unique_fd&& other) noexcept : fd_(other.release()) {}
  vorl_unique_fd& operator=(vorl_unique_fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Hands the descriptor to the caller, who then closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Closes the held descriptor (if any) and holds fd instead; returns the
  // result of close, or 0 when nothing was held.
  int reset(int fd = -1) {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = fd;
    return result;
  }

 private:
  int fd_ = -1;
};
