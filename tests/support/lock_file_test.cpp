// The update lock between processes: a second process is refused at once, the
// lock ends with its descriptor, and the descriptor never passes through exec.
#include "support/lock_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/temp_dir.h"

namespace {

int open_descriptor_count() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

enum other_process_result {
  got_lock = 10,
  refused = 11,
  refused_but_waited = 12,
  refused_but_kept_a_descriptor = 13,
  child_crashed = 99,
};

// lockf locks belong to a process, so only another process can show that the
// lock is held: the child tries the lock once and reports by exit status.
int try_lock_in_other_process(const std::string& path, bool instance = false) {
  pid_t pid = fork();
  if (pid == 0) {
    int before = open_descriptor_count();
    auto start = std::chrono::steady_clock::now();
    int locked = instance ? vorl_lock_instance(path.c_str()) : (vorl_lock_file_open(path.c_str()) >= 0);
    auto waited = std::chrono::steady_clock::now() - start;
    if (locked) _exit(got_lock);
    if (waited > std::chrono::milliseconds(500)) _exit(refused_but_waited);
    // Fewer is fine: a child that inherited a held instance lock drops that
    // copy of the descriptor before it tries.
    if (open_descriptor_count() > before) _exit(refused_but_kept_a_descriptor);
    _exit(refused);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return child_crashed;
  return WEXITSTATUS(status);
}

TEST(lock_file, second_process_is_refused_until_the_lock_is_closed) {
  temp_dir dir;
  std::string path = dir.file("lock.tmp");
  int fd = vorl_lock_file_open(path.c_str());
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(0, st.st_size);  // the content is never used

  EXPECT_EQ(refused, try_lock_in_other_process(path));
  // The same process may take it again: the lock is the process's.
  int again = vorl_lock_file_open(path.c_str());
  EXPECT_GE(again, 0);
  EXPECT_EQ(1, vorl_lock_file_close(again));
  // Closing any descriptor of the file released the process's lock.
  EXPECT_EQ(got_lock, try_lock_in_other_process(path));

  // Take it again, and let the other process in once it is closed.
  EXPECT_EQ(0, close(fd));
  fd = vorl_lock_file_open(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(refused, try_lock_in_other_process(path));
  EXPECT_EQ(1, vorl_lock_file_close(fd));
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));  // closed
  EXPECT_EQ(got_lock, try_lock_in_other_process(path));
  EXPECT_TRUE(access(path.c_str(), F_OK) == 0);  // never deleted
}

TEST(lock_file, descriptor_is_close_on_exec) {
  temp_dir dir;
  int fd = vorl_lock_file_open(dir.file("lock.tmp").c_str());
  ASSERT_GE(fd, 0);
  int flags = fcntl(fd, F_GETFD);
  EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC));
  EXPECT_EQ(1, vorl_lock_file_close(fd));
}

TEST(lock_file, lock_ends_when_the_holder_replaces_itself_with_exec) {
  temp_dir dir;
  std::string path = dir.file("lock.tmp");
  int ready[2];
  ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (vorl_lock_file_open(path.c_str()) < 0) _exit(1);
    // The write end closes when exec succeeds and tells the parent.
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(2);
  }
  ASSERT_GT(pid, 0);
  close(ready[1]);
  char c;
  EXPECT_EQ(0, read(ready[0], &c, 1));
  close(ready[0]);
  // The child still runs (as sleep), yet its lock is gone with the descriptor.
  int fd = vorl_lock_file_open(path.c_str());
  EXPECT_GE(fd, 0);
  vorl_lock_file_close(fd);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));  // it was still running when we took the lock
}

