// Witness program for the process-start tests: records whether it leads its
// own session, which descriptors above 2 it inherited, and its argument
// vector (each argument followed by a NUL) in the file named by QV_WITNESS_OUT;
// its process id, when QV_WITNESS_PID_OUT names a file, goes there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* out = getenv("QV_WITNESS_OUT");
  if (!out) return 2;
  std::string record = "session_leader=";
  record += getsid(0) == getpid() ? "1" : "0";
  record += "\nfds=";
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      int fd = atoi(e->d_name);
      if (e->d_name[0] == '.' || fd <= 2 || fd == dirfd(d)) continue;
      record += std::to_string(fd) + ",";
    }
    closedir(d);
  }
  record += "\n";
  for (int i = 0; i < argc; ++i) record.append(argv[i], strlen(argv[i]) + 1);
  if (const char* pid_out = getenv("QV_WITNESS_PID_OUT")) {
    FILE* p = fopen(pid_out, "wbe");
    if (!p) return 3;
    fprintf(p, "%d", static_cast<int>(getpid()));
    if (fclose(p) != 0) return 4;
  }
  FILE* f = fopen(out, "wbe");
  if (!f) return 3;
  fwrite(record.data(), 1, record.size(), f);
  return fclose(f) == 0 ? 0 : 4;
}
