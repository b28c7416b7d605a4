// The HTTP downloader against a real nginx (bodies by length, chunked through
// nginx's filters) and against a scripted server for what nginx will not do:
// no length, resets, early closes, silence; and against failing destinations.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/http_downloader.h"
#include "support/unique_fd.h"
#include "tests/common/free_port.h"
#include "tests/common/log_capture.h"
#include "tests/common/nginx_server.h"
#include "tests/common/scripted_server.h"
#include "tests/common/temp_dir.h"

namespace {

// A server that closes while we write must not end the test program.
const bool sigpipe_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

std::string random_bytes(size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// What the owner's callbacks saw.
struct observer {
  std::string data;
  std::vector<std::pair<int, int>> progress;  // (done, expected)
  int data_result = 1;
  int data_calls = 0;

  void attach_progress(vorl_http_downloader& d) {
    d.user_data = this;
    d.progress_callback = [](void* u, int done, int expected) {
      static_cast<observer*>(u)->progress.push_back({done, expected});
    };
  }
  void attach_data(vorl_http_downloader& d) {
    attach_progress(d);
    d.data_callback = [](void* u, const void* p, int n) {
      auto* o = static_cast<observer*>(u);
      ++o->data_calls;
      o->data.append(static_cast<const char*>(p), static_cast<size_t>(n));
      return o->data_result;
    };
  }
};

std::string status_line_body(const std::string& head, const std::string& body) { return head + "\r\n\r\n" + body; }

class downloader : public ::testing::Test {
 protected:
  temp_dir root;  // what nginx serves
  temp_dir out;   // where downloads go
  log_capture log;
  const std::string body = random_bytes(300000);

  void SetUp() override {
    ASSERT_TRUE(sigpipe_ignored);
    root.write("files/a.bin", body);
    root.write("small.txt", "hello");
  }

  int fetch_file(vorl_http_downloader& d, int port, const std::string& path, const std::string& dest) {
    EXPECT_EQ(d.set_connection("127.0.0.1", port, 0), 1);
    return d.download("127.0.0.1", path.c_str(), dest.c_str());
  }

  // The list's way, the body handed to o's data callback, or the clients'
  // way, the body written to dest.
  int fetch_either(vorl_http_downloader& d, bool callback_mode, observer& o, int port, const std::string& dest) {
    if (!callback_mode) return fetch_file(d, port, "/f", dest);
    o.attach_data(d);
    EXPECT_EQ(d.set_connection("127.0.0.1", port, 0), 1);
    return d.download("127.0.0.1", "/f");
  }
};

TEST_F(downloader, nginx_body_with_length_to_a_file) {
  nginx_server nginx(root.path());
  ASSERT_TRUE(nginx.ok()) << nginx.error_log();
  vorl_http_downloader d;
  observer o;
  o.attach_progress(d);
  const std::string dest = out.file("a.bin");
  EXPECT_EQ(fetch_file(d, nginx.port(), "/files/a.bin", dest), 1);
  EXPECT_EQ(temp_dir::read(dest), body);
  ASSERT_FALSE(o.progress.empty());
  EXPECT_EQ(o.progress.front(), std::make_pair(0, 300000));
  EXPECT_EQ(o.progress.back(), std::make_pair(300000, 300000));
  EXPECT_EQ(d.expected, 300000);
  EXPECT_EQ(d.received, 300000);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(d.socket.socket.fd, -1) << "the connection is closed afterwards";
}

TEST_F(downloader, nginx_chunked_bodies) {
  struct chunked_case {
    const char* name;
    nginx_options options;
    const char* path;
  };
  nginx_options length_dropped;
  length_dropped.chunked = true;
  nginx_options inflated;
  inflated.gzip = true;
  // Only the compressed copy exists: nginx inflates it for us, without a length.
  ASSERT_EQ(system(("gzip -c " + root.file("files/a.bin") + " > " + root.file("packed.bin.gz")).c_str()), 0);
  const chunked_case cases[] = {{"filter_drops_length", length_dropped, "/files/a.bin"},
                                {"inflated_from_gzip", inflated, "/packed.bin"}};
  for (const chunked_case& c : cases) {
    nginx_server nginx(root.path(), c.options);
    ASSERT_TRUE(nginx.ok()) << nginx.error_log();
    vorl_http_downloader d;
    observer o;
    o.attach_progress(d);
    const std::string dest = out.file(std::string(c.name) + ".bin");
    EXPECT_EQ(fetch_file(d, nginx.port(), c.path, dest), 1) << c.name << log.text();
    EXPECT_EQ(temp_dir::read(dest), body) << c.name;
    ASSERT_FALSE(o.progress.empty()) << c.name;
    EXPECT_EQ(o.progress.back(), std::make_pair(300000, -1)) << c.name;
  }
}

TEST_F(downloader, nginx_callback_mode) {
  nginx_server nginx(root.path());
  ASSERT_TRUE(nginx.ok());
  vorl_http_downloader d;
  observer o;
  o.attach_data(d);
  EXPECT_EQ(d.set_connection("127.0.0.1", nginx.port(), 0), 1);
  EXPECT_EQ(d.download("127.0.0.1", "/files/a.bin"), 1);
  EXPECT_EQ(o.data, body);
  EXPECT_EQ(o.progress.back(), std::make_pair(300000, 300000));
}

TEST_F(downloader, a_404_creates_no_file) {
  nginx_server nginx(root.path());
  ASSERT_TRUE(nginx.ok());
  vorl_http_downloader d;
  const std::string dest = out.file("missing.bin");
  EXPECT_EQ(fetch_file(d, nginx.port(), "/no/such/file", dest), 0);
  EXPECT_FALSE(exists(dest));
  EXPECT_EQ(log.text(),
            "Warning in vorl_http_downloader::callback_message_received(), download failed for file '" + dest +
                "'.  Aborting download.\n"
                "Error in vorl_http_downloader::download(), http data fetch failed.\n");

  vorl_http_downloader callback_mode;
  observer o;
  o.attach_data(callback_mode);
  log.clear();
  EXPECT_EQ(callback_mode.set_connection("127.0.0.1", nginx.port(), 0), 1);
  EXPECT_EQ(callback_mode.download("127.0.0.1", "/no/such/file"), 0);
  EXPECT_EQ(log.text(),
            "Warning in vorl_http_downloader::callback_message_received(), download failed in callback mode.\n"
            "Error in vorl_http_downloader::download(), http data fetch failed.\n");
  EXPECT_EQ(o.data, "");
}

TEST_F(downloader, a_data_callback_that_says_stop) {
  nginx_server nginx(root.path());
  ASSERT_TRUE(nginx.ok());
  vorl_http_downloader d;
  observer o;
  o.attach_data(d);
  o.data_result = 0;
  EXPECT_EQ(d.set_connection("127.0.0.1", nginx.port(), 0), 1);
  EXPECT_EQ(d.download("127.0.0.1", "/small.txt"), 0);
  EXPECT_EQ(o.data, "hello");
  // The report for the refused block was still made.
  EXPECT_EQ(o.progress, (std::vector<std::pair<int, int>>{{0, 5}, {5, 5}}));
  EXPECT_EQ(log.text(), "Error in vorl_http_downloader::download(), http data fetch failed.\n");
}

// An owner that has all it wants ends the download as complete at once,
// however the body is framed and however long the server would go on: the
// callback sees no byte more, not even the rest of the same block, and the
// connection is closed.
TEST_F(downloader, a_data_callback_that_has_all_it_wants) {
  struct enough_case {
    const char* name;
    std::string head;      // sent once
    std::string endless;   // then sent until the client closes
    std::string first;     // what the callback is given first
  };
  const enough_case cases[] = {
      {"until_close", "HTTP/1.1 200 OK\r\n\r\nwanted", "junk ", "wanted"},
      {"longer_length", "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\nwanted", "junk ", "wanted"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nwanted\r\n4\r\nmore\r\n",
       "4\r\njunk\r\n", "wanted"},
  };
  for (const enough_case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_server s;
    s.send(c.head).send_forever(c.endless).start();
    vorl_http_downloader d;
    // Before the owner could end a download, this limit was the only end.
    d.max_body_bytes = 1 << 20;
    observer o;
    o.attach_data(d);
    o.data_result = vorl_http_downloader::data_complete;
    log_capture log;
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(d.set_connection("127.0.0.1", s.port(), 0), 1);
    EXPECT_EQ(d.download("127.0.0.1", "/list"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(o.data_calls, 1);
    EXPECT_EQ(o.data.substr(0, c.first.size()), c.first);
    if (std::string(c.name) == "chunked") {
      EXPECT_EQ(o.data, c.first);
    }
    EXPECT_EQ(o.progress.back().first, static_cast<int>(o.data.size()));
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(d.socket.socket.fd, -1) << "the connection is closed afterwards";
  }
}

TEST_F(downloader, the_request_sent) {
  scripted_server s;
  s.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok").start();
  vorl_http_downloader d;
  EXPECT_EQ(fetch_file(d, s.port(), "/dir/a file.bin", out.file("x")), 1);
  EXPECT_EQ(s.request(),
            "GET /dir/a%20file.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
            "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(temp_dir::read(out.file("x")), "ok");
}

TEST_F(downloader, a_body_that_ends_with_the_connection) {
  scripted_server s;
  s.send(status_line_body("HTTP/1.1 200 OK\r\nServer: scripted", "all of it")).close().start();
  vorl_http_downloader d;
  observer o;
  o.attach_progress(d);
  const std::string dest = out.file("until-close.bin");
  EXPECT_EQ(fetch_file(d, s.port(), "/f", dest), 1);
  EXPECT_EQ(temp_dir::read(dest), "all of it");
  EXPECT_EQ(o.progress.back(), std::make_pair(9, -1));
  EXPECT_EQ(log.text(), "");
}

// The request says "Connection: close", so the response ends the connection;
// a second response behind it in the same bytes is ignored and never replaces
// the file the first one delivered.
TEST_F(downloader, bytes_behind_the_closing_response_are_ignored) {
  scripted_server s;
  s.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ngood"
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nEVIL")
      .close()
      .start();
  vorl_http_downloader d;
  const std::string dest = out.file("first.bin");
  EXPECT_EQ(fetch_file(d, s.port(), "/f", dest), 1);
  EXPECT_EQ(temp_dir::read(dest), "good");
  EXPECT_EQ(log.text(), "");
}

// Answers from a scripted server, each with the download's result, its one
// log message and what the destination holds afterwards (absent: nullptr).
struct answer_case {
  const char* name;
  std::string response;
  bool reset;  // a reset instead of an orderly close
  bool progress;
  int result;
  std::string message;
  bool file_left;
  std::string file;
};

std::string one_byte_chunks(int count) {
  std::string body = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < count; ++i) body += "1\r\nq\r\n";
  return body + "0\r\n\r\n";
}

const std::string cut_message =
    "Error in vorl_http_downloader::download(), connection ended before a complete response.\n";
const std::string fetch_failed = "Error in vorl_http_downloader::download(), http data fetch failed.\n";

const answer_case answer_cases[] = {
    {"close_before_announced_length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", false, true, 0,
     cut_message, true, "only this"},
    {"chunked_cut_before_last_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\npart\r\n", false,
     true, 0, cut_message, true, "part"},
    {"close_before_any_response", "", false, true, 0, cut_message, false, ""},
    {"close_inside_the_header_block", "HTTP/1.1 200 OK\r\nContent-Le", false, true, 0, cut_message, false, ""},
    {"reset_mid_body_with_progress", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", true, true, 0,
     "Error in vorl_http_downloader::download(), blocking read failed, not all bytes read.\n", true, "only this"},
    {"reset_mid_body_without_progress", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", true, false, 0,
     "Error in vorl_http_downloader::download(), blocking read failed, unknown file state.  Deleting file.\n",
     false, ""},
    {"reset_after_whole_body_without_length", "HTTP/1.1 200 OK\r\n\r\nbody", true, false, 0,
     "Error in vorl_http_downloader::download(), blocking read failed, unknown file state.  Deleting file.\n",
     false, ""},
    // A body that ends with the connection is whole when it ends cleanly,
    // however short: a file of 0 bytes can be fetched from such a server.
    {"empty_body_until_close", "HTTP/1.0 200 OK\r\n\r\n", false, true, 1, "", true, ""},
    {"empty_body_until_close_without_progress", "HTTP/1.1 200 OK\r\nServer: s\r\n\r\n", false, false, 1, "", true, ""},
    // The chunk framing of a coding we cannot read never lands in the file.
    {"unknown_coding_before_chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false, true, 0,
     "Warning in vorl_http_data_processor_oline::header_line_parse(), got unsupported transfer encoding, line: "
     "Transfer-Encoding: gzip, chunked\n" +
         fetch_failed,
     false, ""},
    {"one_byte_chunks", one_byte_chunks(100000), false, true, 1, "", true, std::string(100000, 'q')},
};

class answers : public ::testing::TestWithParam<answer_case> {};

TEST_P(answers, give_their_result_message_and_file) {
  const answer_case& c = GetParam();
  temp_dir out;
  log_capture log;
  scripted_server s;
  s.send(c.response);
  if (c.reset) {
    s.pause_ms(100);  // let the bytes arrive before the reset
    s.reset();
  } else {
    s.close();
  }
  s.start();
  vorl_http_downloader d;
  observer o;
  if (c.progress) o.attach_progress(d);
  const std::string dest = out.file("answer.bin");
  EXPECT_EQ(d.set_connection("127.0.0.1", s.port(), 0), 1);
  EXPECT_EQ(d.download("127.0.0.1", "/f", dest.c_str()), c.result);
  EXPECT_EQ(log.text(), c.message);
  bool exists = false;
  std::string bytes = temp_dir::read(dest, &exists);
  EXPECT_EQ(exists, c.file_left);
  EXPECT_TRUE(bytes == c.file) << bytes.size() << " bytes, not the " << c.file.size() << " expected";
  EXPECT_FALSE(d.file.valid());
}

INSTANTIATE_TEST_SUITE_P(downloader, answers, ::testing::ValuesIn(answer_cases),
                         [](const ::testing::TestParamInfo<answer_case>& i) { return std::string(i.param.name); });

TEST_F(downloader, a_reset_never_deletes_a_file_this_download_did_not_write) {
  scripted_server s;
  s.pause_ms(50).reset().start();  // before any response
  const std::string dest = out.file("kept.bin");
  out.write("kept.bin", "older content");
  vorl_http_downloader d;
  EXPECT_EQ(fetch_file(d, s.port(), "/f", dest), 0);
  EXPECT_EQ(log.text(),
            "Error in vorl_http_downloader::download(), blocking read failed, unknown file state.  Deleting file.\n");
  EXPECT_EQ(temp_dir::read(dest), "older content");
}

TEST_F(downloader, a_reset_keeps_a_file_that_existed_before) {
  scripted_server s;
  s.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial").pause_ms(100).reset().start();
  const std::string dest = out.file("existing.bin");
  out.write("existing.bin", "older content");
  vorl_http_downloader d;
  EXPECT_EQ(fetch_file(d, s.port(), "/f", dest), 0);
  EXPECT_EQ(d.created_file, 0);
  EXPECT_EQ(temp_dir::read(dest), "partial");
}

TEST_F(downloader, a_silent_server_is_given_up) {
  // It fails like a read error: without a progress report the partial file
  // this download created goes; with one it stays for the owner to judge.
  for (bool progress : {false, true}) {
    log.clear();
    scripted_server s;
    s.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").go_silent().start();
    vorl_http_downloader d;
    observer o;
    if (progress) o.attach_progress(d);
    EXPECT_EQ(d.silence_limit_ms, 60000);
    d.silence_limit_ms = 300;
    const std::string dest = out.file(progress ? "silent-kept.bin" : "silent-deleted.bin");
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch_file(d, s.port(), "/f", dest), 0);
    auto took = std::chrono::steady_clock::now() - begin;
    // Never before the limit: the clock starts after our own first reading.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    // Well before one whole 5000 ms wait, so a limit looked at only between
    // whole waits fails, with seconds to spare for a loaded machine.
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    EXPECT_EQ(log.text(), "Error in vorl_http_downloader::download(), server silent for too long, giving up.\n");
    EXPECT_EQ(exists(dest), progress) << progress;
    if (progress) {
      EXPECT_EQ(temp_dir::read(dest), "abc");
    }
  }
}

// A server that sends a byte now and then never trips the silence limit; it
// fails once less than the least amount arrives in a whole span, while a
// slow but steady link passes. The span is shortened here through the field.
TEST_F(downloader, a_crawling_server_is_given_up) {
  struct crawl_case {
    const char* name;
    int piece;  // bytes sent every 100 ms
    int span_ms;
    int result;
  } cases[] = {{"one_byte_a_tenth_of_a_second", 1, 1500, 0},
               {"a_few_hundred_bytes_a_second", 40, 1500, 1},
               {"check_turned_off", 1, 0, 1}};
  for (const crawl_case& c : cases) {
    log.clear();
    scripted_server s;
    s.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.piece * 40) + "\r\n\r\n");
    for (int i = 0; i < 40; ++i) s.pause_ms(100).send(std::string(static_cast<size_t>(c.piece), 'c'));
    s.start();
    vorl_http_downloader d;
    EXPECT_EQ(d.crawl_span_ms, 60000);
    EXPECT_EQ(d.crawl_min_bytes, 1024);
    d.crawl_span_ms = c.span_ms;
    d.crawl_min_bytes = 100;  // 40 bytes every 100 ms bring 600 in a span
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch_file(d, s.port(), "/f", out.file(c.name)), c.result) << c.name;
    auto took = std::chrono::steady_clock::now() - begin;
    if (c.result == 0) {
      EXPECT_EQ(log.text(), "Error in vorl_http_downloader::download(), server too slow, giving up.\n");
      EXPECT_GE(took, std::chrono::milliseconds(1500)) << c.name;
      EXPECT_LT(took, std::chrono::milliseconds(3000)) << c.name;
    } else {
      EXPECT_EQ(log.text(), "") << c.name;
      EXPECT_EQ(temp_dir::read(out.file(c.name)), std::string(static_cast<size_t>(c.piece * 40), 'c'));
      EXPECT_GE(took, std::chrono::milliseconds(3900)) << c.name << ": the whole trickle was waited for";
    }
  }
}

