// The TCP client socket without TLS, against real loopback peers the test
// makes itself: a listener that answers, a refused port, a silent server, a
// clean close, a reset and a listen queue left full.
#include "net/tcp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/common/free_port.h"
#include "tests/common/log_capture.h"
#include "tests/common/signal_storm.h"

namespace {

// Waits that are expected to succeed use 3000 ms. The timing tests use far shorter limits.
constexpr int patient_ms = 3000;

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Going through vorl_resolve_host means every connect in this file also exercises it. The EXPECT
// inside records a failure in the calling test.
sockaddr_in loopback_address() {
  sockaddr_in a;
  memset(&a, 0, sizeof(a));
  EXPECT_EQ(vorl_resolve_host("127.0.0.1", &a), 1);
  return a;
}

// The test's own peer: a listening socket on 127.0.0.1 and the connections it
// accepted. Everything is closed when it goes.
class loopback_peer {
 public:
  // Binds to port 0 and reads the assigned port back. If any step fails, port_ stays 0, which the
  // tests check with ASSERT_GT.
  explicit loopback_peer(int backlog = 8) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(a);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), length) == 0 && listen(fd_, backlog) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0)
      port_ = ntohs(a.sin_port);
  }
  // The peer owns the accepted connections and the queue fillers and closes them with itself.
  ~loopback_peer() {
    for (int fd : accepted_) close(fd);
    for (int fd : fillers_) close(fd);
    close(fd_);
  }
  int port() const { return port_; }

  // Closes an accepted connection with SO_LINGER 0: the client sees a reset.
  void reset(int fd) {
    linger hard = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    // Forgetting first keeps the destructor from closing this descriptor a second time.
    forget(fd);
    close(fd);
  }

  // The next connection, waiting up to 3 s; -1 when none came.
  int accept_one() {
    pollfd p = {fd_, POLLIN, 0};
    // A poll timeout or error gives -1 without calling accept.
    if (poll(&p, 1, patient_ms) != 1) return -1;
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd;
  }
  // Connections that are never accepted, until the listen queue is full and
  // further connects get no answer.
  void fill_listen_queue() {
    // With the constructor's backlog of 0, eight non-blocking connects occupy the listen queue.
    // The 50 ms sleep gives them time to reach it before the test connects.
    for (int i = 0; i < 8; i++) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in a = loopback_address();
      a.sin_port = htons(static_cast<uint16_t>(port_));
      // The result is ignored; a non-blocking connect usually reports that it is in progress.
      connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
      fillers_.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

 private:
  // Removes fd from the accepted list so that the destructor skips it.
  void forget(int fd) {
    for (size_t i = 0; i < accepted_.size(); i++)
      if (accepted_[i] == fd) accepted_.erase(accepted_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<int> accepted_;
  std::vector<int> fillers_;
};

// Reads until want bytes arrive, a 3 s poll expires, or the stream ends or fails. It returns what
// it got, which may be short.
std::string read_peer(int fd, size_t want) {
  std::string got;
  char buf[256];
  while (got.size() < want) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, patient_ms) != 1) break;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void expect_unconnected(const vorl_tcp_socket& s) {
  EXPECT_EQ(s.state, vorl_tcp_socket::state_unconnected);
  // An unconnected socket must also have given up its descriptor.
  EXPECT_EQ(s.socket.fd, -1);
}

// A socket connected to a fresh peer; closed at the end of the test.
class ConnectedFixture : public ::testing::Test {
 protected:
  // Each test here starts with a connected socket and the peer's accepted descriptor.
  void SetUp() override {
    ASSERT_GT(peer.port(), 0);
    sockaddr_in a = loopback_address();
    ASSERT_EQ(s.connect_with_timeout(&a, peer.port(), patient_ms), 1);
    peer_fd = peer.accept_one();
    ASSERT_GE(peer_fd, 0);
  }
  void TearDown() override { s.close(); }

  loopback_peer peer;
  vorl_tcp_socket s;
  int peer_fd = -1;
};

// A new socket has TLS off, no errors recorded and no descriptor.
TEST(TcpSocket, NewSocketValues) {
  vorl_tcp_socket s;
  EXPECT_EQ(s.ssl, nullptr);
  EXPECT_EQ(s.use_ssl, 0);
  EXPECT_EQ(s.read_error, 0);
  EXPECT_EQ(s.last_error, 0);
  expect_unconnected(s);
  EXPECT_EQ(s.get_state(), vorl_tcp_socket::state_unconnected);
}

// Without a connection, each transfer returns -1 and records -44. Reads use read_error; writes and
// connect steps use last_error. The fields are zeroed between calls so that each check sees a
// fresh value.
TEST(TcpSocket, TransfersWhileNotConnectedFailWithNotConnected) {
  vorl_tcp_socket s;
  char buf[8];
  EXPECT_EQ(s.nonblocking_read(buf, 8), -1);
  EXPECT_EQ(s.read_error, -44);
  s.read_error = 0;
  EXPECT_EQ(s.read_with_timeout(buf, 8, 10), -1);
  EXPECT_EQ(s.read_error, -44);
  EXPECT_EQ(s.nonblocking_write("x", 1), -1);
  EXPECT_EQ(s.last_error, -44);
  s.last_error = 0;
  EXPECT_EQ(s.write_with_timeout("x", 1, 10), -1);
  EXPECT_EQ(s.last_error, -44);
  s.last_error = 0;
  EXPECT_EQ(s.continue_connect(), -1);
  EXPECT_EQ(s.last_error, -44);
  expect_unconnected(s);
}

TEST_F(ConnectedFixture, RoundTripBothWays) {
  EXPECT_EQ(s.get_state(), vorl_tcp_socket::state_connected);
  EXPECT_EQ(s.last_error, 0);
  // peer_address keeps the port in network byte order.
  EXPECT_EQ(ntohs(s.peer_address.sin_port), peer.port());
  EXPECT_EQ(s.peer_address.sin_family, AF_INET);
  EXPECT_EQ(s.write_with_timeout("hello", 5, patient_ms), 5);
  EXPECT_EQ(s.nonblocking_write(" there", 6), 6);
  // Both writes are read together as 11 bytes, since they may arrive as one piece.
  EXPECT_EQ(read_peer(peer_fd, 11), "hello there");
  ASSERT_EQ(write(peer_fd, "world", 5), 5);
  char buf[32];
  std::string got;
  // The peer's five bytes may arrive split, so reading loops until all are in.
  while (got.size() < 5) {
    int n = s.read_with_timeout(buf, sizeof(buf), patient_ms);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "world");
  // Empty transfers move nothing and change nothing.
  EXPECT_EQ(s.nonblocking_read(nullptr, 5), 0);
  EXPECT_EQ(s.read_with_timeout(buf, 0, 10), 0);
  EXPECT_EQ(s.nonblocking_write(nullptr, 5), 0);
  EXPECT_EQ(s.write_with_timeout("x", 0, 10), 0);
  EXPECT_EQ(s.state, vorl_tcp_socket::state_connected);
}

// On a connected socket, both connect calls return -1 with -43 and keep the descriptor, and
// enable_ssl and disable_ssl return 0 and log. Once unconnected, both succeed, and enabling twice
// also returns 1.
TEST_F(ConnectedFixture, CallsInTheWrongStateChangeNothing) {
  log_capture log;
  sockaddr_in a = loopback_address();
  int fd = s.socket.fd;
  EXPECT_EQ(s.start_nonblocking_connect(&a, peer.port()), -1);
  EXPECT_EQ(s.last_error, -43);
  EXPECT_EQ(s.connect_with_timeout(&a, peer.port(), 100), -1);
  EXPECT_EQ(s.continue_connect(), -1);
  EXPECT_EQ(s.last_error, -43);
  EXPECT_EQ(s.enable_ssl(), 0);
  EXPECT_EQ(s.disable_ssl(), 0);
  EXPECT_EQ(s.state, vorl_tcp_socket::state_connected);
  EXPECT_EQ(s.socket.fd, fd);
  EXPECT_EQ(log.text(),
            "Error in vorl_tcp_socket::enable_ssl(), socket not in unconnected state.\n"
            "Error in vorl_tcp_socket::disable_ssl(), socket not in unconnected state.\n");
  s.close();
  expect_unconnected(s);
  EXPECT_EQ(s.enable_ssl(), 1);
  EXPECT_EQ(s.enable_ssl(), 1);
  EXPECT_EQ(s.use_ssl, 1);
  EXPECT_EQ(s.disable_ssl(), 1);
  EXPECT_EQ(s.use_ssl, 0);
}

// set_server_name works only while unconnected. Names up to server_name_size - 1 characters fit;
// longer ones are refused and the old name is kept; null clears it.
TEST_F(ConnectedFixture, ServerNameIsKeptForTheNextConnection) {
  log_capture log;
  EXPECT_EQ(s.set_server_name("example.test"), 0);  // not while connected
  EXPECT_STREQ(s.server_name, "");
  s.close();
  EXPECT_EQ(s.set_server_name("example.test"), 1);
  EXPECT_STREQ(s.server_name, "example.test");
  std::string longest(vorl_tcp_socket::server_name_size - 1, 'a');
  EXPECT_EQ(s.set_server_name(longest.c_str()), 1);
  EXPECT_EQ(std::string(s.server_name), longest);
  std::string too_long(vorl_tcp_socket::server_name_size, 'a');
  EXPECT_EQ(s.set_server_name(too_long.c_str()), 0);
  EXPECT_EQ(std::string(s.server_name), longest);  // unchanged
  EXPECT_EQ(s.set_server_name(nullptr), 1);
  EXPECT_STREQ(s.server_name, "");
  EXPECT_EQ(log.text(),
            "Error in vorl_tcp_socket::set_server_name(), socket not in unconnected state.\n"
            "Error in vorl_tcp_socket::set_server_name(), name too long.\n");
}

TEST(TcpSocket, RefusedPortFailsInsideConnect) {
  const refusing_port refusing;
  const int port = refusing.port;
  ASSERT_GT(port, 0);
  vorl_tcp_socket s;
  sockaddr_in a = loopback_address();
  // A refused connect_with_timeout gives -1 with last_error -40 and leaves the socket closed.
  EXPECT_EQ(s.connect_with_timeout(&a, port, patient_ms), -1);
  EXPECT_EQ(s.last_error, -40);
  expect_unconnected(s);
  // The same through the non-blocking steps.
  int r = s.start_nonblocking_connect(&a, port);
  // Calls continue_connect every 10 ms for up to 3 s while it returns 0, still connecting.
  for (int i = 0; r == 0 && i < 300; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r = s.continue_connect();
  }
  EXPECT_TRUE(r == -1 || r == -40) << r;  // refused at once gives the code itself
  EXPECT_EQ(s.last_error, -40);
  expect_unconnected(s);
}

// A read that times out returns 0 and keeps the connection. A non-blocking read with nothing
// queued returns 0 and sets read_error to -30.
TEST_F(ConnectedFixture, SilentServerReadRunsOutAndStaysOpen) {
  char buf[16];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), 200), 0);
  EXPECT_GE(elapsed_ms(start), 190);
  EXPECT_EQ(s.nonblocking_read(buf, sizeof(buf)), 0);
  EXPECT_EQ(s.read_error, -30);
  EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), 0), 0);
  EXPECT_EQ(s.get_state(), vorl_tcp_socket::state_connected);
  ASSERT_EQ(write(peer_fd, "late", 4), 4);
  EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), patient_ms), 4);
}

