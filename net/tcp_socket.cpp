// The TCP client socket: non-blocking connect, timed reads and writes, and the
// client side of TLS with the peer's chain and host name always verified.
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include "net/tls_context.h"
#include "support/clock.h"
#include "support/log.h"
#include "support/words.h"

namespace {

constexpr int log_source = 2;
constexpr int ssl_error_text_size = 256;
// -1 stands for no limit. time_left turns it back into a -1 wait, which wait_ready reads as
// waiting without end.
constexpr int no_deadline = -1;

// An overall deadline for time_ms from now; no_deadline for a negative time.
int64_t deadline_after(int time_ms) {
  // Example: time_ms 2500 gives now plus 2,500,000,000 ns. A time_ms of 0 gives now, so every wait
  // until that deadline only looks.
  return time_ms < 0 ? no_deadline : vorl_monotonic_ns() + static_cast<int64_t>(time_ms) * 1000000;
}

// The time left until deadline (never below 0), or -1 (no limit).
int time_left(int64_t deadline) { return deadline == no_deadline ? -1 : vorl_ms_until(deadline); }

// The outcome of a non-blocking TCP connect, as a code (0: connected).
int pending_connect_error(int fd) {
  int error_number = 0;
  socklen_t length = sizeof(error_number);
  // SO_ERROR holds the errno value the connect ended with, and 0 means it succeeded. A failure of
  // getsockopt itself is read from errno instead.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error_number, &length) < 0) return vorl_network_get_last_error();
  return error_number ? vorl_network_error_from_errno(error_number) : 0;
}

// Both mean the TLS step must wait for the socket to become readable or writable. Callers turn
// them into the retry result 0.
bool is_want(int ssl_error) { return ssl_error == SSL_ERROR_WANT_READ || ssl_error == SSL_ERROR_WANT_WRITE; }

// Turns on the peer checks: the chain must verify against the context's trust
// anchors and the certificate must be for name. A host name is also sent as
// SNI; an address is checked as an address (SNI carries names only).
bool require_peer_identity(SSL* ssl, const char* name) {
  // With SSL_VERIFY_PEER a chain that does not verify makes the handshake fail. The NULL callback
  // leaves the decision to the library.
  SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
  // An IPv4 literal is matched against the certificate's IP address entries, and no SNI is sent
  // for it.
  if (vorl_is_ipv4_literal(name)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name) == 1;
  // Refuses wildcards that cover only part of a label.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // SNI and the expected host name must both be set. If either call fails, the caller refuses the
  // connection.
  return SSL_set_tlsext_host_name(ssl, name) == 1 && SSL_set1_host(ssl, name) == 1;
}

}  // namespace

// Sets every field without freeing ssl or closing the descriptor. So it belongs on a fresh object,
// not on one that is in use.
void vorl_tcp_socket::init() {
  ssl = nullptr;
  use_ssl = 0;
  socket.init();
  memset(&peer_address, 0, sizeof(peer_address));
  state = state_unconnected;
  read_error = 0;
  last_error = 0;
  server_name[0] = '\0';
}

vorl_tcp_socket::~vorl_tcp_socket() {
  // Closing is the owner's job. A socket still open here is logged as an error and closed anyway.
  if (socket.fd != -1) {
    vorl_log("Error in ~vorl_tcp_socket(), socket not closed.", 0x2, log_source);
    socket.close();
  }
  // SSL_free does nothing on NULL, so a socket that never used TLS frees nothing here.
  SSL_free(ssl);
}

int vorl_tcp_socket::enable_ssl() {
  // Only honoured while unconnected, because ssl_try_connect reads use_ssl once the TCP connect
  // has ended.
  if (state != state_unconnected) {
    vorl_log("Error in vorl_tcp_socket::enable_ssl(), socket not in unconnected state.", 0x2, log_source);
    return 0;
  }
  use_ssl = 1;
  return 1;
}

int vorl_tcp_socket::disable_ssl() {
  if (state != state_unconnected) {
    vorl_log("Error in vorl_tcp_socket::disable_ssl(), socket not in unconnected state.", 0x2, log_source);
    return 0;
  }
  use_ssl = 0;
  // Drops any SSL object kept from an earlier connection.
  SSL_free(ssl);
  ssl = nullptr;
  return 1;
}

