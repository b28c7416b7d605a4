// The HTTP engine's send side: requests, responses, the shared header lines,
// the pump that pulls an outgoing body from the owner, and get_tx_data, which
// drains the outgoing queue and ends a connection the engine wants closed.
#include <cstring>

#include "net/http_data_processor.h"
#include "net/http_text.h"
#include "support/base64.h"
#include "support/log.h"
#include "support/words.h"

namespace {

constexpr int log_source = 3;
constexpr int body_piece = 8192;
const char last_chunk[] = "0\r\n\r\n";

// GET paths: every byte outside '!' to '~' as '%' and two lower-case hex digits.
void append_escaped_path(vorl_fixed_string& text, const char* path) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    if (*p >= 0x21 && *p <= 0x7e)
      text.append_char(static_cast<char>(*p));
    else
      text.append_printf_n(8, "%%%02x", *p);
  }
}

// Refuses caller text that would end its line early; true when refused.
bool refuse_line_break(const char* operation, const char* what, const char* text) {
  if (!http_has_line_break(text)) return false;
  vorl_fixed_string where;
  where.append("vorl_http_data_processor_oline::");
  where.append(operation);
  http_report_line_break(where.text, what);
  return true;
}

// A header block longer than the text can hold would be cut: it would reach
// the peer without its empty line, and the body would then read as header
// lines. Such a message is refused whole; true when refused.
bool refuse_cut_block(const char* operation, const vorl_fixed_string& text) {
  // Whatever was cut, the closing empty line no longer fits: the length then
  // reads capacity.
  if (text.length < vorl_fixed_string::capacity) return false;
  vorl_fixed_string message;
  message.append("Error in vorl_http_data_processor_oline::");
  message.append(operation);
  message.append("(), the header block is longer than 5999 characters, refused.");
  vorl_log(message.text, 0x4, log_source);
  return true;
}

// The send flags that writing a header block changes, kept so that a refused
// block leaves the engine as it was.
struct send_flags {
  int chunked_send;
  int close_when_sent;
  int close_after_response;
  int send_connection_close;
};

send_flags save_send_flags(const vorl_http_data_processor_oline& e) {
  return {e.chunked_send, e.close_when_sent, e.close_after_response, e.send_connection_close};
}

void restore_send_flags(vorl_http_data_processor_oline& e, const send_flags& f) {
  e.chunked_send = f.chunked_send;
  e.close_when_sent = f.close_when_sent;
  e.close_after_response = f.close_after_response;
  e.send_connection_close = f.send_connection_close;
}

// " 400 " + reason, or the default when the caller gave none.
void status_with_reason(vorl_fixed_string& out, const char* code, const char* reason_phrase, const char* fallback) {
  out.append(code);
  out.append(reason_phrase && *reason_phrase ? reason_phrase : fallback);
}

}  // namespace

const char* vorl_http_data_processor_oline::http_version_text() {
  return force_http_1_0 ? "HTTP/1.0" : "HTTP/1.1";
}

int vorl_http_data_processor_oline::check_idle(const char* operation) {
  if (close_after_response || failed) return 1;
  if (tx_body_remaining > 0) {
    vorl_fixed_string message;
    message.append("Error in vorl_http_data_processor_oline, attempt to '");
    message.append(operation);
    message.append("' without completing previous message.");
    vorl_log(message.text, 0x2, log_source);
    return 1;
  }
  return 0;
}

void vorl_http_data_processor_oline::write_header_tail(vorl_fixed_string& text, int request, int body_length) {
  chunked_send = 0;
  if (body_length == 0) {
    text.append("Content-Length: 0\r\n");
  } else if (allow_chunked_send && version > 10 && !force_http_1_0) {
    text.append("Transfer-Encoding: chunked\r\n");
    chunked_send = 1;
  } else if (body_length > 0) {
    text.append_printf("Content-Length: %d\r\n", body_length);
  }
  int close = send_connection_close || version <= 10 || force_http_1_0;
  if (request) {
    if (auth_user[0] || auth_password[0]) {
      vorl_fixed_string credentials;
      credentials.append(auth_user);
      credentials.append(":");
      credentials.append(auth_password);
      text.append("Authorization: Basic ");
      base64_encode_string(text, credentials.text);
      text.append("\r\n");
    }
    text.append("Accept-Encoding: identity\r\n");
    if (send_expect_continue) text.append("Expect: 100-continue\r\n");
    if (close) {
      text.append("Connection: close\r\n");
      close_after_response = 1;
    }
  } else if (close || body_length < 0) {
    text.append("Connection: close\r\n");
    close_when_sent = 1;
  }
}