TEST(lock_file, failures_return_minus_one_or_zero) {
  temp_dir dir;
  EXPECT_EQ(-1, vorl_lock_file_open(dir.file("missing/lock.tmp").c_str()));
  EXPECT_EQ(-1, vorl_lock_file_open(dir.path().c_str()));  // a directory cannot be opened read-write
  EXPECT_EQ(0, vorl_lock_file_close(-1));
  // A descriptor that is not open: the release fails.
  int fd = open(dir.file("x").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(0, vorl_lock_file_close(fd));
}

// The caller acts on the difference: a busy lock is worth waiting for, an
// unusable one never clears. Each row is tried in a child so that a row may
// drop root's rights (root opens any file) without touching the test process.
TEST(lock_file, acquire_tells_a_busy_lock_from_one_that_cannot_be_used) {
  temp_dir dir;
  const std::string busy = dir.file("busy.tmp");
  const std::string no_access = dir.file("no_access.tmp");
  const std::string not_a_folder = dir.file("plain_file");
  ASSERT_EQ(0, close(open(not_a_folder.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  ASSERT_EQ(0, close(open(no_access.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  // Owned by root with mode 0600 when we are root (then the row runs as
  // another user); mode 0 otherwise.
  if (geteuid() != 0) {
    ASSERT_EQ(0, chmod(no_access.c_str(), 0));
  } else {
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));  // the other user reaches the file itself
  }
  ASSERT_EQ(0, symlink(dir.file("gone/lock.tmp").c_str(), dir.file("dangling").c_str()));

  // Another process holds "busy" until the pipe closes.
  int hold[2], ready[2];
  ASSERT_EQ(0, pipe2(hold, O_CLOEXEC));
  ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
  pid_t holder = fork();
  if (holder == 0) {
    close(hold[1]);
    close(ready[0]);
    char c = vorl_lock_file_open(busy.c_str()) >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    (void)!read(hold[0], &c, 1);
    _exit(0);
  }
  ASSERT_GT(holder, 0);
  close(hold[0]);
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c);

  struct row {
    const char* name;
    std::string path;
    bool as_other_user;
    int expected;
  } rows[] = {
      {"held by another process", busy, false, EWOULDBLOCK},
      {"owned by another user", no_access, geteuid() == 0, EACCES},
      {"folder missing", dir.file("missing/lock.tmp"), false, ENOENT},
      {"folder is a file", not_a_folder + "/lock.tmp", false, ENOTDIR},
      {"path is a folder", dir.path(), false, EISDIR},
      {"dangling link", dir.file("dangling"), false, ENOENT},
      {"free", dir.file("free.tmp"), false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    pid_t pid = fork();
    if (pid == 0) {
      if (r.as_other_user && (setgroups(0, nullptr) != 0 || setresgid(1000, 1000, 1000) != 0 ||
                              setresuid(1000, 1000, 1000) != 0))
        _exit(100);
      int error = -1;
      int fd = vorl_lock_file_acquire(r.path.c_str(), &error);
      if ((fd >= 0) != (error == 0)) _exit(101);
      _exit(error == EWOULDBLOCK ? 102 : error);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(r.expected == EWOULDBLOCK ? 102 : r.expected, WEXITSTATUS(status));
  }
  int error = -1;
  EXPECT_EQ(-1, vorl_lock_file_acquire(nullptr, &error));
  EXPECT_EQ(EINVAL, error);
  EXPECT_EQ(-1, vorl_lock_file_acquire(dir.path().c_str(), nullptr));  // no word wanted

  close(hold[1]);
  close(ready[0]);
  int status = 0;
  waitpid(holder, &status, 0);
}

TEST(lock_instance, held_state_follows_lock_and_unlock) {
  temp_dir dir;
  std::string path = dir.file("instance.lock");
  int before = open_descriptor_count();
  EXPECT_EQ(0, vorl_unlock_instance());  // not held: nothing closed
  EXPECT_EQ(before, open_descriptor_count());

  EXPECT_EQ(1, vorl_lock_instance(path.c_str()));
  EXPECT_EQ(refused, try_lock_in_other_process(path, true));
  EXPECT_EQ(1, vorl_unlock_instance());
  EXPECT_EQ(before, open_descriptor_count());
  EXPECT_EQ(0, vorl_unlock_instance());
  EXPECT_EQ(got_lock, try_lock_in_other_process(path, true));

  EXPECT_EQ(0, vorl_lock_instance(dir.file("missing/instance.lock").c_str()));
  EXPECT_EQ(0, vorl_unlock_instance());
}

TEST(lock_instance, taking_it_again_leaves_no_descriptor_and_no_lock_behind) {
  temp_dir dir;
  std::string path = dir.file("instance.lock");
  int before = open_descriptor_count();

  // Taken twice on the same file: one release frees everything.
  EXPECT_EQ(1, vorl_lock_instance(path.c_str()));
  EXPECT_EQ(1, vorl_lock_instance(path.c_str()));
  EXPECT_EQ(refused, try_lock_in_other_process(path));
  EXPECT_EQ(1, vorl_unlock_instance());
  EXPECT_EQ(before, open_descriptor_count());
  EXPECT_EQ(got_lock, try_lock_in_other_process(path));

  // A failed second attempt counts as not held, and the first file is free.
  EXPECT_EQ(1, vorl_lock_instance(path.c_str()));
  EXPECT_EQ(0, vorl_lock_instance(dir.file("missing/instance.lock").c_str()));
  EXPECT_EQ(0, vorl_unlock_instance());
  EXPECT_EQ(before, open_descriptor_count());
  EXPECT_EQ(got_lock, try_lock_in_other_process(path));

  // Moving to another file releases the first one.
  std::string other = dir.file("other.lock");
  EXPECT_EQ(1, vorl_lock_instance(path.c_str()));
  EXPECT_EQ(1, vorl_lock_instance(other.c_str()));
  EXPECT_EQ(got_lock, try_lock_in_other_process(path));
  EXPECT_EQ(refused, try_lock_in_other_process(other));
  EXPECT_EQ(1, vorl_unlock_instance());
  EXPECT_EQ(before, open_descriptor_count());
}

}  // namespace
