// An operator who keeps the served folder inside the builds folder publishes
// twice with make_update_list, a new build added in between: players get the
// new build, not an old copy the list maker found in its own earlier output.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_e2e.h"
#include "tests/updater/published_list.h"
#include "tests/updater/update_test_support.h"

namespace {

using launcher_e2e::launcher_run;

const std::string kNew = "quenvale_client_1.100";
const std::string kOld = "quenvale_client_1.099";

using launcher_e2e::kRunMs;

// The arguments the stand-in client was started with, or a note that none was.
std::vector<std::string> client_args(const launcher_run& run) {
  const launcher_e2e::client_record r = run.record();
  return r.present ? r.args : std::vector<std::string>{"(no client started)"};
}

using launcher_publish_e2e_test = launcher_e2e::fixture;

TEST_F(launcher_publish_e2e_test, a_site_kept_among_the_builds_serves_the_new_build) {
  temp_dir operator_files;
  const std::string builds = operator_files.file("builds");
  const std::string site = builds + "/site";
  const std::string old_build = launcher_e2e::client_image("plain 1.099");
  const std::string new_build = launcher_e2e::client_image("plain 1.100");
  operator_files.write("builds/" + kOld, old_build);

  // nginx serves the site folder as the update root.
  update_test::update_server server;
  ASSERT_TRUE(server.ok()) << server.error_log();
  const std::string root = server.path();
  ASSERT_EQ(0, system(("mkdir -p '" + root.substr(0, root.rfind('/')) + "'").c_str()));
  ASSERT_EQ(0, symlink(site.c_str(), root.c_str()));
  const std::vector<std::string> publish = {update_test::make_update_list_path(), builds, site};

  update_test::program_result first = update_test::run_tool(publish);
  ASSERT_EQ(0, first.status) << first.output;
  {
    launcher_run run;
    ASSERT_TRUE(run.start(home));
    ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
    EXPECT_EQ(client_args(run), (std::vector<std::string>{kOld, "-l", launcher_e2e::kVersion})) << home.log();
  }

  operator_files.write("builds/" + kNew, new_build);
  update_test::program_result second = update_test::run_tool(publish);
  ASSERT_EQ(0, second.status) << second.output;
  EXPECT_EQ(update_test::published_names(site + "/" + update_test::kListName),
            (std::vector<std::string>{kNew, kOld}));

  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
  EXPECT_EQ(client_args(run), (std::vector<std::string>{kNew, "-l", launcher_e2e::kVersion})) << home.log();
  EXPECT_TRUE(update_test::file_holds(home.executables() + "/" + kNew, new_build));
  EXPECT_NE(access((home.executables() + "/site").c_str(), F_OK), 0) << "a copy of the site was installed";
}

}  // namespace

LAUNCHER_E2E_MAIN()
