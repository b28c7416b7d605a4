// The HTTP engine's record: construction, the full and per-message resets,
// the content-type codes, the stored credentials and the callback invokers.
#include "net/http_data_processor.h"

#include <cstring>

#include "net/http_text.h"
#include "support/log.h"

namespace {

// Passed as the last argument of every vorl_log call in this file.
constexpr int log_source = 3;

struct content_type_entry {
  int code;
  const char* text;
};

// Each code appears once, and content_unknown does not appear, so both lookups below fall through
// to their defaults for it.
const content_type_entry content_types[] = {
    {vorl_http_data_processor_oline::content_text_plain, "text/plain"},
    {vorl_http_data_processor_oline::content_text_html, "text/html"},
    {vorl_http_data_processor_oline::content_form_urlencoded, "application/x-www-form-urlencoded"},
    {vorl_http_data_processor_oline::content_application_xml, "application/xml"},
    {vorl_http_data_processor_oline::content_rss_xml, "application/rss+xml"},
    {vorl_http_data_processor_oline::content_json, "application/json"},
    {vorl_http_data_processor_oline::content_octet_stream, "application/octet-stream"},
};

// ASCII only and independent of the locale; other bytes compare exactly.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  // Equal only if both texts end at the same point, so a prefix of a type never matches.
  return *a == *b;
}

// Gives 0, which set_authorization keeps as its result; only the length is logged.
int report_credential_too_long(const char* what, const char* value) {
  vorl_fixed_string message;
  message.append_printf(
      "Warning in vorl_http_data_processor_oline::set_authorization(), %s of %zu characters too long, cut to 63.",
      what, strlen(value));
  vorl_log(message.text, 0x2, log_source);
  return 0;
}

// Leaves *list as nullptr, so freeing twice does nothing.
void free_cookie_list(vorl_http_cookie** list) {
  while (*list) {
    vorl_http_cookie* next = (*list)->next;
    delete *list;
    *list = next;
  }
}

}  // namespace

// Sets the fields reset leaves alone (callbacks, user pointer, credentials, cookie prefix), so a
// later reset keeps them.
vorl_http_data_processor_oline::vorl_http_data_processor_oline() {
  line.clear();
  start_line.clear();
  user = nullptr;
  on_close = nullptr;
  on_message_received = nullptr;
  on_message_complete = nullptr;
  on_content_data = nullptr;
  on_tx_data = nullptr;
  auth_user[0] = '\0';
  auth_password[0] = '\0';
  cookie_prefix[0] = '\0';
  // reset sets both cookie lists to nullptr without freeing them, which is harmless here because
  // the lists are still unset.
  reset();
}

vorl_http_data_processor_oline::~vorl_http_data_processor_oline() {
  free_cookie_list(&incoming_cookies);
  free_cookie_list(&outgoing_cookies);
  // tx_queue's own destructor gives its buffers back to the pool.
}

void vorl_http_data_processor_oline::reset() {
  send_expect_continue = 0;
  force_http_1_0 = 0;
  allow_chunked_send = 0;
  failed = 0;
  discard_input = 0;
  is_client = 0;
  tx_body_remaining = 0;
  close_when_sent = 0;
  close_after_response = 0;
  send_connection_close = 0;
  chunked_send = 0;
  chunked_receive = 0;
  chunk_state = chunk_none;
  chunk_remaining = 0;
  in_body = 0;
  body_received = 0;
  section_bytes = 0;
  method_sent[0] = '\0';
  clear_line();
  last_line_char = 0;
  // reset_message clears the chunk fields again, so both resets leave the chunk state the same.
  reset_message();
  // Only the constructor resets, so the lists hold nothing to free yet.
  incoming_cookies = nullptr;
  outgoing_cookies = nullptr;
  tx_queue.clear();
}

void vorl_http_data_processor_oline::reset_message() {
  chunked_receive = 0;
  chunk_state = chunk_none;
  chunk_remaining = 0;
  version_text[0] = '\0';
  version = 20;
  expect_continue = 0;
  transfer_encoding[0] = '\0';
  content_type_text[0] = '\0';
  content_type = 0;
  content_length = -1;
  status = 0;
  reason[0] = '\0';
  method[0] = '\0';
  host[0] = '\0';
  path[0] = '\0';
  query[0] = '\0';
  start_line.clear();
  in_header_block = 0;
}

const char* vorl_http_data_processor_oline::content_type_name(int code) {
  for (const content_type_entry& e : content_types)
    if (e.code == code) return e.text;
  return "binary/unknown";
}

// Only the text before the first tab, space or ';' is compared, ignoring case: "Text/HTML;
// charset=utf-8" gives content_text_html, and a text that begins with a space gives
// content_unknown.
int vorl_http_data_processor_oline::content_type_from_text(const char* text) {
  if (!text) return content_unknown;
  vorl_fixed_string word;
  for (; *text && *text != '\t' && *text != ' ' && *text != ';'; ++text) word.append_char(*text);
  for (const content_type_entry& e : content_types)
    if (equal_ignoring_case(word.text, e.text)) return e.code;
  return content_unknown;
}

int vorl_http_data_processor_oline::set_authorization(const char* user_name, const char* password) {
  // Both fields are cleared first, so a failed call never leaves an earlier credential in place.
  auth_user[0] = '\0';
  auth_password[0] = '\0';
  if (!user_name) user_name = "";
  if (!password) password = "";
  int ok = 1;
  // The reports give lengths only: a credential never reaches the log.
  if (!http_copy_cut(auth_user, sizeof(auth_user), user_name)) ok = report_credential_too_long("user name", user_name);
  if (!http_copy_cut(auth_password, sizeof(auth_password), password))
    ok = report_credential_too_long("password", password);
  return ok;
}

void vorl_http_data_processor_oline::invoke_close_callback() {
  // The callback runs before the close flags are cleared, so it still sees them.
  if (on_close) on_close(this, user);
  close_when_sent = 0;
  close_after_response = 0;
  send_connection_close = 0;
  in_header_block = 0;
}

int vorl_http_data_processor_oline::invoke_content_data_callback(const unsigned char* data, int length) {
  // Without a callback, data is taken as giving 0.
  return on_content_data ? on_content_data(this, user, data, length) : 0;
}

int vorl_http_data_processor_oline::invoke_message_complete_callback() {
  return on_message_complete ? on_message_complete(this, user) : 0;
}

void vorl_http_data_processor_oline::clear_line() {
  line.clear();
  // Marks the line buffer as holding no complete line, as well as empty.
  line_complete = 0;
}
