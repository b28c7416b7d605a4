// The boot of the client: the order of the candidates, the crash-detect file,
// beta images, damaged manifests, and what the client is given. Each case
// boots in a forked child, which the witness program replaces when an image
// starts; the witness records its argument vector, its process id and the
// descriptors it inherited.
#include "launcher/boot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "launcher/launcher_state.h"
#include "launcher/settings.h"
#include "support/log.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/support/witness_record.h"

namespace {

constexpr int boot_returned = 99;
constexpr const char* token = "0123456789abcdef";

// An installed image: the witness program, or bytes that cannot be executed.
enum class image_kind { witness, not_executable };

struct image {
  std::string name;
  image_kind kind;
};

// One configuration folder with its executables folder, manifest and
// crash-detect file, as the launcher lays them out.
class boot_folder {
 public:
  boot_folder() { dir_.write("executables/.keep", ""); }

  std::string executables() const { return dir_.file("executables"); }
  std::string image_path(const std::string& name) const { return executables() + "/" + name; }
  std::string manifest() const { return dir_.file("executables/update_manifest.lst"); }
  std::string bootname() const { return dir_.file("bootname.txt"); }
  std::string witness_out() const { return dir_.file("witness.out"); }
  std::string witness_pid() const { return dir_.file("witness.pid"); }

  // Installs the images with mode 0644 and lists them in the manifest in the
  // order given, each with its true size.
  void install(const std::vector<image>& images) const {
    bool ok = false;
    const std::string witness = temp_dir::read(QV_PROCESS_WITNESS, &ok);
    EXPECT_TRUE(ok);
    std::string lines = "# manifest\n\n";
    for (const image& i : images) {
      const std::string bytes = i.kind == image_kind::witness ? witness : std::string(300, 'z');
      dir_.write("executables/" + i.name, bytes);
      chmod(image_path(i.name).c_str(), 0644);
      lines += std::string(token) + " " + std::to_string(bytes.size()) + " " + i.name + "\n";
    }
    write_manifest(lines);
  }
  void write_manifest(const std::string& text) const {
    dir_.write("executables/update_manifest.lst", text);
  }
  void write_bootname(const std::string& text) const { dir_.write("bootname.txt", text); }

  // Boots in a child, beta mode as given; returns the child's exit code
  // (0 from the witness, boot_returned when no image started) and its pid.
  int boot(int beta, pid_t* child = nullptr) const {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      local_manifest_path.set(manifest().c_str());
      executables_directory.set(executables().c_str());
      crash_detect_file_path.set(crash_path_.empty() ? bootname().c_str() : crash_path_.c_str());
      // No configuration folder here: keep the settings' save message out of the log.
      int level = vorl_log_level.exchange(0);
      set_beta_test_enable(beta);
      vorl_log_level = level;
      setenv("QV_WITNESS_OUT", witness_out().c_str(), 1);
      setenv("QV_WITNESS_PID_OUT", witness_pid().c_str(), 1);
      // Descriptors a toolkit might leave without close-on-exec.
      int stray = open("/dev/null", O_RDONLY);
      if (stray < 0 || dup2(stray, 150) != 150) _exit(1);
      boot_game_client();
      _exit(boot_returned);
    }
    if (child) *child = pid;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Points the crash-detect file somewhere it cannot be written.
  void make_crash_file_unwritable() { crash_path_ = dir_.file("missing-folder/bootname.txt"); }

