// The hand-over to the game client: the installed image whose name sorts
// highest replaces the launcher's process, passing over the one whose start
// failed last time (named in the crash-detect file) when another exists.
#pragma once

// strcmp(b, a): a priority queue with it pops names in descending byte order.
int compare_names_descending(const void* a, const void* b);
// Loads the local manifest into executable_manifest, drops the images that
// are missing or of another size, and fills executable_list with the names,
// highest first (names containing "beta" only in beta mode).
void build_executable_list();
// The boot pass; returns only when no image was started. The caller then
// closes the window, which ends the launcher.
void boot_game_client();
// Records name as the image about to be started, replacing the file.
void write_crash_detect_file(const char* name);
