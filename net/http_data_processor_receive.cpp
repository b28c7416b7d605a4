// The HTTP engine's receive side: line assembly, start and header lines, the
// body rules, the chunked decoder, the order of the callbacks and the end of
// input. Everything read here comes from the peer and is bounded on reading.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>

#include "net/http_data_processor.h"
#include "net/http_text.h"
#include "support/log.h"
#include "support/words.h"

namespace {

constexpr int log_source = 3;
constexpr int max_line = vorl_fixed_string::capacity - 1;
// A receive step that consumes nothing is repeated once (a line end pending
// from the previous block, or a callback that set failed); more in a row
// would mean a loop that never ends.
constexpr int max_empty_steps = 4;
// The chunk-size field is read as "%20x" reads it: at most 20 characters.
constexpr int chunk_size_width = 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void log_line_warning(const char* head, const char* text, const char* tail, int bits) {
  vorl_fixed_string message;
  message.append(head);
  message.append(text);
  if (tail) message.append(tail);
  vorl_log(message.text, bits, log_source);
}

// The Content-Length value: parse_number's reading, refused when the number
// does not fit an int or is negative.
bool read_content_length(const char* value, int* out) {
  int v;
  if (!parse_number(value, &v)) return false;
  errno = 0;
  long long wide = strtoll(value, nullptr, 10);
  if (errno == ERANGE || wide > INT_MAX || wide < INT_MIN) {
    *out = -1;
    return false;
  }
  *out = v;
  return v >= 0;
}

// The chunk size at the start of a size line, read like "%20x" (leading white
// space, an optional '+' and "0x", hexadecimal digits; what follows, such as
// a chunk extension, is ignored), but refused instead of wrapping when it has
// more digits than the field takes or exceeds the largest int.
bool read_chunk_size(const char* text, int* size) {
  const char* p = text;
  while (is_space(*p)) ++p;
  int width = 0;
  if (*p == '+') {
    ++p;
    ++width;
  }
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) {
    p += 2;
    width += 2;
  }
  if (hex_value(*p) < 0) return false;
  long long value = 0;
  for (; hex_value(*p) >= 0; ++p) {
    if (++width > chunk_size_width) return false;
    value = value * 16 + hex_value(*p);
    if (value > INT_MAX) return false;
  }
  *size = static_cast<int>(value);
  return true;
}

// strtod as the "C" locale reads it: the toolkit may switch the process to a
// locale whose decimal point is not '.'.
double read_decimal(const char* text) {
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale ? strtod_l(text, nullptr, c_locale) : strtod(text, nullptr);
}

// Copies the first word of text (up to space, TAB, line feed or the end).
void copy_word(char* field, int size, const char* text) {
  size_t n = 0;
  while (text[n] && text[n] != ' ' && text[n] != '\t' && text[n] != '\n') ++n;
  http_copy_cut(field, size, text, n);
}

void blank_separators(char* text, const char* separators) {
  for (; *text; ++text)
    if (strchr(separators, *text)) *text = ' ';
}

// The first word of text, skipping leading separators; NULL when none.
const char* first_word(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
  return *text ? text : nullptr;
}

}  // namespace

int vorl_http_data_processor_oline::read_line(const unsigned char* data, int length) {
  if (length <= 0) return 0;
  for (int i = 0; i < length; ++i) {
    char c = static_cast<char>(data[i]);
    if (last_line_char) {
      bool pair = (c == '\n' && last_line_char == '\r') || (c == '\r' && last_line_char == '\n');
      line_complete = 1;
      last_line_char = 0;
      // A pair ends the line with both bytes; any other byte belongs to what follows.
      return pair ? i + 1 : i;
    }
    if (c == '\r' || c == '\n') {
      last_line_char = c;
      continue;
    }
    if (line.length < max_line) line.append_char(c);
  }
  return length;
}

int vorl_http_data_processor_oline::feed(const unsigned char* data, int length) {
  if (length <= 0) return -1;
  int position = 0;
  int empty_steps = 0;
  while (position < length) {
    int r = process_received_data(data + position, length - position);
    if (r < 0) return -1;
    if (r == 0) {
      if (discard_input) return 0;
      if (++empty_steps >= max_empty_steps) return -1;
      continue;
    }
    empty_steps = 0;
    position += r;
  }
  return 1;
}

int vorl_http_data_processor_oline::process_received_data(const unsigned char* data, int length) {
  if (length <= 0 || failed) return -1;
  if (discard_input) return length;
  if (!in_body) return receive_header(data, length);
  if (!chunked_receive) return receive_plain_body(data, length);
  return receive_chunked_body(data, length);
}

