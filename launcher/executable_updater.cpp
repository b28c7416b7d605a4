// The update pass driver: the server's constants, the choice of the files to
// fetch, the callbacks that turn the updater's reports into log lines and the
// window's percentage, and the thread that runs one pass under the lock.
#include "launcher/executable_updater.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "launcher/launcher_mw.h"
#include "launcher/launcher_state.h"
#include "launcher/settings.h"
#include "support/config_dir.h"
#include "support/files.h"
#include "support/fixed_string.h"
#include "support/lock_file.h"
#include "support/log.h"
#include "support/pointer_list.h"
#include "updater/filesystem_updater.h"
#include "updater/remote_manifest_fetch.h"

namespace {

// Plain HTTP on port 80: the list and the files are fetched without TLS.
constexpr const char* update_server = QUENVALE_UPDATE_HOST;
constexpr const char* server_root_path = "/downloads/morvik_v3";
constexpr const char* remote_list_name_text = "manifest_linux64_executables.txt.gz";
constexpr int server_port = 80;
constexpr int server_uses_tls = 0;
// The files of one pass are fetched back to back.
constexpr int pause_between_downloads_ms = 0;

// The list fetch writes a dot per this many bytes of body received.
constexpr int fetch_dot_bytes = 64 * 1024;
// The body bytes of the last progress report of the list fetch, INT_MAX
// before the first; used only on the thread that fetches the list, one fetch
// at a time.
int last_fetch_progress = INT_MAX;

// Logs the pieces joined; a message built this way is cut at 5999 characters.
void log_joined(const char* first, const char* second, const char* third) {
  vorl_fixed_string text;
  text.append(first);
  text.append(second);
  text.append(third);
  updater_log_message(text.text);
}

void write_verbose_header(const char* server, const char* root_path, const char* remote_list_name,
                          const char* local_manifest, const char* destination_path,
                          const char* temporary_path) {
  if (verbose_mode <= 0 || vorl_log_level <= 2) return;
  vorl_debug_printf("Filesystem updater -------\n");
  vorl_debug_printf("Server name:       %s\n", server ? server : "(null)");
  vorl_debug_printf("Root path:         %s\n", root_path ? root_path : "(null)");
  vorl_debug_printf("Remote file list:  %s\n", remote_list_name ? remote_list_name : "(null)");
  vorl_debug_printf("Local manifest:    %s\n", local_manifest ? local_manifest : "(null)");
  vorl_debug_printf("Destination path:  %s\n", destination_path ? destination_path : "(null)");
  vorl_debug_printf("Temporary file:    %s\n", temporary_path ? temporary_path : "(null)");
}

// Queues what this pass downloads: every file installed with a wrong size,
// and otherwise only the list's first plain entry and (in beta mode) its
// first "beta" entry, each when the manifest shows it out of date. The list
// is expected newest first; later entries that need an update wait.
int select_records(rym_filesystem_updater* updater, rym_file_entry* records,
                   const char* destination_path, vorl_pointer_list* queue) {
  const bool verbose = verbose_mode != 0;
  int count = 0;
  int first_plain = 1;
  int first_beta = 1;
  for (rym_file_entry* record = records; record; record = record->next) {
    if (!record->name) {
      updater_log_message("Error in run_executable_updater(), got null filename?");
      continue;
    }
    const bool is_beta = strstr(record->name, "beta") != nullptr;
    vorl_fixed_string path;
    if (destination_path && destination_path[0]) {
      path.append(destination_path);
      path.append("/");
    }
    path.append(record->name);

    bool queue_it = false;
    vorl_file_info info;
    const bool is_file = vorl_filename_get_file_info(path.text, &info) && info.is_regular_file;
    if (is_file && info.size != static_cast<int64_t>(record->size)) {
      if (verbose) log_joined("File '", record->name, "' had different expected size, forcing update.");
      queue_it = true;
    } else {
      if (!is_file && verbose) log_joined("No backing file for '", path.text, "'.");
      if (!updater->file_needs_update(record)) {
        if (verbose) log_joined("File '", record->name, "' up to date.");
      } else if (is_beta) {
        // Read per record: a 'B' press during the selection counts from here on.
        if (first_beta && get_beta_test_enable()) {
          queue_it = true;
          if (verbose) log_joined("Found first beta file '", record->name, "'.");
        }
      } else if (first_plain) {
        queue_it = true;
        if (verbose) log_joined("Found first file '", record->name, "'.");
      }
    }
    if (queue_it) {
      queue->add(record);
      ++count;
    }
    if (is_beta)
      first_beta = 0;
    else
      first_plain = 0;
  }
  return count;
}

}  // namespace

void updater_log_message(const char* text) {
  if (vorl_log_level > 0) vorl_debug_printf("%s\n", text ? text : "(null)");
  fflush(nullptr);
}

