// rym_update's exit status as a script or a monitor reads it: 0 only when
// every file the pass meant to update was installed, a status of its own when
// single files failed, and the pass's result code when the pass itself failed.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"
#include "tests/updater/update_test_support.h"

namespace {

using namespace update_test;

std::string bytes_of(char c, size_t n) { return std::string(n, c); }

struct status_case {
  const char* name;
  // Put on the server under their names; the list is given whole.
  std::vector<std::pair<std::string, std::string>> served;
  std::string list;
  // A regular file put in the destination before the pass ("" for none).
  std::string blocking_file;
  int status;
  std::string output;  // expected within the tool's output
};

TEST(rym_update_status, tells_a_pass_with_failed_files_from_a_clean_one) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  update_server server;
  ASSERT_TRUE(server.ok()) << server.error_log();
  const std::string a = bytes_of('a', 3000), b = bytes_of('b', 2000);
  const status_case cases[] = {
      {"every file installed", {{"a", a}, {"b", b}}, list_line("b", b) + list_line("a", a), "", 0,
       "2 files to update.\n"
       "files to update 2, updated 2, download failures 0, other failures 0, bytes updated 5000\n"},
      {"a listed file the server does not have", {{"a", a}}, list_line("b", b) + list_line("a", a), "", 6,
       "2 files to update.\nUnable to update file 'b' - download failed.\n"
       "files to update 2, updated 1, download failures 1, other failures 0, bytes updated 3000\n"},
      {"a file whose bytes do not match the listed digest", {{"a", a}, {"b", b}},
       list_line("b", bytes_of('c', 2000)), "", 6,
       "One file to update.\nUnable to update file 'b' - download failed.\n"
       "files to update 1, updated 0, download failures 1, other failures 0, bytes updated 0\n"},
      {"a file that cannot be put in place", {{"sub/a", a}}, list_line("sub/a", a), "sub", 6,
       "One file to update.\nUnable to update file 'sub/a' - cannot write new version.\n"
       "files to update 1, updated 0, download failures 0, other failures 1, bytes updated 0\n"},
      {"list not fetched", {}, "", "", 4,
       "Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, aborting update.\n"
       "files to update 0, updated 0, download failures 0, other failures 0, bytes updated 0\n"},
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir work;
    for (const auto& f : c.served) server.put(f.first, f.second);
    if (c.list.empty()) {
      ASSERT_EQ(0, system(("rm -f '" + server.path() + "/" + kListName + "'").c_str()));
    } else {
      server.put_list(compress(c.list));
    }
    if (!c.blocking_file.empty()) work.write("exe/" + c.blocking_file, "in the way");
    program_result r = run_tool({rym_update_path(), kHost, kRoot, kListName, work.file("exe/update_manifest.lst"),
                                 work.file("exe"), work.file("exe/download.tmp")});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.output)) << r.output;
    // Leave the server as the next case expects: only what it puts there.
    for (const auto& f : c.served) ASSERT_EQ(0, system(("rm -rf '" + server.path() + "/" + f.first + "'").c_str()));
  }
}

// A destination on a filesystem without locks (played by a preloaded
// library): no wait will ever get the lock, so the tool says why, with the
// status of a lock it cannot use rather than that of a busy one, and touches
// nothing. The same folder with locks updates as usual.
TEST(rym_update_status, a_folder_without_locks_is_an_unusable_lock_not_a_busy_one) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  update_server server;
  ASSERT_TRUE(server.ok()) << server.error_log();
  const std::string a = bytes_of('a', 3000);
  server.put("a", a);
  server.put_list(compress(list_line("a", a)));
  temp_dir work;
  work.write("exe/update_manifest.lst", "");
  const std::vector<std::string> pass = {rym_update_path(), kHost, kRoot, kListName,
                                         work.file("exe/update_manifest.lst"), work.file("exe"),
                                         work.file("exe/download.tmp")};
  std::vector<std::string> without_locks = {"QV_LOCKLESS_FOLDER=" + work.file("exe")};
  without_locks.insert(without_locks.end(), pass.begin(), pass.end());

  program_result r = run_tool(preloaded(QV_LOCKLESS_FOLDER_PRELOAD, without_locks));
  EXPECT_EQ(73, r.status) << r.output;
  EXPECT_EQ("Unable to use the update lock '" + work.file("exe") + "/lock.tmp' - No locks available; nothing was updated.\n",
            r.output);
  bool installed = true;
  temp_dir::read(work.file("exe/a"), &installed);
  EXPECT_FALSE(installed);

  r = run_tool(pass);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(file_holds(work.file("exe/a"), a));
}

TEST(rym_update_status, refuses_a_wrong_command_line_with_the_usage_status) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{rym_update_path()}, {rym_update_path(), "-q", "h", "r", "l", "m", "d", "t"},
        {rym_update_path(), "h", "r", "l", "m", "d"}}) {
    program_result r = run_tool(args);
    EXPECT_EQ(64, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("usage: rym_update")) << r.output;
  }
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
