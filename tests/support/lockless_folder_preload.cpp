// A library preloaded into a program under test to play a filesystem without
// locks (as some network and FUSE filesystems are): every lock request on a
// file inside the folder named by QV_LOCKLESS_FOLDER fails with ENOLCK, as
// such a filesystem answers, whichever call makes it (lockf, fcntl, flock).
// Files elsewhere lock as usual. lockf is caught by name: the C library's
// lockf calls its own fcntl directly, past any preloaded one.
// It also plays a filesystem without hard links (vfat): a link whose new
// name lies in the folder named by QV_LINKLESS_FOLDER fails with EPERM, as
// such a filesystem answers, whether made by link or linkat.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

template <typename function>
function next_definition(const char* name) {
  return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

// A folder named by an environment variable, resolved once into its path
// followed by '/'; "" when none is named.
struct named_folder {
  const char* variable;
  char prefix[PATH_MAX + 1];
  bool resolved;

  const char* path_prefix() {
    if (!resolved) {
      resolved = true;
      const char* folder = getenv(variable);
      char real[PATH_MAX];
      if (folder && realpath(folder, real)) snprintf(prefix, sizeof prefix, "%s/", real);
    }
    return prefix;
  }
};

named_folder lockless_folder = {"QV_LOCKLESS_FOLDER", "", false};
named_folder linkless_folder = {"QV_LINKLESS_FOLDER", "", false};

// A new link's name lies directly in the linkless folder (its own folder
// resolved, relative to folder_fd as linkat reads it).
bool linkless(int folder_fd, const char* name) {
  const char* prefix = linkless_folder.path_prefix();
  if (!*prefix || !name) return false;
  char folder[PATH_MAX], real[PATH_MAX + 1];
  const char* slash = strrchr(name, '/');
  if (name[0] == '/' || folder_fd == AT_FDCWD) {
    if (!slash) snprintf(folder, sizeof folder, ".");
    else snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash == name ? 1 : slash - name), name);
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder_fd);
    const ssize_t n = readlink(link, folder, sizeof folder - 1);
    if (n <= 0) return false;
    folder[n] = '\0';
    if (slash) snprintf(folder + n, sizeof folder - static_cast<size_t>(n), "/%.*s", static_cast<int>(slash - name), name);
  }
  if (!realpath(folder, real)) return false;
  strcat(real, "/");
  return strcmp(real, prefix) == 0;
}

bool lockless(int fd) {
  const char* prefix = lockless_folder.path_prefix();
  if (!*prefix) return false;
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return strncmp(target, prefix, strlen(prefix)) == 0;
}

bool lock_command(int command) {
  return command == F_GETLK || command == F_SETLK || command == F_SETLKW || command == F_OFD_GETLK ||
         command == F_OFD_SETLK || command == F_OFD_SETLKW;
}

int refuse(int error = ENOLCK) {
  errno = error;
  return -1;
}

using fcntl_function = int (*)(int, int, ...);

// fcntl's third argument is an int or a pointer; passed on as a pointer-sized
// word, as the C library's own wrappers do.
int forward_fcntl(fcntl_function real, int fd, int command, void* argument) {
  if (lock_command(command) && lockless(fd)) return refuse();
  return real(fd, command, argument);
}

}  // namespace

extern "C" {

int lockf(int fd, int command, off_t length) {
  static auto real = next_definition<int (*)(int, int, off_t)>("lockf");
  if (command != F_ULOCK && lockless(fd)) return refuse();
  return real(fd, command, length);
}

int lockf64(int fd, int command, off64_t length) {
  static auto real = next_definition<int (*)(int, int, off64_t)>("lockf64");
  if (command != F_ULOCK && lockless(fd)) return refuse();
  return real(fd, command, length);
}

int fcntl(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);
  va_end(args);
  static auto real = next_definition<fcntl_function>("fcntl");
  return forward_fcntl(real, fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
  va_list args;
  va_start(args, command);
  void* argument = va_arg(args, void*);
  va_end(args);
  static auto real = next_definition<fcntl_function>("fcntl64");
  return forward_fcntl(real, fd, command, argument);
}

int flock(int fd, int operation) {
  static auto real = next_definition<int (*)(int, int)>("flock");
  if (!(operation & LOCK_UN) && lockless(fd)) return refuse();
  return real(fd, operation);
}

int link(const char* from, const char* to) {
  static auto real = next_definition<int (*)(const char*, const char*)>("link");
  if (linkless(AT_FDCWD, to)) return refuse(EPERM);
  return real(from, to);
}

int linkat(int from_fd, const char* from, int to_fd, const char* to, int flags) {
  static auto real = next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (linkless(to_fd, to)) return refuse(EPERM);
  return real(from_fd, from, to_fd, to, flags);
}

}  // extern "C"
