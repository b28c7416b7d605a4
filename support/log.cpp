// The process-wide debug log: where vorl_log and vorl_debug_printf end. It
// opens itself on first use and writes each message with one write() call.
#include "support/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/fixed_string.h"

// Level 1 lets every category through except verbose 0x100, which needs a level above 2.
std::atomic<int> vorl_log_level{1};

namespace {

// Bytes of the formatting buffer of vorl_debug_printf; output is cut to one
// less.
constexpr int debug_printf_buffer_size = 10240;

// One record holds all log state, and every function here reads or changes it only under its lock.
struct debug_log_state {
  vorl_signal_safe_logfile file;
  // Set by a failed open, which stops automatic opening until a name setter or close clears it.
  int open_failed = 0;
  char* autoopen_name = nullptr;  // bare file name, opened under "/tmp/"
  char* explicit_path = nullptr;  // the path the next open uses
  // The explicit path was built under "/tmp/", where another user may have
  // planted a symbolic link.
  int explicit_path_in_tmp = 0;
  // Recursive because the lock is taken again on the same thread: vorl_debug_printf calls
  // vorl_client_autoopen_debug_logfile, which can go on to vorl_client_open_tmp_debug_logfile and
  // then vorl_client_try_open_debug_logfile, each locking in turn.
  std::recursive_mutex lock;
};

// Created on first use and never destroyed: a thread that logs while the
// process exits must not meet a destroyed object or lock. The kernel closes
// the descriptor at exit.
debug_log_state& debug_log() {
  static debug_log_state* state = new debug_log_state;
  return *state;
}

// Clears both names and the tmp flag together, so the flag never outlives the path it describes.
void free_names(debug_log_state& log) {
  free(log.autoopen_name);
  log.autoopen_name = nullptr;
  free(log.explicit_path);
  log.explicit_path = nullptr;
  log.explicit_path_in_tmp = 0;
}

// A NULL name stays NULL, so passing NULL to a setter clears that name.
char* copy_or_null(const char* text) { return text ? strdup(text) : nullptr; }

}  // namespace

void vorl_debug_printf(const char* format, ...) {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  // With no descriptor, a failed open ends the call silently; otherwise the log is opened first
  // and the message is dropped if that still fails.
  if (log.file.descriptor < 0) {
    if (log.open_failed) return;
    vorl_client_autoopen_debug_logfile();
    if (log.open_failed || log.file.descriptor < 0) return;
  }
  char buffer[debug_printf_buffer_size];
  buffer[0] = '\0';  // a format vsnprintf rejects writes nothing
  va_list args;
  va_start(args, format);
  // Output longer than the buffer is cut to 10239 characters rather than failing.
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  log.file.write(buffer);
}

void vorl_client_set_debug_logfile_name(const char* path) {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  if (log.file.descriptor >= 0) {
    vorl_log("Error in vorl_client_set_debug_logfile_name(), logfile already open.", 0x4, 80);
    return;
  }
  // Setting an explicit path also drops any auto-open name, and clearing open_failed lets the next
  // use try again.
  free_names(log);
  log.open_failed = 0;
  log.explicit_path = copy_or_null(path);
}

void vorl_client_set_autoopen_debug_logfile_name(const char* name) {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  if (log.file.descriptor >= 0) {
    vorl_log("Error in vorl_client_set_autoopen_debug_logfile_name(), logfile already open.", 0x4,
             80);
    return;
  }
  // The explicit path is dropped too; otherwise vorl_client_autoopen_debug_logfile would still
  // choose it over this name.
  free_names(log);
  log.open_failed = 0;
  log.autoopen_name = copy_or_null(name);
}

void vorl_client_try_open_debug_logfile() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  if (log.file.descriptor >= 0) {
    vorl_log("Error in vorl_client_try_open_debug_logfile(), logfile already open.", 0x4, 80);
    return;
  }
  if (log.explicit_path) {
    vorl_fixed_string report;
    // The tmp flag tells the open that the path was built under "/tmp/".
    if (log.file.open(log.explicit_path, log.explicit_path_in_tmp)) {
      log.open_failed = 0;
      report.set("vorl_client_try_open_debug_logfile() opened logfile '");
    } else {
      log.open_failed = 1;
      report.set("vorl_client_try_open_debug_logfile() failed to open logfile '");
    }
    report.append(log.explicit_path);
    report.append("'");
    vorl_log(report.text, 0x100, 80);
    return;
  }
  // Without an explicit path the log falls back to standard output.
  if (log.file.use_stdout()) {
    log.open_failed = 0;
    vorl_log("vorl_client_try_open_debug_logfile() - using STDOUT.", 0x100, 80);
  } else {
    log.open_failed = 1;
    vorl_log("vorl_client_try_open_debug_logfile() - unable to use STDOUT for log data.", 0x100, 80);
  }
}

void vorl_client_open_tmp_debug_logfile(const char* name) {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  // The explicit path is replaced even for a NULL name, which leaves none, so the open below falls
  // back to standard output.
  free(log.explicit_path);
  log.explicit_path = nullptr;
  log.explicit_path_in_tmp = 0;
  if (name) {
    vorl_fixed_string path;
    path.set("/tmp/");
    path.append(name);
    // For the name "vorl.log" this stores "/tmp/vorl.log" with the tmp flag set to 1.
    log.explicit_path = strdup(path.text);
    log.explicit_path_in_tmp = 1;
  }
  vorl_client_try_open_debug_logfile();
}

void vorl_client_autoopen_debug_logfile() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  if (log.file.descriptor >= 0 || log.open_failed) return;
  // An explicit path wins; otherwise the auto-open name goes under "/tmp/", and with no name the
  // log ends on standard output.
  if (log.explicit_path)
    vorl_client_try_open_debug_logfile();
  else
    vorl_client_open_tmp_debug_logfile(log.autoopen_name);
}

void vorl_client_debug_logfile_close() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  if (log.file.descriptor < 0) {
    vorl_log("Error in vorl_client_debug_logfile_close(), no logfile open.", 0x4, 80);
    return;
  }
  // After close both names are gone, so the next automatic open uses standard output unless a name
  // is set again.
  log.file.close();
  free_names(log);
  log.open_failed = 0;
}

int vorl_client_debug_logfile_is_open() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  return log.file.descriptor >= 0;
}

const char* vorl_client_get_autoopen_debug_logfile_name() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  // The returned text belongs to the log state and is freed by the next setter call or close.
  return log.autoopen_name;
}

const char* vorl_client_get_debug_logfile_name() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  // Opens first, so the caller sees the path actually used, including one built under "/tmp/".
  vorl_client_autoopen_debug_logfile();
  return log.explicit_path;
}

vorl_signal_safe_logfile* vorl_client_get_debug_logfile() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  vorl_client_autoopen_debug_logfile();
  // The record lives for the whole process, so the pointer stays valid after the lock is released.
  return &log.file;
}

int vorl_client_debug_logfile_failed() {
  debug_log_state& log = debug_log();
  std::lock_guard<std::recursive_mutex> hold(log.lock);
  vorl_client_autoopen_debug_logfile();
  return log.open_failed;
}

int vorl_client_debug_logfile_open_failed() { return vorl_client_debug_logfile_failed(); }
