// Directory creation, the writable-directory probe and the file tests.
#include "support/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixed_string.h"
#include "support/log.h"
#include "support/random.h"
#include "support/unique_fd.h"
#include "support/unique_file.h"

namespace {

constexpr int log_source = 1;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "xx", 6 random characters, ".qqq": a name no file of ours has.
void append_probe_name(vorl_fixed_string* text) {
  text->append("xx");
  vorl_random_append_base32(*text, 6);
  text->append(".qqq");
}

// Created exclusively and never through a link, so neither a probe nor a
// private file can clobber or write through anything already in the folder.
constexpr int create_anew_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

int stat_path(const char* path, struct stat* st) {
  if (!path) return -1;
  return stat(path, st);
}

}  // namespace

int vorl_recursive_mkdir(const char* path, int mode, vorl_fixed_string* error_text) {
  if (!path) {
    vorl_log("Error in vorl_recursive_mkdir(), NULL path.", 0x4, log_source);
    return 0;
  }
  vorl_fixed_string prefix;
  const char* p = path;
  if (is_separator(*p)) {
    prefix.append_char('/');
    ++p;
  }
  for (;;) {
    vorl_fixed_string component;
    while (*p && !is_separator(*p)) component.append_char(*p++);  // over-long: the rest is dropped
    if (!*p) return 1;  // the last component has no separator after it: never created
    while (is_separator(*p)) ++p;  // runs of separators count as one
    if (component.length == 0) continue;
    prefix.append(component.text);
    if (mkdir(prefix.text, static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      if (error_text) error_text->append(prefix.text);
      return 0;
    }
    prefix.append_char('/');
  }
}

int vorl_create_and_check_writeable_directory(const char* path, int /*mode*/,
                                              vorl_fixed_string* error_text) {
  if (!path) {
    vorl_log("Error in vorl_create_and_check_writeable_directory(), NULL path.", 0x4, log_source);
    return 0;
  }
  vorl_fixed_string probe;
  if (*path) {
    probe.append(path);
    probe.append_char('/');
    // The directory is private to this user whatever the caller asked for.
    if (!vorl_recursive_mkdir(probe.text, 0700, error_text)) return 0;
  }
  append_probe_name(&probe);
  vorl_unique_fd fd(vorl_create_private_file(probe.text));
  if (!fd.valid()) {
    if (error_text) error_text->append(probe.text);
    return 0;
  }
  fd.reset();
  unlink(probe.text);
  return 1;
}

int vorl_check_writeable_folder(int folder) {
  vorl_fixed_string probe;
  append_probe_name(&probe);
  vorl_unique_fd fd(openat(folder, probe.text, create_anew_flags, 0600));
  if (!fd.valid()) return 0;
  fd.reset();
  unlinkat(folder, probe.text, 0);
  return 1;
}

int vorl_create_private_file(const char* path) {
  return open(path, create_anew_flags, 0600);
}

int vorl_current_umask() {
  // The kernel's own status text has it as "Umask:\t0022".
  constexpr int fallback = 077;
  vorl_unique_file status(fopen("/proc/self/status", "re"));
  if (!status.get()) return fallback;
  char line[256];
  while (fgets(line, sizeof line, status.get())) {
    if (strncmp(line, "Umask:", 6) != 0) continue;
    const char* digit = line + 6;
    while (*digit == ' ' || *digit == '\t') ++digit;
    int mask = 0, digits = 0;
    for (; *digit >= '0' && *digit <= '7' && digits < 4; ++digit, ++digits) mask = mask * 8 + (*digit - '0');
    return digits > 0 && (*digit == '\n' || *digit == '\0') ? (mask & 0777) : fallback;
  }
  return fallback;
}

int vorl_filename_get_file_info(const char* path, vorl_file_info* info) {
  if (!info) {
    vorl_log("Error in vorl_filename_get_file_info(), NULL dest.", 0x4, log_source);
    return 0;
  }
  struct stat st;
  if (stat_path(path, &st) != 0) return 0;
  info->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
  info->is_regular_file = S_ISREG(st.st_mode) ? 1 : 0;
  info->size = static_cast<int64_t>(st.st_size);
  info->modification_time = static_cast<int64_t>(st.st_mtime);
  return 1;
}

int vorl_file_exists(const char* path) {
  struct stat st;
  return stat_path(path, &st) == 0 ? 1 : 0;
}

int vorl_is_directory(const char* path) {
  struct stat st;
  return stat_path(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int vorl_is_regular_file(const char* path) {
  struct stat st;
  return stat_path(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

char* vorl_getcwd(char* buffer, int size) {
  return getcwd(buffer, size < 0 ? 0 : static_cast<size_t>(size));
}

int vorl_chdir(const char* path) { return chdir(path); }

int vorl_unlink(const char* path) { return unlink(path); }
