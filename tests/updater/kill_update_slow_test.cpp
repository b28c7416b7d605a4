// Kills the update tool with SIGKILL at random moments of a pass of several
// files, as the manifest's save begins, and at once whenever a file is written
// in place, and checks that nothing is ever half-installed: every installed
// file is absent or one complete listed version, the manifest is always a whole
// saved file, and the next pass completes.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/updater/update_test_support.h"
#include "updater/file_manifest.h"

namespace {

using namespace update_test;

constexpr int kTrials = 24;

// The server sends the files at a fixed rate, so a pass cannot end sooner than
// its bytes take at that rate, however fast or loaded the machine is; every
// kill moment is drawn from that span. nginx sleeps after each piece of at
// most kSendPiece bytes, rounding the sleep down to whole milliseconds, so it
// may run up to kRateSlack faster than the rate, and the last piece of each
// file goes out without a wait.
constexpr long kServedBytesPerSecond = 8L * 1024 * 1024;
constexpr long kSendPiece = 128L * 1024;
constexpr double kRateSlack = 1.15;
// How long a trial that kills at the manifest save waits for the save.
constexpr long kSaveWaitUs = 60L * 1000 * 1000;

struct version_file {
  std::string name;
  std::string bytes;
};

// size_seed decides the sizes (seed by default), seed the bytes.
std::vector<version_file> make_version(char seed, int size_seed = -1) {
  if (size_seed < 0) size_seed = seed;
  std::vector<version_file> files = {
      {"client_1", std::string()},      {"lib/core.so", std::string()}, {"lib/deep/assets.pak", std::string()},
      {"tools/helper", std::string()},  {"readme.txt", std::string()},  {"lib/small", std::string()},
  };
  const size_t sizes[] = {3000000, 1500000, 2200000, 600000, 900, 40000};
  std::mt19937 bytes(static_cast<unsigned>(seed));
  for (size_t i = 0; i < files.size(); ++i) {
    // The versions differ in size too, so a mix-up shows either way.
    files[i].bytes.resize(sizes[i] + static_cast<size_t>(size_seed));
    for (char& c : files[i].bytes) c = static_cast<char>(bytes());
  }
  return files;
}

// The shortest time in microseconds the server can take to send these files.
long shortest_pass_us(const std::vector<version_file>& files) {
  double seconds = 0;
  for (const version_file& f : files)
    if (static_cast<long>(f.bytes.size()) > kSendPiece)
      seconds += static_cast<double>(static_cast<long>(f.bytes.size()) - kSendPiece) / kServedBytesPerSecond;
  return static_cast<long>(seconds / kRateSlack * 1e6);
}

constexpr const char* kManifestName = "update_manifest.lst";
const char kManifestHeader[] =
    "# This is an automatically generated file - do not modify\n"
    "# It contains a list of the files currently managed by the\n"
    "# updater.  Changing or deleting it may cause your next\n"
    "# update to download far more things than it needs.\n"
    "\n";

// What ended the wait before a kill.
enum class kill_moment { drawn_time, write_in_place, manifest_save, tool_ended, replaced };

// Watches the folders of the installed files and of the manifest. A sound
// install only ever renames a whole file onto an installed file's name or onto
// the manifest's, so a write to one of those names means a file is being
// written in place, and a kill at that very moment leaves it half-written.
// The manifest's save begins by making a file named after it ("name." and
// more), so a kill there lands inside the save.
class kill_moment_watch {
 public:
  kill_moment_watch(const std::string& base, const std::vector<version_file>& files) {
    fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    names_.insert(kManifestName);
    add_folder(base, "");
    for (const version_file& f : files) {
      size_t slash = f.name.rfind('/');
      names_.insert(f.name);
      if (slash != std::string::npos) add_folder(base, f.name.substr(0, slash + 1));
    }
  }
  ~kill_moment_watch() {
    if (fd_ >= 0) close(fd_);
  }
  kill_moment_watch(const kill_moment_watch&) = delete;
  kill_moment_watch& operator=(const kill_moment_watch&) = delete;

  bool ok() const { return fd_ >= 0 && folders_.size() > 1 && all_added_; }

