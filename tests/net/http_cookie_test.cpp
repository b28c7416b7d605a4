// HTTP cookies: the "Cookie:" parser, the setters' limits, the lists and the
// "Set-Cookie: " lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_data_processor.h"
#include "tests/common/log_capture.h"

namespace {

// key=value pairs of a list, head first.
std::string list_text(const vorl_http_cookie* c) {
  // Walks the next pointers from the head, so an empty list gives "" and the newest cookie comes
  // first.
  std::string out;
  for (; c; c = c->next) out += std::string(c->key) + "=" + c->value + ";";
  return out;
}

// Each case sets the prefix, then parses. From the cases: new cookies go to the head, so "a=1;
// b=2" lists "b=2;a=1;". "a=1; A=2" counts 2 but keeps one cookie under its first key with the
// later value. With prefix "app_", only names that start with it in any case are kept, stripped,
// so "other" is dropped. A bare ";" makes one cookie with an empty key.
TEST(cookie, parse_cookie_header) {
  struct parse_case {
    const char* prefix;
    const char* text;
    int count;
    const char* list;
  } cases[] = {
      {"", "a=1; b=2", 2, "b=2;a=1;"},
      {"", "a=b=c", 1, "a=b=c;"},
      {"", "flag", 1, "flag=;"},
      {"", "a=1;;  b=2", 2, "b=2;a=1;"},
      {"", "a=1; A=2", 2, "a=2;"},
      {"app_", "app_user=5; other=1; APP_x=7", 2, "x=7;user=5;"},
      {"", ";", 1, "=;"},
      {"", "", 0, ""},
      {"", "a\t=1", 1, "a\t=1;"},
  };
  for (const parse_case& c : cases) {
    // A fresh processor per case, so no list carries over into the next case.
    vorl_http_data_processor_oline e;
    EXPECT_EQ(vorl_http_cookie::set_cookie_prefix(&e, c.prefix), 1);
    EXPECT_EQ(e.parse_cookie_header(c.text), c.count) << c.text;
    EXPECT_EQ(list_text(e.incoming_cookies), c.list) << c.text;
  }
  vorl_http_data_processor_oline e;
  // A null header adds nothing and counts 0.
  EXPECT_EQ(e.parse_cookie_header(nullptr), 0);
}

// The bounds follow from the pairs tried here: a value of 255 characters fits and 256 does not, a
// key or domain of 64 does not, and a prefix of 31 fits and 32 does not.
TEST(cookie, setter_limits) {
  log_capture log;
  vorl_http_cookie c = {};
  EXPECT_EQ(c.set_value(std::string(255, 'v').c_str()), 1);
  EXPECT_EQ(std::string(c.value).size(), 255u);
  // Clears the log so that only the refusal's report is compared.
  log.clear();
  EXPECT_EQ(c.set_value(std::string(256, 'w').c_str()), 0);
  EXPECT_EQ(std::string(c.value), std::string(255, 'v')) << "unchanged";
  // A value may be a secret: its report gives only the length.
  EXPECT_EQ(log.text(), "Error in vorl_http_cookie::set_value() - incoming string of 256 characters too long.\n");

  log.clear();
  const std::string long_key(64, 'k');
  EXPECT_EQ(c.set_key(long_key.c_str()), 0);
  EXPECT_EQ(log.text(), "Error in vorl_http_cookie::set_key() - incoming string '" + long_key + "' too long.\n");
  log.clear();
  EXPECT_EQ(c.set_domain(std::string(64, 'd').c_str()), 0);
  EXPECT_NE(log.text().find("Error in vorl_http_cookie::set_domain() - incoming string 'ddd"), std::string::npos);
  // A null domain is accepted and leaves the domain empty.
  EXPECT_EQ(c.set_domain(nullptr), 1);
  EXPECT_STREQ(c.domain, "");

  log.clear();
  vorl_http_data_processor_oline e;
  const std::string long_prefix(32, 'p');
  EXPECT_EQ(vorl_http_cookie::set_cookie_prefix(&e, long_prefix.c_str()), 0);
  EXPECT_EQ(log.text(),
            "Error in vorl_http_cookie::set_cookie_prefix() - incoming string '" + long_prefix + "' too long.\n");
  EXPECT_EQ(vorl_http_cookie::set_cookie_prefix(&e, std::string(31, 'p').c_str()), 1);
}

TEST(cookie, a_long_name_leaves_a_cookie_with_an_empty_key) {
  log_capture log;
  vorl_http_data_processor_oline e;
  const std::string name(64, 'n');
  // The 64-character name fails set_key, yet the cookie is still counted and listed with an empty
  // key.
  EXPECT_EQ(e.parse_cookie_header((name + "=1").c_str()), 1);
  EXPECT_EQ(list_text(e.incoming_cookies), "=1;");
  EXPECT_NE(log.text().find("Error in vorl_http_cookie::set_key() - incoming string '"), std::string::npos);
}

TEST(cookie, line_breaks_never_reach_a_set_cookie_line) {
  log_capture log;
  vorl_http_data_processor_oline e;
  // The cookie is still added; only the value and domain that hold a line break are refused and
  // left empty.
  e.add_outgoing_cookie("id", "1\r\nX-Evil: 1", "d\n", 5, 0);
  EXPECT_STREQ(e.get_outgoing_cookie("id"), "");
  EXPECT_STREQ(e.outgoing_cookies->domain, "");
  EXPECT_EQ(log.text(),
            "Error in vorl_http_cookie::set_value(), the text holds a line break, refused.\n"
            "Error in vorl_http_cookie::set_domain(), the text holds a line break, refused.\n");
  EXPECT_EQ(vorl_http_cookie::set_cookie_prefix(&e, "a\rb"), 0);
}

TEST(cookie, lists_and_set_cookie_lines) {
  vorl_http_data_processor_oline e;
  vorl_fixed_string lines;
  // An empty outgoing list appends nothing.
  e.append_set_cookie_lines(lines);
  EXPECT_EQ(lines.length, 0);

  // Expiring an unknown name adds it with Max-Age=0.
  e.expire_outgoing_cookie("id", "");
  e.append_set_cookie_lines(lines);
  EXPECT_STREQ(lines.text, "Set-Cookie: id=; Domain=; Path=/; Max-Age=0; HttpOnly\r\n");

  // The name matches "id" regardless of case. The value, domain, age and secure flag are replaced,
  // and the flag adds "; Secure".
  e.add_outgoing_cookie("ID", "42", "example.org", 300, 1);  // same cookie: keeps its key
  e.add_outgoing_cookie("lang", "en", "", -1, 0);
  // The prefix is applied when the lines are written, so cookies added before it still get it.
  EXPECT_EQ(vorl_http_cookie::set_cookie_prefix(&e, "qv_"), 1);
  lines.clear();
  e.append_set_cookie_lines(lines);
  EXPECT_STREQ(lines.text,
               "Set-Cookie: qv_lang=en; Domain=; Path=/; Max-Age=-1; HttpOnly\r\n"
               "Set-Cookie: qv_id=42; Domain=example.org; Path=/; Max-Age=300; HttpOnly; Secure\r\n");
  EXPECT_STREQ(e.get_outgoing_cookie("Id"), "42");

  e.add_incoming_cookie("a", "1");
  e.add_incoming_cookie("b", "2");
  EXPECT_STREQ(e.get_incoming_cookie("A"), "1");
  EXPECT_EQ(e.get_incoming_cookie("c"), nullptr);
  // Deleting a name that is not in the list leaves the list unchanged.
  e.delete_incoming_cookie("c");
  EXPECT_EQ(list_text(e.incoming_cookies), "b=2;a=1;");
  e.delete_incoming_cookie("a");
  EXPECT_EQ(list_text(e.incoming_cookies), "b=2;");
  EXPECT_EQ(e.get_incoming_cookie(nullptr), nullptr);
}

}  // namespace