int vorl_tcp_socket::set_server_name(const char* name) {
  if (state != state_unconnected) {
    vorl_log("Error in vorl_tcp_socket::set_server_name(), socket not in unconnected state.", 0x2, log_source);
    return 0;
  }
  // NULL clears the name. A TLS connect then fails in ssl_try_connect, which requires a name.
  if (!name) {
    server_name[0] = '\0';
    return 1;
  }
  size_t length = strlen(name);
  // A name that does not fit together with its NUL is refused rather than cut. A cut name would be
  // verified against a different host.
  if (length >= sizeof(server_name)) {
    vorl_log("Error in vorl_tcp_socket::set_server_name(), name too long.", 0x4, log_source);
    return 0;
  }
  memcpy(server_name, name, length + 1);
  return 1;
}

// Stores the code, closes the socket, and returns -1 so that connect paths can end with return
// fail_connect(...).
int vorl_tcp_socket::fail_connect(int code) {
  last_error = code;
  close();
  return -1;
}

void vorl_tcp_socket::fail_read(int code) {
  // A read_error of 0 together with a -1 read result marks an orderly end of stream.
  read_error = code;
  close();
}

void vorl_tcp_socket::close() {
  // Going back to unconnected makes the setters usable again. The SSL object stays until the next
  // TLS connect or disable_ssl frees it.
  state = state_unconnected;
  socket.close();
}

int vorl_tcp_socket::start_nonblocking_connect(const sockaddr_in* address, int port) {
  // state is a bit mask. A connect or handshake already under way gives in-progress instead of
  // opening a second socket.
  if (state & (state_connecting | state_tls_handshake)) {
    last_error = VORL_NET_IN_PROGRESS;
    return -1;
  }
  if (state & state_connected) {
    last_error = VORL_NET_ALREADY_CONNECTED;
    return -1;
  }
  if (socket.fd != -1) {
    vorl_log("Error in vorl_tcp_socket::start_nonblocking_connect(), socket not closed.", 0x2, log_source);
    socket.close();
  }
  if (!socket.create(AF_INET, SOCK_STREAM, 0)) {
    vorl_log("Error in vorl_tcp_socket::start_nonblocking_connect(), unable to create new socket?", 0x1,
             log_source);
    last_error = VORL_NET_NO_DESCRIPTORS;
    return -1;
  }
  // Set before the connect so that continue_connect and get_state know a TCP connect is pending.
  state = state_connecting;
  peer_address = *address;
  peer_address.sin_family = AF_INET;
  // Only the address is taken from *address. The family is forced here, and the port is put in
  // network byte order.
  peer_address.sin_port = htons(static_cast<uint16_t>(port));
  // Non-blocking, so connect returns at once with in-progress. The waiting then happens in
  // wait_ready, under the caller's time limit.
  socket.set_nonblocking();

  int r = socket.connect(reinterpret_cast<const sockaddr*>(&peer_address), sizeof(peer_address));
  // A connect that finished at once goes straight on. ssl_try_connect(0) returns 1 without TLS, or
  // starts the handshake and may return 0.
  if (r == 0 || r == VORL_NET_ALREADY_CONNECTED) {
    last_error = 0;
    return ssl_try_connect(0);
  }
  last_error = r;
  // Interrupted, in-progress, would-block, no-error and EALREADY leave the socket open and return
  // 0, to be finished later. Any other code closes the socket and is returned.
  if (vorl_network_error_is_transient(r) || r == VORL_NET_ALREADY_DONE) return 0;
  close();
  return r;
}

int vorl_tcp_socket::connect_with_timeout(const sockaddr_in* address, int port, int time_ms) {
  int64_t deadline = deadline_after(time_ms);
  // 1 means connected, including TLS. Below 0, last_error holds the reason.
  int r = start_nonblocking_connect(address, port);
  if (r == 1) return 1;
  if (r < 0) return -1;
  // The TCP connect may have completed at once with the handshake waiting.
  if (state & state_tls_handshake) return run_handshake(deadline);
  // Writability is how the end of a non-blocking connect shows itself.
  return finish_tcp_connect(1, deadline);
}

// Waits (up to the deadline; none for the look-only step of continue_connect)
// for the TCP connect to finish, then hands over to ssl_try_connect.
int vorl_tcp_socket::finish_tcp_connect(int blocking, int64_t deadline) {
  // When not blocking the wait lasts 0 ms, so continue_connect never waits.
  int w = socket.wait_ready(VORL_WAIT_WRITABLE, blocking ? time_left(deadline) : 0);
  if (w < 0) {
    // Only the polling caller may treat a transient wait failure as "not yet". For a timed connect
    // it is fatal.
    if (!blocking && vorl_network_error_is_transient(w)) {
      last_error = w;
      return 0;
    }
    return fail_connect(w);
  }
  // Time running out is fatal for a timed connect, but only means "not yet" for a polling one.
  if (w == 0) return blocking ? fail_connect(VORL_NET_TIMEOUT) : 0;
  if (w & VORL_WAIT_EXCEPTION) return fail_connect(VORL_NET_CONNECTION_ABORTED);
  if (!(w & VORL_WAIT_WRITABLE)) return blocking ? fail_connect(VORL_NET_CONNECTION_ABORTED) : 0;
  // Writability only says the connect has ended, and SO_ERROR says whether it worked. Example:
  // ECONNREFUSED (111 on Linux) becomes -40.
  int pending = pending_connect_error(socket.fd);
  if (pending) return fail_connect(pending);
  if (!blocking) return ssl_try_connect(0);
  // The handshake gets only the time left of the same deadline. So the connect and the handshake
  // together stay within time_ms.
  return ssl_try_connect(1, time_left(deadline));
}

