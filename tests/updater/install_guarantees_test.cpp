// What a player relies on when a pass replaces an installed client: a file
// whose listed size is wrong is never installed even when its digest is
// right, a replacement that cannot be moved into place leaves the manifest as
// it was, and every file and the manifest are on disk before their rename.
// Against a real nginx on 127.0.0.1:80 inside private network and mount
// namespaces that this test program makes for itself.
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/updater/update_test_support.h"
#include "updater/filesystem_updater.h"

namespace {

using namespace update_test;

// Bytes that differ with the seed, so that each version has its own digest.
std::string version_bytes(const std::string& seed, size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += seed + std::to_string(bytes.size()) + "\n";
  bytes.resize(size);
  return bytes;
}

class InstallGuarantees : public update_pass_fixture {
 protected:
  // The token the saved manifest lists for name after the launcher's own
  // prune ("" when it lists none): what the launcher would boot.
  std::string listed_token(const std::string& name) const {
    rym_file_manifest saved;
    if (saved.load_file(manifest().c_str()) < 0) return "";
    saved.remove_missing_files(dest().c_str());
    rym_file_entry key;
    key.name = strdup(name.c_str());
    const rym_file_entry* found = saved.find(&key);
    return found && found->hash ? found->hash : "";
  }
};

// The listed digest is that of the served bytes and only the listed size is
// wrong: the size check alone stands between the file and the install.
TEST_F(InstallGuarantees, FileWithTheRightDigestAndAWrongSizeIsNeverInstalled) {
  const std::string old_client = version_bytes("old", 40000);
  publish({{"client", old_client}});
  ASSERT_EQ(1, pass().updated);
  const std::string manifest_text = temp_dir::read(manifest());

  const std::string next = version_bytes("next", 40000);
  struct size_case {
    const char* label;
    long listed_size;
  };
  const size_case cases[] = {
      // The whole file arrives and its digest matches; only its size is off.
      {"listed one byte larger than served", static_cast<long>(next.size()) + 1},
      {"listed far larger than served", static_cast<long>(next.size()) * 2},
      // The download is cut off at the listed size before the check.
      {"listed one byte smaller than served", static_cast<long>(next.size()) - 1},
  };
  server->put("client", next);
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.label);
    server->put_list(compress(sha256_hex(next) + " " + std::to_string(c.listed_size) + " client\n"));
    log_capture log;  // the cut-off download's warnings
    pass_result r = pass();
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(1, r.to_update);
    EXPECT_EQ(0, r.updated);
    EXPECT_EQ(1, r.download_failures);
    EXPECT_EQ(0, r.other_failures);
    EXPECT_EQ((std::vector<std::string>{"One file to update.", "Unable to update file 'client' - download failed."}),
              r.messages);
    EXPECT_TRUE(file_holds(installed("client"), old_client));
    EXPECT_EQ(manifest_text, temp_dir::read(manifest()));
    EXPECT_EQ(sha256_hex(old_client), listed_token("client"));
  }
}

// The pass drops the installed client's entry from the saved manifest before
// it replaces the file; a replacement that checked out but cannot be renamed
// into place (its temporary file lies on another file system) must bring the
// entry back, or the launcher would no longer find the client it still has.
TEST_F(InstallGuarantees, HeldBackEntryComesBackWhenItsReplacementCannotBeMovedIntoPlace) {
  small_file_system other("4m");
  if (!other.ok()) GTEST_SKIP() << other.problem();
  const std::string old_client = version_bytes("old", 30000), data = version_bytes("data", 5000);
  publish({{"client", old_client}, {"data.pak", data}});
  ASSERT_EQ(2, pass().updated);
  const std::string manifest_text = temp_dir::read(manifest());

  const std::string new_client = version_bytes("new", 31000);
  publish({{"client", new_client}, {"data.pak", data}});
  pass_result r = pass_through(other.file("download.tmp"));
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(1, r.to_update);
  EXPECT_EQ(0, r.updated);
  EXPECT_EQ(0, r.download_failures);
  EXPECT_EQ(1, r.other_failures);
  EXPECT_EQ((std::vector<std::string>{"One file to update.", "Unable to update file 'client' - cannot write new version."}),
            r.messages);
  EXPECT_TRUE(file_holds(installed("client"), old_client));
  EXPECT_EQ(manifest_text, temp_dir::read(manifest()));
  EXPECT_EQ(sha256_hex(old_client), listed_token("client"));

  // With the temporary file back beside the clients the same list installs.
  r = pass();
  EXPECT_EQ(1, r.updated);
  EXPECT_TRUE(file_holds(installed("client"), new_client));
  EXPECT_EQ(sha256_hex(new_client), listed_token("client"));
}

