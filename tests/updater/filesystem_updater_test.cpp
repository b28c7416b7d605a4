// The filesystem updater's decisions, set-up checks, exclude list, progress
// and save policy (no network here; the real passes are in update_pass_test).
#include "updater/filesystem_updater.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

// The digest every test entry carries; appending a character to it gives a token that differs
// while the size stays the same.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Collects what the updater's callbacks report, in call order, so a test can compare whole
// sequences at once.
struct recorder {
  std::vector<std::string> messages;
  std::vector<std::pair<double, double>> progress;
  std::vector<std::pair<int, int>> downloads;
  std::vector<std::string> filtered;
};

// The updater hands back the user_data pointer the fixture set, so each callback casts it to the
// recorder and copies the text into a std::string.
void record_message(void* user, const char* text) { static_cast<recorder*>(user)->messages.push_back(text); }
void record_progress(void* user, double done, double total) {
  static_cast<recorder*>(user)->progress.push_back({done, total});
}
void record_download(void* user, int done, int total) {
  static_cast<recorder*>(user)->downloads.push_back({done, total});
}

// Each test gets a fresh temporary folder, recorder and updater, with the message, progress and
// download callbacks all bound to the same recorder.
class Updater : public testing::Test {
 protected:
  void SetUp() override {
    updater.user_data = &seen;
    updater.message_callback = record_message;
    updater.progress_callback = record_progress;
    updater.download_progress_callback = record_download;
  }
  // An entry owned by the test.
  rym_file_entry* entry(const char* name, const std::string& hash, int size) {
    // owned holds every entry until the fixture is destroyed, so pointers handed to the manifest
    // or a list stay valid for the whole test.
    owned.emplace_back(new rym_file_entry);
    rym_file_entry* e = owned.back().get();
    e->name = strdup(name);
    e->hash = strdup(hash.c_str());
    e->size = size;
    return e;
  }
  // The header the updater writes before the entries; saved manifests are compared against it plus
  // the expected entry lines.
  std::string manifest_text(const std::string& lines) const {
    return "# This is an automatically generated file - do not modify\n"
           "# It contains a list of the files currently managed by the\n"
           "# updater.  Changing or deleting it may cause your next\n"
           "# update to download far more things than it needs.\n\n" +
           lines;
  }

  temp_dir dir;
  recorder seen;
  rym_filesystem_updater updater;
  std::vector<std::unique_ptr<rym_file_entry>> owned;
};

// check_file and file_needs_update must agree for each case; with verbose set, each of the two
// calls logs the same lines, which is why the expected messages are added twice.
TEST_F(Updater, CheckFileCasesWithAndWithoutVerbose) {
  updater.manifest.add_or_update(entry("game", kToken, 10));
  struct check_case {
    const char* label;
    rym_file_entry* given;
    int needs;
    std::vector<std::string> verbose_messages;
  };
  // For example, "token differs": the manifest has game, size 10, kToken; the given entry has
  // kToken plus "x", so the answer is 1 and the log shows the new then the old size and token.
  std::vector<check_case> cases = {
      {"same size and token", entry("game", kToken, 10), 0, {}},
      {"token differs", entry("game", kToken + "x", 10), 1,
       {"Expected       10, " + kToken + "x", "Previous       10, " + kToken + " - file 'game'"}},
      {"size differs", entry("game", kToken, 11), 1,
       {"Expected       11, " + kToken, "Previous       10, " + kToken + " - file 'game'"}},
      {"missing from the manifest", entry("other", kToken, 10), 1, {"File 'other' missing, should update."}},
      {"names compare case-sensitively", entry("GAME", kToken, 10), 1, {"File 'GAME' missing, should update."}},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.label);
    // With verbose 0 the answers are the same but nothing is logged.
    for (int verbose : {0, 1}) {
      updater.verbose = verbose;
      seen.messages.clear();
      EXPECT_EQ(c.needs, updater.check_file(c.given));
      EXPECT_EQ(c.needs, updater.file_needs_update(c.given));
      std::vector<std::string> expected;
      if (verbose)
        for (int twice = 0; twice < 2; ++twice)
          expected.insert(expected.end(), c.verbose_messages.begin(), c.verbose_messages.end());
      EXPECT_EQ(expected, seen.messages);
    }
  }
}

