// Process start and end: replacing this process with a client executable,
// starting a detached child, telling an image that cannot be valid, opening an
// address in a web browser, and ending the process at once.
#pragma once

class vorl_start_state;

// Makes the image executable for its owner (mode 0700) and replaces the
// process with it, passing argv unchanged. A chmod that fails (a read-only
// folder) is reported, and the image is still tried when it is executable
// as it stands for the effective user and no other user could have changed
// it (owned by this user or root, not writable by group or others), never
// otherwise; the file then opened and judged is the one started, whatever
// happens to its name meanwhile. The image gets only descriptors 0, 1 and 2:
// every higher one is marked close-on-exec first (a "#!" script started as
// it stands also gets the descriptor its interpreter reads it through).
// Returns only on failure, which it reports; the caller then tries its next
// image.
void vorl_boot_exec(const char* path, char* const argv[]);

// As vorl_boot_exec, but the image starts with the state this process was
// started with rather than its own: the environment as recorded, the recorded
// signal mask, and each signal ignored exactly when it was ignored at the
// start (one ignored since then is set to its default action). Returns only
// on failure, with this process's own signal state put back. Nothing
// recorded yet: as vorl_boot_exec.
void vorl_boot_exec_as_started(const char* path, char* const argv[], const vorl_start_state& start);

// Makes the image executable, as vorl_boot_exec does, and starts it as a
// detached child in a session of its own. 1 when the child was started; the child is never waited for.
int vorl_fork_exec(const char* path, char* const argv[]);

// 1 when the image cannot be opened or is smaller than 100 bytes, else 0.
int vorl_is_boot_file_bad(const char* path);

// Opens an "http://" or "https://" address in the web browser firefox (found
// on the program search path, started without a shell) and waits for it.
// 1 when it ended by exiting, whatever its status; 0 on a signal or a failure.
int vorl_http_fork(const char* address);

// Ends the process with status at once, from any thread: every stdio output
// stream is flushed (the debug log has no buffer to flush), then _exit. No
// static destructor or at-exit handler runs, since another thread may still
// be using what they would tear down.
[[noreturn]] void vorl_exit_now(int status);
