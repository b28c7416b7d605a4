// Whole update passes against a real nginx on 127.0.0.1:80, inside a private
// network namespace that this test program makes for itself.
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/updater/update_test_support.h"
#include "updater/filesystem_updater.h"
#include "updater/remote_manifest_fetch.h"

namespace {

using namespace update_test;

const char kListError[] =
    "Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, aborting update.";

void record_message(void* user, const char* text) {
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

std::string bytes_of(char seed, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 31 + (i >> 7));
  return s;
}

struct file_id {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const file_id& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

file_id id_of(const std::string& path) {
  struct stat st;
  file_id id;
  if (stat(path.c_str(), &st) == 0) {
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.modified = st.st_mtim;
  }
  return id;
}

struct pass_result {
  int code = -1;
  std::vector<std::string> messages;
  int to_update = 0, updated = 0, download_failures = 0, other_failures = 0, retrieved = 0, skipped = 0;
};

class UpdatePass : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_PRIVATE_NETWORK();
    server.reset(new update_server);
    ASSERT_TRUE(server->ok()) << server->error_log();
  }

  std::string dest() const { return work.file("executables"); }
  std::string manifest() const { return work.file("executables/update_manifest.lst"); }
  std::string installed(const std::string& name) const { return dest() + "/" + name; }

  // Puts the files on the server and lists them, in this order, in a gzip list.
  void publish(const std::vector<std::pair<std::string, std::string>>& files, wrapper kind = wrapper::gzip) {
    std::string list;
    for (const auto& f : files) {
      server->put(f.first, f.second);
      list += list_line(f.first, f.second);
    }
    server->put_list(compress(list, kind));
  }

  pass_result pass(int verbose = 0, const char* exclude = nullptr) {
    pass_result r;
    rym_filesystem_updater u;
    u.user_data = &r.messages;
    u.message_callback = record_message;
    u.verbose = verbose;
    u.set_destination_path(dest().c_str());
    u.set_temporary_file(installed("download.tmp").c_str());
    u.load_manifest(manifest().c_str());
    if (exclude) u.load_exclude_manifest(exclude);
    r.code = u.run(kHost, kRoot, kListName);
    r.to_update = u.files_to_update;
    r.updated = u.files_updated;
    r.download_failures = u.download_failures;
    r.other_failures = u.other_failures;
    r.retrieved = u.records_retrieved;
    r.skipped = u.files_skipped;
    return r;
  }

  temp_dir work;
  std::unique_ptr<update_server> server;
};

TEST_F(UpdatePass, FreshInstallThenNothingThenOneChangedFile) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"client_1.0", bytes_of('a', 300000)},
      {"lib/libgame.so", bytes_of('b', 20000)},
      {"lib/deep/data.pak", bytes_of('c', 70001)},
      {"empty.txt", ""},
  };
  publish(files);
  pass_result first = pass();
  ASSERT_EQ(0, first.code);
  EXPECT_EQ(4, first.retrieved);
  EXPECT_EQ(4, first.to_update);
  EXPECT_EQ(4, first.updated);
  EXPECT_EQ(0, first.download_failures + first.other_failures);
  EXPECT_EQ(std::vector<std::string>{"4 files to update."}, first.messages);
  for (const auto& f : files) EXPECT_TRUE(file_holds(installed(f.first), f.second)) << f.first;
  struct stat st;
  ASSERT_EQ(0, stat((dest() + "/lib/deep").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);

  // The manifest lists every installed file, newest first.
  rym_file_manifest saved;
  ASSERT_EQ(4, saved.load_file(manifest().c_str()));
  EXPECT_STREQ("empty.txt", saved.entries->name);
  for (const auto& f : files) {
    rym_file_entry key;
    key.name = strdup(f.first.c_str());
    rym_file_entry* e = saved.find(&key);
    ASSERT_NE(nullptr, e) << f.first;
    EXPECT_EQ(sha256_hex(f.second), e->hash);
    EXPECT_EQ(static_cast<int>(f.second.size()), e->size);
  }

  // Nothing changed: nothing downloaded, the manifest file not rewritten.
  file_id manifest_before = id_of(manifest());
  pass_result second = pass(1);
  EXPECT_EQ(0, second.code);
  EXPECT_EQ(0, second.to_update);
  EXPECT_EQ(0, second.updated);
  EXPECT_EQ("Everything appears to be up to date already.", second.messages.back());
  EXPECT_TRUE(manifest_before == id_of(manifest()));

  // One file changed on the server (new token and size): only it is replaced.
  std::map<std::string, file_id> before;
  for (const auto& f : files) before[f.first] = id_of(installed(f.first));
  files[1].second = bytes_of('z', 25000);
  publish(files);
  pass_result third = pass();
  EXPECT_EQ(0, third.code);
  EXPECT_EQ(1, third.updated);
  EXPECT_EQ(std::vector<std::string>{"One file to update."}, third.messages);
  EXPECT_TRUE(file_holds(installed("lib/libgame.so"), files[1].second));
  for (const auto& f : files) {
    if (f.first != "lib/libgame.so") {
      EXPECT_TRUE(before[f.first] == id_of(installed(f.first))) << f.first;
    }
  }
}

