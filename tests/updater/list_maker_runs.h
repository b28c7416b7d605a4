// The list maker run as operators run it: under their own umask, and as
// another user of the machine, who shares a group with the first or not.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"
#include "tests/updater/update_test_support.h"

namespace update_test {

// One run of the list maker as a runner is asked for it.
struct list_maker_request {
  std::string source, out;
  std::string umask;  // "" keeps the test's
  uid_t uid = 0;      // 0: root
  std::string groups; // supplementary groups, comma-separated
  int limit_ms = 120000;  // then the run is killed (status -1)
  // Python run in the run's process before the tool's main, with the tool's
  // names in `tool`: it may wrap a step of the run.
  std::string hook;
};

// An interpreter that has read the list maker once and forks a child for
// each run (tests/updater/list_maker_runner.py): a run then costs a fork,
// not an interpreter's start, which is most of what a run costs on a loaded
// machine. One run at a time per runner; runs at once take a runner each.
class list_maker_runner {
 public:
  list_maker_runner() {
    int requests[2], answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0) return;
    if (pipe2(answers, O_CLOEXEC) != 0) {
      close(requests[0]);
      close(requests[1]);
      return;
    }
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/updater/list_maker_runner.py";
    const std::string tool = make_update_list_path();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      dup2(requests[0], 0);
      dup2(answers[1], 1);
      execlp("python3", "python3", script.c_str(), tool.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(requests[0]);
    close(answers[1]);
    requests_ = requests[1];
    answers_ = fdopen(answers[0], "r");
  }
  ~list_maker_runner() {
    if (requests_ >= 0) close(requests_);
    if (answers_) fclose(answers_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  list_maker_runner(const list_maker_runner&) = delete;
  list_maker_runner& operator=(const list_maker_runner&) = delete;

  // Starts a run; end() waits for it.
  void begin(const list_maker_request& r) {
    std::string fields = r.umask + '\0' + std::to_string(r.uid) + '\0' + r.groups + '\0' +
                         std::to_string(r.limit_ms) + '\0' + output_.file("output") + '\0' + r.hook + '\0' +
                         r.source + '\0' + r.out;
    const std::string message = std::to_string(fields.size()) + "\n" + fields;
    sent_ = requests_ >= 0 && write(requests_, message.data(), message.size()) ==
                                  static_cast<ssize_t>(message.size());
  }
  // The run's status (-1 when it was killed or the runner failed) and what
  // it printed.
  program_result end() {
    program_result result;
    int status = -1;
    if (sent_ && answers_ && fscanf(answers_, "%d", &status) == 1) result.status = status;
    result.output = temp_dir::read(output_.file("output"));
    sent_ = false;
    return result;
  }
  // What the run has printed so far.
  std::string output_so_far() const { return temp_dir::read(output_.file("output")); }
  program_result run(const list_maker_request& r) {
    begin(r);
    return end();
  }

 private:
  pid_t pid_ = -1;
  int requests_ = -1;
  FILE* answers_ = nullptr;
  bool sent_ = false;
  temp_dir output_;  // one file, which each run's child empties first
};

// A run of the list maker from source into out under umask ("" keeps the
// test's), as the user uid when it is not 0 (root), with the group of the
// same number and the supplementary groups given ("" for none); made by the
// test program's one runner and killed after limit_ms.
inline program_result run_list_maker(const char* umask, const std::string& source, const std::string& out,
                                     uid_t uid = 0, const std::string& groups = "", int limit_ms = 120000) {
  static list_maker_runner runner;
  list_maker_request r;
  r.source = source;
  r.out = out;
  r.umask = umask;
  r.uid = uid;
  r.groups = groups;
  r.limit_ms = limit_ms;
  return runner.run(r);
}

}  // namespace update_test
