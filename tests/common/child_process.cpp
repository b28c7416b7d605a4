// Programs started and stopped by process id for tests (see child_process.h).
#include "tests/common/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Waits for the child to end, up to ms; true when it was reaped, with its
// peak resident memory in *peak_kib.
bool reap(pid_t pid, int ms, int* status, long* peak_kib) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int s = 0;
    rusage usage{};
    // With WNOHANG, wait4 returns 0 while the child still runs, so this loop checks every 5 ms
    // until the deadline. The rusage filled on success holds only this child's figures, which is
    // where ru_maxrss comes from.
    pid_t r = wait4(pid, &s, WNOHANG, &usage);
    if (r == pid) {
      if (status) *status = s;
      *peak_kib = usage.ru_maxrss;
      return true;
    }
    // An error other than EINTR (for example when the child was already reaped) counts as ended,
    // and *peak_kib is left as it was.
    if (r < 0 && errno != EINTR) return true;  // not ours any more
    // With ms 0 the loop checks exactly once, so wait_exit(0) asks "has it ended yet?" without
    // waiting.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

child_process::~child_process() { stop(); }

bool child_process::start(const std::vector<std::string>& argv, const std::string& output_path) {
  if (pid_ > 0 || argv.empty()) return false;
  std::vector<char*> args;
  // The pointer array is built before fork, so the child only reads memory it copied from the
  // parent.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // When either open fails, the child keeps the parent's descriptor for that stream.
    int in = open("/dev/null", O_RDONLY);
    int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // Closes every descriptor from 3 up, including in and out, which are no longer needed once
    // duplicated onto 0 to 2.
    syscall(SYS_close_range, 3, ~0U, 0);
    // An ignored SIGPIPE would survive exec, so the default is restored for the new program.
    signal(SIGPIPE, SIG_DFL);
    execvp(args[0], args.data());
    // _exit skips atexit handlers and stdio flushing copied from the parent. run_program reports
    // an exec failure as exit status 127, not -1.
    _exit(127);
  }
  pid_ = pid;
  return true;
}

bool child_process::wait_exit(int ms, int* status) {
  if (pid_ <= 0) return false;
  if (!reap(pid_, ms, status, &peak_kib_)) return false;
  pid_ = -1;
  return true;
}

bool child_process::stop(int wait_ms) {
  if (pid_ <= 0) return true;
  kill(pid_, SIGTERM);
  bool ended = reap(pid_, wait_ms, nullptr, &peak_kib_);
  if (!ended) {
    kill(pid_, SIGKILL);
    ended = reap(pid_, wait_ms, nullptr, &peak_kib_);
  }
  // pid_ is cleared even when the child could not be reaped, so neither the destructor nor a later
  // call signals that id again.
  pid_ = -1;
  return ended;
}

bool child_process::kill_now() {
  if (pid_ <= 0) return true;
  kill(pid_, SIGKILL);
  bool ended = reap(pid_, 5000, nullptr, &peak_kib_);
  pid_ = -1;
  return ended;
}

int run_program(const std::vector<std::string>& argv, const std::string& output_path, int timeout_ms) {
  child_process p;
  if (!p.start(argv, output_path)) return -1;
  int status = 0;
  if (!p.wait_exit(timeout_ms, &status)) {
    p.kill_now();
    return -1;
  }
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