// One call the preloaded recorder saw.
struct recorded_call {
  std::string event;  // write, fsync, close or rename
  std::string file;   // device:inode
  std::string state;  // size and hash of the bytes (fsync and rename)
  std::string to;     // the new path (rename)
};

std::vector<recorded_call> read_calls(const std::string& path) {
  std::vector<recorded_call> calls;
  std::istringstream lines(temp_dir::read(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    recorded_call call;
    std::string size, hash;
    fields >> call.event >> call.file;
    if (call.event == "fsync" || call.event == "rename") {
      fields >> size >> hash;
      call.state = size + " " + hash;
    }
    if (call.event == "rename") {
      fields.get();
      std::getline(fields, call.to);
    }
    calls.push_back(call);
  }
  return calls;
}

// Checks every rename onto target: its file was flushed to disk after its
// last write and before the rename, and holds the bytes it held when flushed.
// Returns the renames it saw through *renames.
testing::AssertionResult synced_before_each_rename(const std::vector<recorded_call>& calls,
                                                   const std::string& target, int* renames) {
  *renames = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].event != "rename" || calls[i].to != target) continue;
    ++*renames;
    size_t flush = i;
    for (size_t j = i; j-- > 0;)
      if (calls[j].event == "fsync" && calls[j].file == calls[i].file) {
        flush = j;
        break;
      }
    if (flush == i)
      return testing::AssertionFailure() << "rename " << *renames << " onto " << target
                                         << " came without a flush of its file to disk";
    for (size_t k = flush + 1; k < i; ++k)
      if (calls[k].event == "write" && calls[k].file == calls[i].file)
        return testing::AssertionFailure() << "rename " << *renames << " onto " << target
                                           << ": its file was written after its flush to disk";
    if (calls[flush].state != calls[i].state)
      return testing::AssertionFailure() << "rename " << *renames << " onto " << target << ": flushed as "
                                         << calls[flush].state << " but renamed as " << calls[i].state;
  }
  return testing::AssertionSuccess();
}

// The order of the calls of one rym_update pass that replaces an installed
// client and installs a new file in a new folder, so that the manifest is
// saved twice (without the held-back entry, then at the end).
TEST_F(InstallGuarantees, EachFileAndTheManifestReachTheDiskBeforeTheirRename) {
  publish({{"client_1", version_bytes("one", 20000)}});
  ASSERT_EQ(1, pass().updated);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"client_1", version_bytes("one again", 21000)}, {"lib/libgame.so", version_bytes("lib", 9000)}};
  publish(files);

  const std::string record = work.file("calls.txt");
  program_result r = run_tool(preloaded(QV_CALL_RECORDER, {"QV_CALL_RECORD=" + record, rym_update_path(), kHost,
                                                            kRoot, kListName, manifest(), dest(),
                                                            installed("download.tmp")}));
  ASSERT_EQ(0, r.status) << r.output;
  for (const auto& f : files) ASSERT_TRUE(file_holds(installed(f.first), f.second)) << f.first;

  const std::vector<recorded_call> calls = read_calls(record);
  ASSERT_FALSE(calls.empty()) << "the recorder was not loaded";
  int renames = 0;
  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    EXPECT_TRUE(synced_before_each_rename(calls, installed(f.first), &renames));
    EXPECT_EQ(1, renames);
  }
  EXPECT_TRUE(synced_before_each_rename(calls, manifest(), &renames));
  EXPECT_EQ(2, renames);
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
