// HTTP cookies: the cookie setters, the engine's two cookie lists, the
// parser of "Cookie:" values and the writer of "Set-Cookie: " lines.
#include "net/http_cookie.h"

#include <cstring>
#include <new>

#include "net/http_data_processor.h"
#include "net/http_text.h"
#include "support/log.h"
#include "support/words.h"

namespace {

// Passed as the last argument of every vorl_log call in this file.
constexpr int log_source = 3;

// Always gives 0, so a setter can return its result directly as the failure value.
int report_too_long(const char* setter, const char* text) {
  vorl_fixed_string message;
  message.append("Error in vorl_http_cookie::");
  message.append(setter);
  message.append("() - incoming string '");
  message.append(text);
  message.append("' too long.");
  vorl_log(message.text, 0x2, log_source);
  return 0;
}

// A cookie value may be a secret: its report gives the length only.
int report_value_too_long(const char* text) {
  vorl_fixed_string message;
  message.append_printf("Error in vorl_http_cookie::set_value() - incoming string of %zu characters too long.",
                        strlen(text));
  vorl_log(message.text, 0x2, log_source);
  return 0;
}

// The common rule of the setters; report is called for a text that is too long.
int set_field(char* field, int size, const char* text, const char* setter, bool secret) {
  // NULL is not an error: the field becomes empty and the setter reports success.
  if (!text) {
    field[0] = '\0';
    return 1;
  }
  // A line break is checked before the length, so a long text holding one is reported as a line
  // break; in both failure cases the field keeps its old content.
  if (http_has_line_break(text)) {
    vorl_fixed_string where;
    where.append("vorl_http_cookie::");
    where.append(setter);
    http_report_line_break(where.text, "text");
    return 0;
  }
  // size counts the terminator, so with key_size 64 a 63-character key is stored and a
  // 64-character one is refused; secret chooses the report that gives only the length.
  if (strlen(text) >= static_cast<size_t>(size)) return secret ? report_value_too_long(text) : report_too_long(setter, text);
  http_copy_cut(field, size, text);
  return 1;
}

// Linear walk from the head; gives the first node whose key matches, or nullptr for an empty list
// or no match.
vorl_http_cookie* find_cookie(vorl_http_cookie* list, const char* key) {
  for (; list; list = list->next)
    if (word_equal_nullsafe(list->key, key)) return list;
  return nullptr;
}

}  // namespace

int vorl_http_cookie::set_key(const char* text) { return set_field(key, key_size, text, "set_key", false); }

int vorl_http_cookie::set_domain(const char* text) {
  return set_field(domain, domain_size, text, "set_domain", false);
}

// value is the only field passed as secret, so an oversized cookie value never appears in the log.
int vorl_http_cookie::set_value(const char* text) { return set_field(value, value_size, text, "set_value", true); }

int vorl_http_cookie::set_cookie_prefix(vorl_http_data_processor_oline* engine, const char* prefix) {
  if (!prefix) {
    engine->cookie_prefix[0] = '\0';
    return 1;
  }
  if (http_has_line_break(prefix)) {
    http_report_line_break("vorl_http_cookie::set_cookie_prefix", "prefix");
    return 0;
  }
  // sizeof includes the terminator's byte, so the prefix must be strictly shorter than the array.
  if (strlen(prefix) >= sizeof(engine->cookie_prefix)) {
    vorl_fixed_string message;
    message.append("Error in vorl_http_cookie::set_cookie_prefix() - incoming string '");
    message.append(prefix);
    message.append("' too long.");
    vorl_log(message.text, 0x2, log_source);
    return 0;
  }
  http_copy_cut(engine->cookie_prefix, sizeof(engine->cookie_prefix), prefix);
  return 1;
}

void vorl_http_data_processor_oline::store_cookie(vorl_http_cookie** list, const char* key, const char* value,
                                                  const char* domain, int max_age, int secure) {
  // A key already in the list is updated in place and keeps its position; only a missing key gets
  // a new node.
  vorl_http_cookie* cookie = find_cookie(*list, key);
  if (!cookie) {
    cookie = new (std::nothrow) vorl_http_cookie();
    // With nothrow, a failed allocation gives nullptr: the cookie is dropped after the log line
    // and the list is unchanged.
    if (!cookie) {
      vorl_log("Error in vorl_http_data_processor_oline::store_cookie(), out of memory.", 0x1, log_source);
      return;
    }
    // New cookies go to the head: inserting costs nothing.
    cookie->next = *list;
    *list = cookie;
    // The key is set only on creation, since a found node's key already matches.
    cookie->set_key(key);
  }
  // Value and domain are overwritten on every call; a nullptr argument empties them.
  cookie->set_value(value);
  cookie->set_domain(domain);
  cookie->max_age = max_age;
  cookie->secure = secure;
}

