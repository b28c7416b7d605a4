// Runs a fuzz target once over each file of the folders (or over the files)
// named on its command line, so that the committed seeds and every crash
// input ever found are replayed by the ordinary and the sanitizer builds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/unique_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes) {
  vorl_unique_file file(fopen(path.c_str(), "rbe"));
  if (!file.valid()) return false;
  bytes->clear();
  uint8_t block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, file.get())) > 0) bytes->insert(bytes->end(), block, block + n);
  return !ferror(file.get());
}

// The files to run, each folder's entries in name order so runs repeat.
bool collect_inputs(const char* argument, std::vector<std::string>* paths) {
  std::error_code error;
  if (!std::filesystem::is_directory(argument, error)) {
    paths->push_back(argument);
    return true;
  }
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
    if (entry.is_regular_file(error) && entry.path().filename().string()[0] != '.')
      found.push_back(entry.path().string());
  }
  if (error) return false;
  std::sort(found.begin(), found.end());
  paths->insert(paths->end(), found.begin(), found.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (!collect_inputs(argv[i], &paths)) {
      fprintf(stderr, "cannot list %s\n", argv[i]);
      return 1;
    }
  }
  // An empty run would pass without testing anything (a misspelt folder).
  if (paths.empty()) {
    fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  std::vector<uint8_t> bytes;
  for (const std::string& path : paths) {
    if (!read_whole_file(path, &bytes)) {
      fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  fprintf(stderr, "replayed %zu inputs\n", paths.size());
  return 0;
}
