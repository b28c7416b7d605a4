// Thin wrappers around the POSIX socket calls on one descriptor. Failures come
// back as the library's negative codes (net/network_error.h), never as -1 and
// errno. No wrapper retries; only the two mode setters write to the log.
#pragma once

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "net/network_error.h"

// What wait_ready found; see vorl_network_socket::wait_ready.
enum : int {
  VORL_WAIT_READABLE = 1,
  VORL_WAIT_WRITABLE = 2,
  VORL_WAIT_EXCEPTION = 4,
};

// One socket descriptor, owned: -1 while none is open.
struct vorl_network_socket {
  int fd = -1;

  void init();
  // socket(); the result is stored (-1 on failure). 1 when a socket was made.
  // Every socket is made close-on-exec. An open descriptor is not closed first.
  int create(int family, int type, int protocol);
  // 0 on success, else the code.
  int connect(const struct sockaddr* address, int address_length);
  // A plain select() on the given sets (each may be NULL); the number of ready
  // descriptors (0 when the time ran out), else the code.
  static int select(int count, fd_set* read_set, fd_set* write_set, fd_set* exception_set,
                    struct timeval* timeout);
  // Waits until the descriptor is ready for what `events` asks (a mask of
  // VORL_WAIT_READABLE and VORL_WAIT_WRITABLE; the exceptional condition is
  // always watched), for time_ms milliseconds (negative: no limit, 0: look
  // only). Returns the mask of what is ready with the meaning select() gives
  // it (an error or hang-up counts as readable and writable, urgent data as
  // exceptional), 0 when the time ran out, else the code. Works for
  // descriptors of any value (select() cannot watch those at or above
  // FD_SETSIZE), and resumes with the time left when a signal interrupts it.
  int wait_ready(int events, int time_ms);
  // The byte count (0: the peer closed the stream), else the code.
  int read(void* buffer, int size);
  // The byte count, else the code. A peer that has gone gives the code of
  // EPIPE, never SIGPIPE.
  int write(const void* data, int length);
  void close();
  int set_blocking();
  int set_nonblocking();
  void shutdown();
  int set_nodelay();
  int set_reuse_address();
  int bind(const struct sockaddr* address, int address_length);
  // Listens with a backlog of 3.
  int listen();
  // Accepts on this descriptor into *connection (1), else the code with
  // *connection unchanged. address and address_length may be NULL.
  int accept(vorl_network_socket* connection, struct sockaddr* address, socklen_t* address_length);
};
