// The launcher's end-to-end world and runs (see launcher_e2e.h).
#include "tests/launcher/launcher_e2e.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/common/child_process.h"
#include "tests/updater/update_test_support.h"

extern char** environ;

namespace launcher_e2e {

namespace {

// Left as the reason until enter_test_world() clears it, so tests in a program whose main never
// called it are skipped instead of run outside the private world.
std::string world_problem = "the test program did not set up its private world";
// Set only once Xvfb has started; display() dereferences it, so display() must not be called
// unless enter_test_world() succeeded.
xvfb_server* xvfb = nullptr;

long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The hosts file the launcher resolves with: the update host is this machine.
temp_dir& hosts_dir() {
  // A function-local static is built on its first call, which map_update_host makes after the
  // private /tmp is mounted, so the folder lands in that tmpfs and not in the machine's /tmp.
  static temp_dir dir;
  return dir;
}

// The launcher falls back to /tmp/Quenvale, and Xvfb keeps its sockets in
// /tmp: at those fixed names another test program, or another suite on the
// machine, would meet this one's. A fresh tmpfs there, sticky and open to all
// as /tmp is, makes them the program's own and goes with it, whatever ends it.
// What the program needs of the machine's /tmp (its source and build trees,
// a TMPDIR, where a clone lies below /tmp) is bound back at its own name.
bool mount_private_tmp() {
  // Opened before the tmpfs covers /tmp: through /proc/self/fd/N this descriptor still reaches the
  // machine's /tmp afterwards, which is how the bind mounts below find the hidden folders.
  const int machines = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (machines < 0 || mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
    world_problem = std::string("mounting a tmpfs of the test program's own on /tmp failed: ") + strerror(errno);
    if (machines >= 0) close(machines);
    return false;
  }
  const char* tmpdir = getenv("TMPDIR");
  bool bound = true;
  for (const std::string& needed : {std::string(QV_SOURCE_DIR), std::string(QV_BUILD_DIR),
                                    std::string(tmpdir ? tmpdir : "")}) {
    if (needed.rfind("/tmp/", 0) != 0) continue;
    // The first component below /tmp, e.g. "/tmp/abc/build" gives "abc"; with no further slash,
    // find returns npos and substr takes the rest, so "/tmp/abc" also gives "abc".
    const std::string top = needed.substr(5, needed.find('/', 5) - 5);
    const std::string at = "/tmp/" + top, from = "/proc/self/fd/" + std::to_string(machines) + "/" + top;
    struct stat st;
    // An empty top ("/tmp/" itself) is skipped, and so is a folder that an earlier entry already
    // made and bound, as when source and build trees share one top folder.
    if (top.empty() || stat(at.c_str(), &st) == 0) continue;  // bound already
    // MS_REC carries any mounts below the bound folder along with it.
    if (mkdir(at.c_str(), 0700) != 0 || mount(from.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      world_problem = "binding " + at + " back into the private /tmp failed: " + strerror(errno);
      bound = false;
      break;
    }
  }
  close(machines);
  return bound;
}

bool map_update_host() {
  if (unshare(CLONE_NEWNS) != 0) {
    world_problem = std::string("unshare(CLONE_NEWNS) failed: ") + strerror(errno);
    return false;
  }
  // Private first, so the mounts below never reach the machine's own mount
  // namespace.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    world_problem = std::string("making the mounts private failed: ") + strerror(errno);
    return false;
  }
  // Before the hosts file's folder and every other temporary folder is made.
  if (!mount_private_tmp()) return false;
  hosts_dir().write("hosts", std::string("127.0.0.1 localhost\n127.0.0.1 ") + QV_UPDATE_HOST + "\n");
  // Bound over /etc/hosts only in this private mount namespace; the machine's file is untouched.
  if (mount(hosts_dir().file("hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    world_problem = std::string("bind-mounting a hosts file over /etc/hosts failed: ") + strerror(errno);
    return false;
  }
  return true;
}

// Written verbatim before the entry lines, so a manifest the launcher saves compares equal byte
// for byte.
const char* const kManifestHeader =
    "# This is an automatically generated file - do not modify\n"
    "# It contains a list of the files currently managed by the\n"
    "# updater.  Changing or deleting it may cause your next\n"
    "# update to download far more things than it needs.\n"
    "\n";

}  // namespace

// The order matters: the root check, then the network namespace, then the mount namespace with its
// /tmp and hosts file, then Xvfb, whose sockets must land in the private /tmp.
bool enter_test_world() {
  if (geteuid() != 0) {
    world_problem =
        "needs root: the launcher is tested in private network and mount namespaces with nginx on port 80";
    return false;
  }
  if (!update_test::enter_private_network()) {
    world_problem = update_test::private_network_problem();
    return false;
  }
  if (!map_update_host()) return false;
  // Static, so the server outlives this call and stays up until the program exits.
  static xvfb_server server;
  if (!server.start()) {
    world_problem = "could not start Xvfb";
    return false;
  }
  xvfb = &server;
  // For import, which the tests run as a plain child.
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("XAUTHORITY");
  // An empty problem() is what SKIP_OUTSIDE_TEST_WORLD reads as "ready".
  world_problem.clear();
  return true;
}

const std::string& problem() { return world_problem; }
const xvfb_server& display() { return *xvfb; }

std::string launcher_path() { return std::string(QV_BUILD_DIR) + "/launcher/quenvale_launcher"; }

// The demo client is read once; each call appends "\nqv-build TAG\n" and pads with '#', e.g. a
// 1000-byte client with tag "beta 1.100" gives 1021 bytes, and min_size 4096 adds 3075 '#'.
std::string client_image(const std::string& tag, size_t min_size) {
  static const std::string client = temp_dir::read(std::string(QV_BUILD_DIR) + "/tools/demo_client");
  std::string image = client + "\nqv-build " + tag + "\n";
  if (image.size() < min_size) image.resize(min_size, '#');
  return image;
}

namespace {

// nftw callbacks take no context, so the owner reaches chown_entry through this file-scope
// variable.
uid_t tree_owner;
int chown_entry(const char* path, const struct stat*, int, FTW*) {
  // lchown changes a symlink itself; a nonzero return stops the walk and becomes nftw's result, so
  // give_tree_to then returns false.
  return lchown(path, tree_owner, tree_owner) == 0 ? 0 : 1;
}

}  // namespace

bool give_tree_to(const std::string& path, uid_t user) {
  tree_owner = user;
  // FTW_PHYS keeps the walk from following links; 16 caps the descriptors nftw holds open.
  return nftw(path.c_str(), chown_entry, 16, FTW_PHYS) == 0;
}

read_only_mount::read_only_mount(const std::string& folder, const std::string& at)
    : at_(at.empty() ? folder : at) {
  // A bind mount ignores MS_RDONLY when it is first made, so read-only takes this bind and then a
  // remount.
  if (mount(folder.c_str(), at_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    problem_ = std::string("bind mount: ") + strerror(errno);
    return;
  }
  // Set before the remount, so the destructor detaches the bind even when only the read-only step
  // failed.
  mounted_ = true;
  if (mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    problem_ = std::string("remount read-only: ") + strerror(errno);
}

read_only_mount::~read_only_mount() {
  // MNT_DETACH unmounts lazily, so a file still open below the mount does not make the unmount
  // fail.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

std::string home_dir::read(const std::string& relative, bool* exists) const {
  return temp_dir::read(file(relative), exists);
}

void home_dir::write(const std::string& relative, const std::string& bytes) const {
  dir_.write(".Quenvale/" + relative, bytes);
}

void home_dir::install(const std::string& name, const std::string& bytes) const {
  write("executables/" + name, bytes);
}

void home_dir::write_manifest(const std::vector<std::pair<std::string, std::string>>& files) const {
  write("executables/update_manifest.lst", manifest_text(files));
}

std::string manifest_text(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string text = kManifestHeader;
  char size[32];
  for (const auto& f : files) {
    // The size is right-aligned in ten columns, e.g. 1021 bytes becomes "      1021", then "digest
    // size name".
    snprintf(size, sizeof size, "%10d", static_cast<int>(f.second.size()));
    text += update_test::sha256_hex(f.second) + " " + size + " " + f.first + "\n";
  }
  return text;
}

std::string config_text(int beta) {
  // beta is written as its integer, e.g. 1 gives "<beta_test_enable>1</beta_test_enable>"; the
  // text ends with an empty line.
  return std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<launcher_config>\n  <launcher_version>") +
         kVersion + "</launcher_version>\n  <beta_test_enable>" + std::to_string(beta) +
         "</beta_test_enable>\n</launcher_config>\n\n";
}

namespace {

nginx_options slow_location(const std::string& limits) {
  nginx_options o = update_test::update_server::port_80();
  // An exact-match location for the one client file under kRoot, so only its download is held back
  // by the given directives.
  o.extra_server_config =
      "location = " + std::string(update_test::kRoot) + "/" + slow_client::name + " { " + limits + " }";
  return o;
}

}  // namespace

slow_client::slow_client(const std::string& bytes, const std::string& limits)
    : bytes(bytes), server(new update_test::update_server(slow_location(limits))) {
  server->put(name, bytes);
  // The list names this one image only, so it is the newest and only build the launcher can fetch.
  server->put_list(update_test::compress(update_test::list_line(name, bytes)));
}

bool downloading(const home_dir& home) {
  bool exists = false;
  // Only bytes in the temporary file count: an empty download.tmp reads as no download under way.
  return !home.read("executables/download.tmp", &exists).empty();
}

launcher_run::~launcher_run() { kill_now(); }

// The working folder becomes the user's, with a copy of the launcher in it:
// the build may lie where only root can reach it.
bool launcher_run::hand_over(uid_t user, std::string* launcher) {
  // The copy sits in files_, so the launcher can be reached whatever the permissions of the build
  // tree.
  const std::string copy = files_.file("quenvale_launcher");
  bool read_ok = false;
  const std::string image = temp_dir::read(*launcher, &read_ok);
  if (!read_ok) return false;
  files_.write("quenvale_launcher", image);
  // Only the folder itself is given to the user; the copy stays root's, but 0755 lets the user
  // read and run it.
  if (chmod(copy.c_str(), 0755) != 0 || chown(files_.path().c_str(), user, user) != 0) return false;
  *launcher = copy;
  return true;
}

// The sanitizer's suppressions, copied where the user can read them.
std::string launcher_run::suppressions_for_user(const std::string& entry) {
  const std::string key = "suppressions=";
  const size_t at = entry.find(key);
  if (at == std::string::npos) return entry;
  const size_t start = at + key.size(), end = entry.find(':', start);
  const std::string path = entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
  files_.write("lsan.supp", temp_dir::read(path));
  chmod(files_.file("lsan.supp").c_str(), 0644);
  return entry.substr(0, start) + files_.file("lsan.supp") + (end == std::string::npos ? "" : entry.substr(end));
}

bool launcher_run::start(const home_dir& home, const std::vector<std::string>& args, const options& o) {
  // One child at a time: a second start before the first run is reaped fails.
  if (pid_ > 0) return false;
  std::vector<std::string> argv = {launcher_path()};
  if (o.user != 0 && !hand_over(o.user, &argv[0])) return false;
  argv.insert(argv.end(), args.begin(), args.end());
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = name_of(entry);
    // HOME, DISPLAY and the record path are set below; XAUTHORITY is dropped and never added back.
    if (name == "HOME" || name == "DISPLAY" || name == "QV_CLIENT_RECORD" || name == "XAUTHORITY") continue;
    if (std::any_of(o.environment.begin(), o.environment.end(),
                    [&](const std::string& added) { return name_of(added) == name; }))
      continue;
    if (o.user != 0 && name == "LSAN_OPTIONS") {
      env.push_back(suppressions_for_user(entry));
      continue;
    }
    env.push_back(entry);
  }
  if (!o.unset_home) env.push_back("HOME=" + home.path());
  env.push_back("DISPLAY=" + display().display());
  env.push_back("QV_CLIENT_RECORD=" + record_path());
  // No accessibility bus: it would outlive the test.
  env.push_back("NO_AT_BRIDGE=1");
  // The option entries go last; same-name entries of the test program were already skipped, so
  // each name appears once.
  env.insert(env.end(), o.environment.begin(), o.environment.end());
  environment_ = env;
  // Built before the fork: the child only applies them.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : o.blocked_signals) sigaddset(&blocked, s);
  // Only the kept copy is sorted; the child gets env in its built order.
  std::sort(environment_.begin(), environment_.end());
  std::vector<char*> arg_ptrs, env_ptrs;
  // The pointers point into argv and env, which must not change again before execve.
  for (std::string& a : argv) arg_ptrs.push_back(&a[0]);
  arg_ptrs.push_back(nullptr);
  for (std::string& e : env) env_ptrs.push_back(&e[0]);
  env_ptrs.push_back(nullptr);
  const std::string out = files_.file("stdout"), err = files_.file("stderr");
  const std::string cwd = o.start_folder.empty() ? files_.path() : o.start_folder;
  // Taken before fork: a child whose parent has already died before prctl took effect sees a
  // different parent below and exits.
  const pid_t parent = getpid();
  start_ns_ = now_ns();
  end_ns_ = 0;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Dies with the test program, whatever ends that.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int o1 = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int o2 = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 127 marks any set-up failure in the child, the same status a failed execve gives.
    if (in < 0 || o1 < 0 || o2 < 0 || dup2(in, 0) < 0 || dup2(o1, 1) < 0 || dup2(o2, 2) < 0) _exit(127);
    // Closes every inherited descriptor above 2, so the launcher, and the client it becomes,
    // starts with only 0, 1 and 2.
    syscall(SYS_close_range, 3, ~0U, 0);
    // As a player's shell starts it, not as the test program runs (which
    // may ignore SIGPIPE, or SIGINT when started in the background).
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    for (int s : o.ignored_signals) signal(s, SIG_IGN);
    // SIG_SETMASK replaces the inherited mask, so exactly the option's signals are blocked.
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (o.user != 0) {
      // Groups and gid change before the uid; once the uid is not root, they could no longer be
      // changed.
      if (setgroups(0, nullptr) != 0 || setresgid(o.user, o.user, o.user) != 0 ||
          setresuid(o.user, o.user, o.user) != 0)
        _exit(127);
      // A change of user clears the parent-death signal.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
    }
    execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    _exit(127);
  }
  // started_pid_ keeps the id after reaping, for booted() to compare with the pid the client
  // recorded.
  pid_ = started_pid_ = pid;
  return true;
}

bool launcher_run::running() {
  int status;
  // A zero wait is one WNOHANG check; when the child has ended, this also reaps it and records its
  // end.
  return pid_ > 0 && !wait_exit(0, &status);
}

bool launcher_run::wait_exit(int ms, int* status) {
  if (pid_ <= 0) return false;
  // With ms 0 the loop checks once and gives up.
  const long long until = now_ns() + static_cast<long long>(ms) * 1000000;
  for (;;) {
    int s = 0;
    rusage usage{};
    // ru_maxrss is in KiB on Linux and covers the child after its exec into the client, as the
    // same process.
    const pid_t r = wait4(pid_, &s, WNOHANG, &usage);
    if (r == pid_) {
      end_ns_ = now_ns();
      peak_kib_ = usage.ru_maxrss;
      pid_ = -1;
      *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      return true;
    }
    // r == 0 means still running; a failure other than EINTR, such as ECHILD, ends the wait at
    // once.
    if (r < 0 && errno != EINTR) return false;
    if (now_ns() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int launcher_run::finish(int ms) {
  int status = -1;
  // -1 can never be a status from wait_exit, so it marks the time-out.
  if (wait_exit(ms, &status)) return status;
  kill_now();
  return -1;
}

void launcher_run::kill_now() {
  if (pid_ <= 0) return;
  // SIGKILL cannot be caught, so the blocking waitpid returns; peak_kib_ is left as it was.
  kill(pid_, SIGKILL);
  int s;
  waitpid(pid_, &s, 0);
  pid_ = -1;
  end_ns_ = now_ns();
}

// end_ns_ is 0 until the end is seen, and then the run is still timed up to now.
double launcher_run::seconds() const { return ((end_ns_ ? end_ns_ : now_ns()) - start_ns_) / 1e9; }

client_record launcher_run::record() const {
  client_record r;
  bool exists = false;
  const std::string text = temp_dir::read(record_path(), &exists);
  if (!exists) return r;
  r.present = true;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A line without a space is all key with an empty value; unknown keys are ignored.
    const std::string key = line.substr(0, line.find(' '));
    const std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
    if (key == "monotonic_ns") r.monotonic_ns = atoll(value.c_str());
    if (key == "pid") r.pid = atoi(value.c_str());
    // arg, fd and env lines accumulate in order; the other keys keep their last value.
    if (key == "arg") r.args.push_back(value);
    if (key == "fd") {
      r.descriptors.push_back(atoi(value.c_str()));
      r.descriptor_text += value + "\n";
    }
    if (key == "env") r.environment.push_back(value);
    if (key == "sigign") r.signals_ignored = value;
    if (key == "sigblk") r.signals_blocked = value;
  }
  // Sorted so it compares directly with launcher_run::environment().
  std::sort(r.environment.begin(), r.environment.end());
  return r;
}

namespace {

// Errors of a window that went away between two requests are expected;
// Xlib's default handler would end the test program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The test program's one connection to its display, opened on first use and
// kept (never closed: the display's server may be gone by the program's end).
Display* test_display() {
  // Opened once; if the open fails, every later caller also gets null, with no retry. The error
  // handler is process-wide.
  static Display* const d = [] {
    Display* opened = XOpenDisplay(display().display().c_str());
    if (opened) XSetErrorHandler(ignore_x_error);
    return opened;
  }();
  return d;
}

}  // namespace

map_watch::~map_watch() {
  // A watch that never started holds no display and leaves the shared connection alone.
  Display* d = static_cast<Display*>(display_);
  if (!d) return;
  // Ends this connection's root selection, which every other watch shares, and drops its queued
  // events.
  XSelectInput(d, DefaultRootWindow(d), NoEventMask);
  XSync(d, True);
}

bool map_watch::start() {
  Display* d = test_display();
  if (!d) return false;
  display_ = d;
  // Map events of the root's children: every top-level window shown from now
  // on; what the connection had queued before is dropped.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  // Discarding here keeps events from before start() out of the count.
  XSync(d, True);
  mapped_ = 0;
  return true;
}

int map_watch::mapped() {
  Display* d = static_cast<Display*>(display_);
  if (!d) return -1;
  // The round trip makes the server send every event caused by requests so far, so the drain below
  // sees them all.
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // Other structure events are consumed and dropped.
    if (event.type == MapNotify) ++mapped_;
  }
  return mapped_;
}

bool poll_until(int ms, const std::function<bool()>& done) {
  const long long until = now_ns() + static_cast<long long>(ms) * 1000000;
  for (;;) {
    // done() is tried before the deadline, so ms 0 still calls it once.
    if (done()) return true;
    if (now_ns() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void fixture::SetUp() {
  // Skips before the assertion, so outside the world a missing launcher does not fail the test.
  SKIP_OUTSIDE_TEST_WORLD();
  ASSERT_EQ(access(launcher_path().c_str(), X_OK), 0) << "the launcher is not built: " << launcher_path();
}

namespace {

// The title of a window (_NET_WM_NAME, else WM_NAME); "" when it has none.
std::string window_title(Display* d, Window w) {
  std::string title;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so up to 4096 bytes of UTF-8; other formats are ignored.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
      data) {
    if (format == 8) title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (!title.empty()) return title;
  char* name = nullptr;
  // Falls back to WM_NAME, which XFetchName allocates and the caller frees.
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// The shown top-level window with the launcher's title, or 0.
Window find_launcher_window(Display* d) {
  Window root_return, parent, *children = nullptr;
  unsigned int count = 0;
  // Top-level windows are the root's children here; the first viewable one titled kWindowTitle
  // wins.
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    // A window destroyed after the query fails this call (its error is ignored by the handler) and
    // is skipped.
    if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (window_title(d, children[i]) == kWindowTitle) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::string wait_for_window(int ms) {
  Display* d = test_display();
  if (!d) return "";
  Window found = 0;
  poll_until(ms, [&] {
    found = find_launcher_window(d);
    return found != 0;
  });
  // The id in decimal, which request_close parses back.
  return found ? std::to_string(found) : "";
}

bool press_key(const std::string& key) {
  Display* d = test_display();
  if (!d) return false;
  // Key names are keysym names such as "Return"; an unknown name or one without a keycode returns
  // false.
  const KeySym symbol = XStringToKeysym(key.c_str());
  const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(d, symbol);
  if (code == 0) return false;
  // A press and then a release; the release is sent only when the press was.
  const bool sent = XTestFakeKeyEvent(d, code, True, CurrentTime) && XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
  return sent;
}

bool request_close(const std::string& window) {
  Display* d = test_display();
  if (!d || window.empty()) return false;
  // The decimal id from wait_for_window; a string that is not a number makes std::stoul throw.
  const Window w = std::stoul(window);
  const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // A window manager sends the message only to a window that asks for it.
  Atom* protocols = nullptr;
  int count = 0;
  bool taken = false;
  if (XGetWMProtocols(d, w, &protocols, &count)) {
    taken = std::find(protocols, protocols + count, delete_window) != protocols + count;
    XFree(protocols);
  }
  if (!taken) return false;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // l[0] names the protocol and l[1] gives the time, as WM_PROTOCOLS messages carry them.
  event.xclient.data.l[0] = static_cast<long>(delete_window);
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask and no propagation, X delivers the event to the client that created
  // the window.
  const bool sent = XSendEvent(d, w, False, NoEventMask, &event) != 0;
  XSync(d, False);
  return sent;
}

}  // namespace launcher_e2e
