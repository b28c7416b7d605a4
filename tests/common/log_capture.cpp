// Redirects the debug log to a temporary file and reads it back.
#include "tests/common/log_capture.h"

#include "support/log.h"

namespace {

// Switching the log reports at high levels; keep those reports out of the
// captured text and out of the previous target.
class quiet_log {
 public:
  quiet_log() : level_(vorl_log_level.load()) { vorl_log_level = 0; }
  ~quiet_log() { vorl_log_level = level_; }

 private:
  int level_;
};

}  // namespace

log_capture::log_capture(int level)
    : saved_enabled_(vorl_log_enabled.load()),
      saved_mask_(vorl_log_mask.load()),
      saved_level_(vorl_log_level.load()),
      was_open_(vorl_client_debug_logfile_is_open() != 0) {
  path_ = dir_.file("debug_log.txt");
  {
    quiet_log quiet;
    if (const char* name = vorl_client_get_autoopen_debug_logfile_name()) {
      had_autoopen_ = true;
      saved_autoopen_ = name;
    }
    if (was_open_) {
      // Open already, so this does not open anything.
      if (const char* p = vorl_client_get_debug_logfile_name()) {
        had_path_ = true;
        saved_path_ = p;
      }
      vorl_client_debug_logfile_close();
    }
    vorl_client_set_debug_logfile_name(path_.c_str());
    vorl_client_try_open_debug_logfile();
  }
  vorl_log_enabled = 1;
  vorl_log_mask = 0;
  vorl_log_level = level;
}

log_capture::~log_capture() {
  vorl_log_level = 0;
  if (vorl_client_debug_logfile_is_open()) vorl_client_debug_logfile_close();
  // Only one name can be held unless the open itself built "/tmp/" + the
  // auto-open name; in that case the auto-open name brings the path back.
  if (had_autoopen_ && (!had_path_ || saved_path_ == "/tmp/" + saved_autoopen_))
    vorl_client_set_autoopen_debug_logfile_name(saved_autoopen_.c_str());
  else if (had_path_)
    vorl_client_set_debug_logfile_name(saved_path_.c_str());
  else
    vorl_client_set_debug_logfile_name(nullptr);  // no names, no failed state
  if (was_open_) vorl_client_autoopen_debug_logfile();
  vorl_log_enabled = saved_enabled_;
  vorl_log_mask = saved_mask_;
  vorl_log_level = saved_level_;
}

std::string log_capture::text() const { return temp_dir::read(path_).substr(offset_); }

void log_capture::clear() { offset_ = temp_dir::read(path_).size(); }
