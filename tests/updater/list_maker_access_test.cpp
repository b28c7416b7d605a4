// make_update_list among the machine's other users: only a user who may
// write the site's lock may hold it, and no one who may only read it is
// waited on; the modes it gives are only ever added, so that a team
// publishing into a folder of its group keeps its group write and setgid
// bits; what a run cannot do stops it before anything is replaced, and what
// fails part way leaves the site as it was. Other users are played with
// setpriv.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/child_process.h"
#include "tests/common/private_accounts.h"
#include "tests/common/temp_dir.h"
#include "tests/support/path_checks.h"
#include "tests/updater/list_maker_runs.h"
#include "tests/updater/published_list.h"
#include "tests/updater/update_test_support.h"

namespace {

using namespace update_test;

// Two operators of one site, and the group they share; neither is root.
constexpr uid_t kOperator = 1000;
constexpr uid_t kTeammate = 1001;
constexpr gid_t kTeam = 2000;
const std::string kTeamGroup = std::to_string(kTeam);
// The web server's user, and a user of a group given read alone.
constexpr uid_t kWebServer = 1002;
constexpr uid_t kReader = 1003;
constexpr gid_t kReaders = 2100;

constexpr const char* kLockName = ".make_update_list.lock";
// Builds whose names come before the folder "data" in the list, and so are
// published before anything goes into it.
const std::string kOld = "quenvale_client_1.099";
const std::string kNew = "quenvale_client_1.100";

#define SKIP_UNLESS_ROOT()                                                     \
  do {                                                                         \
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users"; \
  } while (0)

struct stat_of {
  bool exists = false;
  struct stat st;
};

stat_of status_of(const std::string& path) {
  stat_of s;
  s.exists = lstat(path.c_str(), &s.st) == 0;
  return s;
}

// Lets every user read the folder and all below it, and search its folders
// (chmod -R a+rX, without a process of its own), as builds and a web root
// are; the test's own folders are made closed.
void open_to_all(const std::string& path) {
  const auto open = [](const std::string& name) {
    struct stat st;
    ASSERT_EQ(0, lstat(name.c_str(), &st)) << name;
    if (S_ISLNK(st.st_mode)) return;
    const mode_t added = S_ISDIR(st.st_mode) || (st.st_mode & 0111) ? 0555 : 0444;
    ASSERT_EQ(0, chmod(name.c_str(), (st.st_mode & 07777) | added)) << name;
  };
  open(path);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) open(entry.path().string());
}

// Copies path into the folder to, and all below it, owners, modes and times
// kept (cp -a, without a process of its own). Links and other special files
// are not copied: the published folders hold none.
void copy_tree(const std::string& path, const std::string& to) {
  struct stat st;
  ASSERT_EQ(0, lstat(path.c_str(), &st)) << path;
  const std::string copy = to + path.substr(path.rfind('/'));
  if (S_ISDIR(st.st_mode)) {
    ASSERT_EQ(0, mkdir(copy.c_str(), 0700)) << copy;
    for (const auto& entry : std::filesystem::directory_iterator(path)) copy_tree(entry.path().string(), copy);
  } else {
    ASSERT_TRUE(S_ISREG(st.st_mode)) << path;
    ASSERT_TRUE(std::filesystem::copy_file(path, copy)) << copy;
  }
  ASSERT_EQ(0, lchown(copy.c_str(), st.st_uid, st.st_gid)) << copy;
  ASSERT_EQ(0, chmod(copy.c_str(), st.st_mode & 07777)) << copy;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, copy.c_str(), times, AT_SYMLINK_NOFOLLOW)) << copy;
}

// Copies the folders names of from into to: what one publish left, given to
// each case of a table so that each does not pay for a run of its own to
// make it.
void copy_folders(const temp_dir& from, const std::vector<std::string>& names, const std::string& to) {
  for (const std::string& name : names) ASSERT_NO_FATAL_FAILURE(copy_tree(from.file(name), to));
}

// What a run could change in a folder: each entry below it with its inode,
// mode, owner and modification time; without folder_times a folder's time
// counts as 0, as a name written and removed again changes it.
std::map<std::string, std::tuple<ino_t, mode_t, uid_t, long long>> tree_state(const std::string& folder,
                                                                            bool folder_times = true) {
  std::map<std::string, std::tuple<ino_t, mode_t, uid_t, long long>> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat st;
    if (lstat(entry.path().c_str(), &st) != 0) continue;
    const bool timed = folder_times || !S_ISDIR(st.st_mode);
    state[entry.path().string()] = std::make_tuple(
        st.st_ino, st.st_mode, st.st_uid, timed ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0);
  }
  return state;
}

// Makes path a folder of the team's group with mode (setgid, sticky or not),
// as a team's site is.
void make_team_folder(const std::string& path, mode_t mode, uid_t owner = 0) {
  ASSERT_EQ(0, mkdir(path.c_str(), 0755));
  ASSERT_EQ(0, chown(path.c_str(), owner, kTeam));
  ASSERT_EQ(0, chmod(path.c_str(), mode));
}

// What the first operator's publish under umask 002 leaves in t: the builds
// kOld and data/levels, and the site, a folder of the team's group of
// site_mode.
void first_team_publish(const temp_dir& t, mode_t site_mode) {
  t.write("builds/" + kOld, "old build");
  t.write("builds/data/levels", "levels");
  open_to_all(t.path());
  make_team_folder(t.file("site"), site_mode);
  program_result first = run_list_maker("002", t.file("builds"), t.file("site"), kOperator, kTeamGroup);
  ASSERT_EQ(0, first.status) << first.output;
}

// What a reader of a lock tries to hold it with: flock, a read record lock,
// or both.
enum class reader_takes { flock_and_read_lock, flock_only, read_lock_only };

