// The update lock between launchers (see update_lock.h).
#include "launcher/update_lock.h"

#include <cerrno>
#include <cstring>

#include "launcher/launcher_state.h"
#include "support/lock_file.h"
#include "support/log.h"

namespace {

// In English whatever the player's locale (the toolkit sets it from the
// environment), like every other line of the log.
const char* error_text(int error) {
  const char* text = strerrordesc_np(error);
  return text ? text : strerror(error);
}

}  // namespace

int take_update_lock() {
  int error = 0;
  updater_lock_fd = vorl_lock_file_acquire(lock_file_path.text, &error);
  update_lock_unusable = 0;
  if (updater_lock_fd >= 0) return 1;
  if (error == EWOULDBLOCK) return 0;
  // No wait can mend this, and nobody else is updating: giving up as for a
  // busy lock would keep the installed game from starting on every run.
  update_lock_unusable = 1;
  updater_finished = 1;
  if (vorl_log_level > 0)
    vorl_debug_printf("Unable to use the update lock '%s' - %s; starting without an update.\n", lock_file_path.text,
                      error_text(error));
  return 0;
}
