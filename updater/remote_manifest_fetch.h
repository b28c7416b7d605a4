// Fetches the server's compressed file list in one GET and parses it while it
// arrives: each block is inflated at once and cut into lines, so the list is
// never held whole.
#pragma once
#include <zlib.h>

#include "updater/file_manifest.h"

struct http_fetch_remote_manifest_data {
  char line[6000];      // the line being collected, NUL-terminated
  int line_length = 0;  // 0 to 5999
  rym_file_entry* records = nullptr;  // parsed entries in list order; owned
  rym_file_entry** tail = &records;   // where the next entry is linked
  int record_count = 0;
  z_stream stream;
  // Set when the compressed stream reached its end; a list cut off before
  // that is a failed fetch.
  int stream_ended = 0;
  // The inflated list may hold at most this many bytes (about 600,000
  // entries of a typical length): a small download that inflates without end would otherwise
  // take the memory of every entry it lists.
  static constexpr long long default_max_inflated_bytes = 64LL * 1024 * 1024;
  long long max_inflated_bytes = default_max_inflated_bytes;
  long long inflated_bytes = 0;  // of this fetch so far
  // The list may name at most this many entries. The byte limit alone does
  // not bound memory: each entry costs three heap blocks, at least 112
  // bytes with the allocator's headers, so 64 MiB of the shortest lines
  // (15 bytes each) would make 4.47 million entries and half a gigabyte.
  // A million entries take at most about 140 MB whatever their lines (the
  // most is a million lines of 67 bytes, which fill the 64 MiB), which keeps
  // the launcher and rym_update under 256 MiB; a real list names from a few
  // files up to some hundred thousand.
  static constexpr int default_max_records = 1000000;
  int max_records = default_max_records;
  // Room for any gzip header and trailer: 10 fixed header bytes, 2 of a
  // header check and 8 of trailer; an extra field at its largest (2 +
  // 65,535); a file name and a comment of up to 64 KiB each, NUL included.
  // gzip writes the file's base name there (at most 255 bytes on Linux file
  // systems) and seldom a comment, so 64 KiB each fits what any tool writes
  // while a name that never ends is refused soon. A zlib wrapper takes 6.
  static constexpr long long gzip_wrapper_allowance = 10 + 2 + 8 + (2 + 65535) + 65536 + 65536;
  // The most bytes of compressed stream a text of text_bytes can take. The
  // deflate data is bounded as zlib bounds it for settings it cannot see
  // (deflateBound): fixed-Huffman blocks of 9-bit literals, n + n/8 + n/256
  // + n/512 + 4, about 13% more than the text; stored blocks (5 bytes per
  // 65,535) and zlib's default settings (about 0.03%) take less. For the
  // 64 MiB cap: 67,108,864 + 8,388,608 + 262,144 + 131,072 + 4 = 75,890,692
  // bytes of deflate data and 196,629 of wrapper, 76,087,321 (72.6 MiB).
  static constexpr long long compressed_bound(long long text_bytes) {
    return text_bytes + (text_bytes >> 3) + (text_bytes >> 8) + (text_bytes >> 9) + 4 + gzip_wrapper_allowance;
  }
  // The compressed stream may hold at most this many bytes, so every list
  // under the text cap fits. A body that inflates to nothing (empty stored
  // blocks without end, a gzip file name that never ends) reaches neither
  // limit above, and a fast server would otherwise keep the fetch going for
  // ever. Bytes after the end of the stream do not count: they are never
  // read.
  long long max_compressed_bytes = compressed_bound(default_max_inflated_bytes);
  void* user_data = nullptr;
  void (*user_progress_callback)(void* user, int done, int total) = nullptr;

  http_fetch_remote_manifest_data();
  ~http_fetch_remote_manifest_data() { free_records(); }
  http_fetch_remote_manifest_data(const http_fetch_remote_manifest_data&) = delete;
  http_fetch_remote_manifest_data& operator=(const http_fetch_remote_manifest_data&) = delete;

  // Downloads path from host (always port 80, no TLS: port and use_tls are not
  // used) and parses it. Returns the number of records, or -1 on failure.
  int fetch(const char* host, int port, int use_tls, const char* path);
  // Frees the records and starts a new inflate state (zlib or gzip header).
  // Returns 1, or 0 when zlib cannot start.
  int reset();
  void free_records();
  void end_inflate();
  // The line splitter: returns 1, or 0 after a syntax error (records freed)
  // or at an entry past max_records (records kept until free_records).
  // A line ends at a line feed; a carriage return just before it is dropped.
  int add_text(const char* data, int length);

  // The downloader's callbacks; object is this fetch object. The data
  // callback returns 1 to go on, 0 to fail the download, and
  // vorl_http_downloader::data_complete once the compressed stream has ended.
  static int download_data_callback(void* object, const void* data, int length);
  static void progress_callback(void* object, int done, int total);
};
