// The local manifest file as the updater and the boot load it: lines read
// into a 1024-byte buffer and parsed, entries kept in a list and a table by
// name. Every entry loaded is found again by its name, updating an entry
// keeps the count, and pruning under a folder that cannot exist keeps none.
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "support/unique_fd.h"
#include "updater/file_manifest.h"

namespace {

int count_entries(const rym_file_manifest& manifest) {
  int count = 0;
  for (const rym_file_entry* e = manifest.entries; e; e = e->next) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  // The manifest is read by path: an anonymous memory file serves as one.
  vorl_unique_fd file(memfd_create("fuzz-manifest", MFD_CLOEXEC));
  if (file.get() < 0) return 0;
  for (size_t done = 0; done < size;) {
    ssize_t n = write(file.get(), data + done, size - done);
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", file.get());

  rym_file_manifest manifest;
  int loaded = manifest.load_file(path);
  int count = count_entries(manifest);
  if (loaded >= 0 && loaded != count) abort();

  for (const rym_file_entry* e = manifest.entries; e; e = e->next) {
    const rym_file_entry* found = manifest.find(e);
    if (!found || strcmp(found->name, e->name) != 0) abort();
  }
  // Updating every entry by its name adds nothing.
  for (rym_file_entry* e = manifest.entries; e; e = e->next) {
    rym_file_entry update;
    update.name = strdup(e->name);
    update.set_hash("0123456789abcdef0123");
    update.size = e->size + 1;
    manifest.add_or_update(&update);
  }
  if (count_entries(manifest) != count) abort();
  // Nothing exists below a file, so every entry goes.
  if (manifest.remove_missing_files("/dev/null") != 0 || manifest.entries) abort();
  return 0;
}
