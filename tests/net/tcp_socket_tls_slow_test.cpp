// The TCP socket's TLS client side against real `openssl s_server` peers on
// loopback, with a test certificate authority made for this run as the only
// trust anchor: good handshakes and data, every refused peer, the clean and
// the cut-off end of a TLS stream, and a handshake that gets no answer.
#include "net/tcp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "net/tls_context.h"
#include "support/unique_fd.h"
#include "tests/common/log_capture.h"
#include "tests/common/tls_test_server.h"

namespace {

constexpr int patient_ms = 5000;

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

sockaddr_in loopback_address() {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A loopback port that accepts TCP connections (the kernel completes them)
// and never says a word: a TLS handshake with it can only wait.
struct silent_peer {
  vorl_unique_fd fd{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address = loopback_address();
  bool ok = false;
  silent_peer() {
    socklen_t length = sizeof(address);
    ok = fd.valid() && bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
         listen(fd.get(), 4) == 0 && getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
  }
  int port() const { return ntohs(address.sin_port); }
};

// One certificate authority and its certificates for the whole program, and
// the process's TLS context trusting that authority alone.
class TlsPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki = new test_pki();
    ASSERT_TRUE(pki->ok()) << pki->log();
    ASSERT_TRUE(pki->make_server_certificate("good", "localhost")) << pki->log();
    ASSERT_TRUE(pki->make_server_certificate("other", "otherhost.test")) << pki->log();
    ASSERT_TRUE(pki->make_server_certificate("self", "localhost", true)) << pki->log();
    ssl_add_certificate_chain_file(pki->ca_file().c_str());
    ASSERT_EQ(init_ssl(), 1);
  }
  static void TearDownTestSuite() {
    delete pki;
    pki = nullptr;
  }

  // An s_server with the named certificate and the extra options.
  static std::unique_ptr<tls_test_server> start_server(const std::string& label,
                                                       const std::vector<std::string>& options) {
    auto server = std::make_unique<tls_test_server>(pki->certificate_file(label), pki->key_file(label), options);
    EXPECT_TRUE(server->ok()) << server->output();
    return server;
  }

  // Connects s with TLS to the server under the name; the connect's result.
  static int tls_connect(vorl_tcp_socket& s, int port, const char* name, int time_ms = patient_ms) {
    EXPECT_EQ(s.enable_ssl(), 1);
    EXPECT_EQ(s.set_server_name(name), 1);
    sockaddr_in a = loopback_address();
    return s.connect_with_timeout(&a, port, time_ms);
  }

  // Reads until want bytes came, the stream ended or 5 s passed.
  static std::string read_some(vorl_tcp_socket& s, size_t want) {
    std::string got;
    char buf[512];
    auto start = std::chrono::steady_clock::now();
    while (got.size() < want && elapsed_ms(start) < patient_ms) {
      int n = s.read_with_timeout(buf, sizeof(buf), 500);
      if (n < 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  static test_pki* pki;
};

test_pki* TlsPeers::pki = nullptr;

TEST_F(TlsPeers, GoodHandshakeAndRoundTrip) {
  auto server = start_server("good", {"-rev"});
  for (const char* name : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(name);
    vorl_tcp_socket s;
    ASSERT_EQ(tls_connect(s, server->port(), name), 1) << server->output();
    EXPECT_EQ(s.state, vorl_tcp_socket::state_connected);
    EXPECT_EQ(s.last_error, 0);
    ASSERT_NE(s.ssl, nullptr);
    EXPECT_GE(SSL_version(s.ssl), TLS1_2_VERSION);
    EXPECT_EQ(SSL_get_verify_result(s.ssl), X509_V_OK);
    EXPECT_EQ(s.write_with_timeout("hello\n", 6, patient_ms), 6);
    std::string got = read_some(s, 6);
    EXPECT_EQ(got.substr(0, 5), "olleh");
    s.close();
    EXPECT_NE(s.ssl, nullptr);  // the TLS object outlives the connection
    EXPECT_EQ(s.disable_ssl(), 1);
    EXPECT_EQ(s.ssl, nullptr);
  }
}

// The handshake driven by the non-blocking steps only. A loopback handshake
// may finish inside the step that begins it, so the TLS-handshake state is
// shown against a peer that never answers, and the whole run against a real
// server only ever pends in the connecting or handshake state.
TEST_F(TlsPeers, NonBlockingHandshakeSteps) {
  {
    silent_peer silent;
    ASSERT_TRUE(silent.ok);
    vorl_tcp_socket s;
    ASSERT_EQ(s.enable_ssl(), 1);
    ASSERT_EQ(s.set_server_name("localhost"), 1);
    int r = s.start_nonblocking_connect(&silent.address, silent.port());
    auto start = std::chrono::steady_clock::now();
    while (r == 0 && s.state == vorl_tcp_socket::state_connecting && elapsed_ms(start) < patient_ms) {
      poll(nullptr, 0, 2);
      r = s.continue_connect();
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.state, vorl_tcp_socket::state_tls_handshake);
    EXPECT_EQ(s.continue_connect(), 0);  // still waiting for the server's hello
    EXPECT_EQ(s.get_state(), vorl_tcp_socket::state_tls_handshake);
    EXPECT_NE(s.socket.fd, -1);
    s.close();
  }

  auto server = start_server("good", {"-rev"});
  vorl_tcp_socket s;
  ASSERT_EQ(s.enable_ssl(), 1);
  ASSERT_EQ(s.set_server_name("localhost"), 1);
  sockaddr_in a = loopback_address();
  int r = s.start_nonblocking_connect(&a, server->port());
  ASSERT_GE(r, 0);
  auto start = std::chrono::steady_clock::now();
  while (r == 0 && elapsed_ms(start) < patient_ms) {
    EXPECT_TRUE(s.state == vorl_tcp_socket::state_connecting || s.state == vorl_tcp_socket::state_tls_handshake)
        << s.state;
    poll(nullptr, 0, 2);
    r = s.continue_connect();
  }
  EXPECT_EQ(r, 1);
  EXPECT_EQ(s.get_state(), vorl_tcp_socket::state_connected);
  EXPECT_EQ(s.nonblocking_write("abc\n", 4), 4);
  EXPECT_EQ(read_some(s, 4).substr(0, 3), "cba");
  s.close();
}

// An error left on the TLS library's queue by some earlier call must not turn
// a step that only has to wait into a failure.
TEST_F(TlsPeers, AnOldQueuedErrorDecidesNothing) {
  auto server = start_server("good", {"-rev"});
  vorl_tcp_socket s;
  ASSERT_EQ(s.enable_ssl(), 1);
  ASSERT_EQ(s.set_server_name("localhost"), 1);
  sockaddr_in a = loopback_address();
  int r = s.start_nonblocking_connect(&a, server->port());
  auto start = std::chrono::steady_clock::now();
  while (r == 0 && elapsed_ms(start) < patient_ms) {
    poll(nullptr, 0, 2);
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    r = s.continue_connect();
  }
  ASSERT_EQ(r, 1);
  char buf[16];
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
  EXPECT_EQ(s.nonblocking_read(buf, sizeof(buf)), 0);  // nothing sent yet
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
  EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), 50), 0);
  EXPECT_EQ(s.state, vorl_tcp_socket::state_connected);
  ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
  EXPECT_EQ(s.nonblocking_write("ab\n", 3), 3);
  EXPECT_EQ(read_some(s, 3).substr(0, 2), "ba");
  ERR_clear_error();
  s.close();
}

// Every peer that must be refused: the connect fails with -21, the socket is
// closed, and the reason is in the verbose log.
TEST_F(TlsPeers, RefusedPeers) {
  struct {
    const char* name;
    const char* certificate;
    const char* server_name;  // the name the socket checks the peer against
    std::vector<std::string> options;
    long verify_result;  // what the chain check found, or -1 when it never ran
    // In the TLS library's text; for the old versions the server's answer to a
    // client that offers nothing older than TLS 1.2.
    const char* reason;
  } const cases[] = {
      {"certificate for another host", "other", "localhost", {"-rev"}, X509_V_ERR_HOSTNAME_MISMATCH,
       "certificate verify failed"},
      // The certificate names 127.0.0.1; an address is checked as an address.
      {"certificate for another address", "good", "127.0.0.2", {"-rev"}, X509_V_ERR_IP_ADDRESS_MISMATCH,
       "certificate verify failed"},
      {"self-signed certificate", "self", "localhost", {"-rev"}, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
       "certificate verify failed"},
      // The server ends a handshake whose server-name extension names another
      // host (a client that sent none would be let through): the name is sent.
      {"server name sent is not the server's",
       "good",
       "localhost",
       {"-rev", "-cert2", pki->certificate_file("good"), "-key2", pki->key_file("good"), "-servername",
        "otherhost.test", "-servername_fatal"},
       -1,
       "unrecognized name"},
      {"TLS 1.1 only", "good", "localhost", {"-rev", "-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, -1,
       "alert protocol version"},
      {"TLS 1.0 only", "good", "localhost", {"-rev", "-tls1", "-cipher", "DEFAULT@SECLEVEL=0"}, -1,
       "alert protocol version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = start_server(c.certificate, c.options);
    log_capture log(3);
    vorl_tcp_socket s;
    EXPECT_EQ(tls_connect(s, server->port(), c.server_name), -1);
    EXPECT_EQ(s.last_error, -21);
    EXPECT_EQ(s.state, vorl_tcp_socket::state_unconnected);
    EXPECT_EQ(s.socket.fd, -1);
    std::string text = log.text();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "SSL connect failed in vorl_tcp_socket::ssl_retry_connect().\n");
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    if (c.verify_result >= 0) {
      EXPECT_EQ(SSL_get_verify_result(s.ssl), c.verify_result);
    }
  }
}

// The old-version servers do speak their version: an old client gets through.
TEST_F(TlsPeers, OldVersionServersAnswerOldClients) {
  for (const char* version : {"-tls1_1", "-tls1"}) {
    SCOPED_TRACE(version);
    auto server = start_server("good", {"-rev", version, "-cipher", "DEFAULT@SECLEVEL=0"});
    temp_dir dir;
    int status = run_program({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(server->port()),
                              version, "-cipher", "DEFAULT@SECLEVEL=0", "-brief"},
                             dir.file("s_client.out"), patient_ms);
    std::string out = temp_dir::read(dir.file("s_client.out"));
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("CONNECTION ESTABLISHED"), std::string::npos) << out;
  }
}

TEST_F(TlsPeers, NoServerNameNoConnection) {
  auto server = start_server("good", {"-rev"});
  log_capture log;
  vorl_tcp_socket s;
  ASSERT_EQ(s.enable_ssl(), 1);
  sockaddr_in a = loopback_address();
  EXPECT_EQ(s.connect_with_timeout(&a, server->port(), patient_ms), -1);
  EXPECT_EQ(s.last_error, -21);
  EXPECT_EQ(s.socket.fd, -1);
  EXPECT_EQ(log.text(), "Error in vorl_tcp_socket::ssl_try_connect(), no server name to verify the peer against.\n");
  // A name set later lets the same socket connect.
  ASSERT_EQ(s.set_server_name("localhost"), 1);
  EXPECT_EQ(s.connect_with_timeout(&a, server->port(), patient_ms), 1);
  s.close();
}

// s_server -www answers one request and ends with a TLS close notification:
// the end of the stream is clean.
TEST_F(TlsPeers, CloseNotifyIsACleanEnd) {
  auto server = start_server("good", {"-www"});
  vorl_tcp_socket s;
  ASSERT_EQ(tls_connect(s, server->port(), "localhost"), 1);
  const char request[] = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(s.write_with_timeout(request, sizeof(request) - 1, patient_ms), static_cast<int>(sizeof(request) - 1));
  std::string got = read_some(s, 1u << 20);
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.0 200");
  EXPECT_EQ(s.state, vorl_tcp_socket::state_unconnected);
  EXPECT_EQ(s.read_error, 0);
}

// A server that dies ends the TCP stream without a TLS close: that stream may
// be cut off, so it is a read error, not a clean end.
TEST_F(TlsPeers, EndWithoutCloseNotifyIsAnError) {
  auto server = start_server("good", {"-rev"});
  vorl_tcp_socket s;
  ASSERT_EQ(tls_connect(s, server->port(), "localhost"), 1);
  ASSERT_EQ(s.write_with_timeout("ping\n", 5, patient_ms), 5);
  ASSERT_EQ(read_some(s, 5).substr(0, 4), "gnip");
  server->kill_now();
  char buf[64];
  int r = 0;
  auto start = std::chrono::steady_clock::now();
  while (r == 0 && elapsed_ms(start) < patient_ms) r = s.read_with_timeout(buf, sizeof(buf), 500);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(s.read_error, -21);
  EXPECT_EQ(s.state, vorl_tcp_socket::state_unconnected);
}

// A peer that accepts the TCP connection and never answers the handshake: the
// connect ends at its time instead of waiting for ever.
TEST_F(TlsPeers, SilentPeerHandshakeTimesOut) {
  silent_peer silent;
  ASSERT_TRUE(silent.ok);
  vorl_tcp_socket s;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tls_connect(s, silent.port(), "localhost", 400), -1);
  long long waited = elapsed_ms(start);
  EXPECT_EQ(s.last_error, -41);
  EXPECT_GE(waited, 390);
  EXPECT_LT(waited, 3000);
  EXPECT_EQ(s.socket.fd, -1);
}

