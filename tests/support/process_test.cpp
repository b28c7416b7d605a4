// Process start: exec of a client image and a detached child, both observed
// through a witness program; the image sanity test; the browser start with a
// stand-in "firefox" script first on the program search path.
#include "support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <pthread.h>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/lock_file.h"
#include "support/log.h"
#include "support/start_state.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"
#include "tests/support/witness_record.h"

// Stand-in for faccessat in this test program: armed with a folder and two
// names in it, it exchanges them once, right after the check, as another user
// who can write the folder holding a client may between its check and its
// start.
namespace faccessat_swap {
int folder = -1;
std::string first, second;
bool done = false;
}  // namespace faccessat_swap

extern "C" int faccessat(int folder, const char* path, int mode, int flags) {
  const int result = static_cast<int>(syscall(SYS_faccessat2, folder, path, mode, flags));
  if (faccessat_swap::folder >= 0 && !faccessat_swap::done)
    faccessat_swap::done = renameat2(faccessat_swap::folder, faccessat_swap::first.c_str(), faccessat_swap::folder,
                                     faccessat_swap::second.c_str(), RENAME_EXCHANGE) == 0;
  return result;
}

namespace {

constexpr int returned_to_caller = 99;

bool fd_listed(const std::string& fds, int fd) {
  return ("," + fds).find("," + std::to_string(fd) + ",") != std::string::npos;
}

// Copies the witness program into the test folder with mode 0644, so the
// test shows that the exec functions make it executable.
std::string place_witness(const temp_dir& dir, const std::string& name) {
  bool ok = false;
  std::string program = temp_dir::read(QV_PROCESS_WITNESS, &ok);
  EXPECT_TRUE(ok);
  dir.write(name, program);
  std::string path = dir.file(name);
  chmod(path.c_str(), 0644);
  return path;
}

// Runs body in a forked child and returns its wait status.
template <typename Body>
int in_child(Body body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(returned_to_caller);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Reaps the one detached child that vorl_fork_exec started (it is never
// waited for by the library); gives up after about five seconds.
int reap_detached_child() {
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) return status;
    if (pid < 0) return -1;
    usleep(10000);
  }
  return -1;
}

class argv_holder {
 public:
  explicit argv_holder(std::vector<std::string> args) : args_(std::move(args)) {
    for (std::string& a : args_) pointers_.push_back(&a[0]);
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }
  const std::vector<std::string>& args() const { return args_; }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
};

TEST(vorl_boot_exec, replaces_the_process_with_the_exact_argument_vector) {
  temp_dir dir;
  std::string image = place_witness(dir, "client image");
  std::string out = dir.file("witness.out");
  log_capture log(3);
  argv_holder argv({"client-name", "-l", "1.098-g64-rc4", "two words", "", "q'\"$HOME;*"});
  int status = in_child([&] {
    setenv("QV_WITNESS_OUT", out.c_str(), 1);
    int lock_fd = vorl_lock_file_open(dir.file("lock.tmp").c_str());
    if (lock_fd < 0) _exit(1);
    // Report the lock's descriptor number through a file the witness ignores.
    dir.write("lock_fd", std::to_string(lock_fd));
    vorl_boot_exec(image.c_str(), argv.get());
  });
  EXPECT_EQ(0, exit_code(status));
  EXPECT_EQ(0700u, path_mode(image));
  witness_record w = read_witness(out);
  ASSERT_TRUE(w.present);
  EXPECT_EQ(argv.args(), w.argv);
  // Neither the update lock nor the debug log passes to the client.
  EXPECT_FALSE(fd_listed(w.fds, std::stoi(temp_dir::read(dir.file("lock_fd")))));
  EXPECT_FALSE(fd_listed(w.fds, vorl_client_get_debug_logfile()->descriptor));
  EXPECT_EQ("vorl_boot_exec() - trying to boot image '" + image + "'\n", log.text());
}

TEST(vorl_boot_exec, image_gets_no_descriptor_above_standard_error) {
  temp_dir dir;
  std::string image = place_witness(dir, "client");
  std::string out = dir.file("witness.out");
  log_capture quiet(0);
  argv_holder argv({"client"});
  int status = in_child([&] {
    setenv("QV_WITNESS_OUT", out.c_str(), 1);
    // Descriptors a toolkit or library might leave without close-on-exec:
    // a low one, a high one and both ends of a pipe.
    int low = open("/dev/null", O_RDONLY);
    if (low < 0 || dup2(low, 200) != 200) _exit(1);
    int ends[2];
    if (pipe(ends) != 0) _exit(1);
    vorl_boot_exec(image.c_str(), argv.get());
  });
  EXPECT_EQ(0, exit_code(status));
  witness_record w = read_witness(out);
  ASSERT_TRUE(w.present);
  EXPECT_EQ("", w.fds);
}

TEST(vorl_boot_exec, missing_image_reports_chmod_failure_and_returns_without_exec) {
  temp_dir dir;
  std::string image = dir.file("missing");
  log_capture log(3);
  argv_holder argv({"missing"});
  EXPECT_EQ(returned_to_caller, exit_code(in_child([&] { vorl_boot_exec(image.c_str(), argv.get()); })));
  EXPECT_EQ("Error in vorl_boot_exec(), chmod failed.  Return code -1, error code 2. Filename: " +
                image + "\n",
            log.text());
}

TEST(vorl_boot_exec, image_that_is_not_executable_reports_exec_failure_and_keeps_its_mode) {
  temp_dir dir;
  dir.write("garbage", std::string(200, 'z'));
  std::string image = dir.file("garbage");
  log_capture log(3);
  argv_holder argv({"garbage"});
  EXPECT_EQ(returned_to_caller, exit_code(in_child([&] { vorl_boot_exec(image.c_str(), argv.get()); })));
  EXPECT_EQ(0700u, path_mode(image));
  EXPECT_EQ("vorl_boot_exec() - trying to boot image '" + image +
                "'\nError in vorl_boot_exec(), exec failed.  Return code -1, error code 8. "
                "Filename: " +
                image + "\n",
            log.text());
}

// The signal state and environment the witness recorded: its SigIgn and
// SigBlk masks (16 hexadecimal digits) and its NAME=VALUE entries in order.
struct witness_state {
  bool present = false;
  std::string ignored, blocked;
  std::vector<std::string> environment;
};

witness_state read_witness_state(const std::string& path) {
  witness_state w;
  const std::string text = temp_dir::read(path, &w.present);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("SigIgn:\t", 0) == 0) w.ignored = line.substr(8);
    if (line.rfind("SigBlk:\t", 0) == 0) w.blocked = line.substr(8);
    if (line.rfind("env ", 0) == 0) w.environment.push_back(line.substr(4));
    start = end + 1;
  }
  return w;
}