// A global, because the filter callback receives only the name and no user pointer to a recorder.
std::vector<std::string> g_filter_asked;
int refuse_beta(const char* name) {
  g_filter_asked.push_back(name);
  // Nonzero keeps the file; any name containing "beta" is refused.
  return strstr(name, "beta") == nullptr;
}

// "current" matches the manifest, so the filter is never asked about it; "client_beta" needs an
// update but the filter refuses it, giving 0; "client" passes the filter, giving 1.
TEST_F(Updater, FilterIsAskedOnlyForFilesThatNeedAnUpdate) {
  updater.manifest.add_or_update(entry("current", kToken, 1));
  updater.filter_callback = refuse_beta;
  g_filter_asked.clear();
  EXPECT_EQ(0, updater.file_needs_update(entry("current", kToken, 1)));
  EXPECT_EQ(0, updater.file_needs_update(entry("client_beta", kToken, 1)));
  EXPECT_EQ(1, updater.file_needs_update(entry("client", kToken, 1)));
  EXPECT_EQ((std::vector<std::string>{"client_beta", "client"}), g_filter_asked);
}

TEST_F(Updater, SetUpFailuresGiveTheirCodesAndMessages) {
  dir.write("a_file", "x");
  // An empty list, initialised before use and destroyed at the end of the test.
  vorl_pointer_list none;
  none.init();
  struct setup_case {
    const char* label;
    const char* temporary;    // relative to dir, or nullptr
    const char* destination;  // relative to dir, or nullptr
    int code;
    std::string message;
  };
  // The temporary file is checked before the destination: the first case lacks both yet reports
  // code 1. A path below a regular file cannot be created, which gives code 5.
  std::vector<setup_case> cases = {
      {"no temporary file, no destination", nullptr, nullptr, 1, "No temporary download filename set."},
      {"temporary file below a file", "a_file/sub/download.tmp", "dest", 5, "Temporary file unwriteable."},
      {"no destination", "download.tmp", nullptr, 2, "No destination path set to store downloaded files."},
      {"destination below a file", "download.tmp", "a_file/dest", 5,
       "Download base path appears to be unwriteable."},
  };
  for (const setup_case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh updater per case, so one case's settings never carry into the next.
    rym_filesystem_updater u;
    recorder r;
    u.user_data = &r;
    u.message_callback = record_message;
    if (c.temporary) u.set_temporary_file(dir.file(c.temporary).c_str());
    if (c.destination) u.set_destination_path(dir.file(c.destination).c_str());
    EXPECT_EQ(c.code, u.update_files("127.0.0.1", "/root", &none));
    EXPECT_EQ(std::vector<std::string>{c.message}, r.messages);
  }
  none.destroy();
}