void vorl_http_data_processor_oline::add_incoming_cookie(const char* key, const char* value) {
  store_cookie(&incoming_cookies, key, value, nullptr, 0, 0);
}

void vorl_http_data_processor_oline::add_outgoing_cookie(const char* key, const char* value, const char* domain,
                                                         int max_age, int secure) {
  store_cookie(&outgoing_cookies, key, value, domain, max_age, secure);
}

void vorl_http_data_processor_oline::expire_outgoing_cookie(const char* key, const char* domain) {
  // The value is emptied and Max-Age becomes 0, so the next Set-Cookie line for this key carries
  // "Max-Age=0;", which the cookie standard treats as deletion.
  store_cookie(&outgoing_cookies, key, nullptr, domain, 0, 0);
}

const char* vorl_http_data_processor_oline::get_incoming_cookie(const char* key) {
  vorl_http_cookie* cookie = find_cookie(incoming_cookies, key);
  // The pointer is into the node and stays valid only until that node is deleted.
  return cookie ? cookie->value : nullptr;
}

const char* vorl_http_data_processor_oline::get_outgoing_cookie(const char* key) {
  vorl_http_cookie* cookie = find_cookie(outgoing_cookies, key);
  return cookie ? cookie->value : nullptr;
}

void vorl_http_data_processor_oline::delete_incoming_cookie(const char* key) {
  // Walking the link pointers lets the head and inner nodes be unlinked the same way; only the
  // first matching node is removed.
  for (vorl_http_cookie** link = &incoming_cookies; *link; link = &(*link)->next) {
    if (word_equal_nullsafe((*link)->key, key)) {
      vorl_http_cookie* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

int vorl_http_data_processor_oline::parse_cookie_header(const char* text) {
  if (!text || !*text) return 0;
  int count = 0;
  const char* p = text;
  // Example: "a=1; b=x=y" gives name "a" with value "1", then name "b" with value "x=y", since
  // only the first '=' splits a token; a token without '=' gets an empty value. The result is 2.
  while (*p) {
    vorl_fixed_string name;
    vorl_fixed_string value;
    if (*p != ' ' && *p != ';') {
      const char* equals = nullptr;
      for (; *p && *p != ' ' && *p != ';'; ++p) {
        if (!equals && *p == '=') {
          equals = p;
          continue;
        }
        (equals ? value : name).append_char(*p);
      }
    }
    while (*p == ' ' || *p == ';') ++p;
    int skip = 0;
    if (cookie_prefix[0]) {
      skip = word_abbrev(cookie_prefix, name.text);
      // The delimiters after the token were already skipped, so this continue always makes
      // progress; names the prefix does not match are neither stored nor counted.
      if (skip == 0) continue;  // not one of ours
    }
    // The non-zero result of word_abbrev is used as the number of leading characters cut from the
    // name before storing.
    store_cookie(&incoming_cookies, name.text + skip, value.text, nullptr, 0, 0);
    ++count;
  }
  return count;
}

void vorl_http_data_processor_oline::append_set_cookie_lines(vorl_fixed_string& destination) {
  // One line per outgoing cookie, newest first because store_cookie inserts at the head; each is
  // appended to destination, which is not cleared.
  for (vorl_http_cookie* c = outgoing_cookies; c; c = c->next) {
    vorl_fixed_string line_text;
    line_text.append("Set-Cookie: ");
    // The prefix goes back in front of the key, the reverse of parse_cookie_header cutting it off
    // incoming names.
    line_text.append(cookie_prefix);
    line_text.append(c->key);
    line_text.append("=");
    line_text.append(c->value);
    line_text.append(";");
    line_text.append(" Domain=");
    line_text.append(c->domain);
    line_text.append(";");
    line_text.append(" Path=/;");
    line_text.append_printf_n(64, " Max-Age=%d;", c->max_age);
    line_text.append(" HttpOnly");
    if (c->secure) line_text.append("; Secure");
    line_text.append("\r\n");
    destination.append(line_text.text);
  }
}