 private:
  temp_dir dir_;
  std::string crash_path_;
};

unsigned mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Replaces "{X}" with the executables folder, so log lines can name paths.
std::string expand(std::string text, const boot_folder& f) {
  size_t at;
  while ((at = text.find("{X}")) != std::string::npos) text.replace(at, 3, f.executables());
  return text;
}

const char* const no_executables =
    "\n"
    "Sorry, no executables found - cannot start game.\n"
    "This launcher will attempt to download one if you restart it.\n"
    "If this message continues to occur, please notify the game admin.\n"
    "\n";
const char* const no_valid_executables =
    "Sorry, no valid executables found - cannot start game.\n"
    "If this message continues to occur, please notify the game admin.\n";

// What a failed attempt at an image that cannot be executed writes.
std::string exec_failed(const std::string& name) {
  return "Error in vorl_boot_exec(), exec failed.  Return code -1, error code 8. Filename: {X}/" +
         name + "\nBoot exec for filename '{X}/" + name + "' failed.\nTrying next in line.\n";
}

struct boot_case {
  const char* name;
  std::vector<image> images;  // in manifest order
  const char* bootname;       // nullptr: no crash-detect file
  int beta;
  const char* started;        // the image that became the client, or nullptr
  const char* bootname_after; // the crash-detect file afterwards
  std::string log;            // at level 1; {X} is the executables folder
};

const image_kind W = image_kind::witness;
const image_kind Z = image_kind::not_executable;

const std::vector<boot_case>& boot_cases() {
  static const std::vector<boot_case> cases = {
      {"byte order, not numeric: game-9, game-2, game-10",
       {{"game-2", Z}, {"game-10", Z}, {"game-9", Z}}, nullptr, 0, nullptr, "game-10\n",
       exec_failed("game-9") + exec_failed("game-2") + exec_failed("game-10") +
           no_valid_executables},
      {"an image that fails is followed by the next",
       {{"game-1", W}, {"game-2", Z}}, nullptr, 0, "game-1", "game-1\n", exec_failed("game-2")},
      {"no crash-detect file: the newest starts",
       {{"game-1", W}, {"game-2", W}}, nullptr, 0, "game-2", "game-2\n", ""},
      {"crash-detect file names the newest of two: the older starts",
       {{"game-1", W}, {"game-2", W}}, "game-2\n", 0, "game-1", "game-1\n",
       "Previous boot of image 'game-2' failed.\nSkipping, will try older images.\n"},
      {"crash-detect file names the only image: it is retried",
       {{"game-1", W}}, "game-1\n", 0, "game-1", "game-1\n",
       "Previous boot of image 'game-1' failed.\nNo other images, retrying.\n"},
      {"crash-detect file names an image no longer listed",
       {{"game-1", W}, {"game-2", W}}, "game-3\n", 0, "game-2", "game-2\n", ""},
      {"empty crash-detect file", {{"game-1", W}, {"game-2", W}}, "", 0, "game-2", "game-2\n", ""},
      {"crash-detect name without its line end",
       {{"game-1", W}, {"game-2", W}}, "game-2", 0, "game-1", "game-1\n",
       "Previous boot of image 'game-2' failed.\nSkipping, will try older images.\n"},
      {"beta image sorting first, beta mode off",
       {{"game-1", W}, {"game-beta-2", W}}, nullptr, 0, "game-1", "game-1\n", ""},
      {"beta image sorting first, beta mode on",
       {{"game-1", W}, {"game-beta-2", W}}, nullptr, 1, "game-beta-2", "game-beta-2\n", ""},
      {"only beta images, beta mode off", {{"game-beta-2", W}}, nullptr, 0, nullptr, nullptr,
       std::string(no_executables) + no_valid_executables},
      {"no manifest", {}, nullptr, 0, nullptr, nullptr,
       std::string(no_executables) + no_valid_executables},
  };
  return cases;
}

TEST(boot_game_client, candidates_and_crash_detect_file) {
  for (const boot_case& c : boot_cases()) {
    SCOPED_TRACE(c.name);
    boot_folder f;
    if (!c.images.empty()) f.install(c.images);
    if (c.bootname) f.write_bootname(c.bootname);
    log_capture log(1);
    pid_t child = -1;
    const int code = f.boot(c.beta, &child);
    witness_record w = read_witness(f.witness_out());
    if (c.started) {
      EXPECT_EQ(0, code);
      ASSERT_TRUE(w.present);
      // The client runs in the launcher's own process, with the bare name,
      // "-l" and the version, and with the standard streams only.
      EXPECT_EQ(std::to_string(child), temp_dir::read(f.witness_pid()));
      EXPECT_EQ((std::vector<std::string>{c.started, "-l", "1.098-g64-rc4"}), w.argv);
      EXPECT_EQ("", w.fds);
      EXPECT_EQ(0700u, mode_of(f.image_path(c.started)));
    } else {
      EXPECT_EQ(boot_returned, code);
      EXPECT_FALSE(w.present);
    }
    bool exists = false;
    const std::string bootname_after = temp_dir::read(f.bootname(), &exists);
    if (c.bootname_after)
      EXPECT_EQ(c.bootname_after, bootname_after);
    else
      EXPECT_EQ(c.bootname ? std::string(c.bootname) : std::string(), bootname_after);
    EXPECT_EQ(expand(c.log, f), log.text());
  }
}

TEST(boot_game_client, damaged_manifests_give_no_candidate) {
  const struct {
    const char* name;
    std::string manifest;
  } cases[] = {
      {"a line that does not parse", std::string(token) + " 12 game-1\nnot a manifest line\n"},
      {"the image has another size than listed", std::string(token) + " 5 game-1\n"},
      {"empty manifest", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boot_folder f;
    f.install({{"game-1", W}});
    f.write_manifest(c.manifest);
    log_capture log(1);
    EXPECT_EQ(boot_returned, f.boot(0));
    EXPECT_FALSE(read_witness(f.witness_out()).present);
    bool exists = true;
    temp_dir::read(f.bootname(), &exists);
    EXPECT_FALSE(exists);
    // The manifest's own parser may add its report first.
    const std::string text = log.text();
    const std::string tail = std::string(no_executables) + no_valid_executables;
    ASSERT_GE(text.size(), tail.size()) << text;
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
  }
}

TEST(boot_game_client, unwritable_crash_detect_file_does_not_stop_the_attempt) {
  boot_folder f;
  f.install({{"game-1", W}});
  f.make_crash_file_unwritable();
  log_capture log(1);
  EXPECT_EQ(0, f.boot(0));
  EXPECT_EQ((std::vector<std::string>{"game-1", "-l", "1.098-g64-rc4"}),
            read_witness(f.witness_out()).argv);
  // The folder name is the test's temporary folder.
  EXPECT_EQ("write_crash_detect_file(), unable to open file '" +
                f.executables().substr(0, f.executables().size() - 11) +
                "missing-folder/bootname.txt' for writing.\n",
            log.text());
}

TEST(boot_game_client, level_3_lists_the_candidates_and_each_attempt) {
  boot_folder f;
  f.install({{"game-1", W}, {"game-2", Z}});
  log_capture log(3);
  EXPECT_EQ(0, f.boot(0));
  EXPECT_EQ(expand("Loaded 2 entries from current manifest file '{X}/update_manifest.lst'.\n"
                   "Got executable filename 'game-2'.\n"
                   "Got executable filename 'game-1'.\n"
                   "Trying executable '{X}/game-2'.\n"
                   "vorl_boot_exec() - trying to boot image '{X}/game-2'\n" +
                       exec_failed("game-2") +
                       "Trying executable '{X}/game-1'.\n"
                       "vorl_boot_exec() - trying to boot image '{X}/game-1'\n",
                   f),
            log.text());
}

TEST(compare_names_descending, orders_by_bytes_highest_first) {
  EXPECT_LT(compare_names_descending("game-9", "game-10"), 0);
  EXPECT_GT(compare_names_descending("game-0009", "game-0010"), 0);
  EXPECT_LT(compare_names_descending("a", "A"), 0);
  EXPECT_EQ(0, compare_names_descending("game", "game"));
}

}  // namespace
