// The update lock as a player meets it: a "lock.tmp" the launcher cannot use
// at all (left to root by a start with sudo, a link to nowhere) is no other
// launcher, so the installed client starts without an update and the log
// names the real reason; a lock another process holds still ends in the
// give-up. Run as a plain user where the case needs one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

const std::string kInstalled = "quenvale_client_1.099";
const std::string kServed = "quenvale_client_1.100";
constexpr uid_t kPlayer = 1000;
constexpr int kRunMs = 30000;

const char* const kGiveUp =
    "\nSorry, it looks like there's another version of the launcher downloading\n"
    "updates right now.  Please try again when it's finished.\n\n";

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct lock_case {
  const char* name;
  uid_t user;           // the launcher's user; 0 is root
  bool root_owned;      // "lock.tmp" owned by root with mode 0600
  bool dangling_link;   // "lock.tmp" a link into a folder that does not exist
  bool held;            // another process holds the lock
  const char* reason;   // the strerror text logged; nullptr: the give-up
};

void PrintTo(const lock_case& c, std::ostream* out) { *out << c.name; }

class launcher_lock_test : public launcher_e2e::fixture, public testing::WithParamInterface<lock_case> {};

TEST_P(launcher_lock_test, an_unusable_lock_boots_the_installed_client_and_a_held_one_gives_up) {
  const lock_case& c = GetParam();
  // The server offers a newer build: a pass would fetch and boot it.
  const std::string installed = launcher_e2e::client_image("installed 1.099");
  const std::string served = launcher_e2e::client_image("served 1.100");
  update_test::update_server server;
  server.put(kServed, served);
  server.put_list(update_test::compress(update_test::list_line(kServed, served)));
  ASSERT_TRUE(server.ok()) << server.error_log();
  home.install(kInstalled, installed);
  home.write_manifest({{kInstalled, installed}});
  const std::string lock = home.executables() + "/lock.tmp";
  if (c.held || c.root_owned) home.write("executables/lock.tmp", "");
  if (c.user != 0) {
    ASSERT_TRUE(launcher_e2e::give_tree_to(home.path(), c.user));
  }
  if (c.root_owned) {
    ASSERT_EQ(chown(lock.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
  }
  if (c.dangling_link) {
    ASSERT_EQ(symlink((home.path() + "/gone/lock.tmp").c_str(), lock.c_str()), 0);
  }
  vorl_unique_fd holder;
  if (c.held) {
    holder.reset(open(lock.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(holder.valid());
    ASSERT_EQ(lockf(holder.get(), F_TLOCK, 0), 0);
  }

  launcher_run run;
  launcher_run::options o;
  o.user = c.user;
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
    testing::Values(lock_case{"owned_by_root", kPlayer, true, false, false, "Permission denied"},
                    lock_case{"dangling_link", 0, false, true, false, "No such file or directory"},
                    lock_case{"held_by_another_process", kPlayer, false, false, true, nullptr}),
    [](const testing::TestParamInfo<lock_case>& info) { return std::string(info.param.name); });

}  // namespace

LAUNCHER_E2E_MAIN()
