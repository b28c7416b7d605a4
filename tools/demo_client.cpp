// A stand-in for the game client, for the demo, the end-to-end tests and the
// launch bench: it says that it was started, with its arguments and process id,
// and, when QV_CLIENT_RECORD names a file, writes there what the launcher
// handed it: a monotonic clock reading taken first of all, its arguments, its
// process id, the descriptors it holds open, the signals it started with
// ignored and blocked, and its environment. When QV_CLIENT_CLEAR_BOOTNAME
// names the launcher's crash-detect file, it empties it, as a game client
// that started well does. Then it exits with status 0.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The descriptors this process holds and what each leads to, read before the
// record file is opened so that it does not count itself.
std::vector<std::string> open_descriptors() {
  std::vector<std::string> found;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return found;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = atoi(entry->d_name);
    if (fd == own) continue;
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    found.push_back(std::to_string(fd) + " " + target);
  }
  closedir(dir);
  return found;
}

// The hexadecimal signal set of a "SigIgn:" or "SigBlk:" line of
// /proc/self/status, or "" when there is none.
std::string signal_set(const char* key) {
  std::string value;
  FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return value;
  char line[512];
  const size_t key_length = std::strlen(key);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, key, key_length) != 0) continue;
    for (const char* c = line + key_length; *c && *c != '\n'; ++c)
      if (*c != '\t' && *c != ' ') value += *c;
    break;
  }
  std::fclose(status);
  return value;
}

}  // namespace

extern char** environ;

int main(int argc, char** argv) {
  // First, so the launch bench measures up to the client's own first step.
  timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  const std::vector<std::string> descriptors = open_descriptors();
  const std::string ignored = signal_set("SigIgn:");
  const std::string blocked = signal_set("SigBlk:");

  std::printf("Demo game client started, process id %d, %d argument%s:\n", static_cast<int>(getpid()), argc,
              argc == 1 ? "" : "s");
  for (int i = 0; i < argc; ++i) std::printf("  argv[%d] = '%s'\n", i, argv[i]);
  std::fflush(stdout);

  const char* bootname = getenv("QV_CLIENT_CLEAR_BOOTNAME");
  if (bootname && *bootname) {
    if (FILE* f = std::fopen(bootname, "we")) std::fclose(f);
  }

  const char* record_path = getenv("QV_CLIENT_RECORD");
  if (!record_path || !*record_path) return 0;
  FILE* record = std::fopen(record_path, "we");
  if (!record) return 2;
  std::fprintf(record, "monotonic_ns %lld\n",
               static_cast<long long>(started.tv_sec) * 1000000000LL + started.tv_nsec);
  std::fprintf(record, "pid %d\n", static_cast<int>(getpid()));
  std::fprintf(record, "argc %d\n", argc);
  for (int i = 0; i < argc; ++i) std::fprintf(record, "arg %s\n", argv[i]);
  for (const std::string& fd : descriptors) std::fprintf(record, "fd %s\n", fd.c_str());
  std::fprintf(record, "sigign %s\n", ignored.c_str());
  std::fprintf(record, "sigblk %s\n", blocked.c_str());
  for (char** e = environ; *e; ++e) std::fprintf(record, "env %s\n", *e);
  return std::fclose(record) == 0 ? 0 : 2;
}
