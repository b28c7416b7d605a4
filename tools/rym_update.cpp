// rym_update: one whole update pass without a window. Prints every updater
// message on its own line, then a summary of the counters, and exits with a
// status a script can trust: 0 only when every file the pass meant to update
// was installed. The pass holds the destination's update lock, as the
// launcher's does, so two passes never write one folder at once. What the
// pass cannot do with the folders and files it was given is said, with its
// reason, before the list is fetched.
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/files.h"
#include "support/fixed_string.h"
#include "support/lock_file.h"
#include "support/random.h"
#include "support/unique_fd.h"
#include "support/unique_file.h"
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
// The exclude file cannot be read, or is larger than kMaxExcludeBytes: the
// files it names would be replaced.
constexpr int kExcludeUnreadableStatus = 66;
// DEST_DIR or TEMP_FILE cannot be used as given (a folder it cannot write,
// DEST_DIR/lock.tmp unusable as a lock, TEMP_FILE a link, another user's, in
// a folder others may write or on another filesystem): nothing was done, and
// trying again will not help.
constexpr int kCannotUseStatus = 73;
// Another pass holds the folder: nothing was done, try again later.
constexpr int kLockedStatus = 75;

void print_message(void*, const char* text) { printf("%s\n", text); }

int usage() {
  fprintf(stderr,
          "usage: rym_update [-v] [-x EXCLUDE_FILE] HOST ROOT LIST_NAME MANIFEST DEST_DIR TEMP_FILE\n"
          "       (TEMP_FILE must be on DEST_DIR's filesystem: each download is renamed into place)\n");
  return kUsageStatus;
}

// The most an exclude file may hold. An operator's list of names takes a few
// kilobytes; the bound makes an input without end (/dev/zero, a pipe that is
// never closed) end in a refusal instead of a read that never stops.
constexpr size_t kMaxExcludeBytes = 64u << 20;
constexpr size_t kExcludeReadBlock = 65536;
// read_exclude_file's answer for a file past kMaxExcludeBytes; no errno is 0
// or negative.
constexpr int kExcludeTooLarge = -1;

// Reads the whole exclude file into bytes, once: a pipe or /dev/stdin gives
// its bytes only once, so the pass must use what this read. 0, the errno
// that stops it (a folder opens, and fails only at its first read), or
// kExcludeTooLarge.
int read_exclude_file(const char* path, std::string* bytes) {
  vorl_unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  char block[kExcludeReadBlock];
  for (;;) {
    ssize_t got = read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    bytes->append(block, static_cast<size_t>(got));
    if (bytes->size() > kMaxExcludeBytes) return kExcludeTooLarge;
  }
}

// Says why the exclude file cannot be used; the status that tells it.
int refuse_exclude_file(const char* path, int problem) {
  vorl_fixed_string reason;
  if (problem == kExcludeTooLarge)
    reason.append_printf("it holds more than %zu bytes", kMaxExcludeBytes);
  else
    reason.append(strerror(problem));
  printf("Unable to read the exclude file '%s' - %s; nothing was updated.\n", path, reason.text);
  return kExcludeUnreadableStatus;
}

// rename cannot move a file from one mount to another (EXDEV), so with the
// temporary file on another one every install would fail, each after its
// download. link crosses mounts no more than rename does and says so first:
// linking the temporary file into DEST_DIR under a fresh name, and removing
// that name, tells it before anything is fetched. true only when the link
// says so; any other failure is left to the pass.
bool on_another_mount(const char* temporary, const char* destination) {
  vorl_fixed_string probe;
  if (destination[0]) {
    probe.append(destination);
    probe.append("/");
  }
  probe.append("xx");
  vorl_random_append_base32(probe, 6);
  probe.append(".lnk");
  if (link(temporary, probe.text) == 0) {
    unlink(probe.text);
    return false;
  }
  return errno == EXDEV;
}

// The name of the user uid, or "user N" when the accounts know none.
vorl_fixed_string user_name(uid_t uid) {
  vorl_fixed_string name;
  struct passwd entry, *found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    name.append("user ");
    name.append(found->pw_name);
    name.append_printf(" (uid %u)", static_cast<unsigned>(uid));
  } else {
    name.append_printf("user %u", static_cast<unsigned>(uid));
  }
  return name;
}

// TEMP_FILE must be this user's own regular file of one name, or nothing yet
// (a folder is told by its open): the download would be written wherever a
// link there leads, and the link itself renamed into DEST_DIR as the client;
// through a hard link it would rewrite the file under its other names; and a
// file another user made, in a folder others may write (/var/tmp), is his to
// change while it is written and once it is installed. The pass removes its
// own and makes the file anew. The reason goes to *reason; false when none.
bool temporary_file_problem(const char* path, vorl_fixed_string* reason) {
  struct stat info;
  if (lstat(path, &info) != 0 || S_ISDIR(info.st_mode)) return false;
  if (S_ISLNK(info.st_mode))
    reason->append("it is a symbolic link, which a pass never follows");
  else if (!S_ISREG(info.st_mode))
    reason->append("it is not a regular file");
  else if (info.st_nlink > 1)
    reason->append("it is a hard link, a file with other names, which a pass never writes through");
  else if (info.st_uid != geteuid()) {
    reason->append("it belongs to ");
    reason->append(user_name(info.st_uid).text);
    reason->append(", and a pass writes only a temporary file of its own user");
  } else {
    return false;
  }
  return true;
}

