// The command-line fetch tool: a download from nginx, its exit status and the
// debug log it leaves on standard output.
#include <gtest/gtest.h>

#include <string>
#include <sys/resource.h>

#include "tests/common/child_process.h"
#include "tests/common/nginx_server.h"
#include "tests/common/scripted_server.h"
#include "tests/common/temp_dir.h"

namespace {

const std::string tool = std::string(QV_BUILD_DIR) + "/tools/vorl_http_get";

TEST(vorl_http_get, fetches_a_file_and_reports_through_its_exit_status) {
  temp_dir root;
  temp_dir out;
  std::string body(100000, 'q');
  root.write("f.bin", body);
  nginx_server nginx(root.path());
  ASSERT_TRUE(nginx.ok()) << nginx.error_log();
  const std::string port = std::to_string(nginx.port());

  EXPECT_EQ(run_program({tool, "127.0.0.1", port, "/f.bin", out.file("f.bin")}, out.file("ok.log")), 0);
  EXPECT_EQ(temp_dir::read(out.file("f.bin")), body);
  EXPECT_EQ(temp_dir::read(out.file("ok.log")), "");

  EXPECT_EQ(run_program({tool, "127.0.0.1", port, "/none", out.file("none.bin")}, out.file("404.log")), 1);
  EXPECT_EQ(temp_dir::read(out.file("404.log")),
            "Warning in vorl_http_downloader::callback_message_received(), download failed for file '" +
                out.file("none.bin") +
                "'.  Aborting download.\n"
                "Error in vorl_http_downloader::download(), http data fetch failed.\n");

  EXPECT_EQ(run_program({tool, "127.0.0.1", port}, out.file("usage.log")), 1);
  EXPECT_EQ(run_program({tool, "127.0.0.1", "http", "/f.bin", out.file("g.bin")}, out.file("port.log")), 1);
}

// Hostile servers that would keep a download busy forever: a megabyte of one
// endless section, then silence. Each run ends by itself at its limit, as its
// log says (not at the 60 s silence limit, which would say so instead), in
// little memory and with a small log.
TEST(vorl_http_get, hostile_answers_end_soon_in_bounded_memory_and_log) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  auto repeated = [](std::string (*piece)(int), size_t size) {
    std::string out;
    for (int i = 0; out.size() < size; ++i) out += piece(i);
    return out;
  };
  const size_t mib = 1 << 20;
  std::string connection_words = "Connection:";
  for (int i = 0; i < 2990; ++i) connection_words += " w" + std::to_string(i % 10);
  std::string ten_connection_lines;
  for (int i = 0; i < 10; ++i) ten_connection_lines += connection_words + "\r\n";
  const std::string header_limit =
      "Warning in vorl_http_data_processor_oline::process_received_data(), header block longer than 102400 bytes, "
      "giving up.\n";
  const std::string chunk_limit =
      "Warning in vorl_http_data_processor_oline::process_received_data(), chunk-size line longer than 102400 bytes, "
      "giving up.\n";
  const std::string trailer_limit =
      "Warning in vorl_http_data_processor_oline::process_received_data(), trailer section longer than 102400 "
      "bytes, giving up.\n";
  struct hostile_case {
    const char* name;
    std::string bytes;  // then silence
    int status;
    std::string reason;  // the log line that says which limit ended it; "" for a download that succeeds
  } cases[] = {
      {"header_lines", ok + repeated([](int) { return std::string("X-Filler: abc\r\n"); }, mib), 1, header_limit},
      {"one_header_line", ok + "X-Long: " + std::string(mib, 'a'), 1, header_limit},
      {"cookie_lines",
       ok + repeated([](int i) { return "Cookie: a" + std::to_string(i) + "=1 b" + std::to_string(i) + "=2\r\n"; }, mib),
       1, header_limit},
      {"many_cookies_a_line", ok + repeated([](int i) {
         std::string line = "Cookie:";
         for (int k = 0; k < 1000; ++k) line += " " + std::to_string(i * 1000 + k);
         return line + "\r\n";
       }, mib),
       1, header_limit},
      {"set_cookie_lines", ok + repeated([](int) { return std::string("Set-Cookie: a=1\r\n"); }, mib), 1,
       header_limit},
      {"chunk_size_digits", chunked + std::string(mib, '0'), 1, chunk_limit},
      {"chunk_extension", chunked + "5;" + std::string(mib, 'e'), 1, chunk_limit},
      {"trailer_lines", chunked + "0\r\n" + repeated([](int) { return std::string("T: x\r\n"); }, mib), 1,
       trailer_limit},
      {"connection_lines_of_unknown_words", ok + ten_connection_lines + "Content-Length: 2\r\n\r\nok", 0, ""},
  };
  // Only a hang is cut off here: the slowest case (many cookies a line, each
  // one looked up among those before it) takes about 12 s in the sanitizer
  // build on a quiet machine, and which limit ended a run is told by its log.
  constexpr int kHangMs = 150000;
  temp_dir out;
  for (const hostile_case& c : cases) {
    scripted_server s;
    s.send(c.bytes).go_silent().start();
    const std::string log = out.file(std::string(c.name) + ".log");
    EXPECT_EQ(run_program({tool, "127.0.0.1", std::to_string(s.port()), "/f", out.file(c.name)}, log, kHangMs),
              c.status)
        << c.name;
    const std::string text = temp_dir::read(log);
    if (!c.reason.empty()) {
      EXPECT_NE(std::string::npos, text.find(c.reason)) << c.name << "\n" << text.substr(0, 2000);
    }
    // One message (or one per Connection line) of at most a line's length.
    EXPECT_LT(text.size(), 70000u) << c.name;
  }
  rusage children;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
#if defined(__SANITIZE_ADDRESS__)
  // Shadow memory and the freed-block quarantine come on top of the program's own.
  const long peak_kib = 96 * 1024;
#else
  const long peak_kib = 32 * 1024;
#endif
  EXPECT_LT(children.ru_maxrss, peak_kib) << "peak resident KiB of the largest run";
}

}  // namespace
