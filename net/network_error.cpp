// Network error codes: texts, errno translation, the transient test.
#include "net/network_error.h"

#include <cerrno>

namespace {

// The table index is the code minus this lowest code. So -44 maps to index 0 and -2 maps to index
// 42, the last of the 43 entries.
constexpr int lowest_named_code = -44;
constexpr int named_code_count = 43;  // -44 to -2
// Fills the gaps in code_texts and is also returned for every code outside -44 to -2. That
// includes -1 and any non-negative result.
const char unknown_error[] = "unknown error";

// Texts of the codes -44 to -2, in ascending order.
const char* const code_texts[named_code_count] = {
    "is not connected",                        // -44
    "already is connected",                    // -43
    "already done",                            // -42
    "timeout",                                 // -41
    "connection refused",                      // -40
    unknown_error, unknown_error, unknown_error, unknown_error,
    unknown_error, unknown_error, unknown_error,  // -39 to -33
    "interrupted",                             // -32
    "in progress",                             // -31
    "would block",                             // -30
    unknown_error, unknown_error, unknown_error,  // -29 to -27
    "network was reset",                       // -26
    "network unreachable",                     // -25
    "network down",                            // -24
    "remote host unreachable",                 // -23
    "remote host down",                        // -22
    "connection aborted/reset",                // -21
    "broken network pipe",                     // -20
    unknown_error, unknown_error, unknown_error,  // -19 to -17
    "address in use",                          // -16
    "data too big for operation",              // -15
    "oom or buffer space",                     // -14
    "out of file descriptors",                 // -13
    "address/segmentation fault",              // -12
    "bad function argument",                   // -11
    "network socket subsystem uninitialized",  // -10
    unknown_error, unknown_error, unknown_error, unknown_error,
    unknown_error, unknown_error, unknown_error,  // -9 to -3
    "no error",                                // -2
};

}  // namespace

// Indexed by the Linux errno value; the values are Linux's and fixed.
const signed char vorl_network_errno_to_code[vorl_network_errno_table_size] = {
    -2,  -1,  -1,  -1,  -32, -1,  -1,  -1,  -1,  -11,  // 0-9: 0, EINTR 4, EBADF 9
    -1,  -30, -14, -1,  -12, -1,  -1,  -1,  -1,  -1,   // 10-19: EAGAIN 11, ENOMEM 12, EFAULT 14
    -1,  -1,  -11, -13, -13, -1,  -1,  -1,  -1,  -1,   // 20-29: EINVAL 22, ENFILE 23, EMFILE 24
    -1,  -1,  -20, -1,  -1,  -1,  -1,  -1,  -1,  -1,   // 30-39: EPIPE 32
    -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,   // 40-49
    -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,   // 50-59
    -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,  -1,   // 60-69
    -1,  -1,  -1,  -1,  -1,  -1,  -1,  -11, -1,  -1,   // 70-79: EBADFD 77
    -1,  -1,  -1,  -1,  -1,  -30, -1,  -1,  -11, -1,   // 80-89: ERESTART 85, ENOTSOCK 88
    -15, -1,  -1,  -1,  -1,  -1,  -1,  -1,  -16, -1,   // 90-99: EMSGSIZE 90, EADDRINUSE 98
    -24, -25, -26, -21, -21, -14, -43, -44, -20, -1,   // 100-109: ENETDOWN .. ESHUTDOWN 108
    -41, -40, -22, -23, -42, -31,                      // 110-115: ETIMEDOUT .. EINPROGRESS
};

const char* vorl_network_error_name(int code) {
  // Example: code -30 gives index 14, the "would block" entry. Code -1 gives index 43, which
  // equals the count and so yields unknown_error.
  int index = code - lowest_named_code;
  if (index < 0 || index >= named_code_count) return unknown_error;
  return code_texts[index];
}

int vorl_network_error_from_errno(int error_number) {
  // EAGAIN is answered before the bounds check, so it gives would-block even if its value fell
  // outside the table. On Linux the table gives the same code at index 11.
  if (error_number == EAGAIN) return VORL_NET_WOULD_BLOCK;
  // Negative values and values from 116 up would index outside the array. Both give the unknown
  // code -1 instead.
  if (error_number < 0 || error_number >= vorl_network_errno_table_size) return VORL_NET_UNKNOWN;
  return vorl_network_errno_to_code[error_number];
}

// Reads errno directly, so it has to run right after the failing call, before anything else that
// may change errno.
int vorl_network_get_last_error() { return vorl_network_error_from_errno(errno); }

// The codes -32, -31 and -30 ask the caller to try again later. So does -2, which a failing call
// produces when it left errno at 0. The TCP socket returns 0 rather than failing on these codes.
int vorl_network_error_is_transient(int code) {
  return code == VORL_NET_INTERRUPTED || code == VORL_NET_IN_PROGRESS || code == VORL_NET_WOULD_BLOCK ||
                 code == VORL_NET_NO_ERROR
             ? 1
             : 0;
}

// Called before name lookups in vorl_resolve_host; it has no work to do here.
void vorl_network_startup() {}
