// A loopback TCP server that answers every connection with the same script of
// hostile behaviour: bytes, pauses, silence, an orderly close or a reset. It
// reads the request first (up to the empty line that ends its header block,
// 10 s at most) and keeps the last one for the test to look at.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class scripted_server {
 public:
  // Listens on 127.0.0.1 and a free port, or on the port given (port 80 in
  // a test's private network namespace); ok() tells whether that worked.
  explicit scripted_server(int port = 0);
  ~scripted_server();
  scripted_server(const scripted_server&) = delete;
  scripted_server& operator=(const scripted_server&) = delete;

  // Script steps, played in order once start() is called.
  scripted_server& send(const std::string& bytes);
  scripted_server& pause_ms(int ms);
  // Sends bytes over and over until the client closes or the server is
  // destroyed: a stream that never ends, as fast as the client reads it.
  scripted_server& send_forever(const std::string& bytes);
  // Sends bytes, waits ms, and again, until the client closes or the server
  // is destroyed: a stream that never ends, trickled at a rate of the test's
  // choosing.
  scripted_server& trickle_forever(const std::string& bytes, int every_ms);
  // Bytes sent by send_forever and trickle_forever steps so far, over all
  // connections.
  long long endless_bytes_sent() const { return endless_bytes_sent_; }
  // Keeps the connection open and says nothing until the server is destroyed.
  scripted_server& go_silent();
  // Closes with SO_LINGER 0: the client sees a reset, not an end of stream.
  scripted_server& reset();
  // An orderly close (also what happens when the script runs out).
  scripted_server& close();

  // Starts accepting connections; each one runs the whole script.
  void start();
  // Ends the script of the connection being served at once (its connection
  // is closed) and accepts no more, as destruction does; for a test that
  // must end a stream that would never end by itself.
  void stop();

  bool ok() const { return listen_fd_ >= 0; }
  int port() const { return port_; }
  // The request bytes of the last connection, as read.
  std::string request() const;
  int connections() const { return connections_; }
  // Connections whose script has run to its end (and whose request() is set).
  int served() const { return served_; }

 private:
  struct step {
    enum kind { send_bytes, send_endless, send_trickle, pause, silent, reset_connection, close_connection } what;
    std::string bytes;
    int ms;
  };

  void serve();
  void run_script(int fd);
  // Sleeps up to ms, ending early when the server is being destroyed.
  bool wait_or_stop(int ms);
  // Sends bytes until a send fails or the server is being destroyed.
  void send_until_stopped(int fd, const std::string& bytes);

  std::vector<step> script_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> served_{0};
  std::atomic<long long> endless_bytes_sent_{0};
  mutable std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};