void updater_message_callback(void* user, const char* text) {
  (void)user;
  if (vorl_log_level > 0) vorl_debug_printf("%s\n", text ? text : "(null)");
}

void updater_fetch_progress_callback(void* user, int done, int total) {
  (void)user;
  // The list's body may come in blocks of a byte each (chunks, or a server
  // that sends a byte at a time): a dot per block would let the server write
  // the log by the megabyte. A dot at the start of a fetch, one for each
  // 64 KiB of body and one at the end keep a fetch, whose body is bounded,
  // under 1,200 dots.
  const bool new_fetch = done == 0 || done < last_fetch_progress;
  const bool dot = new_fetch || done == total || done / fetch_dot_bytes != last_fetch_progress / fetch_dot_bytes;
  last_fetch_progress = done;
  if (dot && vorl_log_level > 0) vorl_debug_printf(done == total ? ".\n" : ".");
  fflush(nullptr);
}

void updater_download_progress_callback(void* user, int done, int total) {
  (void)user;
  if (!verbose_mode) return;
  if (done == total) {
    if (vorl_log_level > 0) vorl_debug_printf(".\n");
    return;
  }
  if (vorl_log_level > 0) vorl_debug_printf(".");
  fflush(nullptr);
}

void updater_progress_callback(void* user, double done, double total) {
  double percent = done * 100.0 / (total > 0 ? total : 1.0);
  // Without a window (a pass run on its own) there is no bar to feed.
  if (user) static_cast<launcher_mw*>(user)->post_download_progress(percent);
  int now = static_cast<int>(time(nullptr));
  if (now == last_progress_print_time) return;
  // In verbose mode the per-download dots take the place of this line.
  if (!verbose_mode && vorl_log_level > 0) vorl_debug_printf("%5.1f%% complete.\n", percent);
  last_progress_print_time = now;
}

int run_executable_updater(void* user, const char* server, const char* root_path,
                           const char* remote_list_name, const char* local_manifest,
                           const char* destination_path, const char* temporary_path) {
  write_verbose_header(server, root_path, remote_list_name, local_manifest, destination_path,
                       temporary_path);

  http_fetch_remote_manifest_data fetch;
  fetch.user_progress_callback = updater_fetch_progress_callback;
  fetch.user_data = nullptr;
  vorl_fixed_string list_path;
  list_path.append(root_path);
  list_path.append("/");
  list_path.append(remote_list_name);
  int records = fetch.fetch(server, server_port, server_uses_tls, list_path.text);
  if (records < 0) {
    log_joined("Error fetching update file '", remote_list_name,
               "' from remote server, aborting update.");
    fetch.free_records();
    return 0;
  }
  if (verbose_mode) {
    vorl_fixed_string text;
    text.append_printf("Retrieved %d records from remote server.", records);
    updater_log_message(text.text);
  }

  rym_filesystem_updater updater;
  updater.message_callback = updater_message_callback;
  updater.user_data = user;
  updater.download_progress_callback = updater_download_progress_callback;
  updater.progress_callback = updater_progress_callback;
  updater.verbose = verbose_mode;
  updater.pause_ms = pause_between_downloads_ms;
  if (!updater.set_destination_path(destination_path)) {
    log_joined("Unable to set download target directory, to '", destination_path,
               "', aborting update.");
    return 0;  // the updater and the fetched records are released on the way out
  }
  if (!updater.set_temporary_file(temporary_path)) {
    log_joined("Unable to access temporary download file '", temporary_path, "', aborting update.");
    return 0;
  }
  if (!updater.load_manifest(local_manifest))
    log_joined("Unable to load local manifest file '", local_manifest, "', creating new.");

  vorl_pointer_list queue;
  queue.init();
  int count = select_records(&updater, fetch.records, destination_path, &queue);
  vorl_fixed_string count_text;
  updater_log_message(rym_files_to_update_text(count, &count_text));
  if (count > 0) {
    last_progress_print_time = static_cast<int>(time(nullptr));
    updater.update_files(server, root_path, &queue);
  }
  queue.destroy();
  return 1;
}

void* executable_updater_thread(void* window) {
  vorl_fixed_string temporary_path;
  temporary_path.append(vorl_client_get_config_directory());
  temporary_path.append("/executables/download.tmp");
  run_executable_updater(window, update_server, server_root_path, remote_list_name_text,
                         local_manifest_path.text, executables_directory.text,
                         temporary_path.text);
  vorl_lock_file_close(updater_lock_fd);
  // Only after the release: what the flag lets happen (the boot replacing the
  // process, a new pass from 'B') must not meet a lock this thread still holds.
  updater_finished = 1;
  return nullptr;
}
