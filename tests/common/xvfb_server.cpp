// Starts and stops a private Xvfb for tests (see xvfb_server.h).
#include "tests/common/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/common/child_process.h"

namespace {

// Where Xvfb run by root compiles its keymap as it starts: a file named after
// its display ("server-0.xkm"), written, read back and removed. Every test
// program with a network namespace of its own has display :0, so two such
// servers starting at once on the machine would meet at that file and one
// would fail to start. Root's server gets an empty tmpfs there, in a mount
// namespace of its own. Without root (the server then writes to /tmp) or
// without namespaces, no test program has a network namespace of its own, and
// the display number the server holds keeps the name apart from any other's.
constexpr const char* kKeymapFolder = "/var/lib/xkb";

// In the forked child before exec: system calls only.
void give_keymaps_a_folder_of_their_own() {
  struct stat st;
  if (geteuid() != 0 || stat(kKeymapFolder, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  mount("tmpfs", kKeymapFolder, "tmpfs", 0, "size=1m,mode=0755");
}

}  // namespace

bool xvfb_server::start() {
  if (pid_ > 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid_ == 0) {
    // The server dies with the test program, also when that crashes or a
    // test timeout kills it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // -displayfd: the server picks a free display and writes its number to
    // descriptor 3 once it accepts connections.
    // The standard descriptors first: /dev/null may itself land on 3.
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) _exit(127);
    // dup2 onto itself would keep close-on-exec.
    if (fds[1] == 3 ? fcntl(3, F_SETFD, 0) < 0 : dup2(fds[1], 3) < 0) _exit(127);
    give_keymaps_a_folder_of_their_own();
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    execvp(argv[0], const_cast<char**>(argv));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.empty() || number.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p = {fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    number += c;
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    stop();
    return false;
  }
  number.pop_back();
  display_ = ":" + number;
  return true;
}

void xvfb_server::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  display_.clear();
}

std::vector<unsigned char> xvfb_server::capture(const std::string& work_dir) const {
  if (display_.empty()) return {};
  const std::string path = work_dir + "/screen.rgb";
  std::remove(path.c_str());
  const int status = run_program({"import", "-display", display_, "-window", "root", "-depth", "8", "rgb:" + path},
                                 work_dir + "/import.log", 30000);
  if (status != 0) return {};
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != static_cast<size_t>(width) * height * 3) return {};
  return bytes;
}