TEST_F(UpdatePass, ServerFileThatDoesNotMatchItsEntryIsNeverInstalled) {
  const std::string good = bytes_of('g', 50000);
  publish({{"game", good}});
  ASSERT_EQ(1, pass().updated);
  std::string manifest_text = temp_dir::read(manifest());

  const std::string next = bytes_of('n', 50000);
  struct mismatch_case {
    const char* label;
    std::string served;  // what the server holds under the name
    std::string line;    // what the list says
  };
  std::vector<mismatch_case> cases = {
      {"bytes do not match the token", bytes_of('x', 50000), list_line("game", next)},
      {"size does not match", next + "extra", list_line("game", next)},
      {"served file shorter than listed", next.substr(0, 1000), list_line("game", next)},
  };
  for (const mismatch_case& c : cases) {
    SCOPED_TRACE(c.label);
    server->put("game", c.served);
    server->put_list(compress(c.line));
    pass_result r = pass();
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(1, r.to_update);
    EXPECT_EQ(0, r.updated);
    EXPECT_EQ(1, r.download_failures);
    EXPECT_EQ((std::vector<std::string>{"One file to update.", "Unable to update file 'game' - download failed."}),
              r.messages);
    EXPECT_TRUE(file_holds(installed("game"), good));
    EXPECT_EQ(manifest_text, temp_dir::read(manifest()));
  }
}

TEST_F(UpdatePass, ListFormatsAndBadLists) {
  const std::string a = bytes_of('a', 1000), b = bytes_of('b', 2000);
  server->put("a", a);
  server->put("b", b);
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += list_line("a", a);
  std::string whole = compress(list_line("a", a) + list_line("b", b));
  struct list_case {
    const char* label;
    std::string body;  // empty: no list on the server
    int code;
    int retrieved;
  };
  std::vector<list_case> cases = {
      {"gzip list", compress(list_line("a", a) + list_line("b", b)), 0, 2},
      {"zlib list", compress(list_line("a", a) + list_line("b", b), wrapper::zlib), 0, 2},
      {"unterminated last line", compress(list_line("a", a) + list_line("b", b).substr(0, list_line("b", b).size() - 1)),
       0, 2},
      {"uncompressed list", list_line("a", a), 4, 0},
      {"syntax error in the tenth line", compress(nine + "0123456789 x b\n" + list_line("b", b)), 4, 0},
      {"list cut off in mid-stream", whole.substr(0, whole.size() - 9), 4, 0},
      {"no list on the server", "", 4, 0},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string cmd = "rm -rf '" + dest() + "'";
    ASSERT_EQ(0, system(cmd.c_str()));
    if (c.body.empty())
      unlink((server->path() + "/" + kListName).c_str());
    else
      server->put_list(c.body);
    log_capture log;
    pass_result r = pass();
    EXPECT_EQ(c.code, r.code);
    if (c.code == 0) {
      EXPECT_EQ(c.retrieved, r.retrieved);
      EXPECT_EQ(2, r.updated);
      EXPECT_TRUE(file_holds(installed("b"), b));
    } else {
      EXPECT_EQ(std::vector<std::string>{kListError}, r.messages);
      bool exists = true;
      temp_dir::read(installed("a"), &exists);
      EXPECT_FALSE(exists);
    }
  }
}