// A server that keeps above the crawl floor is still given up once, after
// the first span, it has averaged less than the least rate since the response
// began, even 14 % less; a steady link above that rate passes. The span is shortened
// through its field and the rate is the default, in the list's callback mode
// and in the clients' file mode. The response's own header counts, as it
// does for the crawl floor.
TEST_F(downloader, a_server_below_the_average_is_given_up) {
  constexpr int pieces = 30;  // one every 100 ms after the burst: 3 s
  struct average_case {
    const char* name;
    int burst;  // bytes sent at once after the header
    int piece;  // then bytes sent every 100 ms
    int average_span_ms;
    int crawl_span_ms;  // 0: the default
    int least_ms, most_ms;  // when a failing download ends
    const char* message;    // of a failure; nullptr for a success
  } cases[] = {
      // 880 bytes a second, 14 % below 1024: judged when the span is over.
      {"just_below_the_average", 0, 88, 1000, 0, 1000, 2500,
       "Error in vorl_http_downloader::download(), server too slow on average, giving up.\n"},
      // 2050 bytes a second, twice the least. Load only ever makes the
      // server send later than its script (a pause that runs over, a stall
      // that holds a piece back), never sooner, so the margin is needed on
      // this side: here a piece may come 800 ms late at the first judgement,
      // and 100 ms more for each tenth of a second after, where 17 % above
      // the least rate gave way at under 100 ms. Load only pushes the rows
      // below the average further below.
      {"well_above_the_average", 0, 205, 1000, 0, 0, 0, nullptr},
      // 1540 bytes at once, then 100 a second: the average since the start
      // falls below 1024 a second only at about 1.67 s, long after the span.
      {"fast_start_then_a_trickle", 1500, 10, 1000, 0, 1500, 2900,
       "Error in vorl_http_downloader::download(), server too slow on average, giving up.\n"},
      {"check_turned_off", 0, 88, 0, 0, 0, 0, nullptr},
      // 20000 bytes at once keep the average up for 19 s; the floor of 100
      // bytes in every shortened crawl span still ends the trickle after them.
      {"the_crawl_floor_still_holds", 20000, 1, 1000, 1000, 1000, 2500,
       "Error in vorl_http_downloader::download(), server too slow, giving up.\n"},
  };
  for (const average_case& c : cases) {
    for (bool callback_mode : {true, false}) {
      const std::string label = std::string(c.name) + (callback_mode ? " (callback)" : " (file)");
      log.clear();
      const std::string body = std::string(static_cast<size_t>(c.burst), 'b') +
                               std::string(static_cast<size_t>(c.piece * pieces), 'c');
      scripted_server s;
      s.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
             body.substr(0, static_cast<size_t>(c.burst)));
      for (int i = 0; i < pieces; ++i) s.pause_ms(100).send(std::string(static_cast<size_t>(c.piece), 'c'));
      s.start();
      vorl_http_downloader d;
      EXPECT_EQ(d.average_span_ms, 60000);
      EXPECT_EQ(d.average_min_bytes_per_second, 1024);
      d.average_span_ms = c.average_span_ms;
      if (c.crawl_span_ms > 0) {
        d.crawl_span_ms = c.crawl_span_ms;
        d.crawl_min_bytes = 100;
      }
      observer o;
      const std::string dest = out.file(label);
      auto begin = std::chrono::steady_clock::now();
      int result = fetch_either(d, callback_mode, o, s.port(), dest);
      const long long took_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
      if (c.message) {
        EXPECT_EQ(result, 0) << label;
        EXPECT_EQ(log.text(), c.message) << label;
        EXPECT_GE(took_ms, c.least_ms) << label;
        EXPECT_LT(took_ms, c.most_ms) << label;
        // As for a silent server: the owner's data is a part of the body, and
        // a file without a progress report goes.
        if (callback_mode) {
          EXPECT_LT(o.data.size(), body.size()) << label;
          EXPECT_TRUE(o.data == body.substr(0, o.data.size())) << label;
        } else {
          EXPECT_FALSE(exists(dest)) << label;
        }
      } else {
        EXPECT_EQ(result, 1) << label;
        EXPECT_EQ(log.text(), "") << label;
        const std::string got = callback_mode ? o.data : temp_dir::read(dest);
        EXPECT_TRUE(got == body) << label << ": " << got.size() << " of " << body.size() << " bytes";
        EXPECT_GE(took_ms, pieces * 100 - 100) << label << ": the whole trickle was waited for";
      }
    }
  }
}

