// Starts and stops a private nginx for tests (see nginx_server.h).
#include "tests/common/nginx_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int start_attempts = 5;
constexpr int ready_wait_ms = 5000;
constexpr int stop_wait_ms = 5000;

bool is_ipv6(const std::string& address) { return address.find(':') != std::string::npos; }

// Fills a socket address for address:port; false when the address is no literal.
bool make_address(const std::string& address, int port, sockaddr_storage* out, socklen_t* length) {
  memset(out, 0, sizeof(*out));
  if (is_ipv6(address)) {
    auto* a = reinterpret_cast<sockaddr_in6*>(out);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    *length = sizeof(*a);
    return inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) == 1;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(out);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<uint16_t>(port));
  *length = sizeof(*a);
  return inet_pton(AF_INET, address.c_str(), &a->sin_addr) == 1;
}

// A port that was free a moment ago on the address; 0 when none could be had.
int pick_free_port(const std::string& address) {
  sockaddr_storage sa;
  socklen_t length;
  if (!make_address(address, 0, &sa, &length)) return 0;
  int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) == 0)
    port = sa.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  ::close(fd);
  return port;
}

bool accepts_connections(const std::string& address, int port) {
  sockaddr_storage sa;
  socklen_t length;
  if (!make_address(address, port, &sa, &length)) return false;
  int fd = socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool up = connect(fd, reinterpret_cast<sockaddr*>(&sa), length) == 0;
  ::close(fd);
  return up;
}

// Waits for a child to end, up to ms milliseconds; true when it was reaped.
bool reap(pid_t pid, int ms) {
  for (int waited = 0;; waited += 10) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string config_text(const std::string& dir, const std::string& root, const nginx_options& o,
                        const std::string& listen) {
  std::string c;
  c += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
  c += "pid " + dir + "/nginx.pid;\n";
  c += "error_log " + dir + "/error.log info;\n";
  c += "events { worker_connections 64; }\n";
  c += "http {\n";
  c += "  default_type application/octet-stream;\n";
  c += "  access_log " + dir + "/access.log;\n";
  for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c += std::string("  ") + kind + "_temp_path " + dir + "/" + kind + ";\n";
  c += "  sendfile on;\n  keepalive_timeout 5;\n";
  c += "  server {\n";
  c += "    listen " + listen + ";\n";
  c += "    server_name localhost;\n";
  c += "    root " + root + ";\n";
  if (o.gzip)
    c += "    gzip on;\n    gzip_types *;\n    gzip_min_length 1;\n"
         "    gzip_static always;\n    gunzip on;\n";
  if (o.chunked)
    // A filter that never matches still makes nginx drop the length.
    c += "    sub_filter_types *;\n    sub_filter 'qv-no-such-text-qv' '';\n";
  c += o.extra_server_config;
  c += "\n  }\n}\n";
  return c;
}

}  // namespace

nginx_server::nginx_server(const std::string& root, const nginx_options& options)
    : address_(options.address) {
  for (int attempt = 0; attempt < start_attempts && pid_ <= 0; ++attempt) {
    int port = options.port ? options.port : pick_free_port(address_);
    if (port <= 0) break;
    if (start_once(root, options, port)) port_ = port;
    if (options.port) break;  // a given port is not replaced by another
  }
}

nginx_server::~nginx_server() { stop(); }

std::string nginx_server::url() const {
  std::string host = is_ipv6(address_) ? "[" + address_ + "]" : address_;
  return "http://" + host + ":" + std::to_string(port_);
}

std::string nginx_server::error_log() const { return temp_dir::read(dir_.file("error.log")); }

bool nginx_server::start_once(const std::string& root, const nginx_options& options, int port) {
  std::string listen = (is_ipv6(address_) ? "[" + address_ + "]" : address_) + ":" + std::to_string(port);
  dir_.write("nginx.conf", config_text(dir_.path(), root, options, listen));
  std::string conf = dir_.file("nginx.conf");
  std::string prefix = dir_.path() + "/";
  std::string elog = dir_.file("error.log");
  std::string out = dir_.file("nginx.out");
  const char* argv[] = {"/usr/sbin/nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", elog.c_str(), nullptr};

  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    // nginx must not keep any of the test's sockets open.
    syscall(SYS_close_range, 3, ~0U, 0);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  for (int waited = 0; waited < ready_wait_ms; waited += 10) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;  // it ended: port taken, bad config...
    if (accepts_connections(address_, port)) {
      pid_ = pid;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  reap(pid, stop_wait_ms);
  return false;
}

bool nginx_server::stop() {
  if (pid_ <= 0) return true;
  kill(pid_, SIGTERM);
  bool ended = reap(pid_, stop_wait_ms);
  if (!ended) {
    kill(pid_, SIGKILL);
    ended = reap(pid_, stop_wait_ms);
  }
  pid_ = -1;
  return ended;
}
