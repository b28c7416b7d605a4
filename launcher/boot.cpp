// The boot of the client: candidates from the local manifest, the
// crash-detect file "bootname.txt", and the exec of each candidate in turn.
#include "launcher/boot.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_state.h"
#include "launcher/settings.h"
#include "support/fixed_string.h"
#include "support/line_reader.h"
#include "support/log.h"
#include "support/priority_queue.h"
#include "support/process.h"
#include "support/unique_file.h"

namespace {

// The crash-detect file's first line is read into this many bytes, so at
// most 1023 characters of a name are compared.
constexpr int boot_name_buffer_size = 1024;

// The first line of the crash-detect file; empty when it is missing or empty.
void read_previous_boot_name(vorl_fixed_string* name) {
  name->clear();
  vorl_unique_file file(fopen(crash_detect_file_path.text, "rbe"));
  if (!file.valid()) return;
  char line[boot_name_buffer_size];
  line[0] = '\0';
  fget_line(file.get(), line, sizeof line);
  name->append(line);
}

void report_no_executables() {
  if (vorl_log_level > 0) vorl_debug_printf("\n");
  if (vorl_log_level > 0) vorl_debug_printf("Sorry, no executables found - cannot start game.\n");
  if (vorl_log_level > 0)
    vorl_debug_printf("This launcher will attempt to download one if you restart it.\n");
  if (vorl_log_level > 0)
    vorl_debug_printf("If this message continues to occur, please notify the game admin.\n");
  if (vorl_log_level > 0) vorl_debug_printf("\n");
}

}  // namespace

int compare_names_descending(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(b), static_cast<const char*>(a));
}

void build_executable_list() {
  if (executable_manifest.load_file(local_manifest_path.text) <= 0) return;
  if (executable_manifest.remove_missing_files(executables_directory.text) <= 0) return;
  vorl_priority_queue queue;
  queue.init(compare_names_descending);
  for (rym_file_entry* entry = executable_manifest.entries; entry; entry = entry->next) {
    if (!entry->name) continue;
    if (get_beta_test_enable() || !strstr(entry->name, "beta")) queue.add(entry->name);
  }
  while (void* name = queue.pop()) executable_list.add(name);
  queue.destroy();
}

void write_crash_detect_file(const char* name) {
  vorl_unique_file file(fopen(crash_detect_file_path.text, "wbe"));
  if (!file.valid()) {
    if (vorl_log_level > 0)
      vorl_debug_printf("write_crash_detect_file(), unable to open file '%s' for writing.\n",
                        crash_detect_file_path.text);
    return;
  }
  fprintf(file.get(), "%s\n", name);
}

void boot_game_client() {
  build_executable_list();
  vorl_fixed_string previous_boot_name;
  read_previous_boot_name(&previous_boot_name);

  const int count = executable_list.count;
  if (count == 0) report_no_executables();
  if (vorl_log_level > 2)
    vorl_debug_printf("Loaded %d entries from current manifest file '%s'.\n", count,
                      local_manifest_path.text);
  for (int i = 0; i < count; ++i) {
    if (vorl_log_level > 1)
      vorl_debug_printf("Got executable filename '%s'.\n",
                        static_cast<const char*>(executable_list.items[i]));
  }

  char option_text[] = "-l";
  char version_text[sizeof launcher_version_text];
  memcpy(version_text, launcher_version_text, sizeof version_text);
  for (int i = 0; i < count; ++i) {
    char* name = static_cast<char*>(executable_list.items[i]);
    // The image that was being started when the last run ended is passed
    // over, whatever the log level, unless it is the only one left.
    if (strcmp(name, previous_boot_name.text) == 0) {
      if (vorl_log_level > 0) vorl_debug_printf("Previous boot of image '%s' failed.\n", name);
      if (count > 1) {
        if (vorl_log_level > 0) vorl_debug_printf("Skipping, will try older images.\n");
        continue;
      }
      if (vorl_log_level > 0) vorl_debug_printf("No other images, retrying.\n");
    }
    // Recorded before the attempt, so a client that dies at start is known
    // to the next run.
    write_crash_detect_file(name);
    vorl_fixed_string path;
    path.append(executables_directory.text);
    path.append("/");
    path.append(name);
    if (vorl_log_level > 2) vorl_debug_printf("Trying executable '%s'.\n", path.text);
    char* const argv[] = {name, option_text, version_text, nullptr};
    vorl_boot_exec_as_started(path.text, argv, launcher_start_state);
    if (vorl_log_level > 0) vorl_debug_printf("Boot exec for filename '%s' failed.\n", path.text);
    if (vorl_log_level > 0) vorl_debug_printf("Trying next in line.\n");
  }

  if (vorl_log_level > 0)
    vorl_debug_printf("Sorry, no valid executables found - cannot start game.\n");
  if (vorl_log_level > 0)
    vorl_debug_printf("If this message continues to occur, please notify the game admin.\n");
}
