// One line of the server's file list or of the local manifest. A parsed
// entry never names a file outside the install folder, and its token starts
// with ten lowercase hexadecimal digits.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "updater/file_manifest.h"

namespace {

bool reaches_outside(const char* name) {
  if (name[0] == '/') return true;
  const char* start = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
      if (*p == '\0') return false;
      start = p + 1;
    }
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
    delete entry;
  }
  return 0;
}
