// Whole-or-nothing file writes through a temporary file and a rename.
#include "support/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Temporary names tried before giving up: a name may be left over from a
// process with the same id that crashed, and O_EXCL refuses to reuse it.
constexpr int temporary_name_attempts = 100;

}  // namespace

vorl_atomic_file::~vorl_atomic_file() { abandon(); }

int vorl_atomic_file::open(const char* target_path) {
  abandon();
  if (!target_path) return 0;
  target_.set(target_path);
  if (target_.length >= vorl_fixed_string::capacity) return 0;
  for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    temporary_.assign(target_);
    temporary_.append_printf(".tmp%d.%d", static_cast<int>(getpid()), attempt);
    if (temporary_.length >= vorl_fixed_string::capacity) return 0;
    // Not mkstemp: its mode 0600 would differ from what the target gets from "w".
    int fd = ::open(temporary_.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    file_ = fdopen(fd, "wb");
    if (!file_) {
      ::close(fd);
      unlink(temporary_.text);
      return 0;
    }
    return 1;
  }
  return 0;
}

int vorl_atomic_file::commit() {
  if (!file_) return 0;
  // A write that failed earlier leaves the stream's error flag set.
  bool ok = !ferror(file_) && fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  // The close is checked too: on some file systems the last bytes fail only there.
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  // The rename comes last, so the target is only ever the old or the new whole file.
  if (ok && rename(temporary_.text, target_.text) == 0) return 1;
  unlink(temporary_.text);
  return 0;
}

void vorl_atomic_file::abandon() {
  if (!file_) return;
  fclose(file_);
  file_ = nullptr;
  unlink(temporary_.text);
}