// The launcher's pass refuses a temporary file in a folder that other users
// may write and that is not sticky, where one of them could rename his file
// over the download between its check and its install: nothing is made
// there, and the reason names the folder. A sticky folder (as /tmp) and a
// private one are fine.
TEST_F(Updater, TheTemporaryFileFolderMustKeepTheFileThePassOwn) {
  const struct {
    const char* label;
    mode_t mode;
    bool usable;
  } cases[] = {
      {"others may write it, not sticky", 0777, false},
      {"others may write it, sticky as /tmp", 01777, true},
      {"private", 0700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The folder name holds the mode in decimal (0777 gives "spool511", 01777 "spool1023"), so
    // each case gets a folder of its own.
    const std::string spool = dir.file(std::string("spool") + std::to_string(c.mode));
    // Made with 0700 and then chmod, since mkdir's mode is cut down by the umask and would lose
    // the bits under test.
    ASSERT_EQ(0, mkdir(spool.c_str(), 0700));
    ASSERT_EQ(0, chmod(spool.c_str(), c.mode));
    rym_filesystem_updater u;
    // Cleared so that the EPERM checked below can only come from this call.
    errno = 0;
    EXPECT_EQ(c.usable ? 1 : 0, u.set_temporary_file((spool + "/download.tmp").c_str()));
    vorl_fixed_string why;
    EXPECT_EQ(c.usable ? 1 : 0, u.check_temporary_folder(&why));
    if (c.usable) continue;
    EXPECT_EQ(EPERM, errno);
    EXPECT_EQ("the folder '" + spool + "' is writable by others", std::string(why.text));
    struct stat st;
    EXPECT_NE(0, lstat((spool + "/download.tmp").c_str(), &st)) << "a temporary file was made there";
    recorder r;
    u.user_data = &r;
    u.message_callback = record_message;
    ASSERT_EQ(1, u.set_destination_path(dir.file("dest").c_str()));
    vorl_pointer_list none;
    none.init();
    // The same refusal reaches a whole pass as the not-writable code and its message.
    EXPECT_EQ(RYM_UPDATE_NOT_WRITABLE, u.update_files("127.0.0.1", "/root", &none));
    none.destroy();
    EXPECT_EQ(std::vector<std::string>{"Temporary file unwriteable."}, r.messages);
  }
}

// run checks the manifest path first (code 3), then the temporary file (1), then the destination
// (2); each case sets one more of them.
TEST_F(Updater, RunChecksItsSettingsInOrder) {
  struct run_case {
    bool manifest, temporary, destination;
    int code;
    const char* message;
  };
  for (const run_case& c : std::vector<run_case>{
           {false, false, false, 3, "No manifest filename set."},
           {true, false, false, 1, "No temporary download filename set."},
           {true, true, false, 2, "No destination path set to store downloaded files."},
       }) {
    rym_filesystem_updater u;
    recorder r;
    u.user_data = &r;
    u.message_callback = record_message;
    // Loading a manifest that does not exist still records its path, which is enough for run's
    // first check.
    if (c.manifest) u.load_manifest(dir.file("none.lst").c_str());
    if (c.temporary) u.set_temporary_file(dir.file("download.tmp").c_str());
    EXPECT_EQ(c.code, u.run("127.0.0.1", "/root", "list.gz"));
    EXPECT_EQ(std::vector<std::string>{c.message}, r.messages);
  }
}

// A pass over no entries reports nothing, even when verbose, and leaves no manifest on disk.
TEST_F(Updater, EmptyEntryListSendsNothingAndSavesNothing) {
  ASSERT_EQ(1, updater.set_destination_path(dir.file("dest").c_str()));
  ASSERT_EQ(1, updater.set_temporary_file(dir.file("tmp/download.tmp").c_str()));
  // 0, because the manifest file does not exist yet.
  EXPECT_EQ(0, updater.load_manifest(dir.file("dest/update_manifest.lst").c_str()));
  updater.verbose = 1;
  vorl_pointer_list none;
  none.init();
  EXPECT_EQ(0, updater.update_files("127.0.0.1", "/root", &none));
  none.destroy();
  EXPECT_TRUE(seen.messages.empty());
  bool exists = true;
  // The exists flag reports whether the file was there at all.
  temp_dir::read(dir.file("dest/update_manifest.lst"), &exists);
  EXPECT_FALSE(exists);
}

// Names that would replace the updater's own files, or that name no file,
// are refused before anything is fetched: counted, reported, no pause, and
// nothing on disk changes. Nothing listens on the port, so a download that
// was tried anyway would show as a download failure.
TEST_F(Updater, RefusedNamesAreCountedAndSkipThePause) {
  // The temporary file and the manifest both lie in dest, so their names as entries would land on
  // the updater's own files.
  ASSERT_EQ(1, updater.set_destination_path(dir.file("dest").c_str()));
  ASSERT_EQ(1, updater.set_temporary_file(dir.file("dest/download.tmp").c_str()));
  dir.write("dest/update_manifest.lst", manifest_text(kToken + " 1 kept\n"));
  dir.write("dest/kept", "k");
  dir.write("dest/lock.tmp", "");
  ASSERT_EQ(1, updater.load_manifest(dir.file("dest/update_manifest.lst").c_str()));
  const std::string before = temp_dir::read(dir.file("dest/update_manifest.lst"));
  const char* names[] = {"download.tmp", "update_manifest.lst", "update_manifest.lst.a1B2c3", "lock.tmp",
                         "./lock.tmp",   "sub/",                "sub\\",                   "dir/.//download.tmp/"};
  vorl_pointer_list list;
  list.init();
  for (const char* name : names) list.add(entry(name, kToken, 1));
  // One pause taken would show as its whole length; the pass itself takes
  // a few milliseconds, so a loaded machine stays far inside the bound.
  updater.pause_ms = 5000;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, updater.update_files("127.0.0.1", "/root", &list));
  auto elapsed = std::chrono::steady_clock::now() - start;
  list.destroy();
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
  // Each of the eight names counts once as an other failure; none reaches a download.
  EXPECT_EQ(8, updater.other_failures);
  EXPECT_EQ(0, updater.download_failures);
  EXPECT_EQ(0, updater.bytes_processed);
  const std::string own = "' - the name belongs to the updater's own files.";
  const std::string no_file = "' - not a file name.";
  EXPECT_EQ((std::vector<std::string>{
                "Unable to update file 'download.tmp" + own, "Unable to update file 'update_manifest.lst" + own,
                "Unable to update file 'update_manifest.lst.a1B2c3" + own, "Unable to update file 'lock.tmp" + own,
                "Unable to update file './lock.tmp" + own, "Unable to update file 'sub/" + no_file,
                "Unable to update file 'sub\\" + no_file, "Unable to update file 'dir/.//download.tmp/" + no_file}),
            seen.messages);
  // Neither the manifest nor lock.tmp was touched.
  EXPECT_EQ(before, temp_dir::read(dir.file("dest/update_manifest.lst")));
  EXPECT_EQ("", temp_dir::read(dir.file("dest/lock.tmp")));
}

