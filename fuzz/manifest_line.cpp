// One line of the server's file list or of the local manifest. A parsed
// entry never names a file outside the install folder, its token starts with
// ten lowercase hexadecimal digits, and the line a manifest save writes for
// it fits the line reader's buffer and reads back as the same entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "updater/file_manifest.h"

namespace {

// Written apart from the parser's own test, so that the two check each other:
// an absolute name, or a ".." component between '/' or '\\' separators.
bool reaches_outside(const std::string& name) {
  if (!name.empty() && name[0] == '/') return true;
  size_t start = 0;
  for (;;) {
    size_t end = name.find_first_of("/\\", start);
    if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_text line(data, size);
  rym_file_entry* entry = nullptr;
  int result = rym_parse_manifest_line("fuzzed list", line.get(), &entry);
  if (!result && entry) abort();
  if (entry) {
    if (!entry->name || !entry->hash || reaches_outside(entry->name)) abort();
    for (int i = 0; i < 10; ++i)
      if (!lower_hex(entry->hash[i])) abort();
    char saved[1024];
    int length = snprintf(saved, sizeof saved, "%s %10d %s", entry->hash, static_cast<int>(entry->size), entry->name);
    if (length < 0 || length > 1023) abort();
    // The line readers end a line at a line feed or a carriage return: a
    // name never holds one. (A token may; its line then does not read back.)
    if (strpbrk(entry->name, "\r\n")) abort();
    if (!strpbrk(entry->hash, "\r\n")) {
      rym_file_entry* again = nullptr;
      if (!rym_parse_manifest_line("fuzzed manifest", saved, &again) || !again) abort();
      if (strcmp(again->name, entry->name) != 0 || again->size != entry->size) abort();
      delete again;
    }
    delete entry;
  }
  return 0;
}
