// The process-wide TLS context, its setters and the Diffie-Hellman cache.
// The temporary-DH callback of a context is OpenSSL's deprecated DH interface,
// and the RSA key loaders are too; both are what this context offers, so the
// deprecation warnings are silenced here only.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include "net/tls_context.h"

#include <csignal>
#include <cstdio>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>

#include "support/log.h"
#include "support/record_file.h"

namespace {

constexpr int log_source = 5;
constexpr int file_message_size = 1024;
// ERR_error_string needs at least 256 bytes.
constexpr int ssl_error_text_size = 256;

const char default_cipher_list[] = "HIGH:@STRENGTH:!aNULL";
const char high_cipher_list[] = "HIGH:@STRENGTH";
const char anonymous_cipher_list[] = "aNULL:HIGH:@STRENGTH";

// Lives until the process ends; a second init_ssl makes a new one.
SSL_CTX* context = nullptr;
const char* cipher_list = default_cipher_list;
extra_desc* certificate_chain_files = nullptr;
extra_desc* extra_certificate_chain_files = nullptr;
extra_desc* certificate_files = nullptr;
extra_desc* private_key_files = nullptr;
const char* static_certificate = nullptr;
const char* static_private_key = nullptr;
void (*context_hook)() = nullptr;

// The sizes the cache holds, in the order of its slots.
constexpr int dh_sizes[] = {512, 768, 1024, 1536, 2048, 3072, 4096};
constexpr int dh_size_count = sizeof(dh_sizes) / sizeof(dh_sizes[0]);
DH* dh_cache[dh_size_count] = {};
// Shorter groups are too weak to use: no parameters are given for them.
constexpr int dh_shortest_used = 2048;
constexpr int dh_short_warning_below = 1024;
constexpr unsigned char dh_generator = 2;

// Logs message (with the file name in it) and the TLS error; always 0.
int report_file_error(const char* format, const char* file_name) {
  char message[file_message_size];
  snprintf(message, sizeof(message), format, file_name);
  ssl_report_error(message);
  return 0;
}

// Loads every file of a list as verify locations; 0 after reporting one that
// fails.
int load_verify_files(const extra_desc* list, const char* failure_format) {
  for (const extra_desc* d = list; d; d = d->next)
    if (SSL_CTX_load_verify_locations(context, d->s, nullptr) != 1) return report_file_error(failure_format, d->s);
  return 1;
}

DH* make_dh(int bits) {
  int byte_count = 0;
  const unsigned char* prime_bytes = ssl_builtin_dh_prime(bits, &byte_count);
  DH* dh = DH_new();
  if (!dh) return nullptr;
  BIGNUM* prime = BN_bin2bn(prime_bytes, byte_count, nullptr);
  BIGNUM* generator = BN_bin2bn(&dh_generator, 1, nullptr);
  if (!prime || !generator || DH_set0_pqg(dh, prime, nullptr, generator) != 1) {
    BN_free(prime);
    BN_free(generator);
    DH_free(dh);
    return nullptr;
  }
  return dh;
}

}  // namespace

void ssl_report_error(const char* message) {
  vorl_log(message, 0x1, log_source);
  char text[ssl_error_text_size];
  ERR_error_string(ERR_get_error(), text);
  vorl_log(text, 0x1, log_source);
}

