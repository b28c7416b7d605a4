// /proc hidden from a forked child: its own mount namespace and an empty tmpfs.
#include "tests/common/hidden_proc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's status when /proc could not be hidden; a body never returns it.
constexpr int kNotHidden = 125;

}  // namespace

bool hide_proc(std::string* problem) {
  if (geteuid() != 0) {
    *problem = "needs root to hide /proc in a mount namespace of its own";
    return false;
  }
  if (unshare(CLONE_NEWNS) != 0) {
    *problem = std::string("unshare(CLONE_NEWNS) failed: ") + strerror(errno);
    return false;
  }
  // The root must be made private first, or the tmpfs over /proc could propagate to the namespace
  // the process left.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", "/proc", "tmpfs", 0, "size=4k,mode=0555") != 0) {
    *problem = std::string("cannot mount an empty tmpfs over /proc: ") + strerror(errno);
    return false;
  }
  return true;
}

int run_with_proc_hidden(int (*body)(void*), void* argument, std::string* problem) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    *problem = std::string("pipe failed: ") + strerror(errno);
    return -1;
  }
  // The child flushes stdio before _exit. Unflushed parent output would otherwise be written
  // twice.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    std::string why;
    if (!hide_proc(&why)) {
      ssize_t ignored = write(pipe_ends[1], why.data(), why.size());
      (void)ignored;
      _exit(kNotHidden);
    }
    // Closing the write end on success gives the parent end of file with no text.
    close(pipe_ends[1]);
    const int status = body(argument);
    fflush(nullptr);
    _exit(status);
  }
  // The parent's own write end must be closed, or the read loop below would never see end of file.
  close(pipe_ends[1]);
  if (pid < 0) {
    close(pipe_ends[0]);
    *problem = std::string("fork failed: ") + strerror(errno);
    return -1;
  }
  std::string why;
  char block[256];
  // Reads until end of file, which comes when the child closes its end or exits. The text is
  // non-empty only when hide_proc failed.
  for (ssize_t got; (got = read(pipe_ends[0], block, sizeof block)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    why.append(block, static_cast<size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A body that itself returns 125 writes no reason, so its status passes through as 125.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNotHidden && !why.empty()) {
    *problem = why;
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
