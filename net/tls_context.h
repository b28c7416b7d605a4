// The process-wide TLS set-up: init_ssl makes the one TLS context of the
// process from what was registered beforehand; every TLS connection of
// vorl_tcp_socket is made from it. Call the setters (except the pass-phrase
// callback) before init_ssl, init_ssl once, then connect. No lock: set-up runs
// on one thread before any connection exists.
#pragma once

#include <openssl/types.h>

struct extra_desc;

// Makes the context: TLS 1.2 and later only, the chosen cipher list, the
// registered trust anchors (else the system's default trust store) and this
// side's certificates and keys. 1 on success; 0 after logging the failure.
int init_ssl();
// The context's temporary Diffie-Hellman callback: parameters of 2048, 3072
// or 4096 bits built from the built-in primes and kept for the life of the
// process; NULL for shorter or unsupported lengths.
DH* get_tmp_dh_callback(SSL* connection, int is_export, int key_length);
// Logs message, then the TLS library's oldest queued error.
void ssl_report_error(const char* message);

void ssl_use_anonymous_cipher_list();
void ssl_use_high_cipher_list();
void ssl_use_default_cipher_list();

// Each appends a copy of the file name to its list; NULL is ignored.
void ssl_add_file_name(extra_desc** list, const char* file_name);
void ssl_add_certificate_chain_file(const char* file_name);
void ssl_add_extra_certificate_chain_file(const char* file_name);
void ssl_add_certificate_file(const char* file_name);
void ssl_add_private_key_file(const char* file_name);

// PEM text held in memory, not copied: keep it alive until init_ssl has run.
void ssl_set_static_certificate(const char* pem_text);
void ssl_set_static_private_key(const char* pem_text);
// Run by init_ssl right after the cipher list is set; NULL for none.
void ssl_set_context_hook(void (*hook)());
// Installs a PEM pass-phrase callback on the context; does nothing before
// init_ssl has made one.
void ssl_set_pass_phrase_callback(int (*callback)(char* buffer, int size, int rwflag, void* user));

// The context made by init_ssl (NULL before), and the cipher list every
// connection is given.
SSL_CTX* ssl_get_context();
const char* ssl_get_cipher_list();

// The built-in prime of one of the seven supported sizes (512, 768, 1024,
// 1536, 2048, 3072, 4096 bits): big-endian bytes and their count; NULL for
// other sizes. The generator of every prime is 2.
const unsigned char* ssl_builtin_dh_prime(int bits, int* byte_count);
