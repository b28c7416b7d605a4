// The list fetch against hostile answers, on port 80 of a private network
// namespace: a list followed by bytes that never end is read only up to the
// end of its compressed stream, a compressed stream that never ends and
// inflates to nothing is refused at its bound, and a small list of millions
// of tiny lines is refused in bounded memory and time, by the fetch itself
// and by rym_update.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/scripted_server.h"
#include "tests/updater/update_test_support.h"
#include "updater/remote_manifest_fetch.h"

namespace {

using namespace update_test;

using clock_type = std::chrono::steady_clock;

constexpr size_t kLogLimit = 100 * 1024;
// Every case here ends by a limit of the list's own, which its log and the
// bytes the server sent tell, in at most about 4 s in the sanitizer build on a
// quiet machine. The bound only tells an end from a hang or from work that
// grows out of proportion (an entry looked up among all before it), so it
// stands well above that and holds on a loaded machine; past it the server is
// stopped or the tool killed, so a run that would go on fails the test.
constexpr double kEndsSeconds = 60;
constexpr int kHangMs = 90000;

const std::string kToken = "0123456789abcdef";
// The last line has no line end: the end of the stream ends it.
const std::string kListText = kToken + " 3 client_3\n" + kToken + " 2 client_2\n" + kToken + " 1 client_1";
const std::vector<std::string> kListLines = {kToken + " 3 client_3", kToken + " 2 client_2",
                                             kToken + " 1 client_1"};
const std::string kEndlessJunk = "bytes after the list that never end\n";

// Stops the server when a test has not ended by itself in time, so that a
// fetch that would read forever fails the test instead of hanging it.
class watchdog {
 public:
  watchdog(scripted_server& server, int ms)
      : thread_([this, &server, ms] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) server.stop();
        }) {}
  ~watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

struct tool_run {
  int status = -1;  // exit status, -1 when killed at the time limit
  double seconds = 0;
  long peak_kib = 0;
  std::string output;
};

// rym_update run to its end, or killed after limit_ms.
tool_run run_rym_update(const std::vector<std::string>& options, const std::string& dest, int limit_ms) {
  temp_dir out;
  std::vector<std::string> args = {rym_update_path()};
  args.insert(args.end(), options.begin(), options.end());
  for (const std::string& a : {std::string(kHost), std::string(kRoot), std::string(kListName),
                               dest + "/update_manifest.lst", dest, dest + "/download.tmp"})
    args.push_back(a);
  tool_run r;
  child_process p;
  auto begin = clock_type::now();
  if (!p.start(args, out.file("output"))) return r;
  int status = 0;
  if (p.wait_exit(limit_ms, &status)) {
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  } else {
    p.kill_now();
  }
  r.seconds = std::chrono::duration<double>(clock_type::now() - begin).count();
  r.peak_kib = p.peak_kib();
  r.output = temp_dir::read(out.file("output"));
  return r;
}

const std::string kBoundRefused =
    "Error in http_fetch_remote_manifest_data::download_data_callback(), compressed list larger than 76087321 "
    "bytes, giving up.\n"
    "Error in vorl_http_downloader::download(), http data fetch failed.\n";

// An answer that never ends and inflates to no text: sent once as the
// response head and the stream's start, then its piece without end.
struct endless_answer {
  std::string name;
  std::string once;
  std::string endless;
};

// The two streams without end, as a body that runs until the connection
// closes, in small chunks (a progress report for every 250 bytes) and with a
// longer length announced.
std::vector<endless_answer> endless_answers() {
  const endless_list blocks = endless_empty_blocks();
  const endless_list name = endless_file_name();
  std::string blocks_chunk;
  while (blocks_chunk.size() < 250) blocks_chunk += blocks.piece;
  return {
      {std::string(blocks.name) + " until the connection closes", "HTTP/1.1 200 OK\r\n\r\n" + blocks.start,
       blocks.piece},
      {std::string(blocks.name) + " in small chunks",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(blocks.start), chunk(blocks_chunk)},
      {std::string(name.name) + " until the connection closes", "HTTP/1.1 200 OK\r\n\r\n" + name.start, name.piece},
      {std::string(name.name) + ", longer length announced",
       "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n" + name.start, name.piece},
  };
}

class ListFetchBounds : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_PRIVATE_NETWORK(); }
  temp_dir work;
};