// A process of another user that tries to hold a lock with what reading it
// allows: it opens it read-only, takes what it is told to, says what it
// got, and keeps what it got until it is killed. Forked, not a program
// started, so that it costs no interpreter's start.
class lock_reader {
 public:
  lock_reader(const std::string& lock, uid_t uid, std::vector<gid_t> groups,
              reader_takes takes = reader_takes::flock_and_read_lock) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(report[0]);
      std::string said;
      if (setgroups(groups.size(), groups.data()) != 0 || setresgid(uid, uid, uid) != 0 ||
          setresuid(uid, uid, uid) != 0) {
        said = "cannot become the user";
      } else {
        int fd = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
          said = std::string("open refused: ") + strerror(errno);
        } else {
          struct flock range = {};
          range.l_type = F_RDLCK;
          range.l_whence = SEEK_SET;
          if (takes != reader_takes::read_lock_only)
            said = flock(fd, LOCK_EX | LOCK_NB) == 0 ? "flock held" : "flock refused";
          if (takes != reader_takes::flock_only)
            said += std::string(said.empty() ? "" : ", ") +
                    (fcntl(fd, F_SETLK, &range) == 0 ? "read lock held" : "read lock refused");
        }
      }
      if (write(report[1], said.data(), said.size()) < 0) _exit(1);
      close(report[1]);
      for (;;) pause();
    }
    close(report[1]);
    char buffer[256];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof buffer)) > 0) said_.append(buffer, static_cast<size_t>(n));
    close(report[0]);
  }
  ~lock_reader() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  lock_reader(const lock_reader&) = delete;
  lock_reader& operator=(const lock_reader&) = delete;

  const std::string& said() const { return said_; }

 private:
  pid_t pid_ = -1;
  std::string said_;
};

// Runs to the end, or is killed after 15 s (status -1): a run that waits on
// what stands at its lock must not hang the test.
program_result run_bounded(const char* umask, const std::string& source, const std::string& out, uid_t uid = 0,
                           const std::string& groups = "") {
  return run_list_maker(umask, source, out, uid, groups, 15000);
}

// A site anyone may write (0777) with a build ready for it, so that the lock
// alone decides which user's run goes on.
struct open_site {
  open_site() {
    t.write("builds/client_1.099", "old build");
    open_to_all(t.path());
    EXPECT_EQ(0, mkdir(site().c_str(), 0777));
    EXPECT_EQ(0, chmod(site().c_str(), 0777));
  }
  std::string builds() const { return t.file("builds"); }
  std::string site() const { return t.file("site"); }
  std::string lock() const { return site() + "/" + kLockName; }
  temp_dir t;
};

