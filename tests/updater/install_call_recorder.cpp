// A library preloaded into rym_update by the install guarantee tests: it
// appends one line per write, flush to disk, close and rename of a regular
// file to the file named by QV_CALL_RECORD, so that the test can read back the
// order of the calls of one pass. A flush and a rename also note the file's
// size and a hash of its bytes at that instant: a rename of bytes other than
// those flushed shows a write that came after the flush, whichever layer
// (stdio, the program itself) made it.
//
// With QV_RENAME_GATE naming a fifo, the first rename onto the path that
// QV_RENAME_GATE_TARGET names waits, once done, until the test has opened the
// fifo for writing and closed it again: the test acts between that install
// and the rest of the pass.
//
// Line forms ("<device>:<inode>" names the file):
//   write <device>:<inode>
//   fsync <device>:<inode> <size> <hash>
//   close <device>:<inode>
//   rename <device>:<inode> <size> <hash> <new path>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One record line at most; paths longer than fit are cut, which only makes
// them fail to match.
constexpr size_t kLineBuffer = 8192;

// The record is written with raw system calls: the shim's own writes must
// not come back through its own write.
int record_fd() {
  static int fd = -2;
  if (fd == -2) {
    const char* path = getenv("QV_CALL_RECORD");
    fd = path ? static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600))
              : -1;
  }
  return fd;
}

void record(const char* format, ...) {
  int fd = record_fd();
  if (fd < 0) return;
  char line[kLineBuffer];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length <= 0) return;
  if (static_cast<size_t>(length) >= sizeof line) {
    length = sizeof line - 1;
    line[length - 1] = '\n';
  }
  // O_APPEND and one write per line: lines of several threads never mix.
  syscall(SYS_write, fd, line, static_cast<size_t>(length));
}

bool regular_file(int fd, struct stat* info) { return fstat(fd, info) == 0 && S_ISREG(info->st_mode); }

// FNV-1a over the file's bytes as they are now, read through a descriptor
// of its own so that the caller's offset stays where it was.
uint64_t content_hash(int fd) {
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int reader = static_cast<int>(syscall(SYS_openat, AT_FDCWD, self, O_RDONLY | O_CLOEXEC));
  uint64_t hash = 14695981039346656037ull;
  if (reader < 0) return 0;
  char buffer[65536];
  ssize_t got;
  while ((got = static_cast<ssize_t>(syscall(SYS_read, reader, buffer, sizeof buffer))) > 0)
    for (ssize_t i = 0; i < got; ++i) hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
  syscall(SYS_close, reader);
  return hash;
}

void record_flush(int fd) {
  struct stat info;
  if (!regular_file(fd, &info)) return;
  record("fsync %llu:%llu %lld %016llx\n", static_cast<unsigned long long>(info.st_dev),
         static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
         static_cast<unsigned long long>(content_hash(fd)));
}

void record_plain(const char* event, int fd) {
  struct stat info;
  if (!regular_file(fd, &info)) return;
  record("%s %llu:%llu\n", event, static_cast<unsigned long long>(info.st_dev),
         static_cast<unsigned long long>(info.st_ino));
}

// Noted before the call: afterwards the old name is gone.
void record_rename(int dirfd, const char* from, const char* to) {
  int fd = static_cast<int>(syscall(SYS_openat, dirfd, from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd < 0) return;
  struct stat info;
  if (regular_file(fd, &info))
    record("rename %llu:%llu %lld %016llx %s\n", static_cast<unsigned long long>(info.st_dev),
           static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
           static_cast<unsigned long long>(content_hash(fd)), to);
  syscall(SYS_close, fd);
}

// Called after each rename that succeeded.
void pass_the_gate(const char* to) {
  static bool passed = false;
  const char* gate = getenv("QV_RENAME_GATE");
  const char* target = getenv("QV_RENAME_GATE_TARGET");
  if (passed || !gate || !target || strcmp(to, target) != 0) return;
  passed = true;
  const int saved_errno = errno;
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, gate, O_RDONLY | O_CLOEXEC));
  if (fd >= 0) {
    char byte;
    while (syscall(SYS_read, fd, &byte, 1) > 0) {
    }
    syscall(SYS_close, fd);
  }
  errno = saved_errno;
}

template <typename function>
function next_definition(const char* name) {
  return reinterpret_cast<function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t length) {
  static auto real = next_definition<ssize_t (*)(int, const void*, size_t)>("write");
  record_plain("write", fd);
  return real(fd, data, length);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto real = next_definition<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  record_plain("write", fileno(stream));
  return real(data, size, count, stream);
}

int fsync(int fd) {
  static auto real = next_definition<int (*)(int)>("fsync");
  record_flush(fd);
  return real(fd);
}

int fdatasync(int fd) {
  static auto real = next_definition<int (*)(int)>("fdatasync");
  record_flush(fd);
  return real(fd);
}

int close(int fd) {
  static auto real = next_definition<int (*)(int)>("close");
  record_plain("close", fd);
  return real(fd);
}

int rename(const char* from, const char* to) {
  static auto real = next_definition<int (*)(const char*, const char*)>("rename");
  record_rename(AT_FDCWD, from, to);
  int result = real(from, to);
  if (result == 0) pass_the_gate(to);
  return result;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto real = next_definition<int (*)(int, const char*, int, const char*)>("renameat");
  record_rename(from_dir, from, to);
  return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  static auto real = next_definition<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  record_rename(from_dir, from, to);
  return real(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
