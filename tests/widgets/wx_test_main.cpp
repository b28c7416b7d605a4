// The main of every window test program: starts Xvfb on a display number it
// picks itself, runs the toolkit on it, runs the tests and ends the server by
// its process id. Toolkit assertions fail the running test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/widgets/wx_test_env.h"

namespace {

std::string display_name;

// One Xvfb for the whole program: 1920 x 1080, 24 bits, no TCP.
class xvfb_server {
 public:
  ~xvfb_server() { stop(); }

  bool start() {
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
      const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                            "-nolisten", "tcp", "-noreset", nullptr};
      execvp(argv[0], const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p = {fds[0], POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char c;
      if (read(fds[0], &c, 1) != 1) break;
      number += c;
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') return false;
    number.pop_back();
    display_name = ":" + number;
    return true;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class test_app : public wxApp {
 public:
  bool OnInit() override { return true; }
};

void fail_on_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion " << file.utf8_str() << ":" << line << " in "
                << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

}  // namespace

const std::string& test_display_name() { return display_name; }

void pump_events(int ms) {
  pump_until([] { return false; }, ms);
}

bool pump_until(const std::function<bool()>& done, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    wxTheApp->Yield(true);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(5000);
  }
}

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  xvfb_server xvfb;
  if (!xvfb.start()) {
    std::fprintf(stderr, "could not start Xvfb\n");
    return 1;
  }
  setenv("DISPLAY", display_name.c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
  // No accessibility bus: it would outlive the test.
  setenv("NO_AT_BRIDGE", "1", 1);

  wxSetAssertHandler(fail_on_assert);
  wxApp::SetInstance(new test_app);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "could not start the toolkit on %s\n", display_name.c_str());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  xvfb.stop();
  return result;
}
