// Lock files on lockf: non-blocking, whole-file, owned by the process.
#include "support/lock_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "support/unique_fd.h"

namespace {

int instance_lock_held = 0;
int instance_lock_fd = -1;

}  // namespace

int vorl_lock_file_open(const char* path) {
  if (!path) return -1;
  vorl_unique_fd fd(open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return -1;
  // The offset is 0 after open, so the lock (length 0) covers the whole file
  // however it grows.
  if (lockf(fd.get(), F_TLOCK, 0) != 0) return -1;
  return fd.release();
}

int vorl_lock_file_close(int fd) {
  if (fd < 0) return 0;
  vorl_unique_fd owned(fd);
  return lockf(fd, F_ULOCK, 0) == 0 ? 1 : 0;
}

int vorl_lock_instance(const char* path) {
  // A lock taken again drops the old descriptor first: left open it would
  // keep the process's lock on that file with no way to release it. Closed
  // after the new open instead, it would release the new lock too, since
  // closing any descriptor of a file ends the process's lock on it.
  if (instance_lock_held) vorl_lock_file_close(instance_lock_fd);
  instance_lock_held = 1;
  instance_lock_fd = vorl_lock_file_open(path);
  if (instance_lock_fd < 0) {
    instance_lock_held = 0;
    return 0;
  }
  return 1;
}

int vorl_unlock_instance() {
  if (!instance_lock_held) return 0;
  instance_lock_held = 0;
  int fd = instance_lock_fd;
  instance_lock_fd = -1;
  return vorl_lock_file_close(fd);
}
