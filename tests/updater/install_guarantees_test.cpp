// What a player relies on when a pass replaces an installed client: a file
// whose listed size is wrong is never installed even when its digest is
// right, a replacement that cannot be moved into place leaves the manifest as
// it was, every file and the manifest are on disk before their rename, and
// no file another user put at the temporary file, no download given a second
// name, nor any access the umask or the filesystem would give, reaches an
// installed file.
// Against a real nginx on 127.0.0.1:80 inside private network and mount
// namespaces that this test program makes for itself.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/private_accounts.h"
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
  std::string listed_token(const std::string& name) const { return listed_token(name, manifest(), dest()); }
  // The same for a manifest and a destination of the test's choosing.
  static std::string listed_token(const std::string& name, const std::string& manifest_path,
                                  const std::string& folder) {
    rym_file_manifest saved;
    if (saved.load_file(manifest_path.c_str()) < 0) return "";
    saved.remove_missing_files(folder.c_str());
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


// Every file below folder, at any depth, that another user owns or that
// group or others may write: none may be in a destination the pass fills.
std::vector<std::string> open_to_others(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    if (st.st_uid != geteuid() || (!S_ISDIR(st.st_mode) && (st.st_mode & 022) != 0))
      found.push_back(entry.path().string());
  }
  return found;
}

// Waits until the pass has made the install its gate holds it after, does
// what the test does there and lets the pass go on; false when the pass ended
// or a minute passed before it got there.
bool at_the_gate(child_process& pass, const std::string& gate, const std::function<void()>& act) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    // The open finds a reader only once the pass waits at the gate.
    int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      act();
      close(fd);
      return true;
    }
    int status = 0;
    if (pass.wait_exit(10, &status)) return false;
  }
  return false;
}

constexpr uid_t kOtherUser = 1000;

// TEMP_FILE in a spool every user may write (1777, as /var/tmp) on DEST_DIR's
// filesystem, and a pass run as root: a file another user put at TEMP_FILE
// is never written, removed or installed, so nothing he made or may change
// lands in DEST_DIR. Found before the pass, it is refused with its reason and
// nothing is fetched; put there between two downloads (each install renames
// the download away, so the name is free), the file whose download meets it
// fails, the rest of the pass goes on and the installed client stays.
TEST_F(InstallGuarantees, AFileAnotherUserPutAtTheTemporaryFileIsNeverWrittenOrInstalled) {
  private_accounts accounts("mallory:x:1000:1000::/:/bin/sh\n", "mallory:x:1000:\n");
  ASSERT_TRUE(accounts.mount_over_system()) << strerror(errno);
  ASSERT_EQ(0, chmod(work.path().c_str(), 0755));
  const std::string spool = work.file("spool"), temporary = spool + "/download.tmp";
  const std::string gate = work.file("gate");
  ASSERT_EQ(0, mkdir(spool.c_str(), 0700));
  ASSERT_EQ(0, chmod(spool.c_str(), 01777));
  ASSERT_EQ(0, mkfifo(gate.c_str(), 0600));
  const std::string old_lib = version_bytes("old lib", 20000), old_client = version_bytes("old", 40000);
  const std::string new_lib = version_bytes("new lib", 21000), new_client = version_bytes("new", 41000);
  const std::string his = "#!/bin/sh\n# mallory's own client\n";
  // Run by mallory, as his shell would: a plain file anyone may write.
  const std::vector<std::string> plant = {"setpriv", "--reuid=1000", "--regid=1000", "--clear-groups", "/bin/sh",
                                          "-c", "umask 000 && printf '%s' \"$1\" > \"$0\"", temporary, his};
  const std::vector<std::string> pass_args = {rym_update_path(), kHost, kRoot, kListName, manifest(), dest(),
                                              temporary};
  const struct {
    const char* name;
    bool between_downloads;  // else before the pass
    int status;
    std::string output;  // expected within the tool's output
    std::string lib;     // installed after the pass
  } cases[] = {
      {"there before the pass", false, 73,
       "Unable to use the temporary file '" + temporary +
           "' - it belongs to user mallory (uid 1000), and a pass writes only a temporary file of its own user; "
           "nothing was updated.\n",
       old_lib},
      {"put there once the first file is installed", true, 6,
       "Unable to update file 'client' - download failed.\n"
       "files to update 2, updated 1, download failures 1, other failures 0, bytes updated 21000\n",
       new_lib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, system(("rm -rf '" + dest() + "' '" + temporary + "'").c_str()));
    publish({{"lib", old_lib}, {"client", old_client}});
    program_result first = run_tool(pass_args);
    ASSERT_EQ(0, first.status) << first.output;
    publish({{"lib", new_lib}, {"client", new_client}});

    program_result r;
    if (!c.between_downloads) {
      ASSERT_EQ(0, run_tool(plant).status);
      r = run_tool(pass_args);
    } else {
      std::vector<std::string> gated = {"QV_RENAME_GATE=" + gate, "QV_RENAME_GATE_TARGET=" + installed("lib")};
      gated.insert(gated.end(), pass_args.begin(), pass_args.end());
      child_process pass;
      ASSERT_TRUE(pass.start(preloaded(QV_CALL_RECORDER, gated), work.file("pass.out")));
      int planted = -1;
      EXPECT_TRUE(at_the_gate(pass, gate, [&] { planted = run_tool(plant).status; }))
          << "the pass never installed its first file";
      EXPECT_EQ(0, planted);
      int status = -1;
      ASSERT_TRUE(pass.wait_exit(120000, &status));
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      r.output = temp_dir::read(work.file("pass.out"));
      unlink(work.file("pass.out").c_str());
    }
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.output)) << r.output;
    if (!c.between_downloads) {
      EXPECT_EQ(c.output, r.output) << "more was done than the refusal";
    }
    EXPECT_TRUE(file_holds(installed("lib"), c.lib));
    EXPECT_TRUE(file_holds(installed("client"), old_client));
    EXPECT_EQ(std::vector<std::string>{}, open_to_others(dest()));
    // His file stays his, as he made it.
    EXPECT_TRUE(file_holds(temporary, his));
    struct stat st;
    if (lstat(temporary.c_str(), &st) == 0) {
      EXPECT_EQ(kOtherUser, st.st_uid);
      EXPECT_EQ(0666u, st.st_mode & 07777);
    }
  }
}