TEST_F(UpdatePass, CheckedFileThatCannotBeMovedIntoPlaceIsCountedAndReported) {
  const std::string game = bytes_of('g', 5000);
  publish({{"game", game}});
  // A folder stands where the file goes: the old version is in the way.
  work.write("executables/game/keep", "mine");
  pass_result blocked = pass();
  EXPECT_EQ(0, blocked.code);
  EXPECT_EQ(1, blocked.other_failures);
  EXPECT_EQ(0, blocked.updated);
  EXPECT_EQ("Unable to update file 'game' - cannot remove old version.", blocked.messages.back());
  EXPECT_EQ("mine", temp_dir::read(installed("game/keep")));

  // The temporary file on another file system cannot be renamed into place.
  ASSERT_EQ(0, system(("rm -rf '" + dest() + "'").c_str()));
  char shm_dir[] = "/dev/shm/qvtest.XXXXXX";
  if (!mkdtemp(shm_dir)) GTEST_SKIP() << "no /dev/shm for a second file system";
  std::string temporary = std::string(shm_dir) + "/download.tmp";
  std::vector<std::string> messages;
  {
    rym_filesystem_updater u;
    u.user_data = &messages;
    u.message_callback = record_message;
    u.set_destination_path(dest().c_str());
    u.set_temporary_file(temporary.c_str());
    u.load_manifest(manifest().c_str());
    EXPECT_EQ(0, u.run(kHost, kRoot, kListName));
    EXPECT_EQ(1, u.other_failures);
  }
  ASSERT_EQ(0, system(("rm -rf '" + std::string(shm_dir) + "'").c_str()));
  EXPECT_EQ("Unable to update file 'game' - cannot write new version.", messages.back());
  bool exists = true;
  temp_dir::read(installed("game"), &exists);
  EXPECT_FALSE(exists);
}

TEST_F(UpdatePass, PauseFollowsEachAttemptedDownload) {
  // Listed but missing on the server: each download fails at once (404).
  std::string list = list_line("gone_1", "x") + list_line("gone_2", "y");
  server->put_list(compress(list));
  rym_filesystem_updater u;
  std::vector<std::string> messages;
  u.user_data = &messages;
  u.message_callback = record_message;
  u.pause_ms = 300;
  u.set_destination_path(dest().c_str());
  u.set_temporary_file(installed("download.tmp").c_str());
  u.load_manifest(manifest().c_str());
  log_capture log;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, u.run(kHost, kRoot, kListName));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_EQ(2, u.download_failures);
  EXPECT_EQ((std::vector<std::string>{"2 files to update.", "Unable to update file 'gone_1' - download failed.",
                                      "Unable to update file 'gone_2' - download failed."}),
            messages);
}

TEST_F(UpdatePass, UnsafeNamesAreLeftOut) {
  const std::string x = bytes_of('x', 100);
  server->put("ok/x", x);
  std::string list = list_line("/etc/x", x) + list_line("../x", x) + list_line("a/../../x", x) +
                     list_line("..\\x", x) + list_line("ok/x", x);
  server->put_list(compress(list));
  pass_result r = pass();
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(1, r.retrieved);
  EXPECT_EQ(1, r.updated);
  EXPECT_TRUE(file_holds(installed("ok/x"), x));
  bool exists = true;
  temp_dir::read(work.file("x"), &exists);
  EXPECT_FALSE(exists);
}

TEST_F(UpdatePass, LastLineWithoutLineEndIsKeptWithOrWithoutALength) {
  std::string list = compress(list_line("first", "1") + "0123456789abcdef 2 no line end");
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no length (chunked)" : "with Content-Length");
    nginx_options o = update_server::port_80();
    o.chunked = chunked;
    server.reset();  // one server on port 80 at a time
    server.reset(new update_server(o));
    ASSERT_TRUE(server->ok()) << server->error_log();
    server->put_list(list);
    http_fetch_remote_manifest_data fetch;
    std::vector<std::pair<int, int>> reports;
    fetch.user_data = &reports;
    fetch.user_progress_callback = [](void* user, int done, int total) {
      static_cast<std::vector<std::pair<int, int>>*>(user)->push_back({done, total});
    };
    std::string path = std::string(kRoot) + "/" + kListName;
    // The port and TLS arguments change nothing: port 80, plain HTTP.
    ASSERT_EQ(2, fetch.fetch(kHost, 8443, 1, path.c_str()));
    ASSERT_NE(nullptr, fetch.records->next);
    EXPECT_STREQ("no line end", fetch.records->next->name);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(chunked ? -1 : static_cast<int>(list.size()), reports.back().second);
    fetch.free_records();
  }
}

