// Keeps a folder of files up to date with the server's file list: decides what
// to fetch, downloads each file into one temporary file, checks its size and
// SHA-256 digest, installs it in one step and keeps the local manifest saved.
#pragma once
#include <cstdint>
#include <cstdio>

#include "support/fixed_string.h"
#include "support/pointer_list.h"
#include "support/unique_fd.h"
#include "updater/file_manifest.h"

// Result codes of update_files and run.
enum {
  RYM_UPDATE_OK = 0,
  RYM_UPDATE_NO_TEMPORARY_FILE = 1,
  RYM_UPDATE_NO_DESTINATION = 2,
  RYM_UPDATE_NO_MANIFEST = 3,
  RYM_UPDATE_FETCH_FAILED = 4,
  RYM_UPDATE_NOT_WRITABLE = 5,
};

// The update lock in the destination folder that the launcher and rym_update
// hold for a whole pass, so that two passes never share one folder.
constexpr char rym_update_lock_name[] = "lock.tmp";

// The text that announces how many files a pass will fetch: "Everything
// appears to be up to date already.", "One file to update." or "N files to
// update.". Written into text, which is returned.
const char* rym_files_to_update_text(int count, vorl_fixed_string* text);

// What one download left behind: the temporary file it made, held open
// (invalid when it made none), and the body bytes written to it.
struct rym_download_outcome {
  vorl_unique_fd file;
  int received = 0;
};

struct rym_filesystem_updater {
  rym_file_entry* exclude_list = nullptr;  // entries with only a name; owned
  rym_file_manifest manifest;
  char* manifest_path = nullptr;
  char* temporary_path = nullptr;
  char* destination_path = nullptr;
  int manifest_dirty = 0;
  int32_t last_save_time = 0;  // seconds since the epoch
  int verbose = 0;
  int pause_ms = 0;
  double current_file_bytes = 0;
  void* user_data = nullptr;
  void (*download_progress_callback)(void* user, int done, int total) = nullptr;
  void (*progress_callback)(void* user, double done, double total) = nullptr;
  void (*message_callback)(void* user, const char* text) = nullptr;
  int (*filter_callback)(const char* name) = nullptr;
  int files_loaded = 0;
  int files_remaining = 0;
  int records_retrieved = 0;
  int files_skipped = 0;
  int files_to_update = 0;
  int files_updated = 0;
  int download_failures = 0;
  int other_failures = 0;
  double total_bytes = 0;
  double bytes_processed = 0;
  double progress_bytes = 0;
  double bytes_updated = 0;
  double bytes_received = 0;  // body bytes that reached the temporary file
  // The pass has saved the manifest without the entries it may replace.
  int held_entries_saved = 0;

  rym_filesystem_updater();
  ~rym_filesystem_updater();
  rym_filesystem_updater(const rym_filesystem_updater&) = delete;
  rym_filesystem_updater& operator=(const rym_filesystem_updater&) = delete;

  // Set-up; call set_destination_path before load_manifest, which prunes
  // the manifest against the destination. When the two setters and the two
  // checks return 0, errno says why (the mkdir, probe, removal or open that
  // failed, or EPERM for a temporary file's folder that others may write).
  int set_destination_path(const char* directory);
  int set_temporary_file(const char* path);
  int check_temporary_file();
  // Whether the temporary file's folder keeps it the pass's own: no other
  // user may write that folder or one above it (a sticky one such as /tmp
  // aside), or he could rename a file of his over the download between its
  // check and its install. 1, or 0 with the reason in *why when given;
  // check_temporary_file refuses the same folder.
  int check_temporary_folder(vorl_fixed_string* why);
  int check_destination_path();
  int load_manifest(const char* path);
  int load_exclude_manifest(const char* path);
  // The same from a stream its owner has opened, read as the file would be;
  // path only names it in the message. For an exclude file that can be read
  // only once, as a pipe can. 0 for a NULL stream.
  int load_exclude_manifest(FILE* file, const char* path);
  int read_exclude_manifest(const char* path);

  // Deciding.
  int check_file(const rym_file_entry* entry);
  int file_needs_update(const rym_file_entry* entry);
  int is_excluded(const rym_file_entry* entry);

  // Updating. entries is a list of rym_file_entry pointers that stay the
  // caller's. Both return one of the result codes above.
  int update_files(const char* host, const char* root, vorl_pointer_list* entries);
  int run(const char* host, const char* root, const char* list_name);
  // max_bytes: the most body bytes accepted (the entry's size), -1 for any.
  // *outcome, when given, gets what the download left behind.
  int download_file(const char* host, const char* root, const char* name, int max_bytes = -1,
                    rym_download_outcome* outcome = nullptr);

  // Small operations.
  void send_message(const char* text);
  void mark_manifest_saved();
  void report_progress();
  void save_manifest_if_due();
  void save_manifest_final();
  // Saves at once (note is the verbose message); a failure ends the process.
  void save_manifest_now(const char* note);
  void clear_exclude_list();
  void free_exclude_list();
  void manifest_save_failed();
  // Makes a held-back manifest entry count again once its file is known to
  // be untouched.
  void release_held_entry(const rym_file_entry* entry);
  // Removes what stands at the temporary file's name when this process's
  // user made it (a file, a link, a fifo: removing a name never writes
  // through it); what another user put there stays as it is. 1 when nothing
  // stands there any more, else 0 with errno (EEXIST for another user's).
  int remove_own_temporary_file();

  // The downloader's progress callback, and the one run gives the list fetch;
  // user is the updater.
  static void download_progress(void* user, int done, int total);
  static void forward_download_progress(void* user, int done, int total);
};