int vorl_http_data_processor_oline::receive_header(const unsigned char* data, int length) {
  int n = read_line(data, length);
  // Every byte of the block counts, its closing empty line too, and so do
  // empty lines before a start line: they are as endless as any. Consumed
  // bytes are counted, so the judgement does not depend on how the stream
  // is split.
  section_bytes = section_bytes > INT_MAX - n ? INT_MAX : section_bytes + n;
  if (section_bytes > max_header_section) {
    section_too_long("header block");
    return reject_header();
  }
  if (!line_complete) return n;
  if (line.length == 0) {
    if (!in_header_block) {  // empty lines between messages are skipped
      clear_line();
      return n;
    }
    return end_header_block(n);
  }
  int r = header_line_parse(line.text);
  if (r == 0 || (is_client && r == 2)) {
    clear_line();
    return n;
  }
  return reject_header();
}

// A malformed header block: fatal on a client; a server answers 400 and
// reads no further.
int vorl_http_data_processor_oline::reject_header() {
  if (is_client) {
    failed = 1;
    return -1;
  }
  if (!send_response_400("Bad Request")) {
    failed = 1;
    return -1;
  }
  close_when_sent = 1;
  discard_input = 1;
  return 0;
}

// Logs that a header section passed max_header_section; the caller fails.
int vorl_http_data_processor_oline::section_too_long(const char* what) {
  vorl_fixed_string message;
  message.append("Warning in vorl_http_data_processor_oline::process_received_data(), ");
  message.append(what);
  message.append_printf(" longer than %d bytes, giving up.", max_header_section);
  vorl_log(message.text, 0x40, log_source);
  return -1;
}

int vorl_http_data_processor_oline::end_header_block(int consumed) {
  if (is_client ? status <= 0 : status != 0) {
    failed = 1;
    return -1;
  }
  // Interim responses count towards the block of the final one, so that
  // endless 100 Continue answers end as well.
  if (!(status >= 100 && status <= 199)) section_bytes = 0;
  int body = message_has_body();
  if (body) {
    in_body = 1;
    body_received = 0;
    clear_line();
  }
  if (!announce_message()) {
    failed = 1;
    return -1;
  }
  if (failed) return 0;
  if (body) {
    in_header_block = 0;
    clear_line();
    return consumed;
  }
  int r = complete_message();
  return r <= 0 ? r : consumed;
}

// on_message_complete and the completion; 1 on, 0 when an owner's callback
// set failed, -1 on failure.
int vorl_http_data_processor_oline::complete_message() {
  if (!invoke_message_complete_callback()) {
    failed = 1;
    return -1;
  }
  if (failed) return 0;
  after_complete();
  return 1;
}

void vorl_http_data_processor_oline::after_complete() {
  // A 1xx response completes without ending the connection; the final one does.
  if (close_after_response && !(status >= 100 && status <= 199)) {
    invoke_close_callback();
    // The connection is over: bytes that came behind the response in the same
    // block belong to nothing, and must not start a second message that would
    // reopen (and overwrite) what the first one delivered.
    discard_input = 1;
  }
  in_header_block = 0;
  clear_line();
}

int vorl_http_data_processor_oline::receive_plain_body(const unsigned char* data, int length) {
  int k = length;
  if (content_length >= 0 && k > content_length - body_received) k = content_length - body_received;
  if (k > 0) {
    if (!invoke_content_data_callback(data, k)) {
      failed = 1;
      return -1;
    }
    if (failed) return 0;
    // A body that ends with the connection may pass the largest int; the count
    // then stays there (it is only compared with a length that fits an int).
    body_received = body_received > INT_MAX - k ? INT_MAX : body_received + k;
  }
  if (content_length == -1 || body_received < content_length) return k;
  in_header_block = 0;
  in_body = 0;
  int r = complete_message();
  return r <= 0 ? r : k;
}

int vorl_http_data_processor_oline::receive_chunked_body(const unsigned char* data, int length) {
  // A malformed line is kept, unread further: every later step refuses too.
  if (line_complete) return -1;
  if (chunk_state == chunk_data) {
    int k = length < chunk_remaining ? length : chunk_remaining;
    if (!invoke_content_data_callback(data, k)) {
      failed = 1;
      return -1;
    }
    if (failed) return 0;
    chunk_remaining -= k;
    if (chunk_remaining == 0) {
      chunk_state = chunk_data_end;
      clear_line();
    }
    return k;
  }
  int n = read_line(data, length);
  // The line after chunk data and the next size line share one count, and
  // the trailer section has its own.
  section_bytes = section_bytes > INT_MAX - n ? INT_MAX : section_bytes + n;
  if (section_bytes > max_header_section) {
    failed = 1;
    return section_too_long(chunk_state == chunk_trailer ? "trailer section" : "chunk-size line");
  }
  if (!line_complete) return n;
  switch (chunk_state) {
    case chunk_size_line: {
      int size;
      if (line.length == 0 || !read_chunk_size(line.text, &size)) return -1;
      if (size > 0) {
        chunk_remaining = size;
        chunk_state = chunk_data;
      } else {
        chunk_state = chunk_trailer;
      }
      section_bytes = 0;
      clear_line();
      return n;
    }
    case chunk_data_end:
      if (line.length != 0) return -1;
      chunk_state = chunk_size_line;
      clear_line();
      return n;
    case chunk_trailer: {
      if (line.length != 0) {  // a trailer field: read and ignored
        clear_line();
        return n;
      }
      in_header_block = 0;
      in_body = 0;
      section_bytes = 0;
      int r = complete_message();
      return r <= 0 ? r : n;
    }
    default:
      return -1;
  }
}

