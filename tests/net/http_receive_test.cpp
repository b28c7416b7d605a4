// The HTTP engine's receive side: byte streams split at every offset give the
// same callbacks; line ends, status lines, header rules, body delimiting,
// chunked decoding, and the server end's 400 and 100 answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "net/http_data_processor.h"
#include "tests/common/log_capture.h"
#include "tests/net/http_engine_fixture.h"

namespace {

// Chooses the request the client engine starts. With HEAD, a response's Content-Length describes
// no body, so the head_response_has_no_body case completes with no data.
enum request_kind { get_request, head_request };

// A client engine that has sent its request and waits for the response.
struct client {
  vorl_http_data_processor_oline e;
  engine_recorder r;
  // The recorder is attached before the request starts, so every callback already has its owner.
  // send_connection_close is set before start_http_GET or start_http_HEAD so it applies to that
  // request.
  explicit client(request_kind kind = get_request) {
    r.attach(e);
    e.send_connection_close = 1;
    if (kind == head_request)
      e.start_http_HEAD("h", "/");
    else
      e.start_http_GET("h", "/");
    // Discards the queued request bytes, leaving the engine waiting for a response. Later drains
    // and queued_at_received then see only what the response side queues.
    drain(e);
  }
};

// An engine with the recorder but no request started. It reads incoming bytes as requests and
// queues its own 400 and 100 answers.
struct server {
  vorl_http_data_processor_oline e;
  engine_recorder r;
  server() { r.attach(e); }
};

// One response stream and the single event text it must produce, however the stream is cut into
// feeds.
struct stream_case {
  const char* name;
  request_kind kind;
  std::string bytes;
  bool finish;  // the connection ends after the bytes (finish_input)
  // Expected recorder text. Body runs are merged by the recorder, so one text fits every split.
  std::string events;
};

// Every case ends with "complete": by length, by chunks, by no-body status, or by finish_input. In
// no_space_after_colon_is_no_length, "Content-Length:5" is not taken as a length, so all six bytes
// "hello!" are body until the connection ends. In interim_then_final, the 100 response completes
// at once and its Content-Length: 3 is not used for a body.
const stream_case stream_cases[] = {
    {"length", get_request, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false,
     "received 200|data hello|complete|close|"},
    {"lowercase_length_header", get_request, "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhi", false,
     "received 200|data hi|complete|close|"},
    {"chunked_extension_trailer", get_request,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\na\r\n0123456789\r\n"
     "0\r\nX-Trailer: 1\r\n\r\n",
     false, "received 200|data hello0123456789|complete|close|"},
    {"chunked_hex_prefix_and_spaces", get_request,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n  0x3 ; x\r\nabc\r\n0\r\n\r\n", false,
     "received 200|data abc|complete|close|"},
    {"to_close", get_request, "HTTP/1.1 200 OK\r\n\r\nabc", true, "received 200|data abc|complete|"},
    {"no_space_after_colon_is_no_length", get_request, "HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello!", true,
     "received 200|data hello!|complete|"},
    {"http10_to_close", get_request, "HTTP/1.0 200 OK\r\n\r\nold", true, "received 200|data old|complete|"},
    {"identity_encoding_uses_length", get_request,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 2\r\n\r\nok", false,
     "received 200|data ok|complete|close|"},
    {"no_content_ignores_length", get_request, "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false,
     "received 204|complete|close|"},
    {"not_modified_ignores_length", get_request, "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n",
     false, "received 304|complete|close|"},
    {"head_response_has_no_body", head_request, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false,
     "received 200|complete|close|"},
    {"interim_then_final", get_request,
     "HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", false,
     "received 100|complete|received 200|data hi|complete|close|"},
    {"empty_lines_before_status", get_request, "\r\n\r\n\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false,
     "received 200|complete|close|"},
    {"lf_line_ends", get_request, "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false,
     "received 200|data hi|complete|close|"},
    {"lf_cr_line_ends", get_request, "HTTP/1.1 200 OK\n\rContent-Length: 2\n\r\n\rhi", false,
     "received 200|data hi|complete|close|"},
    {"lone_cr_line_ends", get_request, "HTTP/1.1 200 OK\rContent-Length: 2\r\rhi", false,
     "received 200|data hi|complete|close|"},
    {"zero_length", get_request, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false,
     "received 200|complete|close|"},
    {"repeated_equal_length", get_request, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nhi",
     false, "received 200|data hi|complete|close|"},
    {"identity_entries_dropped_around_chunked", get_request,
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, chunked ,identity\r\n\r\n2\r\nhi\r\n0\r\n\r\n", false,
     "received 200|data hi|complete|close|"},
    {"empty_body_to_close", get_request, "HTTP/1.0 200 OK\r\n\r\n", true, "received 200|complete|"},
};

class stream : public ::testing::TestWithParam<stream_case> {};

// Builds a fresh client for each run, so no state carries over between splits. Only the last
// feed's result is kept; it stays 1 if nothing was fed. Empty pieces are not fed.
std::string run_pieces(const stream_case& c, const std::vector<std::string>& pieces, int* last_result) {
  client k(c.kind);
  *last_result = 1;
  for (const std::string& p : pieces)
    if (!p.empty()) *last_result = feed_text(k.e, p);
  // Only cases whose body runs until the connection ends need this. It is the call that completes
  // them.
  if (c.finish) k.e.finish_input();
  return k.r.events;
}

// Each case runs three ways: as one feed, one byte per feed, and every two-piece split. All must
// give the same events and a last result of 1.
TEST_P(stream, same_callbacks_whole_bytewise_and_split_anywhere) {
  const stream_case& c = GetParam();
  int result;
  EXPECT_EQ(run_pieces(c, {c.bytes}, &result), c.events);
  EXPECT_EQ(result, 1);

  std::vector<std::string> bytes;
  for (char ch : c.bytes) bytes.push_back(std::string(1, ch));
  EXPECT_EQ(run_pieces(c, bytes, &result), c.events) << "one byte per feed";
  EXPECT_EQ(result, 1);

  // Splits run from 1 to size-1, so neither piece is empty. The "length" case is 17+19+2+5 = 43
  // bytes, which gives 42 runs.
  for (size_t at = 1; at < c.bytes.size(); ++at) {
    EXPECT_EQ(run_pieces(c, {c.bytes.substr(0, at), c.bytes.substr(at)}, &result), c.events) << "split at " << at;
    EXPECT_EQ(result, 1) << "split at " << at;
  }
}

// Test names come from the case names, so those must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(received, stream, ::testing::ValuesIn(stream_cases),
                         [](const ::testing::TestParamInfo<stream_case>& i) { return std::string(i.param.name); });

