// The record of the state this process was started with.
#include "support/start_state.h"

extern char** environ;

void vorl_start_state::record() {
  pthread_sigmask(SIG_SETMASK, nullptr, &mask_);
  sigemptyset(&ignored_);
  for (int s = 1; s < NSIG; ++s) {
    struct sigaction action;
    // The C library refuses the signals it keeps for itself; they are never ignored.
    if (sigaction(s, nullptr, &action) != 0) continue;
    if (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN) sigaddset(&ignored_, s);
  }
  // The texts first, then the pointers into them: the vector of texts no
  // longer grows once a pointer is taken.
  environment_text_.clear();
  for (char** e = environ; e && *e; ++e) environment_text_.push_back(*e);
  environment_.clear();
  for (std::string& entry : environment_text_) environment_.push_back(&entry[0]);
  environment_.push_back(nullptr);
  recorded_ = true;
}
