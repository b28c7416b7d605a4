// "launcher.cfg": what a load reads from a table of files, whether it rewrites
// the file and with which bytes, the flag's saves, and saves that fail (an
// unwritable folder, a full disk) leaving the old file whole.
//
// The configuration folder and the settings are chosen once per process, so
// every case runs in a forked child that sets up its own folder under a fresh
// HOME and reports what it read through a file.
#include "launcher/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/config_dir.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace {

// Exit codes of the forked cases.
constexpr int case_done = 0;
constexpr int case_no_config_directory = 30;
constexpr int case_no_private_mounts = 31;
constexpr int case_setup_failed = 32;

// The exact file the launcher writes.
std::string written_file(const std::string& flag) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
         "<launcher_config>\n"
         "  <launcher_version>1.098-g64-rc4</launcher_version>\n"
         "  <beta_test_enable>" +
         flag +
         "</beta_test_enable>\n"
         "</launcher_config>\n"
         "\n";
}

// A HOME with the configuration folder made, and the settings file's path.
class settings_home {
 public:
  settings_home() {
    config_ = home_.file(".Quenvale");
    mkdir(config_.c_str(), 0700);
  }
  const std::string& home() const { return home_.path(); }
  const std::string& config() const { return config_; }
  std::string cfg() const { return config_ + "/launcher.cfg"; }
  std::string result() const { return home_.file("result"); }

  // Runs body in a child whose configuration folder is this one (unless
  // set_up is false); returns the child's exit code, or -1 when it did not exit.
  int run(const std::function<void()>& body, bool set_up = true) const {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", home_.path().c_str(), 1);
      if (set_up && !vorl_client_set_up_config_directory("Quenvale")) _exit(case_setup_failed);
      body();
      _exit(case_done);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // In the child: records what the settings now hold.
  void record_settings() const {
    const char* stored = get_stored_launcher_version();
    std::string text = "beta=" + std::to_string(get_beta_test_enable()) + "\nversion=" +
                       (stored ? "'" + std::string(stored) + "'" : std::string("(none)")) + "\n";
    int fd = open(result().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      _exit(case_setup_failed);
    close(fd);
  }

 private:
  temp_dir home_;
  std::string config_;
};

ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Names in a folder other than the settings file: a save must leave no
// temporary file behind.
std::string stray_files(const std::string& dir) {
  std::string names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "launcher.cfg" && name != "filler")
        names += name + " ";
    }
    closedir(d);
  }
  return names;
}

const char* const header = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

struct load_case {
  const char* name;
  const char* file;          // nullptr: no file
  const char* beta;          // flag after the load
  const char* version;       // stored version after the load, quoted, or "(none)"
  const char* rewritten_as;  // the flag in the rewritten file, or nullptr: not rewritten
  const char* log;           // the log at level 1; "%s" stands for the file's path
};

std::string with_path(const char* format, const std::string& path) {
  std::string text = format;
  size_t at;
  while ((at = text.find("%s")) != std::string::npos) text.replace(at, 2, path);
  return text;
}

