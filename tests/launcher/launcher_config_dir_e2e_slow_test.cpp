// A player who moved the configuration folder to another disk and left a
// symbolic link in its place keeps it: with the server down, the client
// installed behind the link is booted and the saved beta flag still holds.
// A link that another user can re-point, in a shared folder such as /tmp,
// leads the launcher to nothing of theirs. A home other users can write to
// is refused, and the launcher says why, in lines no folder name can forge.
#include <limits.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/unique_fd.h"
#include "tests/common/private_accounts.h"
#include "tests/support/path_checks.h"

#include <gtest/gtest.h>

#include "tests/launcher/launcher_e2e.h"

namespace {

using launcher_e2e::config_text;
using launcher_e2e::kVersion;
using launcher_e2e::home_dir;
using launcher_e2e::launcher_run;

const std::string kBeta = "quenvale_client_1.100_beta";
const std::string kPlain = "quenvale_client_1.100";
using launcher_e2e::kRunMs;
constexpr uid_t kPlayer = 1000;
constexpr uid_t kOther = 1001;

// The names of the files opened in one folder from the watch's start on.
class open_watch {
 public:
  explicit open_watch(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    ok_ = fd_.valid() && inotify_add_watch(fd_.get(), folder.c_str(), IN_OPEN) >= 0;
  }
  bool ok() const { return ok_; }
  std::set<std::string> opened() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (ssize_t got; (got = read(fd_.get(), buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        if (event->len > 0) names_.insert(event->name);
      }
    }
    return names_;
  }