// A whole feed delivers the five body bytes in one data call. A byte-per-feed run makes five calls
// of one byte each. Body bytes are therefore handed over feed by feed rather than gathered until
// the message ends, and the merged event text still matches.
TEST(receive, body_runs_are_handed_over_in_place) {
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  client whole;
  EXPECT_EQ(feed_text(whole.e, response), 1);
  EXPECT_EQ(whole.r.data_calls, 1);

  client bytewise;
  for (char ch : response) EXPECT_EQ(feed_text(bytewise.e, std::string(1, ch)), 1);
  EXPECT_EQ(bytewise.r.data_calls, 5);
  EXPECT_EQ(bytewise.r.events, whole.r.events);
}

// read_line returns the number of bytes it consumed and sets line_complete. Between lines the test
// itself clears line and line_complete before calling again.
TEST(receive, line_ends_pair_cr_and_lf_either_way) {
  vorl_http_data_processor_oline e;
  const unsigned char a_cr_cr_b[] = {'A', '\r', '\r', 'B'};
  // Trace on A CR CR B: the first call takes 'A' and one CR and returns 2. The second CR cannot
  // pair with another CR, so it is left as the start of the next line.
  EXPECT_EQ(e.read_line(a_cr_cr_b, 4), 2);  // A and the first CR; the second CR starts the next line
  EXPECT_EQ(e.line_complete, 1);
  EXPECT_STREQ(e.line.text, "A");
  e.line.clear();
  e.line_complete = 0;
  EXPECT_EQ(e.read_line(a_cr_cr_b + 2, 2), 1);  // the second CR alone: an empty line, B not taken
  EXPECT_EQ(e.line_complete, 1);
  EXPECT_EQ(e.line.length, 0);
  e.line_complete = 0;
  EXPECT_EQ(e.read_line(a_cr_cr_b + 3, 1), 1);
  EXPECT_EQ(e.line_complete, 0);  // B waits for its line end
  EXPECT_STREQ(e.line.text, "B");

  // A fresh engine, so no leftover line state from the first half.
  vorl_http_data_processor_oline f;
  const unsigned char x_cr[] = {'X', '\r'};
  EXPECT_EQ(f.read_line(x_cr, 2), 2);
  EXPECT_EQ(f.line_complete, 0);  // a CR at the end of a block waits for the next byte
  const unsigned char y[] = {'Y'};
  // 'Y' is not consumed (0 returned), but seeing it proves no LF follows the CR. That completes
  // "X", and 'Y' stays for the next line.
  EXPECT_EQ(f.read_line(y, 1), 0);
  EXPECT_EQ(f.line_complete, 1);
  EXPECT_STREQ(f.line.text, "X");
}

