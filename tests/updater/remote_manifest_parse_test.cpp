// The list fetch's streaming inflate and line splitter, fed block by block the
// way the downloader hands a body over (no network here).
#include "updater/remote_manifest_fetch.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "net/http_downloader.h"
#include "tests/common/log_capture.h"
#include "tests/updater/update_test_support.h"

namespace {

using update_test::compress;
using update_test::wrapper;

const std::string kToken = "0123456789abcdef";

struct parsed {
  int accepted = 1;  // 0 once a block was refused
  int complete = 0;  // 1 once a block ended the download as complete
  int stream_ended = 0;
  int count = 0;
  std::vector<std::string> lines;  // "hash size name" of each record
};

// Feeds body in blocks of block_size bytes (the last one shorter) and stops
// at the first block that is refused or that completes the list, as the
// downloader does.
parsed feed(const std::string& body, size_t block_size,
            long long max_compressed_bytes = http_fetch_remote_manifest_data().max_compressed_bytes) {
  http_fetch_remote_manifest_data fetch;
  fetch.max_compressed_bytes = max_compressed_bytes;
  parsed out;
  EXPECT_EQ(1, fetch.reset());
  for (size_t at = 0; at < body.size() && out.accepted && !out.complete; at += block_size) {
    size_t n = std::min(block_size, body.size() - at);
    int r = http_fetch_remote_manifest_data::download_data_callback(&fetch, body.data() + at, static_cast<int>(n));
    EXPECT_TRUE(r == 0 || r == 1 || r == vorl_http_downloader::data_complete) << r;
    out.accepted = r != 0;
    out.complete = r == vorl_http_downloader::data_complete;
  }
  fetch.end_inflate();
  out.stream_ended = fetch.stream_ended;
  // The download ends as complete exactly when the whole list was read.
  EXPECT_EQ(out.accepted && out.stream_ended, out.complete);
  out.count = fetch.record_count;
  for (rym_file_entry* e = fetch.records; e; e = e->next)
    out.lines.push_back(std::string(e->hash) + " " + std::to_string(e->size) + " " + e->name);
  fetch.free_records();
  return out;
}

std::string numbered_list(int lines) {
  std::string text = "# server list\n\n";
  for (int i = 0; i < lines; ++i) text += kToken + " " + std::to_string(i) + " dir/file" + std::to_string(i) + "\n";
  return text;
}

TEST(RemoteListParse, GzipAndZlibListsGiveTheSameRecordsAtEveryBlockSplit) {
  const std::string text = numbered_list(40) + "   # indented comment\n" + kToken + " 7 last one";
  for (wrapper kind : {wrapper::gzip, wrapper::zlib}) {
    std::string body = compress(text, kind);
    for (size_t block = 1; block <= body.size(); ++block) {
      SCOPED_TRACE("wrapper " + std::to_string(static_cast<int>(kind)) + " block " + std::to_string(block));
      parsed p = feed(body, block);
      ASSERT_EQ(1, p.accepted);
      ASSERT_EQ(1, p.stream_ended);
      ASSERT_EQ(41, p.count);
      ASSERT_EQ(kToken + " 0 dir/file0", p.lines.front());
      // The last line has no line end: it is parsed when the stream ends.
      ASSERT_EQ(kToken + " 7 last one", p.lines.back());
    }
  }
}

TEST(RemoteListParse, OneBlockThatInflatesPastTheOutputBufferLosesNoLine) {
  // Highly repetitive text: a few KiB compressed, several hundred KiB inflated.
  std::string text = numbered_list(20000);
  ASSERT_GT(text.size(), 4u * 65536u);
  std::string body = compress(text);
  ASSERT_LT(body.size(), 8192u * 40u);
  parsed p = feed(body, body.size());
  EXPECT_EQ(1, p.accepted);
  ASSERT_EQ(20000, p.count);
  EXPECT_EQ(kToken + " 19999 dir/file19999", p.lines.back());
}

TEST(RemoteListParse, CasesTable) {
  struct list_case {
    const char* label;
    std::string body;
    int accepted;
    int stream_ended;
    std::vector<std::string> lines;
    std::string log;
  };
  std::string nine = numbered_list(9);
  std::string long_name(7000 - kToken.size() - 3, 'n');
  std::vector<list_case> cases = {
      {"only comments and blank lines", compress("# a\n\n   \n\t# b\n"), 1, 1, {}, ""},
      {"empty list", compress(""), 1, 1, {}, ""},
      {"uncompressed list", numbered_list(3), 0, 0, {},
       "Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?\n"},
      {"syntax error in the tenth line", compress(nine + kToken + " x tenth\n" + numbered_list(3)), 0, 0, {},
       "Syntax error in downloaded data - bad or missing file size for line:\n" + kToken + " x tenth\n"},
      {"syntax error in an unterminated last line", compress(nine + kToken + " 5"), 0, 1, {},
       "Syntax error in downloaded data - missing file name for line:\n" + kToken + " 5\n"},
      {"unsafe names left out",
       compress(kToken + " 1 /etc/x\n" + kToken + " 2 ../x\n" + kToken + " 3 a/../../x\n" + kToken + " 4 ok/x\n"),
       1, 1, {kToken + " 4 ok/x"}, ""},
      // Lines end at CR LF as the manifest's do, so names round-trip.
      {"CR LF line ends", compress(kToken + " 1 a\r\n" + kToken + " 2 b\r\n" + kToken + " 3 c\r"), 1, 1,
       {kToken + " 1 a", kToken + " 2 b", kToken + " 3 c"}, ""},
      // Read back from the manifest, a CR inside a name would end its line
      // there and the rest would become an entry for another file.
      {"carriage return inside a name left out",
       compress(kToken + " 1 a\r" + kToken + " 999 lib/core.so\n" + kToken + " 2 b\n"), 1, 1, {kToken + " 2 b"},
       ""},
      {"control bytes in names left out",
       compress(kToken + " 1 tab\there\n" + kToken + " 2 esc\x1b\n" + kToken + " 3 del\x7f\n" + kToken +
                " 4 caf\xc3\xa9\n"),
       1, 1, {kToken + " 4 caf\xc3\xa9"}, ""},
      {"a NUL ends the line's text", compress(kToken + " 1 ab" + std::string(1, '\0') + "cd\n"), 1, 1,
       {kToken + " 1 ab"}, ""},
      // A name whose manifest line ("%s %10d %s") passes 1023 characters
      // could not be read back whole, so its file would be fetched every
      // pass; a line cut at 5999 characters is far past that.
      {"a line of 7000 characters left out", compress(kToken + " 1 " + long_name + "\n" + kToken + " 2 z\n"), 1,
       1, {kToken + " 2 z"}, ""},
      {"the longest name that reads back whole",
       compress(kToken + " 1 " + std::string(1023 - kToken.size() - 12, 'k') + "\n" + kToken + " 1 " +
                std::string(1024 - kToken.size() - 12, 'l') + "\n"),
       1, 1, {kToken + " 1 " + std::string(1023 - kToken.size() - 12, 'k')}, ""},
      {"bytes after the compressed stream ignored", compress(kToken + " 1 a\n") + "trailing junk\n", 1, 1,
       {kToken + " 1 a"}, ""},
  };
  std::string whole = compress(numbered_list(50));
  cases.push_back({"list cut off in mid-stream", whole.substr(0, whole.size() / 2), 1, 0, {}, ""});
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.label);
    log_capture log;
    parsed p = feed(c.body, 8192);
    EXPECT_EQ(c.accepted, p.accepted);
    EXPECT_EQ(c.stream_ended, p.stream_ended);
    if (std::string(c.label) != "list cut off in mid-stream") {
      EXPECT_EQ(c.lines, p.lines);
      EXPECT_EQ(static_cast<int>(c.lines.size()), p.count);
    }
    EXPECT_EQ(c.log, log.text());
  }
}