std::string status_mask(std::initializer_list<int> signals) {
  unsigned long long bits = 0;
  for (int s : signals) bits |= 1ULL << (s - 1);
  char text[32];
  snprintf(text, sizeof text, "%016llx", bits);
  return text;
}

void count_signal(int) {}

// The state a launcher starts in (SIGHUP ignored as under nohup, SIGUSR2
// blocked, START=1) and the changes it makes afterwards: SIGPIPE ignored, a
// handler for SIGHUP, SIGUSR1 blocked instead, START rewritten, LATER added.
void start_then_change(vorl_start_state* start, const std::string& out, const std::string& state_out) {
  clearenv();
  setenv("QV_WITNESS_OUT", out.c_str(), 1);
  setenv("QV_WITNESS_STATE_OUT", state_out.c_str(), 1);
  setenv("START", "1", 1);
  for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
  signal(SIGHUP, SIG_IGN);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR2);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (start) start->record();

  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, count_signal);
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  setenv("START", "2", 1);
  setenv("LATER", "yes", 1);
}

TEST(vorl_boot_exec_as_started, image_gets_the_recorded_signals_mask_and_environment) {
  temp_dir dir;
  const std::string image = place_witness(dir, "client");
  const std::string out = dir.file("witness.out"), state_out = dir.file("state.out");
  log_capture quiet(0);
  argv_holder argv({"client", "-l"});
  const int status = in_child([&] {
    vorl_start_state start;
    start_then_change(&start, out, state_out);
    vorl_boot_exec_as_started(image.c_str(), argv.get(), start);
  });
  EXPECT_EQ(0, exit_code(status));
  EXPECT_EQ(argv.args(), read_witness(out).argv);
  const witness_state w = read_witness_state(state_out);
  ASSERT_TRUE(w.present);
  // SIGPIPE back at its default action, SIGHUP ignored again as at the start.
  EXPECT_EQ(status_mask({SIGHUP}), w.ignored);
  EXPECT_EQ(status_mask({SIGUSR2}), w.blocked);
  EXPECT_EQ((std::vector<std::string>{"QV_WITNESS_OUT=" + out, "QV_WITNESS_STATE_OUT=" + state_out, "START=1"}),
            w.environment);
}

