// rym_update's exit status as a script or a monitor reads it: 0 only when
// every file the pass meant to update was installed, a status of its own when
// single files failed, the pass's result code when the pass itself failed,
// and what it cannot use said before the list is fetched.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"
#include "tests/updater/update_test_support.h"

namespace {

using namespace update_test;

std::string bytes_of(char c, size_t n) { return std::string(n, c); }

// The server most passes here meet: it lists the file "a", and first, when
// asked, "keep", a name the operator keeps a file of their own under.
struct listing_server {
  const std::string a = bytes_of('a', 3000), keep = bytes_of('k', 100);
  update_server server;
  explicit listing_server(bool with_keep = false) {
    server.put("a", a);
    if (with_keep) server.put("keep", keep);
    server.put_list(compress((with_keep ? list_line("keep", keep) : "") + list_line("a", a)));
  }
};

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
  listing_server served;
  ASSERT_TRUE(served.server.ok()) << served.server.error_log();
  const std::string& a = served.a;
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

// What a case prepares before the tool runs, below its work folder "{W}".
enum class setup {
  nothing,
  exclude_folder,          // {W}/exclude is a folder
  exclude_without_access,  // {W}/exclude exists with mode 000
  read_only_destination,   // {W}/exe is a read-only mount
  read_only_up_to_date,    // the same, with every listed file installed and recorded
  read_only_temporary,     // {W}/ro is a read-only mount
  temporary_on_tmpfs,      // {T} is a tmpfs
  temporary_bound,         // {W}/view is {W}/other mounted a second time
  temporary_link,          // {W}/exe/download.tmp is a symbolic link to {W}/victim
  temporary_dangling_link,  // ... to {W}/made, which does not exist
  temporary_fifo,          // {W}/exe/download.tmp is a named pipe
  temporary_hard_link,     // {W}/exe/download.tmp is another name of {W}/victim
  exclude_past_limit,      // {W}/exclude holds one byte more than the 64 MiB an exclude file may
};

struct refusal_case {
  const char* name;
  setup prepared;
  const char* exclude;    // the -x file, or nullptr
  const char* temporary;  // TEMP_FILE; DEST_DIR is {W}/exe
  int status;
  const char* output;  // the whole output, {W} and {T} standing for the two folders
};

std::string with_folders(std::string text, const std::string& work, const std::string& tmpfs) {
  for (size_t at; (at = text.find("{W}")) != std::string::npos;) text.replace(at, 3, work);
  for (size_t at; (at = text.find("{T}")) != std::string::npos;) text.replace(at, 3, tmpfs);
  return text;
}

// Every file below folder with the digest of its bytes, but the update
// lock, which a refused pass may leave behind empty as any pass does.
std::map<std::string, std::string> folder_files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != "lock.tmp")
      files[entry.path().string()] = sha256_hex(temp_dir::read(entry.path().string()));
  return files;
}