  // Waits until the deadline, a write in place, the tool's end or, when
  // at_save is set, the start of a manifest save, or, when at_replace is set,
  // an installed file replaced by a rename, whichever comes first.
  kill_moment wait(std::chrono::steady_clock::time_point deadline, bool at_save, child_process* tool,
                   bool at_replace = false) {
    for (;;) {
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return kill_moment::drawn_time;
      // Short slices, so that a tool that ended is noticed.
      auto slice = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20));
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
      timespec timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      pollfd p = {fd_, POLLIN, 0};
      int ready = ppoll(&p, 1, &timeout, nullptr);
      if (ready < 0 && errno != EINTR) return kill_moment::drawn_time;
      if (ready > 0) {
        kill_moment seen = read_events(at_save, at_replace);
        if (seen != kill_moment::drawn_time) return seen;
      } else if (tool->wait_exit(0)) {
        return kill_moment::tool_ended;
      }
    }
  }

 private:
  void add_folder(const std::string& base, const std::string& folder) {
    int wd = inotify_add_watch(fd_, (base + "/" + folder).c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO);
    if (wd < 0) all_added_ = false;
    else folders_[wd] = folder;
  }

  // kill_moment::drawn_time when none of the events asks for a kill.
  kill_moment read_events(bool at_save, bool at_replace) {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    kill_moment seen = kill_moment::drawn_time;
    const std::string save_prefix = std::string(kManifestName) + ".";
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* at = buffer; at < buffer + got;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        auto folder = folders_.find(event->wd);
        if (event->len == 0 || folder == folders_.end()) continue;
        std::string name = folder->second + event->name;
        if (event->mask & IN_MOVED_TO) {
          // A whole file renamed into place: sound, and the moment after
          // which a replaced file and an old manifest disagree.
          if (at_replace && names_.count(name) && name != kManifestName && seen == kill_moment::drawn_time)
            seen = kill_moment::replaced;
          continue;
        }
        if (names_.count(name))
          seen = kill_moment::write_in_place;
        else if (at_save && (event->mask & IN_CREATE) && name.compare(0, save_prefix.size(), save_prefix) == 0 &&
                 seen == kill_moment::drawn_time)
          seen = kill_moment::manifest_save;
      }
    }
    return seen;
  }

  int fd_ = -1;
  bool all_added_ = true;
  std::map<int, std::string> folders_;  // watch descriptor -> folder below base, with its '/'
  std::set<std::string> names_;         // the installed files and the manifest, below base
};

class KillDuringUpdate : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_NETWORK();
    nginx_options paced = update_server::port_80();
    paced.extra_server_config =
        "    limit_rate " + std::to_string(kServedBytesPerSecond) + ";\n    sendfile_max_chunk " +
        std::to_string(kSendPiece) + ";\n";
    server.reset(new update_server(paced));
    ASSERT_TRUE(server->ok()) << server->error_log();
  }

  void publish(const std::vector<version_file>& files) {
    std::string list;
    for (const version_file& f : files) {
      server->put(f.name, f.bytes);
      list += list_line(f.name, f.bytes);
    }
    server->put_list(compress(list));
  }

  std::vector<std::string> tool_args() const {
    return {rym_update_path(), kHost, kRoot, kListName, work.file("exe/update_manifest.lst"), work.file("exe"),
            work.file("exe/download.tmp")};
  }

  temp_dir work;
  std::unique_ptr<update_server> server;
};