TEST(vorl_boot_exec_as_started, nothing_recorded_hands_on_the_state_of_now_as_vorl_boot_exec_does) {
  temp_dir dir;
  const std::string image = place_witness(dir, "client");
  const std::string out = dir.file("witness.out"), state_out = dir.file("state.out");
  log_capture quiet(0);
  argv_holder argv({"client"});
  const int status = in_child([&] {
    start_then_change(nullptr, out, state_out);
    vorl_boot_exec_as_started(image.c_str(), argv.get(), vorl_start_state());
  });
  EXPECT_EQ(0, exit_code(status));
  const witness_state w = read_witness_state(state_out);
  ASSERT_TRUE(w.present);
  // The handled SIGHUP is reset by the exec itself.
  EXPECT_EQ(status_mask({SIGPIPE}), w.ignored);
  EXPECT_EQ(status_mask({SIGUSR1}), w.blocked);
  EXPECT_EQ((std::vector<std::string>{"QV_WITNESS_OUT=" + out, "QV_WITNESS_STATE_OUT=" + state_out, "START=2",
                                      "LATER=yes"}),
            w.environment);
}

// After a failed exec the process goes on (to its next image) in its own
// state, not the start's; the failure is reported as vorl_boot_exec reports it.
TEST(vorl_boot_exec_as_started, failed_exec_puts_the_own_signal_state_back_and_reports_it) {
  temp_dir dir;
  dir.write("garbage", std::string(200, 'z'));
  const std::string image = dir.file("garbage");
  log_capture log(3);
  argv_holder argv({"garbage"});
  constexpr int own_state_back = 40;
  const int status = in_child([&] {
    vorl_start_state start;
    start_then_change(&start, dir.file("unused"), dir.file("unused"));
    vorl_boot_exec_as_started(image.c_str(), argv.get(), start);
    struct sigaction pipe_action, hup_action;
    sigaction(SIGPIPE, nullptr, &pipe_action);
    sigaction(SIGHUP, nullptr, &hup_action);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    const char* start_value = getenv("START");
    if (pipe_action.sa_handler == SIG_IGN && hup_action.sa_handler == count_signal && sigismember(&mask, SIGUSR1) &&
        !sigismember(&mask, SIGUSR2) && start_value && std::string(start_value) == "2")
      _exit(own_state_back);
  });
  EXPECT_EQ(own_state_back, exit_code(status));
  EXPECT_EQ("vorl_boot_exec() - trying to boot image '" + image +
                "'\nError in vorl_boot_exec(), exec failed.  Return code -1, error code 8. "
                "Filename: " +
                image + "\n",
            log.text());
}

constexpr int hung_up = 41;
void end_on_hangup(int) { _exit(hung_up); }

// A SIGHUP under nohup: ignored at the start, then handled (by ending the
// process) and blocked by the launcher, and pending at the hand-over, where
// the start's mask lets it through. It must meet the start's disposition and
// be dropped; met by the launcher's handler it would end the process before
// the image starts.
TEST(vorl_boot_exec_as_started, signal_pending_at_the_hand_over_meets_the_start_disposition) {
  temp_dir dir;
  const std::string image = place_witness(dir, "client");
  const std::string out = dir.file("witness.out"), state_out = dir.file("state.out");
  log_capture quiet(0);
  argv_holder argv({"client"});
  constexpr int not_pending = 42;
  const int status = in_child([&] {
    vorl_start_state start;
    start_then_change(&start, out, state_out);
    signal(SIGHUP, end_on_hangup);
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hangup, nullptr);
    raise(SIGHUP);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGHUP) != 1) _exit(not_pending);
    vorl_boot_exec_as_started(image.c_str(), argv.get(), start);
  });
  EXPECT_NE(hung_up, exit_code(status)) << "the pending signal met the launcher's handler";
  EXPECT_EQ(0, exit_code(status));
  const witness_state w = read_witness_state(state_out);
  ASSERT_TRUE(w.present) << "the image did not start";
  EXPECT_EQ(status_mask({SIGHUP}), w.ignored);
  EXPECT_EQ(status_mask({SIGUSR2}), w.blocked);
}

