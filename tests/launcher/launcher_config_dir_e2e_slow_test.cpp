// A player who moved the configuration folder to another disk and left a
// symbolic link in its place keeps it: with the server down, the client
// installed behind the link is booted and the saved beta flag still holds.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_e2e.h"

namespace {

using launcher_e2e::config_text;
using launcher_e2e::kVersion;
using launcher_e2e::launcher_run;

const std::string kBeta = "quenvale_client_1.100_beta";
const std::string kPlain = "quenvale_client_1.100";
constexpr int kRunMs = 30000;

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

}  // namespace

LAUNCHER_E2E_MAIN()
