// The configuration directory: each case runs in a forked child, where the
// process-wide choice is still unmade, with its own HOME, working directory
// and a unique base name (the candidate under "/tmp/" is removed afterwards).
#include "support/config_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "tests/common/hidden_proc.h"
#include "tests/common/log_capture.h"
#include "tests/common/private_accounts.h"
#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"

// Stand-in for mkdirat in this test program: armed with a name, it swaps the
// folder it has just made for a link to a target, as another user may between
// the creation of a folder in a shared place and the open that follows. Once.
namespace mkdirat_swap {
std::string name, target;
bool done = false;
}  // namespace mkdirat_swap

extern "C" int mkdirat(int folder, const char* path, mode_t mode) {
  const int result = static_cast<int>(syscall(SYS_mkdirat, folder, path, mode));
  if (result == 0 && !mkdirat_swap::done && mkdirat_swap::name == path) {
    mkdirat_swap::done = unlinkat(folder, path, AT_REMOVEDIR) == 0 &&
                         symlinkat(mkdirat_swap::target.c_str(), folder, path) == 0;
  }
  return result;
}

namespace {

// The player of the cases with accounts of their own: anna.
constexpr uid_t anna = 2000;

// Bind mounts made in a forked child's own mount namespace, gone with it.
bool in_own_mount_namespace() {
  return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string unique_base_name() {
  static int counter = 0;
  return "qvcfg-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// One case: a folder for the home directory and one for the working
// directory, a unique base name, and cleanup of "/tmp/" + name.
class config_dir : public testing::Test {
 protected:
  void SetUp() override {
    name_ = unique_base_name();
    home_ = root_.file("home");
    cwd_ = root_.file("cwd");
    ASSERT_EQ(0, mkdir(home_.c_str(), 0700));
    ASSERT_EQ(0, mkdir(cwd_.c_str(), 0700));
  }
  void TearDown() override {
    std::string in_tmp = "/tmp/" + name_;
    if (system(("rm -rf '" + in_tmp + "'").c_str()) != 0) ADD_FAILURE() << "cannot remove " << in_tmp;
  }

  // Runs body in a forked child with HOME and the working directory set;
  // failures inside it are printed by the child and fail the test here.
  template <typename Body>
  void in_fresh_process(const char* home, Body body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (home)
        setenv("HOME", home, 1);
      else
        unsetenv("HOME");
      if (chdir(cwd_.c_str()) != 0) _exit(3);
      body();
      fflush(nullptr);
      _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "a check in the child failed (see above)";
  }

  std::string checking(const std::string& path, bool failed) {
    return "Checking config directory: " + path + (failed ? " [FAIL]" : "") + "\n";
  }
  std::string got(const std::string& path) {
    return "vorl_client_set_up_config_directory() - got final config directory '" + path + "'\n";
  }
  // The default-level report of a refused candidate: what on the way failed, and why.
  static std::string refused(const std::string& candidate, const std::string& why) {
    return "Warning in vorl_client_check_config_directory(), cannot use '" + candidate + "': " + why + ".\n";
  }

  // The set-up as anna (the effective user) with these accounts and HOME:
  // her home's hidden folder is used and nothing reported (why empty), or it
  // is refused first, with why after the path of the folder refused (the
  // home, or the hidden folder itself when the case made it).
  void expect_annas_home(private_accounts& accounts, const std::string& home, const std::string& why,
                         bool hidden_folder_refused = false) {
    const std::string candidate = home + "/." + name_;
    const std::string refused_folder = hidden_folder_refused ? candidate : home;
    if (system(("rm -rf '/tmp/" + name_ + "'").c_str()) != 0) FAIL();
    in_fresh_process(home.c_str(), [&] {
      ASSERT_TRUE(in_own_mount_namespace() && accounts.mount_over_system()) << strerror(errno);
      ASSERT_EQ(0, seteuid(anna));
      log_capture log(1);
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      if (why.empty()) {
        EXPECT_EQ(candidate, vorl_client_get_config_directory());
        EXPECT_EQ("", log.text());
        return;
      }
      EXPECT_NE(candidate, vorl_client_get_config_directory());
      EXPECT_EQ(0u, log.text().find(refused(candidate, "the folder '" + refused_folder + "' " + why))) << log.text();
    });
    if (!hidden_folder_refused) {
      EXPECT_EQ(why.empty(), path_exists(candidate));
    }
  }

  temp_dir root_;
  std::string name_, home_, cwd_;
};

TEST_F(config_dir, without_home_nothing_is_tried) {
  in_fresh_process(nullptr, [&] {
    log_capture log(3);
    EXPECT_EQ(0, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_EQ(nullptr, vorl_client_get_config_directory());
    EXPECT_EQ(
        "Error in vorl_client_set_up_config_directory(), unable to fetch home directory - please "
        "set HOME environment variable and restart.\n",
        log.text());
  });
  EXPECT_FALSE(path_exists(cwd_ + "/." + name_));
  EXPECT_FALSE(path_exists(cwd_ + "/" + name_));
  EXPECT_FALSE(path_exists("/tmp/" + name_));
}

TEST_F(config_dir, writable_home_gives_the_hidden_folder_there) {
  in_fresh_process(home_.c_str(), [&] {
    std::string expected = home_ + "/." + name_;
    {
      log_capture quiet(1);  // success writes nothing at the default level
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      EXPECT_EQ("", quiet.text());
    }
    ASSERT_NE(nullptr, vorl_client_get_config_directory());
    EXPECT_EQ(expected, vorl_client_get_config_directory());
    EXPECT_EQ(0700u, path_mode(expected));
    EXPECT_EQ(1, vorl_client_cd_to_config_directory());
    char here[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    struct stat a, b;
    ASSERT_EQ(0, stat(here, &a));
    ASSERT_EQ(0, stat(expected.c_str(), &b));
    EXPECT_EQ(a.st_ino, b.st_ino);
  });
}

TEST_F(config_dir, verbose_report_of_a_successful_set_up) {
  in_fresh_process(home_.c_str(), [&] {
    log_capture log(3);
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    std::string path = home_ + "/." + name_;
    EXPECT_EQ(checking(path, false) + got(path), log.text());
  });
}

TEST_F(config_dir, unusable_home_falls_back_to_the_relative_hidden_folder) {
  in_fresh_process("/dev/null", [&] {
    log_capture log(3);
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_STREQ(("." + name_).c_str(), vorl_client_get_config_directory());
    EXPECT_EQ(checking("/dev/null/." + name_, true) + refused("/dev/null/." + name_, "'/dev/null' is not a folder") +
                  checking("." + name_, false) + got("." + name_),
              log.text());
  });
  EXPECT_TRUE(path_is_dir(cwd_ + "/." + name_));
  EXPECT_EQ(0700u, path_mode(cwd_ + "/." + name_));
}

TEST_F(config_dir, each_fall_back_candidate_in_turn) {
  // Home is a regular file; ".name" in the working directory is a file too.
  std::string home_file = root_.file("home_file");
  root_.write("home_file", "x");
  root_.write("cwd/." + name_, "x");
  in_fresh_process(home_file.c_str(), [&] {
    log_capture log(3);
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_EQ("/tmp/" + name_, vorl_client_get_config_directory());
    EXPECT_EQ(checking(home_file + "/." + name_, true) +
                  refused(home_file + "/." + name_, "'" + home_file + "' is not a folder") +
                  checking("." + name_, true) +
                  refused("." + name_, "'" + cwd_ + "/." + name_ + "' is not a folder") +
                  checking("/tmp/" + name_, false) + got("/tmp/" + name_),
              log.text());
  });
  EXPECT_EQ(0700u, path_mode("/tmp/" + name_));

  // With "/tmp/" + name taken by a file, the name alone in the working directory.
  ASSERT_EQ(0, rmdir(("/tmp/" + name_).c_str()));
  root_.write("tmp_file", "x");
  ASSERT_EQ(0, rename(root_.file("tmp_file").c_str(), ("/tmp/" + name_).c_str()));
  in_fresh_process(home_file.c_str(), [&] {
    log_capture log(3);
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_STREQ(name_.c_str(), vorl_client_get_config_directory());
    EXPECT_EQ(checking(home_file + "/." + name_, true) +
                  refused(home_file + "/." + name_, "'" + home_file + "' is not a folder") +
                  checking("." + name_, true) +
                  refused("." + name_, "'" + cwd_ + "/." + name_ + "' is not a folder") +
                  checking("/tmp/" + name_, true) + refused("/tmp/" + name_, "'/tmp/" + name_ + "' is not a folder") +
                  checking(name_, false) + got(name_),
              log.text());
  });
  EXPECT_TRUE(path_is_dir(cwd_ + "/" + name_));

  // Every candidate taken: the give-up, and no path.
  ASSERT_EQ(0, rmdir((cwd_ + "/" + name_).c_str()));
  root_.write("cwd/" + name_, "x");
  in_fresh_process(home_file.c_str(), [&] {
    log_capture log(1);
    EXPECT_EQ(0, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_EQ(nullptr, vorl_client_get_config_directory());
    EXPECT_EQ(0, vorl_client_cd_to_config_directory());
    // Each refusal says why at the default level, then the give-up.
    EXPECT_EQ(refused(home_file + "/." + name_, "'" + home_file + "' is not a folder") +
                  refused("." + name_, "'" + cwd_ + "/." + name_ + "' is not a folder") +
                  refused("/tmp/" + name_, "'/tmp/" + name_ + "' is not a folder") +
                  refused(name_, "'" + cwd_ + "/" + name_ + "' is not a folder") +
                  "vorl_client_set_up_config_directory() - Giving up.  Cannot create config directory.\n",
              log.text());
  });
}

// The reports of refused candidates are made before the launcher names its
// log, so they are held and written again on request once it has.
TEST_F(config_dir, refusals_are_held_for_the_log_until_the_next_set_up) {
  const std::string home_file = root_.file("home_file");
  root_.write("home_file", "x");
  in_fresh_process(home_file.c_str(), [&] {
    const std::string report = refused(home_file + "/." + name_, "'" + home_file + "' is not a folder");
    log_capture log(1);
    ASSERT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_EQ(report, log.text());
    log.clear();
    vorl_client_report_config_directory_refusals();
    vorl_client_report_config_directory_refusals();
    EXPECT_EQ(report + report, log.text());
    // A later set-up holds its own refusals only: here none.
    setenv("HOME", home_.c_str(), 1);
    ASSERT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    log.clear();
    vorl_client_report_config_directory_refusals();
    EXPECT_EQ("", log.text());
  });
}

TEST_F(config_dir, existing_candidate_must_be_a_private_real_directory) {
  struct unsafe_case {
    const char* name;
    void (*make)(const std::string& candidate, const std::string& elsewhere);
    const char* why;  // after the folder's path
  };
  const unsafe_case cases[] = {
      {"group-writable",
       [](const std::string& c, const std::string&) {
         mkdir(c.c_str(), 0700);
         chmod(c.c_str(), 0770);
       },
       "is writable by group "},
      {"writable by others",
       [](const std::string& c, const std::string&) {
         mkdir(c.c_str(), 0700);
         chmod(c.c_str(), 0703);
       },
       "is writable by others"},
      {"owned by another user",
       [](const std::string& c, const std::string&) {
         mkdir(c.c_str(), 0700);
         if (chown(c.c_str(), geteuid() == 0 ? 65534 : 0, static_cast<gid_t>(-1)) != 0)
           ADD_FAILURE() << "chown";
       },
       "belongs to user "},
      // Its mode shows the list's mask, 0770: the writer is named.
      {"with an access list naming another writer",
       [](const std::string& c, const std::string&) {
         mkdir(c.c_str(), 0700);
         const std::string list = access_list_bytes({{0x01, 7, access_list_no_id},
                                                     {0x02, 7, 65534},
                                                     {0x04, 0, access_list_no_id},
                                                     {0x10, 7, access_list_no_id},
                                                     {0x20, 0, access_list_no_id}});
         if (setxattr(c.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0)
           ADD_FAILURE() << "setxattr";
       },
       "lets user nobody (uid 65534) write through its access list"},
  };
  for (const unsafe_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "group-writable" && std::string(c.name) != "writable by others" && geteuid() != 0)
      continue;
    std::string candidate = home_ + "/." + name_;
    std::string elsewhere = root_.file("elsewhere");
    if (system(("rm -rf '" + candidate + "' '" + elsewhere + "' '" + cwd_ + "/." + name_ + "'").c_str()) != 0)
      FAIL();
    c.make(candidate, elsewhere);
    in_fresh_process(home_.c_str(), [&] {
      log_capture log(3);
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      EXPECT_STREQ(("." + name_).c_str(), vorl_client_get_config_directory());
      const std::string report = "Warning in vorl_client_check_config_directory(), cannot use '" + candidate +
                                 "': the folder '" + candidate + "' " + c.why;
      EXPECT_EQ(0u, log.text().find(checking(candidate, true) + report)) << log.text();
      EXPECT_NE(std::string::npos, log.text().find(checking("." + name_, false) + got("." + name_))) << log.text();
    });
    // Nothing was written into the refused directory.
    std::string listing = "ls -A '" + candidate + "/' | grep -q .";
    EXPECT_NE(0, system(listing.c_str()));
  }
}

// A player may move the folder elsewhere and leave a link in its place: the
// link counts as the folder it leads to, which must pass the same checks.
// Not in "/tmp/", where anyone can plant a link by that name.
TEST_F(config_dir, a_linked_candidate_counts_as_the_folder_it_leads_to_except_in_tmp) {
  enum class place { home, working_folder, tmp };
  enum class target { private_folder, other_users_folder, group_writable_folder, nothing, plain_file };
  struct link_case {
    const char* name;
    place where;
    target to;
    bool used;
  };
  const link_case cases[] = {
      {"home link to a private folder", place::home, target::private_folder, true},
      {"home link to another user's folder", place::home, target::other_users_folder, false},
      {"home link to a group-writable folder", place::home, target::group_writable_folder, false},
      {"dangling home link", place::home, target::nothing, false},
      {"home link to a file", place::home, target::plain_file, false},
      {"working folder link to a private folder", place::working_folder, target::private_folder, true},
      {"/tmp/ link to a private folder", place::tmp, target::private_folder, false},
  };
  const std::string home_file = root_.file("home_file");  // a home that fails, for the later candidates
  root_.write("home_file", "x");
  const std::string moved = root_.file("moved");
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.to == target::other_users_folder && geteuid() != 0) continue;
    const std::string in_home = home_ + "/." + name_, in_cwd = "." + name_, in_tmp = "/tmp/" + name_;
    if (system(("rm -rf '" + in_home + "' '" + cwd_ + "/" + in_cwd + "' '" + cwd_ + "/" + name_ + "' '" + in_tmp +
                "' '" + moved + "'")
                   .c_str()) != 0)
      FAIL();
    if (c.to == target::plain_file) {
      root_.write("moved", "x");
    } else if (c.to != target::nothing) {
      ASSERT_EQ(0, mkdir(moved.c_str(), 0700));
      if (c.to == target::group_writable_folder) {
        ASSERT_EQ(0, chmod(moved.c_str(), 0770));
      }
      if (c.to == target::other_users_folder) {
        ASSERT_EQ(0, chown(moved.c_str(), 65534, static_cast<gid_t>(-1)));
      }
    }
    // The candidates before the link fail; the one after it passes.
    std::string link = in_home, fallback = in_cwd;
    if (c.where == place::working_folder) link = in_cwd;
    if (c.where == place::tmp) {
      link = in_tmp;
      fallback = name_;
      root_.write("cwd/" + in_cwd, "x");
    }
    ASSERT_EQ(0, symlink(moved.c_str(), (c.where == place::working_folder ? cwd_ + "/" + link : link).c_str()));
    in_fresh_process(c.where == place::home ? home_.c_str() : home_file.c_str(), [&] {
      log_capture log(3);
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      // Kept is the folder's own path, not the link's, so a link changed
      // later moves nothing the launcher opens.
      EXPECT_EQ(c.used ? moved : fallback, vorl_client_get_config_directory());
      EXPECT_NE(std::string::npos, log.text().find(checking(link, !c.used))) << log.text();
      if (!c.used) return;
      EXPECT_EQ(1, vorl_client_cd_to_config_directory());
      struct stat here, there;
      ASSERT_EQ(0, stat(".", &here));
      ASSERT_EQ(0, stat(moved.c_str(), &there));
      EXPECT_EQ(there.st_ino, here.st_ino);
    });
    EXPECT_FALSE(c.to == target::nothing && path_exists(moved)) << "the folder behind a dangling link was made";
    if (c.to == target::group_writable_folder || c.to == target::other_users_folder) {
      EXPECT_NE(0, system(("ls -A '" + moved + "/' | grep -q .").c_str())) << "written into a refused folder";
    }
  }
}

TEST_F(config_dir, empty_base_name_uses_the_home_directory_itself) {
  in_fresh_process(home_.c_str(), [&] {
    EXPECT_EQ(1, vorl_client_set_up_config_directory(""));
    EXPECT_EQ(home_ + "/.", vorl_client_get_config_directory());
  });
}

TEST_F(config_dir, second_set_up_reports_and_replaces_the_path_only_on_success) {
  in_fresh_process(home_.c_str(), [&] {
    ASSERT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    std::string first = home_ + "/." + name_;
    std::string second_name = name_ + "-b";
    {
      log_capture log(3);
      EXPECT_EQ(1, vorl_client_set_up_config_directory(second_name.c_str()));
      std::string second = home_ + "/." + second_name;
      EXPECT_EQ(second, vorl_client_get_config_directory());
      EXPECT_EQ(
          "Error in vorl_client_set_up_config_directory(), attempt to change config directory "
          "path after initial configuration.\nOld path '" +
              first + "', new base name '" + second_name + "'\n" + checking(second, false) + got(second),
          log.text());
    }
    // A failing second attempt keeps the path in force.
    std::string kept = vorl_client_get_config_directory();
    unsetenv("HOME");
    log_capture log(1);
    EXPECT_EQ(0, vorl_client_set_up_config_directory("other"));
    EXPECT_EQ(kept, vorl_client_get_config_directory());
    EXPECT_EQ(
        "Error in vorl_client_set_up_config_directory(), attempt to change config directory path "
        "after initial configuration.\nError in vorl_client_set_up_config_directory(), unable to "
        "fetch home directory - please set HOME environment variable and restart.\n",
        log.text());
  });
}

TEST_F(config_dir, null_name_and_null_candidate) {
  in_fresh_process(home_.c_str(), [&] {
    log_capture log(3);
    EXPECT_EQ(0, vorl_client_set_up_config_directory(nullptr));
    EXPECT_EQ("", log.text());
    EXPECT_EQ(0, vorl_client_check_config_directory(nullptr));
    EXPECT_EQ("Error in vorl_create_and_check_writeable_directory(), NULL path.\n" +
                  checking("(null)", true),
              log.text());
  });
}

TEST_F(config_dir, change_to_the_directory_and_its_failures) {
  in_fresh_process(home_.c_str(), [&] {
    log_capture log(1);
    EXPECT_EQ(0, vorl_client_cd_to_config_directory());  // before set-up: no report
    EXPECT_EQ("", log.text());
    ASSERT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    std::string path = vorl_client_get_config_directory();

    ASSERT_EQ(0, rmdir(path.c_str()));
    EXPECT_EQ(0, vorl_client_cd_to_config_directory());
    EXPECT_EQ("Error in vorl_client_cd_to_config_directory(), target path does not exist.\n",
              log.text());

    log.clear();
    root_.write("home/." + name_, "now a file");
    EXPECT_EQ(0, vorl_client_cd_to_config_directory());
    EXPECT_EQ("Error in vorl_client_cd_to_config_directory(), target path is not a directory.\n",
              log.text());

    // No search permission: root is refused only once it acts as another user
    // (the home folder is 0700 and root's), anyone else by a mode of 0.
    log.clear();
    ASSERT_EQ(0, unlink(path.c_str()));
    ASSERT_EQ(0, mkdir(path.c_str(), 0700));
    bool as_root = geteuid() == 0;
    if (as_root) {
      ASSERT_EQ(0, seteuid(65534));
    } else {
      ASSERT_EQ(0, chmod(path.c_str(), 0));
    }
    int result = vorl_client_cd_to_config_directory();
    if (as_root) {
      ASSERT_EQ(0, seteuid(0));
    } else {
      ASSERT_EQ(0, chmod(path.c_str(), 0700));
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ("Error in vorl_client_cd_to_config_directory(), failed due to access permissions.\n",
              log.text());

    // Any other failure (here a symbolic link to itself) is not reported.
    log.clear();
    ASSERT_EQ(0, rmdir(path.c_str()));
    ASSERT_EQ(0, symlink(path.c_str(), path.c_str()));
    EXPECT_EQ(0, vorl_client_cd_to_config_directory());
    EXPECT_EQ("", log.text());
  });
}

TEST_F(config_dir, home_that_does_not_exist_yet_is_created_with_its_parents) {
  std::string absent_home = root_.file("absent/home");
  in_fresh_process(absent_home.c_str(), [&] {
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_EQ(absent_home + "/." + name_, vorl_client_get_config_directory());
  });
  for (const std::string& made : {root_.file("absent"), absent_home, absent_home + "/." + name_}) {
    EXPECT_TRUE(path_is_dir(made)) << made;
    EXPECT_EQ(0700u, path_mode(made)) << made;
  }
}

constexpr uid_t other_user = 65534;
const uid_t unchanged = static_cast<uid_t>(-1);

// A folder with exactly this mode (the umask aside), of this owner and group
// when given.
void make_folder(const std::string& path, mode_t mode, uid_t owner = unchanged, gid_t group = unchanged) {
  if (mkdir(path.c_str(), 0700) != 0 || ((owner != unchanged || group != unchanged) && chown(path.c_str(), owner, group) != 0) ||
      chmod(path.c_str(), mode) != 0)
    ADD_FAILURE() << "cannot make " << path;
}

void make_link(const std::string& target, const std::string& at, uid_t owner = unchanged) {
  if (symlink(target.c_str(), at.c_str()) != 0 || (owner != unchanged && lchown(at.c_str(), owner, owner) != 0))
    ADD_FAILURE() << "cannot link " << at;
}

// Every entry under a folder with its owner and mode, to see that a refused
// candidate left everything as it was.
std::string listed_tree;
int list_entry(const char* path, const struct stat* st, int, FTW*) {
  listed_tree += std::string(path) + " " + std::to_string(st->st_uid) + " " + std::to_string(st->st_mode) + "\n";
  return 0;
}
std::string tree_listing(const std::string& folder) {
  listed_tree.clear();
  if (nftw(folder.c_str(), list_entry, 16, FTW_PHYS) != 0) return "cannot list";
  return listed_tree;
}

// The way to the folder: every folder from "/" down must be one no other user
// can change, and a link anywhere on it is judged as one in the home is. Each
// case builds its world in a fresh folder holding "home" and "moved" (both
// the player's, 0700) and gives HOME; '@' in the folder used stands for the
// candidate's own name.
TEST_F(config_dir, the_way_to_the_folder_is_closed_to_other_users) {
  struct chain_case {
    const char* name;
    bool needs_root;  // another user's entries, or a group not the player's
    std::string (*make)(const std::string& world, const std::string& hidden);
    const char* used;  // relative to the world; nullptr: the home candidate is refused
    const char* why;   // the refusal's reason, "{w}" standing for the world's path
  };
  const chain_case cases[] = {
      {"a link to a link in a private folder", false,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/inner", 0755);
         make_link(w + "/moved", w + "/inner/link");
         make_link(w + "/inner/link", w + "/home/" + h);
         return w + "/home";
       },
       "moved", nullptr},
      {"a relative link", false,
       [](const std::string& w, const std::string& h) {
         make_link("../moved", w + "/home/" + h);
         return w + "/home";
       },
       "moved", nullptr},
      {"a home reached through a link", false,
       [](const std::string& w, const std::string& h) {
         make_link("home", w + "/home_link");
         make_folder(w + "/home/" + h, 0700);
         return w + "/home_link";
       },
       "home/@", nullptr},
      {"the player's folder in a sticky shared folder", false,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/shared", 01777);
         make_folder(w + "/shared/quenvale", 0700);
         make_link(w + "/shared/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       "shared/quenvale", nullptr},
      {"a second link, the player's, in a sticky shared folder", false,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/shared", 01777);
         make_link(w + "/moved", w + "/shared/quenvale");
         make_link(w + "/shared/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "'{w}/shared/quenvale' is a link in the folder '{w}/shared', which others can write to"},
      {"a second link, another user's, in a sticky shared folder", true,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/shared", 01777);
         make_link(w + "/moved", w + "/shared/quenvale", other_user);
         make_link(w + "/shared/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "'{w}/shared/quenvale' in the shared folder '{w}/shared' belongs to user nobody (uid 65534)"},
      {"another user's folder on the way in a sticky shared folder", true,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/shared", 01777);
         make_folder(w + "/shared/theirs", 0755, other_user);
         make_folder(w + "/shared/theirs/quenvale", 0700);
         make_link(w + "/shared/theirs/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "'{w}/shared/theirs' in the shared folder '{w}/shared' belongs to user nobody (uid 65534)"},
      {"a sticky shared folder of another user", true,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/shared", 01777, other_user);
         make_folder(w + "/shared/quenvale", 0700);
         make_link(w + "/shared/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "the folder '{w}/shared' belongs to user nobody (uid 65534)"},
      // Its group may add entries, and the sticky bit keeps only the owner
      // of each entry from renaming it: another user's link is theirs to re-point.
      {"another user's link in a root-owned sticky folder of another group", true,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/shared", 01775, 0, other_user);
         make_link(w + "/moved", w + "/shared/quenvale", other_user);
         make_link(w + "/shared/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr, "'{w}/shared/quenvale' in the shared folder '{w}/shared' belongs to user nobody (uid 65534)"},
      {"a folder on the way writable by others", false,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/open", 0777);
         make_folder(w + "/open/quenvale", 0700);
         make_link(w + "/open/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "the folder '{w}/open' is writable by others"},
      {"a folder on the way owned by another user", true,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/theirs", 0755, other_user);
         make_folder(w + "/theirs/quenvale", 0700);
         make_link(w + "/theirs/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "the folder '{w}/theirs' belongs to user nobody (uid 65534)"},
      {"a home inside another user's folder", true,
       [](const std::string& w, const std::string&) {
         make_folder(w + "/theirs", 0755, other_user);
         make_folder(w + "/theirs/home", 0700);
         return w + "/theirs/home";
       },
       nullptr,
       "the folder '{w}/theirs' belongs to user nobody (uid 65534)"},
      {"a home to be created inside another user's folder", true,
       [](const std::string& w, const std::string&) {
         make_folder(w + "/theirs", 0755, other_user);
         return w + "/theirs/absent/home";
       },
       nullptr,
       "the folder '{w}/theirs' belongs to user nobody (uid 65534)"},
      // Root's own group names no member: the private group of a Debian account.
      {"a group-writable folder on the way of the player's own group", true,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/way", 0775, unchanged, getpwuid(geteuid())->pw_gid);
         make_folder(w + "/way/quenvale", 0700);
         make_link(w + "/way/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       "way/quenvale", nullptr},
      {"a group-writable folder on the way of another group", true,
       [](const std::string& w, const std::string& h) {
         make_folder(w + "/way", 0775, unchanged, other_user);
         make_folder(w + "/way/quenvale", 0700);
         make_link(w + "/way/quenvale", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "the folder '{w}/way' is writable by group nogroup (gid 65534)"},
      {"a loop of links", false,
       [](const std::string& w, const std::string& h) {
         make_link(w + "/b", w + "/a");
         make_link(w + "/a", w + "/b");
         make_link(w + "/a", w + "/home/" + h);
         return w + "/home";
       },
       nullptr,
       "the way holds more than 40 links (the next is '{w}/b')"},
  };
  for (const chain_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) continue;
    temp_dir world;
    make_folder(world.file("home"), 0700);
    make_folder(world.file("moved"), 0700);
    const std::string hidden = "." + name_;
    const std::string home = c.make(world.path(), hidden);
    std::string used;
    if (c.used) {
      used = world.file(c.used);
      if (used.back() == '@') used = used.substr(0, used.size() - 1) + hidden;
    }
    rmdir((cwd_ + "/" + hidden).c_str());  // a fall-back made by the case before
    const std::string before = tree_listing(world.path());
    std::string why = c.why ? c.why : "";
    for (size_t at; (at = why.find("{w}")) != std::string::npos;) why.replace(at, 3, world.path());
    in_fresh_process(home.c_str(), [&] {
      log_capture log(3);
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      EXPECT_EQ(c.used ? used : hidden, vorl_client_get_config_directory());
      const std::string checked = checking(home + "/" + hidden, !c.used);
      EXPECT_NE(std::string::npos, log.text().find(c.used ? checked : checked + refused(home + "/" + hidden, why)))
          << log.text();
    });
    if (!c.used) {
      EXPECT_EQ(before, tree_listing(world.path())) << "a refused candidate changed the world";
    }
  }
}

// What was checked is what is used: the kept path reaches the folder the
// link led to at set-up, whatever the link leads to afterwards.
TEST_F(config_dir, a_link_re_pointed_after_the_set_up_moves_nothing) {
  const std::string first = root_.file("first"), second = root_.file("second"), link = home_ + "/." + name_;
  make_folder(first, 0700);
  make_folder(second, 0700);
  make_link(first, link);
  in_fresh_process(home_.c_str(), [&] {
    ASSERT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    ASSERT_EQ(0, unlink(link.c_str()));
    make_link(second, link);
    const std::string settings = std::string(vorl_client_get_config_directory()) + "/launcher.cfg";
    FILE* file = fopen(settings.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fclose(file);
  });
  EXPECT_TRUE(path_exists(first + "/launcher.cfg"));
  EXPECT_FALSE(path_exists(second + "/launcher.cfg"));
}

// A folder made in a shared place and swapped for a link before it is opened
// is judged as that link, never followed as if it were the folder made.
TEST_F(config_dir, a_folder_swapped_for_a_link_after_its_creation_is_refused) {
  const std::string shared = root_.file("shared"), moved = root_.file("moved"), hidden = "." + name_;
  make_folder(shared, 01777);
  make_folder(moved, 0700);
  mkdirat_swap::name = hidden;
  mkdirat_swap::target = moved;
  in_fresh_process(shared.c_str(), [&] {
    log_capture log(3);
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_TRUE(mkdirat_swap::done) << "the folder was not made with mkdirat";
    EXPECT_EQ(hidden, vorl_client_get_config_directory());
    EXPECT_EQ(0, log.text().find(checking(shared + "/" + hidden, true))) << log.text();
  });
  mkdirat_swap::name.clear();
  EXPECT_TRUE(folder_entries(moved).empty()) << "written through the link";
}

// A start whose real user is not its effective one: the folder is made and
// opened with the effective user's rights, so that is the user the folder and
// the way to it must belong to.
TEST_F(config_dir, the_effective_user_owns_the_folder_not_the_real_one) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start as two users";
  struct user_case {
    const char* name;
    uid_t way_owner, folder_owner;
    bool used;
  };
  const user_case cases[] = {
      {"folder and way of the effective user", 0, 0, true},
      {"the folder of the real user", 0, other_user, false},
      {"a folder on the way of the real user", other_user, 0, false},
  };
  for (const user_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir world;
    const std::string way = world.file("way"), folder = way + "/quenvale", link = home_ + "/." + name_;
    make_folder(way, 0755, c.way_owner);
    make_folder(folder, 0700, c.folder_owner);
    if (system(("rm -rf '" + link + "' '" + cwd_ + "/." + name_ + "'").c_str()) != 0) FAIL();
    make_link(folder, link);
    in_fresh_process(home_.c_str(), [&] {
      ASSERT_EQ(0, setresuid(other_user, 0, 0));
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      EXPECT_EQ(c.used ? folder : "." + name_, vorl_client_get_config_directory());
    });
  }
}

// Links followed on the way: as many as the kernel's own lookup follows (40),
// one more is refused. A chain of n links: HOME/.name and n - 1 more, the
// last leading to the player's folder.
TEST_F(config_dir, forty_links_are_followed_and_no_more) {
  struct chain_length {
    int links;
    bool used;
  };
  for (const chain_length c : {chain_length{40, true}, chain_length{41, false}}) {
    SCOPED_TRACE(std::to_string(c.links) + " links");
    temp_dir world;
    make_folder(world.file("home"), 0700);
    make_folder(world.file("moved"), 0700);
    std::string next = world.file("moved");
    for (int i = c.links - 1; i >= 1; --i) {
      const std::string link = world.file("l" + std::to_string(i));
      make_link(next, link);
      next = link;
    }
    const std::string candidate = world.file("home") + "/." + name_;
    make_link(next, candidate);
    if (system(("rm -rf '" + cwd_ + "/." + name_ + "'").c_str()) != 0) FAIL();
    in_fresh_process(world.file("home").c_str(), [&] {
      log_capture log(1);
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      EXPECT_EQ(c.used ? world.file("moved") : "." + name_, vorl_client_get_config_directory());
      const std::string too_many = "the way holds more than 40 links (the next is '" + world.file("l40") + "')";
      EXPECT_EQ(c.used ? "" : refused(candidate, too_many), log.text());
    });
  }
}

// A private folder the player cannot write to (a read-only mount) passes
// every check of its owner and mode: only the write probe tells, and the
// next candidate is used.
TEST_F(config_dir, a_private_folder_on_a_read_only_mount_is_passed_over) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  const std::string candidate = home_ + "/." + name_;
  make_folder(candidate, 0700);
  in_fresh_process(home_.c_str(), [&] {
    ASSERT_TRUE(in_own_mount_namespace()) << strerror(errno);
    ASSERT_EQ(0, mount(home_.c_str(), home_.c_str(), nullptr, MS_BIND, nullptr));
    ASSERT_EQ(0, mount(nullptr, home_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
    log_capture log(1);
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_EQ("." + name_, vorl_client_get_config_directory());
    EXPECT_EQ(refused(candidate, "the folder '" + candidate + "' cannot be written (Read-only file system)"),
              log.text());
  });
  EXPECT_TRUE(path_is_dir(cwd_ + "/." + name_));
}

// The write probe goes through the folder checked, not through its path: a
// path read again could name another folder, and a backslash in it would
// split it where no folder is.
TEST_F(config_dir, the_write_probe_creates_nothing_beside_the_folder) {
  const std::string home = root_.file("back\\slash");
  make_folder(home, 0700);
  in_fresh_process(home.c_str(), [&] {
    EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
    EXPECT_EQ(home + "/." + name_, vorl_client_get_config_directory());
  });
  std::vector<std::string> made = folder_entries(root_.path());
  std::sort(made.begin(), made.end());
  EXPECT_EQ((std::vector<std::string>{"back\\slash", "cwd", "home"}), made);
  EXPECT_EQ(std::vector<std::string>{"." + name_}, folder_entries(home));
  EXPECT_TRUE(folder_entries(home + "/." + name_).empty()) << "the probe was left behind";
}

// anna's home, mode 0775 and of the case's group, reachable by her. Its own
// folder holds it, 0755 and root's, so that nothing else on the way fails.
std::string annas_home(const temp_dir& world, gid_t group, mode_t mode) {
  chmod(world.path().c_str(), 0755);
  const std::string home = world.file("anna");
  make_folder(home, mode, anna, group);
  return home;
}

// Any member of a group, and any account of that primary group, may replace
// what a group-writable folder holds: only a group no one else can be in
// keeps a 0775 home closed.
TEST_F(config_dir, a_group_is_the_players_own_only_when_no_one_else_can_be_in_it) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for private accounts";
  struct group_case {
    const char* name;
    std::string passwd;
    const char* group;
    gid_t home_group;
    const char* group_text;  // nullptr: the home is used
  };
  const group_case cases[] = {
      {"the player's private group", "anna:x:2000:2000::/:/bin/sh\nbob:x:2001:2001::/:/bin/sh\n",
       "anna:x:2000:\nbob:x:2001:\n", 2000, nullptr},
      {"the private group listing the player", "anna:x:2000:2000::/:/bin/sh\n", "anna:x:2000:anna\n", 2000, nullptr},
      {"a group bearing the login name that names another member",
       "anna:x:2000:2000::/:/bin/sh\nbob:x:2001:2001::/:/bin/sh\n", "anna:x:2000:anna,bob\nbob:x:2001:\n", 2000,
       "group anna (gid 2000)"},
      {"a shared primary group that names no member",
       "anna:x:2000:100::/:/bin/sh\nbob:x:2001:100::/:/bin/sh\n", "users:x:100:\n", 100, "group users (gid 100)"},
      {"a group bearing the login name that is another account's primary group",
       "anna:x:2000:2000::/:/bin/sh\ncarl:x:2002:2000::/:/bin/sh\n", "anna:x:2000:\n", 2000,
       "group anna (gid 2000)"},
      // An entry longer than any buffer the look-up grows to (1 MiB) ends
      // the account list early: what follows it could name the group.
      {"the player's private group, the account list unreadable past her",
       "anna:x:2000:2000::/:/bin/sh\ncarl:x:2002:2002:" + std::string(2 << 20, 'c') + ":/:/bin/sh\n",
       "anna:x:2000:\n", 2000, "group anna (gid 2000)"},
  };
  for (const group_case& c : cases) {
    SCOPED_TRACE(c.name);
    private_accounts accounts(c.passwd, c.group);
    temp_dir world;
    const std::string home = annas_home(world, c.home_group, 0775);
    expect_annas_home(accounts, home, c.group_text ? std::string("is writable by ") + c.group_text : "");
  }
}

constexpr uint16_t user_obj = 0x01, named_user = 0x02, group_obj = 0x04, named_group = 0x08, mask = 0x10,
                   other = 0x20;
constexpr uint32_t no_id = access_list_no_id;

// A folder with an access list shows its mask as its group bits: 0775 for a
// 0755 home with one more writer named. Closed only when no entry lets
// another user or group write.
TEST_F(config_dir, an_access_list_closes_a_folder_only_when_no_entry_lets_another_write) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for private accounts";
  struct list_case {
    const char* name;
    std::string list;
    const char* why;  // after the home's path; nullptr: the home is used
    gid_t home_group = 2000;
  };
  const list_case cases[] = {
      {"another user named as a writer",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 7, 2001}, {group_obj, 5, no_id}, {mask, 7, no_id},
                    {other, 5, no_id}}),
       "lets user bob (uid 2001) write through its access list"},
      {"another group named as a writer",
       access_list_bytes({{user_obj, 7, no_id}, {group_obj, 5, no_id}, {named_group, 7, 2001}, {mask, 7, no_id},
                    {other, 5, no_id}}),
       "lets group bob (gid 2001) write through its access list"},
      {"a writer held back by the mask",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 7, 2001}, {group_obj, 5, no_id}, {mask, 5, no_id},
                    {other, 5, no_id}}),
       nullptr},
      {"the player named as a writer, others readers",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 7, 2000}, {named_user, 5, 2001}, {group_obj, 5, no_id},
                    {mask, 7, no_id}, {other, 5, no_id}}),
       nullptr},
      {"the owning group, the player's own, as the only writer",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 5, 2001}, {group_obj, 7, no_id}, {mask, 7, no_id},
                    {other, 5, no_id}}),
       nullptr},
      // The list names no one but the player: the owning group still writes.
      {"the owning group, another's, a writer beside the player named",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 7, 2000}, {group_obj, 7, no_id}, {mask, 7, no_id},
                    {other, 5, no_id}}),
       "is writable by group bob (gid 2001)", 2001},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    private_accounts accounts("anna:x:2000:2000::/:/bin/sh\nbob:x:2001:2001::/:/bin/sh\n",
                              "anna:x:2000:\nbob:x:2001:\n");
    temp_dir world;
    const std::string home = annas_home(world, c.home_group, 0755);
    if (setxattr(home.c_str(), "system.posix_acl_access", c.list.data(), c.list.size(), 0) != 0) {
      if (errno == EOPNOTSUPP) GTEST_SKIP() << "no access lists where the tests' folders lie";
      FAIL() << "setxattr: " << strerror(errno);
    }
    expect_annas_home(accounts, home, c.why ? c.why : "");
  }
}

// The configuration folder itself with an access list: its mode shows the
// list's mask (drwxrwx--- for the player named as a writer, the owning group
// without any right), so the list tells who may write it. No group may,
// not even the player's own, as without a list; no other user may.
TEST_F(config_dir, the_folder_itself_with_an_access_list_is_judged_by_the_list) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for private accounts";
  struct list_case {
    const char* name;
    std::string list;
    const char* why;  // after the folder's path; nullptr: the folder is used
  };
  const list_case cases[] = {
      {"the player named as the only writer",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 7, anna}, {group_obj, 0, no_id}, {mask, 7, no_id},
                          {other, 0, no_id}}),
       nullptr},
      {"the owning group, the player's own, a writer too",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 7, anna}, {group_obj, 7, no_id}, {mask, 7, no_id},
                          {other, 0, no_id}}),
       "is writable by group anna (gid 2000)"},
      {"the player's own group named as a writer",
       access_list_bytes({{user_obj, 7, no_id}, {group_obj, 0, no_id}, {named_group, 7, 2000}, {mask, 7, no_id},
                          {other, 0, no_id}}),
       "lets group anna (gid 2000) write through its access list"},
      {"another user named as a writer beside the player",
       access_list_bytes({{user_obj, 7, no_id}, {named_user, 7, anna}, {named_user, 7, 2001}, {group_obj, 0, no_id},
                          {mask, 7, no_id}, {other, 0, no_id}}),
       "lets user bob (uid 2001) write through its access list"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.name);
    private_accounts accounts("anna:x:2000:2000::/:/bin/sh\nbob:x:2001:2001::/:/bin/sh\n",
                              "anna:x:2000:\nbob:x:2001:\n");
    temp_dir world;
    const std::string home = annas_home(world, 2000, 0755), folder = home + "/." + name_;
    make_folder(folder, 0700, anna, 2000);
    if (setxattr(folder.c_str(), "system.posix_acl_access", c.list.data(), c.list.size(), 0) != 0) {
      if (errno == EOPNOTSUPP) GTEST_SKIP() << "no access lists where the tests' folders lie";
      FAIL() << "setxattr: " << strerror(errno);
    }
    ASSERT_EQ(0770u, path_mode(folder));
    expect_annas_home(accounts, home, c.why ? c.why : "", true);
  }
}

