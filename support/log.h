// The log: the vorl_log entry point with its filter, the formatted writer
// vorl_debug_printf, the process-wide debug log file behind them, and the
// small ownership utilities that live beside the entry point.
//
// vorl_log, its filter setters and words, vorl_debug_dump_text, vorl_strdup,
// the vorl_free_and_null pair and fget_extra_list_error_hook are declared here
// and defined by the application (launcher/hooks); the rest is the library's.
#pragma once
#include <atomic>

#include "support/signal_safe_logfile.h"

// Category bits: each call carries one bit (0x1 resources, 0x2 run-time
// errors, 0x4 misuse, 0x8 hash bucket, 0x10 stored data, 0x20 short hash,
// 0x40 content, 0x80 header/connection, 0x100 verbose). Only 0x100 changes
// the filter: it needs vorl_log_level > 2, every other bit > 0.

// Filter words, read with relaxed ordering: a message racing with a change of
// filter may go either way. Initial values: enabled 1, mask 0, level 1.
extern std::atomic<int> vorl_log_enabled;  // 0 drops every vorl_log message
extern std::atomic<int> vorl_log_mask;     // bits cleared from every call
extern std::atomic<int> vorl_log_level;    // thresholds are compared with it

// Writes text and a line feed to the debug log unless the filter drops it.
// The source number names the reporting module; the filter ignores it.
void vorl_log(const char* text, int bits, int source);
void vorl_log_enable();
void vorl_log_disable();
void vorl_log_set_mask(int mask);

// Formats into a 10240-byte buffer (longer output is cut to 10239 characters)
// and writes it with one write() to the debug log, opening it on first use.
// Never tests vorl_log_level: callers do.
void vorl_debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes length bytes of text byte by byte while vorl_log_level > 1, line
// feeds as they are and other bytes outside 0x20..0x7E as '.'; then flushes
// all stdio output streams.
void vorl_debug_dump_text(const char* text, int length);

// NULL for NULL, else a heap copy the caller frees.
char* vorl_strdup(const char* text);
// Frees *p and sets it to NULL; nothing for a NULL p or *p.
void vorl_free_and_null(char** p);
void vorl_free_and_null_void(void** p);
// Called by the '#'-record reader right after it reports an invalid tag.
void fget_extra_list_error_hook();

// The debug log file. Every operation holds the debug log lock (recursive).
// Opened on first use: the explicit path, else "/tmp/" + the auto-open name,
// else a duplicate of standard output. A failed open silences the log until
// a name is set again.
void vorl_client_set_debug_logfile_name(const char* path);
void vorl_client_set_autoopen_debug_logfile_name(const char* name);
void vorl_client_try_open_debug_logfile();
void vorl_client_open_tmp_debug_logfile(const char* name);
void vorl_client_autoopen_debug_logfile();
void vorl_client_debug_logfile_close();
int vorl_client_debug_logfile_is_open();
const char* vorl_client_get_autoopen_debug_logfile_name();
const char* vorl_client_get_debug_logfile_name();
vorl_signal_safe_logfile* vorl_client_get_debug_logfile();
int vorl_client_debug_logfile_failed();
int vorl_client_debug_logfile_open_failed();
