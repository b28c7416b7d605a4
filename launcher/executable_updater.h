// One update pass of the client executables on the "executable updater"
// thread: fetch the server's list, choose what to download, hand it to the
// filesystem updater, then release the update lock and say the pass is over.
#pragma once

// The thread's entry; window is the launcher_mw that shows the progress.
// Releases the update lock, then sets updater_finished. Returns NULL.
void* executable_updater_thread(void* window);

// One pass. user is handed back to updater_progress_callback (the window, or
// NULL for none). 1 after a pass, also when nothing needed an update; 0 when
// the list fetch failed or the destination folder or temporary file is unusable.
int run_executable_updater(void* user, const char* server, const char* root_path,
                           const char* remote_list_name, const char* local_manifest,
                           const char* destination_path, const char* temporary_path);

// Writes text and a line feed to the log, then flushes every output stream.
void updater_log_message(const char* text);
// The filesystem updater's message callback; user is not used.
void updater_message_callback(void* user, const char* text);
// The list fetch's progress: a dot per call, a line end at the end.
void updater_fetch_progress_callback(void* user, int done, int total);
// Each download's progress, shown only in verbose mode.
void updater_download_progress_callback(void* user, int done, int total);
// The pass's overall progress: the window's bar (when user is not NULL) and
// a percentage line at most once per second outside verbose mode.
void updater_progress_callback(void* user, double done, double total);