// Polling step for a connect begun by start_nonblocking_connect. It returns 1 when done, 0 when it
// should be called again, and -1 with last_error set on failure.
int vorl_tcp_socket::continue_connect() {
  if (state & state_connected) {
    last_error = VORL_NET_ALREADY_CONNECTED;
    return -1;
  }
  if (state & state_tls_handshake) return ssl_retry_connect();
  if (!(state & state_connecting)) {
    last_error = VORL_NET_NOT_CONNECTED;
    return -1;
  }
  return finish_tcp_connect(0, no_deadline);
}

int vorl_tcp_socket::get_state() {
  // Polls a pending connect first, so this call may move the state on to handshake, connected or
  // unconnected.
  if (state & state_connecting) continue_connect();
  return state;
}

int vorl_tcp_socket::ssl_try_connect(int blocking, int time_ms) {
  // The deadline starts afresh from time_ms. finish_tcp_connect passes the time left of its own
  // deadline.
  int64_t deadline = deadline_after(time_ms);
  // Without TLS, the finished TCP connect is the whole connection.
  if (!use_ssl) {
    state = state_connected;
    last_error = 0;
    return 1;
  }
  if (!(state & state_connecting)) {
    vorl_log("Error in vorl_tcp_socket::ssl_try_connect(), socket not in connecting state.", 0x2, log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  // Each handshake starts from a new SSL object. Clearing the error queue makes log_ssl_error
  // report this attempt's error.
  SSL_free(ssl);
  ERR_clear_error();
  ssl = SSL_new(ssl_get_context());
  if (!ssl) {
    vorl_log("Unable to allocate SSL struct in vorl_tcp_socket::ssl_try_connect(), did you run "
             "vorl_ssl_startup()?",
             0x2, log_source);
    log_ssl_error(0);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  if (SSL_set_cipher_list(ssl, ssl_get_cipher_list()) != 1) {
    vorl_log("Error in vorl_tcp_socket::ssl_try_connect(), unable to set cipher list?", 0x2, log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  if (SSL_set_fd(ssl, socket.fd) != 1) {
    vorl_log("Error in vorl_tcp_socket::ssl_try_connect(), set_fd failed?", 0x2, log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  // Without a name there is nothing to check the peer's certificate against;
  // such a connection would trust any peer, so it is not made.
  if (!server_name[0]) {
    vorl_log("Error in vorl_tcp_socket::ssl_try_connect(), no server name to verify the peer against.", 0x2,
             log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  if (!require_peer_identity(ssl, server_name)) {
    vorl_log("Error in vorl_tcp_socket::ssl_try_connect(), unable to set the peer checks?", 0x2, log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  // Writes report how much was taken, like a plain socket, and a caller may
  // retry a write from another buffer.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // From here on, continue_connect sends every call to ssl_retry_connect.
  state = state_tls_handshake;
  if (!blocking) return ssl_retry_connect();
  return run_handshake(deadline);
}

// Runs the handshake to its end on the non-blocking descriptor, waiting for
// what each step asks for, until the deadline.
int vorl_tcp_socket::run_handshake(int64_t deadline) {
  // Each round tries one handshake step. A result of 1 or -1 ends the loop, and 0 waits in the
  // direction the step asked for.
  for (;;) {
    int r = ssl_retry_connect();
    if (r != 0) return r;
    // A step that does not want to write is taken as wanting to read.
    int wanted = SSL_want_write(ssl) ? VORL_WAIT_WRITABLE : VORL_WAIT_READABLE;
    int w = socket.wait_ready(wanted, time_left(deadline));
    if (w < 0) return fail_connect(w);
    if (w == 0) return fail_connect(VORL_NET_TIMEOUT);
    if (w & VORL_WAIT_EXCEPTION) return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
}

// Returns 1 once the handshake is done and the peer is verified. It returns 0 when it must wait
// for the socket, and -1 after closing.
int vorl_tcp_socket::ssl_retry_connect() {
  if (!ssl) {
    vorl_log("Error in vorl_tcp_socket::ssl_retry_connect(), NULL ssl context?", 0x2, log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  // Entries left from earlier calls would otherwise make SSL_get_error misjudge this call's
  // failure.
  ERR_clear_error();
  int r = SSL_connect(ssl);
  if (r > 0) {
    // An anonymous cipher suite sends no certificate, and the library then
    // skips the peer checks; such a peer is not trusted.
    if (!SSL_get0_peer_certificate(ssl) || SSL_get_verify_result(ssl) != X509_V_OK) {
      vorl_log("Warning in vorl_tcp_socket::ssl_retry_connect(), peer not verified.", 0x80, log_source);
      return fail_connect(VORL_NET_CONNECTION_ABORTED);
    }
    state = state_connected;
    last_error = 0;
    return 1;
  }
  // SSL_connect returns 0 for a controlled shutdown during the handshake, which is fatal here.
  if (r == 0) {
    vorl_log("Warning in vorl_tcp_socket::ssl_retry_connect(), SSL connect failed due to protocol issue.", 0x80,
             log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  int e = SSL_get_error(ssl, r);
  if (is_want(e)) return 0;
  if (e == SSL_ERROR_ZERO_RETURN) {
    vorl_log("Controlled ssl close in vorl_tcp_socket::ssl_retry_connect(), bailing.", 0x80, log_source);
    return fail_connect(VORL_NET_CONNECTION_ABORTED);
  }
  vorl_log("SSL connect failed in vorl_tcp_socket::ssl_retry_connect().", 0x80, log_source);
  log_ssl_error(e);
  return fail_connect(VORL_NET_CONNECTION_ABORTED);
}

// Returns the bytes read, or 0 when nothing is available yet or the buffer is NULL or size is
// below 1. It returns -1 after closing; read_error is then 0 for an orderly end, else the code.
int vorl_tcp_socket::nonblocking_read(void* buffer, int size) {
  if (!(state & state_connected)) {
    read_error = VORL_NET_NOT_CONNECTED;
    return -1;
  }
  if (!buffer || size < 1) return 0;
  if (ssl) {
    ERR_clear_error();
    int r = SSL_read(ssl, buffer, size);
    if (r > 0) return r;
    int e = SSL_get_error(ssl, r);
    // A TLS read may need the socket writable too. Either want is reported as nothing read yet.
    if (is_want(e)) return 0;
    // Only the peer's close notification ends a TLS stream cleanly; an end of
    // input without it may be a cut-off stream and must not look complete.
    if (e == SSL_ERROR_ZERO_RETURN) {
      fail_read(0);
      return -1;
    }
    // Any other TLS error, such as a system call failure, leaves the connection unusable.
    vorl_log("Unexpected ssl close in vorl_tcp_socket::nonblocking_read().", 0x100, log_source);
    read_error = VORL_NET_CONNECTION_ABORTED;
    log_ssl_error(e);
    close();
    return -1;
  }
  int r = socket.read(buffer, size);
  if (r > 0) return r;
  // On plain TCP, a read of 0 is the peer's orderly close.
  if (r == 0) {
    fail_read(0);
    return -1;
  }
  read_error = r;
  // Would-block and interrupted keep the socket open and return 0, with the code left in
  // read_error.
  if (vorl_network_error_is_transient(r)) return 0;
  close();
  return -1;
}

// Waits at most time_ms (negative: no limit, 0: look only) and then reads once. A result of 0
// means nothing arrived in time.
int vorl_tcp_socket::read_with_timeout(void* buffer, int size, int time_ms) {
  if (!(state & state_connected)) {
    read_error = VORL_NET_NOT_CONNECTED;
    return -1;
  }
  if (!buffer || size < 1) return 0;
  if (ssl) {
    // The TLS layer may already hold decrypted bytes that no wait announces.
    int r = nonblocking_read(buffer, size);
    // Bytes were found, or the stream ended or failed, so there is no need to wait.
    if (r != 0) return r;
  }
  int w = socket.wait_ready(VORL_WAIT_READABLE, time_ms);
  if (w < 0) {
    if (vorl_network_error_is_transient(w)) return 0;
    fail_read(w);
    return -1;
  }
  if (w == 0) return 0;
  // Urgent data is treated as a broken stream rather than read.
  if (w & VORL_WAIT_EXCEPTION) {
    fail_read(VORL_NET_CONNECTION_ABORTED);
    return -1;
  }
  // Errors and hang-ups count as readable, so this read is what reports them.
  if (w & VORL_WAIT_READABLE) return nonblocking_read(buffer, size);
  return 0;
}

// Unlike reads, failures go to last_error. With partial writes enabled, fewer bytes than asked may
// be taken, so callers loop on the count.
int vorl_tcp_socket::nonblocking_write(const void* data, int length) {
  if (!(state & state_connected)) {
    last_error = VORL_NET_NOT_CONNECTED;
    return -1;
  }
  if (!data || length < 1) return 0;
  if (ssl) {
    ERR_clear_error();
    int r = SSL_write(ssl, data, length);
    if (r > 0) return r;
    int e = SSL_get_error(ssl, r);
    if (is_want(e)) return 0;
    if (e == SSL_ERROR_ZERO_RETURN) {
      // The peer's close notification leaves last_error at 0, which tells it apart from an aborted
      // stream. The socket is still closed.
      last_error = 0;
      vorl_log("Clean SSL shutdown in vorl_tcp_socket::nonblocking_write().", 0x100, log_source);
    } else {
      last_error = VORL_NET_CONNECTION_ABORTED;
      vorl_log("Unexpected ssl close in vorl_tcp_socket::nonblocking_write().", 0x100, log_source);
    }
    close();
    return -1;
  }
  int r = socket.write(data, length);
  if (r >= 0) return r;
  last_error = r;
  if (vorl_network_error_is_transient(r)) return 0;
  close();
  return -1;
}

// A timeout or a transient wait failure returns 0 and keeps the connection.
int vorl_tcp_socket::write_with_timeout(const void* data, int length, int time_ms) {
  if (!(state & state_connected)) {
    last_error = VORL_NET_NOT_CONNECTED;
    return -1;
  }
  if (!data || length < 1) return 0;
  int w = socket.wait_ready(VORL_WAIT_WRITABLE, time_ms);
  if (w < 0) {
    if (vorl_network_error_is_transient(w)) return 0;
    // Wait failures go through fail_connect, so they end up in last_error just like write
    // failures.
    return fail_connect(w);
  }
  if (w == 0) return 0;
  if (w & VORL_WAIT_EXCEPTION) return fail_connect(VORL_NET_CONNECTION_ABORTED);
  if (w & VORL_WAIT_WRITABLE) return nonblocking_write(data, length);
  return 0;
}

void vorl_tcp_socket::log_ssl_error(int code) {
  char text[ssl_error_text_size];
  // Takes the oldest entry of OpenSSL's error queue; an empty queue still yields a text. code is
  // the SSL_get_error value, or 0.
  ERR_error_string_n(ERR_get_error(), text, sizeof(text));
  char line[ssl_error_text_size + 64];
  // snprintf cuts rather than overruns. The 64 extra bytes hold the suffix and the number.
  snprintf(line, sizeof(line), "%s - err code %d.", text, code);
  vorl_log(line, 0x100, log_source);
}

int vorl_is_ipv4_literal(const char* text) {
  if (!text || !text[0]) return 0;
  int value;
  // The first number is checked here, and each dot in the loop checks the number after it.
  if (!parse_number(text, &value) || value < 0 || value > 255) return 0;
  int dots = 0;
  int digits = 0;
  for (const char* p = text; *p; p++) {
    if (*p >= '0' && *p <= '9') {
      digits++;
    } else if (*p == '.') {
      dots++;
      if (!parse_number(p + 1, &value) || value < 0 || value > 255) return 0;
    } else {
      return 0;
    }
  }
  // Three dots and 4 to 12 digits are the counts of a.b.c.d with one to three digits per part.
  return dots == 3 && digits >= 4 && digits <= 12 ? 1 : 0;
}

int vorl_resolve_host(const char* host, sockaddr_in* address) {
  // A literal needs no lookup. It has already passed the check above, so inet_addr gets only
  // well-formed text.
  if (vorl_is_ipv4_literal(host)) {
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = inet_addr(host);
    return 1;
  }
  vorl_network_startup();
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Only IPv4 answers are asked for, to match the sockaddr_in result.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // On a failed lookup, *address is left unchanged and 0 is returned.
  if (getaddrinfo(host, nullptr, &hints, &found) != 0) return 0;
  // Only the first answer is used. A missing or too-short address is treated as a failed lookup.
  if (!found || !found->ai_addr || found->ai_addrlen < sizeof(sockaddr_in)) {
    freeaddrinfo(found);
    return 0;
  }
  address->sin_family = AF_INET;
  // Only the family and the address are written. The port is set later by
  // start_nonblocking_connect.
  address->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 1;
}