// A download given a second name while it arrives (a hard link made to
// TEMP_FILE) is the very file the pass made, with the listed bytes, yet it is
// never installed: the second name, which the pass neither made nor removes,
// would stay another way to the installed client. The pass ends with the
// status of a failed download, and the client installed before stays, as the
// manifest lists it.
TEST_F(InstallGuarantees, ADownloadGivenASecondNameWhileItArrivesIsNeverInstalled) {
  // Paced so that the test acts while the new client arrives: nginx sends a
  // second's worth at once and the rest second by second, and the new client
  // is larger than the downloader's 64 KiB file buffer, so that its first
  // bytes reach the disk about three seconds before its last. The old client
  // comes within that first second.
  nginx_options paced = update_server::port_80();
  paced.extra_server_config = "    location = " + std::string(kRoot) + "/client { limit_rate 48k; }\n";
  server.reset();  // one server on port 80 at a time
  server.reset(new update_server(paced));
  ASSERT_TRUE(server->ok()) << server->error_log();
  const std::string old_client = version_bytes("old", 40000), new_client = version_bytes("new", 240000);
  const std::string temporary = installed("download.tmp"), second = work.file("second name");
  const std::vector<std::string> args = {rym_update_path(), kHost, kRoot, kListName, manifest(), dest(), temporary};
  publish({{"client", old_client}});
  program_result first = run_tool(args);
  ASSERT_EQ(0, first.status) << first.output;

  publish({{"client", new_client}});
  child_process pass;
  ASSERT_TRUE(pass.start(args, work.file("pass.out")));
  // The empty TEMP_FILE the set-up makes is removed before the download
  // makes its own: only the download's file has bytes.
  off_t linked_at = -1;
  EXPECT_TRUE(wait_until(
      [&] {
        struct stat st;
        if (lstat(temporary.c_str(), &st) != 0 || st.st_size == 0) return false;
        linked_at = st.st_size;
        return true;
      },
      60000))
      << "the download never reached the disk";
  EXPECT_EQ(0, link(temporary.c_str(), second.c_str())) << strerror(errno);
  int status = -1;
  ASSERT_TRUE(pass.wait_exit(120000, &status));
  const std::string output = temp_dir::read(work.file("pass.out"));
  SCOPED_TRACE("linked with " + std::to_string(linked_at) + " of " + std::to_string(new_client.size()) +
               " bytes on disk");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << output;
  EXPECT_EQ("One file to update.\n"
            "Unable to update file 'client' - download failed.\n"
            "files to update 1, updated 0, download failures 1, other failures 0, bytes updated 0\n",
            output);
  EXPECT_TRUE(file_holds(installed("client"), old_client));
  EXPECT_EQ(sha256_hex(old_client), listed_token("client"));
  EXPECT_TRUE(is_gone(temporary));
  // What the second name keeps is the whole download: the very file the
  // pass made and refused.
  EXPECT_TRUE(file_holds(second, new_client));
}