int vorl_http_data_processor_oline::start_request(const char* operation, const char* method_name,
                                                  const char* host_name, const char* request_path,
                                                  int content_type_code, int body_length) {
  if (check_idle(operation)) return 0;
  int is_get = strcmp(method_name, "GET") == 0;
  int is_post = strcmp(method_name, "POST") == 0;
  if (refuse_line_break(operation, "host", host_name)) return 0;
  // GET escapes its path; the other requests write it as given.
  if (!is_get && refuse_line_break(operation, "path", request_path)) return 0;
  if (!request_path || !*request_path) request_path = "/";
  const send_flags before = save_send_flags(*this);

  vorl_fixed_string text;
  text.append(method_name);
  text.append(" ");
  if (is_get)
    append_escaped_path(text, request_path);
  else
    text.append(request_path);
  text.append(" ");
  text.append(http_version_text());
  text.append("\r\n");
  text.append("Host: ");
  text.append(host_name);
  text.append("\r\n");
  if (is_post) {
    text.append("Content-Type: ");
    text.append(content_type_name(content_type_code));
    text.append("; charset=utf-8\r\n");
  }
  write_header_tail(text, 1, is_post ? body_length : 0);
  append_set_cookie_lines(text);
  text.append("\r\n");
  if (refuse_cut_block(operation, text)) {
    restore_send_flags(*this, before);
    return 0;
  }
  http_copy_cut(method_sent, sizeof(method_sent), method_name);
  is_client = 1;
  tx_queue.add_text(text.text);
  if (!is_post) return 1;
  tx_body_remaining = body_length;
  return fill_content_body();
}

int vorl_http_data_processor_oline::start_http_GET(const char* host_name, const char* request_path) {
  return start_request("start_http_GET", "GET", host_name, request_path, 0, 0);
}

int vorl_http_data_processor_oline::start_http_POST(const char* host_name, const char* request_path,
                                                    int content_type_code, int body_length) {
  return start_request("start_http_POST", "POST", host_name, request_path, content_type_code, body_length);
}

int vorl_http_data_processor_oline::start_http_HEAD(const char* host_name, const char* request_path) {
  return start_request("start_http_HEAD", "HEAD", host_name, request_path, 0, 0);
}

int vorl_http_data_processor_oline::send_response(int status_code, int content_type_code, int body_length,
                                                  const char* reason_phrase) {
  if (check_idle("send_response")) return 0;
  if (refuse_line_break("send_response", "reason", reason_phrase)) return 0;
  const send_flags before = save_send_flags(*this);
  vorl_fixed_string text;
  text.append(http_version_text());
  text.append_printf(" %d ", status_code);
  text.append(reason_phrase);
  text.append("\r\n");
  text.append("Content-Type: ");
  text.append(content_type_name(content_type_code));
  text.append("; charset=utf-8\r\n");
  write_header_tail(text, 0, body_length);
  append_set_cookie_lines(text);
  text.append("\r\n");
  if (refuse_cut_block("send_response", text)) {
    restore_send_flags(*this, before);
    return 0;
  }
  tx_queue.add_text(text.text);
  // A response to HEAD announces its length and sends no body.
  tx_body_remaining = word_equal(method, "HEAD") ? 0 : body_length;
  return fill_content_body();
}

int vorl_http_data_processor_oline::send_fixed_response(const char* operation, const char* status_text,
                                                        const char* header_line) {
  const send_flags before = save_send_flags(*this);
  vorl_fixed_string text;
  text.append(http_version_text());
  text.append(status_text);
  text.append("\r\n");
  if (header_line) {
    text.append(header_line);
    text.append("\r\n");
  }
  write_header_tail(text, 0, 0);
  text.append("\r\n");
  if (refuse_cut_block(operation, text)) {
    restore_send_flags(*this, before);
    return 0;
  }
  tx_queue.add_text(text.text);
  return 1;
}