// Only a file at the very path of one of the updater's own files is refused:
// the same name in another folder, or a longer one, is an ordinary file.
TEST_F(Updater, OwnFileNamesElsewhereAreOrdinaryFiles) {
  // The temporary file sits in tmp/ and the manifest in state/, so the same names at dest's root
  // are ordinary entries.
  ASSERT_EQ(1, updater.set_destination_path(dir.file("dest").c_str()));
  ASSERT_EQ(1, updater.set_temporary_file(dir.file("tmp/download.tmp").c_str()));
  updater.load_manifest(dir.file("state/update_manifest.lst").c_str());
  dir.write("dest/sub/x", "");
  dir.write("state/x", "");
  const char* names[] = {"download.tmp", "update_manifest.lst", "sub/lock.tmp", "update_manifest.lst.abcdefg",
                         "lock.tmp.x"};
  vorl_pointer_list list;
  list.init();
  for (const char* name : names) list.add(entry(name, kToken, 1));
  EXPECT_EQ(0, updater.update_files("127.0.0.1", "/root", &list));
  list.destroy();
  // Each was tried and failed to download (nothing listens): none refused.
  EXPECT_EQ(5, updater.download_failures);
  EXPECT_EQ(0, updater.other_failures);
}

TEST_F(Updater, LoadManifestCountsPrunesAndReports) {
  std::string lines;
  // 101 entries, f0 to f100, each listed with size 1. Only f0 is on disk at that size; f1 holds 8
  // bytes and the others are missing, so the prune leaves 1.
  for (int i = 0; i < 101; ++i) lines += kToken + " 1 f" + std::to_string(i) + "\n";
  dir.write("dest/update_manifest.lst", manifest_text(lines));
  dir.write("dest/f0", "x");
  dir.write("dest/f1", "too long");
  ASSERT_EQ(1, updater.set_destination_path(dir.file("dest").c_str()));

  std::string path = dir.file("dest/update_manifest.lst");
  ASSERT_EQ(1, updater.load_manifest(path.c_str()));
  EXPECT_EQ(101, updater.files_loaded);
  EXPECT_EQ(1, updater.files_remaining);
  EXPECT_EQ(std::vector<std::string>{"Checking 101 files for updates..."}, seen.messages);

  seen.messages.clear();
  updater.verbose = 1;
  // Verbose adds the load line before the count and the prune line after it.
  ASSERT_EQ(1, updater.load_manifest(path.c_str()));
  EXPECT_EQ((std::vector<std::string>{"Loaded 101 entries from current manifest file '" + path + "'.",
                                      "Checking 101 files for updates...",
                                      "Some files were deleted.  Only 1 entries remain."}),
            seen.messages);

  // A manifest that cannot be read: 0, no message, counts unchanged, and the
  // path is kept for the next save.
  seen.messages.clear();
  // Loading this missing file must keep files_loaded at 101 while manifest_path moves to it.
  std::string missing = dir.file("dest/none.lst");
  EXPECT_EQ(0, updater.load_manifest(missing.c_str()));
  EXPECT_TRUE(seen.messages.empty());
  EXPECT_EQ(101, updater.files_loaded);
  EXPECT_EQ(missing, updater.manifest_path);
}

