// TLS peers for tests, made with the openssl program: a test certificate
// authority and server certificates created at test time in a temporary
// folder, and `openssl s_server` on a free 127.0.0.1 port, stopped by its
// process id.
#pragma once
#include <string>
#include <vector>

#include "tests/common/child_process.h"
#include "tests/common/temp_dir.h"

class test_pki {
 public:
  // Makes the certificate authority; ok() tells whether that worked.
  test_pki();
  bool ok() const { return ok_; }
  const std::string& folder() const { return dir_.path(); }
  // The authority's certificate: the trust anchor for the tests' clients.
  std::string ca_file() const { return dir_.file("ca.pem"); }

  // Makes label.key and label.pem: a server certificate for the host name
  // (also IP 127.0.0.1 when the name is "localhost"), signed by the authority,
  // or by its own key when self_signed. The key is an EC key, or an RSA key
  // when rsa_key. false when openssl failed.
  bool make_server_certificate(const std::string& label, const std::string& host_name, bool self_signed = false,
                               bool rsa_key = false);
  std::string certificate_file(const std::string& label) const { return dir_.file(label + ".pem"); }
  std::string key_file(const std::string& label) const { return dir_.file(label + ".key"); }
  // What openssl printed, for failure messages.
  std::string log() const { return temp_dir::read(dir_.file("openssl.log")); }

 private:
  temp_dir dir_;
  bool ok_ = false;
};

class tls_test_server {
 public:
  // Starts `openssl s_server` with the certificate and key on 127.0.0.1 and a
  // free port, with the extra options (for example "-rev", "-www",
  // "-tls1_1"); ok() tells whether it is accepting.
  tls_test_server(const std::string& certificate_file, const std::string& key_file,
                  const std::vector<std::string>& extra_options);
  ~tls_test_server() { stop(); }
  bool ok() const { return process_.running() && port_ > 0; }
  int port() const { return port_; }
  // What s_server printed so far.
  std::string output() const { return temp_dir::read(dir_.file("s_server.out")); }
  bool stop() { return process_.stop(); }
  // Kills the server at once: its connections end without a TLS close.
  bool kill_now() { return process_.kill_now(); }

 private:
  temp_dir dir_;
  child_process process_;
  int port_ = 0;
};