int vorl_http_data_processor_oline::send_response_301(const char* location) {
  if (check_idle("send_response_301")) return 0;
  if (refuse_line_break("send_response_301", "location", location)) return 0;
  vorl_fixed_string header;
  header.append("Location: ");
  header.append(location);
  return send_fixed_response("send_response_301", " 301 Moved Permanently", header.text);
}

int vorl_http_data_processor_oline::send_reasoned_response(const char* operation, const char* code,
                                                           const char* reason_phrase, const char* fallback,
                                                           int close) {
  if (check_idle(operation)) return 0;
  if (refuse_line_break(operation, "reason", reason_phrase)) return 0;
  vorl_fixed_string status_text;
  status_with_reason(status_text, code, reason_phrase, fallback);
  const int close_before = send_connection_close;
  if (close) send_connection_close = 1;
  if (send_fixed_response(operation, status_text.text, nullptr)) return 1;
  send_connection_close = close_before;
  return 0;
}

int vorl_http_data_processor_oline::send_response_400(const char* reason_phrase) {
  // A 400 always ends the connection.
  return send_reasoned_response("send_response_400", " 400 ", reason_phrase, "Bad request", 1);
}

int vorl_http_data_processor_oline::send_response_413(const char* reason_phrase) {
  return send_reasoned_response("send_response_413", " 413 ", reason_phrase, "Content Body Too Large", 0);
}

int vorl_http_data_processor_oline::send_response_415(const char* reason_phrase) {
  return send_reasoned_response("send_response_415", " 415 ", reason_phrase, "Content Body in Unsupported Format", 0);
}

int vorl_http_data_processor_oline::send_response_501() {
  if (check_idle("send_response_501")) return 0;
  return send_fixed_response("send_response_501", " 501 Unimplemented", nullptr);
}

int vorl_http_data_processor_oline::send_response_100() {
  if (check_idle("send_response_100")) return 0;
  return send_fixed_response("send_response_100", " 100 continue", nullptr);
}

int vorl_http_data_processor_oline::fill_content_body() {
  if (tx_body_remaining == 0) return 1;
  if (!on_tx_data) {
    vorl_log("Error in vorl_http_data_processor_oline::fill_content_body(), tx callback function was NULL.",
             0x2, log_source);
    return 0;
  }
  char buffer[body_piece];
  for (;;) {
    int maximum = tx_body_remaining >= 1 && tx_body_remaining < body_piece ? tx_body_remaining : body_piece;
    int r = on_tx_data(this, user, buffer, maximum);
    if (r < -1) return 0;
    if (r == 0) return 1;  // nothing ready now; the next get_tx_data asks again
    if (r == -1) {
      if (chunked_send) {
        tx_queue.add_text(last_chunk);
        tx_body_remaining = 0;
        return 1;
      }
      if (tx_body_remaining > 0) return 0;  // a body that stops short of its length fails
      // The end of a body of unannounced length: nothing is pending any more,
      // which lets a connection that closes after it close now.
      tx_body_remaining = 0;
      return 1;
    }
    // More than asked for cannot be trusted to have stayed inside the buffer.
    if (r > maximum) return 0;
    if (chunked_send) {
      vorl_fixed_string size_line;
      size_line.append_printf("%x%s", r, "\r\n");
      tx_queue.add_text(size_line.text);
      tx_queue.add_data(buffer, r);
      tx_queue.add_text("\r\n");
    } else {
      tx_queue.add_data(buffer, r);
    }
    if (tx_body_remaining > 0) {
      tx_body_remaining -= r;
      if (tx_body_remaining == 0) {
        if (chunked_send) tx_queue.add_text(last_chunk);
        return 1;
      }
    }
  }
}

int vorl_http_data_processor_oline::get_tx_data(char* buffer, int maximum) {
  if (maximum <= 0 || failed) return -1;
  if (tx_body_remaining != 0 && !fill_content_body()) return -1;
  // While a request body is still arriving the close waits for it, and so it
  // does while the body being sent is not complete: the callback may simply
  // have had nothing ready yet. A request's own "Connection: close" does not
  // cut off the rest of its header block either; only input already refused
  // (answered with 400) is no reason to wait.
  const int receiving = in_body || (in_header_block && !discard_input);
  if (!receiving && tx_body_remaining == 0 && tx_queue.is_empty()) {
    if (close_when_sent) invoke_close_callback();
    if (discard_input) failed = 1;
    return 0;
  }
  return tx_queue.read_block(buffer, maximum);
}
