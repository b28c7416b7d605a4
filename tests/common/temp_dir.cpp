// A private temporary folder per test.
#include "tests/common/temp_dir.h"

#include <ftw.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests may leave folders they closed to their own user: each is opened to
// it before it is entered.
int open_folder_to_owner(const char* path, const struct stat* st, int kind, FTW*) {
  if (kind == FTW_D) chmod(path, (st->st_mode & 07777) | S_IRWXU);
  return 0;
}

int remove_entry(const char* path, const struct stat*, int, FTW*) {
  remove(path);
  return 0;
}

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
  // In process, not by chmod and rm: on a loaded machine every program a
  // test starts costs it more than the work itself.
  nftw(path_.c_str(), open_folder_to_owner, 16, FTW_PHYS | FTW_MOUNT);
  nftw(path_.c_str(), remove_entry, 16, FTW_PHYS | FTW_MOUNT | FTW_DEPTH);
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
