// Whole update passes against a real nginx on 127.0.0.1:80, inside a private
// network namespace that this test program makes for itself.
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/lock_file.h"

#include "tests/common/log_capture.h"
#include "tests/common/scripted_server.h"
#include "tests/updater/update_test_support.h"
#include "updater/filesystem_updater.h"
#include "updater/remote_manifest_fetch.h"

namespace {

using namespace update_test;

const char kListError[] =
    "Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, aborting update.";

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

using UpdatePass = update_pass_fixture;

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
    // The rejected bytes do not stay on disk until the next pass.
    EXPECT_TRUE(is_gone(installed("download.tmp")));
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

// Something put at the temporary file's name during a pass, in one step as
// rename puts anything (the name is never missing), or a second name given
// to the download itself, and when.
struct planted_entry {
  enum class kind {
    symbolic_link,
    hard_link,
    fifo,
    plain_file,
    // The download keeps its name and gains the victim's as a second one,
    // put over the victim in one step.
    second_name,
  };
  enum class moment {
    during_download,  // while the first file's body arrives
    download_ended,   // its last block is in, before its check
    first_installed,  // once the first file is installed
  };
  kind what = kind::symbolic_link;
  moment when = moment::during_download;
  uid_t owner = 0;  // of what is made here; a hard link has the victim's
  mode_t mode = 0600;  // of a plain file
  std::string temporary, victim;
  std::vector<std::string> messages;
  rym_filesystem_updater* updater = nullptr;
  bool planted = false;

  void plant() {
    if (what == kind::second_name) {
      const std::string fresh = victim + ".planted";
      planted = link(temporary.c_str(), fresh.c_str()) == 0 && rename(fresh.c_str(), victim.c_str()) == 0;
      return;
    }
    const std::string fresh = temporary + ".planted";
    int made = -1;
    switch (what) {
      case kind::symbolic_link:
        made = symlink(victim.c_str(), fresh.c_str());
        break;
      case kind::hard_link:
        made = link(victim.c_str(), fresh.c_str());
        break;
      case kind::fifo:
        made = mkfifo(fresh.c_str(), 0600);
        break;
      case kind::plain_file:
        // The victim's bytes in a file of its own.
        made = system(("cp '" + victim + "' '" + fresh + "'").c_str()) == 0 ? chmod(fresh.c_str(), mode) : -1;
        break;
      case kind::second_name:
        break;  // planted above: nothing new stands at the temporary file's name
    }
    if (made == 0 && what != kind::hard_link) made = lchown(fresh.c_str(), owner, owner);
    planted = made == 0 && rename(fresh.c_str(), temporary.c_str()) == 0;
  }
  static void message(void* user, const char* text) { static_cast<planted_entry*>(user)->messages.push_back(text); }
  static void download_progress(void* user, int done, int total) {
    auto* self = static_cast<planted_entry*>(user);
    // The list's fetch reports here too, before any file is chosen.
    if (self->planted || self->updater->files_to_update == 0) return;
    if ((self->when == moment::during_download && done > 0) ||
        (self->when == moment::download_ended && total > 0 && done == total))
      self->plant();
  }
  static void progress(void* user, double, double) {
    auto* self = static_cast<planted_entry*>(user);
    if (self->when == moment::first_installed && !self->planted && self->updater->files_updated == 1) self->plant();
  }

  // The messages of the files that failed.
  std::vector<std::string> failures() const {
    std::vector<std::string> found;
    for (const std::string& m : messages)
      if (m.rfind("Unable to update file", 0) == 0) found.push_back(m);
    return found;
  }
};

struct planted_pass_result {
  int code = -1, updated = -1, failures = -1;
  bool ended_by_itself = false;
};

// Runs the pass on a thread of its own and gives it at most 20 s. A pass
// still running by then waits on a named pipe at the temporary file's name:
// opening the pipe for writing lets it go, so the test fails instead of
// hanging. true when the pass ended by itself.
bool ends_by_itself(const std::function<void()>& pass, const std::string& temporary) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread runner([&] {
    pass();
    done.set_value();
  });
  bool in_time = finished.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    int writer = open(temporary.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
  }
  runner.join();
  return in_time;
}

