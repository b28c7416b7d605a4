// The filesystem updater: set-up, decisions, the per-file install and the
// manifest's save policy.
#include "updater/filesystem_updater.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/http_downloader.h"
#include "support/files.h"
#include "support/fixed_string.h"
#include "support/line_reader.h"
#include "support/log.h"
#include "support/process.h"
#include "support/thread.h"
#include "support/unique_fd.h"
#include "support/unique_file.h"
#include "updater/remote_manifest_fetch.h"

namespace {

constexpr int kServerPort = 80;
constexpr int kSaveIntervalSeconds = 10;
constexpr int kExcludeLineBuffer = 1024;
constexpr size_t kDigestReadBuffer = 65536;
constexpr int kSha256HexLength = 64;

int32_t now_seconds() { return static_cast<int32_t>(time(nullptr)); }

void replace_copy(char** field, const char* text) {
  vorl_free_and_null(field);
  *field = vorl_strdup(text);
}

// Reads the whole open file and writes its SHA-256 digest as 64 lowercase
// hexadecimal characters and a NUL into hex. Returns 1, or 0 on a read error.
int sha256_hex_of(int fd, char* hex) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context) return 0;
  int ok = EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  unsigned char buffer[kDigestReadBuffer];
  while (ok) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = 0;
    if (got <= 0) break;
    ok = EVP_DigestUpdate(context, buffer, static_cast<size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (ok) ok = EVP_DigestFinal_ex(context, digest, &digest_length);
  EVP_MD_CTX_free(context);
  if (!ok || digest_length * 2 != kSha256HexLength) return 0;
  static const char kDigits[] = "0123456789abcdef";
  for (unsigned i = 0; i < digest_length; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0xf];
  }
  hex[kSha256HexLength] = '\0';
  return 1;
}

// A download passes only when the file has exactly the listed size and its
// digest text equals the listed token.
int download_matches_entry(const char* path, const rym_file_entry* entry) {
  vorl_unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size != static_cast<off_t>(entry->size))
    return 0;
  char hex[kSha256HexLength + 1];
  return sha256_hex_of(fd.get(), hex) && entry->hash && strcmp(hex, entry->hash) == 0;
}

// Puts the file's bytes on disk before it is renamed into place, so that the
// name never points at a file whose contents could still be lost.
int flush_to_disk(const char* path) {
  vorl_unique_fd fd(open(path, O_RDONLY | O_CLOEXEC));
  return fd.valid() && fsync(fd.get()) == 0;
}

// rename refuses to replace a folder; that is the one case in which the old
// version is what stands in the way.
bool old_version_blocks(int error) { return error == EISDIR || error == ENOTEMPTY || error == EEXIST; }

// Most messages are a text, a name and a closing text.
void send_composed(rym_filesystem_updater* updater, const char* before, const char* name, const char* after) {
  vorl_fixed_string text;
  text.append(before);
  text.append(name);
  text.append(after);
  updater->send_message(text.text);
}

// The "Loaded %d entries from ... file '" messages of the two loaders.
void send_loaded(rym_filesystem_updater* updater, const char* format, int count, const char* path) {
  vorl_fixed_string text;
  text.append_printf(format, count);
  text.append(path);
  text.append("'.");
  updater->send_message(text.text);
}

// The settings that both update_files and run need; each sends its message
// when missing.
int has_temporary_path(rym_filesystem_updater* updater) {
  if (updater->temporary_path) return 1;
  updater->send_message("No temporary download filename set.");
  return 0;
}

int has_destination_path(rym_filesystem_updater* updater) {
  if (updater->destination_path) return 1;
  updater->send_message("No destination path set to store downloaded files.");
  return 0;
}

}  // namespace

rym_filesystem_updater::rym_filesystem_updater() { clear_exclude_list(); }

rym_filesystem_updater::~rym_filesystem_updater() {
  vorl_free_and_null(&manifest_path);
  vorl_free_and_null(&temporary_path);
  vorl_free_and_null(&destination_path);
  free_exclude_list();
}

void rym_filesystem_updater::send_message(const char* text) {
  if (message_callback) message_callback(user_data, text);
}

void rym_filesystem_updater::mark_manifest_saved() {
  manifest_dirty = 0;
  last_save_time = now_seconds();
}

void rym_filesystem_updater::clear_exclude_list() { exclude_list = nullptr; }

void rym_filesystem_updater::free_exclude_list() {
  while (exclude_list) {
    rym_file_entry* entry = exclude_list;
    exclude_list = entry->next;
    delete entry;
  }
}

void rym_filesystem_updater::manifest_save_failed() {
  send_message("Error - unable to save manifest file.  Bailing out.");
  // Runs on the updater thread: exit() would run static destructors under the
  // feet of the main thread, so the process ends without them.
  vorl_exit_now(1);
}

int rym_filesystem_updater::set_destination_path(const char* directory) {
  replace_copy(&destination_path, directory);
  return destination_path && check_destination_path();
}

int rym_filesystem_updater::check_destination_path() {
  return destination_path && vorl_create_and_check_writeable_directory(destination_path, 0700, nullptr);
}

