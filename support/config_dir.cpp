// Choice of the configuration directory. The launcher later runs the client
// images it keeps there, so a candidate must be private to this user: one of
// them lies in the shared "/tmp/", where anyone can create the name (or a
// link by that name) first.
#include "support/config_dir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/files.h"
#include "support/fixed_string.h"
#include "support/log.h"
#include "support/unique_fd.h"

namespace {

constexpr int log_source = 81;

char* config_directory = nullptr;  // stays for the life of the process

// A symbolic link is followed only where no other user can have planted it:
// never in a folder that others may write to, such as the shared "/tmp/".
bool link_may_be_followed(const char* path) {
  vorl_fixed_string copy;
  copy.set(path);
  struct stat folder;
  return stat(dirname(copy.text), &folder) == 0 && (folder.st_mode & S_IWOTH) == 0;
}

// An entry that exists must be a directory, or a link that may be followed
// to one, owned by the effective user and closed to writes by group and
// others. A missing entry passes: the writable-directory test then creates it
// with mode 0700.
bool existing_entry_is_private(const char* path, bool must_exist) {
  struct stat st;
  if (lstat(path, &st) != 0) return !must_exist && errno == ENOENT;
  const bool link = S_ISLNK(st.st_mode);
  if (link && !link_may_be_followed(path)) return false;
  // The checks read the folder that was opened, not a name that may change
  // meanwhile; an entry that became a link after lstat is refused by
  // O_NOFOLLOW.
  vorl_unique_fd folder(open(path, O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
  if (!folder.valid() || fstat(folder.get(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool private_writable_directory(const char* path) {
  if (!path) return vorl_create_and_check_writeable_directory(path, 0700, nullptr) != 0;
  const char* entry = *path ? path : ".";  // an empty path is the working directory
  // Checked before anything is written into it, and again afterwards, since
  // another user may create the name between the check and our mkdir.
  if (!existing_entry_is_private(entry, false)) return false;
  if (!vorl_create_and_check_writeable_directory(path, 0700, nullptr)) return false;
  return existing_entry_is_private(entry, true);
}

}  // namespace

int vorl_client_check_config_directory(const char* path) {
  vorl_fixed_string text;
  text.append("Checking config directory: ");
  text.append(path);
  int result = private_writable_directory(path) ? 1 : 0;
  if (!result) text.append(" [FAIL]");
  vorl_log(text.text, 0x100, log_source);
  return result;
}

int vorl_client_set_up_config_directory(const char* name) {
  if (!name) return 0;
  if (config_directory) {
    vorl_log(
        "Error in vorl_client_set_up_config_directory(), attempt to change config directory path "
        "after initial configuration.",
        0x4, log_source);
    vorl_fixed_string text;
    text.append("Old path '");
    text.append(config_directory);
    text.append("', new base name '");
    text.append(name);
    text.append("'");
    vorl_log(text.text, 0x100, log_source);
  }
  const char* home = getenv("HOME");
  if (!home) {
    vorl_log(
        "Error in vorl_client_set_up_config_directory(), unable to fetch home directory - please "
        "set HOME environment variable and restart.",
        0x4, log_source);
    return 0;
  }
  vorl_fixed_string candidates[4];
  candidates[0].append(home);
  candidates[0].append("/.");
  candidates[0].append(name);
  candidates[1].append(".");
  candidates[1].append(name);
  candidates[2].append("/tmp/");
  candidates[2].append(name);
  candidates[3].append(name);
  for (const vorl_fixed_string& candidate : candidates) {
    if (!vorl_client_check_config_directory(candidate.text)) continue;
    vorl_free_and_null(&config_directory);
    config_directory = vorl_strdup(candidate.text);
    vorl_fixed_string text;
    text.append("vorl_client_set_up_config_directory() - got final config directory '");
    text.append(config_directory);
    text.append("'");
    vorl_log(text.text, 0x100, log_source);
    return 1;
  }
  vorl_log("vorl_client_set_up_config_directory() - Giving up.  Cannot create config directory.",
           0x10, log_source);
  return 0;
}

const char* vorl_client_get_config_directory() { return config_directory; }

int vorl_client_cd_to_config_directory() {
  if (!config_directory) return 0;
  if (chdir(config_directory) == 0) return 1;
  switch (errno) {
    case EACCES:
      vorl_log("Error in vorl_client_cd_to_config_directory(), failed due to access permissions.",
               0x4, log_source);
      break;
    case ENOTDIR:
      vorl_log("Error in vorl_client_cd_to_config_directory(), target path is not a directory.",
               0x4, log_source);
      break;
    case ENOENT:
      vorl_log("Error in vorl_client_cd_to_config_directory(), target path does not exist.", 0x4,
               log_source);
      break;
    default:
      break;
  }
  return 0;
}
