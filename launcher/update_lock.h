// The update lock between launchers: taken at start-up, by the tick while it
// is busy, and by 'B' for a new pass; one that cannot be used at all is not
// another launcher.
#pragma once

// Takes the update lock into updater_lock_fd. 1 when this launcher now holds
// it. 0 when another process holds it: updater_lock_fd stays negative and the
// tick retries. 0 too when the lock cannot be used at all (no access, a
// read-only folder, no folder): the reason is logged and the run goes on as
// after a pass that could not reach the server (update_lock_unusable and
// updater_finished set, no pass), so the installed client is booted.
int take_update_lock();
