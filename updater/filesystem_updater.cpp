// The filesystem updater: set-up, decisions, the per-file install and the
// manifest's save policy.
#include "updater/filesystem_updater.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "net/http_downloader.h"
#include "support/config_dir.h"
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

// The finished download, opened once for its judgement, its digest and its
// flush to disk. It passes only as the very file the download made (the same
// device and inode), a regular file of one name, of exactly the listed size
// and with the listed digest. Judged by its identity and not by its owner or
// mode bits, which a filesystem that shows modes of its own (vfat, a CIFS
// share, bindfs) makes up: nothing put at the name since, whoever made it, is
// installed. The open follows no link and waits for no writer at a fifo. The
// descriptor, or -1 when the file does not pass.
int open_checked_download(const char* path, const rym_download_outcome& made, const rym_file_entry* entry) {
  struct stat own;
  if (!made.file.valid() || fstat(made.file.get(), &own) != 0) return -1;
  vorl_unique_fd fd(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (!fd.valid() || fstat(fd.get(), &info) != 0 || info.st_dev != own.st_dev || info.st_ino != own.st_ino ||
      !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_size != static_cast<off_t>(entry->size))
    return -1;
  char hex[kSha256HexLength + 1];
  if (!sha256_hex_of(fd.get(), hex) || !entry->hash || strcmp(hex, entry->hash) != 0) return -1;
  return fd.release();
}

// Gives the checked file the mode an installed file gets. A filesystem that
// keeps modes of its own (vfat or exFAT refuse any change to what the mount
// shows) may refuse it: then the file stays as the mount shows every file,
// which is fine as long as it lets no one but the user write it.
bool give_installed_mode(int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0) return true;
  const int error = errno;
  struct stat info;
  if (error == EPERM && fstat(fd, &info) == 0 && (info.st_mode & 022) == 0) return true;
  errno = error;
  return false;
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

// The last component of path.
const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The folder part of path as written: "." when it has none.
vorl_fixed_string folder_part(const char* path) {
  vorl_fixed_string part;
  const char* base = base_name(path);
  if (base == path) part.set(".");
  else if (base == path + 1) part.set("/");
  else
    for (const char* c = path; c < base - 1; ++c) part.append_char(*c);
  return part;
}

// The folder part of path (the working directory when it has none), with
// links and "." resolved into folder; false when that folder does not exist.
bool resolve_folder(const char* path, vorl_fixed_string& folder) {
  const vorl_fixed_string part = folder_part(path);
  char resolved[PATH_MAX];
  if (!realpath(part.text, resolved)) return false;
  folder.set(resolved);
  return true;
}

// The files the updater itself keeps, which no listed name may replace: the
// manifest and the temporary files its save makes beside it ("name." and six
// characters), the download's temporary file and the update lock.
class own_files {
 public:
  own_files(const char* manifest, const char* temporary, const char* destination) {
    if (manifest && resolve_folder(manifest, manifest_folder_)) manifest_base_ = base_name(manifest);
    if (temporary && resolve_folder(temporary, temporary_folder_)) temporary_base_ = base_name(temporary);
    vorl_fixed_string lock;
    lock.append(destination);
    lock.append("/");
    lock.append(rym_update_lock_name);
    has_lock_folder_ = resolve_folder(lock.text, lock_folder_);
  }

  bool holds(const char* target) const {
    const char* base = base_name(target);
    bool manifest_name = manifest_base_ && (strcmp(base, manifest_base_) == 0 || is_manifest_save(base));
    bool temporary_name = temporary_base_ && strcmp(base, temporary_base_) == 0;
    bool lock_name = has_lock_folder_ && strcmp(base, rym_update_lock_name) == 0;
    // Only a name that could be one of them costs a look at its folder.
    if (!manifest_name && !temporary_name && !lock_name) return false;
    vorl_fixed_string folder;
    if (!resolve_folder(target, folder)) return false;
    return (manifest_name && strcmp(folder.text, manifest_folder_.text) == 0) ||
           (temporary_name && strcmp(folder.text, temporary_folder_.text) == 0) ||
           (lock_name && strcmp(folder.text, lock_folder_.text) == 0);
  }

 private:
  bool is_manifest_save(const char* base) const {
    size_t length = strlen(manifest_base_);
    return strlen(base) == length + 7 && strncmp(base, manifest_base_, length) == 0 && base[length] == '.';
  }

  vorl_fixed_string manifest_folder_, temporary_folder_, lock_folder_;
  const char* manifest_base_ = nullptr;
  const char* temporary_base_ = nullptr;
  bool has_lock_folder_ = false;
};

// A name the pass refuses for its entry, with the reason's tail, or NULL.
const char* refusal_of(const own_files& own, const char* name, const char* target) {
  size_t length = strlen(name);
  if (length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\')) return "' - not a file name.";
  if (own.holds(target)) return "' - the name belongs to the updater's own files.";
  return nullptr;
}

// Replaces the updater's exclude list with the names of the stream's lines,
// in their order; their count.
int read_exclude_lines(rym_filesystem_updater* updater, FILE* file) {
  updater->free_exclude_list();
  rym_file_entry** tail = &updater->exclude_list;
  int count = 0;
  char line[kExcludeLineBuffer];
  while (fget_line(file, line, kExcludeLineBuffer) > 0) {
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
  if (!check_temporary_folder(nullptr)) {
    errno = EPERM;
    return 0;
  }
  // Made anew and private, as each download makes it: the pass writes only a
  // file it made itself, never one that stands at the name, wherever a link
  // there leads and whoever put it there.
  if (!remove_own_temporary_file()) return 0;
  vorl_unique_fd file(vorl_create_private_file(temporary_path));
  return file.valid();
}

int rym_filesystem_updater::check_temporary_folder(vorl_fixed_string* why) {
  if (!temporary_path) return 0;
  // The install renames the checked file by its name, which is safe only
  // while no one else can put another file at that name: a folder others
  // may write lets them rename theirs over it while the check reads it.
  return vorl_check_folder_keeps_entries(folder_part(temporary_path).text, why);
}

int rym_filesystem_updater::remove_own_temporary_file() {
  struct stat info;
  if (lstat(temporary_path, &info) != 0) return errno == ENOENT;
  if (info.st_uid != geteuid()) {
    errno = EEXIST;
    return 0;
  }
  // Removing a name never writes through it, whatever it is.
  return unlink(temporary_path) == 0 || errno == ENOENT;
}

int rym_filesystem_updater::load_manifest(const char* path) {
  replace_copy(&manifest_path, path);
  int count = manifest.load_file(path);
  if (count < 0) {
    // A manifest that did not load whole vouches for nothing, not even the
    // entries before its bad line: every listed file is checked again.
    manifest.clear();
    return 0;
  }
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
  return read_exclude_lines(this, file.get());
}

int rym_filesystem_updater::load_exclude_manifest(const char* path) {
  int count = read_exclude_manifest(path);
  if (count < 0) return 0;
  if (verbose) send_loaded(this, "Loaded %d entries from current exclude manifest file '", count, path);
  return 1;
}

int rym_filesystem_updater::load_exclude_manifest(FILE* file, const char* path) {
  if (!file) return 0;
  int count = read_exclude_lines(this, file);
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

int rym_filesystem_updater::download_file(const char* host, const char* root, const char* name, int max_bytes,
                                          rym_download_outcome* outcome) {
  vorl_http_downloader downloader;
  downloader.progress_callback = download_progress;
  downloader.user_data = this;
  // A body longer than its listed size can never pass the check: it fails at
  // the first byte too many, before it can fill the disk.
  downloader.max_body_bytes = max_bytes;
  downloader.create_private_destination = 1;
  downloader.set_connection(host, kServerPort, 0);
  vorl_fixed_string path;
  path.append(root);
  if (name[0] != '/') path.append("/");
  path.append(name);
  if (verbose) send_composed(this, "Starting download of file '", path.text, "'.");
  // What the pass left at the name goes, so the download can make the file
  // anew; what another user put there stays, and fails the download.
  remove_own_temporary_file();
  int result = downloader.download(host, path.text, temporary_path);
  if (outcome) {
    outcome->file = std::move(downloader.created);
    outcome->received = outcome->file.valid() ? downloader.received : 0;
  }
  return result;
}

void rym_filesystem_updater::release_held_entry(const rym_file_entry* entry) {
  rym_file_entry* held = manifest.find(entry);
  if (!held || !held->held_back) return;
  held->held_back = 0;
  // Saved without it already: the next save must bring it back.
  if (held_entries_saved) manifest_dirty = 1;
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

  // The way package managers mark a package half-installed before they
  // unpack it: every installed file this pass may replace loses its entry in
  // the saved manifest before the first replacement, and gets an entry again
  // once it is installed or known to be untouched. A pass cut off in between
  // leaves those files unlisted, so the next pass checks them, whatever the
  // server lists by then.
  int held = 0;
  for (int i = 0; i < entries->count; ++i) {
    const rym_file_entry* entry = static_cast<const rym_file_entry*>(entries->items[i]);
    total_bytes += entry->size;
    rym_file_entry* installed = manifest.find(entry);
    if (installed && !installed->held_back) {
      installed->held_back = 1;
      ++held;
    }
  }
  held_entries_saved = 0;
  files_to_update = entries->count;
  // Changes made before the pass (the prune of load_manifest) are written
  // only when the pass installs a file.
  mark_manifest_saved();
  const own_files own(manifest_path, temporary_path, destination_path);
  // The temporary file is the user's alone while it is written and judged.
  // Once it has passed, it is given what a file the user made would get, but
  // never a write bit for anyone else: the clients others run from the
  // folder stay readable as the umask lets them, and only the user, who
  // installs them, can change them.
  const mode_t installed_mode = static_cast<mode_t>(0644 & ~vorl_current_umask());

  for (int i = 0; i < entries->count; ++i) {
    const rym_file_entry* entry = static_cast<const rym_file_entry*>(entries->items[i]);
    vorl_fixed_string target;
    if (destination_path[0]) {
      target.append(destination_path);
      target.append("/");
    }
    target.append(entry->name);
    if (verbose) send_composed(this, "Updating file '", entry->name, "'.");
    const char* refused = refusal_of(own, entry->name, target.text);
    if (refused) {
      send_composed(this, "Unable to update file '", entry->name, refused);
      ++other_failures;
      release_held_entry(entry);
      continue;
    }
    // A negative listed size never matches a file: such an entry accepts no byte.
    rym_download_outcome made;
    int downloaded = download_file(host, root, entry->name, entry->size < 0 ? 0 : entry->size, &made);
    bytes_processed += entry->size;
    // Only bytes that reached a file the download made were received: none
    // when it made none.
    bytes_received += made.received;
    if (verbose && made.file.valid()) {
      vorl_fixed_string text;
      text.append_printf("Received %10.0f / %10.0f bytes.", bytes_received, total_bytes);
      send_message(text.text);
    }
    const char* failure = nullptr;
    vorl_unique_fd checked(downloaded ? open_checked_download(temporary_path, made, entry) : -1);
    if (!checked.valid()) {
      failure = "' - download failed.";
      ++download_failures;
    } else if (!vorl_recursive_mkdir(target.text, 0700, nullptr)) {
      // Folders only for a file that has arrived and passed its check.
      failure = "' - cannot create directory.";
      ++other_failures;
    } else {
      if (held && !held_entries_saved) {
        save_manifest_now("Saving file manifest.");
        held_entries_saved = 1;
      }
      if (!give_installed_mode(checked.get(), installed_mode) || fsync(checked.get()) != 0 ||
          rename(temporary_path, target.text) != 0) {
        // The checked file, on disk, replaces the installed one in one step,
        // so the old version stays whole until the new one is in place.
        failure = old_version_blocks(errno) ? "' - cannot remove old version." : "' - cannot write new version.";
        ++other_failures;
      }
    }
    if (failure) {
      send_composed(this, "Unable to update file '", entry->name, failure);
      // Its room is given back at once: on a nearly full disk the manifest's
      // save needs it.
      remove_own_temporary_file();
      release_held_entry(entry);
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

const char* rym_files_to_update_text(int count, vorl_fixed_string* text) {
  text->clear();
  if (count == 0)
    text->append("Everything appears to be up to date already.");
  else if (count == 1)
    text->append("One file to update.");
  else
    text->append_printf("%d files to update.", count);
  return text->text;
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
  vorl_fixed_string count_text;
  rym_files_to_update_text(selected.count, &count_text);
  if (selected.count == 0) {
    if (verbose) send_message(count_text.text);
  } else {
    send_message(count_text.text);
    result = update_files(host, root, &selected);
  }
  selected.destroy();
  list.free_records();
  return result;
}
