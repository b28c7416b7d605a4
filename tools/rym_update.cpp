// rym_update: one whole update pass without a window. Prints every updater
// message on its own line, then a summary of the counters, and exits with a
// status a script can trust: 0 only when every file the pass meant to update
// was installed. The pass holds the destination's update lock, as the
// launcher's does, so two passes never write one folder at once.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/fixed_string.h"
#include "support/lock_file.h"
#include "updater/filesystem_updater.h"

namespace {

// The tool's own statuses. Besides them it exits with the pass's result code
// 1 to 5 when the pass itself failed (4: the list was not fetched).

// The pass ran, but some file it meant to update was not installed (a
// download that failed or did not check out, or a file that could not be put
// in place): the pass's own result is 0 then, and a script must not take it
// for a good pass.
constexpr int kFilesFailedStatus = 6;
constexpr int kUsageStatus = 64;
// DEST_DIR/lock.tmp cannot be used as a lock at all (no access, a read-only
// folder): nothing was done, and trying again will not help.
constexpr int kLockUnusableStatus = 73;
// Another pass holds the folder: nothing was done, try again later.
constexpr int kLockedStatus = 75;

void print_message(void*, const char* text) { printf("%s\n", text); }

int usage() {
  fprintf(stderr,
          "usage: rym_update [-v] [-x EXCLUDE_FILE] HOST ROOT LIST_NAME MANIFEST DEST_DIR TEMP_FILE\n");
  return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
  int verbose = 0;
  const char* exclude_file = nullptr;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (strcmp(argv[i], "-v") == 0) {
      verbose = 1;
    } else if (strcmp(argv[i], "-x") == 0 && i + 1 < argc) {
      exclude_file = argv[++i];
    } else {
      return usage();
    }
  }
  if (argc - i != 6) return usage();
  const char* host = argv[i];
  const char* root = argv[i + 1];
  const char* list_name = argv[i + 2];
  const char* manifest = argv[i + 3];
  const char* destination = argv[i + 4];
  const char* temporary = argv[i + 5];

  int result;
  int lock = -1;
  {
    rym_filesystem_updater updater;
    updater.verbose = verbose;
    updater.message_callback = print_message;
    // Set-up failures are not final here: run and update_files check again
    // and report them with their own messages and result codes.
    if (updater.set_destination_path(destination)) {
      // Taken before anything in the folder is touched, the temporary file
      // included, and held until the pass has ended.
      vorl_fixed_string lock_path;
      lock_path.append(destination);
      lock_path.append("/");
      lock_path.append(rym_update_lock_name);
      int lock_error = 0;
      lock = vorl_lock_file_acquire(lock_path.text, &lock_error);
      if (lock < 0 && lock_error == EWOULDBLOCK) {
        printf("Unable to take the update lock '%s' - another update pass may be running.\n", lock_path.text);
        fflush(stdout);
        return kLockedStatus;
      }
      if (lock < 0) {
        printf("Unable to use the update lock '%s' - %s; nothing was updated.\n", lock_path.text,
               strerror(lock_error));
        fflush(stdout);
        return kLockUnusableStatus;
      }
    }
    updater.set_temporary_file(temporary);
    updater.load_manifest(manifest);
    if (exclude_file) updater.load_exclude_manifest(exclude_file);
    result = updater.run(host, root, list_name);
    printf("files to update %d, updated %d, download failures %d, other failures %d, bytes updated %.0f\n",
           updater.files_to_update, updater.files_updated, updater.download_failures,
           updater.other_failures, updater.bytes_updated);
    if (result == 0 && updater.download_failures + updater.other_failures > 0) result = kFilesFailedStatus;
  }
  fflush(stdout);
  vorl_lock_file_close(lock);
  return result;
}
