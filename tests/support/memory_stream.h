// Streams over memory for the format tests: an input over given bytes (with
// what the readers left unread) and an output that collects what was written.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/unique_file.h"

class memory_input {
 public:
  explicit memory_input(std::string bytes)
      : bytes_(std::move(bytes)), file_(fmemopen(bytes_.data(), bytes_.size(), "r")) {}
  // The stream reads the held bytes in place.
  memory_input(const memory_input&) = delete;
  memory_input& operator=(const memory_input&) = delete;

  FILE* get() const { return file_.get(); }

  // The bytes not read yet; reads them.
  std::string rest() {
    std::string out;
    int c;
    while ((c = getc(file_.get())) != EOF) out += static_cast<char>(c);
    return out;
  }

 private:
  std::string bytes_;
  vorl_unique_file file_;
};

class memory_output {
 public:
  memory_output() : file_(open_memstream(&buffer_, &length_)) {}
  ~memory_output() {
    // The stream owns the buffer until it is closed.
    file_.reset();
    free(buffer_);
  }
  memory_output(const memory_output&) = delete;
  memory_output& operator=(const memory_output&) = delete;

  FILE* get() const { return file_.get(); }

  std::string text() {
    fflush(file_.get());
    return std::string(buffer_, length_);
  }

 private:
  char* buffer_ = nullptr;
  size_t length_ = 0;
  vorl_unique_file file_;
};