void vorl_http_data_processor_oline::finish_input() {
  // Only a body delimited by the end of the connection is complete now,
  // whatever its length (0 included); one with a length, or chunked, that
  // stops early is cut off and stays incomplete.
  if (!failed && in_body && !chunked_receive && content_length < 0) {
    invoke_message_complete_callback();
    in_header_block = 0;
  }
}

int vorl_http_data_processor_oline::header_line_parse(char* text) {
  if (!in_header_block) {
    reset_message();
    in_header_block = 1;
    if (strncasecmp(text, "HTTP/", 5) == 0) {
      if (parse_response_line(text)) return 0;
      log_line_warning(
          "Warning in vorl_http_data_processor_oline::header_line_parse(), failed to parse response line '",
          text, "'.", 0x40);
      return 1;
    }
    return parse_request_line(text) ? 0 : 1;
  }

  char* value = next_arg(text);
  if (word_equal(text, "Content-Length:")) {
    int previous = content_length;
    // Two lengths that disagree leave the body's end in doubt.
    if (!value || !read_content_length(value, &content_length) ||
        (previous >= 0 && previous != content_length)) {
      log_line_warning(
          "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad content length, line: ",
          text, nullptr, 0x40);
      return 1;
    }
    return 0;
  }
  if (word_equal(text, "Content-Type:")) {
    if (!value) {
      log_line_warning(
          "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad content type line: ",
          text, nullptr, 0x40);
      return 2;
    }
    http_copy_cut(content_type_text, sizeof(content_type_text), value);
    content_type = content_type_from_text(value);
    return 0;
  }
  if (word_equal(text, "Connection:")) {
    if (!value) {
      log_line_warning(
          "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad Connection: line: ",
          text, nullptr, 0x40);
      return 2;
    }
    vorl_fixed_string words;
    words.append(value);
    blank_separators(words.text, ";,");
    bool questionable = false;
    for (const char* w = first_word(words.text); w; w = next_arg(w)) {
      if (word_equal(w, "close")) {
        if (status == 0) {
          close_when_sent = 1;
          send_connection_close = 1;
        } else {
          close_after_response = 1;
        }
      } else if (!word_equal(w, "te") && !word_equal(w, "keep-alive")) {
        questionable = true;
      }
    }
    // Once per line, however many unknown words it holds: a received line
    // never reaches the log more than once.
    if (questionable)
      log_line_warning(
          "Warning in vorl_http_data_processor_oline::header_line_parse(), got questionable Connection: line: ",
          text, nullptr, 0x80);
    return 0;
  }
  if (word_equal(text, "Expect:")) {
    for (const char* w = value; w; w = next_arg(w)) {
      char word[vorl_fixed_string::capacity];
      copy_word(word, sizeof(word), w);
      char* semicolon = strchr(word, ';');
      if (semicolon) *semicolon = '\0';
      if (word_equal(word, "100-continue")) {
        expect_continue = 1;
        return 0;
      }
    }
    log_line_warning("Warning in vorl_http_data_processor_oline::header_line_parse(), got bad Expect: line: ",
                     text, nullptr, 0x40);
    return 2;
  }
  if (word_equal(text, "Transfer-Encoding:")) {
    if (!value) {
      log_line_warning(
          "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad transfer encoding line: ",
          text, nullptr, 0x40);
      return 2;
    }
    http_copy_cut(transfer_encoding, sizeof(transfer_encoding), value);
    blank_separators(transfer_encoding, ",;");
    if (status > 0) return read_transfer_encoding(text, value) ? 0 : 1;
    if (word_equal(transfer_encoding, "chunked")) {
      chunked_receive = 1;
      chunk_state = chunk_size_line;
    }
    return 0;
  }
  if (word_equal(text, "Host:")) {
    if (!value) {
      log_line_warning("Warning in vorl_http_data_processor_oline::header_line_parse(), got empty host line '",
                       text, "'.", 0x80);
      return 2;
    }
    char candidate[sizeof(host)];
    http_copy_cut(candidate, sizeof(candidate), value);
    if (host[0] && strcmp(host, candidate) != 0) return 2;
    memcpy(host, candidate, sizeof(host));
    return 0;
  }
  if (word_equal(text, "Cookie:")) {
    parse_cookie_header(value);
    return 0;
  }
  return 0;
}