class PlantedAtTheTemporaryFile : public update_pass_fixture {
 protected:
  // Publishes the files "b", then "a", and runs a pass from scratch with p
  // planting what it plants when it does.
  planted_pass_result run(planted_entry& p, const std::string& b, const std::string& a) {
    EXPECT_EQ(0, system(("rm -rf '" + dest() + "'").c_str()));
    publish({{"b", b}, {"a", a}});
    p.temporary = installed("download.tmp");
    planted_pass_result r;
    rym_filesystem_updater u;
    p.updater = &u;
    u.user_data = &p;
    u.message_callback = planted_entry::message;
    u.download_progress_callback = planted_entry::download_progress;
    u.progress_callback = planted_entry::progress;
    if (!u.set_destination_path(dest().c_str()) || !u.set_temporary_file(p.temporary.c_str())) {
      ADD_FAILURE() << "the pass could not be set up";
      return r;
    }
    u.load_manifest(manifest().c_str());
    r.ended_by_itself = ends_by_itself([&] { r.code = u.run(kHost, kRoot, kListName); }, p.temporary);
    r.updated = u.files_updated;
    r.failures = u.download_failures;
    return r;
  }

  // The pass ended by itself, installed `updated` files, and failed the
  // downloads of exactly the names in failed.
  void expect_pass(const planted_pass_result& r, const planted_entry& p, int updated,
                   const std::vector<std::string>& failed) {
    EXPECT_TRUE(r.ended_by_itself) << "the pass waited on what was planted";
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(updated, r.updated);
    EXPECT_EQ(static_cast<int>(failed.size()), r.failures);
    std::vector<std::string> expected;
    for (const std::string& name : failed) expected.push_back("Unable to update file '" + name + "' - download failed.");
    EXPECT_EQ(expected, p.failures());
  }

  // Nothing in the destination is a link or another name of the victim.
  void expect_nothing_installed_through(const std::string& victim) {
    struct stat held;
    ASSERT_EQ(0, stat(victim.c_str(), &held));
    for (const char* name : {"a", "b"}) {
      struct stat st;
      if (lstat(installed(name).c_str(), &st) == 0) {
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " was installed as a link";
        EXPECT_NE(held.st_ino, st.st_ino) << name << " was installed as another name of the victim";
      }
    }
  }
};

constexpr uid_t kOtherUser = 1000;

