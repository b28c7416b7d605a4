// What this process was started with, to hand on unchanged to a program it
// execs in its place: the signals it found ignored, the signal mask and the
// environment. Libraries change all three while they run (an ignored SIGPIPE
// for sockets, variables a toolkit rewrites for itself), and an exec would
// otherwise pass those changes on.
#pragma once
#include <signal.h>

#include <string>
#include <vector>

// Whether the signal is ignored in this process now; false for the signals
// the C library keeps for itself.
bool vorl_signal_ignored_now(int signal_number);

class vorl_start_state {
 public:
  // Takes the calling thread's signal mask, the set of ignored signals and a
  // copy of the environment. Call first thing in main, before any library
  // or thread has started; a later call replaces the record.
  void record();
  bool recorded() const { return recorded_; }

  // The state as recorded; meaningful only once recorded.
  const sigset_t& mask() const { return mask_; }
  bool ignored(int signal_number) const { return sigismember(&ignored_, signal_number) == 1; }
  // NULL-terminated NAME=VALUE entries, as execve takes them.
  char* const* environment() const { return environment_.data(); }

 private:
  bool recorded_ = false;
  sigset_t mask_{};
  sigset_t ignored_{};
  std::vector<std::string> environment_text_;
  std::vector<char*> environment_;
};
