// The local manifest: its entries, its table by name, the shared line parser
// and the manifest file's reader and writer.
#include "updater/file_manifest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "support/files.h"
#include "support/fixed_string.h"
#include "support/line_reader.h"
#include "support/log.h"
#include "support/unique_file.h"
#include "support/hash.h"
#include "support/words.h"

namespace {

constexpr int kLogSyntax = 16;
constexpr int kLogShortHash = 32;
constexpr int kSourceUpdater = 12;
constexpr int kHashCheckedLength = 10;
constexpr int kFieldMax = 5999;
constexpr int kLineBuffer = 1024;
// Tokens shorter than this are suspicious: no digest worth the name is so short.
constexpr size_t kShortHashLength = 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_word(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void log_syntax_error(const char* source, const char* problem, const char* line) {
  vorl_fixed_string text;
  text.append("Syntax error in ");
  text.append(source);
  text.append(problem);
  vorl_log(text.text, kLogSyntax, kSourceUpdater);
  vorl_log(line, kLogSyntax, kSourceUpdater);
}

// A name is left out when it would reach outside the install folder: an
// absolute path, or a ".." component. Backslashes count as separators too,
// because the folder maker splits paths at them. So is a name holding a
// control byte: a carriage return would end its manifest line early when the
// line is read back (and could plant an entry for another file), and no such
// name travels unchanged in a request path.
bool is_unsafe_name(const char* name) {
  if (name[0] == '/') return true;
  const char* start = name;
  for (const char* p = name;; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c >= 0x01 && c <= 0x1f) || c == 0x7f) return true;
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
      if (*p == '\0') return false;
      start = p + 1;
    }
  }
}

// The entry's line in a saved manifest ("%s %10d %s") must come back whole
// through the line readers, or the file would be fetched again every pass.
bool line_too_long_to_read_back(size_t hash_length, int size, const char* name) {
  // The characters "%10d" writes: the digits and a sign, at least ten.
  size_t size_length = size < 0 ? 2 : 1;
  for (long long rest = size < 0 ? -static_cast<long long>(size) : size; rest >= 10; rest /= 10) ++size_length;
  if (size_length < 10) size_length = 10;
  return hash_length + 1 + size_length + 1 + strlen(name) > static_cast<size_t>(rym_file_manifest::max_line_length);
}

rym_file_entry* new_entry(const char* name, const char* hash, int32_t size) {
  rym_file_entry* entry = new rym_file_entry;
  entry->name = vorl_strdup(name);
  entry->hash = vorl_strdup(hash);
  entry->size = size;
  return entry;
}

}  // namespace

void rym_file_entry::free_strings() {
  vorl_free_and_null(&name);
  vorl_free_and_null(&hash);
}

void rym_file_entry::set_hash(const char* new_hash) {
  vorl_free_and_null(&hash);
  hash = vorl_strdup(new_hash);
}

int rym_parse_manifest_line(const char* source, const char* line, rym_file_entry** out) {
  *out = nullptr;
  const char* p = line;
  while (is_blank(*p)) ++p;
  if (*p == '\0' || *p == '#') return 1;

  for (int i = 0; i < kHashCheckedLength; ++i) {
    if (!is_lower_hex(p[i])) {
      log_syntax_error(source, " - bad or missing hash field for line:", line);
      return 0;
    }
  }
  char hash[kFieldMax + 1];
  int hash_length = 0;
  while (!ends_word(p[hash_length]) && hash_length < kFieldMax) {
    hash[hash_length] = p[hash_length];
    ++hash_length;
  }
  hash[hash_length] = '\0';

  const char* size_word = next_arg(p);
  int size = 0;
  if (!size_word || !parse_number(size_word, &size)) {
    log_syntax_error(source, " - bad or missing file size for line:", line);
    return 0;
  }
  const char* name = next_arg(size_word);
  if (!name) {
    log_syntax_error(source, " - missing file name for line:", line);
    return 0;
  }
  if (is_unsafe_name(name) || line_too_long_to_read_back(static_cast<size_t>(hash_length), size, name)) return 1;

  *out = new_entry(name, hash, size);
  return 1;
}

rym_file_manifest::rym_file_manifest() : table(hash_entry, hash_name, entry_has_name) {}

rym_file_manifest::~rym_file_manifest() {
  clear();
  table.destroy();
}

uint32_t rym_file_manifest::hash_entry(const void* entry) {
  return vorl_string_hash(static_cast<const rym_file_entry*>(entry)->name);
}

uint32_t rym_file_manifest::hash_name(const void* name) {
  return vorl_string_hash(static_cast<const char*>(name));
}