// A link, symbolic or hard, that appears at the temporary file's name during
// a pass is never written through, emptied through, read as a download or
// installed: the file it leads to outside the destination stays as it was,
// and the file whose download met it fails. One the pass's own user made is
// removed before the next download, which then makes its file anew; one that
// another user made stays, and every later download fails.
TEST_F(PlantedAtTheTemporaryFile, ALinkIsNeverFollowed) {
  using kind = planted_entry::kind;
  using moment = planted_entry::moment;
  const std::string first = bytes_of('f', 70000), second = bytes_of('s', 70000);
  const struct {
    const char* name;
    kind what;
    moment when;
    uid_t owner;
    int updated;
    std::vector<std::string> failed;  // the names of the files that fail
  } cases[] = {
      {"planted while the first file downloads", kind::symbolic_link, moment::during_download, 0, 1, {"b"}},
      {"planted once the first file is installed", kind::symbolic_link, moment::first_installed, 0, 2, {}},
      {"a hard link planted while the first file downloads", kind::hard_link, moment::during_download, 0, 1, {"b"}},
      {"a hard link planted once the first file is installed", kind::hard_link, moment::first_installed, 0, 2, {}},
      {"another user's link planted while the first file downloads", kind::symbolic_link, moment::during_download,
       kOtherUser, 0, {"b", "a"}},
      {"another user's link planted once the first file is installed", kind::symbolic_link, moment::first_installed,
       kOtherUser, 1, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    work.write("victim", "the operator's own file");
    planted_entry p;
    p.victim = work.file("victim");
    p.what = c.what;
    p.when = c.when;
    p.owner = c.owner;
    log_capture log;  // the downloads that fail
    planted_pass_result r = run(p, first, second);
    ASSERT_TRUE(p.planted);
    expect_pass(r, p, c.updated, c.failed);
    EXPECT_TRUE(file_holds(work.file("victim"), "the operator's own file"));
    expect_nothing_installed_through(work.file("victim"));
  }
}

// What appears at the temporary file's name once its download has ended and
// before its check is never waited on, followed, read as the download or
// installed, though it holds the very bytes listed: only the very file the
// download made passes, not even a private file of the pass's own user. Nor
// does that very file once it has been given a second name: installed, it
// would stay reachable by a name the pass does not own. The file fails, the
// pass goes on and ends by itself. What the pass's own user made is removed
// before the next download; what another user made stays, and the next
// download fails too.
TEST_F(PlantedAtTheTemporaryFile, WhatAppearsOnceTheDownloadEndsIsNeverWaitedOnOrInstalled) {
  using kind = planted_entry::kind;
  const std::string first = bytes_of('f', 70000), second = bytes_of('s', 70000);
  const struct {
    const char* name;
    kind what;
    uid_t owner;
    mode_t mode;  // of a plain file
    int updated;
    std::vector<std::string> failed;
  } cases[] = {
      {"a named pipe", kind::fifo, 0, 0, 1, {"b"}},
      {"a link to a private file of the pass's user with the listed bytes", kind::symbolic_link, 0, 0, 1, {"b"}},
      {"another name of such a file", kind::hard_link, 0, 0, 1, {"b"}},
      {"a file of the pass's user with the listed bytes that others may read", kind::plain_file, 0, 0644, 1, {"b"}},
      {"a private file of the pass's user with the listed bytes", kind::plain_file, 0, 0600, 1, {"b"}},
      {"another user's private file with the listed bytes", kind::plain_file, kOtherUser, 0600, 0, {"b", "a"}},
      {"the download itself, given a second name", kind::second_name, 0, 0, 1, {"b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Everything but a link or another name stands between this and the
    // install: a regular file of one name, the listed bytes, only not the
    // file the download made. The download given a second name is that very
    // file, and only its second name stands in the way.
    work.write("victim", first);
    ASSERT_EQ(0, chmod(work.file("victim").c_str(), 0600));
    planted_entry p;
    p.victim = work.file("victim");
    p.what = c.what;
    p.when = planted_entry::moment::download_ended;
    p.owner = c.owner;
    p.mode = c.mode;
    log_capture log;  // the downloads that fail
    planted_pass_result r = run(p, first, second);
    ASSERT_TRUE(p.planted);
    expect_pass(r, p, c.updated, c.failed);
    EXPECT_TRUE(is_gone(installed("b")));
    EXPECT_TRUE(file_holds(work.file("victim"), first));
    expect_nothing_installed_through(work.file("victim"));
  }
}

// What stands at the temporary file's name before a pass: one the pass's
// own user left, whatever it is (the bytes of a killed pass, a named pipe, a
// link), is removed and the file made anew, private, so the pass installs
// and writes nothing where a link led; one that another user left is never
// removed or written, and the pass cannot start.
TEST_F(UpdatePass, LeftoversAtTheTemporaryFileAreRemovedOnlyWhenTheUsersOwn) {
  const std::string a = bytes_of('a', 3000), b = bytes_of('b', 5000);
  const std::string leftover = "the first bytes of a killed pass";
  const struct {
    const char* name;
    std::string make;  // shell command run in the destination, {W} the work folder
    int code;
    std::vector<std::string> messages;
  } cases[] = {
      {"the bytes of a killed pass, readable by others", "printf '" + leftover + "' > download.tmp && chmod 0644 download.tmp",
       0, {"2 files to update."}},
      {"a named pipe", "mkfifo download.tmp", 0, {"2 files to update."}},
      {"a link to a file outside", "ln -s {W}/victim download.tmp", 0, {"2 files to update."}},
      {"a link to nothing yet", "ln -s {W}/made download.tmp", 0, {"2 files to update."}},
      {"another name of a file outside", "ln {W}/victim download.tmp", 0, {"2 files to update."}},
      {"another user's file", "printf '" + leftover + "' > download.tmp && chmod 0666 download.tmp && chown 1000:1000 download.tmp",
       5, {"2 files to update.", "Temporary file unwriteable."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, system(("rm -rf '" + dest() + "' && mkdir '" + dest() + "'").c_str()));
    publish({{"b", b}, {"a", a}});
    work.write("victim", "the operator's own file");
    std::string make = c.make;
    for (size_t at; (at = make.find("{W}")) != std::string::npos;) make.replace(at, 3, work.path());
    ASSERT_EQ(0, system(("cd '" + dest() + "' && " + make).c_str()));
    struct stat before;
    ASSERT_EQ(0, lstat(installed("download.tmp").c_str(), &before));
    const mode_t mask = umask(077);
    pass_result r = pass();
    umask(mask);
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(c.messages, r.messages);
    EXPECT_TRUE(file_holds(work.file("victim"), "the operator's own file"));
    bool made = true;
    temp_dir::read(work.file("made"), &made);
    EXPECT_FALSE(made) << "a file was made where a link at the temporary file leads";
    if (c.code == 0) {
      EXPECT_EQ(2, r.updated);
      for (const auto& f : {std::make_pair("a", a), std::make_pair("b", b)}) {
        EXPECT_TRUE(file_holds(installed(f.first), f.second)) << f.first;
        struct stat st;
        ASSERT_EQ(0, lstat(installed(f.first).c_str(), &st));
        // Under umask 077: not the 0644 leftover written over and renamed.
        EXPECT_EQ(0600u, st.st_mode & 07777) << f.first;
        EXPECT_EQ(0u, st.st_uid) << f.first;
      }
      EXPECT_TRUE(is_gone(installed("download.tmp")));
    } else {
      // Left as it stood, with its bytes, its owner and its mode.
      struct stat after;
      ASSERT_EQ(0, lstat(installed("download.tmp").c_str(), &after));
      EXPECT_EQ(before.st_ino, after.st_ino);
      EXPECT_EQ(before.st_uid, after.st_uid);
      EXPECT_EQ(before.st_mode, after.st_mode);
      EXPECT_TRUE(file_holds(installed("download.tmp"), leftover));
      EXPECT_TRUE(is_gone(installed("a")));
    }
  }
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

// Verbose: each "Received" line counts the body bytes that reached a file the
// pass made, never the sizes the list gives: a download that never got its
// file (the server has no such file) reports none, and one whose body came
// short of its listed size reports what arrived, whether the server sent a
// whole file shorter than listed or announced the listed length and closed
// the connection part way.
TEST_F(UpdatePass, VerboseReceivedLinesCountOnlyBytesThatArrived) {
  const std::string a = bytes_of('a', 3000), gone = bytes_of('g', 4000), shorter = bytes_of('s', 2000),
                    cut = bytes_of('t', 4000), c = bytes_of('c', 5000);
  // "cut" comes from a server behind nginx that announces its listed 4000
  // bytes, sends 1500 and closes; nginx passes the length and the close on.
  scripted_server cut_short;
  ASSERT_TRUE(cut_short.ok());
  cut_short.send("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\nConnection: close\r\n\r\n" + cut.substr(0, 1500))
      .close();
  cut_short.start();
  nginx_options o = update_server::port_80();
  o.extra_server_config = "    location = " + std::string(kRoot) + "/cut { proxy_pass http://127.0.0.1:" +
                          std::to_string(cut_short.port()) + "; proxy_buffering off; }\n";
  server.reset();  // one server on port 80 at a time
  server.reset(new update_server(o));
  ASSERT_TRUE(server->ok()) << server->error_log();
  publish({{"a", a}, {"gone", gone}, {"shorter", shorter}, {"cut", cut}, {"c", c}});
  ASSERT_EQ(0, unlink((server->path() + "/gone").c_str()));
  server->put("shorter", shorter.substr(0, 1200));
  log_capture log;  // the failed downloads' warnings
  pass_result v = pass(1);
  EXPECT_EQ(2, v.updated);
  EXPECT_EQ(3, v.download_failures);
  EXPECT_EQ(1, cut_short.connections());
  std::vector<std::string> received;
  for (const std::string& m : v.messages)
    if (m.rfind("Received", 0) == 0) received.push_back(m);
  EXPECT_EQ((std::vector<std::string>{"Received       3000 /      18000 bytes.",
                                      "Received       4200 /      18000 bytes.",
                                      "Received       5700 /      18000 bytes.",
                                      "Received      10700 /      18000 bytes."}),
            received);
}

// The names read from the manifest must be the names installed: lines may
// end in CR LF, and a name holding a control byte is left out, so that no
// name can end its manifest line early and plant an entry for another file.
TEST_F(UpdatePass, CrLfListsAndNamesHoldingControlBytes) {
  const std::string a = bytes_of('a', 3000), b = bytes_of('b', 4000);
  server->put("a", a);
  server->put("b", b);
  std::string a_line = list_line("a", a);
  std::string b_line = list_line("b", b);
  std::string planted = b_line.substr(0, b_line.size() - 1);  // "hash size b"
  std::string list = a_line.substr(0, a_line.size() - 1) + "\r\n" + list_line("x\r" + planted, a) +
                     list_line("tab\tname", a);
  server->put_list(compress(list));
  pass_result first = pass();
  EXPECT_EQ(0, first.code);
  EXPECT_EQ(1, first.retrieved);
  EXPECT_EQ(1, first.updated);
  EXPECT_TRUE(file_holds(installed("a"), a));
  rym_file_manifest saved;
  ASSERT_EQ(1, saved.load_file(manifest().c_str()));
  EXPECT_STREQ("a", saved.entries->name);
  // Read back as it was installed: up to date.
  EXPECT_EQ(0, pass().to_update);
}

// A file listed under the name of one of the updater's own files is refused
// and counted; the pass installs the rest and its own files stay intact.
TEST_F(UpdatePass, NamesOfTheUpdatersOwnFilesAreRefused) {
  const std::string a = bytes_of('a', 500);
  publish({{"a", a}, {"download.tmp", bytes_of('d', 10)}, {"update_manifest.lst", bytes_of('m', 10)}});
  pass_result r = pass();
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(1, r.updated);
  EXPECT_EQ(2, r.other_failures);
  EXPECT_EQ((std::vector<std::string>{
                "3 files to update.",
                "Unable to update file 'download.tmp' - the name belongs to the updater's own files.",
                "Unable to update file 'update_manifest.lst' - the name belongs to the updater's own files."}),
            r.messages);
  rym_file_manifest saved;
  ASSERT_EQ(1, saved.load_file(manifest().c_str()));
  EXPECT_STREQ("a", saved.entries->name);
}

// A manifest with a bad line vouches for nothing: a file listed before the
// bad line and deleted since is fetched again.
TEST_F(UpdatePass, DamagedManifestCountsAsEmpty) {
  const std::string a = bytes_of('a', 1000), b = bytes_of('b', 2000);
  publish({{"a", a}, {"b", b}});
  ASSERT_EQ(2, pass().updated);
  ASSERT_EQ(0, unlink(installed("a").c_str()));
  std::string text = temp_dir::read(manifest());
  work.write("executables/update_manifest.lst", text + "not a manifest line\n");
  log_capture log;
  pass_result r = pass();
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(2, r.to_update);
  EXPECT_TRUE(file_holds(installed("a"), a));
  rym_file_manifest saved;
  EXPECT_EQ(2, saved.load_file(manifest().c_str()));
}

int count_folders(const std::string& path) {
  int folders = 0;
  DIR* dir = opendir(path.c_str());
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    struct stat st;
    if (name != "." && name != ".." && stat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      folders += 1 + count_folders(path + "/" + name);
  }
  closedir(dir);
  return folders;
}

// Folders are made for a file only once it has arrived and passed its check:
// files that never arrive leave none behind, and a folder that cannot be
// made is still reported as before.
TEST_F(UpdatePass, FoldersOnlyForFilesThatArrive) {
  std::string list;
  for (int i = 0; i < 20; ++i) {
    std::string name;
    for (int depth = 0; depth < 60; ++depth) name += "d" + std::to_string(i) + "/";
    list += list_line(name + "missing.bin", "x");
  }
  server->put_list(compress(list));
  log_capture log;
  pass_result missing = pass();
  EXPECT_EQ(0, missing.code);
  EXPECT_EQ(20, missing.download_failures);
  EXPECT_EQ(0, count_folders(dest()));

  const std::string x = bytes_of('x', 300);
  publish({{"blocker/inside/x", x}, {"blocker/deeper/x", x}});
  work.write("executables/blocker", "a file where a folder should be");
  pass_result blocked = pass();
  EXPECT_EQ(2, blocked.other_failures);
  EXPECT_EQ((std::vector<std::string>{"2 files to update.",
                                      "Unable to update file 'blocker/inside/x' - cannot create directory.",
                                      "Unable to update file 'blocker/deeper/x' - cannot create directory."}),
            blocked.messages);
  EXPECT_TRUE(is_gone(installed("download.tmp")));
}

// A file listed smaller than the server sends it fails at the first byte too
// many: the temporary file never holds more than the listed size.
TEST_F(UpdatePass, ABodyLongerThanItsEntryIsCutOffAtTheListedSize) {
  const std::string big = bytes_of('g', 1 << 20);
  server->put("game", big);
  // Listed as its first 10 bytes, which would pass the check.
  server->put_list(compress(list_line("game", big.substr(0, 10))));
  rym_filesystem_updater u;
  int most = 0;
  u.user_data = &most;
  // The list's own download reports here too; only the file's counts, and
  // the server announces the file's whole length.
  u.download_progress_callback = [](void* user, int done, int total) {
    int* m = static_cast<int*>(user);
    if (total == 1 << 20 && done > *m) *m = done;
  };
  u.set_destination_path(dest().c_str());
  u.set_temporary_file(installed("download.tmp").c_str());
  u.load_manifest(manifest().c_str());
  log_capture log;
  EXPECT_EQ(0, u.run(kHost, kRoot, kListName));
  EXPECT_EQ(1, u.download_failures);
  EXPECT_LE(most, 10);
  EXPECT_NE(std::string::npos, log.text().find("body longer than the 10 bytes accepted")) << log.text();
  EXPECT_TRUE(is_gone(installed("download.tmp")));

  // A negative listed size can never match a file: not one byte is taken.
  std::string negative = list_line("game", "");
  negative.replace(negative.find(" 0 game"), 7, " -5 game");
  server->put_list(compress(negative));
  log.clear();
  most = 0;
  EXPECT_EQ(0, u.run(kHost, kRoot, kListName));
  EXPECT_EQ(2, u.download_failures);
  EXPECT_EQ(0, most);
  EXPECT_NE(std::string::npos, log.text().find("body longer than the 0 bytes accepted")) << log.text();
}

// On a nearly full disk a download that fails gives its room back at once,
// so the manifest's final save still fits and records what was installed.
TEST_F(UpdatePass, ToolRecordsItsInstallsOnANearlyFullDisk) {
  small_file_system small("512k");
  if (!small.ok()) GTEST_SKIP() << small.problem();
  const std::string a = bytes_of('a', 100000), b = bytes_of('b', 2 << 20);
  publish({{"a", a}, {"b", b}});
  const std::string folder = small.file("exe");
  std::vector<std::string> args = {rym_update_path(), kHost, kRoot, kListName, folder + "/update_manifest.lst",
                                   folder, folder + "/download.tmp"};
  program_result r = run_tool(args);
  EXPECT_EQ(6, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Unable to update file 'b' - download failed.\n")) << r.output;
  EXPECT_TRUE(file_holds(folder + "/a", a));
  rym_file_manifest saved;
  ASSERT_EQ(1, saved.load_file((folder + "/update_manifest.lst").c_str()));
  EXPECT_STREQ("a", saved.entries->name);
  // The next pass finds a up to date and fails on b alone: again the status
  // of a pass whose files failed.
  program_result again = run_tool(args);
  EXPECT_EQ(6, again.status) << again.output;
  EXPECT_NE(std::string::npos, again.output.find("One file to update.\n")) << again.output;
}

// rym_update holds the destination's update lock for its whole pass: while
// another process holds it, the tool changes nothing and says why.
TEST_F(UpdatePass, ToolRefusesAFolderAnotherPassHolds) {
  const std::string a = bytes_of('a', 5000);
  publish({{"a", a}});
  std::vector<std::string> args = {rym_update_path(), kHost, kRoot, kListName, manifest(), dest(),
                                   installed("download.tmp")};
  work.write("executables/update_manifest.lst", "");
  int lock = vorl_lock_file_open(installed("lock.tmp").c_str());
  ASSERT_GE(lock, 0);
  program_result held = run_tool(args);
  EXPECT_EQ(75, held.status);
  EXPECT_EQ("Unable to take the update lock '" + dest() + "/lock.tmp' - another update pass may be running.\n",
            held.output);
  bool exists = true;
  temp_dir::read(installed("a"), &exists);
  EXPECT_FALSE(exists);
  EXPECT_EQ(1, vorl_lock_file_close(lock));
  program_result free_again = run_tool(args);
  EXPECT_EQ(0, free_again.status) << free_again.output;
  EXPECT_TRUE(file_holds(installed("a"), a));
}

// A lock that no waiting will free is not another pass: the tool says why,
// with a status of its own, and touches nothing.
TEST_F(UpdatePass, ToolSaysWhyItCannotUseTheLock) {
  const std::string a = bytes_of('a', 5000);
  publish({{"a", a}});
  std::vector<std::string> args = {rym_update_path(), kHost, kRoot, kListName, manifest(), dest(),
                                   installed("download.tmp")};
  const struct {
    const char* name;
    std::string make;  // shell command run in the destination
    std::string reason;
  } cases[] = {
      {"a folder in its place", "mkdir lock.tmp", "Is a directory"},
      {"a link to a missing folder", "ln -s missing/lock.tmp lock.tmp", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, system(("rm -rf '" + dest() + "'").c_str()));
    work.write("executables/update_manifest.lst", "");
    ASSERT_EQ(0, system(("cd '" + dest() + "' && " + c.make).c_str()));
    program_result r = run_tool(args);
    EXPECT_EQ(73, r.status);
    EXPECT_EQ("Unable to use the update lock '" + dest() + "/lock.tmp' - " + c.reason + "; nothing was updated.\n",
              r.output);
    bool exists = true;
    temp_dir::read(installed("a"), &exists);
    EXPECT_FALSE(exists);
  }
}

// Two passes started together on one folder: one runs, the other is refused,
// and no file ever holds another file's bytes.
TEST_F(UpdatePass, TwoToolsOnOneFolderNeverMixFiles) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i) files.push_back({"f" + std::to_string(i), bytes_of(static_cast<char>('a' + i), 20000 + i)});
  publish(files);
  std::vector<std::string> args = {rym_update_path(), kHost, kRoot, kListName, manifest(), dest(),
                                   installed("download.tmp")};
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ASSERT_EQ(0, system(("rm -rf '" + dest() + "'").c_str()));
    child_process one, two;
    ASSERT_TRUE(one.start(args, work.file("one.out")));
    ASSERT_TRUE(two.start(args, work.file("two.out")));
    int status_one = -1, status_two = -1;
    ASSERT_TRUE(one.wait_exit(120000, &status_one));
    ASSERT_TRUE(two.wait_exit(120000, &status_two));
    for (int status : {status_one, status_two}) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 75) << WEXITSTATUS(status);
    }
    for (const auto& f : files) {
      bool exists = false;
      std::string bytes = temp_dir::read(installed(f.first), &exists);
      if (exists) {
        EXPECT_TRUE(bytes == f.second) << f.first << " holds another file's bytes";
      }
    }
    // The manifest vouches only for what is in place; a pass completes it.
    program_result after = run_tool(args);
    EXPECT_EQ(0, after.status) << after.output;
    for (const auto& f : files) EXPECT_TRUE(file_holds(installed(f.first), f.second)) << f.first;
  }
}

// A list that inflates without end, and a file served far longer than it
// is listed: the tool ends each pass by itself, soon, in bounded memory, and
// the temporary file never holds more than the listed size.
TEST_F(UpdatePass, ToolEndsHostileListsAndFilesInBoundedMemory) {
  // The tool's own peak, as GNU time reports it on the last line: the test's
  // large strings must not count, as they would in a forked child's maximum.
  auto timed_pass = [this](long* peak_kib) {
    program_result r = run_tool({"/usr/bin/time", "-f", "%M", rym_update_path(), kHost, kRoot, kListName,
                                 manifest(), dest(), installed("download.tmp")});
    size_t last = r.output.find_last_of('\n', r.output.size() - 2);
    *peak_kib = atol(r.output.c_str() + (last == std::string::npos ? 0 : last + 1));
    return r;
  };
#if defined(__SANITIZE_ADDRESS__)
  // Shadow memory and the freed-block quarantine come on top of the program's own.
  const long limit_kib = 768 * 1024;
#else
  const long limit_kib = 256 * 1024;
#endif
  // Which limit ended each pass is told by its output. A pass takes a few
  // seconds in the sanitizer build on a quiet machine; the bound only tells
  // an end from a hang or from work out of proportion (the whole body read
  // before the listed size is judged), so it stands ten times above that,
  // below the kill of run_tool.
  const auto ends_within = std::chrono::seconds(90);
  {
    std::string endless_list;
    const std::string line_head = sha256_hex("x") + " 1 dir/file";
    for (int i = 0; endless_list.size() < (72u << 20); ++i) endless_list += line_head + std::to_string(i) + "\n";
    server->put_list(compress(endless_list));
  }
  long peak = 0;
  auto begin = std::chrono::steady_clock::now();
  program_result list = timed_pass(&peak);
  EXPECT_EQ(4, list.status) << list.output;
  EXPECT_NE(std::string::npos, list.output.find("inflated list larger than 67108864 bytes")) << list.output;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, ends_within);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, limit_kib);

  {
    const std::string big(64u << 20, 'g');
    server->put("game", big);
    server->put_list(compress(list_line("game", big.substr(0, 10))));
  }
  begin = std::chrono::steady_clock::now();
  program_result file = timed_pass(&peak);
  EXPECT_NE(std::string::npos, file.output.find("body longer than the 10 bytes accepted")) << file.output;
  EXPECT_NE(std::string::npos,
            file.output.find("One file to update.\nUnable to update file 'game' - download failed.\n"
                             "files to update 1, updated 0, download failures 1, other failures 0, bytes updated 0\n"))
      << file.output;
  EXPECT_LT(std::chrono::steady_clock::now() - begin, ends_within);
  EXPECT_TRUE(is_gone(installed("download.tmp")));
  EXPECT_LT(peak, limit_kib);
}

