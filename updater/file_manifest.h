// The updater's record of installed files (hash token, size, name per file),
// the line format it shares with the server's file list, and that one parser.
#pragma once
#include <cstdint>

#include "support/hash_table.h"

// One file of a manifest or of the server's list. Entries live on the heap,
// one at a time; deleting one frees its texts.
struct rym_file_entry {
  char* name = nullptr;  // path relative to the install folder, as listed
  char* hash = nullptr;  // opaque token; its first ten characters are lowercase hex
  int32_t size = 0;
  rym_file_entry* next = nullptr;  // next entry of the owning list; not owned through this
  // Set while an update pass may replace this file: a saved manifest leaves
  // the entry out, so a pass cut off after the replacement never leaves the
  // old entry vouching for the new file. Recording the file clears it.
  int held_back = 0;

  rym_file_entry() = default;
  ~rym_file_entry() { free_strings(); }
  rym_file_entry(const rym_file_entry&) = delete;
  rym_file_entry& operator=(const rym_file_entry&) = delete;

  void free_strings();
  // Replaces the token with a copy of hash (NULL leaves it NULL).
  void set_hash(const char* hash);
};

// Parses one line (without its line end) of the local manifest or of the
// server's list. Sets *out to a new entry the caller owns, or NULL for a blank,
// comment or left-out line (a name that reaches outside the install folder,
// holds a control byte, or whose manifest line could not be read back whole).
// Returns 1, or 0 after a syntax error, which is logged naming source.
int rym_parse_manifest_line(const char* source, const char* line, rym_file_entry** out);

// The installed files, in list order, with a table keyed by name.
struct rym_file_manifest {
  rym_file_entry* entries = nullptr;  // owned
  vorl_void_pointer_hash_table table;

  rym_file_manifest();
  ~rym_file_manifest();
  rym_file_manifest(const rym_file_manifest&) = delete;
  rym_file_manifest& operator=(const rym_file_manifest&) = delete;

  // The longest manifest line the line readers give back whole.
  static constexpr int max_line_length = 1023;

  // Replaces the contents with the file's entries. Returns their number, or -1
  // when the file does not open (manifest unchanged) or a line has a syntax
  // error (the entries before it stay).
  int load_file(const char* path);
  // The entry of the same name, or NULL; it belongs to the manifest.
  rym_file_entry* find(const rym_file_entry* entry);
  // Records entry's name, token and size; entry stays the caller's.
  void add_or_update(const rym_file_entry* entry);
  // Destroys every entry.
  void clear();
  // Drops every entry whose file under root is missing, not a regular file
  // or of another size. Returns the number kept.
  int remove_missing_files(const char* root);
  // Writes the manifest file through a temporary file renamed over it, so
  // the file is always either the old or the new whole manifest. Entries
  // held back are left out. Returns 1, or 0 when it could not be written
  // completely.
  int save_file(const char* path);

  static uint32_t hash_entry(const void* entry);
  static uint32_t hash_name(const void* name);
  static int entry_has_name(const void* entry, const void* name);
};
