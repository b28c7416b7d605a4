// The launcher's update pass against a real nginx on 127.0.0.1:80 in a
// private network namespace: which list entries it downloads, what it logs,
// its callbacks, and the thread that releases the lock and reports the end
// even when the list cannot be fetched.
#include "launcher/executable_updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "launcher/launcher_state.h"
#include "launcher/settings.h"
#include "support/lock_file.h"
#include "support/log.h"
#include "support/thread.h"
#include "tests/common/log_capture.h"
#include "tests/updater/update_test_support.h"

namespace {

using namespace update_test;

// Sets the beta flag without the settings file's message (there is no
// configuration folder in this test program).
void set_beta_quietly(int value) {
  // exchange(0) silences the log while the setting changes and hands back the old level, which is
  // restored right after.
  int level = vorl_log_level.exchange(0);
  set_beta_test_enable(value);
  vorl_log_level = level;
}

// The bytes depend on both name and size, so a file of the wrong entry or length cannot pass:
// build_bytes("game-2", 10) is "game-2:" plus the letters for lengths 7, 8 and 9, giving
// "game-2:hij". A size shorter than the name plus colon still yields the longer string.
std::string build_bytes(const std::string& name, size_t size) {
  std::string bytes = name + ":";
  while (bytes.size() < size) bytes += static_cast<char>('a' + bytes.size() % 26);
  return bytes;
}

// Drops the lines whose number depends on timing: the list fetch's dots
// and the once-a-second percentage.
std::string without_timed_lines(const std::string& log) {
  std::string kept;
  size_t start = 0;
  while (start < log.size()) {
    // A last line without a line end runs to the end of the log and is still checked.
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    // A line made only of dots and line ends is fetch progress; an empty line from a lone line end
    // is dropped as well.
    bool dots = line.find_first_not_of(".\n") == std::string::npos;
    bool percent = line.find("% complete.\n") != std::string::npos;
    if (!dots && !percent) kept += line;
    start = end;
  }
  return kept;
}

struct listed_file {
  std::string name;
  size_t size;
};

// What is installed before the pass: a file with the server's bytes recorded
// in the manifest, a stale copy of another size, or nothing.
enum class installed { none, current, wrong_size_unrecorded };

struct selection_case {
  const char* name;
  // Each entry pairs what the server publishes with what is installed locally before the pass.
  std::vector<std::pair<listed_file, installed>> list;  // in list order
  int beta;
  std::vector<std::string> downloaded;  // names whose installed bytes are the server's afterwards
  // The one line the pass logs at level 1 once the timed lines are dropped.
  const char* count_message;
};

const std::vector<selection_case>& selection_cases() {
  // Lists are newest first; the cases show that only the first plain and first beta entries are
  // weighed, with beta entries downloaded only in beta mode, while any installed file whose size
  // differs is fetched whatever its place or beta flag.
  static const std::vector<selection_case> cases = {
      {"empty list", {}, 0, {}, "Everything appears to be up to date already."},
      {"first plain up to date, second plain new",
       {{{"game-2", 300}, installed::current}, {{"game-1", 200}, installed::none}}, 0, {},
       "Everything appears to be up to date already."},
      {"first plain new, second plain new: only the first",
       {{{"game-2", 300}, installed::none}, {{"game-1", 200}, installed::none}}, 0, {"game-2"},
       "One file to update."},
      {"beta first and plain second, beta off",
       {{{"game-beta-3", 400}, installed::none}, {{"game-2", 300}, installed::none}}, 0,
       {"game-2"}, "One file to update."},
      {"beta first and plain second, beta on",
       {{{"game-beta-3", 400}, installed::none}, {{"game-2", 300}, installed::none}}, 1,
       {"game-beta-3", "game-2"}, "2 files to update."},
      {"second beta entry waits",
       {{{"game-beta-3", 400}, installed::current}, {{"game-beta-2", 350}, installed::none}}, 1,
       {}, "Everything appears to be up to date already."},
      {"installed beta of a wrong size, beta off",
       {{{"game-2", 300}, installed::current}, {{"game-beta-3", 400}, installed::wrong_size_unrecorded}},
       0, {"game-beta-3"}, "One file to update."},
      {"later plain of a wrong size is fetched too",
       {{{"game-3", 300}, installed::none}, {{"game-2", 250}, installed::wrong_size_unrecorded}}, 0,
       {"game-3", "game-2"}, "2 files to update."},
  };
  return cases;
}

class executable_updater_pass : public testing::Test {
 protected:
  // Every test skips when no private network is available, since the pass needs the local server
  // at its fixed host.
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(server_.ok()) << server_.error_log();
    // Writing the placeholder creates the executables folder, since write() makes missing parent
    // folders.
    local_.write("executables/.keep", "");
  }
  void TearDown() override {
    // verbose_mode and the beta flag are process-wide and outlive the fixture, so they are reset
    // for the tests that follow.
    verbose_mode = 0;
    set_beta_quietly(0);
  }

