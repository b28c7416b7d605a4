// Process start: replacing this process with a client executable, starting a
// detached child, telling an image that cannot be valid, and opening an
// address in a web browser.
#pragma once

// Makes the image executable for its owner (mode 0700) and replaces the
// process with it, passing argv unchanged. Returns only on failure, which it
// reports; the caller then tries its next image.
void vorl_boot_exec(const char* path, char* const argv[]);

// Makes the image executable and starts it as a detached child in a session
// of its own. 1 when the child was started; the child is never waited for.
int vorl_fork_exec(const char* path, char* const argv[]);

// 1 when the image cannot be opened or is smaller than 100 bytes, else 0.
int vorl_is_boot_file_bad(const char* path);

// Opens an "http://" or "https://" address in the web browser firefox (found
// on the program search path, started without a shell) and waits for it.
// 1 when it ended by exiting, whatever its status; 0 on a signal or a failure.
int vorl_http_fork(const char* address);
