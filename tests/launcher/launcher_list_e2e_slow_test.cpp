// The real launcher against hostile list answers: a list followed by bytes
// that never end, a compressed stream that never ends and inflates to
// nothing, and a small list of millions of tiny lines. Either way the pass
// ends soon, in bounded memory, with a short log, and the launcher boots the
// client. And against a list or a client file trickled without end just
// above the downloader's floor: the pass ends after a minute, and the
// installed client boots.
#include <algorithm>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child_process.h"
#include "tests/common/scripted_server.h"
#include "tests/launcher/launcher_e2e.h"
#include "tests/updater/update_test_support.h"

namespace {

using launcher_e2e::kVersion;
using launcher_e2e::launcher_run;

const std::string kNew = "quenvale_client_1.100";
const std::string kOld = "quenvale_client_1.099";

constexpr size_t kLogLimit = 100 * 1024;
// These answers are ended by the list's own end, its compressed bound or its
// count of entries, and each case's log says which: a run ended by one of the
// downloader's limits instead would say so. A run takes at most about 6 s in
// the sanitizer build, on a machine busy with other builds; the bound only
// tells an end from a hang or from work that grows out of proportion, so it
// stands ten times above that and holds on a loaded machine.
constexpr double kBoundedRunSeconds = 60;
// Past that bound, so that a run that would not end fails the test instead
// of hanging it.
constexpr int kKillMs = 90000;
// A trickled answer is given up by the average rule once its first minute
// is over: the run ends after that minute, and within the bound above after
// it (the launcher's own start and the client's boot, slowed by load).
constexpr double kAverageSpanSeconds = 60;
constexpr double kTrickledRunSeconds = kAverageSpanSeconds + kBoundedRunSeconds;
constexpr int kTrickledKillMs = 150000;
// 20 bytes a second: 1200 in a minute, above the floor of 1 KiB a minute,
// and well below the average of 1 KiB a second.
constexpr int kTrickleBytes = 20;
constexpr int kTrickleEveryMs = 1000;
const std::string kBelowAverage =
    "Error in vorl_http_downloader::download(), server too slow on average, giving up.\n";

testing::AssertionResult booted(const launcher_run& run, const std::string& name) {
  const launcher_e2e::client_record r = run.record();
  if (!r.present) return testing::AssertionFailure() << "no client was started";
  const std::vector<std::string> want = {name, "-l", kVersion};
  if (r.args != want) return testing::AssertionFailure() << "the client got " << testing::PrintToString(r.args);
  return testing::AssertionSuccess();
}

class launcher_list_test : public launcher_e2e::fixture {
 protected:
  // Two builds installed and recorded in the local manifest.
  void install_builds() { install_builds(home); }
  void install_builds(const launcher_e2e::home_dir& in) {
    files = {{kNew, launcher_e2e::client_image("plain 1.100")}, {kOld, launcher_e2e::client_image("plain 1.099")}};
    for (const auto& f : files) in.install(f.first, f.second);
    in.write_manifest(files);
  }
  // A pass refused at the list, for the reason given: the log says why and
  // that the list was not fetched, the newest installed client booted, and
  // since nothing was fetched, the installed files' manifest stays as it was.
  void expect_list_refused(const launcher_run& run, const launcher_e2e::home_dir& player, const std::string& reason) {
    const std::string log = player.log();
    EXPECT_TRUE(booted(run, kNew)) << log.substr(0, 4000);
    EXPECT_NE(std::string::npos, log.find(reason)) << log.substr(0, 4000);
    EXPECT_NE(std::string::npos,
              log.find("Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, "
                       "aborting update.\n"))
        << log.substr(0, 4000);
    EXPECT_EQ(player.read("executables/update_manifest.lst"), launcher_e2e::manifest_text(files));
  }
  // Runs the launcher in home against a trickled answer: it must end once
  // the average rule has had its minute, not before and not long after, with
  // a short log, which it returns.
  std::string run_past_a_trickle(launcher_run& run) {
    if (!run.start(home)) {
      ADD_FAILURE() << "the launcher did not start";
      return "";
    }
    EXPECT_EQ(run.finish(kTrickledKillMs), 0);
    EXPECT_GE(run.seconds(), kAverageSpanSeconds);
    EXPECT_LT(run.seconds(), kTrickledRunSeconds);
    const std::string log = home.log();
    EXPECT_LT(log.size(), kLogLimit);
    return log;
  }
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(launcher_list_test, a_list_answer_that_never_ends_is_read_to_the_end_of_its_stream) {
  install_builds();
  // The list names both builds as installed; the server keeps the
  // connection open and goes on sending behind the compressed list.
  scripted_server server(80);
  ASSERT_TRUE(server.ok());
  server
      .send("HTTP/1.1 200 OK\r\n\r\n" +
            update_test::compress(update_test::list_line(kNew, files[0].second) +
                                  update_test::list_line(kOld, files[1].second)))
      .send_forever("bytes after the list that never end\n")
      .start();
  launcher_run run;
  ASSERT_TRUE(run.start(home, {"-v"}));
  EXPECT_EQ(run.finish(kKillMs), 0);
  const std::string log = home.log();
  EXPECT_LT(run.seconds(), kBoundedRunSeconds);
  EXPECT_LT(log.size(), kLogLimit);
  EXPECT_TRUE(booted(run, kNew)) << log.substr(0, 4000);
  EXPECT_NE(std::string::npos, log.find("Retrieved 2 records from remote server.\n")) << log.substr(0, 4000);
  EXPECT_NE(std::string::npos, log.find("File '" + kNew + "' up to date.\n")) << log.substr(0, 4000);
  EXPECT_NE(std::string::npos, log.find("Everything appears to be up to date already.\n")) << log.substr(0, 4000);
}

// A fast server answers the list with a stream that inflates to no text:
// empty stored blocks in small chunks, so that the body comes in a progress
// report every 250 bytes, or a gzip file name that never ends. The fetch
// fails at the compressed bound, the log stays short at the default level,
// and the installed client starts with the manifest as it was.
TEST_F(launcher_list_test, a_compressed_list_that_never_ends_is_refused_and_the_installed_client_boots) {
  const update_test::endless_list blocks = update_test::endless_empty_blocks();
  const update_test::endless_list name = update_test::endless_file_name();
  std::string blocks_chunk;
  while (blocks_chunk.size() < 250) blocks_chunk += blocks.piece;
  const struct {
    std::string label;
    std::string once;
    std::string endless;
  } cases[] = {
      {std::string(blocks.name) + " in small chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + update_test::chunk(blocks.start),
       update_test::chunk(blocks_chunk)},
      {name.name, "HTTP/1.1 200 OK\r\n\r\n" + name.start, name.piece},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    launcher_e2e::home_dir player;
    install_builds(player);
    scripted_server server(80);
    ASSERT_TRUE(server.ok());
    server.send(c.once).send_forever(c.endless).start();
    launcher_run run;
    ASSERT_TRUE(run.start(player));
    EXPECT_EQ(run.finish(kKillMs), 0);
    const std::string log = player.log();
    EXPECT_LT(run.seconds(), kBoundedRunSeconds);
    EXPECT_LT(log.size(), kLogLimit);
    expect_list_refused(run, player,
                        "Error in http_fetch_remote_manifest_data::download_data_callback(), compressed list larger "
                        "than 76087321 bytes, giving up.\n");
  }
}

TEST_F(launcher_list_test, a_list_of_millions_of_tiny_lines_is_refused_and_the_installed_client_boots) {
  install_builds();
  update_test::update_server server;
  ASSERT_TRUE(server.ok()) << server.error_log();
  server.put_list(update_test::tiny_lines_list());
  launcher_run run;
  ASSERT_TRUE(run.start(home));
  EXPECT_EQ(run.finish(kKillMs), 0);
  EXPECT_LT(run.seconds(), kBoundedRunSeconds);
  RecordProperty("peak_kib", static_cast<int>(run.peak_kib()));
  EXPECT_GT(run.peak_kib(), 0);
  EXPECT_LT(run.peak_kib(), update_test::kListPeakLimitKib);
  expect_list_refused(run, home,
                      "Error in http_fetch_remote_manifest_data::add_text(), list longer than 1000000 entries, giving "
                      "up.\n");
}

// A valid gzip list that never ends, trickled at 20 bytes a second: above
// the floor of 1 KiB a minute, it would reach the compressed bound after 44
// days. The fetch is given up after its first minute, the pass fails as for
// a stalled server, and the installed client boots with the manifest as it
// was.
TEST_F(launcher_list_test, a_list_trickled_without_end_is_given_up_after_a_minute_and_the_installed_client_boots) {
  install_builds();
  std::string blocks;
  while (blocks.size() < kTrickleBytes) blocks += update_test::empty_stored_block();
  scripted_server server(80);
  ASSERT_TRUE(server.ok());
  server.send("HTTP/1.1 200 OK\r\n\r\n" + update_test::gzip_header(0))
      .trickle_forever(blocks, kTrickleEveryMs)
      .start();
  launcher_run run;
  run_past_a_trickle(run);
  expect_list_refused(run, home, kBelowAverage);
}

// The list is whole, and the new client it names is trickled at 20 bytes a
// second. The launcher and rym_update, side by side against the same server,
// each give the file up after its first minute: that file fails as a
// stalled download does (rym_update: status 6), the pass ends, and the
// launcher boots the installed client. Nothing of the trickle is installed.
TEST_F(launcher_list_test, a_client_file_trickled_without_end_fails_after_a_minute_and_the_installed_client_boots) {
  const std::string kept = launcher_e2e::client_image("plain 1.099");
  const std::vector<std::pair<std::string, std::string>> installed = {{kOld, kept}};
  home.install(kOld, kept);
  home.write_manifest(installed);
  // Large enough to outlast any run at the trickle's rate. Through sendfile
  // nginx sends 4 KiB at once after the header and then keeps silent until
  // its rate has caught up: a burst and a silence, not a trickle. Buffers of
  // the piece's size send it steadily.
  const std::string piece = std::to_string(kTrickleBytes);
  launcher_e2e::slow_client served(launcher_e2e::client_image("trickled 1.100", 64 * 1024),
                                   "sendfile off; output_buffers 1 " + piece + "; limit_rate " + piece + ";");
  ASSERT_TRUE(served.server->ok()) << served.server->error_log();

  temp_dir tool;
  tool.write("exe/update_manifest.lst", "");
  child_process update;
  ASSERT_TRUE(update.start({update_test::rym_update_path(), update_test::kHost, update_test::kRoot,
                            update_test::kListName, tool.file("exe/update_manifest.lst"), tool.file("exe"),
                            tool.file("exe/download.tmp")},
                           tool.file("output")));
  launcher_run run;
  const std::string log = run_past_a_trickle(run);
  EXPECT_TRUE(booted(run, kOld)) << log.substr(0, 4000);
  EXPECT_NE(std::string::npos, log.find(kBelowAverage)) << log.substr(0, 4000);
  EXPECT_NE(std::string::npos, log.find("Unable to update file '" + kNew + "' - download failed.\n"))
      << log.substr(0, 4000);
  EXPECT_EQ(home.read("executables/update_manifest.lst"), launcher_e2e::manifest_text(installed));
  bool exists = true;
  home.read("executables/" + kNew, &exists);
  EXPECT_FALSE(exists);

  // Started before the launcher, so it has run as long by now.
  int status = -1;
  EXPECT_TRUE(update.wait_exit(std::max(1000, kTrickledKillMs - static_cast<int>(run.seconds() * 1000)), &status))
      << temp_dir::read(tool.file("output"));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << status;
  const std::string output = temp_dir::read(tool.file("output"));
  EXPECT_NE(std::string::npos, output.find(kBelowAverage)) << output;
  EXPECT_NE(std::string::npos,
            output.find("Unable to update file '" + kNew + "' - download failed.\n"
                        "files to update 1, updated 0, download failures 1, other failures 0, bytes updated 0\n"))
      << output;
  temp_dir::read(tool.file("exe/" + kNew), &exists);
  EXPECT_FALSE(exists);
}

}  // namespace

LAUNCHER_E2E_MAIN()
