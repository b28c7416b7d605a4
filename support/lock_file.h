// Advisory lock files that keep two launchers from updating at once. A lock is
// its open descriptor; -1 stands for a lock that is not held.
#pragma once

// Opens (creating with mode 0600) and locks the whole file without waiting.
// Returns the descriptor, or -1 when the file cannot be opened or another
// process holds the lock. The descriptor is close-on-exec, so a program
// started with exec neither inherits nor keeps the lock.
int vorl_lock_file_open(const char* path);

// The same, and says why it failed, for callers that must tell a busy lock
// from one they can never take: *error_number is 0 when the lock was taken,
// EWOULDBLOCK when another process holds it, and otherwise the errno of the
// open or lock that failed (the file cannot be used as a lock at all: no
// access, a read-only folder, a path that is no file). error_number may be
// NULL.
int vorl_lock_file_acquire(const char* path, int* error_number);

// Releases the lock and closes the descriptor (closed in any case). 1 when
// the release succeeded; 0 for a negative descriptor or a failed release.
int vorl_lock_file_close(int fd);

// The process-wide instance lock: one lock file held for the whole process.
// Taking it again first releases the lock held before.
int vorl_lock_instance(const char* path);
// 0 when the instance lock is not held, else the result of vorl_lock_file_close.
int vorl_unlock_instance();
