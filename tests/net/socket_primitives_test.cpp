// The socket wrappers on real loopback sockets: codes instead of errno,
// close-on-exec descriptors, no SIGPIPE, and the poll-based wait.
#include "net/socket_primitives.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/common/free_port.h"
#include "tests/common/log_capture.h"
#include "tests/common/signal_storm.h"

namespace {

// Builds an IPv4 loopback address with address and port in network byte order. Port 0 lets bind
// choose a free port.
sockaddr_in loopback(int port) {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// Gives the generic address pointer that bind and connect take.
const sockaddr* as_address(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

// True when the descriptor is marked close-on-exec; used on created and accepted sockets.
bool is_cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// A listening socket made with the wrappers, and one connected pair.
class PrimitivesFixture : public ::testing::Test {
 protected:
  // The listener binds to port 0 and reads the chosen port back with getsockname, so no fixed port
  // is needed.
  void SetUp() override {
    listener.init();
    ASSERT_EQ(listener.create(AF_INET, SOCK_STREAM, 0), 1);
    ASSERT_EQ(listener.set_reuse_address(), 1);
    sockaddr_in a = loopback(0);
    ASSERT_EQ(listener.bind(as_address(a), sizeof(a)), 1);
    ASSERT_EQ(listener.listen(), 1);
    socklen_t length = sizeof(a);
    ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
    port = ntohs(a.sin_port);
  }
  void TearDown() override {
    client.close();
    server.close();
    listener.close();
  }
  // connect returns 0 on success, while create, bind and accept return 1. The kernel queues the
  // blocking connect on the listener, so it completes before accept runs.
  void connect_pair() {
    client.init();
    server.init();
    ASSERT_EQ(client.create(AF_INET, SOCK_STREAM, 0), 1);
    sockaddr_in a = loopback(port);
    ASSERT_EQ(client.connect(as_address(a), sizeof(a)), 0);
    ASSERT_EQ(listener.accept(&server, nullptr, nullptr), 1);
  }

  vorl_network_socket listener, client, server;
  int port = 0;
};

// init sets fd to -1 without closing descriptor 7. After that, close and shutdown do nothing, the
// setters return 0 and transfers give -11.
TEST(SocketPrimitives, RecordWithoutDescriptor) {
  vorl_network_socket s;
  s.fd = 7;
  s.init();
  EXPECT_EQ(s.fd, -1);
  s.close();  // nothing to close
  s.shutdown();
  EXPECT_EQ(s.fd, -1);
  EXPECT_EQ(s.set_nodelay(), 0);
  EXPECT_EQ(s.set_reuse_address(), 0);
  EXPECT_EQ(s.listen(), 0);
  char c;
  EXPECT_EQ(s.read(&c, 1), -11);  // EBADF
  EXPECT_EQ(s.write(&c, 1), -11);
}

// An invalid socket type makes create return 0 and overwrite the old fd with -1.
TEST(SocketPrimitives, CreateFailureStoresMinusOne) {
  vorl_network_socket s;
  s.fd = 5;
  EXPECT_EQ(s.create(AF_INET, 12345, 0), 0);
  EXPECT_EQ(s.fd, -1);
}

// Setters return 1 without logging on success. On a closed record they return 0 and log one error
// each.
TEST(SocketPrimitives, ModeSettersReportOnlyFailures) {
  log_capture log;
  vorl_network_socket s;
  ASSERT_EQ(s.create(AF_INET, SOCK_STREAM, 0), 1);
  EXPECT_TRUE(is_cloexec(s.fd));
  EXPECT_EQ(s.set_nonblocking(), 1);
  // The flags are read back from the descriptor, not only taken from the return value.
  EXPECT_TRUE(fcntl(s.fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(s.set_blocking(), 1);
  EXPECT_FALSE(fcntl(s.fd, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(s.set_nodelay(), 1);
  int on = 0;
  socklen_t length = sizeof(on);
  getsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &on, &length);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(log.text(), "");
  s.close();

  EXPECT_EQ(s.set_blocking(), 0);
  EXPECT_EQ(s.set_nonblocking(), 0);
  EXPECT_EQ(log.text(),
            "Error in vorl_network_socket::set_blocking(), setting blocking mode failed.\n"
            "Error in vorl_network_socket::set_nonblocking(), setting nonblocking mode failed.\n");
}

// An accept that would block returns -30 and leaves the destination record's fd as it was.
TEST_F(PrimitivesFixture, AcceptReadWriteAndPeerClose) {
  // Nothing waiting on a non-blocking listener: would block, record untouched.
  ASSERT_EQ(listener.set_nonblocking(), 1);
  vorl_network_socket untouched;
  untouched.fd = 1234;
  EXPECT_EQ(listener.accept(&untouched, nullptr, nullptr), -30);
  EXPECT_EQ(untouched.fd, 1234);
  ASSERT_EQ(listener.set_blocking(), 1);

  connect_pair();
  EXPECT_TRUE(is_cloexec(server.fd));
  EXPECT_EQ(client.write("ping", 4), 4);
  char buf[16];
  EXPECT_EQ(server.read(buf, sizeof(buf)), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");

  ASSERT_EQ(client.set_nonblocking(), 1);
  // -30 is "would block": the non-blocking client has nothing to read yet.
  EXPECT_EQ(client.read(buf, sizeof(buf)), -30);
  server.close();
  EXPECT_EQ(client.wait_ready(VORL_WAIT_READABLE, 2000), VORL_WAIT_READABLE);
  EXPECT_EQ(client.read(buf, sizeof(buf)), 0);  // the peer closed the stream
}

// A negative count is refused before any byte moves: it must never reach the
// system call as a huge unsigned count.
TEST_F(PrimitivesFixture, NegativeCountsAreBadArguments) {
  connect_pair();
  char buf[16] = "secret";
  // Every count, INT_MIN included, has to give -11 from both ends.
  for (int count : {-1, -4096, INT_MIN}) {
    EXPECT_EQ(client.write(buf, count), -11) << count;
    EXPECT_EQ(server.read(buf, count), -11) << count;
  }
  // Nothing reached the peer.
  ASSERT_EQ(server.set_nonblocking(), 1);
  // -30 on the non-blocking server shows that the "secret" bytes did not arrive.
  EXPECT_EQ(server.read(buf, sizeof(buf)), -30);
}

TEST_F(PrimitivesFixture, AcceptFillsTheAddress) {
  client.init();
  server.init();
  ASSERT_EQ(client.create(AF_INET, SOCK_STREAM, 0), 1);
  sockaddr_in a = loopback(port);
  ASSERT_EQ(client.connect(as_address(a), sizeof(a)), 0);
  sockaddr_in from;
  socklen_t length = sizeof(from);
  // Given an address buffer and its length, accept fills in the client's address, here the
  // loopback.
  ASSERT_EQ(listener.accept(&server, reinterpret_cast<sockaddr*>(&from), &length), 1);
  EXPECT_EQ(from.sin_family, AF_INET);
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST_F(PrimitivesFixture, ConnectToAClosedPortIsRefused) {
  // Held bound, not the listener's port closed again: a server started
  // beside this test could take that one before the connect.
  const refusing_port closed;
  ASSERT_GT(closed.port, 0);
  ASSERT_EQ(client.create(AF_INET, SOCK_STREAM, 0), 1);
  sockaddr_in a = loopback(closed.port);
  // -40 is connection refused.
  EXPECT_EQ(client.connect(as_address(a), sizeof(a)), -40);
}

// bind reports both an already bound socket and an address in use as 0, with no code.
TEST(SocketPrimitives, BindFailuresGiveZero) {
  vorl_network_socket first, second;
  ASSERT_EQ(first.create(AF_INET, SOCK_STREAM, 0), 1);
  sockaddr_in a = loopback(0);
  ASSERT_EQ(first.bind(as_address(a), sizeof(a)), 1);
  EXPECT_EQ(first.bind(as_address(a), sizeof(a)), 0);  // already bound
  socklen_t length = sizeof(a);
  ASSERT_EQ(getsockname(first.fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
  ASSERT_EQ(second.create(AF_INET, SOCK_STREAM, 0), 1);
  EXPECT_EQ(second.bind(as_address(a), sizeof(a)), 0);  // address in use
  first.close();
  second.close();
}

// A peer that has gone makes writes fail with a code; the default SIGPIPE
// action would end this test program.
TEST_F(PrimitivesFixture, WriteToAPeerThatHasGoneGivesACodeNotSigpipe) {
  struct sigaction old_action, default_action;
  memset(&default_action, 0, sizeof(default_action));
  default_action.sa_handler = SIG_DFL;
  // SIGPIPE is set to its default action for the test and restored at the end, so a write that
  // raised it would end the program.
  sigaction(SIGPIPE, &default_action, &old_action);
  connect_pair();
  linger hard = {1, 0};
  // SO_LINGER with a zero timeout makes close send a reset instead of an orderly end.
  setsockopt(server.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  server.close();  // reset
  int r = 0;
  // Writes just after the reset can still succeed, so the client retries up to 100 times, 1 ms
  // apart, until one fails.
  for (int i = 0; i < 100 && r >= 0; i++) {
    r = client.write("x", 1);
    if (r >= 0) usleep(1000);
  }
  // Either broken pipe (-20) or connection aborted/reset (-21) is accepted.
  EXPECT_TRUE(r == -20 || r == -21) << r;
  sigaction(SIGPIPE, &old_action, nullptr);
}

// The wrapper returns the ready count, or 0 on timeout; a negative time gives -11, a code rather
// than -1.
TEST_F(PrimitivesFixture, SelectWrapper) {
  connect_pair();
  fd_set reads;
  FD_ZERO(&reads);
  FD_SET(client.fd, &reads);
  timeval none = {0, 0};
  EXPECT_EQ(vorl_network_socket::select(client.fd + 1, &reads, nullptr, nullptr, &none), 0);
  ASSERT_EQ(server.write("a", 1), 1);
  // The set is rebuilt because select overwrites it with the result.
  FD_ZERO(&reads);
  FD_SET(client.fd, &reads);
  timeval second = {1, 0};
  EXPECT_EQ(vorl_network_socket::select(client.fd + 1, &reads, nullptr, nullptr, &second), 1);
  EXPECT_TRUE(FD_ISSET(client.fd, &reads));
  timeval bad_time = {-1, 0};
  EXPECT_EQ(vorl_network_socket::select(client.fd + 1, &reads, nullptr, nullptr, &bad_time), -11);
}

// wait_ready returns a mask of the ready conditions, or 0 when time runs out. 0 ms checks once and
// -1 waits without limit.
TEST_F(PrimitivesFixture, WaitReadyTimesAndResults) {
  connect_pair();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.wait_ready(VORL_WAIT_READABLE, 0), 0);
  EXPECT_EQ(client.wait_ready(VORL_WAIT_READABLE, 150), 0);
  long long waited = elapsed_ms(start);
  EXPECT_GE(waited, 140);
  EXPECT_LT(waited, 1000);
  EXPECT_EQ(client.wait_ready(VORL_WAIT_WRITABLE, 0), VORL_WAIT_WRITABLE);
  // Asking for both on an idle connection gives only the writable bit.
  EXPECT_EQ(client.wait_ready(VORL_WAIT_READABLE | VORL_WAIT_WRITABLE, -1), VORL_WAIT_WRITABLE);
  ASSERT_EQ(server.write("a", 1), 1);
  EXPECT_EQ(client.wait_ready(VORL_WAIT_READABLE, -1), VORL_WAIT_READABLE);
  // Urgent data is the exceptional condition select() reports.
  ASSERT_EQ(send(server.fd, "u", 1, MSG_OOB), 1);
  // The mask isolates the exception bit, since readable may be set at the same time.
  EXPECT_EQ(client.wait_ready(VORL_WAIT_READABLE, 1000) & VORL_WAIT_EXCEPTION, VORL_WAIT_EXCEPTION);

  vorl_network_socket closed;
  closed.fd = 1023;
  while (fcntl(closed.fd, F_GETFD) >= 0) closed.fd--;  // a descriptor that is not open
  EXPECT_EQ(closed.wait_ready(VORL_WAIT_READABLE, 0), -11);
}

// Signals every 20 ms while a wait runs: it neither ends early with
// "interrupted" nor runs past its time.
TEST_F(PrimitivesFixture, WaitResumesAfterSignalsWithTheTimeLeft) {
  connect_pair();
  signal_storm storm;
  auto start = std::chrono::steady_clock::now();
  // The wait still has to return 0 after roughly 300 ms, and at least 5 signals show that the
  // storm hit during it.
  int r = client.wait_ready(VORL_WAIT_READABLE, 300);
  long long waited = elapsed_ms(start);
  EXPECT_EQ(r, 0);
  EXPECT_GE(storm.count(), 5);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 1000);
}

// select() cannot watch a descriptor at or above FD_SETSIZE; the wait can.
TEST_F(PrimitivesFixture, WaitWorksForDescriptorsAboveFdSetsize) {
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The soft limit is raised just past FD_SETSIZE and restored at the end; the test is skipped
  // when the hard limit is too low.
  if (limit.rlim_max < FD_SETSIZE + 10) GTEST_SKIP() << "descriptor limit too low";
  rlimit raised = limit;
  raised.rlim_cur = FD_SETSIZE + 10;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  connect_pair();
  // The duplicate, at FD_SETSIZE + 5 or above, shares the client's connection on a descriptor that
  // select could not take.
  int high = fcntl(client.fd, F_DUPFD_CLOEXEC, FD_SETSIZE + 5);
  ASSERT_GE(high, FD_SETSIZE);
  vorl_network_socket far;
  far.fd = high;
  EXPECT_EQ(far.wait_ready(VORL_WAIT_READABLE, 50), 0);
  ASSERT_EQ(server.write("z", 1), 1);
  EXPECT_EQ(far.wait_ready(VORL_WAIT_READABLE, 1000), VORL_WAIT_READABLE);
  char c;
  EXPECT_EQ(far.read(&c, 1), 1);
  // Only the duplicate is closed; the client descriptor stays open for TearDown.
  far.close();
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