// The folder TEMP_FILE lies in: "." for a bare name.
vorl_fixed_string folder_of(const char* path) {
  vorl_fixed_string folder;
  const char* slash = strrchr(path, '/');
  if (!slash) folder.set(".");
  else if (slash == path) folder.set("/");
  else
    for (const char* c = path; c < slash; ++c) folder.append_char(*c);
  return folder;
}

// Says what of DEST_DIR or TEMP_FILE cannot be used and why; the status that
// tells it.
int refuse(const char* before, const char* path, const char* reason) {
  printf("%s'%s' - %s; nothing was updated.\n", before, path, reason);
  return kCannotUseStatus;
}

// The whole pass; *lock is the update lock once taken, for the caller to
// release after the updater is gone.
int update(int verbose, const char* exclude_file, const std::string& exclude, char** args, int* lock) {
  const char* host = args[0];
  const char* root = args[1];
  const char* list_name = args[2];
  const char* manifest = args[3];
  const char* destination = args[4];
  const char* temporary = args[5];

  rym_filesystem_updater updater;
  updater.verbose = verbose;
  updater.message_callback = print_message;
  if (!updater.set_destination_path(destination))
    return refuse("Unable to write in the folder ", destination, strerror(errno));
  // Taken before anything in the folder is touched, the temporary file
  // included, and held until the pass has ended.
  vorl_fixed_string lock_path;
  lock_path.append(destination);
  lock_path.append("/");
  lock_path.append(rym_update_lock_name);
  int lock_error = 0;
  *lock = vorl_lock_file_acquire(lock_path.text, &lock_error);
  if (*lock < 0 && lock_error == EWOULDBLOCK) {
    printf("Unable to take the update lock '%s' - another update pass may be running.\n", lock_path.text);
    return kLockedStatus;
  }
  if (*lock < 0) return refuse("Unable to use the update lock ", lock_path.text, strerror(lock_error));
  vorl_fixed_string problem;
  if (temporary_file_problem(temporary, &problem))
    return refuse("Unable to use the temporary file ", temporary, problem.text);
  // Each install renames the download out of TEMP_FILE's folder, which needs
  // that folder writable as much as DEST_DIR. So does removing the TEMP_FILE
  // an earlier pass left, which the set-up does before it makes the file
  // anew: when that file still stands, its folder is what cannot be used.
  const vorl_fixed_string temporary_folder = folder_of(temporary);
  if (!updater.set_temporary_file(temporary)) {
    const int error = errno;
    // A folder that others may write is refused before anything is made in
    // it, and the reason says which folder and who may write it.
    if (error == EPERM && !updater.check_temporary_folder(&problem))
      return refuse("Unable to use the temporary file ", temporary, problem.text);
    struct stat left;
    if (lstat(temporary, &left) == 0 && !S_ISDIR(left.st_mode))
      return refuse("Unable to write in the folder ", temporary_folder.text, strerror(error));
    return refuse("Unable to write the temporary file ", temporary, strerror(error));
  }
  if (!vorl_create_and_check_writeable_directory(temporary_folder.text, 0700, nullptr))
    return refuse("Unable to write in the folder ", temporary_folder.text, strerror(errno));
  if (on_another_mount(temporary, destination))
    return refuse("Unable to use the temporary file ", temporary,
                  "it must be on DEST_DIR's filesystem, where each download is renamed into place");

  updater.load_manifest(manifest);
  if (exclude_file) {
    vorl_unique_file stream(fmemopen(const_cast<char*>(exclude.data()), exclude.size(), "r"));
    if (!updater.load_exclude_manifest(stream.get(), exclude_file)) return refuse_exclude_file(exclude_file, errno);
  }
  int result = updater.run(host, root, list_name);
  printf("files to update %d, updated %d, download failures %d, other failures %d, bytes updated %.0f\n",
         updater.files_to_update, updater.files_updated, updater.download_failures, updater.other_failures,
         updater.bytes_updated);
  if (result == 0 && updater.download_failures + updater.other_failures > 0) result = kFilesFailedStatus;
  return result;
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
  // An exclude list that cannot be read would be taken for an empty one, and
  // the files it protects replaced: it is refused before anything is touched.
  std::string exclude;
  if (exclude_file) {
    int problem = read_exclude_file(exclude_file, &exclude);
    if (problem) {
      refuse_exclude_file(exclude_file, problem);
      fflush(stdout);
      return kExcludeUnreadableStatus;
    }
  }
  int lock = -1;
  int status = update(verbose, exclude_file, exclude, argv + i, &lock);
  fflush(stdout);
  vorl_lock_file_close(lock);
  return status;
}
