// The launcher's log entry point: the filter in front of the debug log, and
// the dump of raw received text.
#include <cstdio>

#include "support/log.h"

std::atomic<int> vorl_log_enabled{1};
std::atomic<int> vorl_log_mask{0};

void vorl_log(const char* text, int bits, int source) {
  (void)source;  // names the reporting module; the filter does not read it
  if (!vorl_log_enabled.load(std::memory_order_relaxed)) return;
  int b = bits & ~vorl_log_mask.load(std::memory_order_relaxed);
  if (b == 0) return;
  int level = vorl_log_level.load(std::memory_order_relaxed);
  // Verbose notes win over any other bit carried with them.
  if (b & 0x100) {
    if (level <= 2) return;
  } else if (level <= 0) {
    return;
  }
  vorl_debug_printf("%s\n", text ? text : "(null)");
}

void vorl_log_enable() { vorl_log_enabled.store(1, std::memory_order_relaxed); }

void vorl_log_disable() { vorl_log_enabled.store(0, std::memory_order_relaxed); }

void vorl_log_set_mask(int mask) { vorl_log_mask.store(mask, std::memory_order_relaxed); }

void vorl_debug_dump_text(const char* text, int length) {
  for (int i = 0; i < length; ++i) {
    if (vorl_log_level.load(std::memory_order_relaxed) <= 1) continue;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '\n' && (c < 0x20 || c > 0x7e)) c = '.';
    vorl_debug_printf("%c", c);
  }
  fflush(nullptr);
}
