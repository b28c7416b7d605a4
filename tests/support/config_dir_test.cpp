// The configuration directory: each case runs in a forked child, where the
// process-wide choice is still unmade, with its own HOME, working directory
// and a unique base name (the candidate under "/tmp/" is removed afterwards).
#include "support/config_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"

namespace {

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
    EXPECT_EQ(checking("/dev/null/." + name_, true) + checking("." + name_, false) + got("." + name_),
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
    EXPECT_EQ(checking(home_file + "/." + name_, true) + checking("." + name_, true) +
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
    EXPECT_EQ(checking(home_file + "/." + name_, true) + checking("." + name_, true) +
                  checking("/tmp/" + name_, true) + checking(name_, false) + got(name_),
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
    EXPECT_EQ("vorl_client_set_up_config_directory() - Giving up.  Cannot create config directory.\n",
              log.text());
  });
}

TEST_F(config_dir, existing_candidate_must_be_a_private_real_directory) {
  struct unsafe_case {
    const char* name;
    void (*make)(const std::string& candidate, const std::string& elsewhere);
  };
  const unsafe_case cases[] = {
      {"group-writable",
       [](const std::string& c, const std::string&) {
         mkdir(c.c_str(), 0700);
         chmod(c.c_str(), 0770);
       }},
      {"writable by others",
       [](const std::string& c, const std::string&) {
         mkdir(c.c_str(), 0700);
         chmod(c.c_str(), 0703);
       }},
      {"owned by another user",
       [](const std::string& c, const std::string&) {
         mkdir(c.c_str(), 0700);
         if (chown(c.c_str(), geteuid() == 0 ? 65534 : 0, static_cast<gid_t>(-1)) != 0)
           ADD_FAILURE() << "chown";
       }},
  };
  for (const unsafe_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "owned by another user" && geteuid() != 0) continue;
    std::string candidate = home_ + "/." + name_;
    std::string elsewhere = root_.file("elsewhere");
    if (system(("rm -rf '" + candidate + "' '" + elsewhere + "' '" + cwd_ + "/." + name_ + "'").c_str()) != 0)
      FAIL();
    c.make(candidate, elsewhere);
    in_fresh_process(home_.c_str(), [&] {
      log_capture log(3);
      EXPECT_EQ(1, vorl_client_set_up_config_directory(name_.c_str()));
      EXPECT_STREQ(("." + name_).c_str(), vorl_client_get_config_directory());
      EXPECT_EQ(checking(candidate, true) + checking("." + name_, false) + got("." + name_),
                log.text());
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
      // Kept as written, the link's own path.
      EXPECT_EQ(c.used ? link : fallback, vorl_client_get_config_directory());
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

}  // namespace
