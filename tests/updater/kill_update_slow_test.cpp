// Kills the update tool with SIGKILL at random moments of a pass of several
// files and checks that nothing is ever half-installed: every installed file is
// absent or one complete listed version, the manifest always loads, and the
// next pass completes.
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/updater/update_test_support.h"
#include "updater/file_manifest.h"

namespace {

using namespace update_test;

constexpr int kTrials = 24;

struct version_file {
  std::string name;
  std::string bytes;
};

std::vector<version_file> make_version(char seed) {
  std::vector<version_file> files = {
      {"client_1", std::string()},      {"lib/core.so", std::string()}, {"lib/deep/assets.pak", std::string()},
      {"tools/helper", std::string()},  {"readme.txt", std::string()},  {"lib/small", std::string()},
  };
  const size_t sizes[] = {3000000, 1500000, 2200000, 600000, 900, 40000};
  std::mt19937 bytes(static_cast<unsigned>(seed));
  for (size_t i = 0; i < files.size(); ++i) {
    // The versions differ in size too, so a mix-up shows either way.
    files[i].bytes.resize(sizes[i] + static_cast<size_t>(seed));
    for (char& c : files[i].bytes) c = static_cast<char>(bytes());
  }
  return files;
}

class KillDuringUpdate : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_NETWORK();
    server.reset(new update_server);
    ASSERT_TRUE(server->ok()) << server->error_log();
  }

  void publish(const std::vector<version_file>& files) {
    std::string list;
    for (const version_file& f : files) {
      server->put(f.name, f.bytes);
      list += list_line(f.name, f.bytes);
    }
    server->put_list(compress(list));
  }

  std::vector<std::string> tool_args() const {
    return {rym_update_path(), kHost, kRoot, kListName, work.file("exe/update_manifest.lst"), work.file("exe"),
            work.file("exe/download.tmp")};
  }

  temp_dir work;
  std::unique_ptr<update_server> server;
};

TEST_F(KillDuringUpdate, EveryInstalledFileIsWholeAndTheNextPassCompletes) {
  const std::vector<version_file> versions[2] = {make_version(1), make_version(2)};

  // Time one whole pass, so that the kills spread over a pass.
  publish(versions[0]);
  auto start = std::chrono::steady_clock::now();
  program_result calibration = run_tool(tool_args());
  auto pass_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(0, calibration.status) << calibration.output;

  unsigned seed = static_cast<unsigned>(std::random_device()());
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay_us(0, pass_us.count() * 6 / 5);
  int killed_mid_pass = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    const std::vector<version_file>& current = versions[trial % 2];
    publish(current);
    long delay = delay_us(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial) + ", kill after " +
                 std::to_string(delay) + " us of a " + std::to_string(pass_us.count()) + " us pass");

    child_process tool;
    ASSERT_TRUE(tool.start(tool_args(), work.file("tool_output")));
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    if (!tool.wait_exit(0)) {
      ASSERT_TRUE(tool.kill_now());
      ++killed_mid_pass;
    }

    // Every installed file is absent or byte-identical to a listed version.
    for (size_t i = 0; i < current.size(); ++i) {
      bool exists = false;
      std::string bytes = temp_dir::read(work.file("exe/" + current[i].name), &exists);
      if (!exists) continue;
      EXPECT_TRUE(bytes == versions[0][i].bytes || bytes == versions[1][i].bytes)
          << current[i].name << " holds " << bytes.size() << " bytes of no listed version";
    }
    // The manifest, when there is one, loads without a syntax error.
    bool manifest_exists = false;
    temp_dir::read(work.file("exe/update_manifest.lst"), &manifest_exists);
    if (manifest_exists) {
      log_capture log;
      rym_file_manifest manifest;
      EXPECT_GE(manifest.load_file(work.file("exe/update_manifest.lst").c_str()), 0) << log.text();
    }

    // The next pass completes and installs everything.
    program_result next = run_tool(tool_args());
    ASSERT_EQ(0, next.status) << next.output;
    for (const version_file& f : current)
      ASSERT_TRUE(file_holds(work.file("exe/" + f.name), f.bytes));
    rym_file_manifest manifest;
    EXPECT_EQ(static_cast<int>(current.size()), manifest.load_file(work.file("exe/update_manifest.lst").c_str()));
  }
  // Most kills must land inside a pass, or the test would prove little.
  EXPECT_GE(killed_mid_pass, kTrials / 2);
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
