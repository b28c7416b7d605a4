// Sends SIGALRM to the process every few milliseconds while it lives, with a
// handler installed without SA_RESTART, so that blocking calls and waits keep
// being interrupted (EINTR). The old handler and timer are restored after.
#pragma once
#include <csignal>
#include <sys/time.h>

class signal_storm {
 public:
  explicit signal_storm(int every_ms = 20);
  ~signal_storm();
  signal_storm(const signal_storm&) = delete;
  signal_storm& operator=(const signal_storm&) = delete;

  // Signals delivered since construction or the last reset().
  int count() const;
  void reset();

 private:
  struct sigaction old_action_;
  itimerval old_timer_;
};
