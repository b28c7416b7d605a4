// The command-line fetch tool: a download from nginx, its exit status and the
// debug log it leaves on standard output.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/child_process.h"
#include "tests/common/nginx_server.h"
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

}  // namespace
