// A real nginx for tests: started on a loopback port with a generated
// configuration in a private temporary folder, serving one root folder, and
// stopped by its process id. Nothing outside the temporary folder is touched.
#pragma once
#include <string>
#include <sys/types.h>

#include "tests/common/child_process.h"
#include "tests/common/temp_dir.h"

struct nginx_options {
  // Loopback address to listen on; port 0 picks a free one.
  std::string address = "127.0.0.1";
  int port = 0;
  // Compress answers for clients that accept gzip; a file stored compressed as
  // "name.gz" is served inflated, without a length (chunked), to clients that
  // do not.
  bool gzip = false;
  // Drop the length of every answer, so HTTP/1.1 clients get chunked bodies and
  // HTTP/1.0 clients bodies that end with the connection.
  bool chunked = false;
  // Directives added to the server block as they stand (extra locations...).
  std::string extra_server_config;
  // When given, nginx serves as a web server installed by a package does: a
  // master process (the test's child, keeping the port) and a worker that
  // runs as this user, which must be able to read what it serves. Needs root.
  std::string user;
};

class nginx_server {
 public:
  // Starts nginx serving root; ok() tells whether it is up and answering.
  explicit nginx_server(const std::string& root, const nginx_options& options = nginx_options());
  ~nginx_server();
  nginx_server(const nginx_server&) = delete;
  nginx_server& operator=(const nginx_server&) = delete;

  bool ok() const { return process_.running(); }
  int port() const { return port_; }
  const std::string& address() const { return address_; }
  pid_t pid() const { return process_.pid(); }
  // "http://address:port"
  std::string url() const;
  // The text of nginx's error log so far (for failure messages).
  std::string error_log() const;
  // Stops the server (also done by the destructor); returns true when it ended.
  bool stop();

 private:
  bool start_once(const std::string& root, const nginx_options& options, int port);

  temp_dir dir_;
  std::string address_;
  int port_ = 0;
  child_process process_;
};