TEST_F(ConnectedFixture, CleanCloseByThePeer) {
  ASSERT_EQ(write(peer_fd, "last", 4), 4);
  shutdown(peer_fd, SHUT_WR);  // an orderly end of the stream
  char buf[16];
  EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), patient_ms), 4);
  // After the buffered bytes, the end of the stream gives -1 with read_error 0 and closes the
  // socket, so a later read gives -44.
  EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), patient_ms), -1);
  EXPECT_EQ(s.read_error, 0);
  expect_unconnected(s);
  EXPECT_EQ(s.nonblocking_read(buf, sizeof(buf)), -1);
  EXPECT_EQ(s.read_error, -44);
}

TEST_F(ConnectedFixture, ResetByThePeer) {
  peer.reset(peer_fd);
  char buf[16];
  // A reset gives -1 with read_error -21 and closes the socket.
  EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), patient_ms), -1);
  EXPECT_EQ(s.read_error, -21);
  expect_unconnected(s);
}

// The default SIGPIPE action would end this test program.
TEST_F(ConnectedFixture, WritingToAPeerThatHasGoneFailsWithoutSigpipe) {
  struct sigaction default_action, old_action;
  memset(&default_action, 0, sizeof(default_action));
  default_action.sa_handler = SIG_DFL;
  // The default action applies only during the write loop and is restored before the expectations
  // run.
  sigaction(SIGPIPE, &default_action, &old_action);
  peer.reset(peer_fd);
  int r = 0;
  // Writes can still succeed into the socket buffer after the reset, so up to 200 are tried, each
  // allowed 100 ms.
  for (int i = 0; i < 200 && r >= 0; i++) r = s.write_with_timeout("data", 4, 100);
  sigaction(SIGPIPE, &old_action, nullptr);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(s.last_error == -20 || s.last_error == -21) << s.last_error;
  expect_unconnected(s);
}