// The folder itself with its group bits open and an access list that cannot
// be read (here /proc is hidden, through which the list is read): the report
// says so, and does not claim the folder is writable by its group, which the
// list, unread, may well forbid.
TEST_F(config_dir, the_folder_itself_with_an_access_list_that_cannot_be_read_says_so) {
  struct expectation {
    std::string folder, report;
  } e;
  e.folder = root_.file("shared_mask");
  ASSERT_EQ(0, mkdir(e.folder.c_str(), 0700));
  ASSERT_EQ(0, chmod(e.folder.c_str(), 0770));
  e.report = refused(e.folder, "the folder '" + e.folder +
                                   "' has an access list that cannot be read (No such file or directory)");
  std::string problem;
  const int status = run_with_proc_hidden(
      [](void* argument) {
        const expectation& e = *static_cast<expectation*>(argument);
        log_capture log(1);
        const int used = vorl_client_check_config_directory(e.folder.c_str());
        if (used == 0 && log.text() == e.report) return 0;
        printf("used %d, reported:\n%s", used, log.text().c_str());
        return 1;
      },
      &e, &problem);
  if (status < 0 && !problem.empty()) GTEST_SKIP() << problem;
  EXPECT_EQ(0, status) << "expected the report: " << e.report;
}

// A name in a refusal may be another user's text (a folder of his in /tmp,
// an account's name): each control character in it is written escaped and a
// backslash doubled, so that the report stays one line of the launcher's
// own, on the output and when it is reported again for the log. Here the
// name is the home's, a file, so the home's candidate is refused.
TEST_F(config_dir, names_in_a_refusal_are_written_escaped) {
  struct name_case {
    const char* name;
    std::string raw;      // in the home's name
    std::string written;  // as the report writes it
  };
  const name_case cases[] = {
      {"line feeds around a forged line", "x\nWarning in vorl_client_check_config_directory(), forged.\n",
       "x\\nWarning in vorl_client_check_config_directory(), forged.\\n"},
      {"a carriage return", "a\rb", "a\\rb"},
      {"a tab", "a\tb", "a\\tb"},
      {"a terminal escape", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"the other control bytes at the ends of the range", "\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"a backslash before an n", "a\\nb", "a\\\\nb"},
      {"bytes from 0x80 on, kept", "\xc3\xa9\x80\xff", "\xc3\xa9\x80\xff"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string home = root_.file("home " + c.raw), written = root_.file("home " + c.written);
    root_.write("home " + c.raw, "x");
    in_fresh_process(home.c_str(), [&] {
      const std::string report = refused(written + "/." + name_, "'" + written + "' is not a folder");
      log_capture log(1);
      ASSERT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      EXPECT_EQ(report, log.text());
      // One line: its end is the only control byte in it.
      const std::string text = log.text();
      EXPECT_EQ(1, std::count_if(text.begin(), text.end(), [](char b) { return (b >= 0 && b < 0x20) || b == 0x7f; }));
      log.clear();
      vorl_client_report_config_directory_refusals();
      EXPECT_EQ(report, log.text());
    });
  }
  // An account's name, here a shared group's, is another text of the same kind.
  if (geteuid() != 0) GTEST_SKIP() << "needs root for private accounts";
  private_accounts accounts("anna:x:2000:100::/:/bin/sh\nbob:x:2001:100::/:/bin/sh\n", "us\x1b[8mers:x:100:\n");
  temp_dir world;
  expect_annas_home(accounts, annas_home(world, 100, 0775), "is writable by group us\\x1b[8mers (gid 100)");
}

}  // namespace
