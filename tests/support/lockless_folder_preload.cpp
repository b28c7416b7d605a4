// A library preloaded into a program under test to play a filesystem without
// locks (as some network and FUSE filesystems are): every lock request on a
// file inside the folder named by QV_LOCKLESS_FOLDER fails with ENOLCK, as
// such a filesystem answers, whichever call makes it (lockf, fcntl, flock).
// Files elsewhere lock as usual. lockf is caught by name: the C library's
// lockf calls its own fcntl directly, past any preloaded one.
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

// The folder's resolved path followed by '/', or "" when none is named.
const char* lockless_prefix() {
  static char prefix[PATH_MAX + 1] = "";
  static bool resolved = false;
  if (!resolved) {
    resolved = true;
    const char* folder = getenv("QV_LOCKLESS_FOLDER");
    char real[PATH_MAX];
    if (folder && realpath(folder, real)) snprintf(prefix, sizeof prefix, "%s/", real);
  }
  return prefix;
}

bool lockless(int fd) {
  const char* prefix = lockless_prefix();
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

int refuse() {
  errno = ENOLCK;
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

}  // extern "C"