  std::string executables() const { return local_.file("executables"); }
  std::string manifest() const { return local_.file("executables/update_manifest.lst"); }
  std::string temporary() const { return local_.file("executables/download.tmp"); }

  // Publishes the list and its files and installs what the case says.
  void prepare(const std::vector<std::pair<listed_file, installed>>& list) {
    // lines is the remote list with every entry; manifest_lines records only current files, so a
    // stale file's size disagrees with the list and it is never recorded as valid.
    std::string lines;
    std::string manifest_lines = "# manifest\n\n";
    for (const auto& entry : list) {
      const std::string bytes = build_bytes(entry.first.name, entry.first.size);
      server_.put(entry.first.name, bytes);
      lines += list_line(entry.first.name, bytes);
      if (entry.second == installed::current) {
        local_.write("executables/" + entry.first.name, bytes);
        manifest_lines += list_line(entry.first.name, bytes);
      } else if (entry.second == installed::wrong_size_unrecorded) {
        local_.write("executables/" + entry.first.name, "stale");
      }
    }
    // The list is published compressed, as the pass fetches it.
    server_.put_list(compress(lines));
    local_.write("executables/update_manifest.lst", manifest_lines);
  }

  int run_pass(const char* list_name = kListName) {
    return run_executable_updater(nullptr, kHost, kRoot, list_name, manifest().c_str(),
                                  executables().c_str(), temporary().c_str());
  }

  update_server server_;
  temp_dir local_;
};

TEST_F(executable_updater_pass, selects_the_first_plain_and_first_beta_entry_and_wrong_sizes) {
  for (const selection_case& c : selection_cases()) {
    SCOPED_TRACE(c.name);
    // The fixture and its folder serve every case in the loop, so the manifest is emptied and the
    // case's files removed before each one; unlink on a missing file just fails.
    local_.write("executables/update_manifest.lst", "");
    for (const auto& entry : c.list) unlink((executables() + "/" + entry.first.name).c_str());
    prepare(c.list);
    set_beta_quietly(c.beta);
    log_capture log(1);
    // The pass returns 1 whether or not anything was downloaded.
    EXPECT_EQ(1, run_pass());
    for (const auto& entry : c.list) {
      const std::string server_bytes = build_bytes(entry.first.name, entry.first.size);
      bool exists = false;
      const std::string local = temp_dir::read(executables() + "/" + entry.first.name, &exists);
      const bool fetched = std::find(c.downloaded.begin(), c.downloaded.end(), entry.first.name) !=
                           c.downloaded.end();
      // Fetched or current files must hold the server's bytes, missing ones must stay missing, and
      // a stale file left alone must still read "stale".
      if (fetched || entry.second == installed::current)
        EXPECT_EQ(server_bytes, local) << entry.first.name;
      else if (entry.second == installed::none)
        EXPECT_FALSE(exists) << entry.first.name << " was downloaded";
      else
        EXPECT_EQ("stale", local) << entry.first.name;
    }
    // Outside verbose mode only the count is reported.
    EXPECT_EQ(std::string(c.count_message) + "\n", without_timed_lines(log.text()));
  }
}

