// The downloader over TLS: the host of the request is the name the server's
// certificate must prove. The TLS context is process-wide, so these cases
// have a program of their own.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "net/http_downloader.h"
#include "net/tls_context.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_test_server.h"

namespace {

const bool sigpipe_ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;

class downloader_tls : public ::testing::Test {
 protected:
  static test_pki* pki;
  static void SetUpTestSuite() {
    pki = new test_pki();
    ASSERT_TRUE(pki->ok()) << pki->log();
    ASSERT_TRUE(pki->make_server_certificate("good", "localhost")) << pki->log();
    ssl_add_certificate_chain_file(pki->ca_file().c_str());
    ASSERT_EQ(init_ssl(), 1);
  }
  static void TearDownTestSuite() {
    delete pki;
    pki = nullptr;
  }
};
test_pki* downloader_tls::pki = nullptr;

TEST_F(downloader_tls, the_request_host_is_checked_against_the_certificate) {
  ASSERT_TRUE(sigpipe_ignored);
  // "-www" answers any request with a status page and ends the connection.
  tls_test_server server(pki->certificate_file("good"), pki->key_file("good"), {"-www"});
  ASSERT_TRUE(server.ok()) << server.output();
  temp_dir out;
  log_capture log;

  vorl_http_downloader d;
  EXPECT_EQ(d.set_connection("127.0.0.1", server.port(), 1), 1);
  EXPECT_EQ(d.download("localhost", "/", out.file("page.html").c_str()), 1) << log.text();
  EXPECT_NE(temp_dir::read(out.file("page.html")).find("<HTML>"), std::string::npos);
  EXPECT_EQ(log.text(), "");

  vorl_http_downloader wrong_name;
  EXPECT_EQ(wrong_name.set_connection("127.0.0.1", server.port(), 1), 1);
  EXPECT_EQ(wrong_name.download("elsewhere.test", "/", out.file("other.html").c_str()), 0);
  EXPECT_NE(log.text().find("Error in vorl_http_downloader::download(), connect failed.\n"), std::string::npos);
}

}  // namespace
