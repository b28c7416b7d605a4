// A program run for a test: started without a shell (the arguments are never
// read by one), its standard output and error appended to a file, standard
// input from /dev/null, and stopped by its process id only.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

class child_process {
 public:
  child_process() = default;
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // Starts argv[0] (a path, or a name looked up in PATH) with argv. The child
  // keeps none of the test's descriptors. false when it could not be started.
  bool start(const std::vector<std::string>& argv, const std::string& output_path);
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  // Waits up to ms for the program to end by itself; true and its wait
  // status in *status when it did.
  bool wait_exit(int ms, int* status = nullptr);
  // SIGTERM, then SIGKILL when it has not ended within wait_ms; reaps it.
  // true when it ended (also when it had ended already).
  bool stop(int wait_ms = 5000);
  // SIGKILL at once: the program gets no chance to close anything cleanly.
  bool kill_now();
  // The program's peak resident memory in KiB (its own, however large the
  // test is) once it has been reaped; 0 before.
  long peak_kib() const { return peak_kib_; }

 private:
  pid_t pid_ = -1;
  long peak_kib_ = 0;
};

// Runs a program to its end (at most timeout_ms, then it is killed); its exit
// status, or -1 when it could not be run, was killed or timed out.
int run_program(const std::vector<std::string>& argv, const std::string& output_path, int timeout_ms = 30000);