// The temporary file is made private to the pass's user whatever the umask,
// and an installed file lets no one else write it, whatever the umask; it is
// readable as the umask lets a file be. A TEMP_FILE of the user's own left by
// a killed pass, readable by all, is removed and made anew, and the pass
// installs.
TEST_F(InstallGuarantees, InstalledFilesAreWritableByTheUserAloneAndReadableAsTheUmaskLets) {
  const std::vector<std::pair<std::string, std::string>> files = {{"client", version_bytes("client", 30000)},
                                                                  {"lib/libgame.so", version_bytes("lib", 9000)}};
  const struct {
    const char* name;
    const char* umask;
    bool leftover;  // a killed pass's bytes at TEMP_FILE, mode 0644
    mode_t installed;
  } cases[] = {
      {"umask 000", "000", false, 0644},
      {"umask 000 and a killed pass's file", "000", true, 0644},
      {"a team's umask 002", "002", false, 0644},
      {"umask 027", "027", false, 0640},
      {"umask 077", "077", false, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, system(("rm -rf '" + dest() + "'").c_str()));
    publish(files);
    if (c.leftover) {
      work.write("executables/download.tmp", "the first bytes of a killed pass");
      ASSERT_EQ(0, chmod(installed("download.tmp").c_str(), 0644));
    }
    program_result r = run_tool({"/bin/sh", "-c", std::string("umask ") + c.umask + " && exec \"$0\" \"$@\"",
                                 rym_update_path(), kHost, kRoot, kListName, manifest(), dest(),
                                 installed("download.tmp")});
    EXPECT_EQ(0, r.status) << r.output;
    for (const auto& f : files) {
      EXPECT_TRUE(file_holds(installed(f.first), f.second)) << f.first;
      struct stat st;
      ASSERT_EQ(0, lstat(installed(f.first).c_str(), &st));
      EXPECT_EQ(c.installed, st.st_mode & 07777) << f.first;
    }
    EXPECT_TRUE(is_gone(installed("download.tmp")));
  }
}

