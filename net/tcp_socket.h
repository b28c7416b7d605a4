// The library's TCP client connection: one IPv4 stream socket on a
// non-blocking descriptor, optionally carrying TLS, with a small state machine
// and operations that return at once or wait a given number of milliseconds.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <openssl/types.h>

#include "net/network_error.h"
#include "net/socket_primitives.h"

// Times are in milliseconds: negative waits without limit, 0 only looks,
// positive waits at most that long. Transfers return a byte count above 0, 0
// when nothing could be transferred yet (try again later), or -1 when the
// connection failed or was closed; the code is then in read_error (reads) or
// last_error (connects, handshakes, writes). A failure closes the descriptor
// and leaves the socket unconnected; a transient code never does.
struct vorl_tcp_socket {
  // State bits; test them with &, e.g. (state & state_connected).
  enum : int {
    state_unconnected = 1,
    state_connecting = 2,     // TCP connect under way
    state_tls_handshake = 4,  // TLS handshake under way
    state_connected = 8,
  };
  // Longest server name kept for the TLS peer checks (a DNS name has at most
  // 253 characters).
  static constexpr int server_name_size = 256;

  // TLS object of the current or last connection; freed when the next
  // handshake begins, by disable_ssl and by the destructor.
  SSL* ssl;
  int use_ssl;  // whether the next connection runs TLS
  vorl_network_socket socket;
  sockaddr_in peer_address;  // of the last connect
  int state;
  int read_error;  // last code of a read: 0 after a clean close by the peer
  int last_error;  // last code of a connect, handshake or write
  // The name the TLS peer must prove (sent as SNI, checked against its
  // certificate); empty until set_server_name. TLS never runs without it.
  char server_name[server_name_size];

  vorl_tcp_socket() { init(); }
  ~vorl_tcp_socket();
  vorl_tcp_socket(const vorl_tcp_socket&) = delete;
  vorl_tcp_socket& operator=(const vorl_tcp_socket&) = delete;

  // The values of a new socket; does not free anything.
  void init();
  int enable_ssl();
  int disable_ssl();
  // Only while unconnected. NULL clears the name. 0 when refused or too long.
  int set_server_name(const char* name);
  // 1 connected, 0 under way, negative (the code) on failure.
  int start_nonblocking_connect(const sockaddr_in* address, int port);
  // 1 connected, -1 failed. The TCP connect and the TLS handshake together
  // take at most time_ms.
  int connect_with_timeout(const sockaddr_in* address, int port, int time_ms);
  // Advances a pending connect or handshake without waiting: 1 connected, 0
  // still pending, -1 failed.
  int continue_connect();
  // Runs continue_connect first when connecting; then the state.
  int get_state();
  // After the TCP connect: connected, or the TLS handshake begun. Blocking:
  // the handshake is run to its end within time_ms (negative: no limit).
  int ssl_try_connect(int blocking, int time_ms = -1);
  // One step of the TLS handshake.
  int ssl_retry_connect();
  int nonblocking_read(void* buffer, int size);
  int read_with_timeout(void* buffer, int size, int time_ms);
  int nonblocking_write(const void* data, int length);
  int write_with_timeout(const void* data, int length, int time_ms);
  // State unconnected, descriptor closed; the TLS object stays.
  void close();
  // Logs the TLS library's oldest queued error with code (verbose only).
  void log_ssl_error(int code);

 private:
  int fail_connect(int code);
  void fail_read(int code);
  int finish_tcp_connect(int blocking, int64_t deadline_ns);
  int run_handshake(int64_t deadline_ns);
};

// 1 when text is a dotted quad of four numbers 0 to 255, else 0.
int vorl_is_ipv4_literal(const char* text);
// Fills the IPv4 address (family and address only) of a dotted quad or a host
// name; 0, with *address unchanged, when the name does not resolve.
int vorl_resolve_host(const char* host, sockaddr_in* address);
