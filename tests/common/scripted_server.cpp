// The scripted hostile server for tests (see scripted_server.h).
#include "tests/common/scripted_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only a client that neither sends nor closes waits this long; one that is
// merely slow on a loaded machine still gets its request read whole.
constexpr int request_read_ms = 10000;

// The least a send of an endless stream hands the kernel at once.
constexpr size_t endless_batch_bytes = 64 * 1024;

bool send_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

scripted_server::scripted_server(int port) {
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A fixed port is taken again by the next server of the same test program
  // while the last one's connections linger in TIME_WAIT.
  int one = 1;
  if (port != 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof(a);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(fd);
    return;
  }
  port_ = ntohs(a.sin_port);
  listen_fd_ = fd;
}

scripted_server::~scripted_server() {
  stop();
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  for (int fd : stop_pipe_)
    if (fd >= 0) ::close(fd);
}

scripted_server& scripted_server::send(const std::string& bytes) {
  script_.push_back({step::send_bytes, bytes, 0});
  return *this;
}
scripted_server& scripted_server::send_forever(const std::string& bytes) {
  // Whole repeats of a short piece fill one large send, so that the stream
  // comes as fast as the client takes it: five bytes a call would come at a
  // few megabytes a second.
  std::string batch = bytes;
  while (!bytes.empty() && batch.size() < endless_batch_bytes) batch += bytes;
  script_.push_back({step::send_endless, batch, 0});
  return *this;
}
scripted_server& scripted_server::trickle_forever(const std::string& bytes, int every_ms) {
  script_.push_back({step::send_trickle, bytes, every_ms});
  return *this;
}
scripted_server& scripted_server::pause_ms(int ms) {
  script_.push_back({step::pause, "", ms});
  return *this;
}
scripted_server& scripted_server::go_silent() {
  script_.push_back({step::silent, "", 0});
  return *this;
}
scripted_server& scripted_server::reset() {
  script_.push_back({step::reset_connection, "", 0});
  return *this;
}
scripted_server& scripted_server::close() {
  script_.push_back({step::close_connection, "", 0});
  return *this;
}

void scripted_server::start() {
  if (ok() && !thread_.joinable()) thread_ = std::thread([this] { serve(); });
}

void scripted_server::stop() {
  // The pipe is only ever written, never drained: once readable, it stays so
  // for every wait of the server's thread.
  if (stop_pipe_[1] >= 0) {
    char c = 0;
    if (write(stop_pipe_[1], &c, 1) < 0) {
    }
  }
}

std::string scripted_server::request() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return request_;
}

bool scripted_server::wait_or_stop(int ms) {
  pollfd p = {stop_pipe_[0], POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

void scripted_server::send_until_stopped(int fd, const std::string& bytes) {
  if (bytes.empty()) return;
  for (size_t at = 0;;) {
    // Waits for room to send, so that a client that stops reading without
    // closing never keeps the server from being destroyed.
    pollfd p[2] = {{fd, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents || (p[0].revents & (POLLERR | POLLHUP))) return;
    ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return;
    endless_bytes_sent_ += n;
    at = (at + static_cast<size_t>(n)) % bytes.size();
  }
}

void scripted_server::serve() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    run_script(fd);
    ++served_;
  }
}

void scripted_server::run_script(int fd) {
  // Read the request up to its empty line, bounded in time.
  std::string got;
  long long deadline = now_ms() + request_read_ms;
  while (got.find("\r\n\r\n") == std::string::npos) {
    long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, static_cast<int>(left)) <= 0 || p[1].revents) break;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    request_ = got;
  }
  for (const step& s : script_) {
    switch (s.what) {
      case step::send_bytes:
        if (!send_all(fd, s.bytes)) {
          ::close(fd);
          return;
        }
        break;
      case step::send_endless:
        send_until_stopped(fd, s.bytes);
        ::close(fd);
        return;
      case step::send_trickle:
        while (send_all(fd, s.bytes)) {
          endless_bytes_sent_ += static_cast<long long>(s.bytes.size());
          if (!wait_or_stop(s.ms)) break;
        }
        ::close(fd);
        return;
      case step::pause:
        if (!wait_or_stop(s.ms)) {
          ::close(fd);
          return;
        }
        break;
      case step::silent:
        wait_or_stop(-1);
        ::close(fd);
        return;
      case step::reset_connection: {
        linger l = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        ::close(fd);
        return;
      }
      case step::close_connection:
        ::close(fd);
        return;
    }
  }
  ::close(fd);
}
