// Lock files on lockf: non-blocking, whole-file, owned by the process.
#include "support/lock_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "support/unique_fd.h"

namespace {

int instance_lock_held = 0;
int instance_lock_fd = -1;

}  // namespace

int vorl_lock_file_open(const char* path) { return vorl_lock_file_acquire(path, nullptr); }

int vorl_lock_file_acquire(const char* path, int* error_number) {
  int ignored;
  int& error = error_number ? *error_number : ignored;
  error = 0;
  if (!path) {
    error = EINVAL;
    return -1;
  }
  vorl_unique_fd fd(open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    // Never EWOULDBLOCK here: that word is kept for a lock that is busy.
    error = errno == EWOULDBLOCK ? EIO : errno;
    return -1;
  }
  // The offset is 0 after open, so the lock (length 0) covers the whole file
  // however it grows. Only EACCES and EAGAIN mean that another process holds
  // it; anything else (ENOLCK on a filesystem without locks) never clears.
  if (lockf(fd.get(), F_TLOCK, 0) != 0) {
    error = (errno == EACCES || errno == EAGAIN) ? EWOULDBLOCK : errno;
    return -1;
  }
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
