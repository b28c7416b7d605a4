// Test certificates and openssl s_server peers (see tls_test_server.h).
#include "tests/common/tls_test_server.h"

#include <chrono>
#include <thread>

#include "tests/common/free_port.h"

namespace {

// A port found free can be taken before s_server binds it, so up to five ports are tried before
// giving up.
constexpr int start_attempts = 5;
constexpr int ready_wait_ms = 5000;
// Passed as -days both to the authority and to each server certificate, so every test certificate
// is valid for two days.
const char days[] = "2";

// EC keys: quick to make, and usable with every TLS version s_server offers.
const std::vector<std::string> new_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
// The RSA alternative, chosen only when make_server_certificate is given rsa_key.
const std::vector<std::string> new_rsa_key = {"-newkey", "rsa:2048", "-nodes"};

// a is taken by value so that nested calls can build one argument list from literals:
// concat({"x"}, {"y", "z"}) gives x, y, z.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

test_pki::test_pki() {
  std::string log = dir_.file("openssl.log");
  // ok_ records only whether openssl req exited with 0; openssl.log is the same file that log()
  // reads back.
  ok_ = run_program(concat({"openssl", "req", "-x509"}, concat(new_key, {
                                "-keyout", dir_.file("ca.key"), "-out", ca_file(), "-days", days,
                                "-subj", "/CN=Quenvale Test CA",
                                "-addext", "basicConstraints=critical,CA:TRUE",
                                "-addext", "keyUsage=critical,keyCertSign,cRLSign"})),
                    log) == 0;
}

bool test_pki::make_server_certificate(const std::string& label, const std::string& host_name, bool self_signed,
                                       bool rsa_key) {
  std::string log = dir_.file("openssl.log");
  std::string names = "DNS:" + host_name + (host_name == "localhost" ? ",IP:127.0.0.1" : "");
  std::string extensions = dir_.file(label + ".ext");
  // The extension file must exist before signing, because the x509 step below reads it through
  // -extfile.
  dir_.write(label + ".ext", "subjectAltName=" + names +
                                 "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                                 "keyUsage=digitalSignature\n");
  // The first step makes the key and a signing request with CN set to the host name; if it fails,
  // no signing is tried.
  if (run_program(concat({"openssl", "req"}, concat(rsa_key ? new_rsa_key : new_key, {"-keyout", key_file(label), "-out",
                                                              dir_.file(label + ".csr"), "-subj",
                                                              "/CN=" + host_name})),
                  log) != 0)
    return false;
  std::vector<std::string> sign = {"openssl", "x509", "-req", "-in", dir_.file(label + ".csr"), "-out",
                                   certificate_file(label), "-days", days, "-extfile", extensions};
  // With self_signed the request is signed with its own key; otherwise the authority's key signs
  // it, and -CAcreateserial makes the serial file on first use.
  if (self_signed)
    sign = concat(sign, {"-signkey", key_file(label)});
  else
    sign = concat(sign, {"-CA", ca_file(), "-CAkey", dir_.file("ca.key"), "-CAcreateserial"});
  return run_program(sign, log) == 0;
}

tls_test_server::tls_test_server(const std::string& certificate_file, const std::string& key_file,
                                 const std::vector<std::string>& extra_options) {
  // The loop ends early once ok() holds, that is once the process runs and port_ has been set.
  for (int attempt = 0; attempt < start_attempts && !ok(); attempt++) {
    int port = free_loopback_port();
    // A failed port lookup still uses up one of the attempts.
    if (port <= 0) continue;
    std::string out = dir_.file("s_server.out");
    // Emptying the output file at each attempt keeps an ACCEPT printed by an earlier, stopped
    // server from being taken for this one.
    dir_.write("s_server.out", "");
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert", certificate_file, "-key", key_file};
    // If the program cannot be started at all, no further port is tried; port_ stays 0, so ok() is
    // false.
    if (!process_.start(concat(argv, extra_options), out)) return;
    // s_server prints ACCEPT once it listens; no probe connection is spent.
    for (int waited = 0; waited < ready_wait_ms; waited += 10) {
      if (output().find("ACCEPT") != std::string::npos) {
        port_ = port;
        break;
      }
      // wait_exit(0) only checks without waiting; once the server has ended, polling for ACCEPT
      // would just use up the 5 s.
      if (process_.wait_exit(0)) break;  // it ended: port taken, bad options...
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A server that printed no ACCEPT within about 5 s (500 polls of 10 ms) is stopped before the
    // next port is tried, so at most one s_server runs at a time.
    if (port_ == 0) process_.stop();
  }
}
