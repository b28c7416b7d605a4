// The line-reader family. They differ in where a text starts, what ends it,
// which bytes they consume after it and what they do when the buffer is full.
// Each reader takes the stream's lock once and reads its bytes unlocked: the
// same bytes in the same order, without a lock round trip per byte (a
// 100,000-line manifest is some ten million bytes).
#include "support/line_reader.h"

#include "support/log.h"

namespace {

constexpr int reader_bits = 0x2;
constexpr int reader_source = 1;
constexpr int prefix_line_size = 2048;

bool ends_line(int c) { return c == '\n' || c == '\r' || c == '\0'; }
bool ends_tag(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool ends_long(int c) { return c == ';' || c == '\0'; }

// Holds a stream's lock while a reader reads from it with getc_unlocked.
class stream_lock {
 public:
  explicit stream_lock(FILE* stream) : stream_(stream) { flockfile(stream_); }
  ~stream_lock() { funlockfile(stream_); }
  stream_lock(const stream_lock&) = delete;
  stream_lock& operator=(const stream_lock&) = delete;

 private:
  FILE* stream_;
};

// The most bytes a buffer of n bytes keeps before its NUL; 0 for a buffer of
// size 0 or less (computed so that even INT_MIN does not overflow).
int text_room(int n) { return n > 0 ? n - 1 : 0; }

// Stores bytes from c on until an ending byte (consumed, not stored) or the
// end of the stream; bytes beyond n - 1 are read and dropped. Terminates the
// text when the buffer has room for it. Returns the number stored; *ending
// gets the byte that ended the text, or EOF. The caller holds the stream's lock.
int store_until(FILE* stream, int c, char* buf, int n, bool (*is_end)(int), int* ending) {
  int stored = 0;
  const int room = text_room(n);
  while (c != EOF && !is_end(c)) {
    if (stored < room) buf[stored++] = static_cast<char>(c);
    c = getc_unlocked(stream);
  }
  *ending = c;
  if (n > 0) buf[stored] = '\0';
  return stored;
}

// A full buffer (also a text that fitted exactly) is reported with the text kept.
void warn_if_full(const char* warning, const char* buf, int n, int stored) {
  if (n <= 0 || stored != n - 1) return;
  vorl_log(warning, reader_bits, reader_source);
  vorl_log(buf, reader_bits, reader_source);
}

// Consumes bytes up to and including the next '#'; false at the end of the
// stream. The caller holds the stream's lock.
bool skip_past_hash(FILE* stream) {
  int c;
  do {
    c = getc_unlocked(stream);
    if (c == EOF) return false;
  } while (c != '#');
  return true;
}

}  // namespace

int fget_line(FILE* stream, char* buf, int n) {
  int stored;
  {
    stream_lock lock(stream);
    int c = getc_unlocked(stream);
    if (c == EOF) return 0;
    int ending;
    stored = store_until(stream, c, buf, n, ends_line, &ending);
  }
  warn_if_full("Warning in fget_line(), string overflow.  String was:", buf, n, stored);
  return stored + 1;
}

int fget_tag(FILE* stream, char* buf, int n) {
  if (n > 0) buf[0] = '\0';
  int stored;
  {
    stream_lock lock(stream);
    if (!skip_past_hash(stream)) return 0;
    int ending;
    stored = store_until(stream, getc_unlocked(stream), buf, n, ends_tag, &ending);
  }
  warn_if_full("Warning in fget_tag(), string overflow.  String was:", buf, n, stored);
  return stored + 1;
}

int fget_long(FILE* stream, char* buf, int n) {
  int stored;
  {
    stream_lock lock(stream);
    int c = getc_unlocked(stream);
    if (c == EOF) return 0;
    int ending;
    stored = store_until(stream, c, buf, n, ends_long, &ending);
    // The byte after the text's end is its line end.
    if (ending != EOF) getc_unlocked(stream);
  }
  warn_if_full("Warning in fget_long(), string overflow.  String was:", buf, n, stored);
  return stored + 1;
}

int fget_hash_line(FILE* stream, char* buf, int n) {
  stream_lock lock(stream);
  if (!skip_past_hash(stream)) return 0;
  int stored = 0;
  const int room = text_room(n);
  for (;;) {
    int c = getc_unlocked(stream);
    if (c == EOF || c == '\n' || c == '\r') break;
    // The byte that does not fit is lost; the rest of the line stays unread.
    if (stored >= room) break;
    buf[stored++] = static_cast<char>(c);
  }
  if (n > 0) buf[stored] = '\0';
  return stored + 1;
}

int fget_tilde_string(FILE* stream, char* buf, int n) {
  // Room for a pair and the NUL is kept, so the buffer needs more than 3 bytes.
  if (n <= 3) {
    if (n > 0) buf[0] = '\0';
    return 1;
  }
  stream_lock lock(stream);
  int stored = 0;
  for (;;) {
    int c = getc_unlocked(stream);
    if (c == EOF) break;
    if (c == '~') {
      int next = getc_unlocked(stream);
      // "~A".."~Z" and "~~" are ordinary text, kept as they are.
      if (!((next >= 'A' && next <= 'Z') || next == '~')) break;
      buf[stored++] = static_cast<char>(c);
      buf[stored++] = static_cast<char>(next);
    } else {
      buf[stored++] = static_cast<char>(c);
    }
    if (stored >= n - 3) break;
  }
  buf[stored] = '\0';
  return stored + 1;
}

int fget_semicolon_string(FILE* stream, char* buf, int n) {
  stream_lock lock(stream);
  getc_unlocked(stream);
  if (n <= 1) {
    getc_unlocked(stream);
    if (n > 0) buf[0] = '\0';
    return 1;
  }
  int stored = 0;
  for (;;) {
    int c = getc_unlocked(stream);
    if (c == EOF || c == ';') break;
    buf[stored++] = static_cast<char>(c);
    if (stored == n - 1) break;
  }
  getc_unlocked(stream);
  buf[stored] = '\0';
  return stored + 1;
}

int text_has_prefix(const char* x, const char* y) {
  if (!x || !y) return 0;
  for (int i = 0;; ++i) {
    if (x[i] != y[i]) return y[i] == '\0';
    if (x[i] == '\0') return 1;
  }
}

int fget_line_has_prefix(FILE* stream, const char* y) {
  char line[prefix_line_size];
  if (!fget_line(stream, line, sizeof line)) line[0] = '\0';
  return text_has_prefix(line, y);
}
