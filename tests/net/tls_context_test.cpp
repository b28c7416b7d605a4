// The TLS context: the built-in Diffie-Hellman primes and their cache, and
// init_ssl with its setters. The context and the file lists are process-wide
// and only grow, so each init_ssl case runs in a child process of its own.
// The cache holds OpenSSL's deprecated DH objects.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "net/tls_context.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/ssl.h>
#include <string>
#include <unistd.h>

#include "net/tcp_socket.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/common/tls_test_server.h"

namespace {

const int dh_sizes[] = {512, 768, 1024, 1536, 2048, 3072, 4096};

BIGNUM* builtin_prime(int bits) {
  int count = 0;
  const unsigned char* bytes = ssl_builtin_dh_prime(bits, &count);
  return bytes ? BN_bin2bn(bytes, count, nullptr) : nullptr;
}

// Runs body in a child process (a death-test fork); the child reports what
// went wrong on standard error and ends with status 0 only when body says
// everything held.
void expect_in_child(const std::function<bool()>& body) {
  EXPECT_EXIT(
      {
        bool ok = body();
        fflush(nullptr);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Prints a mismatch in the child; false when a and b differ.
bool same(const std::string& what, const std::string& got, const std::string& want) {
  if (got == want) return true;
  fprintf(stderr, "%s:\n  got:  [%s]\n  want: [%s]\n", what.c_str(), got.c_str(), want.c_str());
  return false;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }
std::string after_first_line(const std::string& text) { return text.substr(text.find('\n') + 1); }

TEST(TlsContext, BuiltinPrimesAreSafePrimesOfExactlyTheirSize) {
  BN_CTX* ctx = BN_CTX_new();
  for (int bits : dh_sizes) {
    int count = 0;
    ASSERT_NE(ssl_builtin_dh_prime(bits, &count), nullptr) << bits;
    EXPECT_EQ(count, bits / 8);
    BIGNUM* p = builtin_prime(bits);
    EXPECT_EQ(BN_num_bits(p), bits);  // top bit set
    EXPECT_EQ(BN_check_prime(p, ctx, nullptr), 1) << bits;
    BIGNUM* q = BN_dup(p);
    BN_rshift1(q, q);  // (p - 1) / 2, p being odd
    EXPECT_EQ(BN_check_prime(q, ctx, nullptr), 1) << bits << ": (p-1)/2 is not prime";
    // Generator 2 needs p = 7 mod 8 to generate the subgroup of order q, as
    // in the published groups.
    EXPECT_EQ(BN_mod_word(p, 8), 7u) << bits;
    BN_free(q);
    BN_free(p);
  }
  BN_CTX_free(ctx);
  int count = 0;
  EXPECT_EQ(ssl_builtin_dh_prime(2000, &count), nullptr);
}

TEST(TlsContext, DhCallbackGivesOnlyLongGroupsAndCachesThem) {
  log_capture log;
  for (int bits : {2048, 3072, 4096}) {
    DH* dh = get_tmp_dh_callback(nullptr, 0, bits);
    ASSERT_NE(dh, nullptr) << bits;
    EXPECT_EQ(get_tmp_dh_callback(nullptr, 1, bits), dh);  // the same every time
    const BIGNUM *p, *q, *g;
    DH_get0_pqg(dh, &p, &q, &g);
    BIGNUM* want = builtin_prime(bits);
    EXPECT_EQ(BN_cmp(p, want), 0);
    EXPECT_TRUE(BN_is_word(g, 2));
    BN_free(want);
  }
  EXPECT_EQ(log.text(), "");

  struct {
    int bits;
    const char* messages;
  } const refused[] = {
      {512, "Warning in get_tmp_dh_callback(), requested short key length  512, export 1.\n"},
      {768, "Warning in get_tmp_dh_callback(), requested short key length  768, export 1.\n"},
      {1024, ""},
      {1536, ""},
      {1000,
       "Warning in get_tmp_dh_callback(), requested short key length 1000, export 1.\n"
       "Warning in get_tmp_dh_callback(), unsupported key length 1000, export 1.\n"},
      {2047, "Warning in get_tmp_dh_callback(), unsupported key length 2047, export 1.\n"},
      {8192, "Warning in get_tmp_dh_callback(), unsupported key length 8192, export 1.\n"},
      {-5,
       "Warning in get_tmp_dh_callback(), requested short key length   -5, export 1.\n"
       "Warning in get_tmp_dh_callback(), unsupported key length   -5, export 1.\n"},
  };
  for (const auto& c : refused) {
    log.clear();
    EXPECT_EQ(get_tmp_dh_callback(nullptr, 1, c.bits), nullptr) << c.bits;
    EXPECT_EQ(log.text(), c.messages) << c.bits;
  }
}

TEST(TlsContext, SettersBeforeInitDoNotNeedAContext) {
  EXPECT_EQ(ssl_get_context(), nullptr);
  ssl_set_pass_phrase_callback(nullptr);  // no context yet: nothing happens
  EXPECT_STREQ(ssl_get_cipher_list(), "HIGH:@STRENGTH:!aNULL");
  ssl_use_high_cipher_list();
  EXPECT_STREQ(ssl_get_cipher_list(), "HIGH:@STRENGTH");
  ssl_use_anonymous_cipher_list();
  EXPECT_STREQ(ssl_get_cipher_list(), "aNULL:HIGH:@STRENGTH");
  ssl_use_default_cipher_list();
  EXPECT_STREQ(ssl_get_cipher_list(), "HIGH:@STRENGTH:!aNULL");
}

bool hook_saw_context = false;
void context_hook() { hook_saw_context = ssl_get_context() != nullptr; }
int pass_phrase(char*, int, int, void*) { return 0; }

TEST(TlsContextDeathTest, InitWithoutSettersMakesTheSafeContext) {
  expect_in_child([] {
    struct sigaction pipe_action;
    signal(SIGPIPE, SIG_DFL);
    ssl_set_context_hook(context_hook);
    log_capture log;
    if (init_ssl() != 1) return same("init_ssl log", log.text(), "");
    bool ok = same("log", log.text(), "");
    SSL_CTX* ctx = ssl_get_context();
    ok = ok && ctx != nullptr && hook_saw_context;
    ok = ok && (SSL_CTX_get_options(ctx) & SSL_OP_NO_SSLv3) != 0;
    ok = ok && SSL_CTX_get_min_proto_version(ctx) == TLS1_2_VERSION;
    sigaction(SIGPIPE, nullptr, &pipe_action);
    ok = ok && pipe_action.sa_handler == SIG_IGN;
    // The context's ciphers are those of the default list.
    SSL_CTX* reference = SSL_CTX_new(TLS_method());
    SSL_CTX_set_cipher_list(reference, "HIGH:@STRENGTH:!aNULL");
    ok = ok && sk_SSL_CIPHER_num(SSL_CTX_get_ciphers(ctx)) == sk_SSL_CIPHER_num(SSL_CTX_get_ciphers(reference));
    SSL_CTX_free(reference);
    ssl_set_pass_phrase_callback(pass_phrase);
    ok = ok && SSL_CTX_get_default_passwd_cb(ctx) == pass_phrase;
    if (!ok) fprintf(stderr, "context not as expected\n");
    return ok;
  });
}

TEST(TlsContextDeathTest, HighCipherListReachesContextAndConnections) {
  expect_in_child([] {
    ssl_use_high_cipher_list();
    log_capture log;
    if (init_ssl() != 1) return same("init_ssl log", log.text(), "");
    SSL_CTX* reference = SSL_CTX_new(TLS_method());
    SSL_CTX_set_cipher_list(reference, "HIGH:@STRENGTH");
    bool ok = sk_SSL_CIPHER_num(SSL_CTX_get_ciphers(ssl_get_context())) ==
              sk_SSL_CIPHER_num(SSL_CTX_get_ciphers(reference));
    SSL_CTX_free(reference);
    return ok && same("cipher list", ssl_get_cipher_list(), "HIGH:@STRENGTH");
  });
}

// Each failing input: the message with the file name, then the TLS library's
// own text, and 0.
TEST(TlsContextDeathTest, MissingFilesAreReportedByName) {
  struct {
    const char* name;
    void (*add)(const char*);
    const char* message;
  } const cases[] = {
      {"chain", ssl_add_certificate_chain_file, "Error in init_ssl(), unable to load server certificate chain from file '"},
      {"extra chain", ssl_add_extra_certificate_chain_file,
       "Error in init_ssl(), unable to load server extra certificate chain from file '"},
      {"certificate", ssl_add_certificate_file, "Error in init_ssl(), unable to load server certificate from file '"},
      {"private key", ssl_add_private_key_file, "Error in init_ssl(), unable to load server private key from file '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_in_child([&c] {
      temp_dir dir;
      std::string missing = dir.file("no such file.pem");
      c.add(nullptr);  // ignored
      c.add(missing.c_str());
      log_capture log;
      if (init_ssl() != 0) return same("result", "1", "0");
      std::string text = log.text();
      return same("message", first_line(text), c.message + missing + "'.\n") &&
             same("library text", after_first_line(text).substr(0, 6), "error:");
    });
  }
}

// Names are used in the order they were added: a good file, then a missing one.
TEST(TlsContextDeathTest, FileListsKeepTheirOrder) {
  test_pki pki;
  ASSERT_TRUE(pki.ok()) << pki.log();
  ASSERT_TRUE(pki.make_server_certificate("server", "localhost", false, true)) << pki.log();
  expect_in_child([&pki] {
    temp_dir dir;
    std::string missing = dir.file("second.pem");
    ssl_add_certificate_chain_file(pki.ca_file().c_str());
    ssl_add_certificate_chain_file(missing.c_str());
    log_capture log;
    return init_ssl() == 0 &&
           same("message", first_line(log.text()),
                "Error in init_ssl(), unable to load server certificate chain from file '" + missing + "'.\n");
  });
  // This side's certificate and key load when both are good.
  expect_in_child([&pki] {
    ssl_add_certificate_chain_file(pki.ca_file().c_str());
    ssl_add_certificate_file(pki.certificate_file("server").c_str());
    ssl_add_private_key_file(pki.key_file("server").c_str());
    log_capture log;
    return init_ssl() == 1 && same("log", log.text(), "") &&
           SSL_CTX_check_private_key(ssl_get_context()) == 1;
  });
}

TEST(TlsContextDeathTest, StaticCertificateAndKey) {
  test_pki pki;
  ASSERT_TRUE(pki.ok()) << pki.log();
  std::string certificate = temp_dir::read(pki.ca_file());
  struct {
    const char* name;
    const char* certificate;
    const char* key;
    const char* message;
  } const cases[] = {
      {"unreadable certificate", "not a certificate", nullptr, "Unable to read static certificate.\n"},
      {"unreadable key", nullptr, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n",
       "Unable to read static private key.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_in_child([&c] {
      ssl_set_static_certificate(c.certificate);
      ssl_set_static_private_key(c.key);
      log_capture log;
      return init_ssl() == 0 && same("message", first_line(log.text()), c.message);
    });
  }
  expect_in_child([&certificate] {
    ssl_set_static_certificate(certificate.c_str());
    log_capture log;
    return init_ssl() == 1 && same("log", log.text(), "") && SSL_CTX_get0_certificate(ssl_get_context()) != nullptr;
  });
}

// Without init_ssl there is no context, and a TLS connect says so.
TEST(TlsContextDeathTest, TlsWithoutInitFailsTheConnect) {
  expect_in_child([] {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    bind(listener, reinterpret_cast<sockaddr*>(&a), length);
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    log_capture log;
    vorl_tcp_socket s;
    s.enable_ssl();
    s.set_server_name("localhost");
    int r = s.connect_with_timeout(&a, ntohs(a.sin_port), 2000);
    close(listener);
    return r == -1 && s.last_error == -21 && s.state == vorl_tcp_socket::state_unconnected &&
           same("log", log.text(),
                "Unable to allocate SSL struct in vorl_tcp_socket::ssl_try_connect(), did you run "
                "vorl_ssl_startup()?\n");
  });
}

}  // namespace
