// The real launcher's window under a user's keys and on the screen: 'q' during
// a slow download ends it at once and leaves the installed files whole, the
// options view holds the boot, and a capture of the screen shows the window
// centred with its background, white status lines and the progress bar.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child_process.h"
#include "tests/launcher/launcher_e2e.h"
#include "tests/updater/update_test_support.h"

namespace {

using launcher_e2e::home_dir;
using launcher_e2e::launcher_run;
using launcher_e2e::manifest_text;

const std::string kClient = launcher_e2e::slow_client::name;
using launcher_e2e::kGiveUpSeconds;
using launcher_e2e::kRunMs;
using launcher_e2e::kWindowMs;

using launcher_e2e::slow_client;

class launcher_keys_test : public launcher_e2e::fixture {
 protected:
  bool downloading() const { return launcher_e2e::downloading(home); }
};

TEST_F(launcher_keys_test, q_during_a_slow_download_ends_at_once_and_leaves_the_installed_files_whole) {
  // The installed build stays what it was; the new one would take minutes.
  const std::string installed = launcher_e2e::client_image("installed");
  slow_client served(launcher_e2e::client_image("newer", 4 << 20), "limit_rate 32k;");
  ASSERT_TRUE(served.server->ok()) << served.server->error_log();
  home.install(kClient, installed);
  home.write_manifest({{kClient, installed}});
  const std::string manifest = home.read("executables/update_manifest.lst");

  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_TRUE(launcher_e2e::poll_until(kWindowMs, [&] { return downloading(); })) << home.log();
  ASSERT_FALSE(launcher_e2e::wait_for_window(kWindowMs).empty()) << "no launcher window";
  ASSERT_TRUE(run.running());
  const double pressed = run.seconds();
  ASSERT_TRUE(launcher_e2e::press_key("q"));
  EXPECT_EQ(run.finish(kRunMs), 0) << "'q' did not end the launcher with status 0\n" << home.log();
  // At once: long before the download (minutes) could end; generous for a loaded machine.
  EXPECT_LT(run.seconds() - pressed, 5.0);
  EXPECT_FALSE(run.record().present) << "a client was booted";
  EXPECT_TRUE(update_test::file_holds(home.executables() + "/" + kClient, installed));
  EXPECT_EQ(home.read("executables/update_manifest.lst"), manifest);
}

TEST_F(launcher_keys_test, escape_before_the_pass_ends_holds_the_boot_until_escape_is_pressed_again) {
  // About 4 s of download, so the first Escape surely lands inside the pass.
  slow_client served(launcher_e2e::client_image("held", 256 << 10), "limit_rate 64k;");
  ASSERT_TRUE(served.server->ok()) << served.server->error_log();
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_FALSE(launcher_e2e::wait_for_window(kWindowMs).empty()) << "no launcher window";
  ASSERT_TRUE(launcher_e2e::poll_until(kWindowMs, [&] { return downloading(); })) << home.log();
  ASSERT_TRUE(launcher_e2e::press_key("Escape"));
  const auto pass_done = [&] {
    bool exists = false;
    home.read("executables/update_manifest.lst", &exists);
    return exists;
  };
  ASSERT_FALSE(pass_done()) << "the download ended before Escape could be pressed";
  ASSERT_TRUE(launcher_e2e::poll_until(kRunMs, pass_done)) << home.log();
  // Well past the first tick after 1000 ms, with the pass over: still held.
  usleep(3000 * 1000);
  EXPECT_TRUE(run.running()) << "the launcher ended with the options view open\n" << home.log();
  EXPECT_FALSE(run.record().present) << "booted with the options view open";

  ASSERT_TRUE(launcher_e2e::press_key("Escape"));
  EXPECT_EQ(run.finish(kRunMs), 0) << home.log();
  EXPECT_TRUE(run.record().present) << "no boot after the second Escape\n" << home.log();
  EXPECT_EQ(home.read("bootname.txt"), kClient + "\n");
}

TEST_F(launcher_keys_test, b_in_the_options_view_after_the_pass_fetches_the_beta_build_and_escape_then_boots_it) {
  // The plain build comes slowly, so the first Escape lands inside the pass;
  // the beta build, listed first, at full speed.
  const std::string beta_name = "quenvale_client_1.100_beta";
  const std::string beta = launcher_e2e::client_image("beta");
  slow_client served(launcher_e2e::client_image("plain", 256 << 10), "limit_rate 64k;");
  served.server->put(beta_name, beta);
  served.server->put_list(
      update_test::compress(update_test::list_line(beta_name, beta) + update_test::list_line(kClient, served.bytes)));
  ASSERT_TRUE(served.server->ok()) << served.server->error_log();
  const auto manifest = [&] { return home.read("executables/update_manifest.lst"); };

  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_FALSE(launcher_e2e::wait_for_window(kWindowMs).empty()) << "no launcher window";
  ASSERT_TRUE(launcher_e2e::poll_until(kWindowMs, [&] { return downloading(); })) << home.log();
  ASSERT_TRUE(launcher_e2e::press_key("Escape"));
  ASSERT_EQ(manifest(), "") << "the download ended before Escape could be pressed";
  ASSERT_TRUE(launcher_e2e::poll_until(kRunMs, [&] { return !manifest().empty(); })) << home.log();
  EXPECT_EQ(manifest().find(beta_name), std::string::npos) << "beta fetched with beta mode off";
  // The pass ends just after its manifest save.
  usleep(1000 * 1000);
  ASSERT_TRUE(run.running()) << home.log();

  ASSERT_TRUE(launcher_e2e::press_key("b"));
  EXPECT_TRUE(launcher_e2e::poll_until(kRunMs, [&] { return manifest().find(beta_name) != std::string::npos; }))
      << "'b' after the pass started no new pass fetching the beta build\n"
      << home.log();
  EXPECT_EQ(home.read("launcher.cfg"), launcher_e2e::config_text(1));
  usleep(1000 * 1000);
  EXPECT_TRUE(run.running()) << "booted with the options view open\n" << home.log();

  ASSERT_TRUE(launcher_e2e::press_key("Escape"));
  EXPECT_EQ(run.finish(kRunMs), 0) << home.log();
  const launcher_e2e::client_record r = run.record();
  ASSERT_TRUE(r.present) << "no boot after the second Escape\n" << home.log();
  EXPECT_EQ(r.args.at(0), beta_name);
}

TEST_F(launcher_keys_test, a_second_launcher_while_the_first_is_updating_gives_up_with_status_0) {
  slow_client served(launcher_e2e::client_image("slow", 4 << 20), "limit_rate 32k;");
  ASSERT_TRUE(served.server->ok()) << served.server->error_log();
  launcher_run first;
  ASSERT_TRUE(first.start(home));
  ASSERT_TRUE(launcher_e2e::poll_until(kWindowMs, [&] { return downloading(); })) << home.log();
  launcher_run second;
  ASSERT_TRUE(second.start(home));
  EXPECT_EQ(second.finish(kRunMs), 0) << second.err();
  EXPECT_GE(second.seconds(), 3.0);
  EXPECT_LE(second.seconds(), kGiveUpSeconds);
  EXPECT_NE(home.log().find("Sorry, it looks like there's another version of the launcher downloading\n"
                            "updates right now.  Please try again when it's finished.\n"),
            std::string::npos)
      << home.log();
  EXPECT_FALSE(second.record().present);
  EXPECT_TRUE(first.running()) << "the first launcher should still be downloading";
  EXPECT_FALSE(first.record().present);
}

// The picture the launcher carries, decoded, as R, G, B, A bytes.
std::vector<unsigned char> background_rgba(const temp_dir& dir) {
  const std::string path = dir.file("background.rgba");
  if (run_program({"convert", std::string(QV_SOURCE_DIR) + "/launcher/background.png", "-depth", "8", "rgba:" + path},
                  dir.file("convert.log"), 30000) != 0)
    return {};
  const std::string bytes = temp_dir::read(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// The last "%5.1f%% complete." percentage in the log, or -1.
double last_logged_percent(const std::string& log) {
  const size_t end = log.rfind("% complete.\n");
  if (end == std::string::npos) return -1;
  size_t start = log.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return atof(log.substr(start, end - start).c_str());
}

// What is wrong with the captured screen, or "" when the launcher's window is
// centred, shows the background picture, white text in status lines 2 and 3
// only (beta off) and the bar filled to a percentage from low to high (what
// the log showed before and after the capture).
std::string window_problem(const std::vector<unsigned char>& screen, const std::vector<unsigned char>& picture,
                           double low, double high) {
  // Centred on the 1920 x 1080 screen.
  const int left = (xvfb_server::width - 480) / 2, top = (xvfb_server::height - 300) / 2;
  const auto pixel = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(top + y) * xvfb_server::width + left + x) * 3;
    return std::vector<int>{screen[at], screen[at + 1], screen[at + 2]};
  };
  // The background as drawn over the window's black: colour times alpha.
  const auto background = [&](int x, int y) {
    const size_t at = (static_cast<size_t>(y) * 480 + x) * 4;
    const int a = picture[at + 3];
    return std::vector<int>{picture[at] * a / 255, picture[at + 1] * a / 255, picture[at + 2] * a / 255};
  };
  const auto near = [](const std::vector<int>& a, const std::vector<int>& b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 8) return false;
    return true;
  };

