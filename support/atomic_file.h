// A file written whole or not at all: the text goes into a new file beside the
// target, which replaces the target by one rename only after every byte and
// the close have succeeded. A crash or a full disk leaves the old file as it was.
#pragma once

#include <cstdio>

#include "support/fixed_string.h"

class vorl_atomic_file {
 public:
  vorl_atomic_file() = default;
  // Abandons a file that was opened and not committed.
  ~vorl_atomic_file();
  vorl_atomic_file(const vorl_atomic_file&) = delete;
  vorl_atomic_file& operator=(const vorl_atomic_file&) = delete;

  // Creates the temporary file in the target's folder, with the mode that
  // fopen's "w" would give the target (0666 less the umask). 1, or 0 when it
  // cannot be created (the folder is missing or not writable).
  int open(const char* target_path);
  // The stream to write to; NULL unless open succeeded.
  FILE* stream() const { return file_; }
  // Flushes the stream, puts the bytes on disk, closes it and renames it over
  // the target. 1 on success; 0 when any step failed, the temporary file then
  // removed and the target untouched.
  int commit();
  // Closes and removes the temporary file; the target is untouched.
  void abandon();

 private:
  FILE* file_ = nullptr;
  vorl_fixed_string target_;
  vorl_fixed_string temporary_;
};