const load_case load_cases[] = {
    {"no file", nullptr, "0", "(none)", "0",
     "Unable to load system config - cannot open config file '%s'.\n"},
    {"own file, flag 0", "", "0", "'1.098-g64-rc4'", nullptr, ""},
    {"own file, flag 1", "", "1", "'1.098-g64-rc4'", nullptr, ""},
    {"other version, flag 1",
     "<launcher_config>\n  <launcher_version>1.097-g64</launcher_version>\n"
     "  <beta_test_enable>1</beta_test_enable>\n</launcher_config>\n",
     "1", "'1.097-g64'", "1", ""},
    {"version with a trailing space",
     "<launcher_config><launcher_version>1.098-g64-rc4 </launcher_version>"
     "<beta_test_enable>1</beta_test_enable></launcher_config>\n",
     "1", "'1.098-g64-rc4 '", "1", ""},
    {"version in capitals",
     "<launcher_config><launcher_version>1.098-G64-RC4</launcher_version></launcher_config>\n",
     "0", "'1.098-G64-RC4'", "0", ""},
    {"no version element",
     "<launcher_config><beta_test_enable>1</beta_test_enable></launcher_config>\n", "1",
     "(none)", "1", ""},
    {"tags in capitals",
     "<LAUNCHER_CONFIG>\n  <Launcher_Version>1.098-g64-rc4</Launcher_Version>\n"
     "  <BETA_TEST_ENABLE>1</BETA_TEST_ENABLE>\n</LAUNCHER_CONFIG>\n",
     "1", "'1.098-g64-rc4'", nullptr, ""},
    {"unknown top-level element skipped with its content",
     "<settings><launcher_version>0.1</launcher_version><beta_test_enable>1</beta_test_enable>"
     "</settings>\n<launcher_config><launcher_version>1.098-g64-rc4</launcher_version>"
     "</launcher_config>\n",
     "0", "'1.098-g64-rc4'", nullptr, "load_system_config_file() got unknown tag 'settings'\n"},
    {"unknown child skipped silently",
     "<launcher_config><window><beta_test_enable>1</beta_test_enable></window>"
     "<launcher_version>1.098-g64-rc4</launcher_version></launcher_config>\n",
     "0", "'1.098-g64-rc4'", nullptr, ""},
    // Not a number: the flag stays as it was and, the version matching, the
    // file is left alone, so the warning comes again at every start.
    {"flag in letters",
     "<launcher_config><launcher_version>1.098-g64-rc4</launcher_version>"
     "<beta_test_enable>on</beta_test_enable></launcher_config>\n",
     "0", "'1.098-g64-rc4'", nullptr,
     "Warning in vorl_xml_reader::read_data(int) - got non-number'on'.\n"},
    {"flag after a space",
     "<launcher_config><launcher_version>1.098-g64-rc4</launcher_version>"
     "<beta_test_enable> 1</beta_test_enable></launcher_config>\n",
     "0", "'1.098-g64-rc4'", nullptr,
     "Warning in vorl_xml_reader::read_data(int) - got non-number' 1'.\n"},
    // A flag that is no number ends only its own element: the version after
    // it is still read, and a flag read before it stays.
    {"flag in letters before the version",
     "<launcher_config><beta_test_enable>on</beta_test_enable>"
     "<launcher_version>1.098-g64-rc4</launcher_version></launcher_config>\n",
     "0", "'1.098-g64-rc4'", nullptr,
     "Warning in vorl_xml_reader::read_data(int) - got non-number'on'.\n"},
    {"flag 1, then a flag in letters, before the version",
     "<launcher_config>\n  <beta_test_enable>1</beta_test_enable>\n"
     "  <beta_test_enable>on</beta_test_enable>\n"
     "  <launcher_version>1.098-g64-rc4</launcher_version>\n</launcher_config>\n",
     "1", "'1.098-g64-rc4'", nullptr,
     "Warning in vorl_xml_reader::read_data(int) - got non-number'on'.\n"},
    // A number's leading digits count; what follows them is ignored.
    {"flag with letters after its digits",
     "<launcher_config><launcher_version>1.098-g64-rc4</launcher_version>"
     "<beta_test_enable>1x</beta_test_enable></launcher_config>\n",
     "1", "'1.098-g64-rc4'", nullptr, ""},
    {"flag 2",
     "<launcher_config><launcher_version>1.098-g64-rc4</launcher_version>"
     "<beta_test_enable>2</beta_test_enable></launcher_config>\n",
     "2", "'1.098-g64-rc4'", nullptr, ""},
    {"flag -1 with another version",
     "<launcher_config><launcher_version>1.0</launcher_version>"
     "<beta_test_enable>-1</beta_test_enable></launcher_config>\n",
     "-1", "'1.0'", "-1", ""},
    {"version given twice, the second counts",
     "<launcher_config><launcher_version>0.9</launcher_version>"
     "<launcher_version>1.098-g64-rc4</launcher_version></launcher_config>\n",
     "0", "'1.098-g64-rc4'", nullptr, ""},
    {"closing tag first",
     "</launcher_config>\n<launcher_config><beta_test_enable>1</beta_test_enable>"
     "<launcher_version>1.098-g64-rc4</launcher_version></launcher_config>\n",
     "0", "(none)", "0", ""},
};

// The cases' files follow the declaration; two cases are whole files of their own.
std::string case_file(const load_case& c) {
  std::string name = c.name;
  if (name == "own file, flag 0") return written_file("0");
  if (name == "own file, flag 1") return written_file("1");
  return header + std::string(c.file);
}