// No one may read the lock who may not write it, and others get nothing: a
// new lock gives its group read and write as the umask leaves them, and no
// read when it leaves no write. A lock an earlier release left open to
// others is replaced by a run of its owner (never changed in place: its
// other names keep their modes); a run of another user leaves it as it is,
// and a user who cannot open it for writing is told so and publishes
// nothing.
TEST(make_update_list_access, no_one_may_read_the_lock_who_may_not_write_it) {
  SKIP_UNLESS_ROOT();
  const struct {
    const char* name;
    uid_t owner;      // of the lock made before the run; 0 with mode 0: none made
    mode_t mode;      // of that lock
    bool second_name; // that lock also has a name outside the site
    uid_t run_as;     // 0: root
    const char* umask;
    int status;
    mode_t mode_after;  // of the lock
    bool replaced;      // the lock is a new file
  } cases[] = {
      {"made under umask 022", 0, 0, false, 0, "022", 0, 0600, false},
      {"made under umask 027", 0, 0, false, 0, "027", 0, 0600, false},
      {"made under umask 002", 0, 0, false, 0, "002", 0, 0660, false},
      {"made under umask 000", 0, 0, false, 0, "000", 0, 0660, false},
      {"made under umask 077", 0, 0, false, 0, "077", 0, 0600, false},
      {"made by a user under umask 002", 0, 0, false, kOperator, "002", 0, 0660, false},
      {"an earlier release's 0640 lock, run by its owner", kOperator, 0640, false, kOperator, "022", 0, 0600, true},
      {"an earlier release's 0644 lock with a second name, run by its owner", kOperator, 0644, true, kOperator,
       "022", 0, 0600, true},
      {"an earlier release's 0662 lock, which others may write but not read, run by its owner", kOperator, 0662,
       false, kOperator, "022", 0, 0600, true},
      {"an earlier release's 0664 lock, run by its owner as root", 0, 0664, false, 0, "002", 0, 0660, true},
      {"a 0660 lock, run by its owner", kOperator, 0660, false, kOperator, "022", 0, 0660, false},
      {"another user's 0666 lock, run by root", kOperator, 0666, false, 0, "022", 0, 0666, false},
      {"another user's 0666 lock, run by a user", kOperator, 0666, false, kTeammate, "022", 0, 0666, false},
      {"another user's 0644 lock, which the run cannot write", kOperator, 0644, false, kTeammate, "022", 1, 0644,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_site s;
    ino_t old_inode = 0;
    if (c.mode != 0) {
      s.t.write("site/" + std::string(kLockName), "");
      ASSERT_EQ(0, chown(s.lock().c_str(), c.owner, c.owner));
      ASSERT_EQ(0, chmod(s.lock().c_str(), c.mode));
      old_inode = status_of(s.lock()).st.st_ino;
      if (c.second_name) {
        ASSERT_EQ(0, link(s.lock().c_str(), s.t.file("second_name").c_str()));
      }
    }
    program_result r = run_bounded(c.umask, s.builds(), s.site(), c.run_as);
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_EQ(c.mode_after, path_mode(s.lock()));
    if (c.mode == 0 || c.replaced) {
      EXPECT_EQ(c.run_as, status_of(s.lock()).st.st_uid);
    }
    if (c.mode != 0) {
      EXPECT_EQ(c.replaced, status_of(s.lock()).st.st_ino != old_inode);
    }
    if (c.second_name) {
      EXPECT_EQ(c.mode, path_mode(s.t.file("second_name"))) << "the lock's other name was changed";
      EXPECT_EQ(old_inode, status_of(s.t.file("second_name")).st.st_ino);
    }
    if (c.status == 0) {
      EXPECT_EQ("", r.output);
      EXPECT_EQ((std::vector<std::string>{"client_1.099"}), published_names(s.site() + "/" + kListName));
    } else {
      EXPECT_EQ("make_update_list: cannot use the lock file " + s.lock() + ": Permission denied\n", r.output);
      EXPECT_EQ((std::vector<std::string>{kLockName}), folder_entries(s.site()));
    }
  }
}

// Users who may read the site but not write the lock (anyone, as a web root
// is open to all; the lock's group in a setgid site under umask 022; the web
// server's user, or a group given read alone, by the site's default access
// list) try to hold it as reading allows, with flock and a read record lock:
// they cannot open it, and the next publish goes on without waiting, also
// a teammate's where the team shares the site by that list under umask 022.
// At a lock an earlier release left readable by all, a read lock ends at
// once the run of anyone but its owner, with the reason (no run holds one);
// its owner's run replaces it, however a reader holds it.
TEST(make_update_list_access, a_user_who_may_not_write_the_lock_cannot_hold_it) {
  SKIP_UNLESS_ROOT();
  enum class site_kind {
    open_to_all,
    setgid_of_the_team,
    with_a_default_access_list,
    shared_by_a_default_access_list,
    with_an_old_open_lock
  };
  const struct {
    const char* name;
    site_kind kind;
    const char* umask;
    uid_t first;   // makes the lock: the first publish's user, or an earlier release's lock's owner
    uid_t second;  // the publish run beside the reader
    uid_t reader;
    std::vector<gid_t> reader_groups;
    reader_takes takes;
    const char* said;  // by the reader
    bool published;    // else refused at once for the reader's lock
  } cases[] = {
      {"anyone, as the site is open to all", site_kind::open_to_all, "022", 0, 0, kOperator, {},
       reader_takes::flock_and_read_lock, "open refused: Permission denied", true},
      {"the lock's group, under umask 022", site_kind::setgid_of_the_team, "022", 0, 0, kTeammate, {kTeam},
       reader_takes::flock_and_read_lock, "open refused: Permission denied", true},
      {"the web server's user, by the site's default access list", site_kind::with_a_default_access_list, "002", 0,
       0, kOperator, {}, reader_takes::flock_and_read_lock, "open refused: Permission denied", true},
      {"the web server's user, in a site a team shares by a default access list", site_kind::shared_by_a_default_access_list,
       "022", kOperator, kTeammate, kWebServer, {}, reader_takes::flock_and_read_lock,
       "open refused: Permission denied", true},
      {"a group that list gives read alone", site_kind::shared_by_a_default_access_list, "022", kOperator, kTeammate,
       kReader, {kReaders}, reader_takes::flock_and_read_lock, "open refused: Permission denied", true},
      {"anyone, at an earlier release's lock readable by all, run by root", site_kind::with_an_old_open_lock, "022",
       kTeammate, 0, kOperator, {}, reader_takes::flock_and_read_lock, "flock held, read lock held", false},
      {"anyone by flock alone, at an earlier release's lock, run by its owner", site_kind::with_an_old_open_lock,
       "022", kTeammate, kTeammate, kOperator, {}, reader_takes::flock_only, "flock held", true},
      {"anyone by a read lock alone, at an earlier release's lock, run by its owner",
       site_kind::with_an_old_open_lock, "022", kTeammate, kTeammate, kOperator, {}, reader_takes::read_lock_only,
       "read lock held", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    open_to_all(t.path());
    const std::string site = t.file("site");
    const std::string lock = site + "/" + kLockName;
    std::string groups;
    if (c.kind == site_kind::setgid_of_the_team) {
      make_team_folder(site, 02775);
    } else {
      ASSERT_EQ(0, mkdir(site.c_str(), 0755));
    }
    const auto give_list = [&](const char* kind, const std::string& list) {
      if (setxattr(site.c_str(), kind, list.data(), list.size(), 0) == 0) return true;
      std::printf("skipped \"%s\": no access lists here (%s)\n", c.name, strerror(errno));
      return false;
    };
    if (c.kind == site_kind::with_a_default_access_list &&
        !give_list("system.posix_acl_default",
                   access_list_bytes({{0x01, 7, access_list_no_id},
                                      {0x02, 5, c.reader},
                                      {0x04, 5, access_list_no_id},
                                      {0x10, 5, access_list_no_id},
                                      {0x20, 5, access_list_no_id}}))) {
      continue;
    }
    if (c.kind == site_kind::shared_by_a_default_access_list) {
      // setfacl -m g:TEAM:rwx and -d -m g:TEAM:rwx,u:WEB:rx,g:READERS:r on a
      // folder of root's: each member keeps his own group and umask 022.
      groups = kTeamGroup;
      if (!give_list("system.posix_acl_access", access_list_bytes({{0x01, 7, access_list_no_id},
                                                                   {0x04, 5, access_list_no_id},
                                                                   {0x08, 7, kTeam},
                                                                   {0x10, 7, access_list_no_id},
                                                                   {0x20, 5, access_list_no_id}})) ||
          !give_list("system.posix_acl_default", access_list_bytes({{0x01, 7, access_list_no_id},
                                                                    {0x02, 5, kWebServer},
                                                                    {0x04, 5, access_list_no_id},
                                                                    {0x08, 7, kTeam},
                                                                    {0x08, 4, kReaders},
                                                                    {0x10, 7, access_list_no_id},
                                                                    {0x20, 5, access_list_no_id}}))) {
        continue;
      }
    }
    ino_t old_lock = 0;
    if (c.kind == site_kind::with_an_old_open_lock) {
      ASSERT_EQ(0, chown(site.c_str(), c.first, c.first));
      t.write("site/" + std::string(kLockName), "");
      ASSERT_EQ(0, chown(lock.c_str(), c.first, c.first));
      ASSERT_EQ(0, chmod(lock.c_str(), 0644));
      old_lock = status_of(lock).st.st_ino;
    } else {
      program_result first = run_list_maker(c.umask, t.file("builds"), site, c.first, groups);
      ASSERT_EQ(0, first.status) << first.output;
    }

    lock_reader reader(lock, c.reader, c.reader_groups, c.takes);
    EXPECT_EQ(c.said, reader.said()) << "a user who may not write the lock could open it";
    t.write("builds/client_1.100", "new build");
    open_to_all(t.file("builds"));
    program_result second = run_bounded(c.umask, t.file("builds"), site, c.second, groups);
    if (c.published) {
      EXPECT_EQ(0, second.status) << "-1: the run waited on the reader until it was killed\n" << second.output;
      EXPECT_EQ("", second.output);
      EXPECT_EQ((std::vector<std::string>{"client_1.100", "client_1.099"}), published_names(site + "/" + kListName));
    } else {
      EXPECT_EQ(1, second.status) << "-1: the run waited on the reader until it was killed\n" << second.output;
      EXPECT_EQ("make_update_list: cannot use the lock file " + lock +
                    ": someone who may read it holds it for reading, as no run does\n",
                second.output);
      EXPECT_EQ((std::vector<std::string>{kLockName}), folder_entries(site));
    }
    if (old_lock != 0 && c.published) {
      EXPECT_NE(old_lock, status_of(lock).st.st_ino) << "the earlier release's lock was not replaced";
      EXPECT_EQ(0600u, path_mode(lock));
    }
  }
}

// Python for a run's hook: the run notes in the shared log when it begins
// and ends to publish, lingering between the two so that two runs at once
// show, and pauses at one point of its way (none, "hold": before it first
// tries a lock, "replace": as it goes to replace an earlier release's lock
// it judged, "rename": as it renames the replacement it made into place,
// "publish": having begun to publish) until told to go on.
std::string noting_hook(const std::string& control, const std::string& who, const std::string& pause_at) {
  return "import time\n"
         "control, who, pause_at = '" + control + "', '" + who + "', '" + pause_at + "'\n"
         "def note(what):\n"
         "    log = os.open(control + '/log', os.O_WRONLY | os.O_APPEND)\n"
         "    os.write(log, ('%s %s\\n' % (who, what)).encode())\n"
         "    os.close(log)\n"
         "def pause(at):\n"
         "    global pause_at\n"
         "    if at != pause_at:\n"
         "        return\n"
         "    pause_at = None\n"
         "    open(control + '/' + who + '.paused', 'w').close()\n"
         "    while not os.path.exists(control + '/' + who + '.go'):\n"
         "        time.sleep(0.005)\n"
         "publish, taker, rename = tool['publish'], tool['lock_taker'], os.rename\n"
         "def noted(*args):\n"
         "    note('begins')\n"
         "    pause('publish')\n"
         "    time.sleep(0.1)\n"
         "    try:\n"
         "        return publish(*args)\n"
         "    finally:\n"
         "        note('ends')\n"
         "tool['publish'] = noted\n"
         "def paused(name, method):\n"
         "    def at(*args):\n"
         "        pause(name)\n"
         "        return method(*args)\n"
         "    return at\n"
         "taker.hold = paused('hold', taker.hold)\n"
         "taker.replace = paused('replace', taker.replace)\n"
         "def renamed(source, *args, **named):\n"
         "    if source == tool['REPLACEMENT_NAME']:\n"
         "        pause('rename')\n"
         "    return rename(source, *args, **named)\n"
         "os.rename = renamed\n";
}

// Runs of the owner of an earlier release's lock and of a teammate, each
// held at the point of its way where another's step would let two runs
// publish at once, if they did not take turns: one run that took the old
// lock after it was replaced, or judged it before, one that holds the old
// lock as the replacement is put in place, and a second replacement. Every
// run ends well, noting in the shared log that it waited where it had to,
// and no two runs publish at once.
TEST(make_update_list_access, runs_at_once_take_turns_at_an_earlier_releases_lock) {
  SKIP_UNLESS_ROOT();
  struct run {
    uid_t uid;
    const char* pause_at;  // "": never
  };
  // A step: start a run, wait until it pauses, until it waits or ends (its
  // publish noted), or let it go on.
  enum class step_kind { start, paused, waits_or_ends, go };
  struct step {
    step_kind kind;
    int run;
  };
  const struct {
    const char* name;
    mode_t old_lock;    // of kOperator's
    bool read_locked;   // by a reader, as the runs meet it
    std::vector<run> runs;
    std::vector<step> steps;
  } cases[] = {
      {"a teammate's run that takes the old lock once it is replaced", 0666, false,
       {{kTeammate, "hold"}, {kOperator, "publish"}},
       {{step_kind::start, 0}, {step_kind::paused, 0}, {step_kind::start, 1}, {step_kind::paused, 1},
        {step_kind::go, 0}, {step_kind::waits_or_ends, 0}, {step_kind::go, 1}}},
      {"an owner's run that judged the old lock, read-locked, before another replaced it", 0644, true,
       {{kOperator, "replace"}, {kOperator, "publish"}},
       {{step_kind::start, 0}, {step_kind::paused, 0}, {step_kind::start, 1}, {step_kind::paused, 1},
        {step_kind::go, 0}, {step_kind::waits_or_ends, 0}, {step_kind::go, 1}}},
      {"a teammate's run that holds the old lock as it is replaced", 0666, false,
       {{kOperator, "replace"}, {kTeammate, "publish"}},
       {{step_kind::start, 0}, {step_kind::paused, 0}, {step_kind::start, 1}, {step_kind::paused, 1},
        {step_kind::go, 0}, {step_kind::waits_or_ends, 0}, {step_kind::go, 1}}},
      {"an owner's run while another holds the replacement it is about to put in place", 0644, true,
       {{kOperator, "rename"}, {kOperator, ""}},
       {{step_kind::start, 0}, {step_kind::paused, 0}, {step_kind::start, 1}, {step_kind::waits_or_ends, 1},
        {step_kind::go, 0}}},
  };
  // A runner for each run at once, kept from case to case: each is an
  // interpreter's start.
  std::vector<std::unique_ptr<list_maker_runner>> runners;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/" + kOld, "old build");
    t.write("control/log", "");
    open_to_all(t.path());
    ASSERT_EQ(0, chmod(t.file("control").c_str(), 0777));
    ASSERT_EQ(0, chmod(t.file("control/log").c_str(), 0666));
    const std::string site = t.file("site");
    const std::string lock = site + "/" + kLockName;
    make_team_folder(site, 02775);
    t.write("site/" + std::string(kLockName), "");
    ASSERT_EQ(0, chown(lock.c_str(), kOperator, kTeam));
    ASSERT_EQ(0, chmod(lock.c_str(), c.old_lock));
    std::unique_ptr<lock_reader> reader;
    if (c.read_locked) {
      reader = std::make_unique<lock_reader>(lock, kTeammate, std::vector<gid_t>{}, reader_takes::read_lock_only);
      ASSERT_EQ("read lock held", reader->said());
    }
    const std::string waiting = "make_update_list: another run is publishing into " + site + "; waiting for it to end\n";
    while (runners.size() < c.runs.size()) runners.push_back(std::make_unique<list_maker_runner>());
    const auto who = [](int i) { return "run" + std::to_string(i); };
    for (const step& s : c.steps) {
      list_maker_runner& runner = *runners[s.run];
      switch (s.kind) {
        case step_kind::start: {
          list_maker_request r;
          r.source = t.file("builds");
          r.out = site;
          r.umask = "002";
          r.uid = c.runs[s.run].uid;
          r.groups = kTeamGroup;
          r.limit_ms = 60000;
          r.hook = noting_hook(t.file("control"), who(s.run), c.runs[s.run].pause_at);
          runner.begin(r);
          break;
        }
        case step_kind::paused:
          ASSERT_TRUE(wait_until([&] { return path_exists(t.file("control/" + who(s.run) + ".paused")); }, 20000))
              << who(s.run) << " did not come to its pause\n" << runner.output_so_far();
          break;
        case step_kind::waits_or_ends:
          EXPECT_TRUE(wait_until(
              [&] {
                return runner.output_so_far() == waiting ||
                       temp_dir::read(t.file("control/log")).find(who(s.run) + " ends") != std::string::npos;
              },
              20000))
              << who(s.run) << " neither waited nor published\n" << runner.output_so_far();
          break;
        case step_kind::go:
          t.write("control/" + who(s.run) + ".go", "");
          break;
      }
    }
    std::string turns;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      SCOPED_TRACE(who(static_cast<int>(i)));
      program_result done = runners[i]->end();
      EXPECT_EQ(0, done.status) << done.output;
      EXPECT_TRUE(done.output.empty() || done.output == waiting) << done.output;
    }
    // Each run's publish begins and ends before the next one's begins.
    const std::string log = temp_dir::read(t.file("control/log"));
    std::string expected;
    for (size_t start = 0; start < log.size();) {
      const std::string line = log.substr(start, log.find('\n', start) - start);
      const std::string run = line.substr(0, line.find(' '));
      if (line == run + " begins") expected += line + "\n" + run + " ends\n";
      start += line.size() + 1;
    }
    EXPECT_EQ(expected, log) << "two runs published at once";
    EXPECT_EQ(2 * c.runs.size(), static_cast<size_t>(std::count(log.begin(), log.end(), '\n')));
    EXPECT_EQ((std::vector<std::string>{kOld}), published_names(site + "/" + kListName));
    EXPECT_EQ(0660u, path_mode(lock)) << "the earlier release's lock was not replaced";
  }
}