// With a backlog of 0 and the queue filled, the connect gets no answer. connect_with_timeout has
// to give up after about 300 ms with -41, the timeout code.
TEST(TcpSocket, ConnectWithoutAnswerTimesOut) {
  loopback_peer peer(0);
  ASSERT_GT(peer.port(), 0);
  peer.fill_listen_queue();
  vorl_tcp_socket s;
  sockaddr_in a = loopback_address();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(s.connect_with_timeout(&a, peer.port(), 300), -1);
  long long waited = elapsed_ms(start);
  EXPECT_EQ(s.last_error, -41);
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 2000);
  expect_unconnected(s);
}

// A second start while connecting returns -1, keeps the pending descriptor and leaves last_error
// at -31, in progress. continue_connect then returns 0, still waiting.
TEST(TcpSocket, PendingConnectIsNotDisturbedBySecondStart) {
  loopback_peer peer(0);
  ASSERT_GT(peer.port(), 0);
  peer.fill_listen_queue();
  vorl_tcp_socket s;
  sockaddr_in a = loopback_address();
  ASSERT_EQ(s.start_nonblocking_connect(&a, peer.port()), 0);
  EXPECT_EQ(s.last_error, -31);
  int fd = s.socket.fd;
  EXPECT_EQ(s.start_nonblocking_connect(&a, peer.port()), -1);
  EXPECT_EQ(s.last_error, -31);
  EXPECT_EQ(s.socket.fd, fd);
  EXPECT_EQ(s.get_state(), vorl_tcp_socket::state_connecting);
  EXPECT_EQ(s.continue_connect(), 0);
  EXPECT_EQ(s.socket.fd, fd);
  s.close();
  expect_unconnected(s);
}