TEST_F(KillDuringUpdate, EveryInstalledFileIsWholeAndTheNextPassCompletes) {
  const std::vector<version_file> versions[2] = {make_version(1), make_version(2)};

  // A first pass makes every folder, so that they can be watched.
  publish(versions[0]);
  program_result first = run_tool(tool_args());
  ASSERT_EQ(0, first.status) << first.output;

  const long pass_us = shortest_pass_us(versions[0]);
  ASSERT_GT(pass_us, 200000) << "the paced pass is too short to kill inside";
  unsigned seed = static_cast<unsigned>(std::random_device()());
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay_us(0, pass_us);
  int killed_mid_pass = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    const std::vector<version_file>& current = versions[trial % 2];
    publish(current);
    // Every third trial kills when the manifest's save begins, which comes
    // after the paced span; the others at a moment drawn from that span.
    bool at_save = trial % 3 == 0;
    long delay = at_save ? kSaveWaitUs : delay_us(random);
    kill_moment_watch watch(work.file("exe"), current);
    ASSERT_TRUE(watch.ok()) << "cannot watch the installed folders";

    child_process tool;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tool.start(tool_args(), work.file("tool_output")));
    kill_moment moment = watch.wait(start + std::chrono::microseconds(delay), at_save, &tool);
    static const char* const kMomentText[] = {"at the drawn moment", "at a write in place",
                                              "as the manifest save began", "never: the pass had ended"};
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", killed " +
                 kMomentText[static_cast<int>(moment)] +
                 (at_save ? std::string(", waiting for the manifest save")
                          : ", drawn moment " + std::to_string(delay) + " us") +
                 ", pass of at least " + std::to_string(pass_us) + " us");
    EXPECT_FALSE(at_save && moment == kill_moment::drawn_time) << "no manifest save was seen";
    bool killed = false;
    if (moment != kill_moment::tool_ended && !tool.wait_exit(0)) {
      ASSERT_TRUE(tool.kill_now());
      killed = true;
      ++killed_mid_pass;
    }
    // The server's pace makes every pass outlast the moments drawn for it.
    EXPECT_TRUE(killed || at_save) << "the pass ended before the drawn moment";

    // Every installed file is absent or byte-identical to a listed version.
    for (size_t i = 0; i < current.size(); ++i) {
      bool exists = false;
      std::string bytes = temp_dir::read(work.file("exe/" + current[i].name), &exists);
      if (!exists) continue;
      EXPECT_TRUE(bytes == versions[0][i].bytes || bytes == versions[1][i].bytes)
          << current[i].name << " holds " << bytes.size() << " bytes of no listed version";
    }
    // The manifest, when there is one, is a whole saved file (its header, a
    // last line end) and loads without a syntax error.
    bool manifest_exists = false;
    std::string manifest_text = temp_dir::read(work.file("exe/update_manifest.lst"), &manifest_exists);
    if (manifest_exists) {
      EXPECT_EQ(0u, manifest_text.find(kManifestHeader)) << "a manifest of " << manifest_text.size() << " bytes";
      EXPECT_TRUE(!manifest_text.empty() && manifest_text.back() == '\n');
      log_capture log;
      rym_file_manifest manifest;
      EXPECT_GE(manifest.load_file(work.file("exe/update_manifest.lst").c_str()), 0) << log.text();
    }

    // The next pass completes and installs everything.
    program_result next = run_tool(tool_args());
    ASSERT_EQ(0, next.status) << next.output;
    for (const version_file& f : current)
      ASSERT_TRUE(file_holds(work.file("exe/" + f.name), f.bytes));
    rym_file_manifest manifest;
    EXPECT_EQ(static_cast<int>(current.size()), manifest.load_file(work.file("exe/update_manifest.lst").c_str()));
  }
  // The kills must land inside a pass, or the test would prove little.
  EXPECT_GE(killed_mid_pass, kTrials / 2);
}

// A pass towards version 2 is killed right after it has replaced its first
// file, before any periodic save; then the server goes back to version 1. The
// versions have the same sizes, so only the manifest can tell a replaced file
// from an old one: the next pass must fetch every file the killed pass may
// have replaced, and end with version 1 everywhere.
TEST_F(KillDuringUpdate, ARollbackAfterAKilledPassRestoresEveryFile) {
  const std::vector<version_file> old_version = make_version(1, 1);
  const std::vector<version_file> new_version = make_version(2, 1);
  publish(old_version);
  program_result first = run_tool(tool_args());
  ASSERT_EQ(0, first.status) << first.output;
  for (int trial = 1; trial <= 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    publish(new_version);
    kill_moment_watch watch(work.file("exe"), new_version);
    ASSERT_TRUE(watch.ok()) << "cannot watch the installed folders";
    child_process tool;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tool.start(tool_args(), work.file("tool_output")));
    kill_moment moment = watch.wait(start + std::chrono::seconds(60), false, &tool, true);
    ASSERT_EQ(kill_moment::replaced, moment) << temp_dir::read(work.file("tool_output"));
    ASSERT_TRUE(tool.kill_now());
    int replaced = 0;
    for (size_t i = 0; i < new_version.size(); ++i)
      replaced += temp_dir::read(work.file("exe/" + new_version[i].name)) == new_version[i].bytes;
    EXPECT_GE(replaced, 1);

    publish(old_version);
    program_result next = run_tool(tool_args());
    ASSERT_EQ(0, next.status) << next.output;
    for (const version_file& f : old_version) EXPECT_TRUE(file_holds(work.file("exe/" + f.name), f.bytes)) << f.name;
    program_result again = run_tool(tool_args());
    EXPECT_EQ("files to update 0, updated 0, download failures 0, other failures 0, bytes updated 0\n", again.output);
  }
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
