// Network error codes: texts, the errno translation, the transient test.
#include "net/network_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Each named code from -44 up to -2 must map to its exact text. The gaps between groups and every
// value outside that range fall back to "unknown error", which is checked separately below.
TEST(NetworkError, TextOfEveryNamedCode) {
  struct {
    int code;
    const char* text;
  } const cases[] = {
      {-44, "is not connected"},
      {-43, "already is connected"},
      {-42, "already done"},
      {-41, "timeout"},
      {-40, "connection refused"},
      {-32, "interrupted"},
      {-31, "in progress"},
      {-30, "would block"},
      {-26, "network was reset"},
      {-25, "network unreachable"},
      {-24, "network down"},
      {-23, "remote host unreachable"},
      {-22, "remote host down"},
      {-21, "connection aborted/reset"},
      {-20, "broken network pipe"},
      {-16, "address in use"},
      {-15, "data too big for operation"},
      {-14, "oom or buffer space"},
      {-13, "out of file descriptors"},
      {-12, "address/segmentation fault"},
      {-11, "bad function argument"},
      {-10, "network socket subsystem uninitialized"},
      {-2, "no error"},
  };
  // The streamed code labels a failing check, so a mismatch names the entry that broke.
  for (const auto& c : cases) EXPECT_STREQ(vorl_network_error_name(c.code), c.text) << c.code;

  // Codes without a meaning, and everything outside -44 to -2.
  for (int code : {-45, -39, -33, -29, -27, -19, -17, -9, -3, -1, 0, 1, -1000, 1000})
    EXPECT_STREQ(vorl_network_error_name(code), "unknown error") << code;
}

// Each errno value is checked twice: through the direct translation, and through
// vorl_network_get_last_error after errno is set. Several values share a code; EBADF, EINVAL,
// EBADFD and ENOTSOCK all give -11. Unlisted or out-of-range values such as 100000 give -1.
TEST(NetworkError, ErrnoTranslation) {
  struct {
    int error_number;
    int code;
  } const cases[] = {
      {0, -2},          {EINTR, -32},         {EBADF, -11},        {EAGAIN, -30},
      {ENOMEM, -14},    {EFAULT, -12},        {EINVAL, -11},       {ENFILE, -13},
      {EMFILE, -13},    {EPIPE, -20},         {EBADFD, -11},       {ERESTART, -30},
      {ENOTSOCK, -11},  {EMSGSIZE, -15},      {EADDRINUSE, -16},   {ENETDOWN, -24},
      {ENETUNREACH, -25}, {ENETRESET, -26},   {ECONNABORTED, -21}, {ECONNRESET, -21},
      {ENOBUFS, -14},   {EISCONN, -43},       {ENOTCONN, -44},     {ESHUTDOWN, -20},
      {ETIMEDOUT, -41}, {ECONNREFUSED, -40},  {EHOSTDOWN, -22},    {EHOSTUNREACH, -23},
      {EALREADY, -42},  {EINPROGRESS, -31},   {ENOENT, -1},        {EACCES, -1},
      {116, -1},        {133, -1},            {100000, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vorl_network_error_from_errno(c.error_number), c.code) << c.error_number;
    errno = c.error_number;
    EXPECT_EQ(vorl_network_get_last_error(), c.code) << c.error_number;
  }
  // The table itself: exactly the listed entries differ from -1.
  int listed = 0;
  // Counting the slots that hold something other than -1 pins the table. An entry added without a
  // test case, or one removed, changes the count of 30.
  for (int e = 0; e < vorl_network_errno_table_size; e++)
    if (vorl_network_errno_to_code[e] != -1) listed++;
  EXPECT_EQ(listed, 30);
}

TEST(NetworkError, TransientCodes) {
  for (int code = -50; code <= 5; code++) {
    // Only interrupted, in progress, would block and no error count as transient. The loop runs
    // past both ends of the code range to check that nothing else does.
    bool transient = code == -32 || code == -31 || code == -30 || code == -2;
    EXPECT_EQ(vorl_network_error_is_transient(code), transient ? 1 : 0) << code;
  }
}

}  // namespace
