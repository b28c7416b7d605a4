// Helpers for the updater's tests: digests and compressed lists made in the
// test, and a private network namespace in which a real nginx can listen on
// 127.0.0.1:80 without touching the machine's own network.
#pragma once
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <net/if.h>
#include <openssl/evp.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <gtest/gtest.h>

#include "tests/common/child_process.h"
#include "tests/common/nginx_server.h"
#include "tests/common/temp_dir.h"
#include "updater/filesystem_updater.h"

namespace update_test {

inline std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0xf];
  }
  return hex;
}

// The list line the server would publish for a file of these bytes.
inline std::string list_line(const std::string& name, const std::string& bytes) {
  return sha256_hex(bytes) + " " + std::to_string(bytes.size()) + " " + name + "\n";
}

enum class wrapper { gzip, zlib };

inline std::string compress(const std::string& text, wrapper kind = wrapper::gzip, int level = Z_BEST_SPEED) {
  z_stream s;
  memset(&s, 0, sizeof s);
  deflateInit2(&s, level, Z_DEFLATED, kind == wrapper::gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, text.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// The peak resident memory a program of ours may reach on any list the
// server sends.
#if defined(__SANITIZE_ADDRESS__)
// Shadow memory and the freed-block quarantine come on top of the program's own.
constexpr long kListPeakLimitKib = 768 * 1024;
#else
constexpr long kListPeakLimitKib = 256 * 1024;
#endif

// The shortest list lines that make entries, as many as fit 64 MiB (the
// most an inflated list may hold): 4.47 million entries in a gzip list of
// 127 KiB.
inline std::string tiny_lines_list() {
  const std::string line = "0123456789 1 a\n";
  std::string text;
  text.reserve(64u << 20);
  while (text.size() + line.size() <= (64u << 20)) text += line;
  return compress(text, wrapper::gzip, Z_BEST_COMPRESSION);
}

// One chunk of a chunked HTTP body.
inline std::string chunk(const std::string& data) {
  char size[16];
  snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

// A compressed list that never ends and inflates to nothing: what is sent
// once, then the piece sent over and over after it.
struct endless_list {
  const char* name;
  std::string start;
  std::string piece;
};

// A gzip header (10 bytes) with these flags and none of the fields they announce.
inline std::string gzip_header(unsigned char flags) {
  return std::string("\x1f\x8b\x08", 3) + static_cast<char>(flags) + std::string(4, '\0') + std::string("\0\x03", 2);
}

// An empty stored deflate block that is not the last: its 3 header bits in a
// byte of their own, then the length 0 and its complement.
inline std::string empty_stored_block() { return std::string("\0\0\0\xff\xff", 5); }

// A gzip header followed by empty stored blocks without end, and a gzip
// header whose file name never ends.
inline endless_list endless_empty_blocks() { return {"empty stored blocks", gzip_header(0), empty_stored_block()}; }
inline endless_list endless_file_name() {
  constexpr unsigned char file_name_flag = 0x08;
  return {"a file name that never ends", gzip_header(file_name_flag), "quenvale_client_"};
}

// Why the namespace could not be made; empty once the process is inside one.
inline std::string& private_network_problem() {
  static std::string problem = "the test program did not enter a private network namespace";
  return problem;
}

// Moves this process (and every child it starts later) into a new network
// namespace with its loopback interface up. Must run before any thread starts.
inline bool enter_private_network() {
  if (geteuid() != 0) {
    private_network_problem() = "needs root to make a private network namespace for a server on port 80";
    return false;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    private_network_problem() = std::string("unshare(CLONE_NEWNET) failed: ") + strerror(errno);
    return false;
  }
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request;
  memset(&request, 0, sizeof request);
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) close(fd);
  if (!up) {
    private_network_problem() = "could not bring the loopback interface up in the new namespace";
    return false;
  }
  private_network_problem().clear();
  return true;
}

// Why mounts of the test's own cannot be made; empty once the process has a
// private mount namespace, in which a small file system can be mounted
// without the rest of the machine seeing it.
inline std::string& private_mounts_problem() {
  static std::string problem = "the test program did not enter a private mount namespace";
  return problem;
}

// Moves this process into a new mount namespace whose mounts do not
// propagate back. Like the network namespace, it must be made before any
// thread starts (a process whose threads share its file system state cannot
// leave it alone).
inline bool enter_private_mounts() {
  if (geteuid() != 0) {
    private_mounts_problem() = "needs root to make a private mount namespace for mounts of its own (a small file system, a bind mount)";
    return false;
  }
  if (unshare(CLONE_NEWNS) != 0) {
    private_mounts_problem() = std::string("unshare(CLONE_NEWNS) failed: ") + strerror(errno);
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    private_mounts_problem() = std::string("cannot make the mounts private: ") + strerror(errno);
    return false;
  }
  private_mounts_problem().clear();
  return true;
}

// A tmpfs of the given size mounted on a new folder for the object's life,
// inside the private mount namespace; ok() false (and problem() why) when it
// could not be mounted.
class small_file_system {
 public:
  explicit small_file_system(const std::string& size) {
    problem_ = private_mounts_problem();
    if (!problem_.empty()) return;
    std::string options = "size=" + size + ",mode=0700";
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
      problem_ = std::string("cannot mount a tmpfs: ") + strerror(errno);
    else
      mounted_ = true;
  }
  ~small_file_system() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  small_file_system(const small_file_system&) = delete;
  small_file_system& operator=(const small_file_system&) = delete;

  bool ok() const { return mounted_; }
  const std::string& problem() const { return problem_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  temp_dir dir_;
  bool mounted_ = false;
  std::string problem_;
};

// An existing folder bound onto another existing folder for the object's
// life, inside the private mount namespace, read-only when asked: the same
// files seen at a second place, as an operator's or a container's bind mount
// shows them. ok() false (and problem() why) when it could not be made.
class bind_mount {
 public:
  bind_mount(const std::string& from, const std::string& to, bool read_only = false) : to_(to) {
    problem_ = private_mounts_problem();
    if (!problem_.empty()) return;
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      problem_ = "cannot bind " + from + " onto " + to + ": " + strerror(errno);
      return;
    }
    mounted_ = true;
    // A bind mount takes the read-only flag only when it is mounted again.
    if (read_only && mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      problem_ = std::string("cannot make the bind mount read-only: ") + strerror(errno);
  }
  ~bind_mount() {
    if (mounted_) umount2(to_.c_str(), MNT_DETACH);
  }
  bind_mount(const bind_mount&) = delete;
  bind_mount& operator=(const bind_mount&) = delete;

  bool ok() const { return mounted_ && problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  std::string to_;
  bool mounted_ = false;
  std::string problem_;
};

// Runs args without root's power to read and write past file modes, so that
// a folder or file without access (mode 000) is refused to the program as it
// is to any other user; unchanged when the test does not run as root.
inline std::vector<std::string> without_access_override(const std::vector<std::string>& args) {
  if (geteuid() != 0) return args;
  std::vector<std::string> limited = {"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  limited.insert(limited.end(), args.begin(), args.end());
  return limited;
}

// Polls until done() or ms have passed; done()'s last answer.
inline bool wait_until(const std::function<bool()>& done, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// A folder shown again through bindfs with its options (FUSE), for the
// object's life, inside the private mount namespace: a filesystem that shows
// modes of its own, as vfat or a CIFS share mounted with fixed modes does.
// The bindfs process is started and stopped by its id. ok() false (and
// problem() why) when it could not be mounted.
class bindfs_mount {
 public:
  bindfs_mount(const std::string& from, const std::string& to, const std::string& options) : to_(to) {
    problem_ = private_mounts_problem();
    if (!problem_.empty()) return;
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      problem_ = "no /dev/fuse here, so no FUSE filesystem (bindfs) can be mounted";
      return;
    }
    struct stat before;
    if (stat(to.c_str(), &before) != 0) {
      problem_ = "no folder " + to + " to mount on";
      return;
    }
    if (!daemon_.start({"bindfs", "-f", "-o", options, from, to}, log_.file("bindfs.out"))) {
      problem_ = "bindfs cannot be started (is the bindfs package installed?)";
      return;
    }
    // Mounted once the folder is another filesystem's; on a quiet machine
    // within a few milliseconds.
    mounted_ = wait_until(
        [&] {
          struct stat now;
          return stat(to.c_str(), &now) == 0 && now.st_dev != before.st_dev;
        },
        60000);
    if (!mounted_) problem_ = "bindfs did not mount " + to + ": " + temp_dir::read(log_.file("bindfs.out"));
  }
  ~bindfs_mount() {
    if (mounted_) umount2(to_.c_str(), MNT_DETACH);
    daemon_.stop();
  }
  bindfs_mount(const bindfs_mount&) = delete;
  bindfs_mount& operator=(const bindfs_mount&) = delete;

  bool ok() const { return mounted_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string to_;
  temp_dir log_;
  child_process daemon_;
  bool mounted_ = false;
  std::string problem_;
};

// Compares a file with the bytes expected, reporting sizes rather than bytes.
inline testing::AssertionResult file_holds(const std::string& path, const std::string& expected) {
  bool exists = false;
  std::string bytes = temp_dir::read(path, &exists);
  if (!exists) return testing::AssertionFailure() << path << " is missing";
  if (bytes != expected)
    return testing::AssertionFailure() << path << " holds " << bytes.size() << " bytes, not the "
                                       << expected.size() << " expected";
  return testing::AssertionSuccess();
}

// A failed download gives its room back: nothing stands at the temporary
// file's name any more.
inline testing::AssertionResult is_gone(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return testing::AssertionSuccess();
  return testing::AssertionFailure() << path << " is still there (" << st.st_size << " bytes)";
}

struct program_result {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string output;  // standard output and standard error together
};

// Runs a program (no shell) to its end and collects what it prints.
inline program_result run_tool(const std::vector<std::string>& args) {
  temp_dir out;
  program_result result;
  result.status = run_program(args, out.file("output"), 120000);
  result.output = temp_dir::read(out.file("output"));
  return result;
}

// The environment entries that preload a library built without the
// sanitizers into one of our programs: in the sanitizer build the library
// comes before the sanitizer runtime, which the runtime would otherwise
// refuse. The test's own ASAN_OPTIONS are kept.
inline std::vector<std::string> preload_environment(const std::string& library) {
  const char* options = getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + library,
          std::string("ASAN_OPTIONS=") + (options && *options ? std::string(options) + ":" : "") +
              "verify_asan_link_order=0"};
}

// A command, run through env with the library preloaded; NAME=VALUE entries
// may lead the command, as env takes them.
inline std::vector<std::string> preloaded(const std::string& library, const std::vector<std::string>& command) {
  std::vector<std::string> args = {"/usr/bin/env"};
  for (const std::string& entry : preload_environment(library)) args.push_back(entry);
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

inline std::string rym_update_path() { return std::string(QV_BUILD_DIR) + "/tools/rym_update"; }
inline std::string make_update_list_path() { return std::string(QV_SOURCE_DIR) + "/tools/make_update_list"; }

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kRoot = "/downloads/morvik_v3";
constexpr const char* kListName = "manifest_linux64_executables.txt.gz";

// A server root on disk served by nginx on 127.0.0.1:80 (inside the private
// namespace); files are put below kRoot.
class update_server {
 public:
  // Starts nginx only inside the private namespace, never on the machine's
  // own port 80.
  // With options.user, the folders down to kRoot are made open to every
  // user (0755), as a web root is, so the server's worker reaches the site.
  explicit update_server(const nginx_options& options = port_80()) {
    if (!options.user.empty()) {
      const std::string root = kRoot;
      for (size_t end = 0; end != std::string::npos; end = root.find('/', end + 1)) {
        const std::string folder = root_.path() + root.substr(0, end);
        mkdir(folder.c_str(), 0755);
        chmod(folder.c_str(), 0755);
      }
      const std::string site = path();
      mkdir(site.c_str(), 0755);
      chmod(site.c_str(), 0755);
    }
    if (private_network_problem().empty()) server_.reset(new nginx_server(root_.path(), options));
  }

  bool ok() const { return server_ && server_->ok(); }
  std::string error_log() const { return server_ ? server_->error_log() : std::string(); }
  std::string path() const { return root_.path() + kRoot; }
  // Writes bytes to the server as kRoot + "/" + name.
  void put(const std::string& name, const std::string& bytes) const {
    root_.write(std::string(kRoot + 1) + "/" + name, bytes);
  }
  void put_list(const std::string& bytes) const { put(kListName, bytes); }

  static nginx_options port_80() {
    nginx_options o;
    o.address = kHost;
    o.port = 80;
    return o;
  }

 private:
  temp_dir root_;
  std::unique_ptr<nginx_server> server_;
};

// A message callback that keeps the updater's messages in a vector of texts.
inline void record_message(void* user, const char* text) {
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

struct pass_result {
  int code = -1;
  std::vector<std::string> messages;
  int to_update = 0, updated = 0, download_failures = 0, other_failures = 0, retrieved = 0, skipped = 0;
};

// Whole passes of the updater's own driver on a folder of the test's own,
// against the update server in the private namespace.
class update_pass_fixture : public testing::Test {
 protected:
  void SetUp() override {
    if (!private_network_problem().empty()) GTEST_SKIP() << private_network_problem();
    server.reset(new update_server);
    ASSERT_TRUE(server->ok()) << server->error_log();
  }

  std::string dest() const { return work.file("executables"); }
  std::string manifest() const { return work.file("executables/update_manifest.lst"); }
  std::string installed(const std::string& name) const { return dest() + "/" + name; }

  // Puts the files on the server and lists them, in this order, in a gzip list.
  void publish(const std::vector<std::pair<std::string, std::string>>& files, wrapper kind = wrapper::gzip) {
    std::string list;
    for (const auto& f : files) {
      server->put(f.first, f.second);
      list += list_line(f.first, f.second);
    }
    server->put_list(compress(list, kind));
  }

  pass_result pass(int verbose = 0, const char* exclude = nullptr) {
    return pass_through(installed("download.tmp"), verbose, exclude);
  }

  // A pass that downloads into the temporary file given.
  pass_result pass_through(const std::string& temporary, int verbose = 0, const char* exclude = nullptr) {
    pass_result r;
    rym_filesystem_updater u;
    u.user_data = &r.messages;
    u.message_callback = record_message;
    u.verbose = verbose;
    u.set_destination_path(dest().c_str());
    u.set_temporary_file(temporary.c_str());
    u.load_manifest(manifest().c_str());
    if (exclude) u.load_exclude_manifest(exclude);
    r.code = u.run(kHost, kRoot, kListName);
    r.to_update = u.files_to_update;
    r.updated = u.files_updated;
    r.download_failures = u.download_failures;
    r.other_failures = u.other_failures;
    r.retrieved = u.records_retrieved;
    r.skipped = u.files_skipped;
    return r;
  }

  temp_dir work;
  std::unique_ptr<update_server> server;
};

}  // namespace update_test

// The main of a test program whose tests need the private namespaces: they
// are entered before any test runs, and each test skips with the reason when
// that failed.
#define UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()                  \
  int main(int argc, char** argv) {                             \
    update_test::enter_private_network();                       \
    update_test::enter_private_mounts();                        \
    testing::InitGoogleTest(&argc, argv);                       \
    return RUN_ALL_TESTS();                                     \
  }

#define SKIP_WITHOUT_PRIVATE_NETWORK()                                           \
  do {                                                                            \
    if (!update_test::private_network_problem().empty())                          \
      GTEST_SKIP() << update_test::private_network_problem();                     \
  } while (0)
