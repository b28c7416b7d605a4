// Loopback ports for tests (see free_port.h).
#include "tests/common/free_port.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds fd to 127.0.0.1 on a port the kernel picks; that port, or 0.
int bind_any_loopback_port(int fd) {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    return 0;
  return ntohs(a.sin_port);
}

}  // namespace

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const int port = bind_any_loopback_port(fd);
  close(fd);
  return port;
}

refusing_port::refusing_port() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  if (fd.valid()) port = bind_any_loopback_port(fd.get());
}
