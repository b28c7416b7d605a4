// The real launcher from start to hand-over: a fresh install fetches and boots
// the newest plain client in the launcher's own process, the crash-detect file
// passes over a failed image, beta mode on and off, the command line, and a
// second launcher that cannot get the update lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/unique_fd.h"
#include "tests/launcher/launcher_e2e.h"
#include "tests/updater/update_test_support.h"

namespace {

using launcher_e2e::client_record;
using launcher_e2e::config_text;
using launcher_e2e::home_dir;
using launcher_e2e::kVersion;
using launcher_e2e::launcher_run;
using launcher_e2e::manifest_text;

// Descending byte order, the order the server lists them in.
const std::string kBeta = "quenvale_client_1.100_beta";
const std::string kNew = "quenvale_client_1.100";
const std::string kOld = "quenvale_client_1.099";

using launcher_e2e::kGiveUpSeconds;
using launcher_e2e::kRunMs;

// A server offering the three builds, newest first.
struct three_builds {
  three_builds() {
    server.put(kBeta, beta);
    server.put(kNew, plain);
    server.put(kOld, old);
    server.put_list(update_test::compress(update_test::list_line(kBeta, beta) + update_test::list_line(kNew, plain) +
                                          update_test::list_line(kOld, old)));
  }
  std::string beta = launcher_e2e::client_image("beta 1.100");
  std::string plain = launcher_e2e::client_image("plain 1.100");
  std::string old = launcher_e2e::client_image("plain 1.099");
  update_test::update_server server;
};

std::string manifest_line(const std::string& name, const std::string& bytes) {
  return manifest_text({{name, bytes}}).substr(manifest_text({}).size());
}

testing::AssertionResult booted(const launcher_run& run, const std::string& name) {
  const client_record r = run.record();
  if (!r.present) return testing::AssertionFailure() << "no client was started";
  const std::vector<std::string> want = {name, "-l", kVersion};
  if (r.args != want)
    return testing::AssertionFailure() << "the client got " << testing::PrintToString(r.args) << ", not "
                                       << testing::PrintToString(want);
  if (r.pid != run.pid())
    return testing::AssertionFailure() << "the client ran as process " << r.pid << ", the launcher was "
                                       << run.pid();
  return testing::AssertionSuccess();
}

using launcher_e2e_test = launcher_e2e::fixture;

TEST_F(launcher_e2e_test, fresh_install_fetches_and_boots_the_newest_plain_client_in_its_own_process) {
  three_builds builds;
  ASSERT_TRUE(builds.server.ok()) << builds.server.error_log();
  launcher_e2e::map_watch windows;
  ASSERT_TRUE(windows.start());
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();

  EXPECT_TRUE(booted(run, kNew)) << home.log();
  EXPECT_GE(windows.mapped(), 1) << "the window was never shown";
  // The launcher itself writes nothing on the terminal; the client greets.
  EXPECT_EQ(run.err(), "");
  EXPECT_EQ(run.out().rfind("Demo game client started", 0), 0u) << run.out();
  const client_record r = run.record();
  EXPECT_EQ(r.descriptors, (std::vector<int>{0, 1, 2})) << "descriptors the client inherited:\n" << r.descriptor_text;
  // The launcher keeps the toolkit off OpenGL for itself only: the client
  // gets the player's setting, here none.
  for (const std::string& entry : run.environment()) ASSERT_NE(entry.rfind("GDK_GL=", 0), 0u);
  for (const std::string& entry : r.environment) EXPECT_NE(entry.rfind("GDK_GL=", 0), 0u) << entry;
  // The boot waits for the first tick after 1000 ms counted.
  EXPECT_GE(run.seconds(), 1.0);

  EXPECT_EQ(home.read("bootname.txt"), kNew + "\n");
  EXPECT_EQ(home.read("launcher.cfg"), config_text(0));
  EXPECT_EQ(home.read("executables/update_manifest.lst"), manifest_text({{kNew, builds.plain}}));
  EXPECT_TRUE(update_test::file_holds(home.executables() + "/" + kNew, builds.plain));
  struct stat st;
  ASSERT_EQ(stat((home.executables() + "/" + kNew).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // Only the list's first plain entry is fetched; beta builds only in beta mode.
  EXPECT_NE(access((home.executables() + "/" + kOld).c_str(), F_OK), 0);
  EXPECT_NE(access((home.executables() + "/" + kBeta).c_str(), F_OK), 0);
  EXPECT_NE(access((home.executables() + "/download.tmp").c_str(), F_OK), 0);
}

struct crash_case {
  const char* name;
  std::vector<std::string> installed;  // up to date, and listed by the server too
  std::string bootname;                // "bootname.txt" before the run; "" = no file
  std::string booted;
  std::string log_lines;  // expected in the log
};

class crash_detect_test : public launcher_e2e_test, public testing::WithParamInterface<crash_case> {};

TEST_P(crash_detect_test, boots_the_image_the_crash_detect_file_allows) {
  const crash_case& c = GetParam();
  std::vector<std::pair<std::string, std::string>> files;
  std::string list;
  for (const std::string& name : c.installed) {
    files.push_back({name, launcher_e2e::client_image(name)});
    list += update_test::list_line(name, files.back().second);
  }
  update_test::update_server server;
  server.put_list(update_test::compress(list));
  ASSERT_TRUE(server.ok()) << server.error_log();
  for (const auto& f : files) home.install(f.first, f.second);
  home.write_manifest(files);
  if (!c.bootname.empty()) home.write("bootname.txt", c.bootname + "\n");

  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
  EXPECT_TRUE(booted(run, c.booted)) << home.log();
  EXPECT_EQ(home.read("bootname.txt"), c.booted + "\n");
  EXPECT_NE(home.log().find(c.log_lines), std::string::npos) << home.log();
  // Nothing was out of date, so the manifest was left as it was.
  EXPECT_EQ(home.read("executables/update_manifest.lst"), manifest_text(files));
}

INSTANTIATE_TEST_SUITE_P(
    cases, crash_detect_test,
    testing::Values(
        crash_case{"last_image_passed_over_for_the_next", {kNew, kOld}, kNew, kOld,
                   "Previous boot of image '" + kNew + "' failed.\nSkipping, will try older images.\n"},
        crash_case{"only_image_retried", {kNew}, kNew, kNew,
                   "Previous boot of image '" + kNew + "' failed.\nNo other images, retrying.\n"},
        crash_case{"image_no_longer_listed_skips_nothing", {kNew, kOld}, "quenvale_client_0.900", kNew, ""},
        crash_case{"no_file_boots_the_highest_name", {kNew, kOld}, "", kNew, ""}),
    [](const testing::TestParamInfo<crash_case>& info) { return std::string(info.param.name); });

// A broken image: its interpreter does not exist, so the exec fails.
const std::string kBroken = "#!/nonexistent/interpreter\n";

struct fallback_case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> installed;  // no server runs
  std::string booted;                                          // "" = none
  std::string log_text;                                        // expected in the log
};

class boot_fallback_test : public launcher_e2e_test, public testing::WithParamInterface<fallback_case> {};

// Without a server the pass fails and the boot uses what is installed; when
// nothing can start, the launcher says so and ends with status 0.
TEST_P(boot_fallback_test, boots_what_can_start_or_says_why_not) {
  const fallback_case& c = GetParam();
  for (const auto& f : c.installed) home.install(f.first, f.second);
  if (!c.installed.empty()) home.write_manifest(c.installed);
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
  EXPECT_GE(run.seconds(), 1.0);
  const std::string log = home.log();
  EXPECT_NE(log.find("Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, "
                     "aborting update.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(c.log_text), std::string::npos) << log;
  if (c.booted.empty()) {
    EXPECT_FALSE(run.record().present);
  } else {
    EXPECT_TRUE(booted(run, c.booted)) << log;
    EXPECT_EQ(home.read("bootname.txt"), c.booted + "\n");
  }
}

const char kNoValid[] =
    "Sorry, no valid executables found - cannot start game.\n"
    "If this message continues to occur, please notify the game admin.\n";

INSTANTIATE_TEST_SUITE_P(
    cases, boot_fallback_test,
    testing::Values(
        fallback_case{"nothing_installed", {}, "",
                      std::string("\nSorry, no executables found - cannot start game.\n"
                                  "This launcher will attempt to download one if you restart it.\n"
                                  "If this message continues to occur, please notify the game admin.\n\n") +
                          kNoValid},
        fallback_case{"newest_image_broken_older_one_boots",
                      {{kNew, kBroken}, {kOld, launcher_e2e::client_image("plain 1.099")}}, kOld,
                      "failed.\nTrying next in line.\n"},
        fallback_case{"only_image_broken", {{kNew, kBroken}}, "", std::string("Trying next in line.\n") + kNoValid}),
    [](const testing::TestParamInfo<fallback_case>& info) { return std::string(info.param.name); });

TEST_F(launcher_e2e_test, beta_option_fetches_and_boots_the_beta_build_and_unbeta_switches_it_off) {
  three_builds builds;
  ASSERT_TRUE(builds.server.ok()) << builds.server.error_log();
  {
    launcher_run run;
    ASSERT_TRUE(run.start(home, {"-b"}));
    ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
    EXPECT_TRUE(booted(run, kBeta)) << home.log();
    EXPECT_EQ(home.read("launcher.cfg"), config_text(1));
    EXPECT_NE(home.log().find("Forcing beta test mode.\n"), std::string::npos) << home.log();
    // Beta mode fetches the first plain and the first beta entry.
    const std::string manifest = home.read("executables/update_manifest.lst");
    EXPECT_NE(manifest.find(manifest_line(kBeta, builds.beta)), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(manifest_line(kNew, builds.plain)), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find(kOld), std::string::npos) << manifest;
  }
  {
    launcher_run run;
    ASSERT_TRUE(run.start(home, {"-u"}));
    ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
    EXPECT_TRUE(booted(run, kNew)) << home.log();
    EXPECT_EQ(home.read("launcher.cfg"), config_text(0));
    EXPECT_NE(home.log().find("Forcing non-beta test mode.\n"), std::string::npos) << home.log();
  }
  {
    // The saved flag holds without options: beta stays off.
    launcher_run run;
    ASSERT_TRUE(run.start(home));
    ASSERT_EQ(run.finish(kRunMs), 0) << run.err() << home.log();
    EXPECT_TRUE(booted(run, kNew)) << home.log();
  }
}

std::string help_text() {
  return "Syntax:\n" + launcher_e2e::launcher_path() +
         " [-h] [-b] [-u] [-v]\n\nOptions are:\n  -h   - this help screen\n  -b   - switch to beta test mode\n"
         "  -u   - switch out of beta test mode\n  -v   - more verbose debug printing\n\n";
}

struct option_case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string log_text;  // expected in the log
  int saved_beta;        // the flag in "launcher.cfg" afterwards
};

class command_line_test : public launcher_e2e_test, public testing::WithParamInterface<option_case> {};

// Everything goes to the log; the terminal stays quiet, no window is shown and
// nothing is booted.
TEST_P(command_line_test, ends_with_its_status_and_writes_only_to_the_log) {
  const option_case& c = GetParam();
  launcher_e2e::map_watch windows;
  ASSERT_TRUE(windows.start());
  launcher_run run;
  ASSERT_TRUE(run.start(home, c.args));
  EXPECT_EQ(run.finish(kRunMs), c.status) << run.err();
  EXPECT_EQ(windows.mapped(), 0) << "a window was shown";
  const std::string log = home.log();
  EXPECT_NE(log.find("Executable name '" + launcher_e2e::launcher_path() + "'.\n"), std::string::npos) << log;
  EXPECT_NE(log.find(c.log_text), std::string::npos) << log;
  EXPECT_EQ(run.out(), "");
  EXPECT_EQ(run.err(), "");
  EXPECT_EQ(home.read("launcher.cfg"), config_text(c.saved_beta));
  EXPECT_FALSE(run.record().present);
}

INSTANTIATE_TEST_SUITE_P(
    cases, command_line_test,
    testing::Values(option_case{"help", {"-h"}, 0, help_text(), 0},
                    option_case{"help_in_capitals", {"--HELP"}, 0, help_text(), 0},
                    option_case{"beta_kept_before_help", {"-b", "-h"}, 0, "Forcing beta test mode.\n" + help_text(), 1},
                    option_case{"unknown_option", {"-x"}, 1,
                                "Sorry, unknown command line option '-x'.  Use '-h' for a list.\n", 0}),
    [](const testing::TestParamInfo<option_case>& info) { return std::string(info.param.name); });

TEST_F(launcher_e2e_test, without_home_it_says_so_on_standard_output_and_ends_with_status_1) {
  launcher_run run;
  launcher_run::options o;
  o.unset_home = true;
  ASSERT_TRUE(run.start(home, {}, o));
  EXPECT_EQ(run.finish(kRunMs), 1) << run.err();
  EXPECT_EQ(run.out(),
            "Error in vorl_client_set_up_config_directory(), unable to fetch home directory - please set HOME "
            "environment variable and restart.\n"
            "Boot failed, unable to get at system config directory.\n");
  EXPECT_NE(access(home.config().c_str(), F_OK), 0) << "no configuration folder is made";
  for (const char* name : {"Quenvale", ".Quenvale"})
    EXPECT_NE(access((run.work_dir() + "/" + name).c_str(), F_OK), 0) << name << " made in the working folder";
}

TEST_F(launcher_e2e_test, second_launcher_gives_up_after_about_3_seconds_while_the_lock_is_held) {
  three_builds builds;
  ASSERT_TRUE(builds.server.ok()) << builds.server.error_log();
  home.write("executables/lock.tmp", "");
  vorl_unique_fd lock(open((home.executables() + "/lock.tmp").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(lock.get(), 0);
  ASSERT_EQ(lockf(lock.get(), F_TLOCK, 0), 0);

  launcher_e2e::map_watch windows;
  ASSERT_TRUE(windows.start());
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  EXPECT_EQ(run.finish(kRunMs), 0) << run.err();
  EXPECT_GE(windows.mapped(), 1) << "start-up completes and shows the window before the give-up";
  // 151 ticks of 20 ms counted; a busy machine only stretches them, and its
  // start-up. The upper bound only tells a give-up from a wait for the lock
  // that never ends: some 4 s in the sanitizer build, ten times that and more.
  EXPECT_GE(run.seconds(), 3.0);
  EXPECT_LE(run.seconds(), kGiveUpSeconds);
  EXPECT_NE(home.log().find("\nSorry, it looks like there's another version of the launcher downloading\n"
                            "updates right now.  Please try again when it's finished.\n\n"),
            std::string::npos)
      << home.log();
  EXPECT_FALSE(run.record().present);
  EXPECT_NE(access((home.executables() + "/" + kNew).c_str(), F_OK), 0) << "nothing is fetched without the lock";
}

TEST_F(launcher_e2e_test, a_manifest_that_cannot_be_saved_ends_the_launcher_with_status_1) {
  three_builds builds;
  ASSERT_TRUE(builds.server.ok()) << builds.server.error_log();
  // A folder where the manifest belongs: it can be neither read nor replaced.
  ASSERT_EQ(mkdir(home.config().c_str(), 0700), 0);
  ASSERT_EQ(mkdir(home.executables().c_str(), 0700), 0);
  ASSERT_EQ(mkdir((home.executables() + "/update_manifest.lst").c_str(), 0700), 0);
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  EXPECT_EQ(run.finish(kRunMs), 1) << run.err() << home.log();
  EXPECT_NE(home.log().find("Error - unable to save manifest file.  Bailing out.\n"), std::string::npos)
      << home.log();
  EXPECT_FALSE(run.record().present) << "booted after the manifest could not be saved";
  EXPECT_EQ(run.err(), "");
}

}  // namespace

LAUNCHER_E2E_MAIN()