int init_ssl() {
  // Connections the peer has closed must give an error, not end the process.
  signal(SIGPIPE, SIG_IGN);
  SSL_load_error_strings();
  SSL_library_init();
  // An error left from before must not be reported as this one's cause.
  ERR_clear_error();

  const SSL_METHOD* method = TLS_method();
  if (!method) {
    ssl_report_error("Error in init_ssl(), unable to allocate method?");
    return 0;
  }
  context = SSL_CTX_new(method);
  if (!context) {
    ssl_report_error("Error in init_ssl(), unable to allocate context?");
    return 0;
  }
  // The result is the new option mask, not a success flag.
  SSL_CTX_set_options(context, SSL_OP_NO_SSLv3);
  // SSL 3.0, TLS 1.0 and TLS 1.1 are all broken; nothing older than 1.2.
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
    ssl_report_error("Error in init_ssl(), unable to set the lowest TLS version to 1.2.");
    return 0;
  }
  if (SSL_CTX_set_cipher_list(context, cipher_list) != 1) {
    ssl_report_error("Error in init_ssl(), unable to set cipher suite?");
    return 0;
  }
  if (context_hook) context_hook();
  SSL_CTX_set_tmp_dh_callback(context, get_tmp_dh_callback);

  if (!load_verify_files(certificate_chain_files,
                         "Error in init_ssl(), unable to load server certificate chain from file '%s'."))
    return 0;
  if (!load_verify_files(extra_certificate_chain_files,
                         "Error in init_ssl(), unable to load server extra certificate chain from file '%s'."))
    return 0;
  // Peer checks always need trust anchors.
  if (!certificate_chain_files && !extra_certificate_chain_files) SSL_CTX_set_default_verify_paths(context);

  for (const extra_desc* d = certificate_files; d; d = d->next)
    if (SSL_CTX_use_certificate_chain_file(context, d->s) != 1)
      return report_file_error("Error in init_ssl(), unable to load server certificate from file '%s'.", d->s);
  for (const extra_desc* d = private_key_files; d; d = d->next)
    if (SSL_CTX_use_RSAPrivateKey_file(context, d->s, SSL_FILETYPE_PEM) != 1)
      return report_file_error("Error in init_ssl(), unable to load server private key from file '%s'.", d->s);

  if (static_certificate) {
    BIO* bio = BIO_new_mem_buf(static_certificate, -1);
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!certificate) {
      ssl_report_error("Unable to read static certificate.");
      return 0;
    }
    int used = SSL_CTX_use_certificate(context, certificate);
    X509_free(certificate);
    if (used != 1) {
      ssl_report_error("Unable to load static certificate.");
      return 0;
    }
  }
  if (static_private_key) {
    BIO* bio = BIO_new_mem_buf(static_private_key, -1);
    RSA* key = bio ? PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (!key) {
      ssl_report_error("Unable to read static private key.");
      return 0;
    }
    int used = SSL_CTX_use_RSAPrivateKey(context, key);
    RSA_free(key);
    if (used != 1) {
      ssl_report_error("Unable to load static private key.");
      return 0;
    }
  }
  return 1;
}

DH* get_tmp_dh_callback(SSL* /*connection*/, int is_export, int key_length) {
  char message[128];
  if (key_length < dh_short_warning_below) {
    snprintf(message, sizeof(message), "Warning in get_tmp_dh_callback(), requested short key length %4d, export %d.",
             key_length, is_export);
    vorl_log(message, 0x80, log_source);
  }
  int slot = 0;
  while (slot < dh_size_count && dh_sizes[slot] != key_length) slot++;
  if (slot == dh_size_count) {
    snprintf(message, sizeof(message), "Warning in get_tmp_dh_callback(), unsupported key length %4d, export %d.",
             key_length, is_export);
    vorl_log(message, 0x40, log_source);
    return nullptr;
  }
  if (key_length < dh_shortest_used) return nullptr;
  if (!dh_cache[slot]) dh_cache[slot] = make_dh(key_length);
  return dh_cache[slot];
}

void ssl_use_anonymous_cipher_list() { cipher_list = anonymous_cipher_list; }
void ssl_use_high_cipher_list() { cipher_list = high_cipher_list; }
void ssl_use_default_cipher_list() { cipher_list = default_cipher_list; }

void ssl_add_file_name(extra_desc** list, const char* file_name) {
  if (!file_name) return;
  extra_desc* d = new_extra_desc();
  if (!d) return;
  d->s = vorl_strdup(file_name);
  append_extra_desc(list, d);
}

void ssl_add_certificate_chain_file(const char* file_name) { ssl_add_file_name(&certificate_chain_files, file_name); }
void ssl_add_extra_certificate_chain_file(const char* file_name) {
  ssl_add_file_name(&extra_certificate_chain_files, file_name);
}
void ssl_add_certificate_file(const char* file_name) { ssl_add_file_name(&certificate_files, file_name); }
void ssl_add_private_key_file(const char* file_name) { ssl_add_file_name(&private_key_files, file_name); }

void ssl_set_static_certificate(const char* pem_text) { static_certificate = pem_text; }
void ssl_set_static_private_key(const char* pem_text) { static_private_key = pem_text; }
void ssl_set_context_hook(void (*hook)()) { context_hook = hook; }

void ssl_set_pass_phrase_callback(int (*callback)(char* buffer, int size, int rwflag, void* user)) {
  if (context) SSL_CTX_set_default_passwd_cb(context, callback);
}

SSL_CTX* ssl_get_context() { return context; }
const char* ssl_get_cipher_list() { return cipher_list; }