TEST(vorl_fork_exec, starts_a_detached_child_in_its_own_session) {
  temp_dir dir;
  std::string image = place_witness(dir, "detached");
  std::string out = dir.file("witness.out");
  log_capture log(3);
  argv_holder argv({"detached", "--flag", "with space"});
  setenv("QV_WITNESS_OUT", out.c_str(), 1);
  int lock_fd = vorl_lock_file_open(dir.file("lock.tmp").c_str());
  ASSERT_GE(lock_fd, 0);
  EXPECT_EQ(1, vorl_fork_exec(image.c_str(), argv.get()));
  unsetenv("QV_WITNESS_OUT");
  EXPECT_EQ(0, exit_code(reap_detached_child()));
  EXPECT_EQ(0700u, path_mode(image));
  witness_record w = read_witness(out);
  ASSERT_TRUE(w.present);
  EXPECT_TRUE(w.session_leader);
  EXPECT_EQ(argv.args(), w.argv);
  EXPECT_FALSE(fd_listed(w.fds, lock_fd));
  vorl_lock_file_close(lock_fd);
  EXPECT_EQ("vorl_fork_exec() - trying to run image '" + image + "'\n", log.text());
}

TEST(vorl_fork_exec, exec_failure_in_the_child_is_logged_and_ends_it_with_status_1) {
  temp_dir dir;
  dir.write("garbage", std::string(200, 'z'));
  std::string image = dir.file("garbage");
  argv_holder argv({"garbage"});
  {
    log_capture log(1);
    EXPECT_EQ(1, vorl_fork_exec(image.c_str(), argv.get()));
    EXPECT_EQ(1, exit_code(reap_detached_child()));
    EXPECT_EQ("Error in vorl_fork_exec(), exec failed.  Return code 0, error code 8. Filename: " +
                  image + "\n",
              log.text());
  }
  {
    // The child follows the log's filter as the parent saw it.
    log_capture log(0);
    EXPECT_EQ(1, vorl_fork_exec(image.c_str(), argv.get()));
    EXPECT_EQ(1, exit_code(reap_detached_child()));
    EXPECT_EQ("", log.text());
  }
  {
    log_capture log(1);
    vorl_log_set_mask(0x2);
    EXPECT_EQ(1, vorl_fork_exec(image.c_str(), argv.get()));
    EXPECT_EQ(1, exit_code(reap_detached_child()));
    EXPECT_EQ("", log.text());
  }
}

// Where the at-exit handler below marks each run (one byte per run).
std::string at_exit_marker;

void mark_at_exit() {
  int fd = open(at_exit_marker.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ssize_t ignored = write(fd, "x", 1);
    (void)ignored;
    close(fd);
  }
}

TEST(vorl_fork_exec, child_whose_exec_fails_runs_none_of_the_parents_exit_handlers) {
  temp_dir dir;
  dir.write("garbage", std::string(200, 'z'));
  std::string image = dir.file("garbage");
  at_exit_marker = dir.file("at_exit");
  argv_holder argv({"garbage"});
  // The caller is a process of its own, so that its handler runs at its exit.
  int status = in_child([&] {
    log_capture quiet(0);
    atexit(mark_at_exit);
    if (vorl_fork_exec(image.c_str(), argv.get()) != 1) _exit(20);
    if (exit_code(reap_detached_child()) != 1) _exit(21);
    exit(0);
  });
  EXPECT_EQ(0, exit_code(status));
  EXPECT_EQ("x", temp_dir::read(at_exit_marker));  // the caller's own exit only
}

TEST(vorl_fork_exec, missing_image_reports_chmod_failure_and_starts_nothing) {
  temp_dir dir;
  std::string image = dir.file("missing");
  argv_holder argv({"missing"});
  log_capture log(3);
  EXPECT_EQ(0, vorl_fork_exec(image.c_str(), argv.get()));
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ("Error in vorl_fork_exec(), chmod failed.  Return code -1, error code 2. Filename: " +
                image + "\n",
            log.text());
}