// A small download that inflates without end stops at the limit instead of
// taking the memory of every line it lists.
TEST(RemoteListParse, AListThatInflatesPastItsLimitIsRefused) {
  http_fetch_remote_manifest_data fetch;
  EXPECT_EQ(64LL * 1024 * 1024, fetch.max_inflated_bytes);
  std::string text = numbered_list(20000);
  std::string body = compress(text);
  for (long long limit : {static_cast<long long>(text.size()), static_cast<long long>(text.size()) - 1}) {
    SCOPED_TRACE(limit);
    http_fetch_remote_manifest_data limited;
    limited.max_inflated_bytes = limit;
    ASSERT_EQ(1, limited.reset());
    log_capture log;
    int accepted = http_fetch_remote_manifest_data::download_data_callback(&limited, body.data(),
                                                                           static_cast<int>(body.size()));
    limited.end_inflate();
    bool within = limit >= static_cast<long long>(text.size());
    EXPECT_EQ(within ? vorl_http_downloader::data_complete : 0, accepted);
    EXPECT_EQ(within ? "" : "Error in http_fetch_remote_manifest_data::download_data_callback(), inflated list "
                            "larger than " + std::to_string(limit) + " bytes, giving up.\n",
              log.text());
    EXPECT_EQ(within ? 20000 : 0, within ? limited.record_count : 0);
    limited.free_records();
  }
}