// A named pipe at the lock would make its open wait for a writer for ever;
// nothing that is not a regular file is used as the lock: the run ends at
// once with status 1 and the reason, and nothing is published.
TEST(make_update_list_access, a_lock_that_is_no_regular_file_ends_the_run) {
  enum class kind { pipe, pipe_held_open, socket, folder, link };
  const struct {
    const char* name;
    kind made;
    const char* reason;
  } cases[] = {
      {"a named pipe no one has open", kind::pipe, "it is not a regular file"},
      {"a named pipe another process has open", kind::pipe_held_open, "it is not a regular file"},
      {"a socket", kind::socket, "it is not a regular file"},
      {"a folder", kind::folder, "Is a directory"},
      {"a symbolic link to a file", kind::link, "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "old build");
    t.write("elsewhere", "");
    ASSERT_EQ(0, mkdir(t.file("site").c_str(), 0755));
    const std::string lock = t.file("site/") + kLockName;
    int held = -1;
    switch (c.made) {
      case kind::pipe:
        ASSERT_EQ(0, mkfifo(lock.c_str(), 0644));
        break;
      case kind::pipe_held_open:
        ASSERT_EQ(0, mkfifo(lock.c_str(), 0644));
        held = open(lock.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0) << strerror(errno);
        break;
      case kind::socket: {
        held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        ASSERT_LT(lock.size(), sizeof address.sun_path);
        strcpy(address.sun_path, lock.c_str());
        ASSERT_EQ(0, bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address)) << strerror(errno);
        break;
      }
      case kind::folder:
        ASSERT_EQ(0, mkdir(lock.c_str(), 0755));
        break;
      case kind::link:
        ASSERT_EQ(0, symlink(t.file("elsewhere").c_str(), lock.c_str()));
        break;
    }
    program_result r = run_bounded("", t.file("builds"), t.file("site"));
    if (held >= 0) close(held);
    EXPECT_EQ(1, r.status) << "-1: the run was killed after 15 s\n" << r.output;
    EXPECT_EQ("make_update_list: cannot use the lock file " + lock + ": " + c.reason + "\n", r.output);
    EXPECT_EQ((std::vector<std::string>{kLockName}), folder_entries(t.file("site")));
    EXPECT_TRUE(file_holds(t.file("elsewhere"), ""));
  }
}