int rym_filesystem_updater::set_temporary_file(const char* path) {
  replace_copy(&temporary_path, path);
  return check_temporary_file();
}

int rym_filesystem_updater::check_temporary_file() {
  if (!temporary_path) return 0;
  if (!vorl_recursive_mkdir(temporary_path, 0700, nullptr)) return 0;
  vorl_unique_file file(fopen(temporary_path, "wbe"));
  return file.get() != nullptr;
}

int rym_filesystem_updater::load_manifest(const char* path) {
  replace_copy(&manifest_path, path);
  int count = manifest.load_file(path);
  if (count < 0) return 0;
  if (verbose) send_loaded(this, "Loaded %d entries from current manifest file '", count, path);
  if (count > 100) {
    vorl_fixed_string text;
    text.append_printf("Checking %d files for updates...", count);
    send_message(text.text);
  }
  files_loaded = count;
  int kept = manifest.remove_missing_files(destination_path);
  if (kept < count && verbose) {
    vorl_fixed_string text;
    text.append_printf("Some files were deleted.  Only %d entries remain.", kept);
    send_message(text.text);
  }
  files_remaining = kept;
  return 1;
}

int rym_filesystem_updater::read_exclude_manifest(const char* path) {
  vorl_unique_file file(path ? fopen(path, "rbe") : nullptr);
  if (!file.get()) return -1;
  free_exclude_list();
  rym_file_entry** tail = &exclude_list;
  int count = 0;
  char line[kExcludeLineBuffer];
  while (fget_line(file.get(), line, kExcludeLineBuffer) > 0) {
    const char* name = line;
    while (*name == ' ' || *name == '\t') ++name;
    if (*name == '\0' || *name == '#') continue;
    rym_file_entry* entry = new rym_file_entry;
    entry->name = vorl_strdup(name);
    *tail = entry;
    tail = &entry->next;
    ++count;
  }
  return count;
}

int rym_filesystem_updater::load_exclude_manifest(const char* path) {
  int count = read_exclude_manifest(path);
  if (count < 0) return 0;
  if (verbose) send_loaded(this, "Loaded %d entries from current exclude manifest file '", count, path);
  return 1;
}

int rym_filesystem_updater::check_file(const rym_file_entry* entry) {
  const rym_file_entry* known = manifest.find(entry);
  if (known && known->size == entry->size && known->hash && entry->hash &&
      strcmp(known->hash, entry->hash) == 0)
    return 0;
  if (!verbose) return 1;
  vorl_fixed_string text;
  if (known) {
    text.append_printf("Expected %8d, ", static_cast<int>(entry->size));
    text.append(entry->hash);
    send_message(text.text);
    text.clear();
    text.append_printf("Previous %8d, ", static_cast<int>(known->size));
    text.append(known->hash);
    text.append(" - file '");
    text.append(entry->name);
    text.append("'");
    send_message(text.text);
  } else {
    send_composed(this, "File '", entry->name, "' missing, should update.");
  }
  return 1;
}

int rym_filesystem_updater::file_needs_update(const rym_file_entry* entry) {
  if (!check_file(entry)) return 0;
  return filter_callback ? filter_callback(entry->name) : 1;
}

int rym_filesystem_updater::is_excluded(const rym_file_entry* entry) {
  for (const rym_file_entry* excluded = exclude_list; excluded; excluded = excluded->next)
    if (strcmp(excluded->name, entry->name) == 0) return 1;
  return 0;
}

void rym_filesystem_updater::download_progress(void* user, int done, int total) {
  auto* self = static_cast<rym_filesystem_updater*>(user);
  if (self->download_progress_callback) self->download_progress_callback(self->user_data, done, total);
  if (done == total) {
    self->current_file_bytes = 0;
    return;
  }
  self->current_file_bytes = done;
  self->report_progress();
}

void rym_filesystem_updater::forward_download_progress(void* user, int done, int total) {
  auto* self = static_cast<rym_filesystem_updater*>(user);
  if (self->download_progress_callback) self->download_progress_callback(self->user_data, done, total);
}

void rym_filesystem_updater::report_progress() {
  save_manifest_if_due();
  progress_bytes = bytes_processed + current_file_bytes;
  if (progress_callback) progress_callback(user_data, progress_bytes, total_bytes);
}

void rym_filesystem_updater::save_manifest_if_due() {
  int32_t now = now_seconds();
  if (!manifest_dirty) {
    last_save_time = now;
    return;
  }
  if (now <= last_save_time + kSaveIntervalSeconds) return;
  save_manifest_now("Saving file manifest.");
}

void rym_filesystem_updater::save_manifest_now(const char* note) {
  if (verbose) send_message(note);
  if (!manifest.save_file(manifest_path)) manifest_save_failed();
  mark_manifest_saved();
}

void rym_filesystem_updater::save_manifest_final() {
  if (manifest_dirty) save_manifest_now("Saving file manifest due to completion.");
}