// An exclude file it cannot read, a folder it cannot write, a temporary file
// whose downloads could never be renamed into DEST_DIR: each is said with its
// reason before the list is fetched, with a status a script can tell, and
// nothing in DEST_DIR changes. The list would replace the operator's "keep".
TEST(rym_update_status, says_what_it_cannot_use_before_fetching_the_list) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  listing_server served(true);
  ASSERT_TRUE(served.server.ok()) << served.server.error_log();
  const std::string &a = served.a, &keep = served.keep;
  small_file_system tmpfs("1m");
  ASSERT_TRUE(tmpfs.ok()) << tmpfs.problem();
  const refusal_case cases[] = {
      {"a missing exclude file", setup::nothing, "{W}/exclude.list", "{W}/exe/download.tmp", 66,
       "Unable to read the exclude file '{W}/exclude.list' - No such file or directory; nothing was updated.\n"},
      {"a folder as the exclude file", setup::exclude_folder, "{W}/exclude", "{W}/exe/download.tmp", 66,
       "Unable to read the exclude file '{W}/exclude' - Is a directory; nothing was updated.\n"},
      {"an exclude file without read access", setup::exclude_without_access, "{W}/exclude", "{W}/exe/download.tmp",
       66, "Unable to read the exclude file '{W}/exclude' - Permission denied; nothing was updated.\n"},
      {"a read-only DEST_DIR", setup::read_only_destination, nullptr, "{W}/exe/download.tmp", 73,
       "Unable to write in the folder '{W}/exe' - Read-only file system; nothing was updated.\n"},
      {"a read-only DEST_DIR with nothing to update", setup::read_only_up_to_date, nullptr, "{W}/exe/download.tmp",
       73, "Unable to write in the folder '{W}/exe' - Read-only file system; nothing was updated.\n"},
      {"TEMP_FILE in a read-only folder", setup::read_only_temporary, nullptr, "{W}/ro/download.tmp", 73,
       "Unable to write the temporary file '{W}/ro/download.tmp' - Read-only file system; nothing was updated.\n"},
      {"TEMP_FILE on a tmpfs", setup::temporary_on_tmpfs, nullptr, "{T}/download.tmp", 73,
       "Unable to use the temporary file '{T}/download.tmp' - it must be on DEST_DIR's filesystem, where each "
       "download is renamed into place; nothing was updated.\n"},
      {"TEMP_FILE on another mount of DEST_DIR's filesystem", setup::temporary_bound, nullptr,
       "{W}/view/download.tmp", 73,
       "Unable to use the temporary file '{W}/view/download.tmp' - it must be on DEST_DIR's filesystem, where each "
       "download is renamed into place; nothing was updated.\n"},
      {"TEMP_FILE a link to a file outside DEST_DIR", setup::temporary_link, nullptr, "{W}/exe/download.tmp", 73,
       "Unable to use the temporary file '{W}/exe/download.tmp' - it is a symbolic link, which a pass never "
       "follows; nothing was updated.\n"},
      {"TEMP_FILE a link to nothing yet", setup::temporary_dangling_link, nullptr, "{W}/exe/download.tmp", 73,
       "Unable to use the temporary file '{W}/exe/download.tmp' - it is a symbolic link, which a pass never "
       "follows; nothing was updated.\n"},
      {"TEMP_FILE a named pipe", setup::temporary_fifo, nullptr, "{W}/exe/download.tmp", 73,
       "Unable to use the temporary file '{W}/exe/download.tmp' - it is not a regular file; nothing was "
       "updated.\n"},
      {"TEMP_FILE a hard link to a file outside DEST_DIR", setup::temporary_hard_link, nullptr,
       "{W}/exe/download.tmp", 73,
       "Unable to use the temporary file '{W}/exe/download.tmp' - it is a hard link, a file with other names, "
       "which a pass never writes through; nothing was updated.\n"},
      {"an exclude file without end", setup::nothing, "/dev/zero", "{W}/exe/download.tmp", 66,
       "Unable to read the exclude file '/dev/zero' - it holds more than 67108864 bytes; nothing was updated.\n"},
      {"an exclude file one byte past the limit", setup::exclude_past_limit, "{W}/exclude", "{W}/exe/download.tmp",
       66, "Unable to read the exclude file '{W}/exclude' - it holds more than 67108864 bytes; nothing was "
       "updated.\n"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir work;
    const std::string W = work.path(), T = tmpfs.file(".").substr(0, tmpfs.file(".").size() - 2);
    work.write("exe/keep", "the operator's own");
    work.write("exclude", "keep\n");
    work.write("victim", "the operator's own file");
    std::unique_ptr<bind_mount> mounted;
    switch (c.prepared) {
      case setup::nothing:
        break;
      case setup::exclude_folder:
        ASSERT_EQ(0, unlink(work.file("exclude").c_str()));
        ASSERT_EQ(0, mkdir(work.file("exclude").c_str(), 0700));
        break;
      case setup::exclude_without_access:
        ASSERT_EQ(0, chmod(work.file("exclude").c_str(), 0));
        break;
      case setup::read_only_up_to_date:
        work.write("exe/keep", keep);
        work.write("exe/a", a);
        work.write("exe/update_manifest.lst", list_line("keep", keep) + list_line("a", a));
        [[fallthrough]];  // the folder is read-only all the same
      case setup::read_only_destination:
        mounted.reset(new bind_mount(work.file("exe"), work.file("exe"), true));
        break;
      case setup::read_only_temporary:
        ASSERT_EQ(0, mkdir(work.file("ro").c_str(), 0700));
        mounted.reset(new bind_mount(work.file("ro"), work.file("ro"), true));
        break;
      case setup::temporary_on_tmpfs:
        break;
      case setup::temporary_bound:
        ASSERT_EQ(0, mkdir(work.file("other").c_str(), 0700));
        ASSERT_EQ(0, mkdir(work.file("view").c_str(), 0700));
        mounted.reset(new bind_mount(work.file("other"), work.file("view")));
        break;
      case setup::temporary_link:
        ASSERT_EQ(0, symlink(work.file("victim").c_str(), work.file("exe/download.tmp").c_str()));
        break;
      case setup::temporary_dangling_link:
        ASSERT_EQ(0, symlink(work.file("made").c_str(), work.file("exe/download.tmp").c_str()));
        break;
      case setup::temporary_fifo:
        ASSERT_EQ(0, mkfifo(work.file("exe/download.tmp").c_str(), 0600));
        break;
      case setup::temporary_hard_link:
        ASSERT_EQ(0, link(work.file("victim").c_str(), work.file("exe/download.tmp").c_str()));
        break;
      case setup::exclude_past_limit:
        ASSERT_EQ(0, truncate(work.file("exclude").c_str(), (64 << 20) + 1));
        break;
    }
    if (mounted) {
      ASSERT_TRUE(mounted->ok()) << mounted->problem();
    }
    const std::map<std::string, std::string> before = folder_files(work.file("exe"));
    std::vector<std::string> args = {rym_update_path()};
    if (c.exclude) {
      args.push_back("-x");
      args.push_back(with_folders(c.exclude, W, T));
    }
    for (const std::string& arg : {std::string(kHost), std::string(kRoot), std::string(kListName),
                                   work.file("exe/update_manifest.lst"), work.file("exe"),
                                   with_folders(c.temporary, W, T)})
      args.push_back(arg);
    program_result r = run_tool(without_access_override(args));
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_EQ(with_folders(c.output, W, T), r.output);
    EXPECT_EQ(before, folder_files(work.file("exe")));
    EXPECT_TRUE(file_holds(work.file("victim"), "the operator's own file"));
    bool made = true;
    temp_dir::read(work.file("made"), &made);
    EXPECT_FALSE(made) << "a file was made where a link at TEMP_FILE leads";
  }
}

