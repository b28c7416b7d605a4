// The record of the state this process was started with.
#include "support/start_state.h"

#include <pthread.h>

extern char** environ;

bool vorl_signal_ignored_now(int signal_number) {
  struct sigaction action;
  // The C library refuses to tell about the signals it keeps for itself.
  if (sigaction(signal_number, nullptr, &action) != 0) return false;
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

void vorl_start_state::record() {
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
  sigemptyset(&ignored_);
  for (int s = 1; s < NSIG; ++s)
    if (vorl_signal_ignored_now(s)) sigaddset(&ignored_, s);
  // The texts first, then the pointers into them: the vector of texts no
  // longer grows once a pointer is taken.
  environment_text_.clear();
  for (char** e = environ; e && *e; ++e) environment_text_.push_back(*e);
  environment_.clear();
  for (std::string& entry : environment_text_) environment_.push_back(&entry[0]);
  environment_.push_back(nullptr);
  recorded_ = true;
}