// A site a team publishes into: a folder of the team's group, setgid, each
// copy and folder owned by whoever of the team published it, under umask
// 002. One operator publishes, the site is left as a case says, and a
// teammate publishes new builds: a copy or folder that all can read keeps
// its mode and owner, group write and setgid included; a copy of the first
// operator's that others cannot read is copied anew by the teammate (and is
// then 0644); a folder of his that others cannot read, which the teammate
// may not change, stops the run before anything is written.
TEST(make_update_list_access, a_team_publishes_together_into_a_folder_of_its_group) {
  SKIP_UNLESS_ROOT();
  const struct {
    const char* name;
    std::vector<std::pair<std::string, mode_t>> modes;  // given below the site after the first publish
    bool lock_removed;  // as a release before the lock left the site
    int status;
    const char* refusal;  // the output of a run refused before it writes
    bool adds_maps = true;  // the teammate's builds add data/maps
  } cases[] = {
      {"as the release before the lock left it under umask 002",
       {{kOld, 0664}, {"data", 02775}, {"data/levels", 0664}, {kListName, 0664}},
       true,
       0,
       nullptr},
      {"as this tool leaves it under umask 002", {}, false, 0, nullptr},
      {"a copy only the team can read", {{"data/levels", 0660}}, false, 0, nullptr},
      {"a copy only its owner can read", {{"data/levels", 0600}}, false, 0, nullptr},
      {"a folder only the team can read", {{"data", 02770}}, false, 1,
       "make_update_list: OUT_DIR holds the folder data, which not everyone can read and search and whose mode "
       "only its owner (uid 1000) may change: data/maps\n"},
      // Published as a teammate under umask 022 would leave it.
      {"a folder the team cannot write, with a build to add to it", {{"data", 02755}}, false, 1,
       "make_update_list: OUT_DIR holds the folder data, which this run cannot write into: data/maps\n"},
      {"a folder the team cannot write, with its copies up to date", {{"data", 02755}}, false, 0, nullptr, false},
  };
  temp_dir published;
  ASSERT_NO_FATAL_FAILURE(first_team_publish(published, 02775));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    open_to_all(t.path());
    copy_folders(published, {"builds", "site"}, t.path());
    const std::string site = t.file("site");
    for (const auto& m : c.modes) {
      ASSERT_EQ(0, chmod((site + "/" + m.first).c_str(), m.second)) << m.first;
    }
    if (c.lock_removed) {
      ASSERT_EQ(0, unlink((site + "/" + kLockName).c_str()));
    }

    t.write("builds/" + kNew, "new build");
    if (c.adds_maps) t.write("builds/data/maps", "maps");
    open_to_all(t.file("builds"));
    const auto before = tree_state(site);
    program_result second = run_list_maker("002", t.file("builds"), site, kTeammate, kTeamGroup);
    EXPECT_EQ(c.status, second.status) << second.output;
    if (c.status != 0) {
      EXPECT_EQ(c.refusal, second.output);
      EXPECT_EQ(before, tree_state(site)) << "the refused run changed the site";
      continue;
    }
    const std::vector<std::string> listed =
        c.adds_maps ? std::vector<std::string>{kNew, kOld, "data/maps", "data/levels"}
                    : std::vector<std::string>{kNew, kOld, "data/levels"};
    EXPECT_EQ(listed, published_names(site + "/" + kListName));
    for (const std::string& kept : {kOld, std::string("data"), std::string("data/levels")}) {
      SCOPED_TRACE(kept);
      const stat_of now = status_of(site + "/" + kept);
      const auto& was = before.at(site + "/" + kept);
      if (S_ISDIR(now.st.st_mode) || (std::get<1>(was) & 0444) == 0444) {
        EXPECT_EQ(std::get<0>(was), now.st.st_ino) << "copied anew";
        EXPECT_EQ(std::get<1>(was), now.st.st_mode);
        EXPECT_EQ(kOperator, now.st.st_uid);
      } else {
        EXPECT_EQ(kTeammate, now.st.st_uid) << "not copied anew";
        EXPECT_EQ(0644u, now.st.st_mode & 07777);
      }
    }
    for (const std::string& made : {kNew, std::string("data/maps")}) {
      if (made == "data/maps" && !c.adds_maps) continue;
      EXPECT_EQ(kTeammate, status_of(site + "/" + made).st.st_uid) << made;
      EXPECT_EQ(0644u, path_mode(site + "/" + made)) << made;
    }
    EXPECT_TRUE(file_holds(site + "/data/levels", "levels"));
    if (c.adds_maps) {
      EXPECT_TRUE(file_holds(site + "/data/maps", "maps"));
    }
  }
}