// Millions of tiny lines stay within the byte limit but would each cost an
// entry: the list is refused at the first entry past the entry limit, and
// lines that make no entry (comments, unsafe names) do not count.
TEST(RemoteListParse, AListOfMoreEntriesThanItsLimitIsRefused) {
  http_fetch_remote_manifest_data fetch;
  EXPECT_EQ(1000000, fetch.max_records);
  std::string text = "# comment\n" + kToken + " 1 /etc/passwd\n" + numbered_list(300);
  std::string body = compress(text);
  for (int limit : {300, 299, 0}) {
    SCOPED_TRACE(limit);
    http_fetch_remote_manifest_data limited;
    limited.max_records = limit;
    ASSERT_EQ(1, limited.reset());
    log_capture log;
    int accepted = http_fetch_remote_manifest_data::download_data_callback(&limited, body.data(),
                                                                           static_cast<int>(body.size()));
    limited.end_inflate();
    bool within = limit >= 300;
    EXPECT_EQ(within ? vorl_http_downloader::data_complete : 0, accepted);
    EXPECT_EQ(within ? "" : "Error in http_fetch_remote_manifest_data::add_text(), list longer than " +
                                std::to_string(limit) + " entries, giving up.\n",
              log.text());
    EXPECT_EQ(within ? 300 : limit, limited.record_count);
    limited.free_records();
  }
}