TEST_F(UpdatePass, RunMessagesForExcludedAndCountedFiles) {
  const std::string a = bytes_of('a', 10), b = bytes_of('b', 20), c = bytes_of('c', 30);
  publish({{"a", a}, {"b", b}, {"c", c}, {"skip me", a}});
  work.write("exclude", "# never fetched\nskip me\n");
  std::string exclude = work.file("exclude");
  pass_result r = pass(0, exclude.c_str());
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(4, r.retrieved);
  EXPECT_EQ(1, r.skipped);
  EXPECT_EQ(3, r.to_update);
  EXPECT_EQ((std::vector<std::string>{"Skipping file 'skip me'.", "3 files to update."}), r.messages);

  // Verbose: each step is reported.
  ASSERT_EQ(0, unlink(installed("b").c_str()));
  pass_result v = pass(1, exclude.c_str());
  std::vector<std::string> expected = {
      "Loaded 3 entries from current manifest file '" + manifest() + "'.",
      "Some files were deleted.  Only 2 entries remain.",
      "Loaded 1 entries from current exclude manifest file '" + exclude + "'.",
      "Retrieved 4 records from remote server.",
      "File 'b' missing, should update.",
      "Skipping file 'skip me'.",
      "One file to update.",
      "Updating file 'b'.",
      std::string("Starting download of file '") + kRoot + "/b'.",
      "Received         20 /         20 bytes.",
      "Saving file manifest due to completion.",
  };
  EXPECT_EQ(expected, v.messages);
  EXPECT_TRUE(file_holds(installed("b"), b));
}

TEST_F(UpdatePass, ToolRunsAPassOnAServerFolderMadeByTheListMaker) {
  temp_dir source;
  source.write("client_2.0", bytes_of('q', 123456));
  source.write("data/levels/one.dat", bytes_of('r', 999));
  program_result made = run_tool({make_update_list_path(), source.path(), server->path()});
  ASSERT_EQ(0, made.status) << made.output;

  std::vector<std::string> args = {rym_update_path(), kHost, kRoot, kListName, manifest(), dest(),
                                   installed("download.tmp")};
  program_result r = run_tool(args);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(
      "2 files to update.\n"
      "files to update 2, updated 2, download failures 0, other failures 0, bytes updated 124455\n",
      r.output);
  EXPECT_TRUE(file_holds(installed("client_2.0"), temp_dir::read(source.file("client_2.0"))));
  EXPECT_TRUE(file_holds(installed("data/levels/one.dat"), temp_dir::read(source.file("data/levels/one.dat"))));

  program_result again = run_tool(args);
  EXPECT_EQ(0, again.status);
  EXPECT_EQ("files to update 0, updated 0, download failures 0, other failures 0, bytes updated 0\n",
            again.output);
}

TEST_F(UpdatePass, ToolReportsUnusableFoldersAndUnsavableManifest) {
  publish({{"a", bytes_of('a', 100)}});
  work.write("a_file", "x");
  std::string blocked = work.file("a_file");
  struct tool_case {
    const char* label;
    std::string manifest, destination, temporary;
    int status;
    std::string last_message;
  };
  std::vector<tool_case> cases = {
      {"unwritable destination", manifest(), blocked + "/dest", installed("download.tmp"), 5,
       "Download base path appears to be unwriteable."},
      {"unwritable temporary file", manifest(), dest(), blocked + "/t/download.tmp", 5,
       "Temporary file unwriteable."},
      {"manifest cannot be saved", blocked + "/update_manifest.lst", dest(), installed("download.tmp"), 1,
       "Error - unable to save manifest file.  Bailing out."},
  };
  for (const tool_case& c : cases) {
    SCOPED_TRACE(c.label);
    program_result r = run_tool({rym_update_path(), kHost, kRoot, kListName, c.manifest, c.destination,
                                    c.temporary});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("One file to update.\n" + c.last_message + "\n")) << r.output;
  }
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