// Only get_state is called while polling, every 10 ms for up to 3 s, so get_state itself must move
// the connect forward to connected.
TEST(TcpSocket, GetStateAdvancesAConnectingSocket) {
  loopback_peer peer;
  vorl_tcp_socket s;
  sockaddr_in a = loopback_address();
  int r = s.start_nonblocking_connect(&a, peer.port());
  // 0 means the connect is in progress; a connect that finishes at once may give more.
  ASSERT_GE(r, 0);
  int state = s.get_state();
  for (int i = 0; state == vorl_tcp_socket::state_connecting && i < 300; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = s.get_state();
  }
  EXPECT_EQ(state, vorl_tcp_socket::state_connected);
  EXPECT_EQ(s.get_state(), vorl_tcp_socket::state_connected);
  s.close();
}

// A 300 ms read under a signal storm may neither return early nor run far past its limit.
TEST_F(ConnectedFixture, SignalsDuringAWaitNeitherEndNorStretchIt) {
  char buf[16];
  {
    signal_storm storm;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), 300), 0);
    long long waited = elapsed_ms(start);
    EXPECT_GE(waited, 290);
    EXPECT_LT(waited, 1500);
    EXPECT_GE(storm.count(), 5);
    EXPECT_EQ(s.state, vorl_tcp_socket::state_connected);

    // Data that comes after some signals is still read by the same wait.
    std::thread late([fd = peer_fd] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      if (write(fd, "late", 4) != 4) {
      }
    });
    // reset restarts the storm's count, so the next check counts only signals during this wait.
    storm.reset();
    int n = s.read_with_timeout(buf, sizeof(buf), patient_ms);
    late.join();
    EXPECT_EQ(n, 4);
    EXPECT_GE(storm.count(), 3);
  }
  EXPECT_EQ(s.state, vorl_tcp_socket::state_connected);
}

