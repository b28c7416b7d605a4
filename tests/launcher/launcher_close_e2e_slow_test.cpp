// The real launcher's window closed as a window manager closes it (the close
// button, Alt+F4) while the updater thread downloads: the launcher ends at
// once with status 0, as 'q' ends it, boots nothing and leaves the installed
// files whole; the sanitizer build sees no use of the freed window.
#include <string>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_e2e.h"
#include "tests/updater/update_test_support.h"

namespace {

using launcher_e2e::home_dir;
using launcher_e2e::launcher_run;
using launcher_e2e::slow_client;

using launcher_e2e::kRunMs;
using launcher_e2e::kWindowMs;

using launcher_close_test = launcher_e2e::fixture;

TEST_F(launcher_close_test, a_close_request_during_a_slow_download_ends_at_once_and_leaves_the_installed_files_whole) {
  // The installed build stays what it was; the new one takes some 16 s, sent
  // 8 KiB at a time so that the updater thread reports progress to the window
  // every few milliseconds rather than in bursts.
  const std::string installed = launcher_e2e::client_image("installed");
  slow_client served(launcher_e2e::client_image("newer", 32 << 20), "sendfile off; output_buffers 1 8k; limit_rate 2m;");
  ASSERT_TRUE(served.server->ok()) << served.server->error_log();
  home.install(slow_client::name, installed);
  home.write_manifest({{slow_client::name, installed}});
  const std::string manifest = home.read("executables/update_manifest.lst");

  launcher_run run;
  launcher_run::options o;
  // Freed memory is overwritten at once, so that the plain build too fails
  // visibly when anything still uses the window after it was freed.
  o.environment = {"MALLOC_PERTURB_=165"};
  ASSERT_TRUE(run.start(home, {}, o));
  ASSERT_TRUE(launcher_e2e::poll_until(kWindowMs, [&] { return launcher_e2e::downloading(home); })) << home.log();
  const std::string window = launcher_e2e::wait_for_window(kWindowMs);
  ASSERT_FALSE(window.empty()) << "no launcher window";
  ASSERT_TRUE(run.running());
  const double requested = run.seconds();
  ASSERT_TRUE(launcher_e2e::request_close(window)) << "the window does not take WM_DELETE_WINDOW";

  EXPECT_EQ(run.finish(kRunMs), 0) << "the close request did not end the launcher with status 0\n"
                                  << run.err() << home.log();
  // At once: long before the download could end; generous for a loaded machine.
  EXPECT_LT(run.seconds() - requested, 5.0);
  EXPECT_EQ(run.err().find("Sanitizer"), std::string::npos) << run.err();
  EXPECT_FALSE(run.record().present) << "a client was booted";
  EXPECT_TRUE(update_test::file_holds(home.executables() + "/" + slow_client::name, installed));
  EXPECT_EQ(home.read("executables/update_manifest.lst"), manifest);
}

}  // namespace

LAUNCHER_E2E_MAIN()
