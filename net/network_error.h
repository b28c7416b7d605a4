// The library's own negative result codes of network operations, their fixed
// texts and the translation of errno into them.
#pragma once

// A network result: a byte count or 1 on success, 0 for nothing transferred
// yet where the operation says so, else one of the codes below.
typedef int vorl_network_error;

enum : int {
  VORL_NET_NOT_CONNECTED = -44,
  VORL_NET_ALREADY_CONNECTED = -43,
  VORL_NET_ALREADY_DONE = -42,  // a connect is already under way (EALREADY)
  VORL_NET_TIMEOUT = -41,
  VORL_NET_CONNECTION_REFUSED = -40,
  VORL_NET_INTERRUPTED = -32,
  VORL_NET_IN_PROGRESS = -31,
  VORL_NET_WOULD_BLOCK = -30,
  VORL_NET_NETWORK_RESET = -26,
  VORL_NET_NETWORK_UNREACHABLE = -25,
  VORL_NET_NETWORK_DOWN = -24,
  VORL_NET_HOST_UNREACHABLE = -23,
  VORL_NET_HOST_DOWN = -22,
  // Also every TLS failure and every exceptional condition seen by a wait.
  VORL_NET_CONNECTION_ABORTED = -21,
  VORL_NET_BROKEN_PIPE = -20,
  VORL_NET_ADDRESS_IN_USE = -16,
  VORL_NET_DATA_TOO_BIG = -15,
  VORL_NET_NO_BUFFER_SPACE = -14,
  VORL_NET_NO_DESCRIPTORS = -13,  // also a failed socket creation
  VORL_NET_ADDRESS_FAULT = -12,
  VORL_NET_BAD_ARGUMENT = -11,
  VORL_NET_UNINITIALIZED = -10,  // defined, produced by no translation
  VORL_NET_NO_ERROR = -2,        // the failing call left errno at 0
  VORL_NET_UNKNOWN = -1,
};

// The code of each Linux errno value 0 to 115; every other value gives -1.
constexpr int vorl_network_errno_table_size = 116;
extern const signed char vorl_network_errno_to_code[vorl_network_errno_table_size];

// The fixed text of a code; "unknown error" for codes without one. Not freed.
const char* vorl_network_error_name(int code);
// The code of the calling thread's current errno.
int vorl_network_get_last_error();
// The code of an errno value (EAGAIN first, then the table; -1 past it). Also
// used for a socket's pending error (SO_ERROR), which holds errno values.
int vorl_network_error_from_errno(int error_number);
// 1 for the codes that only ask for a later retry: -32, -31, -30 and -2.
int vorl_network_error_is_transient(int code);
// The network start-up hook; nothing to do on this platform.
void vorl_network_startup();
