// Reads back the list a server folder publishes: the names of its
// "hash size name" lines in list order, as the updater will take them.
#pragma once
#include <string>
#include <vector>
#include <zlib.h>

namespace update_test {

// The text of a gzip list file; ok false when it cannot be read.
inline std::string published_text(const std::string& list_path, bool* ok = nullptr) {
  std::string text;
  gzFile list = gzopen(list_path.c_str(), "rb");
  if (ok) *ok = list != nullptr;
  if (!list) return text;
  char buffer[4096];
  int n;
  while ((n = gzread(list, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  gzclose(list);
  return text;
}

// The names of a gzip list file in their order; ok false when it cannot be read.
inline std::vector<std::string> published_names(const std::string& list_path, bool* ok = nullptr) {
  std::vector<std::string> names;
  const std::string text = published_text(list_path, ok);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    size_t first = line.find(' ');
    size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second != std::string::npos) names.push_back(line.substr(second + 1));
    start = end + 1;
  }
  return names;
}

}  // namespace update_test