TEST_F(executable_updater_pass, verbose_mode_reports_each_decision) {
  // The four entries cover a missing beta entry skipped with beta off, a current file, a stale
  // file forced to update and a missing plain entry that is not the first.
  prepare({{{"game-beta-4", 400}, installed::none},
           {{"game-3", 300}, installed::current},
           {{"game-2", 250}, installed::wrong_size_unrecorded},
           {{"game-1", 200}, installed::none}});
  verbose_mode = 1;
  log_capture log(1);
  EXPECT_EQ(1, run_pass());
  const std::string x = executables();
  const std::string text = without_timed_lines(log.text());
  // The filesystem updater's own verbose reports (the manifest loaded, each
  // missing file, then the download) come between and after these.
  const std::string selection =
      "Retrieved 4 records from remote server.\n"
      "Loaded 1 entries from current manifest file '" + manifest() + "'.\n"
      "No backing file for '" + x + "/game-beta-4'.\n"
      "File 'game-beta-4' missing, should update.\n"
      "File 'game-3' up to date.\n"
      "File 'game-2' had different expected size, forcing update.\n"
      "No backing file for '" + x + "/game-1'.\n"
      "File 'game-1' missing, should update.\n"
      "One file to update.\n"
      "Updating file 'game-2'.\n";
  // Only a prefix is compared, because the filesystem updater's own reports follow the selection
  // lines.
  EXPECT_EQ(selection, text.substr(0, selection.size()));
  // Only the stale game-2 is downloaded, as "One file to update." in the expected log says.
  EXPECT_EQ(build_bytes("game-2", 250), temp_dir::read(x + "/game-2"));
}

TEST_F(executable_updater_pass, failed_list_fetch_downloads_nothing_and_returns_0) {
  prepare({{{"game-1", 200}, installed::none}});
  log_capture log(1);
  // A list name the server does not have makes the fetch fail; the pass then returns 0.
  EXPECT_EQ(0, run_pass("missing_list.txt.gz"));
  bool exists = true;
  temp_dir::read(executables() + "/game-1", &exists);
  EXPECT_FALSE(exists);
  const std::string text = log.text();
  const std::string message =
      "Error fetching update file 'missing_list.txt.gz' from remote server, aborting update.\n";
  ASSERT_GE(text.size(), message.size()) << text;
  EXPECT_EQ(message, text.substr(text.size() - message.size()));
}

TEST_F(executable_updater_pass, unusable_destination_or_temporary_file_aborts_the_pass) {
  prepare({{{"game-1", 200}, installed::none}});
  // A regular file used as a folder makes any path below it unusable, both for the download folder
  // and for the temporary file.
  local_.write("a_file", "x");
  const std::string file = local_.file("a_file");
  {
    log_capture log(1);
    EXPECT_EQ(0, run_executable_updater(nullptr, kHost, kRoot, kListName, manifest().c_str(),
                                        (file + "/below").c_str(), temporary().c_str()));
    EXPECT_EQ("Unable to set download target directory, to '" + file +
                  "/below', aborting update.\n",
              without_timed_lines(log.text()));
  }
  {
    log_capture log(1);
    EXPECT_EQ(0, run_executable_updater(nullptr, kHost, kRoot, kListName, manifest().c_str(),
                                        executables().c_str(), (file + "/download.tmp").c_str()));
    EXPECT_EQ("Unable to access temporary download file '" + file +
                  "/download.tmp', aborting update.\n",
              without_timed_lines(log.text()));
  }
  bool exists = true;
  temp_dir::read(executables() + "/game-1", &exists);
  EXPECT_FALSE(exists);
}

TEST_F(executable_updater_pass, missing_manifest_starts_a_new_one) {
  prepare({{{"game-1", 200}, installed::none}});
  // Without a manifest the pass starts a new one and saves it after the download.
  unlink(manifest().c_str());
  log_capture log(1);
  EXPECT_EQ(1, run_pass());
  EXPECT_EQ("Unable to load local manifest file '" + manifest() +
                "', creating new.\nOne file to update.\n",
            without_timed_lines(log.text()));
  EXPECT_EQ(build_bytes("game-1", 200), temp_dir::read(executables() + "/game-1"));
  const std::string saved = temp_dir::read(manifest());
  // A saved manifest line holds the SHA-256 in hex, the size and the name.
  EXPECT_NE(std::string::npos, saved.find(sha256_hex(build_bytes("game-1", 200)) + " ")) << saved;
  EXPECT_NE(std::string::npos, saved.find(" 200 game-1\n")) << saved;
}

