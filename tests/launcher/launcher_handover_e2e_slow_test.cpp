// What the game client inherits from the real launcher: the signals ignored,
// the signal mask and the environment the player started the launcher with,
// not what the launcher and its toolkit changed for themselves (SIGPIPE
// ignored for its sockets, G_FILENAME_ENCODING rewritten, GDK_GL disabled).
#include <signal.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/launcher/launcher_e2e.h"
#include "tests/updater/update_test_support.h"

namespace {

using launcher_e2e::client_record;
using launcher_e2e::launcher_run;

const std::string kClient = "quenvale_client_1.100";
using launcher_e2e::kRunMs;

// A signal set as /proc/self/status writes it: 16 hexadecimal digits.
std::string status_mask(const std::vector<int>& signals) {
  unsigned long long bits = 0;
  for (int s : signals) bits |= 1ULL << (s - 1);
  char text[32];
  snprintf(text, sizeof text, "%016llx", bits);
  return text;
}

struct start_case {
  const char* name;
  std::vector<std::string> environment;  // besides the test's own
  std::vector<int> ignored;
  std::vector<int> blocked;
};
void PrintTo(const start_case& c, std::ostream* out) { *out << c.name; }

class launcher_handover_test : public launcher_e2e::fixture, public testing::WithParamInterface<start_case> {};

TEST_P(launcher_handover_test, the_client_starts_with_the_signals_and_environment_the_player_gave_the_launcher) {
  const start_case& c = GetParam();
  // Installed and up to date: the pass fetches nothing and the boot follows.
  const std::string installed = launcher_e2e::client_image("installed");
  update_test::update_server server;
  server.put_list(update_test::compress(update_test::list_line(kClient, installed)));
  ASSERT_TRUE(server.ok()) << server.error_log();
  home.install(kClient, installed);
  home.write_manifest({{kClient, installed}});

  launcher_run run;
  launcher_run::options o;
  o.environment = c.environment;
  o.ignored_signals = c.ignored;
  o.blocked_signals = c.blocked;
  ASSERT_TRUE(run.start(home, {}, o));
  ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
  const client_record r = run.record();
  ASSERT_TRUE(r.present) << "no client was started\n" << home.log();
  ASSERT_EQ(r.pid, run.pid()) << "the client did not replace the launcher";

  // SIGPIPE at its default action unless the player ignored it.
  EXPECT_EQ(r.signals_ignored, status_mask(c.ignored));
  EXPECT_EQ(r.signals_blocked, status_mask(c.blocked));
  EXPECT_EQ(r.environment, run.environment());
}

INSTANTIATE_TEST_SUITE_P(
    cases, launcher_handover_test,
    testing::Values(
        start_case{"plain", {"G_FILENAME_ENCODING=@locale"}, {}, {}},
        // As under nohup, with a signal blocked and an OpenGL choice of the player's.
        start_case{"nohup_blocked_and_gdk_gl", {"G_FILENAME_ENCODING=@locale", "GDK_GL=gles"}, {SIGHUP}, {SIGUSR2}}),
    [](const testing::TestParamInfo<start_case>& info) { return std::string(info.param.name); });

}  // namespace

LAUNCHER_E2E_MAIN()
