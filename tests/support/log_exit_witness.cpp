// Logs once, then exits; a handler registered before the debug log was first
// used logs again while the process exits. Handlers run in reverse order of
// registration, so anything the debug log tore down at exit is gone by then.
#include <cstdlib>

#include "support/log.h"

namespace {

// A log torn down at exit would have closed its descriptor by now (and would
// reopen on this message, hiding the fault), so the state is logged too.
void log_while_exiting() {
  if (vorl_client_debug_logfile_is_open())
    vorl_log("logged while exiting, log still open", 0x2, 1);
  else
    vorl_log("logged while exiting, log was closed", 0x2, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  atexit(log_while_exiting);
  vorl_client_set_debug_logfile_name(argv[1]);
  vorl_log("logged before exit", 0x2, 1);
  return 0;
}