// An exclude list that can be read only once (a pipe, standard input) is
// read once, and the pass keeps the files it names; so does a file of
// exactly the most an exclude file may hold.
TEST(rym_update_status, keeps_what_an_exclude_list_read_only_once_names) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  listing_server served(true);
  ASSERT_TRUE(served.server.ok()) << served.server.error_log();
  const std::string& a = served.a;
  const struct {
    const char* name;
    // Run by bash with the tool as $0 and its six arguments as "$@"; {W}
    // stands for the work folder, which holds the exclude file "exclude".
    const char* command;
  } cases[] = {
      {"a pipe named by the shell", "exec \"$0\" -x <(printf 'keep\\n') \"$@\""},
      {"standard input fed by a pipe", "printf 'keep\\n' | \"$0\" -x /dev/stdin \"$@\""},
      {"standard input read from the file", "exec \"$0\" -x /dev/stdin \"$@\" < {W}/exclude"},
      {"a named pipe another process writes", "mkfifo {W}/fifo && { printf 'keep\\n' > {W}/fifo & } && "
                                              "exec \"$0\" -x {W}/fifo \"$@\""},
      // "keep", then comment lines of 1000 bytes (few lines, so it is read quickly) up to 64 MiB.
      {"a file of exactly the limit", "{ printf 'keep\\n'; yes \"#$(printf '%0998d' 0)\" | head -c 67108859; } "
                                      "> {W}/exclude && exec \"$0\" -x {W}/exclude \"$@\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir work;
    work.write("exe/keep", "the operator's own");
    work.write("exclude", "keep\n");
    program_result r = run_tool({"/bin/bash", "-c", with_folders(c.command, work.path(), ""), rym_update_path(),
                                 kHost, kRoot, kListName, work.file("exe/update_manifest.lst"), work.file("exe"),
                                 work.file("exe/download.tmp")});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ("Skipping file 'keep'.\nOne file to update.\n"
              "files to update 1, updated 1, download failures 0, other failures 0, bytes updated 3000\n",
              r.output);
    EXPECT_TRUE(file_holds(work.file("exe/keep"), "the operator's own"));
    EXPECT_TRUE(file_holds(work.file("exe/a"), a));
  }
}

