// A private Xvfb for tests: 1920 x 1080 x 24, no TCP, on a display number the
// server picks itself, its keymap compiled in a folder of its own when run by
// root, stopped by its process id and killed with the test program if that
// dies first.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

class xvfb_server {
 public:
  xvfb_server() = default;
  ~xvfb_server() { stop(); }
  xvfb_server(const xvfb_server&) = delete;
  xvfb_server& operator=(const xvfb_server&) = delete;

  // Starts the server and waits up to 20 s until it accepts connections.
  bool start();
  void stop();
  // Such as ":7"; empty until started.
  const std::string& display() const { return display_; }

  static constexpr int width = 1920, height = 1080;

  // The whole screen's pixels as R, G, B bytes, row by row, taken with
  // ImageMagick's import (a file in work_dir holds them on the way); empty
  // when the capture failed.
  std::vector<unsigned char> capture(const std::string& work_dir) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};