// In a forked child: the folder is shown read-only at "at" (a bind mount, by
// default of itself), in a mount namespace of the child's own. false when
// that cannot be done.
bool make_read_only(const std::string& folder, const std::string& at = "") {
  const std::string view = at.empty() ? folder : at;
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(folder.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, view.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// The descriptor number the next open in this process would get.
int next_descriptor() {
  const int fd = dup(0);
  if (fd >= 0) close(fd);
  return fd;
}

// A client that is a "#!" script handing over to the witness, as a wrapper
// around a game binary would.
std::string place_script_client(const temp_dir& dir, const std::string& name) {
  dir.write(name, std::string("#!/bin/sh\nexec '") + QV_PROCESS_WITNESS + "' \"$@\"\n");
  return dir.file(name);
}

// A client installed on a read-only mount keeps its mode: the chmod fails with
// EROFS and is reported, and the image is tried only when it may already be
// executed by this process's effective user and no other user could have
// changed it, as the chmod would have made sure. Both exec functions follow
// the one rule, and the image gets no descriptor of its own judging.
TEST(process_start, image_on_a_read_only_mount_is_tried_only_when_executable_as_it_stands) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a read-only bind mount in a private mount namespace";
  constexpr int no_read_only_mount = 50;
  constexpr int no_users = 51;
  constexpr uid_t nobody = 65534;
  struct read_only_case {
    const char* name;
    bool detached;  // vorl_fork_exec, else vorl_boot_exec
    unsigned mode;
    uid_t owner;  // the test runs as root
    bool tried;
    uid_t real = 0, effective = 0;  // the users the start runs as
    bool script = false;            // a "#!" script, else the witness itself
  };
  const read_only_case cases[] = {
      {"boot, executable", false, 0755, 0, true},
      {"boot, executable by its owner only", false, 0700, 0, true},
      {"boot, not executable", false, 0644, 0, false},
      {"boot, executable but another user's", false, 0755, nobody, false},
      {"boot, executable but writable by its group", false, 0775, 0, false},
      {"fork, executable", true, 0755, 0, true},
      {"fork, not executable", true, 0600, 0, false},
      {"fork, executable but writable by anyone", true, 0757, 0, false},
      // Executable for the effective user, who runs it, whatever the real one may.
      {"boot, root's own, real user another", false, 0700, 0, true, nobody, 0},
      {"fork, root's own, real user another", true, 0700, 0, true, nobody, 0},
      {"boot, root's own, effective user another", false, 0700, 0, false, 0, nobody},
      {"fork, root's own, effective user another", true, 0700, 0, false, 0, nobody},
      {"boot, the effective user's own, real user root", false, 0700, nobody, true, 0, nobody},
      {"fork, the effective user's own, real user root", true, 0700, nobody, true, 0, nobody},
      // Judged without asking to read it: a user may run such a client, not read it.
      {"boot, root's, executable but not readable by the user", false, 0711, 0, true, nobody, nobody},
      {"fork, root's, executable but not readable by the user", true, 0711, 0, true, nobody, nobody},
      {"boot, a script", false, 0755, 0, true, 0, 0, true},
      {"fork, a script", true, 0755, 0, true, 0, 0, true},
  };
  for (const read_only_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    const std::string image = c.script ? place_script_client(dir, "ro/client") : place_witness(dir, "ro/client");
    ASSERT_EQ(0, chmod(image.c_str(), c.mode));
    ASSERT_EQ(0, chown(image.c_str(), c.owner, static_cast<gid_t>(-1)));
    // Reachable by every user, so that only the image itself is judged, and
    // the effective user's, for the witness's record.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    ASSERT_EQ(0, chown(dir.path().c_str(), c.effective, static_cast<gid_t>(-1)));
    ASSERT_EQ(0, chmod(dir.file("ro").c_str(), 0755));
    const std::string out = dir.file("witness.out");
    argv_holder argv({"client", "-l"});
    log_capture log(3);
    const int judged_descriptor = next_descriptor();
    const int status = in_child([&] {
      setenv("QV_WITNESS_OUT", out.c_str(), 1);
      if (!make_read_only(dir.file("ro"))) _exit(no_read_only_mount);
      if (setresuid(c.real, c.effective, 0) != 0) _exit(no_users);
      if (!c.detached) {
        vorl_boot_exec(image.c_str(), argv.get());
        return;
      }
      if (vorl_fork_exec(image.c_str(), argv.get()) != 1) return;
      _exit(exit_code(reap_detached_child()));
    });
    ASSERT_NE(no_read_only_mount, exit_code(status));
    ASSERT_NE(no_users, exit_code(status));
    const std::string function = c.detached ? "vorl_fork_exec" : "vorl_boot_exec";
    std::string expected = "Error in " + function + "(), chmod failed.  Return code -1, error code " +
                           std::to_string(EROFS) + ". Filename: " + image + "\n";
    if (c.tried)
      expected += c.detached ? "vorl_fork_exec() - trying to run image '" + image + "'\n"
                             : "vorl_boot_exec() - trying to boot image '" + image + "'\n";
    EXPECT_EQ(expected, log.text());
    EXPECT_EQ(c.tried ? 0 : returned_to_caller, exit_code(status));
    const witness_record w = read_witness(out);
    EXPECT_EQ(c.tried, w.present);
    if (c.tried && !c.script) {
      EXPECT_EQ(argv.args(), w.argv);
      EXPECT_FALSE(fd_listed(w.fds, judged_descriptor)) << "the client got the descriptor it was judged by";
    }
    // A script's interpreter is started with the script's name in place of
    // the client's, and the client's arguments after it.
    if (c.tried && c.script) {
      EXPECT_EQ((std::vector<std::string>{QV_PROCESS_WITNESS, "-l"}), w.argv);
    }
    EXPECT_EQ(c.mode, path_mode(image));
  }
}

// The folder holding a client on a read-only share is another user's, who
// can write it through the share's writable original: right after the check
// of root's client he exchanges it for a script of his own. What starts is
// the very file that was judged, never his.
TEST(process_start, image_started_as_it_stands_is_the_very_file_that_was_judged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a read-only bind mount in a private mount namespace";
  constexpr int no_read_only_mount = 50;
  constexpr uid_t nobody = 65534;
  for (const bool detached : {false, true}) {
    SCOPED_TRACE(detached ? "fork" : "boot");
    temp_dir dir;
    const std::string image = place_witness(dir, "share/client");
    ASSERT_EQ(0, chmod(image.c_str(), 0755));
    const std::string ran = dir.file("stranger ran");
    dir.write("share/stranger", "#!/bin/sh\necho ran > '" + ran + "'\n");
    const std::string stranger = dir.file("share/stranger");
    ASSERT_EQ(0, chmod(stranger.c_str(), 0755));
    ASSERT_EQ(0, chown(stranger.c_str(), nobody, nobody));
    ASSERT_EQ(0, chown(dir.file("share").c_str(), nobody, nobody));
    ASSERT_EQ(0, mkdir(dir.file("view").c_str(), 0755));
    const std::string shown = dir.file("view/client");
    const std::string out = dir.file("witness.out");
    argv_holder argv({"client", "-l"});
    log_capture log(3);
    const int status = in_child([&] {
      setenv("QV_WITNESS_OUT", out.c_str(), 1);
      if (!make_read_only(dir.file("share"), dir.file("view"))) _exit(no_read_only_mount);
      faccessat_swap::folder = open(dir.file("share").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      faccessat_swap::first = "client";
      faccessat_swap::second = "stranger";
      if (!detached) {
        vorl_boot_exec(shown.c_str(), argv.get());
        return;
      }
      if (vorl_fork_exec(shown.c_str(), argv.get()) != 1) return;
      _exit(exit_code(reap_detached_child()));
    });
    ASSERT_NE(no_read_only_mount, exit_code(status));
    struct stat now;
    ASSERT_EQ(0, stat(image.c_str(), &now));
    ASSERT_EQ(nobody, now.st_uid) << "the names were not exchanged after the check";
    bool stranger_ran = false;
    temp_dir::read(ran, &stranger_ran);
    EXPECT_FALSE(stranger_ran) << "the other user's script was started";
    EXPECT_EQ(0, exit_code(status));
    const witness_record w = read_witness(out);
    EXPECT_TRUE(w.present) << "root's client was not started";
    EXPECT_EQ(argv.args(), w.argv);
  }
}

TEST(process_start, failed_fork_is_reported_with_its_error_code) {
  temp_dir dir;
  std::string image = place_witness(dir, "image");
  argv_holder argv({"image"});
  const bool as_root = geteuid() == 0;
  constexpr uid_t nobody = 65534;
  if (as_root) {
    // Root ignores the process limit: the child acts as another user, who must
    // reach the image and may change its mode.
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0711));
    ASSERT_EQ(0, chown(image.c_str(), nobody, static_cast<gid_t>(-1)));
  }
  log_capture log(3);
  int status = in_child([&] {
    struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(30);
    if (as_root && setuid(nobody) != 0) _exit(31);
    if (vorl_http_fork("http://example.invalid/") != 0) _exit(32);
    if (vorl_fork_exec(image.c_str(), argv.get()) != 0) _exit(33);
    _exit(0);  // not exit(): no leak check, which would need a thread of its own
  });
  EXPECT_EQ(0, exit_code(status));
  EXPECT_EQ("vorl_http_fork() failed with errno 11.\n"
            "vorl_fork_exec() - trying to run image '" + image + "'\n"
            "Error in vorl_fork_exec(), fork failed.  Return code -1, error code 11. Filename: " +
                image + "\n",
            log.text());
}

