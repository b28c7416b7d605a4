// A log sink on a raw descriptor: each message is one write() call, numbers
// are formatted without printf, so it may be used where stdio may not.
#pragma once
#include <cstdint>

class vorl_signal_safe_logfile {
 public:
  vorl_signal_safe_logfile() = default;
  ~vorl_signal_safe_logfile();
  vorl_signal_safe_logfile(const vorl_signal_safe_logfile&) = delete;
  vorl_signal_safe_logfile& operator=(const vorl_signal_safe_logfile&) = delete;

  // Closes an open descriptor, then opens path for appending (created with
  // mode 0644, close-on-exec). refuse_symlink non-zero adds O_NOFOLLOW.
  // 1 when the new descriptor is >= 0.
  int open(const char* path, int refuse_symlink = 0);
  // Closes an open descriptor, then keeps a close-on-exec duplicate of
  // standard output. 1 when it is >= 0.
  int use_stdout();
  void close();
  // One write() of text (NULL writes "(null)"); 1 on success, 0 on a failed
  // write or when the recursion limiter refuses the call.
  int write(const char* text);
  int write_int(int value);
  int write_hex(uint64_t value);

  // Digit formatters behind write_int and write_hex; buffers are the caller's
  // (12 bytes hold any int, 19 any "0x" hex value).
  static int format_decimal_digits(char* buffer, int position, unsigned value);
  static int format_int_decimal(char* buffer, int value);
  static int format_int(char* buffer, int value);
  static void format_hex_digits(char* buffer, uint64_t value);
  static void format_hex(char* buffer, uint64_t value);

  // Deeper nesting than this is refused (a report that writes through the
  // same object would otherwise recurse without end).
  static constexpr int max_nesting_depth = 25;

  int descriptor = -1;     // -1 when closed
  int nesting_depth = 0;   // write() calls running on this object
  int write_failed = 0;    // 1 after a failed write until the next success
};
