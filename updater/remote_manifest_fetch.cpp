// The server's file list: one GET, a streaming inflate and the line splitter.
#include "updater/remote_manifest_fetch.h"

#include <cstring>

#include "net/http_downloader.h"
#include "support/fixed_string.h"
#include "support/log.h"

namespace {

constexpr int kLogRuntime = 2;
constexpr int kSourceUpdater = 12;
constexpr int kLineMax = 5999;
constexpr unsigned kInflateBuffer = 65536;
// 15 window bits (32 KiB) plus 32: detect a zlib or a gzip header.
constexpr int kWindowBitsAutoHeader = 47;
constexpr int kServerPort = 80;

// Logs that the list passed a limit (format holds one %lld, the limit);
// returns 0, the data callback's answer that fails the download.
int refuse_list(const char* format, long long limit) {
  vorl_fixed_string text;
  text.append_printf(format, limit);
  vorl_log(text.text, kLogRuntime, kSourceUpdater);
  return 0;
}

// Inflates one block of the body (or as much of it as the caller allows) and
// hands the text to the line splitter: 1 to go on, 0 to fail the download,
// data_complete once the compressed stream has ended.
int inflate_block(http_fetch_remote_manifest_data* self, const void* data, int length) {
  self->stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  self->stream.avail_in = length > 0 ? static_cast<uInt>(length) : 0;
  for (;;) {
    unsigned char output[kInflateBuffer];
    self->stream.next_out = output;
    self->stream.avail_out = kInflateBuffer;
    int result = inflate(&self->stream, Z_NO_FLUSH);
    if (result == Z_BUF_ERROR) return 1;
    if (result != Z_OK && result != Z_STREAM_END) {
      vorl_log("Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?",
               kLogRuntime, kSourceUpdater);
      return 0;
    }
    int produced = static_cast<int>(kInflateBuffer - self->stream.avail_out);
    self->inflated_bytes += produced;
    if (self->inflated_bytes > self->max_inflated_bytes)
      return refuse_list(
          "Error in http_fetch_remote_manifest_data::download_data_callback(), inflated list larger than %lld "
          "bytes, giving up.",
          self->max_inflated_bytes);
    if (produced > 0 && !self->add_text(reinterpret_cast<const char*>(output), produced)) return 0;
    if (result == Z_STREAM_END) {
      // The list is complete: a last line without a line end is parsed now,
      // whether or not the server announced a length, and the download ends
      // here, whatever the server sends after the stream or however long it
      // keeps the connection open.
      self->stream_ended = 1;
      return self->add_text("\n", 1) ? vorl_http_downloader::data_complete : 0;
    }
    if (self->stream.avail_out != 0) return 1;
  }
}

}  // namespace

http_fetch_remote_manifest_data::http_fetch_remote_manifest_data() {
  line[0] = '\0';
  memset(&stream, 0, sizeof stream);
  stream.zalloc = Z_NULL;
  stream.zfree = Z_NULL;
  stream.opaque = Z_NULL;
  stream.next_in = Z_NULL;
  stream.avail_in = 0;
}

void http_fetch_remote_manifest_data::free_records() {
  while (records) {
    rym_file_entry* entry = records;
    records = entry->next;
    delete entry;
  }
  tail = &records;
  record_count = 0;
}

int http_fetch_remote_manifest_data::reset() {
  free_records();
  stream_ended = 0;
  inflated_bytes = 0;
  stream.zalloc = Z_NULL;
  stream.zfree = Z_NULL;
  stream.opaque = Z_NULL;
  stream.next_in = Z_NULL;
  stream.avail_in = 0;
  return inflateInit2(&stream, kWindowBitsAutoHeader) == Z_OK ? 1 : 0;
}

void http_fetch_remote_manifest_data::end_inflate() { inflateEnd(&stream); }

int http_fetch_remote_manifest_data::fetch(const char* host, int port, int use_tls,
                                           const char* path) {
  (void)port;
  (void)use_tls;
  if (!reset()) return -1;
  int downloaded;
  {
    vorl_http_downloader downloader;
    downloader.data_callback = download_data_callback;
    downloader.progress_callback = progress_callback;
    downloader.user_data = this;
    downloader.set_connection(host, kServerPort, 0);
    downloaded = downloader.download(host, path);
  }
  end_inflate();
  // A body that ended before the compressed stream did is a cut-off list,
  // whatever the transfer itself reported.
  return downloaded && stream_ended ? record_count : -1;
}

int http_fetch_remote_manifest_data::download_data_callback(void* object, const void* data,
                                                            int length) {
  auto* self = static_cast<http_fetch_remote_manifest_data*>(object);
  // Bytes after the compressed stream are never read: the list is complete.
  if (self->stream_ended) return vorl_http_downloader::data_complete;
  // Inflate is given no more than the bound still allows; a stream that has
  // not ended within it is too long, whatever it would inflate to.
  long long room = self->max_compressed_bytes - static_cast<long long>(self->stream.total_in);
  int taken = length;
  if (room < taken) taken = room > 0 ? static_cast<int>(room) : 0;
  int result = inflate_block(self, data, taken);
  if (result == 1 && taken < length)
    return refuse_list(
        "Error in http_fetch_remote_manifest_data::download_data_callback(), compressed list larger than %lld "
        "bytes, giving up.",
        self->max_compressed_bytes);
  return result;
}

void http_fetch_remote_manifest_data::progress_callback(void* object, int done, int total) {
  auto* self = static_cast<http_fetch_remote_manifest_data*>(object);
  if (self->user_progress_callback) self->user_progress_callback(self->user_data, done, total);
}

int http_fetch_remote_manifest_data::add_text(const char* data, int length) {
  for (int i = 0; i < length; ++i) {
    char c = data[i];
    if (c != '\n') {
      if (line_length < kLineMax) {
        line[line_length++] = c;
        line[line_length] = '\0';
      }
      continue;
    }
    // Lines may end in CR LF, as the manifest's do when read back.
    if (line_length > 0 && line[line_length - 1] == '\r') line[--line_length] = '\0';
    rym_file_entry* entry = nullptr;
    if (!rym_parse_manifest_line("downloaded data", line, &entry)) {
      free_records();
      return 0;
    }
    if (entry && record_count >= max_records) {
      delete entry;
      vorl_fixed_string text;
      text.append_printf(
          "Error in http_fetch_remote_manifest_data::add_text(), list longer than %d entries, giving up.",
          max_records);
      vorl_log(text.text, kLogRuntime, kSourceUpdater);
      return 0;
    }
    if (entry) {
      *tail = entry;
      tail = &entry->next;
      ++record_count;
    }
    line_length = 0;
    line[0] = '\0';
  }
  return 1;
}
