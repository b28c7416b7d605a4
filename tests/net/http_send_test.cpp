// The HTTP engine's send side: the exact bytes of requests and responses,
// path escaping, credentials, cookies, chunked and plain bodies, the drain
// and the refusal of caller text that would break a line.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/http_data_processor.h"
#include "tests/common/log_capture.h"
#include "tests/net/http_engine_fixture.h"

namespace {

// Pairs an engine with the fixture's recorder, attached at construction, so tests set r.tx_body as
// the body to send and read r.events and r.tx_calls afterwards.
struct engine {
  vorl_http_data_processor_oline e;
  engine_recorder r;
  engine() { r.attach(e); }
};

TEST(send, the_downloader_request_is_exactly_six_lines) {
  engine k;
  // With send_connection_close set, the request gains Connection: close and the engine marks
  // itself to close after the response.
  k.e.send_connection_close = 1;
  EXPECT_EQ(k.e.start_http_GET("updates.example", "/downloads/list.gz"), 1);
  EXPECT_EQ(drain(k.e),
            "GET /downloads/list.gz HTTP/1.1\r\n"
            "Host: updates.example\r\n"
            "Content-Length: 0\r\n"
            "Accept-Encoding: identity\r\n"
            "Connection: close\r\n"
            "\r\n");
  EXPECT_EQ(k.e.is_client, 1);
  EXPECT_EQ(k.e.close_after_response, 1);
  // A second request on the same engine is refused and queues nothing.
  EXPECT_EQ(k.e.start_http_GET("h", "/"), 0);
  EXPECT_EQ(drain(k.e), "");
}

TEST(send, get_paths_are_escaped_and_never_given_a_slash) {
  struct path_case {
    const char* path;
    const char* request_line;
  } cases[] = {
      {"/a b/\xc3\xa9", "GET /a%20b/%c3%a9 HTTP/1.1\r\n"},
      {"abc", "GET abc HTTP/1.1\r\n"},
      {nullptr, "GET / HTTP/1.1\r\n"},
      {"", "GET / HTTP/1.1\r\n"},
      {"/100%/~!\x7f\x01\r\n", "GET /100%/~!%7f%01%0d%0a HTTP/1.1\r\n"},
  };
  // Escaping turns space, control and non-ASCII bytes into lowercase %xx while %, ~ and ! stay as
  // they are. A path without a leading slash goes out as given, and null or empty becomes /.
  for (const path_case& c : cases) {
    engine k;
    EXPECT_EQ(k.e.start_http_GET("h", c.path), 1);
    // Only the request line is checked: rfind at position 0 tests that the drained text starts
    // with it.
    EXPECT_EQ(drain(k.e).rfind(c.request_line, 0), 0u) << c.request_line;
  }
}

TEST(send, head_and_post_write_their_path_as_given) {
  engine head;
  EXPECT_EQ(head.e.start_http_HEAD("h", "/a b"), 1);
  // Unlike GET, HEAD writes the space in /a b raw, and method_sent keeps HEAD.
  EXPECT_EQ(drain(head.e), "HEAD /a b HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nAccept-Encoding: identity\r\n\r\n");
  EXPECT_STREQ(head.e.method_sent, "HEAD");

  engine post;
  post.r.tx_body = "{\"a\":1}";
  EXPECT_EQ(post.e.start_http_POST(nullptr, "/api", vorl_http_data_processor_oline::content_json, 7), 1);
  // A null host is written as (null), and the body follows the blank line, its length taken from
  // the last argument, 7.
  EXPECT_EQ(drain(post.e),
            "POST /api HTTP/1.1\r\nHost: (null)\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 7\r\nAccept-Encoding: identity\r\n\r\n{\"a\":1}");
}

TEST(send, http_1_0_closes_every_message) {
  engine forced;
  forced.e.force_http_1_0 = 1;
  forced.e.allow_chunked_send = 1;
  forced.r.tx_body = "abc";
  // Forcing HTTP/1.0 wins over allow_chunked_send: the known length 3 goes out as Content-Length,
  // where the HTTP/1.1 case with a known length further down is chunked. Every message also gains
  // Connection: close.
  EXPECT_EQ(forced.e.start_http_POST("h", "/", 1, 3), 1);
  EXPECT_EQ(drain(forced.e),
            "POST / HTTP/1.0\r\nHost: h\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\n"
            "Accept-Encoding: identity\r\nConnection: close\r\n\r\nabc");
  engine forced_server;
  forced_server.e.force_http_1_0 = 1;
  EXPECT_EQ(forced_server.e.send_response_413(nullptr), 1);
  // The same 413 without the forced version carries no Connection line.
  EXPECT_EQ(drain(forced_server.e), "HTTP/1.0 413 Content Body Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

  // A server that has read an HTTP/1.0 request closes after answering it.
  engine old_peer;
  EXPECT_EQ(feed_text(old_peer.e, "GET / HTTP/1.0\r\n\r\n"), 1);
  EXPECT_EQ(old_peer.e.send_response_501(), 1);
  EXPECT_EQ(drain(old_peer.e), "HTTP/1.1 501 Unimplemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // The events show the request received and complete, then close once the 501 has been drained.
  EXPECT_EQ(old_peer.r.events, "received GET|complete|close|");
}

TEST(send, basic_authorization) {
  engine k;
  EXPECT_EQ(k.e.set_authorization("u", "p"), 1);
  k.e.start_http_GET("h", "/");
  // The Authorization line sits between the length and Accept-Encoding and holds the Basic scheme
  // value for u and p.
  EXPECT_NE(drain(k.e).find("\r\nAuthorization: Basic dTpw\r\nAccept-Encoding: identity\r\n"), std::string::npos);

  engine none;
  // An empty user with a null password is accepted but sends no Authorization line at all.
  EXPECT_EQ(none.e.set_authorization("", nullptr), 1);
  none.e.start_http_GET("h", "/");
  EXPECT_EQ(drain(none.e).find("Authorization"), std::string::npos);
}

TEST(send, expect_continue_and_cookies_out) {
  engine k;
  k.e.send_expect_continue = 1;
  // The cookie comes out as a Set-Cookie line even on a request, after the Expect line, with an
  // empty Domain= and Path=/.
  k.e.add_outgoing_cookie("id", "42", "", 300, 1);
  k.e.start_http_GET("h", "/");
  EXPECT_EQ(drain(k.e),
            "GET / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nAccept-Encoding: identity\r\n"
            "Expect: 100-continue\r\nSet-Cookie: id=42; Domain=; Path=/; Max-Age=300; HttpOnly; Secure\r\n\r\n");
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // Letters cycle a to z, index 26 being a again, so a slice taken from the wrong offset shows up
  // as a mismatch.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(send, post_bodies_chunked_and_plain) {
  const std::string body = pattern(20000);
  engine chunked;
  chunked.e.allow_chunked_send = 1;
  chunked.r.tx_body = body;
  EXPECT_EQ(chunked.e.start_http_POST("h", "/p", 14, 20000), 1);
  std::string expected =
      "POST /p HTTP/1.1\r\nHost: h\r\nContent-Type: application/octet-stream; charset=utf-8\r\n"
      "Transfer-Encoding: chunked\r\nAccept-Encoding: identity\r\n\r\n";
  // Chunks hold at most 8192 bytes, 2000 in hex. 20000 splits as 8192 + 8192 + 3616, 3616 is e20,
  // and the zero chunk then ends the body.
  expected += "2000\r\n" + body.substr(0, 8192) + "\r\n";
  expected += "2000\r\n" + body.substr(8192, 8192) + "\r\n";
  expected += "e20\r\n" + body.substr(16384) + "\r\n";
  expected += "0\r\n\r\n";
  EXPECT_EQ(drain(chunked.e), expected);
  // One body callback per chunk, three in all.
  EXPECT_EQ(chunked.r.tx_calls, 3);

  engine plain;
  plain.r.tx_body = body;
  // Without allow_chunked_send the same 20000 bytes go out raw behind a Content-Length.
  EXPECT_EQ(plain.e.start_http_POST("h", "/p", 14, 20000), 1);
  EXPECT_EQ(drain(plain.e),
            "POST /p HTTP/1.1\r\nHost: h\r\nContent-Type: application/octet-stream; charset=utf-8\r\n"
            "Content-Length: 20000\r\nAccept-Encoding: identity\r\n\r\n" +
                body);
}

TEST(send, a_body_that_stops_short_fails_the_drain) {
  engine k;
  k.r.tx_body = "abcd";
  // Ten bytes are announced but the source holds only four, so the start already returns 0. Each
  // later get_tx_data returns -1, while failed stays 0.
  EXPECT_EQ(k.e.start_http_POST("h", "/", 1, 10), 0);
  char buffer[100];
  EXPECT_EQ(k.e.get_tx_data(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(k.e.get_tx_data(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(k.e.failed, 0);

  engine no_callback;
  no_callback.e.on_tx_data = nullptr;
  log_capture log;
  EXPECT_EQ(no_callback.e.start_http_POST("h", "/", 1, 10), 0);
  // With no body callback the start logs this one line and returns 0.
  EXPECT_EQ(log.text(),
            "Error in vorl_http_data_processor_oline::fill_content_body(), tx callback function was NULL.\n");
}

TEST(send, an_unfinished_body_blocks_a_new_message) {
  engine k;
  // The callback has nothing ready yet: the body stays pending.
  k.e.on_tx_data = [](vorl_http_data_processor_oline*, void*, char*, int) { return 0; };
  // A callback returning 0 leaves the body pending, yet the start still returns 1.
  EXPECT_EQ(k.e.start_http_POST("h", "/", 1, 10), 1);
  log_capture log;
  // While that body is unfinished, a new GET is refused with this message.
  EXPECT_EQ(k.e.start_http_GET("h", "/"), 0);
  EXPECT_EQ(log.text(),
            "Error in vorl_http_data_processor_oline, attempt to 'start_http_GET' without completing previous "
            "message.\n");
}

TEST(send, responses) {
  engine k;
  EXPECT_EQ(feed_text(k.e, "GET /x HTTP/1.1\r\n\r\n"), 1);
  k.r.tx_body = "hello";
  // send_response takes status, content-type code, body length and reason; code 2 writes
  // text/html.
  EXPECT_EQ(k.e.send_response(200, 2, 5, "OK"), 1);
  EXPECT_EQ(drain(k.e), "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 5\r\n\r\nhello");

  engine head;
  EXPECT_EQ(feed_text(head.e, "HEAD /x HTTP/1.1\r\n\r\n"), 1);
  // Answering a HEAD request writes the announced length but pulls no body, so tx_calls stays 0.
  EXPECT_EQ(head.e.send_response(200, 99, 5, "OK"), 1);
  EXPECT_EQ(drain(head.e), "HTTP/1.1 200 OK\r\nContent-Type: binary/unknown; charset=utf-8\r\nContent-Length: 5\r\n\r\n");
  EXPECT_EQ(head.r.tx_calls, 0);

  engine unannounced;
  EXPECT_EQ(feed_text(unannounced.e, "GET /x HTTP/1.1\r\n\r\n"), 1);
  unannounced.r.tx_body = "stream";
  // A length of -1 without chunking leaves out Content-Length and adds Connection: close, so the
  // close marks the end of the body, and the events end with close.
  EXPECT_EQ(unannounced.e.send_response(200, 1, -1, "OK"), 1);
  EXPECT_EQ(drain(unannounced.e),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\nstream");
  EXPECT_EQ(unannounced.r.events, "received GET|complete|close|");

  engine chunked;
  chunked.e.allow_chunked_send = 1;
  EXPECT_EQ(feed_text(chunked.e, "GET /x HTTP/1.1\r\n\r\n"), 1);
  chunked.r.tx_body = "stream";
  // With chunking allowed, the unknown length is chunked as 6 bytes and then the zero chunk, yet
  // the response still carries Connection: close.
  EXPECT_EQ(chunked.e.send_response(200, 1, -1, "OK"), 1);
  EXPECT_EQ(drain(chunked.e),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
            "Connection: close\r\n\r\n6\r\nstream\r\n0\r\n\r\n");
}

TEST(send, fixed_responses) {
  struct fixed_case {
    int (*send)(vorl_http_data_processor_oline&);
    const char* text;
  } cases[] = {
      {[](vorl_http_data_processor_oline& e) { return e.send_response_301("http://h/new"); },
       "HTTP/1.1 301 Moved Permanently\r\nLocation: http://h/new\r\nContent-Length: 0\r\n\r\n"},
      {[](vorl_http_data_processor_oline& e) { return e.send_response_400(nullptr); },
       "HTTP/1.1 400 Bad request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {[](vorl_http_data_processor_oline& e) { return e.send_response_400("Nope"); },
       "HTTP/1.1 400 Nope\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {[](vorl_http_data_processor_oline& e) { return e.send_response_413(""); },
       "HTTP/1.1 413 Content Body Too Large\r\nContent-Length: 0\r\n\r\n"},
      {[](vorl_http_data_processor_oline& e) { return e.send_response_415(nullptr); },
       "HTTP/1.1 415 Content Body in Unsupported Format\r\nContent-Length: 0\r\n\r\n"},
      {[](vorl_http_data_processor_oline& e) { return e.send_response_501(); },
       "HTTP/1.1 501 Unimplemented\r\nContent-Length: 0\r\n\r\n"},
      {[](vorl_http_data_processor_oline& e) { return e.send_response_100(); },
       "HTTP/1.1 100 continue\r\nContent-Length: 0\r\n\r\n"},
  };
  // Each case uses a fresh engine with no request read. Only the 400 adds Connection: close,
  // whatever its reason, and a null or empty reason takes the default text.
  for (const fixed_case& c : cases) {
    engine k;
    EXPECT_EQ(c.send(k.e), 1);
    EXPECT_EQ(drain(k.e), c.text);
  }
}

TEST(send, after_a_400_the_drain_closes_the_connection) {
  engine k;
  EXPECT_EQ(k.e.send_response_400(nullptr), 1);
  char buffer[200];
  // The first pull hands out the whole 400 with no close event yet.
  EXPECT_GT(k.e.get_tx_data(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(k.r.events, "");
  // Only the next pull, with nothing left, fires close and clears close_when_sent.
  EXPECT_EQ(k.e.get_tx_data(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(k.r.events, "close|");
  EXPECT_EQ(k.e.close_when_sent, 0);
}

TEST(send, get_tx_data_limits) {
  engine k;
  char buffer[10];
  // A buffer size of 0 is rejected with -1, an empty queue gives 0, and a pull of 3 takes the
  // first three bytes of the request.
  EXPECT_EQ(k.e.get_tx_data(buffer, 0), -1);
  EXPECT_EQ(k.e.get_tx_data(buffer, sizeof(buffer)), 0);
  k.e.start_http_GET("h", "/");
  EXPECT_EQ(k.e.get_tx_data(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "GET");
}

TEST(send, caller_text_with_a_line_break_is_refused) {
  struct refusal {
    const char* name;
    int (*send)(vorl_http_data_processor_oline&);
    const char* message;
  } cases[] = {
      {"get_host", [](vorl_http_data_processor_oline& e) { return e.start_http_GET("h\r\nX-Evil: 1", "/"); },
       "Error in vorl_http_data_processor_oline::start_http_GET(), the host holds a line break, refused.\n"},
      {"head_path", [](vorl_http_data_processor_oline& e) { return e.start_http_HEAD("h", "/\nX: 1"); },
       "Error in vorl_http_data_processor_oline::start_http_HEAD(), the path holds a line break, refused.\n"},
      {"post_host", [](vorl_http_data_processor_oline& e) { return e.start_http_POST("h\r", "/", 1, 0); },
       "Error in vorl_http_data_processor_oline::start_http_POST(), the host holds a line break, refused.\n"},
      {"response_reason", [](vorl_http_data_processor_oline& e) { return e.send_response(200, 1, 0, "OK\r\nX: 1"); },
       "Error in vorl_http_data_processor_oline::send_response(), the reason holds a line break, refused.\n"},
      {"redirect_location", [](vorl_http_data_processor_oline& e) { return e.send_response_301("/x\nSet-Cookie: a"); },
       "Error in vorl_http_data_processor_oline::send_response_301(), the location holds a line break, refused.\n"},
      {"bad_request_reason", [](vorl_http_data_processor_oline& e) { return e.send_response_400("x\r\n"); },
       "Error in vorl_http_data_processor_oline::send_response_400(), the reason holds a line break, refused.\n"},
      {"too_large_reason", [](vorl_http_data_processor_oline& e) { return e.send_response_413("x\n"); },
       "Error in vorl_http_data_processor_oline::send_response_413(), the reason holds a line break, refused.\n"},
      {"unsupported_reason", [](vorl_http_data_processor_oline& e) { return e.send_response_415("x\r"); },
       "Error in vorl_http_data_processor_oline::send_response_415(), the reason holds a line break, refused.\n"},
  };
  // A lone CR or LF is refused like a full pair. Each refusal returns 0, logs the field it found,
  // queues nothing and leaves is_client at 0.
  for (const refusal& c : cases) {
    log_capture log;
    engine k;
    EXPECT_EQ(c.send(k.e), 0) << c.name;
    EXPECT_EQ(drain(k.e), "") << c.name;
    EXPECT_EQ(log.text(), c.message) << c.name;
    EXPECT_EQ(k.e.is_client, 0) << c.name;
  }
}

// A body source that the test fills by hand: 0 while it has nothing ready,
// -1 once it is told the body has ended.
struct trickle {
  std::string ready;
  bool ended = false;
  int closes = 0;

  void attach(vorl_http_data_processor_oline& e) {
    e.user = this;
    // on_close only counts, so a test can check that the connection closes once and not early.
    e.on_close = [](vorl_http_data_processor_oline*, void* u) { ++static_cast<trickle*>(u)->closes; };
    e.on_tx_data = [](vorl_http_data_processor_oline*, void* u, char* buffer, int maximum) {
      auto* t = static_cast<trickle*>(u);
      if (t->ready.empty()) return t->ended ? -1 : 0;
      // Copies at most maximum bytes and keeps the rest for the next call.
      size_t n = t->ready.size() < static_cast<size_t>(maximum) ? t->ready.size() : static_cast<size_t>(maximum);
      t->ready.copy(buffer, n);
      t->ready.erase(0, n);
      return static_cast<int>(n);
    };
  }
};

TEST(send, a_closing_response_waits_for_a_body_not_ready_yet) {
  struct body_case {
    const char* name;
    int length;  // -1: not announced
    const char* head;
  } cases[] = {
      {"announced", 10, "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n"
                        "Connection: close\r\n\r\n"},
      {"unannounced", -1, "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"},
  };
  for (const body_case& c : cases) {
    vorl_http_data_processor_oline e;
    trickle t;
    t.attach(e);
    e.send_connection_close = 1;
    t.ready = "hello";
    EXPECT_EQ(e.send_response(200, 1, c.length, "OK"), 1) << c.name;
    // The head carries Connection: close in both cases, and the first drain stops after hello.
    EXPECT_EQ(drain(e), std::string(c.head) + "hello") << c.name;
    char buffer[100];
    // The source has nothing ready: the connection must stay open.
    EXPECT_EQ(e.get_tx_data(buffer, sizeof(buffer)), 0) << c.name;
    EXPECT_EQ(t.closes, 0) << c.name;
    t.ready = "world";
    t.ended = true;
    // Once the source ends, the rest goes out and close fires exactly once; in the announced case
    // hello and world make up the 10 bytes.
    EXPECT_EQ(drain(e), "world") << c.name;
    EXPECT_EQ(t.closes, 1) << c.name;
    EXPECT_EQ(e.tx_body_remaining, 0) << c.name;
  }
}

TEST(send, a_header_block_that_would_be_cut_is_refused_whole) {
  // The fixed part of a plain GET from host h is 72 characters; 5999 fit.
  const std::string fits(5999 - 72, 'a');
  engine exact;
  EXPECT_EQ(exact.e.start_http_GET("h", ("/" + fits.substr(1)).c_str()), 1);
  const std::string sent = drain(exact.e);
  // The 72 fixed characters plus 5927 path characters give exactly 5999, the longest block
  // accepted.
  EXPECT_EQ(sent.size(), 5999u);
  EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n");

  // One character more makes 6000; the 2000 spaces escape to 6000 path characters, so escaping
  // counts toward the limit.
  const std::string one_more = fits + "a";
  const std::string too_long(6000, 'a');
  const std::string spaces(2000, ' ');  // escaped to three characters each
  struct cut_case {
    const char* operation;
    std::function<int(vorl_http_data_processor_oline&)> send;
  } cases[] = {
      {"start_http_GET", [&](vorl_http_data_processor_oline& e) { return e.start_http_GET("h", ("/" + one_more.substr(1)).c_str()); }},
      {"start_http_GET", [&](vorl_http_data_processor_oline& e) { return e.start_http_GET("h", spaces.c_str()); }},
      {"start_http_HEAD", [&](vorl_http_data_processor_oline& e) { return e.start_http_HEAD(too_long.c_str(), "/"); }},
      {"start_http_POST",
       [&](vorl_http_data_processor_oline& e) { return e.start_http_POST("h", too_long.c_str(), 1, 3); }},
      {"send_response",
       [&](vorl_http_data_processor_oline& e) { return e.send_response(200, 1, 3, too_long.c_str()); }},
      {"send_response_301", [&](vorl_http_data_processor_oline& e) { return e.send_response_301(too_long.c_str()); }},
      {"send_response_400", [&](vorl_http_data_processor_oline& e) { return e.send_response_400(too_long.c_str()); }},
      {"send_response_413", [&](vorl_http_data_processor_oline& e) { return e.send_response_413(too_long.c_str()); }},
      {"send_response_415", [&](vorl_http_data_processor_oline& e) { return e.send_response_415(too_long.c_str()); }},
  };
  for (const cut_case& c : cases) {
    log_capture log;
    engine k;
    k.e.send_connection_close = 1;
    k.r.tx_body = "abc";
    // Every operation refuses the whole block, logs its own name and returns 0, even with a body
    // ready.
    EXPECT_EQ(c.send(k.e), 0) << c.operation;
    EXPECT_EQ(log.text(), std::string("Error in vorl_http_data_processor_oline::") + c.operation +
                              "(), the header block is longer than 5999 characters, refused.\n");
    // Nothing queued, nothing pulled, and the engine as it was: the next
    // message goes out.
    EXPECT_EQ(drain(k.e), "") << c.operation;
    EXPECT_EQ(k.r.tx_calls, 0) << c.operation;
    EXPECT_EQ(k.r.events, "") << c.operation;
    EXPECT_EQ(k.e.is_client, 0) << c.operation;
    EXPECT_STREQ(k.e.method_sent, "") << c.operation;
    EXPECT_EQ(k.e.close_after_response, 0) << c.operation;
    EXPECT_EQ(k.e.close_when_sent, 0) << c.operation;
    // The send_connection_close request survives the refusal, and a plain GET still starts
    // afterwards.
    EXPECT_EQ(k.e.send_connection_close, 1) << c.operation;
    EXPECT_EQ(k.e.start_http_GET("h", "/"), 1) << c.operation;
  }
}

}  // namespace