// select() cannot watch descriptors at or above FD_SETSIZE; the socket's
// waits must work there all the same.
TEST(TcpSocket, WorksOnDescriptorsAboveFdSetsize) {
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < FD_SETSIZE + 64) GTEST_SKIP() << "descriptor limit too low";
  rlimit raised = limit;
  raised.rlim_cur = FD_SETSIZE + 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  loopback_peer peer;
  // Take every descriptor below FD_SETSIZE + 8 so the socket gets a higher one.
  std::vector<int> taken;
  // Opens /dev/null until a descriptor reaches FD_SETSIZE + 8 or open fails, so the socket's
  // descriptor has to be higher.
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && fd < FD_SETSIZE + 8;) taken.push_back(fd);
  {
    vorl_tcp_socket s;
    sockaddr_in a = loopback_address();
    EXPECT_EQ(s.connect_with_timeout(&a, peer.port(), patient_ms), 1);
    EXPECT_GE(s.socket.fd, FD_SETSIZE);
    // The filler descriptors are closed once the socket exists, before the peer accepts.
    for (int fd : taken) close(fd);
    taken.clear();
    int peer_fd = peer.accept_one();
    ASSERT_GE(peer_fd, 0);
    EXPECT_EQ(s.write_with_timeout("far", 3, patient_ms), 3);
    EXPECT_EQ(read_peer(peer_fd, 3), "far");
    char buf[8];
    EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), 50), 0);
    ASSERT_EQ(write(peer_fd, "back", 4), 4);
    EXPECT_EQ(s.read_with_timeout(buf, sizeof(buf), patient_ms), 4);
    s.close();
  }
  for (int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(TcpSocket, SocketCreationFailure) {
  log_capture log;
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // With the descriptor limit at the lowest free descriptor, socket() fails.
  int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit lowered = limit;
  lowered.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  vorl_tcp_socket s;
  sockaddr_in a = loopback_address();
  int r = s.start_nonblocking_connect(&a, 9);
  // The limit is restored before the expectations run, so a failed check does not leave the
  // process limited.
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(r, -1);
  // -13 is out of file descriptors.
  EXPECT_EQ(s.last_error, -13);
  expect_unconnected(s);
  EXPECT_EQ(log.text(), "Error in vorl_tcp_socket::start_nonblocking_connect(), unable to create new socket?\n");
}

// An open descriptor is planted in an unconnected socket. start_nonblocking_connect closes it and
// logs, and the destructor closes and logs a socket still open.
TEST(TcpSocket, DescriptorsLeftOpenAreReportedAndClosed) {
  log_capture log;
  loopback_peer peer;
  // Far above the lowest free descriptor, so the new socket cannot reuse it.
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // At 900 or above, the closed number cannot be reused by the new socket, so fcntl failing on it
  // shows that it was closed.
  int leftover = fcntl(null_fd, F_DUPFD_CLOEXEC, 900);
  close(null_fd);
  ASSERT_GE(leftover, 900);
  {
    vorl_tcp_socket s;
    s.socket.fd = leftover;  // open although unconnected
    sockaddr_in a = loopback_address();
    ASSERT_GE(s.start_nonblocking_connect(&a, peer.port()), 0);
    EXPECT_EQ(fcntl(leftover, F_GETFD), -1);  // closed
    leftover = s.socket.fd;
    EXPECT_TRUE(fcntl(leftover, F_GETFD) & FD_CLOEXEC);
  }  // destroyed while connecting or connected
  EXPECT_EQ(fcntl(leftover, F_GETFD), -1);
  EXPECT_EQ(log.text(),
            "Error in vorl_tcp_socket::start_nonblocking_connect(), socket not closed.\n"
            "Error in ~vorl_tcp_socket(), socket not closed.\n");
}

// A literal needs four dot-separated decimal parts from 0 to 255, and three-digit leading zeros
// pass. Signs, spaces, empty parts, extra or missing parts and trailing text are refused.
TEST(TcpSocket, Ipv4Literals) {
  struct {
    const char* text;
    int literal;
  } const cases[] = {
      {"10.0.0.1", 1},     {"255.255.255.255", 1}, {"0.0.0.0", 1},      {"127.0.0.1", 1},
      {"001.002.003.004", 1}, {"1.2.3", 0},       {"1.2.3.4.5", 0},    {"1..2.3", 0},
      {"256.1.1.1", 0},    {"1.256.1.1", 0},       {"1.2.3.4x", 0},     {"", 0},
      {" 1.2.3.4", 0},     {"1.2.3.", 0},          {".1.2.3", 0},       {"+1.2.3.4", 0},
      {"-1.2.3.4", 0},     {"1.-2.3.4", 0},        {"0001.2.3.4444", 0}, {"localhost", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(vorl_is_ipv4_literal(c.text), c.literal) << "'" << c.text << "'";
  EXPECT_EQ(vorl_is_ipv4_literal(nullptr), 0);
}

TEST(TcpSocket, ResolveHost) {
  sockaddr_in a;
  // The 0x5a fill and port 77 show that only the family and address are written.
  memset(&a, 0x5a, sizeof(a));
  a.sin_port = htons(77);
  ASSERT_EQ(vorl_resolve_host("10.1.2.3", &a), 1);
  EXPECT_EQ(a.sin_family, AF_INET);
  EXPECT_EQ(a.sin_addr.s_addr, inet_addr("10.1.2.3"));
  EXPECT_EQ(a.sin_port, htons(77));  // the port is not touched

  // The address is cleared first, so the check shows that the look-up wrote a 127.x address.
  memset(&a.sin_addr, 0, sizeof(a.sin_addr));
  ASSERT_EQ(vorl_resolve_host("localhost", &a), 1);  // from the hosts file
  EXPECT_EQ(ntohl(a.sin_addr.s_addr) >> 24, 127u);

  // Names that cannot be host names fail before any look-up leaves the host.
  sockaddr_in before = a;
  for (const char* bad : {"bad host name", "", "-x"}) {
    EXPECT_EQ(vorl_resolve_host(bad, &a), 0) << bad;
    EXPECT_EQ(memcmp(&a, &before, sizeof(a)), 0);
  }
}

}  // namespace
