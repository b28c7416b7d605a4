// A client on a read-only share as a player meets it: the executables folder
// a link to a read-only view of a folder another user owns and can write
// through its original. The client cannot be made executable there and is
// started as it stands; what starts must be the file that was judged, root's,
// never what that user puts in its place meanwhile.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_e2e.h"

namespace {

using launcher_e2e::kVersion;
using launcher_e2e::launcher_run;
using launcher_e2e::manifest_text;
using launcher_e2e::read_only_mount;

const std::string kInstalled = "quenvale_client_1.099";
constexpr uid_t kPlayer = 1000;
constexpr uid_t kOther = 1001;
using launcher_e2e::kRunMs;
using launcher_e2e::kWindowMs;

// Another user's process exchanging two names in a folder of his, over and
// over (renameat2 with RENAME_EXCHANGE), from construction until the object
// goes or kLimitSeconds have passed.
class exchange_loop {
 public:
  static constexpr unsigned kLimitSeconds = 300;
  exchange_loop(uid_t user, const std::string& folder, const std::string& first, const std::string& second) {
    void* shared = mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    exchanges_ = new (shared) std::atomic<long>(0);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ != 0) return;
    if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
      _exit(1);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    alarm(kLimitSeconds);
    const int dir = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) _exit(1);
    for (;;) {
      if (renameat2(dir, first.c_str(), dir, second.c_str(), RENAME_EXCHANGE) == 0)
        exchanges_->fetch_add(1, std::memory_order_relaxed);
    }
  }
  ~exchange_loop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (exchanges_) munmap(exchanges_, sizeof(std::atomic<long>));
  }
  exchange_loop(const exchange_loop&) = delete;
  exchange_loop& operator=(const exchange_loop&) = delete;
  bool running() const { return pid_ > 0 && exchanges_; }
  long exchanges() const { return exchanges_ ? exchanges_->load(std::memory_order_relaxed) : 0; }

 private:
  pid_t pid_ = -1;
  std::atomic<long>* exchanges_ = nullptr;
};

class launcher_share_test : public launcher_e2e::fixture {};

// The player's executables folder is a link to a read-only share of a folder
// another user owns and can write, holding root's client and its manifest.
// The client cannot be made executable there, so it is started as it stands.
// That user exchanges root's client with a script of his own of the same size
// as fast as he can, while the player starts the launcher again and again:
// his script must never run as the player; root's client may.
TEST_F(launcher_share_test, client_swapped_on_a_read_only_share_by_its_owner_never_starts_his_script) {
  // A launcher that judged the client by its name and started it by its
  // name again ran his script at about one start in four here; 16 starts
  // miss that about once in a hundred, and the loop ends at the first such
  // start.
  constexpr int kStarts = 16;
  const std::string client = launcher_e2e::client_image("root's 1.099");
  temp_dir world;
  ASSERT_EQ(chmod(world.path().c_str(), 0755), 0);
  const std::string original = world.file("original"), share = world.file("share"), marks = world.file("marks");
  const std::string ran = marks + "/script ran";
  world.write("original/" + kInstalled, client);
  world.write("original/update_manifest.lst", manifest_text({{kInstalled, client}}));
  std::string script = "#!/bin/sh\nid -u >> '" + ran + "'\n#";
  ASSERT_LT(script.size(), client.size());
  script.resize(client.size() - 1, '#');
  world.write("original/mine", script + "\n");
  ASSERT_EQ(chmod((original + "/" + kInstalled).c_str(), 0755), 0);
  ASSERT_EQ(chmod((original + "/update_manifest.lst").c_str(), 0644), 0);
  ASSERT_EQ(chmod((original + "/mine").c_str(), 0755), 0);
  ASSERT_EQ(chown((original + "/mine").c_str(), kOther, kOther), 0);
  ASSERT_EQ(chmod(original.c_str(), 0755), 0);
  ASSERT_EQ(chown(original.c_str(), kOther, kOther), 0);
  ASSERT_EQ(mkdir(share.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(marks.c_str(), 0777), 0);
  ASSERT_EQ(chmod(marks.c_str(), 0777), 0);
  read_only_mount shared(original, share);
  ASSERT_EQ(shared.problem(), "");
  ASSERT_TRUE(mkdir(home.config().c_str(), 0700) == 0 || errno == EEXIST);
  ASSERT_EQ(symlink(share.c_str(), home.executables().c_str()), 0);
  ASSERT_TRUE(launcher_e2e::give_tree_to(home.path(), kPlayer));

  exchange_loop swapper(kOther, original, kInstalled, "mine");
  ASSERT_TRUE(swapper.running());
  ASSERT_TRUE(launcher_e2e::poll_until(kWindowMs, [&] { return swapper.exchanges() > 1000; })) << "no exchanges";
  // Each start ends in root's client or in a refusal (his script was in
  // place when the client was judged). His script's interpreter opens the
  // script by name again, and may find root's client there by then: a start
  // of his that ends in anything else shows as neither.
  int client_starts = 0, refusals = 0, others = 0;
  std::string other_ends;
  for (int i = 0; i < kStarts && others == 0; ++i) {
    launcher_run run;
    launcher_run::options o;
    o.user = kPlayer;
    const size_t logged_before = home.log().size();
    ASSERT_TRUE(run.start(home, {}, o));
    const int status = run.finish(kRunMs);
    const std::string log = home.log().substr(logged_before);
    bool script_ran = false;
    temp_dir::read(ran, &script_ran);
    const launcher_e2e::client_record r = run.record();
    if (status == 0 && r.present && r.args == std::vector<std::string>{kInstalled, "-l", kVersion} && !script_ran)
      ++client_starts;
    else if (status == 0 && !r.present && !script_ran &&
             log.find("Sorry, no valid executables found") != std::string::npos)
      ++refusals;
    else {
      ++others;
      other_ends = "start " + std::to_string(i + 1) + ": status " + std::to_string(status) +
                   (script_ran ? ", his script ran" : "") + "\n" + run.err() + log;
    }
  }
  std::printf("starts: root's client %d, refused %d, other %d; %ld exchanges\n", client_starts, refusals, others,
              swapper.exchanges());
  EXPECT_EQ(others, 0) << "a start ended neither in root's client nor in a refusal (root's client ran "
                       << client_starts << " times before)\n" << other_ends;
}

}  // namespace

LAUNCHER_E2E_MAIN()
