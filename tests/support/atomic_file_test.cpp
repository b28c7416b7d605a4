// Whole-or-nothing file writes: the target is only ever the old or the new
// complete file, and no temporary file outlives a failure.
#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"

namespace {

std::string listing(const std::string& dir) {
  std::string names;
  for (const std::string& name : folder_entries(dir)) names += name + " ";
  return names;
}

TEST(vorl_atomic_file, commit_replaces_the_target_with_the_new_bytes_and_a_plain_mode) {
  temp_dir dir;
  dir.write("target", "old contents that are longer");
  chmod(dir.file("target").c_str(), 0600);
  const mode_t mask = umask(027);
  vorl_atomic_file file;
  ASSERT_EQ(1, file.open(dir.file("target").c_str()));
  fputs("new", file.stream());
  EXPECT_EQ("old contents that are longer", temp_dir::read(dir.file("target")));
  EXPECT_EQ(1, file.commit());
  umask(mask);
  EXPECT_EQ("new", temp_dir::read(dir.file("target")));
  EXPECT_EQ(0640u, path_mode(dir.file("target")));
  EXPECT_EQ("target ", listing(dir.path()));
}

TEST(vorl_atomic_file, failures_leave_the_target_and_no_temporary_file) {
  const struct {
    const char* name;
    const char* target;  // below the test folder
    bool opens;
  } cases[] = {
      {"folder missing", "missing/target", false},
      {"target is a folder, so the rename fails", "folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    dir.write("folder/inside", "kept");
    vorl_atomic_file file;
    ASSERT_EQ(c.opens ? 1 : 0, file.open(dir.file(c.target).c_str()));
    if (c.opens) fputs("new", file.stream());
    EXPECT_EQ(0, file.commit());
    EXPECT_EQ("folder ", listing(dir.path()));
    EXPECT_EQ("kept", temp_dir::read(dir.file("folder/inside")));
  }
}

TEST(vorl_atomic_file, abandoned_file_is_removed_and_the_target_kept) {
  temp_dir dir;
  dir.write("target", "old");
  {
    vorl_atomic_file file;
    ASSERT_EQ(1, file.open(dir.file("target").c_str()));
    fputs("half written", file.stream());
  }
  EXPECT_EQ("old", temp_dir::read(dir.file("target")));
  EXPECT_EQ("target ", listing(dir.path()));
}

TEST(vorl_atomic_file, temporary_name_left_by_a_crash_is_passed_over) {
  temp_dir dir;
  const std::string stale = "target.tmp" + std::to_string(getpid()) + ".0";
  dir.write(stale, "left by a crashed run");
  vorl_atomic_file file;
  ASSERT_EQ(1, file.open(dir.file("target").c_str()));
  fputs("new", file.stream());
  EXPECT_EQ(1, file.commit());
  EXPECT_EQ("new", temp_dir::read(dir.file("target")));
  EXPECT_EQ("left by a crashed run", temp_dir::read(dir.file(stale)));
}

}  // namespace