// A plain user's pass with TEMP_FILE left by an earlier pass in a folder the
// user cannot write: the file opens, but no download could be renamed out of
// that folder, so it is said before the list is fetched.
TEST(rym_update_status, a_temporary_folder_the_user_cannot_write_is_said_before_the_fetch) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  listing_server served;
  ASSERT_TRUE(served.server.ok()) << served.server.error_log();
  constexpr uid_t kUser = 1000;
  const struct {
    const char* name;
    uid_t owner;  // of the folder {W}/tmp, mode 0555
  } cases[] = {
      {"a folder of root's", 0},
      {"the user's own read-only folder", kUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir work;
    work.write("exe/keep", "the operator's own");
    work.write("tmp/download.tmp", "");
    ASSERT_EQ(0, chmod(work.path().c_str(), 0755));
    ASSERT_EQ(0, chown(work.file("exe").c_str(), kUser, kUser));
    ASSERT_EQ(0, chown(work.file("exe/keep").c_str(), kUser, kUser));
    ASSERT_EQ(0, chown(work.file("tmp/download.tmp").c_str(), kUser, kUser));
    ASSERT_EQ(0, chown(work.file("tmp").c_str(), c.owner, c.owner));
    ASSERT_EQ(0, chmod(work.file("tmp").c_str(), 0555));
    const std::map<std::string, std::string> before = folder_files(work.file("exe"));
    program_result r = run_tool({"setpriv", "--reuid=1000", "--regid=1000", "--clear-groups", rym_update_path(),
                                 kHost, kRoot, kListName, work.file("exe/update_manifest.lst"), work.file("exe"),
                                 work.file("tmp/download.tmp")});
    EXPECT_EQ(73, r.status) << r.output;
    EXPECT_EQ("Unable to write in the folder '" + work.file("tmp") + "' - Permission denied; nothing was updated.\n",
              r.output);
    EXPECT_EQ(before, folder_files(work.file("exe")));
  }
}

// Only a link that fails because TEMP_FILE lies on another filesystem
// (EXDEV) tells that; on a DEST_DIR whose filesystem has no hard links
// (vfat, played by a preloaded library: link fails with EPERM) a rename still
// works, and the pass updates as usual.
TEST(rym_update_status, a_folder_without_hard_links_still_updates) {
  SKIP_WITHOUT_PRIVATE_NETWORK();
  listing_server served;
  ASSERT_TRUE(served.server.ok()) << served.server.error_log();
  const std::string& a = served.a;
  temp_dir work;
  work.write("exe/keep", "the operator's own");
  const std::string without_links = "QV_LINKLESS_FOLDER=" + work.file("exe");
  program_result linked = run_tool(preloaded(QV_LOCKLESS_FOLDER_PRELOAD, {without_links, "ln", work.file("exe/keep"),
                                                                          work.file("exe/linked")}));
  ASSERT_NE(0, linked.status) << "the preloaded library let a hard link be made: " << linked.output;
  ASSERT_NE(std::string::npos, linked.output.find("Operation not permitted")) << linked.output;

  program_result r = run_tool(preloaded(QV_LOCKLESS_FOLDER_PRELOAD,
                                        {without_links, rym_update_path(), kHost, kRoot, kListName,
                                         work.file("exe/update_manifest.lst"), work.file("exe"),
                                         work.file("exe/download.tmp")}));
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ("One file to update.\n"
            "files to update 1, updated 1, download failures 0, other failures 0, bytes updated 3000\n",
            r.output);
  EXPECT_TRUE(file_holds(work.file("exe/a"), a));
}

TEST(rym_update_status, refuses_a_wrong_command_line_with_the_usage_status) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{rym_update_path()}, {rym_update_path(), "-q", "h", "r", "l", "m", "d", "t"},
        {rym_update_path(), "h", "r", "l", "m", "d"}}) {
    program_result r = run_tool(args);
    EXPECT_EQ(64, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("usage: rym_update")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("TEMP_FILE must be on DEST_DIR's filesystem")) << r.output;
  }
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
