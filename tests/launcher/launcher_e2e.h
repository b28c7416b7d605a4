// What the end-to-end tests of the launcher share: the test program's private
// world (network and mount namespaces, a /tmp of its own, /etc/hosts naming
// the update host as 127.0.0.1, nginx on 127.0.0.1:80, its own Xvfb), a home
// folder with the launcher's files in it, the real launcher run as a child
// with its output kept apart, and the record the stand-in game client leaves
// behind.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"
#include "tests/common/xvfb_server.h"
#include "tests/updater/update_test_support.h"

namespace launcher_e2e {

constexpr const char* kVersion = "1.098-g64-rc4";
constexpr const char* kWindowTitle = "Quenvale Launcher";
// How long a test waits for a whole launcher run, boot included, and for its
// window or its download to show. These only cut off a run that would never
// end: a run takes a few seconds, up to about ten in the sanitizer build on a
// machine busy with other builds, where start-up of the toolkit slows most.
// A wait ends as soon as what it waits for is there.
constexpr int kRunMs = 90000;
constexpr int kWindowMs = 60000;
// The most a launcher may take to give up while another holds the update
// lock: it waits about 3 s, and start-up takes a few more.
constexpr double kGiveUpSeconds = 60;

// Enters the private namespaces, puts a fresh tmpfs on /tmp, maps the update
// host and starts Xvfb. Must run in main before any thread exists and before
// any temporary folder is made. false, with problem() saying why, when the
// tests cannot run here (not root, no namespaces...).
bool enter_test_world();
const std::string& problem();
const xvfb_server& display();

std::string launcher_path();
// The built stand-in client, and an image of it made distinct by a tag (and
// padded to at least min_size bytes): bytes behind the ELF image change the
// digest and the size but not what runs.
std::string client_image(const std::string& tag, size_t min_size = 0);

// Gives a folder and everything in it (links themselves, not what they lead
// to) to a user, with the group of the same number.
bool give_tree_to(const std::string& path, uid_t user);

// A folder shown read-only at another place, or at its own (a bind mount in
// the test program's private mount namespace) for the object's life: an
// installed game an administrator put there, a share of another user's
// folder, or a filesystem the kernel remounted read-only.
class read_only_mount {
 public:
  explicit read_only_mount(const std::string& folder, const std::string& at = "");
  ~read_only_mount();
  read_only_mount(const read_only_mount&) = delete;
  read_only_mount& operator=(const read_only_mount&) = delete;
  // Why it is not a read-only mount; "" when it is.
  const std::string& problem() const { return problem_; }

 private:
  std::string at_;
  bool mounted_ = false;
  std::string problem_;
};

// A temporary HOME; the launcher's folder is HOME/.Quenvale.
class home_dir {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string config() const { return dir_.path() + "/.Quenvale"; }
  std::string executables() const { return config() + "/executables"; }
  std::string file(const std::string& relative) const { return config() + "/" + relative; }
  std::string read(const std::string& relative, bool* exists = nullptr) const;
  std::string log() const { return read("morvik_launcher_log.txt"); }
  // Puts an installed image in the executables folder (no manifest change).
  void install(const std::string& name, const std::string& bytes) const;
  // Writes the local manifest listing these (name, bytes) pairs as the
  // updater would have saved it.
  void write_manifest(const std::vector<std::pair<std::string, std::string>>& files) const;
  void write(const std::string& relative, const std::string& bytes) const;

 private:
  temp_dir dir_;
};

// The local manifest's text for these files, header included.
std::string manifest_text(const std::vector<std::pair<std::string, std::string>>& files);
// "launcher.cfg" as the launcher writes it.
std::string config_text(int beta);

// A server listing one client image, "quenvale_client_1.100", sent slowly:
// limits are nginx directives for its location, such as "limit_rate 32k;".
struct slow_client {
  static constexpr const char* name = "quenvale_client_1.100";
  slow_client(const std::string& bytes, const std::string& limits);
  std::string bytes;
  std::unique_ptr<update_test::update_server> server;
};
// Whether the launcher in home has a download under way (bytes in its
// temporary file).
bool downloading(const home_dir& home);

// What the stand-in client wrote when the launcher handed over to it.
struct client_record {
  bool present = false;
  long long monotonic_ns = 0;
  pid_t pid = -1;
  std::vector<std::string> args;
  std::vector<int> descriptors;
  std::string descriptor_text;  // "fd target" lines, for failure messages
  std::vector<std::string> environment;  // NAME=VALUE, sorted
  // SigIgn and SigBlk of /proc/self/status as the client started: hexadecimal masks.
  std::string signals_ignored, signals_blocked;
};

// One run of the real launcher: a child process whose standard output and
// error go to separate files and whose environment is the test's with HOME,
// DISPLAY and the client's record file set. Killed when the object goes.
class launcher_run {
 public:
  launcher_run() = default;
  ~launcher_run();
  launcher_run(const launcher_run&) = delete;
  launcher_run& operator=(const launcher_run&) = delete;