// A context hook may lower the security level so that the anonymous cipher
// list really offers suites without a certificate. The TLS library skips the
// peer checks for those; the socket must refuse such a peer all the same.
void lower_security_level() { SSL_CTX_set_security_level(ssl_get_context(), 0); }

TEST(TlsAnonymousDeathTest, PeerWithoutCertificateIsRefused) {
  test_pki pki;
  ASSERT_TRUE(pki.ok()) << pki.log();
  ASSERT_TRUE(pki.make_server_certificate("good", "localhost")) << pki.log();
  tls_test_server server(pki.certificate_file("good"), pki.key_file("good"),
                         {"-rev", "-nocert", "-tls1_2", "-cipher", "aNULL:@SECLEVEL=0"});
  ASSERT_TRUE(server.ok()) << server.output();
  std::string ca = pki.ca_file();
  int port = server.port();
  // The context is process-wide: this one is made in a child of its own.
  EXPECT_EXIT(
      {
        ssl_add_certificate_chain_file(ca.c_str());
        ssl_use_anonymous_cipher_list();
        ssl_set_context_hook(lower_security_level);
        if (init_ssl() != 1) _exit(2);
        log_capture log(3);
        vorl_tcp_socket s;
        s.enable_ssl();
        s.set_server_name("localhost");
        sockaddr_in a = loopback_address();
        int r = s.connect_with_timeout(&a, port, patient_ms);
        // The suite was anonymous: the handshake itself went through.
        const SSL_CIPHER* cipher = s.ssl ? SSL_get_current_cipher(s.ssl) : nullptr;
        bool anonymous = cipher && SSL_CIPHER_get_auth_nid(cipher) == NID_auth_null;
        std::string text = log.text();
        fprintf(stderr, "r=%d last_error=%d anonymous=%d log=[%s]\n", r, s.last_error, anonymous ? 1 : 0,
                text.c_str());
        bool ok = r == -1 && s.last_error == -21 && s.state == vorl_tcp_socket::state_unconnected &&
                  s.socket.fd == -1 && anonymous &&
                  text == "Warning in vorl_tcp_socket::ssl_retry_connect(), peer not verified.\n";
        fflush(nullptr);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without registered chain files the context trusts the system's default
// store, which SSL_CERT_FILE points at the test authority here.
TEST(TlsDefaultTrustDeathTest, NoChainFilesMeansTheDefaultStore) {
  test_pki pki;
  ASSERT_TRUE(pki.ok()) << pki.log();
  ASSERT_TRUE(pki.make_server_certificate("good", "localhost")) << pki.log();
  tls_test_server server(pki.certificate_file("good"), pki.key_file("good"), {"-rev"});
  ASSERT_TRUE(server.ok()) << server.output();
  std::string ca = pki.ca_file();
  int port = server.port();
  EXPECT_EXIT(
      {
        setenv("SSL_CERT_FILE", ca.c_str(), 1);
        unsetenv("SSL_CERT_DIR");
        if (init_ssl() != 1) _exit(2);
        vorl_tcp_socket s;
        s.enable_ssl();
        s.set_server_name("localhost");
        sockaddr_in a = loopback_address();
        int r = s.connect_with_timeout(&a, port, patient_ms);
        fprintf(stderr, "r=%d last_error=%d\n", r, s.last_error);
        s.close();
        fflush(nullptr);
        _exit(r == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