// The list and the lock always go into OUT_DIR: an OUT_DIR the run cannot
// write, or cannot make, is said before anything is written, not found by a
// copy's or the list's write (or a traceback).
TEST(make_update_list_access, an_out_dir_the_run_cannot_write_is_said_before_any_write) {
  SKIP_UNLESS_ROOT();
  const struct {
    const char* name;
    const char* out;          // below the test's folder
    const char* unwritable;   // the folder the refusal names, below the test's folder
  } cases[] = {
      {"another operator's site, with a lock anyone may take", "site", "site"},
      {"a site to be made below another operator's folder", "other/new/site", "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/client_1.099", "build");
    ASSERT_EQ(0, mkdir(t.file("site").c_str(), 0755));
    ASSERT_EQ(0, mkdir(t.file("other").c_str(), 0755));
    t.write("site/" + std::string(kLockName), "");
    ASSERT_EQ(0, chmod(t.file("site/" + std::string(kLockName)).c_str(), 0666));
    open_to_all(t.path());
    const auto before = tree_state(t.path());
    program_result r = run_list_maker("022", t.file("builds"), t.file(c.out), kTeammate);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("make_update_list: cannot write into " + t.file(c.unwritable) + "\n", r.output);
    EXPECT_EQ(before, tree_state(t.path())) << "the refused run changed something";
  }
}