// The list maker writes its entries newest first (descending byte order of
// the names) and refuses names that cannot travel unchanged in a request.
TEST(ListMaker, OrdersNamesDescendingAndRefusesNamesARequestWouldChange) {
  temp_dir source, out;
  for (const char* name : {"client_1.2", "beta/client_1.3", "client_1.10", "Client_9", "data/x"})
    source.write(name, name);
  program_result made = run_tool({make_update_list_path(), source.path(), out.path()});
  ASSERT_EQ(0, made.status) << made.output;
  http_fetch_remote_manifest_data parsed;
  std::string text;
  {
    gzFile list = gzopen(out.file(kListName).c_str(), "rb");
    ASSERT_NE(nullptr, list);
    char buffer[4096];
    int n;
    while ((n = gzread(list, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    gzclose(list);
  }
  ASSERT_EQ(1, parsed.add_text(text.data(), static_cast<int>(text.size())));
  std::vector<std::string> names;
  for (rym_file_entry* e = parsed.records; e; e = e->next) names.push_back(e->name);
  EXPECT_EQ((std::vector<std::string>{"data/x", "client_1.2", "client_1.10", "beta/client_1.3", "Client_9"}), names);

  for (const char* bad : {"a%20b", "what?", "page#2", "bell\a"}) {
    temp_dir one;
    one.write(bad, "x");
    program_result refused = run_tool({make_update_list_path(), one.path(), out.path()});
    EXPECT_EQ(1, refused.status) << bad;
    EXPECT_NE(std::string::npos, refused.output.find("cannot travel unchanged in a request path")) << refused.output;
  }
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

// A folder that cannot be written is said, with its reason, before the list
// is fetched; a manifest that cannot be saved ends the pass.
TEST_F(UpdatePass, ToolReportsUnusableFoldersAndUnsavableManifest) {
  publish({{"a", bytes_of('a', 100)}});
  work.write("a_file", "x");
  std::string blocked = work.file("a_file");
  struct tool_case {
    const char* label;
    std::string manifest, destination, temporary;
    int status;
    std::string output;  // expected within the output
  };
  std::vector<tool_case> cases = {
      {"unwritable destination", manifest(), blocked + "/dest", installed("download.tmp"), 73,
       "Unable to write in the folder '" + blocked + "/dest' - Not a directory; nothing was updated.\n"},
      {"unwritable temporary file", manifest(), dest(), blocked + "/t/download.tmp", 73,
       "Unable to write the temporary file '" + blocked + "/t/download.tmp' - Not a directory; nothing was updated.\n"},
      {"manifest cannot be saved", blocked + "/update_manifest.lst", dest(), installed("download.tmp"), 1,
       "One file to update.\nError - unable to save manifest file.  Bailing out.\n"},
  };
  for (const tool_case& c : cases) {
    SCOPED_TRACE(c.label);
    program_result r = run_tool({rym_update_path(), kHost, kRoot, kListName, c.manifest, c.destination,
                                    c.temporary});
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.output)) << r.output;
  }
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