  struct options {
    bool unset_home = false;
    // NAME=VALUE entries added to the environment, replacing those of the name.
    std::vector<std::string> environment;
    // The launcher starts with exactly these signals ignored (every other one
    // at its default action, whatever the test program has) and blocked.
    std::vector<int> ignored_signals;
    std::vector<int> blocked_signals;
    // Runs the launcher as this user, with the group of the same number and no
    // other groups (0: as the test program, root). The working folder and the
    // client's record become the user's, and the launcher runs from a copy the
    // user can reach wherever the build lies. HOME is the test's to hand over.
    uid_t user = 0;
    // The folder the launcher starts in, as a player's desktop starts it in
    // the home; empty: a folder of its own, the user's.
    std::string start_folder;
  };
  bool start(const home_dir& home, const std::vector<std::string>& args, const options& o);
  bool start(const home_dir& home, const std::vector<std::string>& args = {}) {
    return start(home, args, options());
  }
  pid_t pid() const { return started_pid_; }
  bool running();
  // Waits up to ms for the end; true with the exit status (or 128 + signal)
  // in *status when it ended.
  bool wait_exit(int ms, int* status);
  // Runs, waits up to ms, kills on time-out; the status or -1.
  int finish(int ms);
  void kill_now();
  // Seconds since start() until the end was seen (or until now).
  double seconds() const;
  // The peak resident memory in KiB of the launcher's process once it has
  // been reaped, the client it became included; 0 before.
  long peak_kib() const { return peak_kib_; }

  std::string out() const { return temp_dir::read(files_.file("stdout")); }
  std::string err() const { return temp_dir::read(files_.file("stderr")); }
  client_record record() const;
  std::string record_path() const { return files_.file("client_record"); }
  // The environment the launcher was started with, NAME=VALUE, sorted.
  const std::vector<std::string>& environment() const { return environment_; }
  // The launcher's own folder, its working folder unless a start folder was given.
  const std::string& work_dir() const { return files_.path(); }

 private:
  bool hand_over(uid_t user, std::string* launcher);
  std::string suppressions_for_user(const std::string& entry);

  temp_dir files_;
  pid_t pid_ = -1;          // -1 once reaped
  pid_t started_pid_ = -1;  // kept after the end, for comparing with the client's
  long long start_ns_ = 0, end_ns_ = 0;
  long peak_kib_ = 0;
  std::vector<std::string> environment_;
};

// Counts the windows mapped on the test display's screen from start() on,
// so a test can tell whether a run showed any window at all.
class map_watch {
 public:
  map_watch() = default;
  ~map_watch();
  map_watch(const map_watch&) = delete;
  map_watch& operator=(const map_watch&) = delete;
  bool start();
  // Windows mapped so far (events the server has sent up to now).
  int mapped();

 private:
  void* display_ = nullptr;  // the test program's X connection, shared
  int mapped_ = 0;
};

// The display is watched and driven through one X connection kept for the
// whole test program: X clients connecting and leaving next to the launcher
// now and then stalled its own connection set-up on Xvfb.
//
// The launcher's window once it is shown (its id in decimal), up to ms; "" if none.
std::string wait_for_window(int ms);
// Presses a key on the display as a user would (XTEST, to the focused window).
bool press_key(const std::string& key);
// Asks the window to close as a window manager does for its close button or
// Alt+F4: a WM_DELETE_WINDOW client message. false when the window does not
// take that protocol or the message could not be sent.
bool request_close(const std::string& window);
// Polls until done() holds, at most ms; returns done().
bool poll_until(int ms, const std::function<bool()>& done);

// A test of the launcher: skipped outside the private world, failed when the
// launcher is not built; each gets a fresh HOME.
class fixture : public testing::Test {
 protected:
  void SetUp() override;
  home_dir home;
};

}  // namespace launcher_e2e

#define LAUNCHER_E2E_MAIN()                  \
  int main(int argc, char** argv) {          \
    launcher_e2e::enter_test_world();        \
    testing::InitGoogleTest(&argc, argv);    \
    return RUN_ALL_TESTS();                  \
  }

#define SKIP_OUTSIDE_TEST_WORLD()                                                   \
  do {                                                                              \
    if (!launcher_e2e::problem().empty()) GTEST_SKIP() << launcher_e2e::problem();  \
  } while (0)
