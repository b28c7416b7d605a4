// Starts and stops a private nginx for tests (see nginx_server.h).
#include "tests/common/nginx_server.h"

#include "tests/common/free_port.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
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

std::string config_text(const std::string& dir, const std::string& root, const nginx_options& o,
                        const std::string& listen) {
  std::string c;
  c += "daemon off;\nworker_processes 1;\n";
  // Without a master process nginx never changes its user.
  c += o.user.empty() ? "master_process off;\n" : "master_process on;\nuser " + o.user + ";\n";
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
  for (int attempt = 0; attempt < start_attempts && !ok(); ++attempt) {
    // A port free on 127.0.0.1 is as good a guess for any loopback address;
    // a collision only costs another attempt.
    int port = options.port ? options.port : free_loopback_port();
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
  std::string pid_file = dir_.file("nginx.pid");
  unlink(pid_file.c_str());
  if (!process_.start({"/usr/sbin/nginx", "-p", prefix, "-c", conf, "-e", elog}, out)) return false;
  // nginx writes its pid only once it holds its listening socket: until then
  // a connection may reach another test's server that took the port first.
  const std::string our_pid = std::to_string(process_.pid());
  for (int waited = 0; waited < ready_wait_ms; waited += 10) {
    if (process_.wait_exit(0)) return false;  // it ended: port taken, bad config...
    std::string written = temp_dir::read(pid_file);
    if (written.substr(0, written.find('\n')) == our_pid && accepts_connections(address_, port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  process_.kill_now();
  return false;
}

bool nginx_server::stop() { return process_.stop(stop_wait_ms); }
