// The launcher's process-wide state and its initial values. The strings, the
// manifest and the list are ready before main runs; the list's storage is
// released at exit by its own destroy.
#include "launcher/launcher_state.h"

#include <cstdlib>

vorl_fixed_string lock_file_path;
vorl_pointer_list executable_list;
rym_file_manifest executable_manifest;
vorl_fixed_string local_manifest_path;
vorl_fixed_string executables_directory;
vorl_fixed_string crash_detect_file_path;

std::atomic<int> verbose_mode{0};
std::atomic<int> updater_lock_fd{-1};
std::atomic<int> updater_finished{0};

int updater_started = 0;
int launcher_mw_constructed = 0;
int update_lock_unusable = 0;
vorl_bitmap* background_bitmap = nullptr;
int display_width = 0;
int display_height = 0;
int last_progress_print_time = 0;
vorl_start_state launcher_start_state;

namespace {

struct executable_list_lifetime {
  executable_list_lifetime() { executable_list.init(); }
  ~executable_list_lifetime() { executable_list.destroy(); }
};
executable_list_lifetime executable_list_owner;

}  // namespace