int rym_file_manifest::entry_has_name(const void* entry, const void* name) {
  return strcmp(static_cast<const rym_file_entry*>(entry)->name, static_cast<const char*>(name)) == 0;
}

void rym_file_manifest::clear() {
  // Every entry goes, so the table is emptied at once instead of entry by entry.
  table.clear();
  while (entries) {
    rym_file_entry* entry = entries;
    entries = entry->next;
    delete entry;
  }
}

int rym_file_manifest::load_file(const char* path) {
  vorl_unique_file file(path ? fopen(path, "rbe") : nullptr);
  if (!file.get()) return -1;
  clear();

  rym_file_entry** tail = &entries;
  int count = 0;
  char line[kLineBuffer];
  while (fget_line(file.get(), line, kLineBuffer) > 0) {
    rym_file_entry* entry = nullptr;
    if (!rym_parse_manifest_line("file manifest", line, &entry)) return -1;
    if (!entry) continue;
    *tail = entry;
    tail = &entry->next;
    table.add(entry);
    ++count;
  }
  return count;
}

rym_file_entry* rym_file_manifest::find(const rym_file_entry* entry) {
  return static_cast<rym_file_entry*>(table.find(entry->name));
}

void rym_file_manifest::add_or_update(const rym_file_entry* entry) {
  rym_file_entry* found = find(entry);
  if (found) {
    found->set_hash(entry->hash);
    found->size = entry->size;
    found->held_back = 0;
    return;
  }
  rym_file_entry* added = new_entry(entry->name, entry->hash, entry->size);
  added->next = entries;
  entries = added;
  table.add(added);
}

int rym_file_manifest::remove_missing_files(const char* root) {
  int kept = 0;
  rym_file_entry** link = &entries;
  while (*link) {
    rym_file_entry* entry = *link;
    vorl_fixed_string path;
    if (root && root[0]) {
      path.append(root);
      path.append("/");
    }
    path.append(entry->name);
    vorl_file_info info;
    if (vorl_filename_get_file_info(path.text, &info) && info.is_regular_file &&
        info.size == static_cast<int64_t>(entry->size)) {
      ++kept;
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    table.remove(entry);
    delete entry;
  }
  return kept;
}

namespace {

int write_manifest_lines(FILE* file, const rym_file_entry* entries) {
  static const char kHeader[] =
      "# This is an automatically generated file - do not modify\n"
      "# It contains a list of the files currently managed by the\n"
      "# updater.  Changing or deleting it may cause your next\n"
      "# update to download far more things than it needs.\n"
      "\n";
  if (fputs(kHeader, file) < 0) return 0;
  for (const rym_file_entry* entry = entries; entry; entry = entry->next) {
    if (entry->held_back) continue;
    size_t hash_length = entry->hash ? strlen(entry->hash) : 0;
    if (hash_length < kShortHashLength) {
      vorl_fixed_string text;
      text.append("Error in rym_file_manifest::save_file(), file '");
      text.append(entry->name);
      text.append("' had short hash len of ");
      text.append_printf("%d", static_cast<int>(hash_length));
      text.append(".\n");
      vorl_log(text.text, kLogShortHash, kSourceUpdater);
    }
    if (fprintf(file, "%s %10d %s\n", entry->hash ? entry->hash : "(null)",
                static_cast<int>(entry->size), entry->name ? entry->name : "(null)") < 0)
      return 0;
  }
  return 1;
}

// Writes the whole manifest into a new file beside path, flushed to disk,
// and renames it over path: a reader, or a crash at any instant, sees either
// the old or the new complete file.
int write_manifest_atomically(const char* path, const rym_file_entry* entries) {
  vorl_fixed_string temporary;
  temporary.append(path);
  temporary.append(".XXXXXX");
  if (temporary.length >= 6000) return 0;
  int fd = mkostemp(temporary.text, O_CLOEXEC);
  if (fd < 0) return 0;
  vorl_unique_file file(fdopen(fd, "wb"));
  if (!file.get()) {
    close(fd);
    unlink(temporary.text);
    return 0;
  }
  bool ok = write_manifest_lines(file.get(), entries) && fflush(file.get()) == 0 &&
            fsync(fileno(file.get())) == 0;
  ok = file.reset() == 0 && ok;
  if (ok && rename(temporary.text, path) == 0) return 1;
  unlink(temporary.text);
  return 0;
}

}  // namespace

int rym_file_manifest::save_file(const char* path) {
  if (path && write_manifest_atomically(path, entries)) return 1;
  vorl_fixed_string text;
  text.append("Error in rym_file_manifest::save_file() - unable to save file '");
  text.append(path);
  text.append("'.");
  vorl_log(text.text, kLogSyntax, kSourceUpdater);
  return 0;
}