  // The picture fills the window above the status lines.
  int matching = 0, total = 0;
  for (int y = 0; y < 225; ++y)
    for (int x = 0; x < 480; ++x, ++total) matching += near(pixel(x, y), background(x, y));
  if (matching < total * 98 / 100)
    return "only " + std::to_string(matching) + " of " + std::to_string(total) +
           " pixels above the status lines show the background picture";
  if (!near(pixel(5, 285), background(5, 285)) || !near(pixel(10, 295), background(10, 295)))
    return "the background picture is missing beside the bar";

  // White text in the rows of lines 2 and 3; line 1 is empty with beta off.
  // Glyphs are smoothed, so near-white counts where the picture is not.
  const auto whitish = [](const std::vector<int>& c) { return c[0] >= 224 && c[1] >= 224 && c[2] >= 224; };
  for (int line = 0; line < 3; ++line) {
    int white = 0;
    for (int y = 230 + 15 * line; y < 245 + 15 * line; ++y)
      for (int x = 10; x < 470; ++x) white += whitish(pixel(x, y)) && !whitish(background(x, y));
    if (line == 0 && white != 0) return "status line 1 should be empty, it has white pixels";
    if (line > 0 && white < 10) return "status line " + std::to_string(line + 1) + " shows no white text";
  }