// What a run keeps of an earlier publish (a folder too where only a new
// folder below it gets a copy) is given only the read (and, for a folder,
// search) it lacks, so that all can read it, and nothing is taken:
// group write, setgid and execute stay. A kept copy stays the same file.
TEST(make_update_list_access, a_kept_copy_or_folder_is_only_given_what_it_lacks) {
  const struct {
    const char* name;
    mode_t copy, folder;  // given to both copies and to the folders "data" and "tools" after the first publish
    mode_t copy_after, folder_after;
    uid_t owner = 0;  // given to both copies and to both folders (0: left the run's)
  } cases[] = {
      {"read for the owner only", 0600, 0700, 0644, 0755},
      {"group write and setgid", 0664, 02775, 0664, 02775},
      {"executable by all", 0755, 0755, 0755, 0755},
      {"no access at all", 0, 0, 0444, 0555},
      {"another user's, for the owner only, run by root", 0600, 0700, 0644, 0755, kOperator},
  };
  temp_dir published;
  published.write("builds/client_1.099", "old build");
  published.write("builds/data/levels", "levels");
  published.write("builds/tools/old", "old tool");
  program_result first = run_list_maker("", published.file("builds"), published.file("site"));
  ASSERT_EQ(0, first.status) << first.output;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.copy == 0 || c.owner != 0) && geteuid() != 0) {
      std::printf("skipped \"%s\": only root reads a copy of mode 0 or owns another user's\n", c.name);
      continue;
    }
    temp_dir t;
    copy_folders(published, {"builds", "site"}, t.path());
    std::map<std::string, ino_t> inodes;
    for (const char* copy : {"client_1.099", "data/levels", "data", "tools"}) {
      if (c.owner != 0) {
        ASSERT_EQ(0, chown(t.file("site/" + std::string(copy)).c_str(), c.owner, c.owner));
      }
    }
    for (const char* copy : {"client_1.099", "data/levels"}) {
      ASSERT_EQ(0, chmod(t.file("site/" + std::string(copy)).c_str(), c.copy));
      inodes[copy] = status_of(t.file("site/" + std::string(copy))).st.st_ino;
    }
    ASSERT_EQ(0, chmod(t.file("site/data").c_str(), c.folder));
    ASSERT_EQ(0, chmod(t.file("site/tools").c_str(), c.folder));
    // A folder whose only build now goes into a new folder below it.
    ASSERT_EQ(0, unlink(t.file("builds/tools/old").c_str()));
    t.write("builds/tools/new/one", "new tool");
    program_result second = run_list_maker("", t.file("builds"), t.file("site"));
    ASSERT_EQ(0, second.status) << second.output;
    for (const char* copy : {"client_1.099", "data/levels"}) {
      EXPECT_EQ(c.copy_after, path_mode(t.file("site/" + std::string(copy)))) << copy;
      EXPECT_EQ(inodes[copy], status_of(t.file("site/" + std::string(copy))).st.st_ino) << copy << " copied anew";
    }
    EXPECT_EQ(c.folder_after, path_mode(t.file("site/data")));
    EXPECT_EQ(c.folder_after, path_mode(t.file("site/tools")));
  }
}

// A folder the tool makes, OUT_DIR and those above it included, is readable
// and searchable by all whatever the umask, and keeps what the umask and
// its parent's setgid bit give on top of that: a team's group write and
// setgid bit.
TEST(make_update_list_access, a_folder_it_makes_is_open_to_all_on_top_of_the_umask) {
  const struct {
    const char* name;
    const char* umask;
    mode_t parent;  // of the folder "www" above everything made, group kTeam
    mode_t made;
  } cases[] = {
      {"umask 077", "077", 0755, 0755},
      {"umask 027", "027", 0755, 0755},
      {"umask 002 below a setgid folder of the team", "002", 02775, 02775},
  };
  SKIP_UNLESS_ROOT();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/data/levels", "levels");
    ASSERT_EQ(0, mkdir(t.file("www").c_str(), 0755));
    ASSERT_EQ(0, chown(t.file("www").c_str(), geteuid(), kTeam));
    ASSERT_EQ(0, chmod(t.file("www").c_str(), c.parent));
    const std::string site = t.file("www/deep/site");
    program_result r = run_list_maker(c.umask, t.file("builds"), site);
    ASSERT_EQ(0, r.status) << r.output;
    for (const char* made : {"www/deep", "www/deep/site", "www/deep/site/data"}) {
      EXPECT_EQ(c.made, path_mode(t.file(made))) << made;
      if (c.parent & S_ISGID) {
        EXPECT_EQ(kTeam, status_of(t.file(made)).st.st_gid) << made;
      }
    }
    EXPECT_EQ(0644u, path_mode(site + "/data/levels"));
    EXPECT_EQ(0644u, path_mode(site + "/" + kListName));
  }
}