int rym_filesystem_updater::download_file(const char* host, const char* root, const char* name) {
  vorl_http_downloader downloader;
  downloader.progress_callback = download_progress;
  downloader.user_data = this;
  downloader.set_connection(host, kServerPort, 0);
  vorl_fixed_string path;
  path.append(root);
  if (name[0] != '/') path.append("/");
  path.append(name);
  if (verbose) send_composed(this, "Starting download of file '", path.text, "'.");
  return downloader.download(host, path.text, temporary_path);
}

int rym_filesystem_updater::update_files(const char* host, const char* root, vorl_pointer_list* entries) {
  if (!has_temporary_path(this)) return RYM_UPDATE_NO_TEMPORARY_FILE;
  if (!check_temporary_file()) {
    send_message("Temporary file unwriteable.");
    return RYM_UPDATE_NOT_WRITABLE;
  }
  if (!has_destination_path(this)) return RYM_UPDATE_NO_DESTINATION;
  if (!vorl_create_and_check_writeable_directory(destination_path, 0700, nullptr)) {
    send_message("Download base path appears to be unwriteable.");
    return RYM_UPDATE_NOT_WRITABLE;
  }

  for (int i = 0; i < entries->count; ++i)
    total_bytes += static_cast<const rym_file_entry*>(entries->items[i])->size;
  files_to_update = entries->count;
  // Changes made before the pass (the prune of load_manifest) are written
  // only when the pass installs a file.
  mark_manifest_saved();

  for (int i = 0; i < entries->count; ++i) {
    const rym_file_entry* entry = static_cast<const rym_file_entry*>(entries->items[i]);
    vorl_fixed_string target;
    if (destination_path[0]) {
      target.append(destination_path);
      target.append("/");
    }
    target.append(entry->name);
    if (verbose) send_composed(this, "Updating file '", entry->name, "'.");
    if (!vorl_recursive_mkdir(target.text, 0700, nullptr)) {
      send_composed(this, "Unable to update file '", entry->name, "' - cannot create directory.");
      ++other_failures;
      continue;
    }
    int downloaded = download_file(host, root, entry->name);
    bytes_processed += entry->size;
    if (verbose) {
      vorl_fixed_string text;
      text.append_printf("Received %10.0f / %10.0f bytes.", bytes_processed, total_bytes);
      send_message(text.text);
    }
    const char* failure = nullptr;
    if (!downloaded || !download_matches_entry(temporary_path, entry)) {
      failure = "' - download failed.";
      ++download_failures;
    } else if (!flush_to_disk(temporary_path) || rename(temporary_path, target.text) != 0) {
      // The checked file replaces the installed one in one step, so the old
      // version stays whole until the new one is in place.
      failure = old_version_blocks(errno) ? "' - cannot remove old version." : "' - cannot write new version.";
      ++other_failures;
    }
    if (failure) {
      send_composed(this, "Unable to update file '", entry->name, failure);
    } else {
      manifest.add_or_update(entry);
      bytes_updated += entry->size;
      ++files_updated;
      manifest_dirty = 1;
      report_progress();
    }
    if (pause_ms > 0) vorl_sleep_ms(pause_ms);
  }
  save_manifest_final();
  return RYM_UPDATE_OK;
}

int rym_filesystem_updater::run(const char* host, const char* root, const char* list_name) {
  if (!manifest_path) {
    send_message("No manifest filename set.");
    return RYM_UPDATE_NO_MANIFEST;
  }
  if (!has_temporary_path(this)) return RYM_UPDATE_NO_TEMPORARY_FILE;
  if (!has_destination_path(this)) return RYM_UPDATE_NO_DESTINATION;

  http_fetch_remote_manifest_data list;
  list.user_data = this;
  list.user_progress_callback = forward_download_progress;
  vorl_fixed_string list_path;
  list_path.append(root);
  list_path.append("/");
  list_path.append(list_name);
  int count = list.fetch(host, kServerPort, 0, list_path.text);
  if (count < 0) {
    send_composed(this, "Error fetching update file '", list_name, "' from remote server, aborting update.");
    list.free_records();
    return RYM_UPDATE_FETCH_FAILED;
  }
  records_retrieved = count;
  if (verbose) {
    vorl_fixed_string text;
    text.append_printf("Retrieved %d records from remote server.", count);
    send_message(text.text);
  }

  vorl_pointer_list selected;
  selected.init();
  for (rym_file_entry* entry = list.records; entry; entry = entry->next) {
    if (is_excluded(entry)) {
      send_composed(this, "Skipping file '", entry->name, "'.");
      ++files_skipped;
    } else if (file_needs_update(entry)) {
      selected.add(entry);
    }
  }

  files_to_update = selected.count;
  int result = RYM_UPDATE_OK;
  if (selected.count == 0) {
    if (verbose) send_message("Everything appears to be up to date already.");
  } else {
    if (selected.count == 1) {
      send_message("One file to update.");
    } else {
      vorl_fixed_string text;
      text.append_printf("%d files to update.", selected.count);
      send_message(text.text);
    }
    result = update_files(host, root, &selected);
  }
  selected.destroy();
  list.free_records();
  return result;
}