// DEST_DIR and TEMP_FILE on a filesystem that shows modes of its own, as a
// desktop mounts a USB drive (vfat with fmask=022) or a CIFS share with
// file_mode=0755: every file there shows group and other access the pass
// never gave it, and on vfat a change of mode is refused. The pass installs
// there all the same, and no file lets anyone but its user write it. Where a
// change of mode is refused and every file shows a write bit for its group
// or for others (vfat with fmask=002 or 000), no download can be made the
// user's alone: each one is refused as a file that cannot be put in place,
// and the version installed before stays, as the manifest lists it.
TEST_F(InstallGuarantees, FilesInstallOnAFilesystemThatShowsModesOfItsOwn) {
  const std::vector<std::pair<std::string, std::string>> files = {{"client", version_bytes("client", 30000)},
                                                                  {"lib/libgame.so", version_bytes("lib", 9000)}};
  const std::vector<std::pair<std::string, std::string>> before = {
      {"client", version_bytes("old client", 29000)}, {"lib/libgame.so", version_bytes("old lib", 8000)}};
  const struct {
    const char* name;
    const char* options;
    bool installs;  // else every file is refused and what was installed before stays
  } cases[] = {
      {"every file readable by all (bindfs --perms=a+r)", "perms=a+r", true},
      {"modes fixed as vfat's with fmask=022, a change of mode refused", "perms=a+rx,chmod-deny", true},
      // Folders keep the modes they have: TEMP_FILE's folder passes its
      // check, and only the files show the write bits.
      {"every file writable by its group, a change of mode refused (vfat with fmask=002)",
       "perms=a+rx:fg+w,chmod-deny", false},
      {"every file writable by all, a change of mode refused (vfat with fmask=000)", "perms=a+rx:fgo+w,chmod-deny",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string store = work.file("store"), shown = work.file("shown");
    ASSERT_EQ(0, system(("rm -rf '" + store + "' '" + shown + "' && mkdir -m 0700 '" + store + "' '" + shown + "'").c_str()));
    if (!c.installs) {
      // Installed by a pass on the folder itself, which keeps modes.
      publish(before);
      const std::string kept = store + "/executables";
      program_result first = run_tool({rym_update_path(), kHost, kRoot, kListName, kept + "/update_manifest.lst",
                                       kept, kept + "/download.tmp"});
      ASSERT_EQ(0, first.status) << first.output;
    }
    bindfs_mount mount(store, shown, c.options);
    if (!mount.ok()) GTEST_SKIP() << mount.problem();
    publish(files);
    const std::string dest = shown + "/executables";
    program_result r = run_tool({rym_update_path(), kHost, kRoot, kListName, dest + "/update_manifest.lst", dest,
                                 dest + "/download.tmp"});
    if (c.installs) {
      EXPECT_EQ(0, r.status) << r.output;
      for (const auto& f : files) {
        EXPECT_TRUE(file_holds(dest + "/" + f.first, f.second)) << f.first;
        struct stat st;
        ASSERT_EQ(0, lstat((dest + "/" + f.first).c_str(), &st));
        EXPECT_EQ(0u, st.st_mode & 022) << f.first;
      }
    } else {
      EXPECT_EQ(6, r.status) << r.output;
      EXPECT_EQ("2 files to update.\n"
                "Unable to update file 'client' - cannot write new version.\n"
                "Unable to update file 'lib/libgame.so' - cannot write new version.\n"
                "files to update 2, updated 0, download failures 0, other failures 2, bytes updated 0\n",
                r.output);
      for (const auto& f : before) {
        EXPECT_TRUE(file_holds(dest + "/" + f.first, f.second)) << f.first;
        EXPECT_EQ(sha256_hex(f.second), listed_token(f.first, dest + "/update_manifest.lst", dest)) << f.first;
      }
    }
    EXPECT_TRUE(is_gone(dest + "/download.tmp"));
  }
}

// TEMP_FILE's folder must keep the temporary file the pass's own: in a
// folder that another user may write and that is not sticky he could rename
// a file of his over the download while the check reads it, and the install
// by name would put his in place; in a folder below one that he may write,
// he could rename the folder itself. Such a folder is refused before anything
// is fetched, saying which folder and who may write it; a sticky folder such
// as /tmp and a folder of the user's own private group are fine. The pass
// runs as anna, as a team member does (umask 002); mallory shares the team.
TEST_F(InstallGuarantees, ATemporaryFileFolderOthersMayWriteIsRefusedBeforeTheFetch) {
  private_accounts accounts("anna:x:1001:1001::/:/bin/sh\nmallory:x:1000:1000::/:/bin/sh\n",
                            "anna:x:1001:\nmallory:x:1000:\nteam:x:1002:anna,mallory\n");
  ASSERT_TRUE(accounts.mount_over_system()) << strerror(errno);
  ASSERT_EQ(0, chmod(work.path().c_str(), 0755));
  const std::string spool = work.file("spool"), own = spool + "/anna";
  const std::vector<std::pair<std::string, std::string>> files = {{"client", version_bytes("client", 20000)}};
  const struct {
    const char* name;
    const char* owner;  // user:group of the spool
    mode_t mode;
    bool in_own;  // TEMP_FILE in a private folder of anna's in the spool, else in the spool
    int status;
    std::string output;  // the whole output of a refusal, else ""
  } cases[] = {
      {"a shared scratch folder, not sticky", "0:0", 0777, false, 73,
       "Unable to use the temporary file '" + spool + "/download.tmp' - the folder '" + spool +
           "' is writable by others; nothing was updated.\n"},
      {"a private folder in a shared scratch folder", "0:0", 0777, true, 73,
       "Unable to use the temporary file '" + own + "/download.tmp' - the folder '" + spool +
           "' is writable by others; nothing was updated.\n"},
      {"a team's group folder", "1001:1002", 02775, false, 73,
       "Unable to use the temporary file '" + spool + "/download.tmp' - the folder '" + spool +
           "' is writable by group team (gid 1002); nothing was updated.\n"},
      {"a sticky folder as /tmp", "0:0", 01777, false, 0, ""},
      {"a private folder in a sticky folder", "0:0", 01777, true, 0, ""},
      {"a folder of the user's own private group", "1001:1001", 02775, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string temporary = (c.in_own ? own : spool) + "/download.tmp";
    ASSERT_EQ(0, system(("rm -rf '" + dest() + "' '" + spool + "' && mkdir '" + dest() + "' '" + spool + "' '" +
                         own + "' && chown 1001:1001 '" + dest() + "' '" + own + "' && chmod 0700 '" + own +
                         "' && chown " + c.owner + " '" + spool + "'")
                            .c_str()));
    ASSERT_EQ(0, chmod(spool.c_str(), c.mode));
    publish(files);
    program_result r = run_tool({"setpriv", "--reuid=1001", "--regid=1001", "--init-groups", "/bin/sh", "-c",
                                 "umask 002 && exec \"$0\" \"$@\"", rym_update_path(), kHost, kRoot, kListName,
                                 manifest(), dest(), temporary});
    EXPECT_EQ(c.status, r.status) << r.output;
    if (c.status != 0) {
      EXPECT_EQ(c.output, r.output) << "more was done than the refusal";
      EXPECT_TRUE(is_gone(installed("client")));
      EXPECT_TRUE(is_gone(temporary));
    } else {
      for (const auto& f : files) EXPECT_TRUE(file_holds(installed(f.first), f.second)) << f.first;
    }
  }
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