TEST_F(Updater, ExcludeListReadsNamesAndMatchesExactly) {
  // Comment, empty and whitespace-only lines are skipped; leading whitespace and a trailing
  // carriage return are dropped, trailing spaces are kept, and the last name needs no newline, so
  // 3 names are read.
  dir.write("exclude", "# comment\n\n  \t\nkeep me  \n\t  sub/file\r\nlast");
  updater.verbose = 1;
  std::string path = dir.file("exclude");
  ASSERT_EQ(1, updater.load_exclude_manifest(path.c_str()));
  EXPECT_EQ(std::vector<std::string>{"Loaded 3 entries from current exclude manifest file '" + path + "'."},
            seen.messages);
  // The comparison is exact: "keep me" without its two trailing spaces, and "Last" with a capital,
  // do not match.
  EXPECT_EQ(1, updater.is_excluded(entry("keep me  ", kToken, 1)));
  EXPECT_EQ(0, updater.is_excluded(entry("keep me", kToken, 1)));
  EXPECT_EQ(1, updater.is_excluded(entry("sub/file", kToken, 1)));
  EXPECT_EQ(1, updater.is_excluded(entry("last", kToken, 1)));
  EXPECT_EQ(0, updater.is_excluded(entry("Last", kToken, 1)));

  // A file that does not open leaves the list as it was.
  EXPECT_EQ(-1, updater.read_exclude_manifest(dir.file("missing").c_str()));
  EXPECT_EQ(0, updater.load_exclude_manifest(dir.file("missing").c_str()));
  EXPECT_EQ(1, updater.is_excluded(entry("last", kToken, 1)));
}