// Whatever frames the body, the fetch ends at the end of the compressed
// stream with every entry, the unterminated last one included, while the
// server would go on sending; a list that is not compressed still fails at
// its first block; and a compressed stream that inflates to nothing, sent
// fast, is refused once it passes its bound, within seconds.
TEST_F(ListFetchBounds, FetchEndsAtTheEndOfTheCompressedStreamOrAtItsBound) {
  const std::string gz = compress(kListText);
  struct endless_case {
    std::string name;
    std::string once;
    std::string endless;
    int result;
    std::vector<std::string> lines;
    std::string log;
    bool to_bound = false;  // the fetch reads up to the compressed bound
  };
  std::vector<endless_case> cases = {
      {"body until the connection closes", "HTTP/1.1 200 OK\r\n\r\n" + gz, kEndlessJunk, 3, kListLines, ""},
      {"longer length announced", "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n" + gz, kEndlessJunk, 3,
       kListLines, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(gz.substr(0, 7)) + chunk(gz.substr(7)),
       chunk(kEndlessJunk), 3, kListLines, ""},
      {"uncompressed list", "HTTP/1.1 200 OK\r\n\r\n" + kListText + "\n", kToken + " 9 more\n", -1, {},
       "Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?\n"
       "Error in vorl_http_downloader::download(), http data fetch failed.\n"},
  };
  for (const endless_answer& a : endless_answers())
    cases.push_back({a.name, a.once, a.endless, -1, {}, kBoundRefused, true});
  for (const endless_case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_server server(80);
    ASSERT_TRUE(server.ok());
    server.send(c.once).send_forever(c.endless).start();
    log_capture log;
    http_fetch_remote_manifest_data fetch;
    int progress_reports = 0;
    fetch.user_data = &progress_reports;
    fetch.user_progress_callback = [](void* user, int, int) { ++*static_cast<int*>(user); };
    auto begin = clock_type::now();
    int result;
    {
      watchdog guard(server, kHangMs);
      result = fetch.fetch(kHost, 80, 0, "/list.gz");
    }
    EXPECT_LT(std::chrono::duration<double>(clock_type::now() - begin).count(), kEndsSeconds);
    EXPECT_EQ(c.result, result);
    std::vector<std::string> lines;
    for (rym_file_entry* e = fetch.records; e; e = e->next)
      lines.push_back(std::string(e->hash) + " " + std::to_string(e->size) + " " + e->name);
    if (c.result >= 0) {
      EXPECT_EQ(c.lines, lines);
    }
    fetch.free_records();
    EXPECT_EQ(c.log, log.text());
    if (c.to_bound) {
      // The server got as far as the bound: the fetch did not end for another reason.
      EXPECT_GE(server.endless_bytes_sent(), fetch.max_compressed_bytes - static_cast<long long>(c.once.size()));
    } else {
      // One report per block read: a few, not one for every block the server
      // would send.
      EXPECT_LT(progress_reports, 100);
      EXPECT_LT(server.endless_bytes_sent(), 64LL << 20);
    }
  }
}

// rym_update against a compressed stream that never ends and inflates to
// nothing: the pass fails as with a list too large (status 4) within
// seconds, and says so in a few lines.
TEST_F(ListFetchBounds, ToolFailsAPassWhoseCompressedListNeverEnds) {
  for (const endless_answer& c : endless_answers()) {
    SCOPED_TRACE(c.name);
    scripted_server server(80);
    ASSERT_TRUE(server.ok());
    server.send(c.once).send_forever(c.endless).start();
    tool_run r;
    {
      watchdog guard(server, kHangMs);
      r = run_rym_update({}, work.file("executables"), kHangMs);
    }
    EXPECT_EQ(4, r.status) << r.output.substr(0, 2000);
    EXPECT_LT(r.seconds, kEndsSeconds);
    EXPECT_LT(r.output.size(), kLogLimit);
    EXPECT_EQ(kBoundRefused +
                  "Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, aborting "
                  "update.\n"
                  "files to update 0, updated 0, download failures 0, other failures 0, bytes updated 0\n",
              r.output.substr(0, 2000));
  }
}

TEST_F(ListFetchBounds, ToolEndsAPassWhoseListAnswerNeverEnds) {
  scripted_server server(80);
  ASSERT_TRUE(server.ok());
  server.send("HTTP/1.1 200 OK\r\n\r\n" + compress(kListText)).send_forever(kEndlessJunk).start();
  // Every listed name excluded: the pass has nothing to fetch from a server
  // that answers every request with the list.
  work.write("exclude", "client_3\nclient_2\nclient_1\n");
  tool_run r;
  {
    watchdog guard(server, kHangMs);
    r = run_rym_update({"-v", "-x", work.file("exclude")}, work.file("executables"), kHangMs);
  }
  EXPECT_EQ(0, r.status) << r.output.substr(0, 2000);
  EXPECT_LT(r.seconds, kEndsSeconds);
  EXPECT_LT(r.output.size(), kLogLimit);
  EXPECT_NE(std::string::npos,
            r.output.find("Retrieved 3 records from remote server.\n"
                          "Skipping file 'client_3'.\nSkipping file 'client_2'.\nSkipping file 'client_1'.\n"
                          "Everything appears to be up to date already.\n"))
      << r.output.substr(0, 2000);
}

// 64 MiB of the shortest lines, 127 KiB compressed: within the byte limit,
// but an entry for each line would take half a gigabyte.
TEST_F(ListFetchBounds, ToolRefusesAListOfMillionsOfTinyLinesInBoundedMemory) {
  update_server server;
  ASSERT_TRUE(server.ok()) << server.error_log();
  server.put_list(tiny_lines_list());
  tool_run r = run_rym_update({}, work.file("executables"), kHangMs);
  EXPECT_EQ(4, r.status) << r.output.substr(0, 2000);
  EXPECT_EQ(
      "Error in http_fetch_remote_manifest_data::add_text(), list longer than 1000000 entries, giving up.\n"
      "Error in vorl_http_downloader::download(), http data fetch failed.\n"
      "Error fetching update file 'manifest_linux64_executables.txt.gz' from remote server, aborting update.\n"
      "files to update 0, updated 0, download failures 0, other failures 0, bytes updated 0\n",
      r.output.substr(0, 2000));
  EXPECT_LT(r.seconds, kEndsSeconds);
  RecordProperty("peak_kib", static_cast<int>(r.peak_kib));
  EXPECT_GT(r.peak_kib, 0);
  EXPECT_LT(r.peak_kib, kListPeakLimitKib);
}

}  // namespace

UPDATE_TEST_MAIN_IN_PRIVATE_NETWORK()