// A gzip list of text whose header names the file name given.
std::string gzip_named(const std::string& text, const std::string& name) {
  z_stream s;
  memset(&s, 0, sizeof s);
  deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  gz_header header;
  memset(&header, 0, sizeof header);
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>(name.c_str()));
  deflateSetHeader(&s, &header);
  std::string out(deflateBound(&s, text.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Every list under the text cap fits the compressed bound: it holds zlib's
// own bound for the cap under the settings that make zlib most cautious,
// with the largest gzip header that the allowance admits (an extra field at
// its largest, a name and a comment of 64 KiB each, a header check).
TEST(RemoteListParse, TheCompressedBoundHoldsEveryListUnderTheTextCap) {
  http_fetch_remote_manifest_data fetch;
  EXPECT_EQ(76087321, fetch.max_compressed_bytes);
  std::string extra(65535, 'x');
  std::string name(65535, 'n');
  std::string comment(65535, 'c');
  for (int mem_level = 1; mem_level <= 9; ++mem_level) {
    for (int level : {0, 1, 6, 9}) {
      SCOPED_TRACE("memory level " + std::to_string(mem_level) + " level " + std::to_string(level));
      z_stream s;
      memset(&s, 0, sizeof s);
      ASSERT_EQ(Z_OK, deflateInit2(&s, level, Z_DEFLATED, 31, mem_level, Z_DEFAULT_STRATEGY));
      gz_header header;
      memset(&header, 0, sizeof header);
      header.extra = reinterpret_cast<Bytef*>(&extra[0]);
      header.extra_len = static_cast<uInt>(extra.size());
      header.name = reinterpret_cast<Bytef*>(&name[0]);
      header.comment = reinterpret_cast<Bytef*>(&comment[0]);
      header.hcrc = 1;
      ASSERT_EQ(Z_OK, deflateSetHeader(&s, &header));
      EXPECT_GE(fetch.max_compressed_bytes,
                static_cast<long long>(deflateBound(&s, static_cast<uLong>(fetch.max_inflated_bytes))));
      deflateEnd(&s);
    }
  }
}

// A body that inflates to nothing never reaches the text cap: the stream is
// refused at the first byte past its bound, wherever the blocks split it,
// while a list whose stream takes the bound exactly is read whole, bytes
// after its end not counted.
TEST(RemoteListParse, ACompressedStreamPastItsBoundIsRefused) {
  constexpr long long limit = 1000;
  const std::string text = kToken + " 1 a\n" + kToken + " 2 b\n";
  // The name is sized so that the stream takes exactly the limit.
  const size_t fill = limit - gzip_named(text, "").size();
  const std::string at_limit = gzip_named(text, std::string(fill, 'n'));
  ASSERT_EQ(static_cast<size_t>(limit), at_limit.size());
  const std::string refused =
      "Error in http_fetch_remote_manifest_data::download_data_callback(), compressed list larger than 1000 bytes, "
      "giving up.\n";
  struct bound_case {
    const char* label;
    std::string body;
    int accepted;
    std::vector<std::string> lines;
  };
  std::vector<bound_case> cases;
  for (const update_test::endless_list& e : {update_test::endless_empty_blocks(), update_test::endless_file_name()}) {
    std::string body = e.start;
    while (body.size() < 3 * limit) body += e.piece;
    cases.push_back({e.name, body, 0, {}});
  }
  cases.push_back({"a list that takes the bound exactly", at_limit, 1, {kToken + " 1 a", kToken + " 2 b"}});
  cases.push_back({"the same followed by bytes after its end", at_limit + std::string(5000, 'j'), 1,
                   {kToken + " 1 a", kToken + " 2 b"}});
  // Its lines are read before the last byte of its trailer, which is refused.
  cases.push_back({"a list one byte longer", gzip_named(text, std::string(fill + 1, 'n')), 0,
                   {kToken + " 1 a", kToken + " 2 b"}});
  log_capture log;
  for (const bound_case& c : cases) {
    for (size_t block : {static_cast<size_t>(1), static_cast<size_t>(7), static_cast<size_t>(limit),
                         static_cast<size_t>(8192)}) {
      SCOPED_TRACE(std::string(c.label) + ", blocks of " + std::to_string(block));
      log.clear();
      parsed p = feed(c.body, block, limit);
      EXPECT_EQ(c.accepted, p.accepted);
      EXPECT_EQ(c.accepted, p.stream_ended);
      EXPECT_EQ(c.lines, p.lines);
      EXPECT_EQ(c.accepted ? "" : refused, log.text());
    }
  }
}

TEST(RemoteListParse, AddTextKeepsTheBadLineAndFreesTheRecords) {
  http_fetch_remote_manifest_data fetch;
  std::string good = kToken + " 1 a\n" + kToken + " 2 b\n";
  EXPECT_EQ(1, fetch.add_text(good.data(), static_cast<int>(good.size())));
  EXPECT_EQ(2, fetch.record_count);
  EXPECT_EQ(1, fetch.add_text("ignored", 0));
  EXPECT_EQ(1, fetch.add_text("ignored", -3));
  log_capture log;
  EXPECT_EQ(0, fetch.add_text("bad line\n", 9));
  EXPECT_EQ(0, fetch.record_count);
  EXPECT_EQ(nullptr, fetch.records);
  EXPECT_EQ(&fetch.records, fetch.tail);
  EXPECT_STREQ("bad line", fetch.line);
  // The next entry is linked at the emptied list's head again.
  fetch.line[0] = '\0';
  fetch.line_length = 0;
  std::string next = kToken + " 3 c\n";
  EXPECT_EQ(1, fetch.add_text(next.data(), static_cast<int>(next.size())));
  ASSERT_NE(nullptr, fetch.records);
  EXPECT_STREQ("c", fetch.records->name);
}

}  // namespace
