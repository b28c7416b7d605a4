// make_update_list against what a real site meets: a list of tens of
// thousands of builds one byte longer than the updater reads, and a player
// downloading from nginx while the operator publishes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child_process.h"
#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"
#include "tests/updater/published_list.h"
#include "tests/updater/update_test_support.h"
#include "updater/remote_manifest_fetch.h"

namespace {

using namespace update_test;

bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }

long long size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The list's text is 64 + 1 + size digits + 1 + name + 1 bytes a line.
constexpr long long kEmptyFileLineBase = 64 + 1 + 1 + 1 + 1;

// Empty builds whose list lines add up to exactly text_bytes: long names in
// a deep folder (lines of 1015 bytes, the longest a manifest line allows),
// then a few short ones that make up the rest.
void write_empty_builds_listing(const temp_dir& t, long long text_bytes) {
  const std::string deep = "long/" + std::string(250, 'p') + "/" + std::string(250, 'q') + "/" +
                           std::string(190, 'r');
  ASSERT_TRUE(make_folder(t.file("builds/long")));
  ASSERT_TRUE(make_folder(t.file("builds/long/" + std::string(250, 'p'))));
  ASSERT_TRUE(make_folder(t.file("builds/long/" + std::string(250, 'p') + "/" + std::string(250, 'q'))));
  ASSERT_TRUE(make_folder(t.file("builds/" + deep)));
  ASSERT_TRUE(make_folder(t.file("builds/short")));
  auto add = [&](const std::string& folder, long long line_bytes, int index) {
    std::string name = std::to_string(index);
    const long long name_bytes = line_bytes - kEmptyFileLineBase - static_cast<long long>(folder.size()) - 1;
    name.append(static_cast<size_t>(name_bytes) - name.size(), 'x');
    int fd = open(t.file("builds/" + folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    close(fd);
  };
  constexpr long long kLong = 1015;  // "%10d" lines up to 1023 bytes: a name of at most 947
  const long long shortest = kEmptyFileLineBase + 6 + 1 + 6, longest = kEmptyFileLineBase + 6 + 1 + 200;
  int index = 0;
  long long left = text_bytes;
  for (; left > kLong + longest; left -= kLong) add(deep, kLong, index++);
  for (; left > longest; ++index) {
    const long long line = std::min(longest, left - shortest);
    add("short", line, index);
    left -= line;
  }
  ASSERT_GE(left, shortest);
  add("short", left, index);
}

// One byte more text than the updater reads: refused before anything is
// copied, and the list already published stays.
TEST(make_update_list, refuses_a_list_one_byte_longer_than_the_updater_reads) {
  temp_dir t;
  t.write("builds/client_1.099", "old build");
  const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), t.file("site")};
  ASSERT_EQ(0, run_tool(publish).status);
  const long long limit = http_fetch_remote_manifest_data::default_max_inflated_bytes;
  const long long old_line = kEmptyFileLineBase + static_cast<long long>(strlen("client_1.099"));
  write_empty_builds_listing(t, limit + 1 - old_line);
  program_result r = run_tool(publish);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("the list would hold " + std::to_string(limit + 1) +
                                             " bytes of text, more than the " + std::to_string(limit) +
                                             " the updater accepts"))
      << r.output;
  EXPECT_EQ((std::vector<std::string>{"client_1.099"}), published_names(t.file("site/") + kListName));
  EXPECT_FALSE(path_exists(t.file("site/long")));
}

// Bytes that are not all alike, so a cut or shifted download shows.
std::string build_image(size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// A player's rym_update downloads the unchanged build, served at a limited
// rate, while the operator publishes a new one: the download gets the whole
// file. Should the publish ever cut the served copy, it is stopped right
// then, so the cut copy is what the rest of the download finds.
TEST(make_update_list, a_download_of_the_unchanged_build_survives_a_publish) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  nginx_options options = update_server::port_80();
  options.extra_server_config = "    limit_rate 12m;\n";
  update_server server(options);
  ASSERT_TRUE(server.ok()) << server.error_log();
  temp_dir t, player;
  const std::string build = build_image(24u << 20);
  t.write("builds/client_1.099", build);
  const std::string site = t.file("site");
  const std::string root = server.path();
  ASSERT_EQ(0, system(("mkdir -p '" + root.substr(0, root.rfind('/')) + "'").c_str()));
  ASSERT_EQ(0, symlink(site.c_str(), root.c_str()));
  const std::vector<std::string> publish = {make_update_list_path(), t.file("builds"), site};
  program_result first = run_tool(publish);
  ASSERT_EQ(0, first.status) << first.output;

  child_process download;
  const std::string dest = player.file("exe");
  ASSERT_TRUE(download.start({rym_update_path(), kHost, kRoot, kListName, dest + "/update_manifest.lst", dest,
                              dest + "/download.tmp"},
                             player.file("download.out")));
  ASSERT_TRUE(wait_until([&] { return size_of(dest + "/download.tmp") >= static_cast<long long>(build.size() / 3); },
                         20000))
      << temp_dir::read(player.file("download.out"));

  t.write("builds/client_1.100", "new build");
  child_process publisher;
  ASSERT_TRUE(publisher.start(publish, t.file("publish.out")));
  int publish_status = -1;
  bool cut = false;
  while (!publisher.wait_exit(0, &publish_status)) {
    if (size_of(site + "/client_1.099") < static_cast<long long>(build.size())) {
      kill(publisher.pid(), SIGSTOP);
      cut = true;
      break;
    }
  }
  int download_status = -1;
  EXPECT_TRUE(download.wait_exit(30000, &download_status));
  if (cut) {
    kill(publisher.pid(), SIGCONT);
    EXPECT_TRUE(publisher.wait_exit(30000, &publish_status));
  }
  EXPECT_FALSE(cut) << "the publish cut the served copy of the unchanged build";
  EXPECT_TRUE(WIFEXITED(download_status) && WEXITSTATUS(download_status) == 0)
      << temp_dir::read(player.file("download.out"));
  EXPECT_TRUE(file_holds(dest + "/client_1.099", build));
  EXPECT_TRUE(WIFEXITED(publish_status) && WEXITSTATUS(publish_status) == 0)
      << temp_dir::read(t.file("publish.out"));
  EXPECT_EQ((std::vector<std::string>{"client_1.100", "client_1.099"}), published_names(site + "/" + kListName));
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