// Only the first 5999 characters of a header line are examined. "Connection: close" is padded with
// spaces to 5999, so "bogus" starts at offset 5999. close_after_response is still set, and no
// "questionable" warning appears. The whole line is 7000 characters.
TEST(receive, a_long_header_line_is_read_from_its_first_5999_characters) {
  log_capture log;
  client k;
  std::string line = "Connection: close";
  line += std::string(5999 - line.size(), ' ');
  line += "bogus";  // beyond the cut: never seen as a word
  line += std::string(7000 - line.size(), 'x');
  EXPECT_EQ(feed_text(k.e, "HTTP/1.1 200 OK\r\n" + line + "\r\n\r\n"), 1);
  EXPECT_EQ(k.e.close_after_response, 1);
  EXPECT_EQ(log.text().find("questionable"), std::string::npos);
}

struct fatal_case {
  const char* name;
  std::string bytes;
  const char* message;  // expected in the log, or "" for none
};

// Each stream must fail the feed. length_wraps_to_small is 4294967301 = 2^32 + 5, which would read
// as 5 if cut to 32 bits. 80000000 hex is 2147483648, one past the int maximum. The
// too_many_digits size has 21 digits, one more than the 20-digit size accepted in
// the_largest_lengths_are_accepted.
const fatal_case client_fatal_cases[] = {
    {"status_without_reason", "HTTP/1.1 200\r\n",
     "Warning in vorl_http_data_processor_oline::header_line_parse(), failed to parse response line "
     "'HTTP/1.1 200'.\n"},
    {"status_with_space_no_reason", "HTTP/1.1 200 \r\n",
     "Warning in vorl_http_data_processor_oline::header_line_parse(), failed to parse response line "
     "'HTTP/1.1 200 '.\n"},
    {"status_zero", "HTTP/1.1 0 Zero\r\n", "failed to parse response line 'HTTP/1.1 0 Zero'."},
    {"status_beyond_int", "HTTP/1.1 99999999999 Big\r\n", "failed to parse response line"},
    {"length_not_a_number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n",
     "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad content length, line: "
     "Content-Length: abc\n"},
    {"length_negative", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", "got bad content length"},
    {"length_missing", "HTTP/1.1 200 OK\r\nContent-Length: \r\n", "got bad content length"},
    {"length_beyond_int", "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n", "got bad content length"},
    {"length_wraps_to_small", "HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n", "got bad content length"},
    {"two_lengths_disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n",
     "got bad content length, line: Content-Length: 6"},
    {"request_on_a_client", "GET / HTTP/1.1\r\n\r\n", ""},
    {"chunk_size_not_hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ""},
    {"chunk_size_empty", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n", ""},
    {"chunk_size_beyond_int", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\n", ""},
    {"chunk_size_too_many_digits",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n000000000000000000001\r\n", ""},
    {"chunk_size_huge", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n", ""},
    {"chunk_size_negative", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", ""},
    {"chunk_data_not_followed_by_line_end",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", ""},
    // Only "chunked" can be decoded; reading any other coding's bytes as the
    // body would deliver what the server never meant.
    {"coding_before_chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n",
     "Warning in vorl_http_data_processor_oline::header_line_parse(), got unsupported transfer encoding, line: "
     "Transfer-Encoding: gzip, chunked\n"},
    {"coding_alone", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", "unsupported transfer encoding"},
    {"coding_after_chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, deflate\r\n",
     "unsupported transfer encoding"},
    {"coding_on_a_later_line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: br\r\n",
     "unsupported transfer encoding, line: Transfer-Encoding: br"},
    {"chunked_twice", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, chunked\r\n",
     "unsupported transfer encoding"},
    {"chunked_with_a_parameter", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked;q=1\r\n",
     "unsupported transfer encoding"},
};

class client_fatal : public ::testing::TestWithParam<fatal_case> {};

// After the first failure, a further feed still returns -1 and no message ever completes.
TEST_P(client_fatal, feed_fails_and_stays_failed) {
  const fatal_case& c = GetParam();
  log_capture log;
  client k;
  EXPECT_EQ(feed_text(k.e, c.bytes), -1);
  if (*c.message) {
    EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
  }
  // Any later input, even a plain line, is refused once the engine has failed.
  EXPECT_EQ(feed_text(k.e, "more\r\n"), -1);
  EXPECT_EQ(k.r.events.find("complete"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(received, client_fatal, ::testing::ValuesIn(client_fatal_cases),
                         [](const ::testing::TestParamInfo<fatal_case>& i) { return std::string(i.param.name); });

// 2147483647 is the int maximum. As a length it is kept exactly, and 3 body bytes are counted. As
// the hex chunk size 7fffffff it leaves 2147483644 to read after "abc". A 20-digit chunk size with
// leading zeros is still read.
TEST(receive, the_largest_lengths_are_accepted) {
  client by_length;
  EXPECT_EQ(feed_text(by_length.e, "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\nabc"), 1);
  EXPECT_EQ(by_length.e.content_length, 2147483647);
  EXPECT_EQ(by_length.e.body_received, 3);

  client chunked;
  EXPECT_EQ(feed_text(chunked.e, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nabc"), 1);
  EXPECT_EQ(chunked.e.chunk_remaining, 2147483647 - 3);
  EXPECT_EQ(chunked.r.events, "received 200|data abc|");

  client twenty_digits;
  EXPECT_EQ(feed_text(twenty_digits.e,
                      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000000002\r\nab\r\n0\r\n\r\n"),
            1);
  EXPECT_EQ(twenty_digits.r.events, "received 200|data ab|complete|close|");
}

// On a client, bad header lines are logged and skipped and the response still completes. Only the
// first Host value "a" is kept; "b" does not replace it. On a server, the same duplicate gets a
// 400 (see bad_header_lines_get_400).
TEST(receive, bad_header_lines_are_skipped_on_a_client) {
  log_capture log;
  client k;
  EXPECT_EQ(feed_text(k.e,
                      "HTTP/1.1 200 OK\r\nContent-Type: \r\nConnection: \r\nExpect: nothing\r\n"
                      "Transfer-Encoding: \r\nHost: \r\nHost: a\r\nHost: b\r\nConnection: keep-alive, te, upgrade\r\n"
                      "Content-Length: 2\r\n\r\nok"),
            1);
  EXPECT_EQ(k.r.events, "received 200|data ok|complete|close|");
  EXPECT_STREQ(k.e.host, "a");
  const char* messages[] = {
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad content type line: Content-Type: \n",
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad Connection: line: Connection: \n",
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad Expect: line: Expect: nothing\n",
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got bad transfer encoding line: "
      "Transfer-Encoding: \n",
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got empty host line 'Host: '.\n",
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got questionable Connection: line: "
      "Connection: keep-alive, te, upgrade\n",
  };
  // Each warning must appear in the log. Their relative order is not checked.
  for (const char* m : messages) EXPECT_NE(log.text().find(m), std::string::npos) << m;
}

// However many unknown words a Connection line holds, it reaches the log once.
TEST(receive, a_questionable_connection_line_is_logged_once) {
  log_capture log;
  client k;
  std::string words;
  for (int i = 0; i < 2990; ++i) words += " w" + std::to_string(i % 10);
  EXPECT_EQ(feed_text(k.e, "HTTP/1.1 200 OK\r\nConnection:" + words + "\r\nConnection: close, x\r\n"
                                 "Content-Length: 0\r\n\r\n"),
            1);
  EXPECT_EQ(k.r.events, "received 200|complete|close|");
  const std::string head =
      "Warning in vorl_http_data_processor_oline::header_line_parse(), got questionable Connection: line: ";
  const std::string text = log.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text.size() << " bytes of log";
  // The long line's message is the first thing in the log and quotes the line as received,
  // starting "Connection: w0 w1 w2".
  EXPECT_EQ(text.rfind(head + "Connection: w0 w1 w2", 0), 0u);
  EXPECT_NE(text.find("\n" + head + "Connection: close, x\n"), std::string::npos);
}

// Endless header sections from a hostile peer, fed in blocks as a socket
// would deliver them: each ends in failure once it passes its limit, with one
// message that names the limit, and what it stores stays bounded.
struct endless_case {
  // A hostile stream: a fixed prefix, then pieces generated by index for as long as the engine
  // accepts them.
  const char* name;
  std::string prefix;             // sent once
  std::string (*piece)(int i);    // then piece(0), piece(1), ... without end
  const char* section;            // named in the message
};

std::string chunked_head() { return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"; }

// Each case keeps one section growing. The section is the header block (which includes empty lines
// before the status line and repeated 100 responses), the chunk-size line (which also includes
// bytes after chunk data that never reach a line end), or the trailer.
const endless_case endless_cases[] = {
    {"header_lines", "HTTP/1.1 200 OK\r\n", [](int) { return std::string("X-Filler: abc\r\n"); }, "header block"},
    {"one_header_line", "HTTP/1.1 200 OK\r\nX-Long: ", [](int) { return std::string("abcdefgh"); }, "header block"},
    {"empty_lines_before_the_status", "", [](int) { return std::string("\r\n"); }, "header block"},
    {"cookie_lines", "HTTP/1.1 200 OK\r\n",
     [](int i) { return "Cookie: a" + std::to_string(i) + "=1 b" + std::to_string(i) + "=2\r\n"; }, "header block"},
    {"set_cookie_lines", "HTTP/1.1 200 OK\r\n", [](int) { return std::string("Set-Cookie: a=1\r\n"); },
     "header block"},
    {"interim_responses", "", [](int) { return std::string("HTTP/1.1 100 Continue\r\n\r\n"); }, "header block"},
    {"chunk_size_digits", chunked_head(), [](int) { return std::string("0"); }, "chunk-size line"},
    {"chunk_extension", chunked_head() + "5;", [](int) { return std::string("name=value;"); }, "chunk-size line"},
    {"line_after_chunk_data", chunked_head() + "3\r\nabc", [](int) { return std::string("x"); },
     "chunk-size line"},
    {"trailer_lines", chunked_head() + "0\r\n", [](int) { return std::string("T: x\r\n"); }, "trailer section"},
    {"one_trailer_line", chunked_head() + "0\r\nT: ", [](int) { return std::string("x"); }, "trailer section"},
};

class endless : public ::testing::TestWithParam<endless_case> {};

// Feeds blocks of at least 4096 bytes, the way a socket might deliver them. It stops at the first
// result other than 1, or after four times the limit if the engine never fails.
TEST_P(endless, fails_once_past_the_limit) {
  const endless_case& c = GetParam();
  const int limit = vorl_http_data_processor_oline::max_header_section;
  log_capture log;
  client k;
  // An empty prefix is fed as a single line end, so the first feed is never empty.
  ASSERT_EQ(feed_text(k.e, c.prefix.empty() ? std::string("\r\n") : c.prefix), 1);
  long long fed = 0;
  int result = 1;
  for (int i = 0; result == 1 && fed < 4LL * limit;) {
    std::string block;
    while (block.size() < 4096) block += c.piece(i++);
    result = feed_text(k.e, block);
    fed += static_cast<long long>(block.size());
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(k.e.failed, 1);
  // Never before the limit, and within the block that passed it.
  EXPECT_GE(fed + static_cast<long long>(c.prefix.size()), limit);
  EXPECT_LE(fed, limit + 4096 + 64);
  EXPECT_EQ(log.text(), std::string("Warning in vorl_http_data_processor_oline::process_received_data(), ") +
                            c.section + " longer than 102400 bytes, giving up.\n");
  // No "close" event means no final response ever completed.
  EXPECT_EQ(k.r.events.find("close"), std::string::npos) << "no final response completed";
  // Cookies from the cookie cases are stored while the header block grows. Their count must stay
  // at most limit/8, which is 12800 for the 102400 named in the message.
  int cookies = 0;
  for (vorl_http_cookie* cookie = k.e.incoming_cookies; cookie; cookie = cookie->next) ++cookies;
  EXPECT_LE(cookies, limit / 8);
}

INSTANTIATE_TEST_SUITE_P(received, endless, ::testing::ValuesIn(endless_cases),
                         [](const ::testing::TestParamInfo<endless_case>& i) { return std::string(i.param.name); });

// The limits count every byte of the section, its closing line end too: a
// section of exactly the limit is read, one byte more is not, however the
// stream is split.
TEST(receive, sections_of_exactly_the_limit_pass) {
  // Fills the space between head and tail with one "X-Pad:" line so the total is exactly `total`
  // bytes. For the header block at the limit: 17 + 7 + 2 + 21 = 47 fixed bytes, so 102353 'p'
  // characters.
  const int limit = vorl_http_data_processor_oline::max_header_section;
  auto padded = [](const std::string& head, const std::string& tail, int total) {
    std::string pad_line = "X-Pad: ";
    int pad = total - static_cast<int>(head.size() + pad_line.size() + 2 + tail.size());
    return head + pad_line + std::string(static_cast<size_t>(pad), 'p') + "\r\n" + tail;
  };
  const std::string header_head = "HTTP/1.1 200 OK\r\n";
  const std::string header_tail = "Content-Length: 2\r\n\r\n";
  const std::string trailer_head = chunked_head() + "2\r\nok\r\n0\r\n";
  const std::string whole = "received 200|data ok|complete|close|";
  struct limit_case {
    const char* name;
    std::string bytes;
    int result;
    std::string events;
  } cases[] = {
      {"header_block_at_the_limit", padded(header_head, header_tail, limit) + "ok", 1, whole},
      {"header_block_one_byte_over", padded(header_head, header_tail, limit + 1) + "ok", -1, ""},
      {"trailer_at_the_limit", trailer_head + padded("", "\r\n", limit), 1, whole},
      {"trailer_one_byte_over", trailer_head + padded("", "\r\n", limit + 1), -1, "received 200|data ok|"},
  };
  log_capture quiet;
  for (const limit_case& c : cases) {
    // Each case runs whole, and cut just before and at the limit offset, so the count cannot
    // depend on where a feed ends.
    for (size_t split : {c.bytes.size(), static_cast<size_t>(limit - 1), static_cast<size_t>(limit)}) {
      client k;
      int result = feed_text(k.e, c.bytes.substr(0, split));
      // The second piece is fed only if the first was accepted and bytes remain.
      if (result == 1 && split < c.bytes.size()) result = feed_text(k.e, c.bytes.substr(split));
      EXPECT_EQ(result, c.result) << c.name << ", split at " << split;
      EXPECT_EQ(k.r.events, c.events) << c.name;
    }
  }
}

// On a server, an oversized header block is answered with a queued 400 and feed returns 0, where a
// client returns -1. The request grows until it passes the limit.
TEST(server, endless_header_lines_get_400) {
  log_capture log;
  server s;
  std::string request = "GET / HTTP/1.1\r\n";
  while (request.size() <= static_cast<size_t>(vorl_http_data_processor_oline::max_header_section))
    request += "X-Filler: abc\r\n";
  EXPECT_EQ(feed_text(s.e, request), 0);
  EXPECT_EQ(drain(s.e).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
  EXPECT_EQ(log.text(),
            "Warning in vorl_http_data_processor_oline::process_received_data(), header block longer than 102400 "
            "bytes, giving up.\n");
}

// The reason keeps its inner spaces. transfer_encoding keeps each comma as a space, giving two
// spaces in "identity  chunked".
TEST(receive, header_fields_of_a_response) {
  client k;
  EXPECT_EQ(feed_text(k.e,
                      "HTTP/1.1 404 Not Found Here\r\nContent-Type: text/HTML; charset=utf-8\r\n"
                      "Transfer-Encoding: identity, chunked\r\nContent-Length: 0\r\n\r\n"),
            1);
  EXPECT_EQ(k.e.status, 404);
  EXPECT_STREQ(k.e.reason, "Not Found Here");
  EXPECT_EQ(k.e.version, 11);
  EXPECT_STREQ(k.e.content_type_text, "text/HTML; charset=utf-8");
  EXPECT_EQ(k.e.content_type, 2);
  EXPECT_STREQ(k.e.transfer_encoding, "identity  chunked");
  EXPECT_EQ(k.e.chunked_receive, 1);  // identity entries are dropped
  EXPECT_STREQ(k.e.start_line.text, "HTTP/1.1 404 Not Found Here");
}

// finish_input completes a body that runs until the connection ends, even an empty one. A body cut
// short of its length or its last chunk gets no complete event.
TEST(receive, finish_input_completes_only_a_body_that_ends_with_the_connection) {
  struct finish_case {
    const char* name;
    std::string bytes;
    const char* events;
  } cases[] = {
      {"until_close", "HTTP/1.1 200 OK\r\n\r\nab", "received 200|data ab|complete|"},
      {"until_close_empty", "HTTP/1.1 200 OK\r\n\r\n", "received 200|complete|"},
      {"length_cut_short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcde", "received 200|data abcde|"},
      {"chunked_cut_in_data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
       "received 200|data ab|"},
      {"chunked_cut_before_last_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n",
       "received 200|data ab|"},
  };
  for (const finish_case& c : cases) {
    client k;
    EXPECT_EQ(feed_text(k.e, c.bytes), 1) << c.name;
    k.e.finish_input();
    EXPECT_EQ(k.r.events, c.events) << c.name;
  }
}

// Returning 0 from on_message_received or on_content_data fails the feed with -1. A refused data
// call is still recorded before the failure.
TEST(receive, a_callback_refusal_fails_the_engine) {
  client refuse_message;
  refuse_message.r.message_received_result = 0;
  EXPECT_EQ(feed_text(refuse_message.e, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"), -1);
  EXPECT_EQ(refuse_message.e.failed, 1);

  client refuse_data;
  refuse_data.r.data_result = 0;
  EXPECT_EQ(feed_text(refuse_data.e, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"), -1);
  EXPECT_EQ(refuse_data.r.events, "received 200|data x|");

  // An owner may fail the engine from inside a callback that says go on.
  client owner_fails;
  // Replaces the recorder's data callback, so no data event is recorded. Setting failed is enough
  // for the feed to return -1, and the engine refuses any later bytes.
  owner_fails.e.on_content_data = [](vorl_http_data_processor_oline* e, void*, const unsigned char*, int) {
    e->failed = 1;
    return 1;
  };
  EXPECT_EQ(feed_text(owner_fails.e, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nxy"), -1);
  EXPECT_EQ(owner_fails.r.events, "received 200|");
  EXPECT_EQ(owner_fails.e.process_received_data(reinterpret_cast<const unsigned char*>("z"), 1), -1);

  // Without a data callback, a response with a body cannot be delivered and the feed fails.
  client missing;
  missing.e.on_content_data = nullptr;
  EXPECT_EQ(feed_text(missing.e, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"), -1);
}

// The "HTTP/" prefix is matched regardless of case. 1.0 gives 10, 1.1 gives 11, 0.9 gives 0, and
// any other version gives 20 without a message. Only a different prefix is logged, and it still
// yields 20.
TEST(receive, version_words) {
  log_capture log;
  vorl_http_data_processor_oline e;
  EXPECT_EQ(e.try_extract_http_version_number("HTTP/1.0"), 10);
  EXPECT_EQ(e.try_extract_http_version_number("http/1.1"), 11);
  EXPECT_EQ(e.try_extract_http_version_number("HTTP/0.9"), 0);
  EXPECT_EQ(e.try_extract_http_version_number("HTTP/2"), 20);
  EXPECT_EQ(e.try_extract_http_version_number("HTTP/x"), 20);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(e.try_extract_http_version_number("FTP/1.1"), 20);
  EXPECT_EQ(log.text(),
            "Warning in vorl_http_data_processor_oline::try_extract_http_version_number(), got bad http version "
            "'FTP/1.1'.\n");
}

TEST(receive, request_lines) {
  struct request_case {
    std::string line;
    const char* method;
    const char* host;
    const char* path;
    const char* query;
    int version;
  } cases[] = {
      {"GET /dir/file?x=1 HTTP/1.1", "GET", "", "dir/file", "x=1", 11},
      {"GET / HTTP/1.1", "GET", "", "", "", 11},
      {"GET /a/b?c=d HTTP/1.0", "GET", "", "a/b", "c=d", 10},
      {"GET /x? HTTP/1.1", "GET", "", "x", "", 11},
      {"GET http://example.org/x/y?q HTTP/1.1", "GET", "example.org", "x/y", "q", 11},
      {"GET http://example.org HTTP/1.1", "GET", "example.org", "", "", 11},
      {"GET http:// HTTP/1.1", "GET", "", "http://", "", 11},
      {"PUT ///many HTTP/1.1", "PUT", "", "many", "", 11},
  };
  for (const request_case& c : cases) {
    vorl_http_data_processor_oline e;
    std::string line = c.line;
    EXPECT_EQ(e.parse_request_line(&line[0]), 1) << c.line;
    EXPECT_STREQ(e.method, c.method) << c.line;
    EXPECT_STREQ(e.host, c.host) << c.line;
    EXPECT_STREQ(e.path, c.path) << c.line;
    EXPECT_STREQ(e.query, c.query) << c.line;
    EXPECT_EQ(e.version, c.version) << c.line;
    EXPECT_STREQ(e.start_line.text, c.line.c_str());
  }
  vorl_http_data_processor_oline e;
  std::string no_version = "GET /";
  // A request line without a version word is refused with 0.
  EXPECT_EQ(e.parse_request_line(&no_version[0]), 0);
}

// A request line without a version gets a queued 400 and feed returns 0. Later input is accepted
// (returns 1) but answers nothing more. The close event comes only from draining the 400, after
// which get_tx_data reports -1.
TEST(server, a_malformed_request_gets_400_and_input_is_then_discarded) {
  server s;
  EXPECT_EQ(feed_text(s.e, "GET /\r\nHost: x\r\n"), 0);
  EXPECT_EQ(feed_text(s.e, "anything at all\r\n\r\n"), 1);
  EXPECT_EQ(drain(s.e), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(s.r.events, "close|");
  EXPECT_EQ(s.e.failed, 1);
  EXPECT_EQ(s.e.get_tx_data(nullptr, 1), -1);
}

// On a server, a duplicate Host, a bad length, an unknown Expect, or a status line missing its
// reason each get a 400 and a feed result of 0. A complete response line is refused outright with
// -1 and no answer.
TEST(server, bad_header_lines_get_400) {
  const char* requests[] = {
      "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n",
      "GET / HTTP/1.1\r\nContent-Length: x\r\n",
      "GET / HTTP/1.1\r\nExpect: 200-ok\r\n",
      "HTTP/1.1 200\r\n",
  };
  for (const char* request : requests) {
    server s;
    EXPECT_EQ(feed_text(s.e, request), 0) << request;
    EXPECT_EQ(drain(s.e).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << request;
  }
  server response_on_server;
  EXPECT_EQ(feed_text(response_on_server.e, "HTTP/1.1 200 OK\r\n\r\n"), -1);
}

// The 100 answer (23 + 19 + 2 = 44 bytes) is already queued when on_message_received runs. It is
// sent for POST or PUT in any case on HTTP/1.1, and for Expect: 100-continue even with parameters.
// It is not sent for HTTP/1.0 requests or when force_http_1_0 is set.
TEST(server, post_and_expect_get_the_interim_100_first) {
  const std::string interim = "HTTP/1.1 100 continue\r\nContent-Length: 0\r\n\r\n";
  struct interim_case {
    std::string request;
    bool interim_sent;
  } cases[] = {
      {"POST /form HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", true},
      {"put /form HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", true},
      {"GET /x HTTP/1.1\r\nExpect: 100-continue;x=y\r\n\r\n", true},
      {"POST /form HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", false},
      {"GET /x HTTP/1.1\r\n\r\n", false},
  };
  for (const interim_case& c : cases) {
    server s;
    EXPECT_EQ(feed_text(s.e, c.request), 1) << c.request;
    EXPECT_EQ(s.r.queued_at_received, c.interim_sent ? static_cast<int>(interim.size()) : 0) << c.request;
    EXPECT_EQ(drain(s.e), c.interim_sent ? interim : "") << c.request;
  }
  server forced;
  forced.e.force_http_1_0 = 1;
  EXPECT_EQ(feed_text(forced.e, "POST /form HTTP/1.1\r\nContent-Length: 1\r\n\r\na"), 1);
  EXPECT_EQ(drain(forced.e), "");
}

// The header block arrives in two pieces and the owner drains the queue in
// between: the request's "Connection: close" must not end the connection
// before the rest of the header block is read (which would then be taken for
// a new, malformed request and answered with 400).
TEST(server, a_closing_request_split_in_two_is_read_whole) {
  // After the first piece, nothing is queued and no event has fired, so the header block is still
  // open.
  server s;
  EXPECT_EQ(feed_text(s.e, "GET /x HTTP/1.1\r\nConnection: close\r\n"), 1);
  EXPECT_EQ(drain(s.e), "");
  EXPECT_EQ(s.r.events, "");
  EXPECT_EQ(feed_text(s.e, "Host: h\r\n\r\n"), 1);
  EXPECT_EQ(s.r.events, "received GET|complete|");
  EXPECT_EQ(s.e.failed, 0);
  // The close event fires on the drain once the request is complete, not when the Connection
  // header is read.
  EXPECT_EQ(drain(s.e), "");
  EXPECT_EQ(s.r.events, "received GET|complete|close|");
}

// Two pipelined requests in one feed: the empty line between them is skipped. Cookies are split at
// "; ", path holds the later request's path, and its Connection: close sets both closing flags.
TEST(server, requests_follow_each_other_and_carry_cookies) {
  server s;
  EXPECT_EQ(feed_text(s.e,
                      "GET /one HTTP/1.1\r\nHost: h\r\nCookie: a=1; b=2\r\n\r\n\r\n"
                      "POST /two HTTP/1.1\r\nContent-Length: 2\r\nConnection: close\r\n\r\nxy"),
            1);
  EXPECT_EQ(s.r.events, "received GET|complete|received POST|data xy|complete|");
  EXPECT_STREQ(s.e.get_incoming_cookie("a"), "1");
  EXPECT_STREQ(s.e.get_incoming_cookie("b"), "2");
  EXPECT_STREQ(s.e.path, "two");
  EXPECT_EQ(s.e.close_when_sent, 1);
  EXPECT_EQ(s.e.send_connection_close, 1);
}

}  // namespace

namespace {

// Damaged copies of valid responses, fed in random pieces: whatever the bytes,
// the engine answers 1, 0 or -1 and never reads or writes out of bounds (the
// sanitizer build watches), and a failed engine stays failed.
TEST(receive, damaged_streams_in_random_pieces) {
  const std::string seeds[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nT: 1\r\n\r\n",
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 204 No\r\nCookie: a=1; b\r\n\r\n",
  };
  // sizeof minus one keeps the terminating NUL out of the substitution alphabet.
  const char alphabet[] = "\r\n :;=0123456789abcdefxHTP/-";
  // A fixed seed makes every run damage the streams in the same way, so a failure can be repeated.
  unsigned state = 20240601;
  // A linear congruential step. Shifting out the low 8 bits before the modulo avoids the weakest
  // low-order bits.
  auto next = [&state](unsigned bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  log_capture quiet;
  int failures = 0;
  int completions = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = seeds[next(3)];
    // Zero to five edits per round, each a substitution, a deletion, or an insertion at a random
    // offset.
    for (unsigned edits = next(6); edits > 0; --edits) {
      size_t at = next(static_cast<unsigned>(bytes.size()));
      switch (next(3)) {
        case 0: bytes[at] = alphabet[next(sizeof(alphabet) - 1)]; break;
        case 1: bytes.erase(at, 1); break;
        default: bytes.insert(at, 1, alphabet[next(sizeof(alphabet) - 1)]); break;
      }
    }
    client k;
    bool failed = false;
    for (size_t at = 0; at < bytes.size();) {
      // Pieces are 1 to 8 bytes. substr shortens the last piece at the end of the stream.
      size_t n = 1 + next(8);
      int r = feed_text(k.e, bytes.substr(at, n));
      ASSERT_TRUE(r == 1 || r == 0 || r == -1);
      if (failed) {
        ASSERT_EQ(r, -1);
      }
      // Only a -1 with failed set counts as failure. From then on every feed must return -1.
      if (r == -1 && k.e.failed) failed = true;
      at += n;
    }
    k.e.finish_input();
    failures += failed;
    completions += k.r.events.find("complete") != std::string::npos;
  }
  // The damage both breaks streams and leaves some whole.
  EXPECT_GT(failures, 100);
  EXPECT_GT(completions, 100);
}

}  // namespace