// The codings of a response's Transfer-Encoding value. Only "chunked" can be
// decoded and "identity" means none; the client never invites another, so a
// response that names one is broken or hostile, and reading its framing as
// the body would deliver bytes the server never meant. "chunked" must come
// once, after any earlier line's codings. Returns 1 when the value is one we
// read (chunked_receive then set when it names "chunked"), else 0, logged.
int vorl_http_data_processor_oline::read_transfer_encoding(const char* text, const char* value) {
  vorl_fixed_string codings;
  codings.append(value);
  blank_separators(codings.text, ",;");
  bool acceptable = true;
  for (const char* w = first_word(codings.text); w; w = next_arg(w)) {
    if (word_equal(w, "identity")) continue;
    if (!word_equal(w, "chunked") || chunked_receive) {
      acceptable = false;
      break;
    }
    chunked_receive = 1;
    chunk_state = chunk_size_line;
  }
  if (acceptable) return 1;
  log_line_warning(
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got unsupported transfer encoding, line: ",
      text, nullptr, 0x40);
  return 0;
}

int vorl_http_data_processor_oline::parse_request_line(char* text) {
  start_line.set(text);
  copy_word(method, sizeof(method), text);
  char* url = next_arg(text);
  if (!url) return 0;
  char* version_word = next_arg(url);
  if (!version_word) return 0;
  while (*url == '/') ++url;
  vorl_fixed_string target;
  target.append_word(url);
  char* question = strchr(target.text, '?');
  if (question) {
    *question = '\0';
    if (question[1]) http_copy_cut(query, sizeof(query), question + 1);
  }
  char* scheme_end = strstr(target.text, "://");
  if (scheme_end && scheme_end[3]) {
    char* host_start = scheme_end + 3;
    char* slash = strchr(host_start, '/');
    if (slash) {
      http_copy_cut(host, sizeof(host), host_start, static_cast<size_t>(slash - host_start));
      if (slash[1]) http_copy_cut(path, sizeof(path), slash + 1);
    } else {
      http_copy_cut(host, sizeof(host), host_start);
    }
  } else {
    http_copy_cut(path, sizeof(path), target.text);
  }
  copy_word(version_text, sizeof(version_text), version_word);
  version = try_extract_http_version_number(version_text);
  return 1;
}

int vorl_http_data_processor_oline::parse_response_line(char* text) {
  start_line.set(text);
  copy_word(version_text, sizeof(version_text), text);
  version = try_extract_http_version_number(version_text);
  char* status_word = next_arg(text);
  if (!status_word) return 0;
  errno = 0;
  long code = strtol(status_word, nullptr, 10);
  if (errno == ERANGE || code <= 0 || code > INT_MAX) return 0;
  status = static_cast<int>(code);
  char* reason_text = next_arg(status_word);
  if (!reason_text) return 0;  // a status line needs a reason phrase
  http_copy_cut(reason, sizeof(reason), reason_text);
  return 1;
}

int vorl_http_data_processor_oline::try_extract_http_version_number(const char* text) {
  if (strncasecmp(text, "HTTP/", 5) != 0) {
    log_line_warning(
        "Warning in vorl_http_data_processor_oline::try_extract_http_version_number(), got bad http version '",
        text, "'.", 0x40);
    return 20;
  }
  const char* number = text + 5;
  if (word_equal(number, "1.0")) return 10;
  if (word_equal(number, "1.1")) return 11;
  double v = read_decimal(number);
  if (v <= 0) return 20;
  if (v < 0.999999) return 0;
  return 20;
}

int vorl_http_data_processor_oline::message_has_body() {
  if (status > 0) {
    if ((status >= 100 && status <= 199) || status == 204 || status == 304) return 0;
    if (word_equal(method_sent, "HEAD")) return 0;
  }
  if (version > 10 && transfer_encoding[0] && !word_in_list("identity", transfer_encoding)) return 1;
  if (content_length > 0) return 1;
  if (content_length == 0) return 0;
  // Without a length a response runs to the end of the connection.
  return status > 0 ? 1 : 0;
}

int vorl_http_data_processor_oline::announce_message() {
  if (version > 10 && status == 0 && !force_http_1_0 &&
      (expect_continue || word_equal(method, "PUT") || word_equal(method, "POST"))) {
    if (!send_response_100()) return 0;
  }
  return on_message_received ? on_message_received(this, user) : 0;
}
