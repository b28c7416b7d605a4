// A log sink on a raw descriptor: open, dup, write and close only, numbers
// formatted by hand, so nothing here allocates or touches stdio.
#include "support/signal_safe_logfile.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "support/log.h"

vorl_signal_safe_logfile::~vorl_signal_safe_logfile() { close(); }

int vorl_signal_safe_logfile::open(const char* path, int refuse_symlink) {
  close();
  // Close-on-exec: the launcher replaces its process with the game client,
  // which must not inherit the log.
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  if (refuse_symlink) flags |= O_NOFOLLOW;
  descriptor = ::open(path, flags, 0644);
  return descriptor >= 0;
}

int vorl_signal_safe_logfile::use_stdout() {
  close();
  descriptor = fcntl(1, F_DUPFD_CLOEXEC, 0);
  return descriptor >= 0;
}

void vorl_signal_safe_logfile::close() {
  if (descriptor >= 0) {
    ::close(descriptor);
    descriptor = -1;
  }
}

int vorl_signal_safe_logfile::write(const char* text) {
  // The report below writes through vorl_log and so, for the debug log
  // object, nests one level deeper and is refused by the next test.
  if (++nesting_depth == max_nesting_depth)
    vorl_log("Error in vorl_signal_safe_logfile::write(), recursion limiter triggered.", 0x2, 10);
  if (nesting_depth > max_nesting_depth) {
    --nesting_depth;
    return 0;
  }
  if (!text) text = "(null)";
  // One write call: a short write is neither retried nor reported.
  ssize_t written = ::write(descriptor, text, strlen(text));
  if (written < 0) {
    if (!write_failed) {
      write_failed = 1;
      vorl_log("Error in vorl_signal_safe_logfile::write(), write failed.", 0x2, 10);
    }
    --nesting_depth;
    return 0;
  }
  write_failed = 0;
  --nesting_depth;
  return 1;
}

int vorl_signal_safe_logfile::write_int(int value) {
  char buffer[16];
  format_int(buffer, value);
  return write(buffer);
}

int vorl_signal_safe_logfile::write_hex(uint64_t value) {
  char buffer[24];
  format_hex(buffer, value);
  return write(buffer);
}

int vorl_signal_safe_logfile::format_decimal_digits(char* buffer, int position, unsigned value) {
  if (value >= 10) position = format_decimal_digits(buffer, position, value / 10);
  buffer[position] = static_cast<char>('0' + value % 10);
  return position + 1;
}

int vorl_signal_safe_logfile::format_int_decimal(char* buffer, int value) {
  int position = 0;
  unsigned magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    buffer[position++] = '-';
    // Negated as unsigned, so the most negative int keeps all its digits.
    magnitude = 0u - magnitude;
  }
  position = format_decimal_digits(buffer, position, magnitude);
  buffer[position] = '\0';
  return position;
}

int vorl_signal_safe_logfile::format_int(char* buffer, int value) {
  if (value == 0) {
    buffer[0] = '0';
    buffer[1] = '\0';
    return 1;
  }
  return format_int_decimal(buffer, value);
}

void vorl_signal_safe_logfile::format_hex_digits(char* buffer, uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  int position = 2;
  int started = 0;
  for (int shift = 60; shift >= 0; shift -= 4) {
    unsigned nibble = static_cast<unsigned>(value >> shift) & 0xf;
    if (!started && nibble == 0) continue;
    started = 1;
    buffer[position++] = digits[nibble];
  }
  buffer[position] = '\0';
}

void vorl_signal_safe_logfile::format_hex(char* buffer, uint64_t value) {
  buffer[0] = '0';
  buffer[1] = 'x';
  if (value == 0) {
    buffer[2] = '0';
    buffer[3] = '\0';
    return;
  }
  format_hex_digits(buffer, value);
}
