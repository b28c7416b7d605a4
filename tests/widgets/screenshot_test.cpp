// What reaches the screen: a 480 x 300 frame, centred on Xvfb's 1920 x 1080
// screen, whose embedded window draws a known pattern with a progress bar at
// 50 % over it, captured from the X server and compared pixel by pixel.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"
#include "tests/widgets/canvas_probe.h"
#include "tests/widgets/wx_test_env.h"
#include "widgets/center_window.h"
#include "widgets/embedded_window.h"
#include "widgets/frame.h"
#include "widgets/progress_bar.h"

namespace {

constexpr int screen_width = 1920, screen_height = 1080;
constexpr int frame_width = 480, frame_height = 300;

// Opaque shapes of every kind, so that each pixel on the screen is known.
void draw_pattern(vorl_bitmap* canvas) {
  const vorl_colour back = {32, 64, 96}, red = {255, 0, 0}, blue = {0, 0, 255}, black = {0, 0, 0},
                    white = {255, 255, 255}, yellow = {250, 200, 0}, green = {0, 160, 60};
  canvas->Clear(&back);
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col)
      canvas->DrawFilledRectangle(col * 8, row * 8, col * 8 + 7, row * 8 + 7, (row + col) % 2 ? &red : &blue);
  canvas->DrawXGradientRectangle(140, 10, 339, 40, &black, &white);
  canvas->DrawYGradientRectangle(140, 50, 339, 120, &red, &green);
  canvas->DrawFilledCircle(410, 80, 40, &yellow);
  const vorl_point star[] = {{0, -50}, {12, -15}, {48, -15}, {19, 6}, {30, 40}, {0, 19}, {-30, 40}, {-19, 6}, {-48, -15}, {-12, -15}};
  canvas->DrawPolygon(10, star, 240, 200, &white, &green);
  canvas->DrawLine(20, 150, 130, 260, &white);
  canvas->DrawGradientLine(20, 260, 130, 150, &red, &yellow);
}

class pattern_window : public vorl_embedded_window {
 public:
  explicit pattern_window(wxWindow* parent)
      : vorl_embedded_window(parent, wxID_ANY, "pattern", wxPoint(0, 0), wxSize(frame_width, frame_height),
                             wxBORDER_NONE) {}
  void redraw(int) override { refresh_no_erase(); }
  void draw(vorl_bitmap* target) override {
    draw_pattern(target);
    ++draws;
  }
  int draws = 0;
};

// Pixels of the frame area that differ from expected, with the first few.
int count_differences(const std::vector<unsigned char>& screen, const wxPoint& origin,
                      const std::vector<rgba>& expected, std::string* first) {
  int differences = 0;
  for (int y = 0; y < frame_height; ++y) {
    for (int x = 0; x < frame_width; ++x) {
      const size_t at = (static_cast<size_t>(origin.y + y) * screen_width + origin.x + x) * 3;
      const rgba& want = expected[static_cast<size_t>(y) * frame_width + x];
      if (screen[at] == want[0] && screen[at + 1] == want[1] && screen[at + 2] == want[2]) continue;
      if (++differences <= 5)
        *first += "(" + std::to_string(x) + "," + std::to_string(y) + ") screen " + std::to_string(screen[at]) +
                  " " + std::to_string(screen[at + 1]) + " " + std::to_string(screen[at + 2]) + " want " +
                  std::to_string(want[0]) + " " + std::to_string(want[1]) + " " + std::to_string(want[2]) + "\n";
    }
  }
  return differences;
}

TEST(screenshot, frame_with_pattern_and_half_full_bar_reaches_the_screen_exactly) {
  temp_dir dir;
  vorl_frame* frame = new vorl_frame(NULL, wxID_ANY, "Quenvale Launcher", wxDefaultPosition,
                                     wxSize(frame_width, frame_height),
                                     wxFRAME_TOOL_WINDOW | wxCLIP_CHILDREN | wxWANTS_CHARS);
  pattern_window* pattern = new pattern_window(frame);
  vorl_progress_bar* bar = new vorl_progress_bar(pattern, wxID_ANY, "Downloader progress bar");
  bar->set_background_colour(32, 32, 32);
  bar->set_bar_colour(128, 128, 128);
  bar->set_size_and_position(10, 280, 460, 10);
  bar->set_value_no_refresh(50.0);
  wx_center_window(frame);
  EXPECT_EQ(frame->GetPosition(), wxPoint(720, 390));
  frame->Show();
  ASSERT_TRUE(pump_until([&] { return pattern->draws > 0 && bar->drawn_percent == 50.0; }, 10000));

  // The expected picture: the pattern, and over it the bar's 230 columns of
  // bar colour and 230 of background.
  vorl_bitmap expected_canvas(frame_width, frame_height);
  draw_pattern(&expected_canvas);
  std::vector<rgba> expected = all_pixels(expected_canvas);
  for (int y = 280; y < 290; ++y)
    for (int x = 10; x < 470; ++x)
      expected[static_cast<size_t>(y) * frame_width + x] = x < 240 ? rgba{128, 128, 128, 255} : rgba{32, 32, 32, 255};

  // Painting reaches the server asynchronously: capture until the picture
  // is complete, for at most about 15 seconds.
  const wxPoint origin = pattern->GetScreenPosition();
  EXPECT_EQ(origin, wxPoint(720, 390));
  ASSERT_GE(origin.x, 0);
  ASSERT_GE(origin.y, 0);
  ASSERT_LE(origin.x + frame_width, screen_width);
  ASSERT_LE(origin.y + frame_height, screen_height);
  int differences = -1;
  std::string first;
  for (int attempt = 0; attempt < 15 && differences != 0; ++attempt) {
    pump_events(attempt == 0 ? 200 : 1000);
    const std::vector<unsigned char> screen = capture_test_screen(dir.path());
    ASSERT_FALSE(screen.empty()) << "import could not capture " << test_display_name();
    first.clear();
    differences = count_differences(screen, origin, expected, &first);
  }
  EXPECT_EQ(differences, 0) << first;
  frame->Destroy();
  pump_events(50);
}

}  // namespace