TEST(load_system_config_file, reads_a_table_of_files_and_rewrites_only_when_needed) {
  for (const load_case& c : load_cases) {
    SCOPED_TRACE(c.name);
    settings_home h;
    const std::string before = c.file ? case_file(c) : std::string();
    if (c.file) {
      int fd = open(h.cfg().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(static_cast<ssize_t>(before.size()), write(fd, before.data(), before.size()));
      close(fd);
    }
    const ino_t inode = inode_of(h.cfg());
    log_capture log(1);
    ASSERT_EQ(case_done, h.run([&] {
      load_system_config_file();
      h.record_settings();
    }));
    EXPECT_EQ(std::string("beta=") + c.beta + "\nversion=" + c.version + "\n",
              temp_dir::read(h.result()));
    bool exists = false;
    std::string after = temp_dir::read(h.cfg(), &exists);
    ASSERT_TRUE(exists);
    if (c.rewritten_as) {
      EXPECT_EQ(written_file(c.rewritten_as), after);
    } else {
      EXPECT_EQ(before, after);
      EXPECT_EQ(inode, inode_of(h.cfg())) << "the file was written again";
    }
    EXPECT_EQ(with_path(c.log, h.cfg()), log.text());
    EXPECT_EQ("", stray_files(h.config()));
  }
}

TEST(load_system_config_file, bad_declarations_are_refused_and_the_file_rewritten) {
  const struct {
    const char* name;
    std::string file;
    std::string reader_warning;
  } cases[] = {
      {"empty file", "", "Warning in vorl_xml_reader::check_xml_header_string(), missing opening '<?xml' tag.\n"},
      {"element where the declaration belongs",
       "<launcher_config><beta_test_enable>1</beta_test_enable></launcher_config>\n",
       "Warning in vorl_xml_reader::check_xml_header_string(), missing opening '<?xml' tag.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_home h;
    {
      int fd = open(h.cfg().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_EQ(static_cast<ssize_t>(c.file.size()), write(fd, c.file.data(), c.file.size()));
      close(fd);
    }
    log_capture log(1);
    ASSERT_EQ(case_done, h.run([&] {
      load_system_config_file();
      h.record_settings();
    }));
    EXPECT_EQ("beta=0\nversion=(none)\n", temp_dir::read(h.result()));
    EXPECT_EQ(written_file("0"), temp_dir::read(h.cfg()));
    EXPECT_EQ(c.reader_warning +
                  "Warning in load_system_config_file() - bad XML header, bailing.\n",
              log.text());
  }
}

TEST(load_system_config_file, document_on_one_line_reads_only_the_declaration) {
  settings_home h;
  const std::string one_line = std::string(header, strlen(header) - 1) +
                               "<launcher_config><launcher_version>1.098-g64-rc4"
                               "</launcher_version><beta_test_enable>1</beta_test_enable>"
                               "</launcher_config>";
  {
    int fd = open(h.cfg().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(static_cast<ssize_t>(one_line.size()), write(fd, one_line.data(), one_line.size()));
    close(fd);
  }
  log_capture log(1);
  ASSERT_EQ(case_done, h.run([&] {
    load_system_config_file();
    h.record_settings();
  }));
  EXPECT_EQ("beta=0\nversion=(none)\n", temp_dir::read(h.result()));
  EXPECT_EQ(written_file("0"), temp_dir::read(h.cfg()));
  EXPECT_EQ("", log.text());
}

TEST(load_system_config_file, level_3_names_the_file_it_reads_and_saves) {
  settings_home h;
  log_capture log(3);
  ASSERT_EQ(case_done, h.run([&] { load_system_config_file(); }));
  const std::string cfg = h.cfg();
  EXPECT_NE(std::string::npos,
            log.text().find("load_system_config_file() - using core config file name '" + cfg +
                            "'.\nUnable to load system config - cannot open config file '" + cfg +
                            "'.\nSaving system config to file '" + cfg + "'.\n"))
      << log.text();
}

TEST(settings, without_a_config_directory_nothing_is_read_or_written) {
  settings_home h;
  log_capture log(1);
  ASSERT_EQ(case_done, h.run(
                           [&] {
                             if (vorl_client_get_config_directory()) _exit(case_no_config_directory);
                             load_system_config_file();
                             set_beta_test_enable(1);
                             h.record_settings();
                           },
                           false));
  EXPECT_EQ("beta=1\nversion=(none)\n", temp_dir::read(h.result()));
  EXPECT_EQ("Unable to load system config - no config file directory.\n"
            "Unable to save system config - no config file directory.\n",
            log.text());
  EXPECT_EQ("", stray_files(h.config()));
  bool exists = true;
  temp_dir::read(h.cfg(), &exists);
  EXPECT_FALSE(exists);
}

TEST(set_beta_test_enable, saves_only_when_the_flag_changes) {
  settings_home h;
  log_capture quiet(0);
  // Each step: the value set, then whether the file was written.
  ASSERT_EQ(case_done, h.run([&] {
    std::string trace;
    const int steps[] = {0, 1, 1, 2, 0, 0, -1};
    for (int value : steps) {
      ino_t before = inode_of(h.cfg());
      set_beta_test_enable(value);
      trace += std::to_string(value) + (inode_of(h.cfg()) != before ? " saved\n" : " kept\n");
      trace += temp_dir::read(h.cfg()) == written_file(std::to_string(value)) ? "" : "bytes differ\n";
    }
    int fd = open(h.result().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (write(fd, trace.data(), trace.size()) < 0) _exit(case_setup_failed);
    close(fd);
  }));
  // The first 0 matches the initial flag, so no file exists yet.
  EXPECT_EQ("0 kept\nbytes differ\n1 saved\n1 kept\n2 saved\n0 saved\n0 kept\n-1 saved\n",
            temp_dir::read(h.result()));
  EXPECT_EQ(written_file("-1"), temp_dir::read(h.cfg()));
}

TEST(save_system_config_file, file_mode_follows_the_umask_like_a_plain_create) {
  for (mode_t mask : {022, 077, 002}) {
    SCOPED_TRACE(mask);
    settings_home h;
    log_capture quiet(0);
    ASSERT_EQ(case_done, h.run([&] {
      umask(mask);
      save_system_config_file();
    }));
    EXPECT_EQ(0666u & ~mask, mode_of(h.cfg()));
    EXPECT_EQ(written_file("0"), temp_dir::read(h.cfg()));
  }
}

// Saves that cannot complete. As root the folder is a small tmpfs in a
// private mount namespace (permission bits do not stop root): mounted
// read-only, or filled up. Without root only the read-only folder is tried,
// through its permission bits.
enum class save_failure { read_only_folder, full_disk };

// In the child: puts the configuration folder on a fresh 64 KiB tmpfs holding
// the old file, then makes it read-only or fills it. Exits when it cannot.
void break_config_folder(const settings_home& h, const std::string& old_file, save_failure how) {
  const std::string& dir = h.config();
  if (geteuid() != 0) {
    if (how == save_failure::full_disk) _exit(case_no_private_mounts);
    if (chmod(dir.c_str(), 0500) != 0) _exit(case_setup_failed);
    return;
  }
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    _exit(case_no_private_mounts);
  int fd = open(h.cfg().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, old_file.data(), old_file.size()) != static_cast<ssize_t>(old_file.size()))
    _exit(case_setup_failed);
  close(fd);
  if (how == save_failure::read_only_folder) {
    if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(case_no_private_mounts);
    return;
  }
  fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) _exit(case_setup_failed);
  char block[4096];
  memset(block, 'f', sizeof block);
  while (write(fd, block, sizeof block) > 0) {
  }
  if (errno != ENOSPC) _exit(case_setup_failed);
  close(fd);
}

TEST(save_system_config_file, failed_save_leaves_the_old_file_whole) {
  const struct {
    const char* name;
    save_failure how;
    const char* log;
  } cases[] = {
      {"read-only folder", save_failure::read_only_folder,
       "Unable to save system config - cannot open config file '%s'.\n"},
      {"full disk", save_failure::full_disk,
       "Error in save_system_config_file(), unable to write to system config file '%s'.\n"},
  };
  const std::string old_file = written_file("0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_home h;
    if (geteuid() != 0) {
      int fd = open(h.cfg().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_EQ(static_cast<ssize_t>(old_file.size()), write(fd, old_file.data(), old_file.size()));
      close(fd);
    }
    log_capture log(1);
    int code = h.run([&] {
      break_config_folder(h, old_file, c.how);
      set_beta_test_enable(1);
      // The flag changes in memory whatever happened to the file.
      if (get_beta_test_enable() != 1) _exit(case_setup_failed);
      // Read back inside the namespace, where the tmpfs is visible.
      std::string after = temp_dir::read(h.cfg());
      std::string strays = stray_files(h.config());
      std::string record = (after == old_file ? "old file whole\n" : "old file changed\n") +
                           ("strays=" + strays + "\n");
      int fd = open(h.result().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || write(fd, record.data(), record.size()) < 0) _exit(case_setup_failed);
      close(fd);
    });
    chmod(h.config().c_str(), 0700);
    if (code == case_no_private_mounts)
      GTEST_SKIP() << "no private mount namespace with a tmpfs (needs root) for: " << c.name;
    ASSERT_EQ(case_done, code);
    EXPECT_EQ("old file whole\nstrays=\n", temp_dir::read(h.result()));
    EXPECT_EQ(with_path(c.log, h.cfg()), log.text());
  }
}

}  // namespace