  // The bar: 460 x 10 at (10, 280), (128, 128, 128) up to the percentage,
  // (32, 32, 32) after it; two pixels of slack for the rounding of the text
  // and for bytes that reached the screen but not yet the log.
  const int filled_low = static_cast<int>(460 * low / 100.0), filled_high = static_cast<int>(460 * high / 100.0);
  for (int y = 280; y < 290; ++y)
    for (int x = 0; x < 460; ++x) {
      if (x >= filled_low - 2 && x <= filled_high + 2) continue;
      const std::vector<int> want = x < filled_low ? std::vector<int>{128, 128, 128} : std::vector<int>{32, 32, 32};
      if (pixel(10 + x, y) != want)
        return "bar pixel (" + std::to_string(x) + ", " + std::to_string(y - 280) + ") is not " +
               testing::PrintToString(want) + " with " + std::to_string(low) + " to " + std::to_string(high) +
               " % shown";
    }
  return "";
}

TEST_F(launcher_keys_test, screen_shows_the_window_centred_with_background_white_lines_and_the_bar_as_shown) {
  // Half the file at once, then 2000 bytes a second: the bar stands near 50 %
  // (0.2 % more a second), and the log keeps writing the percentage.
  constexpr int kSize = 1000000;
  slow_client served(launcher_e2e::client_image("half", kSize), "limit_rate_after 500000; limit_rate 2000;");
  ASSERT_TRUE(served.server->ok()) << served.server->error_log();
  temp_dir dir;
  const std::vector<unsigned char> picture = background_rgba(dir);
  ASSERT_EQ(picture.size(), 480u * 300u * 4u) << "launcher/background.png is not a 480 x 300 picture";
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  ASSERT_FALSE(launcher_e2e::wait_for_window(kWindowMs).empty()) << "no launcher window";
  ASSERT_TRUE(launcher_e2e::poll_until(kRunMs, [&] { return last_logged_percent(home.log()) >= 50.0; }))
      << home.log();

  // The lines and the bar are repainted as bytes come in: a capture may meet
  // a repaint, so a few are tried.
  const std::string kept = std::string(QV_BUILD_DIR) + "/tests/launcher_e2e_window.png";
  std::string problem = "no capture";
  for (int attempt = 0; attempt < 5 && !problem.empty(); ++attempt) {
    usleep(700 * 1000);
    const double before = last_logged_percent(home.log());
    const std::vector<unsigned char> screen = launcher_e2e::display().capture(dir.path());
    const double after = last_logged_percent(home.log());
    ASSERT_FALSE(screen.empty()) << "import could not capture the screen";
    // Kept in the build folder for a look after a failure.
    run_program({"convert", "-size", "1920x1080", "-depth", "8", "rgb:" + dir.file("screen.rgb"), "-crop",
                 "480x300+720+390", kept},
                dir.file("convert.log"), 30000);
    problem = window_problem(screen, picture, before, after);
  }
  EXPECT_EQ(problem, "") << "the captured window: " << kept;
  run.kill_now();
}

}  // namespace

LAUNCHER_E2E_MAIN()
