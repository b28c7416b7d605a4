// The HTTP/1.0 and HTTP/1.1 message engine of one connection, for either end.
// It does no I/O: the owner feeds it received bytes and drains what it has to
// send with get_tx_data; each stage of a received message is reported through
// callbacks. The record lives here; the receive side, the send side and the
// cookie lists each have their own source.
#pragma once

#include "net/http_cookie.h"
#include "net/socket_data_queue.h"
#include "support/fixed_string.h"

class vorl_http_data_processor_oline {
 public:
  typedef void (*close_callback)(vorl_http_data_processor_oline* engine, void* user);
  typedef int (*message_callback)(vorl_http_data_processor_oline* engine, void* user);
  typedef int (*content_data_callback)(vorl_http_data_processor_oline* engine, void* user,
                                       const unsigned char* data, int length);
  // Writes at most maximum body bytes into buffer and returns their number; 0
  // when none are ready now, -1 at the end of the body, below -1 on error.
  typedef int (*tx_data_callback)(vorl_http_data_processor_oline* engine, void* user, char* buffer,
                                  int maximum);

  // Content-type codes.
  enum : int {
    content_text_plain = 1,
    content_text_html = 2,
    content_form_urlencoded = 10,
    content_application_xml = 11,
    content_rss_xml = 12,
    content_json = 13,
    content_octet_stream = 14,
    content_unknown = 99,
  };

  // A header block, a chunk-size line with its extensions and a trailer
  // section must each end within this many bytes, the limit curl uses for
  // headers: a peer sending endless lines is refused, not read forever, and
  // what it can make the engine store (cookies) stays bounded.
  static constexpr int max_header_section = 100 * 1024;

  // States of the chunked decoder (chunk_state).
  enum : int {
    chunk_none = 0,       // no chunked message is being received
    chunk_size_line = 1,  // a line that begins with the chunk size in hexadecimal
    chunk_data = 2,       // chunk_remaining bytes of chunk data
    chunk_data_end = 3,   // the empty line after the chunk data
    chunk_trailer = 4,    // trailer lines after the last chunk, up to an empty line
  };

  int send_expect_continue;  // owner option: requests carry "Expect: 100-continue"
  int force_http_1_0;        // owner option: speak HTTP/1.0, never chunked, always close
  int allow_chunked_send;    // owner option: chunked bodies to peers above HTTP/1.0
  int failed;                // final: every later receive step returns -1
  // Input is skipped: a malformed request was answered with 400, or the
  // owner has all it wants of the body.
  int discard_input;
  int is_client;             // a request was started: responses are expected
  int tx_body_remaining;     // body bytes still to pull; 0 none; negative: unannounced length
  int close_when_sent;       // run on_close once the outgoing queue is empty
  int close_after_response;  // the connection ends after the next final response
  int send_connection_close; // the next message sent carries "Connection: close"
  int chunked_send;
  int chunked_receive;
  int chunk_state;
  int chunk_remaining;
  int in_body;
  int body_received;         // bytes of a body that is not chunked, so far
  // Bytes of the header block, chunk-size line or trailer section being read
  // (interim 1xx responses count towards the final response's block); each
  // ends in failure once it passes max_header_section.
  int section_bytes;
  char method_sent[32];
  vorl_fixed_string line;    // the line being assembled (at most 5999 characters)
  int line_complete;
  int last_line_char;        // CR or LF while a line-end byte waits for its pair, else 0
  char version_text[32];
  int version;               // 10, 11, 0 below 1.0, 20 for any other or not yet read
  int expect_continue;
  char transfer_encoding[256];
  char content_type_text[64];
  int content_type;
  int status;                // of a response received; 0 for a request
  char reason[256];
  char method[32];
  char host[256];
  char path[256];            // request path without leading slashes and query
  char query[256];
  int content_length;        // -1 when none was given
  int in_header_block;
  vorl_fixed_string start_line;
  void* user;
  close_callback on_close;
  message_callback on_message_received;
  message_callback on_message_complete;
  content_data_callback on_content_data;
  tx_data_callback on_tx_data;
  char auth_user[64];
  char auth_password[64];
  char cookie_prefix[32];
  vorl_http_cookie* incoming_cookies;
  vorl_http_cookie* outgoing_cookies;
  vorl_socket_data_queue tx_queue;

  // Record (http_data_processor.cpp).
  vorl_http_data_processor_oline();
  ~vorl_http_data_processor_oline();
  vorl_http_data_processor_oline(const vorl_http_data_processor_oline&) = delete;
  vorl_http_data_processor_oline& operator=(const vorl_http_data_processor_oline&) = delete;
  void reset();
  void reset_message();
  static const char* content_type_name(int code);
  static int content_type_from_text(const char* text);
  int set_authorization(const char* user_name, const char* password);
  void invoke_close_callback();
  int invoke_content_data_callback(const unsigned char* data, int length);
  int invoke_message_complete_callback();

  // Receive side (http_data_processor_receive.cpp).
  // 1 all consumed, 0 reading stopped after a 400 answer, -1 failure.
  int feed(const unsigned char* data, int length);
  int process_received_data(const unsigned char* data, int length);
  void finish_input();
  int read_line(const unsigned char* data, int length);
  // 0 accepted, 1 fatal, 2 bad header line.
  int header_line_parse(char* text);
  int parse_request_line(char* text);
  int parse_response_line(char* text);
  int try_extract_http_version_number(const char* text);
  int message_has_body();
  int announce_message();

  // Send side (http_data_processor_send.cpp).
  int start_http_GET(const char* host, const char* path);
  int start_http_POST(const char* host, const char* path, int content_type_code, int body_length);
  int start_http_HEAD(const char* host, const char* path);
  int send_response(int status_code, int content_type_code, int body_length, const char* reason_phrase);
  int send_response_301(const char* location);
  int send_response_400(const char* reason_phrase);
  int send_response_413(const char* reason_phrase);
  int send_response_415(const char* reason_phrase);
  int send_response_501();
  int send_response_100();
  void write_header_tail(vorl_fixed_string& text, int request, int body_length);
  int fill_content_body();
  int get_tx_data(char* buffer, int maximum);
  // 0 when a new message may be started, 1 when not.
  int check_idle(const char* operation);
  const char* http_version_text();

  // Cookies (http_cookie.cpp).
  void store_cookie(vorl_http_cookie** list, const char* key, const char* value, const char* domain,
                    int max_age, int secure);
  void add_incoming_cookie(const char* key, const char* value);
  void add_outgoing_cookie(const char* key, const char* value, const char* domain, int max_age,
                           int secure);
  void expire_outgoing_cookie(const char* key, const char* domain);
  const char* get_incoming_cookie(const char* key);
  const char* get_outgoing_cookie(const char* key);
  void delete_incoming_cookie(const char* key);
  int parse_cookie_header(const char* text);
  void append_set_cookie_lines(vorl_fixed_string& destination);

 private:
  void clear_line();
  int receive_header(const unsigned char* data, int length);
  int reject_header();
  int section_too_long(const char* what);
  int read_transfer_encoding(const char* text, const char* value);
  int end_header_block(int consumed);
  int receive_plain_body(const unsigned char* data, int length);
  int receive_chunked_body(const unsigned char* data, int length);
  int complete_message();
  void after_complete();
  int start_request(const char* operation, const char* method_name, const char* host,
                    const char* path, int content_type_code, int body_length);
  int send_fixed_response(const char* operation, const char* status_text, const char* header_line);
  int send_reasoned_response(const char* operation, const char* code, const char* reason_phrase,
                             const char* fallback, int close);
};