TEST(vorl_is_boot_file_bad, sizes_around_100_bytes_and_missing_files) {
  temp_dir dir;
  struct size_case {
    const char* name;
    int size;  // -1: no file
    int bad;
    int level;
    const char* message;  // after "vorl_is_boot_file_bad() - "; "" for none
  };
  const size_case cases[] = {
      {"empty", 0, 1, 1, "image '%' is too small to be valid."},
      {"ninety-nine", 99, 1, 1, "image '%' is too small to be valid."},
      {"hundred", 100, 0, 3, ""},
      {"large", 5000, 0, 3, ""},
      {"missing", -1, 1, 3, "cannot open image file '%'."},
      {"missing quiet", -1, 1, 1, ""},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    if (c.size >= 0) dir.write(c.name, std::string(c.size, 'b'));
    log_capture log(c.level);
    EXPECT_EQ(c.bad, vorl_is_boot_file_bad(path.c_str()));
    std::string expected = c.message;
    if (!expected.empty()) {
      expected.replace(expected.find('%'), 1, path);
      expected = "vorl_is_boot_file_bad() - " + expected + "\n";
    }
    EXPECT_EQ(expected, log.text());
  }
  log_capture log(3);
  EXPECT_EQ(1, vorl_is_boot_file_bad(nullptr));
  EXPECT_EQ("vorl_is_boot_file_bad() - cannot open image file '(null)'.\n", log.text());
}

