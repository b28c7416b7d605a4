// The launcher's run-wide facts: paths built from the configuration folder,
// the manifest and candidate list of the boot, the words the main thread and
// the updater thread share, the decoded background picture and the display.
#pragma once
#include <atomic>

#include "support/fixed_string.h"
#include "support/pointer_list.h"
#include "support/start_state.h"
#include "updater/file_manifest.h"

class vorl_bitmap;

// Set once by start-up, read afterwards by every thread.
extern vorl_fixed_string local_manifest_path;     // config + "/executables/update_manifest.lst"
extern vorl_fixed_string executables_directory;   // config + "/executables"
extern vorl_fixed_string crash_detect_file_path;  // config + "/bootname.txt"
extern vorl_fixed_string lock_file_path;          // config + "/executables/lock.tmp"

// The boot's view of the installed images (main thread only).
extern rym_file_manifest executable_manifest;
extern vorl_pointer_list executable_list;  // names pointing into executable_manifest

// Shared with the updater thread.
extern std::atomic<int> verbose_mode;      // written before any updater thread exists
extern std::atomic<int> updater_lock_fd;   // -1 until the lock is first held; keeps the
                                           // released number after a pass ends
extern std::atomic<int> updater_finished;  // 1 once the current updater thread has ended

// Main thread only.
extern int updater_started;          // 1 once an updater thread was started (never cleared)
extern int launcher_mw_constructed;  // 1 once the main window is constructed
extern int update_lock_unusable;     // 1 while the update lock cannot be used at all
                                     // (not merely busy): no pass, no retry
extern vorl_bitmap* background_bitmap;  // owned for the life of the process
extern int display_width;
extern int display_height;

// Updater thread only: seconds of the last progress-print decision.
extern int last_progress_print_time;

// Recorded by main before the toolkit starts; the client is booted with it,
// so it inherits the player's signals and environment, not the launcher's.
extern vorl_start_state launcher_start_state;
