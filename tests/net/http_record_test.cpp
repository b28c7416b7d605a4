// The HTTP engine's record: a fresh engine, the content-type codes and the
// stored credentials, whose values never reach the log.
#include <gtest/gtest.h>

#include <string>

#include "net/http_data_processor.h"
#include "tests/common/log_capture.h"

namespace {

// A default-built engine starts with no content length known (-1), no status, nothing queued,
// every text field empty and no callbacks or user pointer set.
TEST(record, a_fresh_engine) {
  vorl_http_data_processor_oline e;
  EXPECT_EQ(e.version, 20);
  EXPECT_EQ(e.content_length, -1);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.failed, 0);
  EXPECT_EQ(e.is_client, 0);
  EXPECT_EQ(e.tx_body_remaining, 0);
  EXPECT_EQ(e.chunk_state, 0);
  EXPECT_STREQ(e.method_sent, "");
  EXPECT_STREQ(e.reason, "");
  EXPECT_STREQ(e.path, "");
  EXPECT_EQ(e.line.length, 0);
  EXPECT_EQ(e.start_line.length, 0);
  EXPECT_EQ(e.incoming_cookies, nullptr);
  EXPECT_EQ(e.outgoing_cookies, nullptr);
  EXPECT_EQ(e.tx_queue.is_empty(), 1);
  EXPECT_EQ(e.user, nullptr);
  EXPECT_EQ(e.on_tx_data, nullptr);
}

TEST(record, content_type_codes) {
  struct from_text {
    const char* text;
    int code;
  } texts[] = {
      {"text/HTML; charset=utf-8", 2}, {"application/JSON", 13}, {"image/png", 99},
      {"text/plain", 1},               {"application/rss+xml\tx", 12}, {"", 99},
      {"application/x-www-form-urlencoded", 10},
  };
  // Matching ignores case and stops at the parameter separator or a tab. So text/HTML maps like
  // text/html, the rss+xml entry ignores what follows its tab, and unknown or empty text both give
  // 99.
  for (const from_text& t : texts)
    EXPECT_EQ(vorl_http_data_processor_oline::content_type_from_text(t.text), t.code) << t.text;

  struct name {
    int code;
    const char* text;
  } names[] = {{99, "binary/unknown"}, {0, "binary/unknown"}, {5, "binary/unknown"},
               {14, "application/octet-stream"}, {11, "application/xml"}, {1, "text/plain"}};
  // Codes with no name, here 0, 5 and 99, all come back as binary/unknown.
  for (const name& n : names) EXPECT_STREQ(vorl_http_data_processor_oline::content_type_name(n.code), n.text);
}

TEST(record, credentials_are_cut_and_never_logged) {
  log_capture log;
  vorl_http_data_processor_oline e;
  const std::string password = std::string(60, 'S') + "ecret";  // 65 characters
  EXPECT_EQ(e.set_authorization("user", password.c_str()), 0);
  // The longest password kept is 63 characters, so the last two of the 65 are dropped and the call
  // returns 0 to report the cut.
  EXPECT_EQ(std::string(e.auth_password), password.substr(0, 63));
  EXPECT_STREQ(e.auth_user, "user");
  EXPECT_NE(log.text(), "");
  // The report names the length, 65, but none of the password itself.
  EXPECT_EQ(log.text().find("SSSS"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("65"), std::string::npos) << "the report gives the length";

  log.clear();
  const std::string user(64, 'U');
  EXPECT_EQ(e.set_authorization(user.c_str(), "pw"), 0);
  // A 64-character user name is cut as well, again without its text in the log, while the short
  // password is stored whole.
  EXPECT_EQ(log.text().find("UUUU"), std::string::npos);
  EXPECT_STREQ(e.auth_password, "pw");

  // Null for both clears the stored pair and counts as success; 63 characters, the most kept, go
  // in with no cut.
  EXPECT_EQ(e.set_authorization(nullptr, nullptr), 1);
  EXPECT_STREQ(e.auth_user, "");
  EXPECT_STREQ(e.auth_password, "");
  const std::string fits(63, 'x');
  EXPECT_EQ(e.set_authorization(fits.c_str(), fits.c_str()), 1);
}

}  // namespace
