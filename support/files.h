// Thin wrappers over the POSIX file calls: directory creation, the
// writable-directory probe, a private file made anew, file tests, and
// getcwd/chdir/unlink.
#pragma once

#include <cstdint>

class vorl_fixed_string;

struct vorl_file_info {
  int is_directory;
  int is_regular_file;  // 1 only for a regular file (then is_directory is 0)
  int64_t size;
  int64_t modification_time;  // seconds since the epoch
};

// Creates every directory on path that a separator ('/' or '\') follows; the
// last component is created only when the path ends in a separator. An
// existing entry counts as created. On failure the prefix that failed is
// appended to error_text when one is given. 1 on success, else 0.
int vorl_recursive_mkdir(const char* path, int mode, vorl_fixed_string* error_text);

// Creates path (mode 0700 whatever mode says) and proves it writable by
// creating and removing a probe file in it; an empty path probes the working
// directory. On failure the path that failed goes to error_text when given,
// and errno is that of the mkdir or the probe's open that failed.
int vorl_create_and_check_writeable_directory(const char* path, int mode,
                                              vorl_fixed_string* error_text);

// The same probe in a folder already open (an O_PATH descriptor will do), for
// a caller that has checked that very folder: 1 when it is writable.
int vorl_check_writeable_folder(int folder);

// Creates path anew for writing, exclusively, with access for its user alone
// (0600, less whatever the umask takes): never through a link, never a file
// that stands there already. The descriptor (close-on-exec), or -1 with errno:
// EEXIST for anything at the name, which is left as it is.
int vorl_create_private_file(const char* path);

// The process's file mode creation mask, read without changing it: umask()
// tells it only by setting it, and a file another thread created meanwhile
// would get the mask set in between. 077 when it cannot be read.
int vorl_current_umask();

// Fills *info from stat (links followed); 0 and *info untouched on failure.
int vorl_filename_get_file_info(const char* path, vorl_file_info* info);

int vorl_file_exists(const char* path);
int vorl_is_directory(const char* path);
int vorl_is_regular_file(const char* path);

char* vorl_getcwd(char* buffer, int size);
int vorl_chdir(const char* path);
int vorl_unlink(const char* path);