TEST_F(Updater, DownloadProgressWithAndWithoutAnnouncedLength) {
  // Progress is bytes_processed plus the current file's count: (0,50) gives 100 and (20,50) gives
  // 120. At (50,50) done equals total, so the count resets to 0 and no progress is reported.
  updater.bytes_processed = 100;
  updater.total_bytes = 1000;
  rym_filesystem_updater::download_progress(&updater, 0, 50);
  rym_filesystem_updater::download_progress(&updater, 20, 50);
  rym_filesystem_updater::download_progress(&updater, 50, 50);
  EXPECT_EQ(0, updater.current_file_bytes);
  // No length announced: done never equals total, so the last count stays
  // and is counted again until the next download reports.
  rym_filesystem_updater::download_progress(&updater, 30, -1);
  // (30,-1) reported 130; with bytes_processed now 130, the stale 30 is added again, giving 160.
  updater.bytes_processed = 130;
  updater.report_progress();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 50}, {20, 50}, {50, 50}, {30, -1}}), seen.downloads);
  EXPECT_EQ((std::vector<std::pair<double, double>>{{100, 1000}, {120, 1000}, {130, 1000}, {160, 1000}}),
            seen.progress);
  EXPECT_EQ(160, updater.progress_bytes);

  seen.downloads.clear();
  // Forwarded straight to the download callback, adding nothing to the progress list.
  rym_filesystem_updater::forward_download_progress(&updater, 7, 9);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{7, 9}}), seen.downloads);
}

TEST_F(Updater, SavePolicySavesADirtyManifestOnlyAfterTenSeconds) {
  std::string path = dir.file("update_manifest.lst");
  updater.load_manifest(path.c_str());
  updater.verbose = 1;
  updater.manifest.add_or_update(entry("x", kToken, 1));
  // Saves are timed from this moment, truncated to 32 bits.
  int32_t now = static_cast<int32_t>(time(nullptr));
  bool exists = true;

  // Clean: only the time moves.
  updater.last_save_time = now - 100;
  updater.save_manifest_if_due();
  EXPECT_GE(updater.last_save_time, now);
  temp_dir::read(path, &exists);
  EXPECT_FALSE(exists);

  // Dirty, last found clean 5 seconds ago: not yet.
  updater.manifest_dirty = 1;
  // Because the time moves while the manifest is clean, the ten seconds count from the last moment
  // it was found clean.
  updater.last_save_time = now - 5;
  updater.save_manifest_if_due();
  EXPECT_EQ(1, updater.manifest_dirty);
  temp_dir::read(path, &exists);
  EXPECT_FALSE(exists);

  // Dirty for more than 10 seconds: saved.
  updater.last_save_time = now - 11;
  updater.save_manifest_if_due();
  EXPECT_EQ(0, updater.manifest_dirty);
  // Each entry line holds the token, then the size right-aligned in eleven columns, then the name.
  EXPECT_EQ(manifest_text(kToken + "          1 x\n"), temp_dir::read(path));
  EXPECT_EQ(std::vector<std::string>{"Saving file manifest."}, seen.messages);

  // The final save writes a dirty manifest at once and nothing when clean.
  seen.messages.clear();
  // Nothing is dirty after the timed save, so no message is logged and nothing is written.
  updater.save_manifest_final();
  EXPECT_TRUE(seen.messages.empty());
  updater.manifest.add_or_update(entry("y", kToken, 2));
  updater.manifest_dirty = 1;
  updater.save_manifest_final();
  EXPECT_EQ(std::vector<std::string>{"Saving file manifest due to completion."}, seen.messages);
  // y, added last, comes before x in the saved file.
  EXPECT_EQ(manifest_text(kToken + "          2 y\n" + kToken + "          1 x\n"), temp_dir::read(path));
}

// EXPECT_EXIT matches its pattern against the child's stderr, so messages are printed there.
void print_message(void*, const char* text) { fprintf(stderr, "%s\n", text); }

// The manifest path lies below a regular file, so the save cannot succeed and the process exits
// with code 1.
TEST_F(Updater, ManifestThatCannotBeSavedEndsTheProcess) {
  dir.write("a_file", "x");
  EXPECT_EXIT(
      {
        rym_filesystem_updater u;
        u.message_callback = print_message;
        u.load_manifest(dir.file("a_file/update_manifest.lst").c_str());
        u.manifest_dirty = 1;
        u.save_manifest_final();
      },
      testing::ExitedWithCode(1), "Error - unable to save manifest file.  Bailing out.");
}

}  // namespace
