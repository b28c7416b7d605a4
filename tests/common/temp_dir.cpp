// A private temporary folder per test.
#include "tests/common/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void make_parents(const std::string& path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    mkdir(path.substr(0, pos).c_str(), 0700);
}

}  // namespace

temp_dir::temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    // Nothing a test does can go on without its folder.
    perror("mkdtemp");
    abort();
  }
  path_ = pattern;
}

temp_dir::~temp_dir() {
  // Tests may leave read-only folders behind; make everything removable first.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (system(cmd.c_str()) != 0) {
  }
}

std::string temp_dir::file(const std::string& name) const { return path_ + "/" + name; }

void temp_dir::write(const std::string& name, const std::string& bytes) const {
  std::string full = file(name);
  make_parents(full);
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string temp_dir::read(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  if (ok) *ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
