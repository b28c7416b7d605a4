// Witness program for the process-start tests: records whether it leads its
// own session, which descriptors above 2 it inherited, and its argument
// vector (each argument followed by a NUL) in the file named by QV_WITNESS_OUT;
// its process id, when QV_WITNESS_PID_OUT names a file, goes there; its
// signal state (the SigIgn and SigBlk lines of /proc/self/status) and its
// environment (one "env NAME=VALUE" line each), when QV_WITNESS_STATE_OUT
// names a file, go there.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace {

bool write_state(const char* path) {
  std::string state;
  if (FILE* status = fopen("/proc/self/status", "re")) {
    char line[512];
    while (fgets(line, sizeof line, status))
      if (strncmp(line, "SigIgn:", 7) == 0 || strncmp(line, "SigBlk:", 7) == 0) state += line;
    fclose(status);
  }
  for (char** e = environ; *e; ++e) state += std::string("env ") + *e + "\n";
  FILE* f = fopen(path, "wbe");
  if (!f) return false;
  fwrite(state.data(), 1, state.size(), f);
  return fclose(f) == 0;
}

int write_record(int argc, char** argv) {
  if (const char* state_out = getenv("QV_WITNESS_STATE_OUT"))
    if (!write_state(state_out)) return 5;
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

}  // namespace

int main(int argc, char** argv) {
  const int status = write_record(argc, argv);
  // Started by a real user other than the effective one, the witness may not
  // trace itself, as a sanitizer build's leak check at exit must: it ends
  // without that check.
  if (getuid() != geteuid()) _exit(status);
  return status;
}
