// Directory creation, the writable-directory probe and the file tests, each in
// a private temporary folder.
#include "support/files.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "support/fixed_string.h"
#include "support/random.h"
#include "support/unique_fd.h"
#include "tests/common/hidden_proc.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"

namespace {

std::string with_backslashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Runs the test body with the working directory in a folder of its own.
class working_directory {
 public:
  explicit working_directory(const std::string& path) {
    if (!getcwd(saved_, sizeof saved_)) saved_[0] = 0;
    EXPECT_EQ(0, chdir(path.c_str()));
  }
  ~working_directory() {
    if (chdir(saved_) != 0) ADD_FAILURE() << "cannot return to " << saved_;
  }

 private:
  char saved_[PATH_MAX];
};

TEST(vorl_recursive_mkdir, creates_every_component_that_a_separator_follows) {
  struct mkdir_case {
    const char* name;
    const char* path;  // relative to the temporary folder
    std::vector<const char*> created;
    std::vector<const char*> absent;
  };
  const mkdir_case cases[] = {
      {"last component without separator is not created", "a/b", {"a"}, {"a/b"}},
      {"trailing slash creates the last component", "a/b/", {"a", "a/b"}, {}},
      {"runs of separators count as one", "a//b///c/", {"a", "a/b", "a/b/c"}, {}},
      {"backslashes before, between and after", "\\x\\y\\", {"x", "x/y"}, {}},
      {"mixed separators", "m\\n/o\\", {"m", "m/n", "m/n/o"}, {}},
      {"single name", "lone", {}, {"lone"}},
  };
  for (const mkdir_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    working_directory cwd(dir.path());
    // A leading separator means the root, so relative cases are made absolute
    // by putting the folder in front (written with the same separators).
    std::string path = c.path[0] == '\\' ? with_backslashes(dir.path()) + c.path : c.path;
    vorl_fixed_string error;
    EXPECT_EQ(1, vorl_recursive_mkdir(path.c_str(), 0700, &error));
    EXPECT_STREQ("", error.text);
    for (const char* d : c.created) EXPECT_TRUE(path_is_dir(dir.file(d))) << d;
    for (const char* d : c.absent) EXPECT_FALSE(path_exists(dir.file(d))) << d;
  }
}

TEST(vorl_recursive_mkdir, absolute_path_with_doubled_slashes_and_existing_parents) {
  temp_dir dir;
  std::string path = dir.path() + "//x/";
  EXPECT_EQ(1, vorl_recursive_mkdir(path.c_str(), 0750, nullptr));
  struct stat st;
  ASSERT_EQ(0, stat(dir.file("x").c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0750u & ~mask, st.st_mode & 0777);
  // Everything existing already: still success.
  EXPECT_EQ(1, vorl_recursive_mkdir(path.c_str(), 0750, nullptr));
}

TEST(vorl_recursive_mkdir, empty_path_creates_nothing) {
  temp_dir dir;
  working_directory cwd(dir.path());
  EXPECT_EQ(1, vorl_recursive_mkdir("", 0700, nullptr));
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(vorl_recursive_mkdir, path_through_a_regular_file_fails_with_the_failing_prefix) {
  temp_dir dir;
  dir.write("f", "x");
  vorl_fixed_string error;
  error.append("failed: ");
  std::string path = dir.file("f/g/h/");
  EXPECT_EQ(0, vorl_recursive_mkdir(path.c_str(), 0700, &error));
  // The file itself counts as an existing component; the next one fails.
  EXPECT_EQ("failed: " + dir.file("f/g"), std::string(error.text));
  EXPECT_EQ(0, vorl_recursive_mkdir(path.c_str(), 0700, nullptr));
}

TEST(vorl_recursive_mkdir, null_path_is_reported) {
  log_capture log;
  EXPECT_EQ(0, vorl_recursive_mkdir(nullptr, 0700, nullptr));
  EXPECT_EQ("Error in vorl_recursive_mkdir(), NULL path.\n", log.text());
}

TEST(vorl_create_and_check_writeable_directory, creates_nested_private_directory_and_leaves_no_probe) {
  temp_dir dir;
  log_capture log(3);
  std::string path = dir.file("one/two/three");
  EXPECT_EQ(1, vorl_create_and_check_writeable_directory(path.c_str(), 0777, nullptr));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(0700u, st.st_mode & 07777);  // the mode argument is ignored
  EXPECT_TRUE(folder_entries(path).empty());
  // An existing directory passes again and keeps what it holds.
  dir.write("one/two/three/keep.txt", "k");
  EXPECT_EQ(1, vorl_create_and_check_writeable_directory(path.c_str(), 0700, nullptr));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"}, folder_entries(path));
  EXPECT_EQ("", log.text());  // success is silent, even at level 3
}

TEST(vorl_create_and_check_writeable_directory, failures_append_the_failing_path) {
  temp_dir dir;
  dir.write("file", "x");
  log_capture log(3);

  vorl_fixed_string error;
  std::string through_file = dir.file("file/sub");
  EXPECT_EQ(0, vorl_create_and_check_writeable_directory(through_file.c_str(), 0700, &error));
  EXPECT_EQ(through_file, std::string(error.text));

  error.clear();
  EXPECT_EQ(0, vorl_create_and_check_writeable_directory("/dev/null", 0700, &error));
  EXPECT_EQ("/dev/null/", std::string(error.text).substr(0, 10));

  // /proc refuses new files even to root: the probe path is the error text.
  error.clear();
  EXPECT_EQ(0, vorl_create_and_check_writeable_directory("/proc", 0700, &error));
  EXPECT_TRUE(std::regex_match(std::string(error.text), std::regex("/proc/xx[0-9a-v]{6}\\.qqq")))
      << error.text;

  EXPECT_EQ(0, vorl_create_and_check_writeable_directory(through_file.c_str(), 0700, nullptr));
  EXPECT_EQ("", log.text());
}

TEST(vorl_create_and_check_writeable_directory, empty_path_probes_the_working_directory) {
  temp_dir dir;
  std::string gone = dir.file("gone");
  ASSERT_EQ(0, mkdir(gone.c_str(), 0700));
  {
    working_directory cwd(dir.path());
    EXPECT_EQ(1, vorl_create_and_check_writeable_directory("", 0700, nullptr));
    EXPECT_EQ(std::vector<std::string>{"gone"}, folder_entries(dir.path()));
  }
  // A working directory that no longer exists takes no probe file.
  working_directory cwd(gone);
  ASSERT_EQ(0, rmdir(gone.c_str()));
  vorl_fixed_string error;
  EXPECT_EQ(0, vorl_create_and_check_writeable_directory("", 0700, &error));
  EXPECT_TRUE(std::regex_match(std::string(error.text), std::regex("xx[0-9a-v]{6}\\.qqq"))) << error.text;
}

// The name of the probe made first after the global generator is reset.
vorl_fixed_string first_probe_name() {
  vorl_random predicted;
  predicted.reset();
  vorl_fixed_string name;
  name.append("xx");
  predicted.append_base32(name, 6);
  name.append(".qqq");
  return name;
}

TEST(vorl_create_and_check_writeable_directory, probe_never_writes_through_or_removes_a_planted_entry) {
  // The global generator is reset before each call, so the probe name is known
  // in advance and something can be waiting under it.
  const vorl_fixed_string name = first_probe_name();

  struct planted_case {
    const char* name;
    bool symlink_to_victim;  // else a regular file of our own
  };
  const planted_case cases[] = {{"symbolic link to a file elsewhere", true},
                                {"existing file", false}};
  for (const planted_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("victim", "keep me");
    dir.write("probe_dir/placeholder", "");
    std::string planted = dir.file("probe_dir/") + name.text;
    if (c.symlink_to_victim) {
      ASSERT_EQ(0, symlink(dir.file("victim").c_str(), planted.c_str()));
    } else {
      dir.write(std::string("probe_dir/") + name.text, "mine");
    }
    vorl_random_global_reset();
    vorl_fixed_string error;
    EXPECT_EQ(0, vorl_create_and_check_writeable_directory(dir.file("probe_dir").c_str(), 0700, &error));
    EXPECT_EQ(planted, std::string(error.text));
    EXPECT_EQ("keep me", temp_dir::read(dir.file("victim")));
    EXPECT_TRUE(path_exists(planted));
    if (!c.symlink_to_victim) {
      EXPECT_EQ("mine", temp_dir::read(planted));
    }
  }
  // With the name free the same probe passes and leaves nothing behind.
  temp_dir dir;
  vorl_random_global_reset();
  EXPECT_EQ(1, vorl_create_and_check_writeable_directory(dir.path().c_str(), 0700, nullptr));
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// The probe in a folder already open, as a caller that checked the folder
// itself uses it: through an O_PATH descriptor, never through a planted link.
TEST(vorl_check_writeable_folder, probes_the_open_folder_and_leaves_nothing) {
  const vorl_fixed_string name = first_probe_name();
  temp_dir dir;
  dir.write("victim", "keep me");
  ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0700));
  vorl_unique_fd folder(open(dir.file("folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  vorl_unique_fd proc(open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid() && proc.valid());

  vorl_random_global_reset();
  EXPECT_EQ(1, vorl_check_writeable_folder(folder.get()));
  EXPECT_TRUE(folder_entries(dir.file("folder")).empty());
  EXPECT_EQ(0, vorl_check_writeable_folder(proc.get()));  // no new files, even for root
  EXPECT_EQ(0, vorl_check_writeable_folder(-1));

  const std::string planted = dir.file("folder/") + name.text;
  ASSERT_EQ(0, symlink(dir.file("victim").c_str(), planted.c_str()));
  vorl_random_global_reset();
  EXPECT_EQ(0, vorl_check_writeable_folder(folder.get()));
  EXPECT_EQ("keep me", temp_dir::read(dir.file("victim")));
  EXPECT_TRUE(path_exists(planted));
}

TEST(vorl_create_and_check_writeable_directory, null_path_is_reported) {
  log_capture log;
  vorl_fixed_string error;
  EXPECT_EQ(0, vorl_create_and_check_writeable_directory(nullptr, 0700, &error));
  EXPECT_EQ("Error in vorl_create_and_check_writeable_directory(), NULL path.\n", log.text());
  EXPECT_STREQ("", error.text);
}

TEST(file_tests, info_and_kind_follow_links_and_leave_the_record_untouched_on_failure) {
  temp_dir dir;
  dir.write("five", "12345");
  struct timeval times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(0, utimes(dir.file("five").c_str(), times));
  ASSERT_EQ(0, symlink(dir.file("five").c_str(), dir.file("link").c_str()));
  ASSERT_EQ(0, symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()));

  struct kind_case {
    const char* name;
    int exists, is_directory, is_regular;
  };
  const kind_case cases[] = {
      {"five", 1, 0, 1},    {"link", 1, 0, 1},     {"", 1, 1, 0},
      {"missing", 0, 0, 0}, {"dangling", 0, 0, 0},
  };
  for (const kind_case& c : cases) {
    std::string path = *c.name ? dir.file(c.name) : dir.path();
    SCOPED_TRACE(path);
    EXPECT_EQ(c.exists, vorl_file_exists(path.c_str()));
    EXPECT_EQ(c.is_directory, vorl_is_directory(path.c_str()));
    EXPECT_EQ(c.is_regular, vorl_is_regular_file(path.c_str()));
    vorl_file_info info = {7, 7, 7, 7};
    EXPECT_EQ(c.exists, vorl_filename_get_file_info(path.c_str(), &info));
    if (!c.exists) {
      EXPECT_EQ(7, info.is_directory);
      EXPECT_EQ(7, info.size);
    } else {
      EXPECT_EQ(c.is_directory, info.is_directory);
      EXPECT_EQ(c.is_regular, info.is_regular_file);
    }
  }

  vorl_file_info info = {};
  ASSERT_EQ(1, vorl_filename_get_file_info(dir.file("link").c_str(), &info));
  EXPECT_EQ(5, info.size);
  EXPECT_EQ(1234567890, info.modification_time);

  log_capture log;
  EXPECT_EQ(0, vorl_filename_get_file_info(dir.file("five").c_str(), nullptr));
  EXPECT_EQ("Error in vorl_filename_get_file_info(), NULL dest.\n", log.text());
}

TEST(file_tests, size_beyond_two_gib_is_kept_whole) {
  temp_dir dir;
  dir.write("big", "");
  ASSERT_EQ(0, truncate(dir.file("big").c_str(), 3LL << 30));  // sparse
  vorl_file_info info = {};
  ASSERT_EQ(1, vorl_filename_get_file_info(dir.file("big").c_str(), &info));
  EXPECT_EQ(3LL << 30, info.size);
}

// The mask is read as the kernel holds it, and reading it leaves it as it
// was (umask() itself can only be read by setting it).
TEST(vorl_current_umask, reads_the_mask_without_changing_it) {
  const mode_t before = umask(022);
  for (const mode_t mask : {00, 02, 022, 027, 077, 0777}) {
    SCOPED_TRACE(mask);
    umask(mask);
    EXPECT_EQ(static_cast<int>(mask), vorl_current_umask());
    EXPECT_EQ(mask, umask(mask));
  }
  umask(before);
}

// Without /proc/self/status the mask cannot be read: the answer is then the
// most closed mask, so that a file made as readable as the umask lets is
// never readable by all under a umask that forbids it.
TEST(vorl_current_umask, an_unreadable_status_text_gives_the_most_closed_mask) {
  std::string problem;
  const int answer = run_with_proc_hidden(
      [](void*) {
        umask(0);
        return vorl_current_umask();
      },
      nullptr, &problem);
  if (answer < 0 && !problem.empty()) GTEST_SKIP() << problem;
  EXPECT_EQ(077, answer);
}

TEST(file_tests, getcwd_chdir_and_unlink_pass_the_system_results) {
  temp_dir dir;
  dir.write("f", "x");
  char saved[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  EXPECT_EQ(0, vorl_chdir(dir.path().c_str()));
  char here[PATH_MAX];
  EXPECT_EQ(here, vorl_getcwd(here, sizeof here));
  EXPECT_EQ(dir.path(), std::string(here));
  EXPECT_EQ(nullptr, vorl_getcwd(here, 2));
  EXPECT_EQ(0, vorl_unlink("f"));
  EXPECT_EQ(-1, vorl_unlink("f"));
  EXPECT_EQ(-1, vorl_chdir(dir.file("missing").c_str()));
  EXPECT_EQ(0, vorl_chdir(saved));
}

}  // namespace