// Whether another process could take the lock now (a process never blocks
// on its own lockf lock, so the question is asked from a child).
bool lock_free_for_another_process(const std::string& path) {
  // The child exits with 0 only if it could open the lock, so the parent learns whether the lock
  // is free from the exit status.
  pid_t pid = fork();
  if (pid == 0) _exit(vorl_lock_file_open(path.c_str()) >= 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(executable_updater_thread, releases_the_lock_then_reports_the_end_when_the_fetch_fails) {
  SKIP_WITHOUT_PRIVATE_NETWORK();  // the compiled-in server is unreachable in here
  temp_dir dir;
  dir.write("executables/.keep", "");
  local_manifest_path.set(dir.file("executables/update_manifest.lst").c_str());
  executables_directory.set(dir.file("executables").c_str());
  const std::string lock = dir.file("executables/lock.tmp");
  // The lock is taken here first, as the launcher would, so the test can check that the thread
  // releases it.
  updater_lock_fd = vorl_lock_file_open(lock.c_str());
  ASSERT_GE(updater_lock_fd.load(), 0);
  const int lock_fd = updater_lock_fd;
  ASSERT_FALSE(lock_free_for_another_process(lock));
  updater_finished = 0;
  log_capture log(1);
  ASSERT_EQ(1, vorl_thread_create("executable updater", executable_updater_thread, nullptr));
  // Polls in 10 ms steps for up to about 30 s until the thread sets updater_finished.
  for (int waited = 0; !updater_finished && waited < 30000; waited += 10) vorl_sleep_ms(10);
  ASSERT_EQ(1, updater_finished.load());
  EXPECT_TRUE(lock_free_for_another_process(lock));
  // The released number stays, so the window goes on counting the lock as obtained.
  EXPECT_EQ(lock_fd, updater_lock_fd.load());
  const std::string text = log.text();
  const std::string message =
      "Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, "
      "aborting update.\n";
  ASSERT_GE(text.size(), message.size()) << text;
  EXPECT_EQ(message, text.substr(text.size() - message.size()));
}

TEST(updater_callbacks, dots_and_percentages) {
  log_capture log(1);
  // The fetch callback prints a dot at 10 of 30 and a dot plus the line end when done reaches the
  // total of 30.
  updater_fetch_progress_callback(nullptr, 10, 30);
  updater_fetch_progress_callback(nullptr, 30, 30);
  EXPECT_EQ("..\n", log.text());

  // A list body that comes a byte at a time: a dot at the start and one per
  // 64 KiB, not one per byte.
  log.clear();
  // With an unknown total of -1, 262145 calls (0 through 1 << 18) give five dots: one at the start
  // and one at each of the four 64 KiB marks.
  for (int done = 0; done <= (1 << 18); ++done) updater_fetch_progress_callback(nullptr, done, -1);
  EXPECT_EQ(".....", log.text());
  log.clear();
  // With a known total of 100000 and one call per byte, the expected output is just three dots and
  // a line end.
  updater_fetch_progress_callback(nullptr, 0, 100000);
  for (int done = 1; done <= 100000; ++done) updater_fetch_progress_callback(nullptr, done, 100000);
  EXPECT_EQ("...\n", log.text());

  log.clear();
  verbose_mode = 0;
  // Outside verbose mode the download callback prints nothing.
  updater_download_progress_callback(nullptr, 1, 2);
  EXPECT_EQ("", log.text());
  verbose_mode = 1;
  updater_download_progress_callback(nullptr, 1, 2);
  updater_download_progress_callback(nullptr, 2, 2);
  EXPECT_EQ("..\n", log.text());

  log.clear();
  verbose_mode = 0;
  // Zeroing the last print time lets the next percentage print at once instead of waiting out the
  // second.
  last_progress_print_time = 0;
  // 50 of 400 is 12.5%; the call for 60 of 400 falls in the same second and prints nothing.
  updater_progress_callback(nullptr, 50, 400);
  updater_progress_callback(nullptr, 60, 400);  // same second: nothing
  EXPECT_EQ(" 12.5% complete.\n", log.text());
  last_progress_print_time = 0;
  // A total of 0 is counted as 1, so 7 gives 700.0%.
  updater_progress_callback(nullptr, 7, 0);  // no total: counted against 1
  EXPECT_EQ(" 12.5% complete.\n700.0% complete.\n", log.text());

  log.clear();
  verbose_mode = 1;
  last_progress_print_time = 0;
  // In verbose mode no percentage is printed, yet the print time is still stamped.
  updater_progress_callback(nullptr, 1, 2);
  EXPECT_EQ("", log.text());
  EXPECT_NE(0, last_progress_print_time);
  verbose_mode = 0;

  log.clear();
  // The text is logged as given, so "%s%n" appears verbatim; a null message logs "(null)".
  updater_message_callback(nullptr, "Downloading '%s%n'.");
  updater_log_message(nullptr);
  EXPECT_EQ("Downloading '%s%n'.\n(null)\n", log.text());
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