// The most body bytes a download accepts: a longer body fails at the first
// byte too many, and the file never holds more than the limit.
TEST_F(downloader, a_body_longer_than_accepted_fails) {
  const std::string big(1 << 20, 'b');
  struct limit_case {
    const char* name;
    int limit;
    std::string response;
    int result;
  } cases[] = {
      {"no_limit", -1, "HTTP/1.1 200 OK\r\n\r\n" + big, 1},
      {"long_body_without_length", 10, "HTTP/1.1 200 OK\r\n\r\n" + big, 0},
      {"long_body_with_length", 10, "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n0123456789x", 0},
      {"exactly_the_limit", 10, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", 1},
      {"chunked_past_the_limit", 10,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\n6789x\r\n0\r\n\r\n", 0},
      {"limit_zero_empty_body", 0, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1},
      {"limit_zero_one_byte", 0, "HTTP/1.1 200 OK\r\n\r\nx", 0},
  };
  for (const limit_case& c : cases) {
    for (bool callback_mode : {false, true}) {
      log.clear();
      scripted_server s;
      s.send(c.response).close().start();
      vorl_http_downloader d;
      EXPECT_EQ(d.max_body_bytes, -1);
      d.max_body_bytes = c.limit;
      observer o;
      const std::string dest = out.file(c.name);
      int result = fetch_either(d, callback_mode, o, s.port(), dest);
      EXPECT_EQ(result, c.result) << c.name << (callback_mode ? " (callback)" : "");
      std::string got = callback_mode ? o.data : temp_dir::read(dest);
      if (c.limit >= 0) {
        EXPECT_LE(got.size(), static_cast<size_t>(c.limit)) << c.name;
      }
      if (c.result == 0) {
        EXPECT_EQ(log.text(),
                  "Warning in vorl_http_downloader::callback_content_data_received(), body longer than the " +
                      std::to_string(c.limit) + " bytes accepted.  Bailing.\n" + fetch_failed)
            << c.name;
      }
    }
  }
}

TEST_F(downloader, destinations_that_cannot_be_written) {
  nginx_server nginx(root.path());
  ASSERT_TRUE(nginx.ok());
  const std::string no_folder = out.file("no/such/folder/a.bin");
  vorl_http_downloader d;
  EXPECT_EQ(fetch_file(d, nginx.port(), "/files/a.bin", no_folder), 0);
  EXPECT_EQ(log.text(),
            "Warning in vorl_http_downloader::callback_message_received(), unable to open output file '" + no_folder +
                "'.  Aborting download.\n"
                "Error in vorl_http_downloader::download(), http data fetch failed.\n");

  const std::string disk_full =
      "Warning in vorl_http_downloader::callback_content_data_received(), unable to write all data to disk.  "
      "Bailing.\n"
      "Error in vorl_http_downloader::download(), http data fetch failed.\n";
  for (const char* path : {"/files/a.bin", "/small.txt"}) {
    log.clear();
    vorl_http_downloader full;
    EXPECT_EQ(fetch_file(full, nginx.port(), path, "/dev/full"), 0) << path;
    EXPECT_EQ(log.text(), disk_full) << path;
    EXPECT_FALSE(full.file.valid());
  }
}

// A destination that may only be made anew, private to its user: whatever
// umask the process has, it is created 0600; anything standing at its name
// (a file, a link, a link to nothing, a named pipe) fails the download at
// once, without waiting on the pipe, and is left exactly as it was.
TEST_F(downloader, a_private_destination_is_only_ever_made_anew) {
  const struct {
    const char* name;
    const char* make;  // shell command run in the destination's folder ("" for none)
    int result;
  } cases[] = {
      {"nothing at the name", "", 1},
      {"a file", "printf 'older content' > dest", 0},
      {"a link to a file", "printf 'older content' > victim && ln -s victim dest", 0},
      {"a link to nothing", "ln -s made dest", 0},
      {"a named pipe", "mkfifo dest", 0},
  };
  const mode_t saved_umask = umask(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    temp_dir folder;
    if (*c.make) {
      ASSERT_EQ(0, system(("cd '" + folder.path() + "' && " + c.make).c_str()));
    }
    struct stat before;
    const bool existed = lstat(folder.file("dest").c_str(), &before) == 0;
    // A reader at the pipe keeps an open that would write into it from
    // waiting: such a fault fails the case instead of hanging it.
    vorl_unique_fd reader(open(folder.file("dest").c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    scripted_server s;
    s.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello").start();
    vorl_http_downloader d;
    EXPECT_EQ(d.create_private_destination, 0);
    d.create_private_destination = 1;
    EXPECT_EQ(fetch_file(d, s.port(), "/f", folder.file("dest")), c.result);
    struct stat after;
    ASSERT_EQ(0, lstat(folder.file("dest").c_str(), &after));
    if (c.result == 1) {
      EXPECT_EQ(log.text(), "");
      EXPECT_EQ(temp_dir::read(folder.file("dest")), "hello");
      EXPECT_EQ(after.st_mode & 07777, 0600u);
    } else {
      EXPECT_EQ(log.text(), "Warning in vorl_http_downloader::callback_message_received(), unable to open output file '" +
                                folder.file("dest") + "'.  Aborting download.\n" + fetch_failed);
      ASSERT_TRUE(existed);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_FALSE(exists(folder.file("made")));
      if (exists(folder.file("victim"))) {
        EXPECT_EQ(temp_dir::read(folder.file("victim")), "older content");
      }
    }
  }
  umask(saved_umask);
}

TEST_F(downloader, connect_failures) {
  vorl_http_downloader never_set;
  never_set.destination.set(out.file("x").c_str());
  EXPECT_EQ(never_set.download("127.0.0.1", "/"), 0);
  EXPECT_EQ(log.text(), "Error in vorl_http_downloader::download(), connect failed.\n");

  log.clear();
  refusing_port nobody_listens;
  ASSERT_GT(nobody_listens.port, 0);
  vorl_http_downloader refused;
  EXPECT_EQ(fetch_file(refused, nobody_listens.port, "/", out.file("y")), 0);
  EXPECT_EQ(log.text(), "Error in vorl_http_downloader::download(), connect failed.\n");
  EXPECT_FALSE(exists(out.file("y")));
}

TEST_F(downloader, refusals_before_any_connection) {
  scripted_server s;
  s.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok").start();
  struct refusal {
    const char* host;
    const char* path;
    const char* dest;
    bool set_data_callback;
    const char* message;
  } cases[] = {
      {nullptr, "/", "d", false, "Error in vorl_http_downloader::download(), NULL host.\n"},
      {"h", nullptr, "d", false, "Error in vorl_http_downloader::download(), NULL path.\n"},
      {"h", "/", nullptr, false, "Error in vorl_http_downloader::download(), NULL destination file name.\n"},
      {"h", "/", "d", true,
       "Error in vorl_http_downloader::download(), attempt to do file based download after setting data "
       "callback.\n"},
  };
  for (const refusal& c : cases) {
    log.clear();
    vorl_http_downloader d;
    observer o;
    if (c.set_data_callback) o.attach_data(d);
    EXPECT_EQ(d.set_connection("127.0.0.1", s.port(), 0), 1);
    EXPECT_EQ(d.download(c.host, c.path, c.dest), 0);
    EXPECT_EQ(log.text(), c.message);
  }
  log.clear();
  vorl_http_downloader no_mode;
  EXPECT_EQ(no_mode.set_connection("127.0.0.1", s.port(), 0), 1);
  EXPECT_EQ(no_mode.download("127.0.0.1", "/"), 0);
  EXPECT_EQ(log.text(),
            "Error in vorl_http_downloader::download(), NULL destination file name and NULL download data "
            "callback.\n");
  log.clear();
  EXPECT_EQ(no_mode.set_connection(nullptr, 80, 0), 0);
  EXPECT_EQ(log.text(), "Error in vorl_http_downloader::set_connection(), NULL host name.\n");
  // The server takes connections in order: once a real download is through,
  // any connection made above would have been counted before it.
  vorl_http_downloader real;
  EXPECT_EQ(fetch_file(real, s.port(), "/", out.file("real.bin")), 1);
  EXPECT_EQ(s.connections(), 1);
}

TEST_F(downloader, a_host_with_a_line_break_is_never_sent) {
  scripted_server s;
  s.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok").start();
  vorl_http_downloader d;
  EXPECT_EQ(d.set_connection("127.0.0.1", s.port(), 0), 1);
  EXPECT_EQ(d.download("127.0.0.1\r\nX-Evil: 1", "/", out.file("z").c_str()), 0);
  EXPECT_EQ(log.text(),
            "Error in vorl_http_data_processor_oline::start_http_GET(), the host holds a line break, refused.\n"
            "Error in vorl_http_downloader::download(), unable to start HTTP GET?\n");
  // The connection was made before the request was refused: once the server
  // is done with it, it shows what arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (s.served() < 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(s.served(), 1);
  EXPECT_EQ(s.request(), "");
}

}  // namespace