TEST(vorl_is_boot_file_bad, image_of_more_than_two_gib_is_not_small) {
  temp_dir dir;
  dir.write("huge", "");
  // 4 GiB + 50 bytes, sparse: held in an int its size would read as 50.
  ASSERT_EQ(0, truncate(dir.file("huge").c_str(), (4LL << 30) + 50));
  log_capture log;
  EXPECT_EQ(0, vorl_is_boot_file_bad(dir.file("huge").c_str()));
  EXPECT_EQ("", log.text());
}

// A stand-in browser: records its arguments (count, then each followed by a
// NUL) and ends as its address asks.
const char* const browser_script =
    "#!/bin/sh\n"
    "{ printf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"; } > \"$QV_BROWSER_OUT\"\n"
    "case \"$1\" in\n"
    "  *exit3*) exit 3 ;;\n"
    "  *signal*) kill -KILL $$ ;;\n"
    "esac\n"
    "exit 0\n";

class http_fork : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    saved_path_ = path ? path : "";
    out_ = dir_.file("browser.out");
    setenv("QV_BROWSER_OUT", out_.c_str(), 1);
    install_browser("bin", 0755);
    set_path(dir_.file("bin") + ":" + saved_path_);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("QV_BROWSER_OUT");
  }
  void install_browser(const std::string& folder, unsigned mode) {
    dir_.write(folder + "/firefox", browser_script);
    chmod(dir_.file(folder + "/firefox").c_str(), mode);
  }
  void set_path(const std::string& path) { setenv("PATH", path.c_str(), 1); }
  // What the browser got: its argument count line and its arguments.
  std::string browser_got() { return temp_dir::read(out_); }

  temp_dir dir_;
  std::string out_;
  std::string saved_path_;
};

TEST_F(http_fork, address_reaches_the_browser_unchanged_as_its_only_argument) {
  log_capture log;
  const std::string address = "https://example.invalid/a b'\"$(touch pwned);`touch pwned2`&x=1|y";
  char saved_cwd[4096];
  ASSERT_NE(nullptr, getcwd(saved_cwd, sizeof saved_cwd));
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  EXPECT_EQ(1, vorl_http_fork(address.c_str()));
  EXPECT_EQ(0, chdir(saved_cwd));
  EXPECT_EQ("1\n" + address + std::string(1, '\0'), browser_got());
  EXPECT_NE(0, access(dir_.file("pwned").c_str(), F_OK));
  EXPECT_NE(0, access(dir_.file("pwned2").c_str(), F_OK));
  EXPECT_EQ("", log.text());
}

