// Process start and end: exec of a client image, a detached child, the image
// sanity test, the browser start and the immediate end. Forked children call only async-signal-safe
// functions before exec: another thread may hold the log's or the heap's lock
// at the moment of fork, and the child would wait on it for ever.
#include "support/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/fixed_string.h"
#include "support/log.h"
#include "support/start_state.h"
#include "support/unique_fd.h"

namespace {

constexpr int log_source = 1;
constexpr int boot_file_min_size = 100;
constexpr int exit_status_cannot_start = 127;  // what a shell reports for a program it cannot run

// Reports the three texts joined (cut like any fixed string; NULL reads "(null)").
void report_joined(const char* first, const char* second, const char* third, int bits) {
  vorl_fixed_string text;
  text.append(first);
  text.append(second);
  text.append(third);
  vorl_log(text.text, bits, log_source);
}

// Reports "<format with r and err> Filename: <path>" with bits 0x2. The format
// is always one of this file's literal texts.
void report_call_failure(const char* format, int r, int err, const char* path) {
  char head[1024];
  snprintf(head, sizeof head, format, r, err);
  report_joined(head, " Filename: ", path, 0x2);
}

// Whether the image held open may be started as it stands, though it could
// not be given mode 0700: this process's effective user may execute it, and
// no other user could change it, as a chmod that worked would have made sure
// (owned by that user or by root, and writable by neither group nor others;
// an access list entry that lets another user or group write shows in the
// group bits, through the list's mask).
bool executable_as_it_stands(int image) {
  struct stat info;
  if (fstat(image, &info) != 0) return false;
  if (info.st_uid != geteuid() && info.st_uid != 0) return false;
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return faccessat(image, "", X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
}

// The image an exec starts. After a chmod that worked it is named by its path,
// as it always was. After one that failed it is the very file that was judged,
// held open: the folder holding it may be another user's (a read-only share of
// a folder he can write, say), and by path he could put his own file in its
// place between the check and the start.
class exec_image {
 public:
  // Makes the image executable for its owner (mode 0700). A chmod that fails
  // is reported with chmod_failed (a format taking the result and the error
  // number); the image is then tried only when it is executable as it stands:
  // a client installed on a read-only mount keeps the mode it was given, and
  // refusing it would stop every start. Whether to try the image is returned.
  bool prepare(const char* path, const char* chmod_failed) {
    path_ = path;
    const int r = chmod(path, 0700);
    if (r == 0) return true;
    report_call_failure(chmod_failed, r, errno, path);
    // O_PATH: the file is neither read nor opened as a device or a pipe would
    // be, and a client its user may execute but not read is still judged.
    judged_.reset(open(path, O_PATH | O_CLOEXEC));
    return judged_.valid() && executable_as_it_stands(judged_.get());
  }

  // Replaces the process with the image; returns -1 with errno set when that
  // failed. Async-signal-safe, for a forked child.
  int exec(char* const argv[], char* const envp[]) const {
    if (!judged_.valid()) return execve(path_, argv, envp);
    fexecve(judged_.get(), argv, envp);
    // A "#!" script is read by its interpreter through /dev/fd/N, which a
    // close-on-exec descriptor no longer names in the new image, so the
    // kernel refuses it with ENOENT. Such an image is given its own
    // descriptor, which its interpreter needs; any other image started here
    // gets none.
    if (errno != ENOENT) return -1;
    const int flags = fcntl(judged_.get(), F_GETFD);
    if (flags < 0 || fcntl(judged_.get(), F_SETFD, flags & ~FD_CLOEXEC) != 0) {
      errno = ENOENT;
      return -1;
    }
    return fexecve(judged_.get(), argv, envp);
  }

 private:
  const char* path_ = nullptr;
  vorl_unique_fd judged_;
};

// Whether vorl_log would write a message of these bits now. A forked child
// cannot ask vorl_log itself, so the parent decides before the fork.
bool log_would_write(int bits) {
  if (!vorl_log_enabled.load(std::memory_order_relaxed)) return false;
  bits &= ~vorl_log_mask.load(std::memory_order_relaxed);
  if (bits == 0) return false;
  return vorl_log_level.load(std::memory_order_relaxed) > ((bits & 0x100) ? 2 : 0);
}

// A log line that a forked child writes when its exec fails: built before the
// fork, with room for the error number, and written in one write() call.
class child_exec_failure_line {
 public:
  child_exec_failure_line(const char* head, const char* path) : fd_(-1) {
    if (!log_would_write(0x2)) return;
    vorl_signal_safe_logfile* log = vorl_client_get_debug_logfile();
    if (!log || log->descriptor < 0) return;
    fd_ = log->descriptor;
    head_.append(head);
    tail_.append(". Filename: ");
    tail_.append(path);
  }

  // Async-signal-safe: only copies bytes and calls write().
  void write_with_errno(int err) const {
    if (fd_ < 0) return;
    char digits[16];
    vorl_signal_safe_logfile::format_int(digits, err);
    char line[vorl_fixed_string::capacity + 1];
    int length = 0;
    append(line, &length, head_.text);
    append(line, &length, digits);
    append(line, &length, tail_.text);
    line[length++] = '\n';
    ssize_t ignored = ::write(fd_, line, static_cast<size_t>(length));
    (void)ignored;
  }

 private:
  // Keeps the same cut as a fixed string: at most capacity - 1 characters.
  static void append(char* line, int* length, const char* text) {
    for (; *text && *length < vorl_fixed_string::capacity - 1; ++text) line[(*length)++] = *text;
  }

  int fd_;
  vorl_fixed_string head_;
  vorl_fixed_string tail_;
};

// The places execvp would look for a program without a slash in its name, in
// order, resolved before fork because execvp is not async-signal-safe.
std::vector<std::string> search_path_candidates(const char* program) {
  const char* search = getenv("PATH");
  if (!search) search = "/bin:/usr/bin";
  std::vector<std::string> candidates;
  for (const char* p = search;; ++p) {
    const char* end = strchr(p, ':');
    std::string dir(p, end ? static_cast<size_t>(end - p) : strlen(p));
    // An empty entry means the working directory.
    candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
    if (!end) break;
    p = end;
  }
  return candidates;
}

// Errors after which execvp goes on to the next place on the search path.
bool try_next_place(int err) {
  return err == ENOENT || err == ENOTDIR || err == EACCES || err == ESTALE || err == ENODEV ||
         err == ETIMEDOUT;
}

// Marks every descriptor from 3 up close-on-exec, so that an exec'd image
// inherits only the standard streams, whatever the toolkit or a library left
// open without the flag (the X connection, event pipes). One call on kernels
// that know the flag; else each open descriptor is found in /proc, and without
// /proc every number below the descriptor limit is tried.
void mark_descriptors_above_stderr_close_on_exec() {
  constexpr int first = 3;
#ifdef CLOSE_RANGE_CLOEXEC
  if (close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      int fd = atoi(e->d_name);
      if (fd < first || fd == dirfd(d)) continue;
      int flags = fcntl(fd, F_GETFD);
      if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(d);
    return;
  }
  // No descriptor can lie at or above the soft limit; an unlimited or huge
  // limit is capped so the walk stays about a second at most.
  constexpr rlim_t walk_cap = 1 << 20;
  rlimit limit;
  rlim_t last = walk_cap;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < walk_cap) last = limit.rlim_cur;
  for (int fd = first; static_cast<rlim_t>(fd) < last; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// The calling thread switched to a recorded start state's signals for an
// exec: only the signals whose being ignored differs are touched, since exec
// itself sets every handled signal back to its default action. put_back()
// returns to this process's own state after an exec that failed.
class start_signals {
 public:
  explicit start_signals(const vorl_start_state& start) {
    sigemptyset(&changed_);
    pthread_sigmask(SIG_SETMASK, nullptr, &own_mask_);
    for (int s = 1; s < NSIG; ++s) {
      if (vorl_signal_ignored_now(s) == start.ignored(s)) continue;
      struct sigaction wanted = {};
      sigemptyset(&wanted.sa_mask);
      wanted.sa_handler = start.ignored(s) ? SIG_IGN : SIG_DFL;
      if (sigaction(s, &wanted, &own_[s]) == 0) sigaddset(&changed_, s);
    }
    // Last: a signal the start mask lets through now meets the start's dispositions.
    pthread_sigmask(SIG_SETMASK, &start.mask(), nullptr);
  }

  void put_back() {
    for (int s = 1; s < NSIG; ++s)
      if (sigismember(&changed_, s) == 1) sigaction(s, &own_[s], nullptr);
    pthread_sigmask(SIG_SETMASK, &own_mask_, nullptr);
  }

 private:
  sigset_t own_mask_;
  sigset_t changed_;
  struct sigaction own_[NSIG];
};

// vorl_boot_exec, with the image started in the recorded state when start is
// given, else in this process's own.
void boot_exec(const char* path, char* const argv[], const vorl_start_state* start) {
  exec_image image;
  if (!image.prepare(path, "Error in vorl_boot_exec(), chmod failed.  Return code %d, error code %d."))
    return;
  report_joined("vorl_boot_exec() - trying to boot image '", path, "'", 0x100);
  fflush(nullptr);
  mark_descriptors_above_stderr_close_on_exec();
  int r = 0;
  int err = 0;
  if (start) {
    start_signals signals(*start);
    r = image.exec(argv, start->environment());
    err = errno;
    signals.put_back();
  } else {
    r = image.exec(argv, environ);
    err = errno;
  }
  report_call_failure("Error in vorl_boot_exec(), exec failed.  Return code %d, error code %d.", r,
                      err, path);
  fflush(nullptr);
}

}  // namespace

void vorl_boot_exec(const char* path, char* const argv[]) { boot_exec(path, argv, nullptr); }

void vorl_boot_exec_as_started(const char* path, char* const argv[], const vorl_start_state& start) {
  boot_exec(path, argv, start.recorded() ? &start : nullptr);
}

int vorl_fork_exec(const char* path, char* const argv[]) {
  exec_image image;
  if (!image.prepare(path, "Error in vorl_fork_exec(), chmod failed.  Return code %d, error code %d."))
    return 0;
  report_joined("vorl_fork_exec() - trying to run image '", path, "'", 0x100);
  const child_exec_failure_line exec_failed(
      "Error in vorl_fork_exec(), exec failed.  Return code 0, error code ", path);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    report_call_failure("Error in vorl_fork_exec(), fork failed.  Return code %d, error code %d.",
                        static_cast<int>(pid), errno, path);
    fflush(nullptr);
    return 0;
  }
  if (pid > 0) return 1;
  setsid();
  image.exec(argv, environ);
  exec_failed.write_with_errno(errno);
  _exit(1);  // not exit(): the parent's at-exit handlers and stdio buffers are not the child's
}

int vorl_is_boot_file_bad(const char* path) {
  vorl_unique_fd fd(path ? open(path, O_RDONLY | O_CLOEXEC) : -1);
  if (!fd.valid()) {
    report_joined("vorl_is_boot_file_bad() - cannot open image file '", path, "'.", 0x100);
    return 1;
  }
  // 64 bits: an int would wrap for images of 2 GiB and more and call them small.
  off_t size = lseek(fd.get(), 0, SEEK_END);
  if (size >= boot_file_min_size) return 0;
  report_joined("vorl_is_boot_file_bad() - image '", path, "' is too small to be valid.", 0x2);
  return 1;
}

int vorl_http_fork(const char* address) {
  // An address is refused unless it is plainly a web address, so that a text
  // such as "-profile ..." can never reach the browser as an option.
  if (!address || (strncmp(address, "http://", 7) != 0 && strncmp(address, "https://", 8) != 0)) {
    vorl_log("Error in vorl_http_fork(), the address must start with http:// or https://.", 0x4,
             log_source);
    return 0;
  }
  const std::vector<std::string> candidates = search_path_candidates("firefox");
  std::string address_copy(address);
  char program_name[] = "firefox";
  char* const argv[] = {program_name, &address_copy[0], nullptr};

  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& candidate : candidates) {
      execv(candidate.c_str(), argv);
      if (!try_next_place(errno)) break;
    }
    _exit(exit_status_cannot_start);
  }
  int status = 0;
  int err = 0;
  if (pid < 0) {
    err = errno;
  } else {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        err = errno;
        break;
      }
    }
  }
  if (err == 0) return WIFEXITED(status) ? 1 : 0;
  if (err == ECHILD) return 1;  // the child was reaped elsewhere (SIGCHLD ignored)
  vorl_fixed_string text;
  text.append("vorl_http_fork() failed with errno ");
  char digits[16];
  snprintf(digits, sizeof digits, "%d", err);
  text.append(digits);
  text.append(".");
  vorl_log(text.text, 0x2, log_source);
  return 0;
}

void vorl_exit_now(int status) {
  fflush(nullptr);
  _exit(status);
}
