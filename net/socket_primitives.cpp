// Socket wrappers that turn -1 and errno into the library's network codes.
#include "net/socket_primitives.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "support/clock.h"
#include "support/log.h"

namespace {

constexpr int log_source = 2;
constexpr int listen_backlog = 3;

// Sets or clears O_NONBLOCK; false when the flags could not be written back.
bool change_nonblocking(int fd, bool nonblocking) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) flags = 0;
  flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) >= 0;
}

}  // namespace

void vorl_network_socket::init() { fd = -1; }

int vorl_network_socket::create(int family, int type, int protocol) {
  fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return fd != -1 ? 1 : 0;
}

int vorl_network_socket::connect(const struct sockaddr* address, int address_length) {
  int r = ::connect(fd, address, static_cast<socklen_t>(address_length));
  return r >= 0 ? r : vorl_network_get_last_error();
}

int vorl_network_socket::select(int count, fd_set* read_set, fd_set* write_set, fd_set* exception_set,
                                struct timeval* timeout) {
  int r = ::select(count, read_set, write_set, exception_set, timeout);
  return r >= 0 ? r : vorl_network_get_last_error();
}

int vorl_network_socket::wait_ready(int events, int time_ms) {
  pollfd p;
  p.fd = fd;
  p.events = POLLPRI;
  if (events & VORL_WAIT_READABLE) p.events |= POLLIN;
  if (events & VORL_WAIT_WRITABLE) p.events |= POLLOUT;
  p.revents = 0;
  int64_t deadline = time_ms > 0 ? vorl_monotonic_ns() + static_cast<int64_t>(time_ms) * 1000000 : 0;
  int wait_ms = time_ms < 0 ? -1 : time_ms;
  for (;;) {
    int r = poll(&p, 1, wait_ms);
    if (r > 0) break;
    if (r == 0) return 0;
    if (errno != EINTR) return vorl_network_get_last_error();
    // A signal is no reason to give up early, nor to wait longer than asked.
    if (time_ms > 0) {
      wait_ms = vorl_ms_until(deadline);
      if (wait_ms <= 0) return 0;
    }
  }
  if (p.revents & POLLNVAL) return VORL_NET_BAD_ARGUMENT;  // what select() says to a bad descriptor
  // select() puts a descriptor with an error in both sets, so the next read or
  // write reports it; a hang-up is treated the same way, since the call that
  // follows tells what happened.
  int ready = 0;
  if ((events & VORL_WAIT_READABLE) && (p.revents & (POLLIN | POLLERR | POLLHUP))) ready |= VORL_WAIT_READABLE;
  if ((events & VORL_WAIT_WRITABLE) && (p.revents & (POLLOUT | POLLERR | POLLHUP))) ready |= VORL_WAIT_WRITABLE;
  if (p.revents & POLLPRI) ready |= VORL_WAIT_EXCEPTION;
  return ready;
}

int vorl_network_socket::read(void* buffer, int size) {
  // A negative size would become a huge count; the kernel refuses it (EINVAL).
  if (size < 0) return VORL_NET_BAD_ARGUMENT;
  ssize_t r = ::read(fd, buffer, static_cast<size_t>(size));
  return r >= 0 ? static_cast<int>(r) : vorl_network_get_last_error();
}

int vorl_network_socket::write(const void* data, int length) {
  // send() with MSG_NOSIGNAL rather than write(): a peer that has gone must
  // not end the process with SIGPIPE, whether or not SIGPIPE is ignored.
  // A negative length would become a huge count, which send() cuts to INT_MAX
  // and then sends memory past the caller's data: refused like EINVAL.
  if (length < 0) return VORL_NET_BAD_ARGUMENT;
  ssize_t r = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  return r >= 0 ? static_cast<int>(r) : vorl_network_get_last_error();
}

void vorl_network_socket::close() {
  if (fd == -1) return;
  ::close(fd);
  fd = -1;
}

int vorl_network_socket::set_blocking() {
  if (!change_nonblocking(fd, false)) {
    vorl_log("Error in vorl_network_socket::set_blocking(), setting blocking mode failed.", 0x2, log_source);
    return 0;
  }
  return 1;
}

int vorl_network_socket::set_nonblocking() {
  if (!change_nonblocking(fd, true)) {
    vorl_log("Error in vorl_network_socket::set_nonblocking(), setting nonblocking mode failed.", 0x2,
             log_source);
    return 0;
  }
  return 1;
}

void vorl_network_socket::shutdown() {
  if (fd == -1) return;
  ::shutdown(fd, SHUT_RDWR);
}

int vorl_network_socket::set_nodelay() {
  int on = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) == 0 ? 1 : 0;
}

int vorl_network_socket::set_reuse_address() {
  int on = 1;
  return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 ? 1 : 0;
}

int vorl_network_socket::bind(const struct sockaddr* address, int address_length) {
  return ::bind(fd, address, static_cast<socklen_t>(address_length)) == 0 ? 1 : 0;
}

int vorl_network_socket::listen() { return ::listen(fd, listen_backlog) == 0 ? 1 : 0; }

int vorl_network_socket::accept(vorl_network_socket* connection, struct sockaddr* address,
                                socklen_t* address_length) {
  int r = ::accept4(fd, address, address_length, SOCK_CLOEXEC);
  if (r < 0) return vorl_network_get_last_error();
  connection->fd = r;
  return 1;
}
