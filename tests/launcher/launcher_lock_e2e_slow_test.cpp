// The update lock as a player meets it: a "lock.tmp" the launcher cannot use
// at all (left to root by a start with sudo, a link to nowhere, a folder on a
// read-only mount or on a filesystem without locks) is no other launcher, so
// the installed client starts without an update and the log names the real
// reason; a lock another process holds still ends in the give-up. Run as a
// plain user where the case needs one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/unique_fd.h"
#include "tests/launcher/launcher_e2e.h"
#include "tests/updater/update_test_support.h"

namespace {

using launcher_e2e::home_dir;
using launcher_e2e::kVersion;
using launcher_e2e::launcher_run;
using launcher_e2e::manifest_text;
using launcher_e2e::read_only_mount;

const std::string kInstalled = "quenvale_client_1.099";
const std::string kServed = "quenvale_client_1.100";
constexpr uid_t kPlayer = 1000;
using launcher_e2e::kRunMs;

const char* const kGiveUp =
    "\nSorry, it looks like there's another version of the launcher downloading\n"
    "updates right now.  Please try again when it's finished.\n\n";

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

enum class lock_state {
  held,                // another process holds the lock
  root_owned,          // "lock.tmp" owned by root with mode 0600
  dangling_link,       // "lock.tmp" a link into a folder that does not exist
  read_only_folder,    // the executables folder on a read-only mount, the client executable
  no_locks,            // the executables folder on a filesystem without locks
};

struct lock_case {
  const char* name;
  uid_t user;           // the launcher's user; 0 is root
  lock_state state;
  bool server_up;       // the server offers a newer build
  const char* reason;   // the strerror text logged; nullptr: the give-up
};

void PrintTo(const lock_case& c, std::ostream* out) { *out << c.name; }

class launcher_lock_test : public launcher_e2e::fixture, public testing::WithParamInterface<lock_case> {};

TEST_P(launcher_lock_test, an_unusable_lock_boots_the_installed_client_and_a_held_one_gives_up) {
  const lock_case& c = GetParam();
  // The server, when up, offers a newer build: a pass would fetch and boot it.
  const std::string installed = launcher_e2e::client_image("installed 1.099");
  const std::string served = launcher_e2e::client_image("served 1.100");
  std::unique_ptr<update_test::update_server> server;
  if (c.server_up) {
    server.reset(new update_test::update_server);
    server->put(kServed, served);
    server->put_list(update_test::compress(update_test::list_line(kServed, served)));
    ASSERT_TRUE(server->ok()) << server->error_log();
  }
  home.install(kInstalled, installed);
  home.write_manifest({{kInstalled, installed}});
  const std::string lock = home.executables() + "/lock.tmp";
  const std::string client = home.executables() + "/" + kInstalled;
  if (c.state == lock_state::held || c.state == lock_state::root_owned) home.write("executables/lock.tmp", "");
  // Made executable by an earlier start, as the boot leaves it, before the
  // folder became read-only.
  if (c.state == lock_state::read_only_folder) {
    ASSERT_EQ(chmod(client.c_str(), 0700), 0);
  }
  if (c.user != 0) {
    ASSERT_TRUE(launcher_e2e::give_tree_to(home.path(), c.user));
  }
  if (c.state == lock_state::root_owned) {
    ASSERT_EQ(chown(lock.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
  }
  if (c.state == lock_state::dangling_link) {
    ASSERT_EQ(symlink((home.path() + "/gone/lock.tmp").c_str(), lock.c_str()), 0);
  }
  vorl_unique_fd holder;
  if (c.state == lock_state::held) {
    holder.reset(open(lock.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(holder.valid());
    ASSERT_EQ(lockf(holder.get(), F_TLOCK, 0), 0);
  }
  std::unique_ptr<read_only_mount> read_only;
  if (c.state == lock_state::read_only_folder) {
    read_only.reset(new read_only_mount(home.executables()));
    ASSERT_EQ(read_only->problem(), "");
  }

  launcher_run run;
  launcher_run::options o;
  o.user = c.user;
  if (c.state == lock_state::no_locks) {
    o.environment = update_test::preload_environment(QV_LOCKLESS_FOLDER_PRELOAD);
    o.environment.push_back("QV_LOCKLESS_FOLDER=" + home.executables());
  }
  ASSERT_TRUE(run.start(home, {}, o));
  ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
  const std::string log = home.log();
  struct stat log_stat;
  ASSERT_EQ(stat(home.file("morvik_launcher_log.txt").c_str(), &log_stat), 0);
  EXPECT_EQ(log_stat.st_uid, c.user) << "the launcher ran as another user";
  EXPECT_NE(access((home.executables() + "/" + kServed).c_str(), F_OK), 0) << "a pass ran without the lock";

  if (!c.reason) {
    EXPECT_GE(run.seconds(), 3.0);
    EXPECT_NE(log.find(kGiveUp), std::string::npos) << log;
    EXPECT_EQ(log.find("Unable to use the update lock"), std::string::npos) << log;
    EXPECT_FALSE(run.record().present) << "a client was booted";
    return;
  }
  const std::string reason =
      "Unable to use the update lock '" + lock + "' - " + c.reason + "; starting without an update.\n";
  EXPECT_EQ(count(log, reason), 1u) << log;
  EXPECT_EQ(log.find("Sorry"), std::string::npos) << log;
  if (c.state == lock_state::read_only_folder) {
    // Still said, though the client is started as it stands.
    EXPECT_EQ(count(log, "Error in vorl_boot_exec(), chmod failed.  Return code -1, error code " +
                             std::to_string(EROFS) + ". Filename: " + client + "\n"),
              1u)
        << log;
  }
  // Booted at the usual time: the first tick past 1000 ms.
  EXPECT_GE(run.seconds(), 1.0);
  const launcher_e2e::client_record r = run.record();
  ASSERT_TRUE(r.present) << "the installed client was not booted\n" << run.err() << log;
  EXPECT_EQ(r.args, (std::vector<std::string>{kInstalled, "-l", kVersion}));
  EXPECT_EQ(r.pid, run.pid());
  EXPECT_EQ(home.read("bootname.txt"), kInstalled + "\n");
  EXPECT_EQ(home.read("executables/update_manifest.lst"), manifest_text({{kInstalled, installed}}));
}

INSTANTIATE_TEST_SUITE_P(
    cases, launcher_lock_test,
    testing::Values(
        lock_case{"owned_by_root", kPlayer, lock_state::root_owned, true, "Permission denied"},
        lock_case{"dangling_link", 0, lock_state::dangling_link, true, "No such file or directory"},
        lock_case{"held_by_another_process", kPlayer, lock_state::held, true, nullptr},
        lock_case{"read_only_folder", kPlayer, lock_state::read_only_folder, true, "Read-only file system"},
        lock_case{"read_only_folder_server_down", kPlayer, lock_state::read_only_folder, false,
                  "Read-only file system"},
        lock_case{"filesystem_without_locks", 0, lock_state::no_locks, true, "No locks available"}),
    [](const testing::TestParamInfo<lock_case>& info) { return std::string(info.param.name); });

}  // namespace

LAUNCHER_E2E_MAIN()
