// The signal storm for interruption tests (see signal_storm.h).
#include "tests/common/signal_storm.h"

#include <cstring>

namespace {

// The count is a volatile sig_atomic_t because the handler writes it between any two instructions;
// it lives at namespace scope, so every signal_storm shares it and constructing one resets it for
// all.
volatile sig_atomic_t delivered = 0;

void count_signal(int) { delivered = delivered + 1; }

}  // namespace

signal_storm::signal_storm(int every_ms) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = count_signal;  // no SA_RESTART: interrupted calls see EINTR
  sigaction(SIGALRM, &action, &old_action_);
  delivered = 0;
  // Both the first expiry and the interval split every_ms into seconds and microseconds: 1250
  // gives 1 s and 250000 µs, and 20 gives 0 s and 20000 µs.
  itimerval every = {{every_ms / 1000, (every_ms % 1000) * 1000}, {every_ms / 1000, (every_ms % 1000) * 1000}};
  setitimer(ITIMER_REAL, &every, &old_timer_);
}

signal_storm::~signal_storm() {
  setitimer(ITIMER_REAL, &old_timer_, nullptr);
  sigaction(SIGALRM, &old_action_, nullptr);
}

int signal_storm::count() const { return delivered; }

void signal_storm::reset() { delivered = 0; }
