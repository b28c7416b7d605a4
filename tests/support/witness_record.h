// What the process-start witness program recorded: whether it led its own
// session, the descriptors above 2 it inherited, and its argument vector.
#pragma once
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

struct witness_record {
  bool present = false;  // the witness ran and wrote its file
  bool session_leader = false;
  std::string fds;  // "3,5," style list of inherited descriptors above 2
  std::vector<std::string> argv;
};

inline witness_record read_witness(const std::string& path) {
  witness_record w;
  bool ok = false;
  std::string text = temp_dir::read(path, &ok);
  if (!ok) return w;
  w.present = true;
  size_t line1 = text.find('\n');
  size_t line2 = text.find('\n', line1 + 1);
  if (line1 == std::string::npos || line2 == std::string::npos) return w;
  w.session_leader = text.substr(0, line1) == "session_leader=1";
  w.fds = text.substr(line1 + 1 + 4, line2 - line1 - 1 - 4);
  for (size_t p = line2 + 1; p < text.size();) {
    size_t end = text.find('\0', p);
    if (end == std::string::npos) break;
    w.argv.push_back(text.substr(p, end - p));
    p = end + 1;
  }
  return w;
}
