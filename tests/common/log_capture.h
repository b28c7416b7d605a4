// Points the debug log at a temporary file for the life of the object, so a
// test can assert the exact texts written. The filter words are set to
// enabled, no mask and the given level, and restored with the log on
// destruction (a log that was open is reopened on the same target).
#pragma once
#include <string>

#include "tests/common/temp_dir.h"

class log_capture {
 public:
  explicit log_capture(int level = 1);
  ~log_capture();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  // Everything written to the debug log since construction or the last clear().
  std::string text() const;
  void clear();
  // The file the debug log writes to.
  const std::string& path() const { return path_; }

 private:
  temp_dir dir_;
  std::string path_;
  size_t offset_ = 0;
  int saved_enabled_, saved_mask_, saved_level_;
  bool was_open_;
  bool had_path_ = false;
  std::string saved_path_;      // when the log was open on a named file
  bool had_autoopen_ = false;
  std::string saved_autoopen_;
};