TEST_F(http_fork, any_exit_status_counts_as_success_and_a_signal_as_failure) {
  log_capture log;
  EXPECT_EQ(1, vorl_http_fork("http://example.invalid/exit3"));
  EXPECT_EQ(0, vorl_http_fork("http://example.invalid/signal"));
  EXPECT_EQ("", log.text());
}

TEST_F(http_fork, browser_that_cannot_be_started_counts_as_exited) {
  log_capture log;
  temp_dir empty;
  set_path(empty.path());
  EXPECT_EQ(1, vorl_http_fork("http://example.invalid/"));
  EXPECT_EQ("", browser_got());
  EXPECT_EQ("", log.text());
}

TEST_F(http_fork, search_path_passes_over_a_file_that_cannot_run) {
  install_browser("first", 0644);
  set_path(dir_.file("missing") + ":" + dir_.file("first") + ":" + dir_.file("bin"));
  EXPECT_EQ(1, vorl_http_fork("http://example.invalid/found"));
  EXPECT_EQ("1\nhttp://example.invalid/found" + std::string(1, '\0'), browser_got());
}

TEST_F(http_fork, empty_search_path_entry_is_the_working_directory) {
  char saved_cwd[4096];
  ASSERT_NE(nullptr, getcwd(saved_cwd, sizeof saved_cwd));
  ASSERT_EQ(0, chdir(dir_.file("bin").c_str()));
  temp_dir empty;
  set_path(empty.path() + "::" + empty.path());
  EXPECT_EQ(1, vorl_http_fork("http://example.invalid/cwd"));
  EXPECT_EQ(0, chdir(saved_cwd));
  EXPECT_EQ("1\nhttp://example.invalid/cwd" + std::string(1, '\0'), browser_got());
}

TEST_F(http_fork, child_reaped_elsewhere_counts_as_success) {
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &saved);
  log_capture log;
  EXPECT_EQ(1, vorl_http_fork("http://example.invalid/reaped"));
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ("", log.text());
}

TEST_F(http_fork, address_that_is_not_a_web_address_is_refused) {
  const char* refused[] = {"-new-instance", "--profile=/tmp/x", "ftp://example.invalid/",
                           "", "example.invalid", " http://example.invalid/", "http:/x"};
  for (const char* address : refused) {
    SCOPED_TRACE(address);
    log_capture log;
    EXPECT_EQ(0, vorl_http_fork(address));
    EXPECT_EQ("Error in vorl_http_fork(), the address must start with http:// or https://.\n",
              log.text());
  }
  log_capture log;
  EXPECT_EQ(0, vorl_http_fork(nullptr));
  EXPECT_EQ("Error in vorl_http_fork(), the address must start with http:// or https://.\n",
            log.text());
  EXPECT_EQ("", browser_got());
}

}  // namespace

namespace {

void exit_now_from_a_thread_of_its_own() {
  pthread_t thread;
  pthread_create(
      &thread, nullptr,
      [](void*) -> void* {
        vorl_exit_now(3);
      },
      nullptr);
  // The main thread stays busy in the library, as the event loop would.
  for (;;) pause();
}

}  // namespace

TEST(vorl_exit_now, flushes_buffered_output_and_runs_no_exit_handler) {
  struct exit_case {
    const char* name;
    bool from_thread;
    int status;
  };
  const exit_case cases[] = {
      {"main thread, status 0", false, 0},
      {"main thread, status 1", false, 1},
      {"second thread, status 3", true, 3},
  };
  for (const exit_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    at_exit_marker = dir.file("at_exit");
    std::string output = dir.file("stdout");
    int status = in_child([&] {
      // Standard output into a file is fully buffered: the line stays in the
      // buffer until something flushes it.
      int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || dup2(fd, 1) != 1) _exit(40);
      atexit(mark_at_exit);
      printf("buffered line\n");
      if (c.from_thread) exit_now_from_a_thread_of_its_own();
      vorl_exit_now(c.status);
    });
    EXPECT_EQ(c.status, exit_code(status));
    EXPECT_EQ("buffered line\n", temp_dir::read(output));
    bool ran = false;
    temp_dir::read(at_exit_marker, &ran);
    EXPECT_FALSE(ran) << "an at-exit handler ran";
  }
}