 private:
  vorl_unique_fd fd_;
  bool ok_ = false;
  std::set<std::string> names_;
};

using launcher_config_dir_test = launcher_e2e::fixture;

TEST_F(launcher_config_dir_test, a_linked_folder_in_the_home_is_used_with_its_clients_and_beta_flag) {
  temp_dir other_disk;
  const std::string moved = other_disk.file("Quenvale");
  ASSERT_EQ(mkdir(moved.c_str(), 0700), 0);
  ASSERT_EQ(symlink(moved.c_str(), home.config().c_str()), 0);
  // Written through the link, as the launcher left them before the move.
  const std::string beta = launcher_e2e::client_image("beta 1.100");
  const std::string plain = launcher_e2e::client_image("plain 1.100");
  home.install(kBeta, beta);
  home.install(kPlain, plain);
  home.write_manifest({{kBeta, beta}, {kPlain, plain}});
  home.write("launcher.cfg", config_text(1));

  // No update server: the pass cannot reach it and the boot uses what is installed.
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();

  const launcher_e2e::client_record r = run.record();
  ASSERT_TRUE(r.present) << "no client was booted\n" << run.err() << home.log();
  // Beta mode kept: the beta build sorts first and is booted.
  EXPECT_EQ(r.args, (std::vector<std::string>{kBeta, "-l", kVersion}));
  EXPECT_EQ(temp_dir::read(moved + "/launcher.cfg"), config_text(1));
  EXPECT_EQ(temp_dir::read(moved + "/bootname.txt"), kBeta + "\n");
  EXPECT_NE(temp_dir::read(moved + "/morvik_launcher_log.txt").find("Error fetching update file"), std::string::npos);
  struct stat st;
  ASSERT_EQ(lstat(home.config().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  for (const char* name : {".Quenvale", "Quenvale"})
    EXPECT_NE(access((run.work_dir() + "/" + name).c_str(), F_OK), 0) << name << " made in the working folder";
}

// Another disk: a file system of its own (a tmpfs in the test's private mount
// namespace), the player's, reached from a plain user's home by a link.
TEST_F(launcher_config_dir_test, a_link_to_the_players_folder_on_another_disk_is_used) {
  temp_dir other_disk;
  ASSERT_EQ(mount("tmpfs", other_disk.path().c_str(), "tmpfs", 0,
                  ("mode=0700,uid=" + std::to_string(kPlayer) + ",gid=" + std::to_string(kPlayer)).c_str()),
            0);
  const std::string moved = other_disk.file("Quenvale");
  ASSERT_EQ(mkdir(moved.c_str(), 0700), 0);
  ASSERT_EQ(symlink(moved.c_str(), home.config().c_str()), 0);
  const std::string plain = launcher_e2e::client_image("plain 1.100");
  home.install(kPlain, plain);
  home.write_manifest({{kPlain, plain}});
  struct stat disk, home_stat;
  ASSERT_EQ(stat(moved.c_str(), &disk), 0);
  ASSERT_EQ(stat(home.path().c_str(), &home_stat), 0);
  ASSERT_NE(disk.st_dev, home_stat.st_dev) << "the tmpfs is no other disk";
  ASSERT_TRUE(launcher_e2e::give_tree_to(home.path(), kPlayer));
  ASSERT_TRUE(launcher_e2e::give_tree_to(other_disk.path(), kPlayer));

  launcher_run run;
  launcher_run::options o;
  o.user = kPlayer;
  ASSERT_TRUE(run.start(home, {}, o));
  const int status = run.finish(kRunMs);
  const std::string log = temp_dir::read(moved + "/morvik_launcher_log.txt");
  ASSERT_EQ(status, 0) << run.err() << log;
  const launcher_e2e::client_record r = run.record();
  ASSERT_TRUE(r.present) << "no client was booted\n" << run.err() << log;
  EXPECT_EQ(r.args, (std::vector<std::string>{kPlain, "-l", kVersion}));
  EXPECT_EQ(temp_dir::read(moved + "/bootname.txt"), kPlain + "\n");
  EXPECT_NE(log.find("Error fetching update file"), std::string::npos) << log;
  for (const char* name : {".Quenvale", "Quenvale"})
    EXPECT_NE(access((run.work_dir() + "/" + name).c_str(), F_OK), 0) << name << " made in the working folder";
  umount2(other_disk.path().c_str(), MNT_DETACH);
}

// ~/.Quenvale leads through a link in a shared sticky folder, which another
// user made, first to the player's own folder and, once the window shows, to
// a folder of theirs with their manifest and client. Nothing of theirs may be
// read, written or run: the launcher keeps out of the shared folder.
TEST_F(launcher_config_dir_test, a_link_another_user_re_points_leads_to_nothing_of_theirs) {
  const std::string theirs_name = "quenvale_client_1.101";  // newer: it would be booted first
  // The player's folder, moved into the home; the link to it replaces it.
  const std::string mine = home.path() + "/quenvale";
  const std::string plain = launcher_e2e::client_image("plain 1.100");
  home.install(kPlain, plain);
  home.write_manifest({{kPlain, plain}});
  ASSERT_EQ(rename(home.config().c_str(), mine.c_str()), 0);
  temp_dir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  const std::string planted = shared.file("quenvale");
  ASSERT_EQ(symlink(planted.c_str(), home.config().c_str()), 0);
  ASSERT_TRUE(launcher_e2e::give_tree_to(home.path(), kPlayer));
  ASSERT_EQ(symlink(mine.c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), kOther, kOther), 0);

  // Theirs: open to the player, so that anything the launcher does there works.
  temp_dir their_disk;
  const std::string theirs = their_disk.file("quenvale");
  const std::string their_client = launcher_e2e::client_image("other user's 1.101");
  their_disk.write("quenvale/executables/" + theirs_name, their_client);
  their_disk.write("quenvale/executables/update_manifest.lst",
                   launcher_e2e::manifest_text({{theirs_name, their_client}}));
  ASSERT_TRUE(launcher_e2e::give_tree_to(their_disk.path(), kOther));
  for (const std::string& folder : {their_disk.path(), theirs, theirs + "/executables"})
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  for (const std::string& file : {theirs + "/executables/" + theirs_name, theirs + "/executables/update_manifest.lst"})
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
  open_watch their_opens(theirs + "/executables");
  ASSERT_TRUE(their_opens.ok());

  launcher_run run;
  launcher_run::options o;
  o.user = kPlayer;
  ASSERT_TRUE(run.start(home, {}, o));
  ASSERT_FALSE(launcher_e2e::wait_for_window(kRunMs).empty()) << run.err();
  const std::string repointed = planted + ".new";
  ASSERT_EQ(symlink(theirs.c_str(), repointed.c_str()), 0);
  ASSERT_EQ(lchown(repointed.c_str(), kOther, kOther), 0);
  ASSERT_EQ(rename(repointed.c_str(), planted.c_str()), 0);
  EXPECT_GE(run.finish(kRunMs), 0) << run.err();

  EXPECT_EQ(their_opens.opened(), std::set<std::string>()) << "files of theirs opened";
  EXPECT_EQ(folder_entries(theirs), (std::vector<std::string>{"executables"})) << "written into their folder";
  EXPECT_EQ(folder_entries(theirs + "/executables").size(), 2u) << "written into their folder";
  const launcher_e2e::client_record r = run.record();
  EXPECT_FALSE(r.present && !r.args.empty() && r.args[0] == theirs_name) << "their client was run";
  // Not even tried: the log, in whichever folder the launcher kept, never
  // names their client.
  for (const std::string& log : {mine + "/morvik_launcher_log.txt", run.work_dir() + "/.Quenvale/morvik_launcher_log.txt"})
    EXPECT_EQ(temp_dir::read(log).find(theirs_name), std::string::npos) << temp_dir::read(log);
}

std::string refused(const std::string& candidate, const std::string& why) {
  return "Warning in vorl_client_check_config_directory(), cannot use '" + candidate + "': " + why + ".\n";
}

// The launcher's fall-back in the shared /tmp, at its real name: /tmp here
// is the test program's own (see launcher_e2e.h), so no other suite on the
// machine makes or reads this folder while a test uses it.
const std::string kSharedFallback = "/tmp/Quenvale";

// Removes the fall-back folder a test made, so the next test starts without it.
struct remove_shared_fallback {
  ~remove_shared_fallback() {
    if (system(("rm -rf '" + kSharedFallback + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << kSharedFallback;
  }
};

// Two players whose homes an administrator gave the shared group users, mode
// 2775, each started from the home as a desktop does: any member of users
// could replace what the homes hold, so both are refused. The first player's
// launcher falls back to /tmp/Quenvale, the second's finds it the first's and
// gives up; each must say why for every folder refused, on its output and in
// the log of the folder it uses.
TEST_F(launcher_config_dir_test, homes_of_a_shared_group_are_refused_with_the_reason) {
  struct stat st;
  ASSERT_NE(lstat(kSharedFallback.c_str(), &st), 0) << kSharedFallback << " is left from an earlier test";
  private_accounts accounts("anna:x:1000:1000::/home/anna:/bin/sh\nbob:x:1001:1001::/home/bob:/bin/sh\n",
                            "anna:x:1000:\nbob:x:1001:\nusers:x:100:anna,bob\n");
  ASSERT_TRUE(accounts.mount_over_system()) << strerror(errno);
  const remove_shared_fallback cleanup;
  const home_dir& annas = home;
  const home_dir bobs;
  for (const auto& player : {std::make_pair(&annas, kPlayer), std::make_pair(&bobs, kOther)}) {
    ASSERT_TRUE(launcher_e2e::give_tree_to(player.first->path(), player.second));
    ASSERT_EQ(chown(player.first->path().c_str(), player.second, 100), 0);
    ASSERT_EQ(chmod(player.first->path().c_str(), 02775), 0);
  }
  const auto shared_group = [](const home_dir& h) {
    return "the folder '" + h.path() + "' is writable by group users (gid 100)";
  };

  launcher_run first;
  launcher_run::options o;
  o.user = kPlayer;
  o.start_folder = annas.path();
  ASSERT_TRUE(first.start(annas, {}, o));
  EXPECT_EQ(first.finish(kRunMs), 0) << first.err() << first.out();
  const std::string annas_reasons =
      refused(annas.config(), shared_group(annas)) + refused(".Quenvale", shared_group(annas));
  EXPECT_EQ(first.out(), annas_reasons);
  const std::string annas_log = temp_dir::read(kSharedFallback + "/morvik_launcher_log.txt");
  EXPECT_EQ(annas_log.find(annas_reasons), 0u) << annas_log;
  ASSERT_EQ(lstat(kSharedFallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kPlayer);
  EXPECT_NE(lstat(annas.config().c_str(), &st), 0) << "the refused home was written";

  launcher_run second;
  o.user = kOther;
  o.start_folder = bobs.path();
  ASSERT_TRUE(second.start(bobs, {}, o));
  EXPECT_EQ(second.finish(kRunMs), 1) << second.err();
  const std::string annas_fallback =
      "'" + kSharedFallback + "' in the shared folder '/tmp' belongs to user anna (uid 1000)";
  EXPECT_EQ(second.out(), refused(bobs.config(), shared_group(bobs)) + refused(".Quenvale", shared_group(bobs)) +
                              refused(kSharedFallback, annas_fallback) + refused("Quenvale", shared_group(bobs)) +
                              "vorl_client_set_up_config_directory() - Giving up.  Cannot create config directory.\n"
                              "Boot failed, unable to get at system config directory.\n");
  EXPECT_EQ(folder_entries(bobs.path()), std::vector<std::string>()) << "the refused home was written";
}

// A folder another user made in a shared sticky folder (as /tmp is), its name
// a line of his choosing between line feeds. A player starts the launcher
// there, her home refused: the reason that names his folder is one line, the
// name escaped, on her output and in her log; his line is never one of them.
TEST_F(launcher_config_dir_test, a_folder_name_forges_no_line_of_the_reports) {
  struct stat st;
  ASSERT_NE(lstat(kSharedFallback.c_str(), &st), 0) << kSharedFallback << " is left from an earlier test";
  private_accounts accounts("anna:x:1000:1000::/home/anna:/bin/sh\nbob:x:1001:1001::/home/bob:/bin/sh\n",
                            "anna:x:1000:\nbob:x:1001:\n");
  ASSERT_TRUE(accounts.mount_over_system()) << strerror(errno);
  const remove_shared_fallback cleanup;
  temp_dir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  // One of the launcher's own lines (a name holds no slash).
  const std::string forged = "vorl_client_set_up_config_directory() - Giving up.  Cannot create config directory.";
  const std::string theirs = shared.file("x\n" + forged + "\n");
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  ASSERT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
  ASSERT_TRUE(launcher_e2e::give_tree_to(home.path(), kPlayer));
  ASSERT_EQ(chmod(home.path().c_str(), 0757), 0);

  launcher_run run;
  launcher_run::options o;
  o.user = kPlayer;
  o.start_folder = theirs;
  ASSERT_TRUE(run.start(home, {}, o));
  EXPECT_EQ(run.finish(kRunMs), 0) << run.err() << run.out();
  const std::string reasons =
      refused(home.config(), "the folder '" + home.path() + "' is writable by others") +
      refused(".Quenvale", "'" + shared.path() + "/x\\n" + forged + "\\n' in the shared folder '" + shared.path() +
                               "' belongs to user bob (uid 1001)");
  EXPECT_EQ(run.out(), reasons);
  const std::string log = temp_dir::read(kSharedFallback + "/morvik_launcher_log.txt");
  EXPECT_EQ(log.find(reasons), 0u) << log;
  for (const std::string& text : {run.out(), log})
    EXPECT_EQ(("\n" + text).find("\n" + forged + "\n"), std::string::npos) << "a line of his:\n" << text;
}

// An access list of a 0755 folder with one more writer named: the mode then
// shows 0775.
std::string access_list_naming_a_writer(uint32_t writer) {
  return access_list_bytes({{0x01, 7, access_list_no_id},
                            {0x02, 7, writer},
                            {0x04, 5, access_list_no_id},
                            {0x10, 7, access_list_no_id},
                            {0x20, 5, access_list_no_id}});
}

// A home that looks closed by the rules of its mode alone, yet another user
// can write to: then that user could swap ~/.Quenvale for a link of theirs
// while the launcher runs. Refused with the reason, and the folder in the
// player's working folder used.
TEST_F(launcher_config_dir_test, a_home_another_user_can_write_to_is_refused) {
  struct home_case {
    const char* name;
    const char* passwd;
    const char* group;
    gid_t home_group;
    bool access_list;  // 0755 with bob named as a writer, else 0775
    const char* why;   // after the home's path
  };
  const home_case cases[] = {
      {"a 0775 home of users, every account's primary group",
       "anna:x:1000:100::/home/anna:/bin/sh\nbob:x:1001:100::/home/bob:/bin/sh\n", "users:x:100:\n", 100, false,
       "is writable by group users (gid 100)"},
      {"a 0755 home whose access list lets another user write",
       "anna:x:1000:1000::/home/anna:/bin/sh\nbob:x:1001:1001::/home/bob:/bin/sh\n", "anna:x:1000:\nbob:x:1001:\n",
       1000, true, "lets user bob (uid 1001) write through its access list"},
  };
  for (const home_case& c : cases) {
    SCOPED_TRACE(c.name);
    private_accounts accounts(c.passwd, c.group);
    ASSERT_TRUE(accounts.mount_over_system()) << strerror(errno);
    const home_dir players;
    ASSERT_TRUE(launcher_e2e::give_tree_to(players.path(), kPlayer));
    ASSERT_EQ(chown(players.path().c_str(), kPlayer, c.home_group), 0);
    ASSERT_EQ(chmod(players.path().c_str(), c.access_list ? 0755 : 0775), 0);
    if (c.access_list) {
      const std::string list = access_list_naming_a_writer(kOther);
      ASSERT_EQ(setxattr(players.path().c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0)
          << strerror(errno);
    }

    launcher_run run;
    launcher_run::options o;
    o.user = kPlayer;
    ASSERT_TRUE(run.start(players, {}, o));
    EXPECT_EQ(run.finish(kRunMs), 0) << run.err();
    const std::string reason = refused(players.config(), "the folder '" + players.path() + "' " + c.why);
    EXPECT_EQ(run.out(), reason);
    const std::string log = temp_dir::read(run.work_dir() + "/.Quenvale/morvik_launcher_log.txt");
    EXPECT_EQ(log.find(reason), 0u) << log;
    EXPECT_EQ(folder_entries(players.path()), std::vector<std::string>()) << "the refused home was written";
  }
}

}  // namespace

LAUNCHER_E2E_MAIN()
