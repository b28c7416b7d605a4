// The server's compressed file list as the downloader hands it over: blocks
// of bytes inflated at once and cut into lines. The first byte chooses the
// block size and whether the rest is taken as it is (a compressed stream from
// outside) or compressed here first (gzip or zlib), so that any text reaches
// the line splitter. A list compressed here must give exactly the entries its
// lines give one by one (none at all after a syntax error). A stream taken as
// it is under mode 3 is bounded at half its length, and inflate must never
// be given a byte past that bound.
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "fuzz/fuzz_input.h"
#include "net/http_downloader.h"
#include "updater/remote_manifest_fetch.h"

namespace {

constexpr size_t line_max = 5999;

// Compresses bytes with a gzip (window bits 31) or zlib (15) header.
bool compress_bytes(const uint8_t* data, size_t size, int window_bits, std::vector<uint8_t>* out) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->resize(deflateBound(&z, static_cast<uLong>(size)) + 32);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int result = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

std::string describe(const rym_file_entry* e) {
  return std::string(e->hash) + " " + std::to_string(e->size) + " " + e->name + "\n";
}

// The entries of text's lines parsed one by one (lines cut at 5999
// characters, a carriage return before the line end dropped, the last one
// also without a line feed); empty after a syntax error.
std::string expected_entries(const uint8_t* text, size_t size) {
  std::string out;
  std::string line;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && text[i] != '\n') {
      if (line.size() < line_max) line += static_cast<char>(text[i]);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    rym_file_entry* entry = nullptr;
    if (!rym_parse_manifest_line("expected", line.c_str(), &entry)) return "";
    if (entry) out += describe(entry);
    delete entry;
    line.clear();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  const int mode = in.take_byte();
  std::vector<uint8_t> stream(in.rest(), in.rest() + in.rest_size());
  const bool compressed_here = (mode & 3) == 1 || (mode & 3) == 2;
  if (compressed_here && !compress_bytes(in.rest(), in.rest_size(), (mode & 3) == 1 ? 31 : 15, &stream))
    return 0;
  const size_t piece = (mode >> 2) ? static_cast<size_t>(mode >> 2) * 16 : 8192;

  http_fetch_remote_manifest_data fetch;
  const bool bounded = (mode & 3) == 3;
  if (bounded) fetch.max_compressed_bytes = static_cast<long long>(stream.size() / 2);
  if (!fetch.reset()) return 0;
  bool refused = false;
  for (size_t at = 0; at < stream.size();) {
    size_t n = stream.size() - at < piece ? stream.size() - at : piece;
    // Each block in a heap block of its own, so that a read past it is seen.
    fuzz_buffer copy(n);
    memcpy(copy.get(), stream.data() + at, n);
    int r = http_fetch_remote_manifest_data::download_data_callback(&fetch, copy.get(), static_cast<int>(n));
    if (!r) {
      refused = true;
      break;
    }
    // The downloader reads no further once the list is complete.
    if (r == vorl_http_downloader::data_complete) break;
    at += n;
  }
  if (bounded && static_cast<long long>(fetch.stream.total_in) > fetch.max_compressed_bytes) abort();
  fetch.end_inflate();

  std::string got;
  int count = 0;
  for (const rym_file_entry* e = fetch.records; e; e = e->next, ++count) got += describe(e);
  if (count != fetch.record_count) abort();
  if (compressed_here) {
    std::string expected = expected_entries(in.rest(), in.rest_size());
    if (!fetch.stream_ended && !refused) abort();
    if (got != expected) {
      fprintf(stderr, "got:\n%s\nexpected:\n%s\n", got.c_str(), expected.c_str());
      abort();
    }
  }
  return 0;
}