// A team's publish that fails part way, or would fail at a rename: a
// teammate's build the run cannot read, a disk that fills, a folder that
// lacks read for others on a read-only mount, a list or a changed copy of a teammate's in the team's sticky site, which only he may
// replace. Each ends in one line and status 1 and leaves the site as it
// was: no copy replaced or added, no folder made, no temporary file left,
// no mode changed (a kept copy and a folder that lack read for others keep
// lacking it), the old list in place.
TEST(make_update_list_access, a_publish_that_cannot_finish_changes_nothing) {
  SKIP_UNLESS_ROOT();
  enum class fault { unreadable_build, full_disk, read_only_folder, teammates_list, teammates_copy };
  const struct {
    const char* name;
    fault made;
    const char* said;
  } cases[] = {
      {"a teammate's build the run cannot read", fault::unreadable_build,
       "make_update_list: cannot publish a_private: Permission denied\n"},
      {"a disk that fills", fault::full_disk, "make_update_list: cannot publish a_big: No space left on device\n"},
      {"a folder on a read-only mount", fault::read_only_folder,
       "make_update_list: OUT_DIR holds the folder data, which not everyone can read and search, on a read-only "
       "filesystem: data/levels\n"},
      {"a teammate's list in the sticky site", fault::teammates_list,
       "make_update_list: cannot replace manifest_linux64_executables.txt.gz: it belongs to uid 1001 and its "
       "folder is sticky\n"},
      {"a teammate's changed copy in the sticky site", fault::teammates_copy,
       "make_update_list: cannot replace quenvale_client_1.099: it belongs to uid 1001 and its folder is sticky\n"},
  };
  temp_dir published;
  ASSERT_NO_FATAL_FAILURE(first_team_publish(published, 03775));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    std::unique_ptr<small_file_system> disk;
    std::string site = t.file("site");
    if (c.made == fault::full_disk) {
      disk = std::make_unique<small_file_system>("1m");
      if (!disk->ok()) {
        std::printf("skipped \"%s\": %s\n", c.name, disk->problem().c_str());
        continue;
      }
      ASSERT_EQ(0, chmod(disk->file("").c_str(), 0755));
      site = disk->file("site");
    }
    open_to_all(t.path());
    copy_folders(published, {"builds"}, t.path());
    copy_folders(published, {"site"}, site.substr(0, site.rfind('/')));
    const std::string old_list = published_text(site + "/" + kListName);

    // Everything a publish does: a build added, one rebuilt, one two new
    // folders deep, and a kept copy and a folder that lack read for others.
    t.write("builds/" + kNew, "new build");
    t.write("builds/data/levels", "levels, rebuilt");
    t.write("builds/new/deeper/tool", "tool");
    ASSERT_EQ(0, chmod((site + "/" + kOld).c_str(), 0600));
    ASSERT_EQ(0, chmod((site + "/data").c_str(), 02770));
    switch (c.made) {
      case fault::unreadable_build:
        t.write("builds/a_private", "a teammate's own");
        break;
      case fault::full_disk:
        t.write("builds/a_big", std::string(2 << 20, 'b'));
        break;
      case fault::read_only_folder:
        t.write("builds/data/levels", "levels");  // up to date: only its folder's mode would change
        break;
      case fault::teammates_list:
        ASSERT_EQ(0, chown((site + "/" + kListName).c_str(), kTeammate, kTeam));
        break;
      case fault::teammates_copy:
        ASSERT_EQ(0, chown((site + "/" + kOld).c_str(), kTeammate, kTeam));
        t.write("builds/" + kOld, "old build, rebuilt");
        break;
    }
    open_to_all(t.file("builds"));
    if (c.made == fault::unreadable_build) {
      ASSERT_EQ(0, chown(t.file("builds/a_private").c_str(), kTeammate, kTeammate));
      ASSERT_EQ(0, chmod(t.file("builds/a_private").c_str(), 0600));
    }
    std::unique_ptr<bind_mount> read_only;
    if (c.made == fault::read_only_folder) {
      read_only = std::make_unique<bind_mount>(site + "/data", site + "/data", true);
      if (!read_only->ok()) {
        std::printf("skipped \"%s\": %s\n", c.name, read_only->problem().c_str());
        continue;
      }
    }
    const auto before = tree_state(site, false);
    program_result r = run_bounded("002", t.file("builds"), site, kOperator, kTeamGroup);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(c.said, r.output);
    EXPECT_EQ(before, tree_state(site, false)) << "the failed run changed the site";
    EXPECT_EQ(old_list, published_text(site + "/" + kListName));
  }
}

// In a team's sticky site only the owner of a copy or of the list, the
// site's owner and root may replace it: the site's owner and root publish
// over a teammate's list and changed copy.
TEST(make_update_list_access, in_a_sticky_site_its_owner_and_root_replace_a_teammates_files) {
  SKIP_UNLESS_ROOT();
  const struct {
    const char* name;
    uid_t run_as;  // 0: root
  } cases[] = {
      {"the site's owner", kOperator},
      {"root", 0},
  };
  temp_dir published;
  ASSERT_NO_FATAL_FAILURE(first_team_publish(published, 03775));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    open_to_all(t.path());
    copy_folders(published, {"builds", "site"}, t.path());
    const std::string site = t.file("site");
    ASSERT_EQ(0, chown(site.c_str(), kOperator, kTeam));
    ASSERT_EQ(0, chmod(site.c_str(), 03775));
    for (const std::string& his : {kOld, std::string(kListName)}) {
      ASSERT_EQ(0, chown((site + "/" + his).c_str(), kTeammate, kTeam)) << his;
    }
    t.write("builds/" + kOld, "old build, rebuilt");
    t.write("builds/" + kNew, "new build");
    open_to_all(t.file("builds"));
    program_result r = run_list_maker("002", t.file("builds"), site, c.run_as, kTeamGroup);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_EQ("", r.output);
    EXPECT_EQ((std::vector<std::string>{kNew, kOld, "data/levels"}), published_names(site + "/" + kListName));
    EXPECT_TRUE(file_holds(site + "/" + kOld, "old build, rebuilt"));
    EXPECT_EQ(c.run_as, status_of(site + "/" + kListName).st.st_uid);
  }
}

// A temporary file of another user's killed run that this run may not
// remove (in his own 2755 folder below the site, or in the team's sticky
// site) is left with a warning, and the publish goes on, each time.
TEST(make_update_list_access, a_leftover_it_may_not_remove_is_left_with_a_warning) {
  SKIP_UNLESS_ROOT();
  const struct {
    const char* name;
    const char* leftover;  // below the site
    const char* reason;
  } cases[] = {
      {"in a teammate's 2755 folder below the site", "his/.make_update_list.0123456789abcdef.tmp",
       "Permission denied"},
      {"in the team's sticky site", ".make_update_list.0123456789abcdef.tmp", "Operation not permitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir t;
    t.write("builds/" + kOld, "old build");
    open_to_all(t.path());
    const std::string site = t.file("site");
    make_team_folder(site, 03775);
    make_team_folder(site + "/his", 02755, kTeammate);
    const std::string leftover = site + "/" + c.leftover;
    t.write("site/" + std::string(c.leftover), "");
    ASSERT_EQ(0, chown(leftover.c_str(), kTeammate, kTeam));
    for (const char* build : {"quenvale_client_1.100", "quenvale_client_1.101"}) {
      SCOPED_TRACE(build);
      t.write("builds/" + std::string(build), build);
      open_to_all(t.file("builds"));
      program_result r = run_list_maker("002", t.file("builds"), site, kOperator, kTeamGroup);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ("make_update_list: cannot remove the leftover " + std::string(c.leftover) + ": " + c.reason +
                    "; left in place\n",
                r.output);
      EXPECT_TRUE(path_exists(leftover));
      EXPECT_EQ(build, published_names(site + "/" + kListName).at(0));
    }
  }
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
