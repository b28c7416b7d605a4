// HTTP cookies: one node of the engine's incoming or outgoing cookie list.
// The engine parses "Cookie:" values into its incoming list and writes its
// outgoing list as "Set-Cookie: " lines (see http_data_processor.h).
#pragma once

class vorl_http_data_processor_oline;

struct vorl_http_cookie {
  static constexpr int key_size = 64;
  static constexpr int domain_size = 64;
  static constexpr int value_size = 256;

  vorl_http_cookie* next;
  int secure;   // 1 adds the Secure attribute
  int max_age;  // seconds, written as Max-Age
  char key[key_size];
  char domain[domain_size];
  char value[value_size];

  // Each setter: NULL empties the field and gives 1; a text that does not fit
  // (or that holds a line break, which would end the header line) is reported,
  // leaves the field unchanged and gives 0.
  int set_key(const char* text);
  int set_domain(const char* text);
  int set_value(const char* text);

  // Sets the engine's cookie-name prefix (fewer than 32 characters; NULL
  // empties it); 0 with a report when it does not fit.
  static int set_cookie_prefix(vorl_http_data_processor_oline* engine, const char* prefix);
};
