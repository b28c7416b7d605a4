// Canvas lines whose extent does not fit in an int: the walks are long (one
// step per pixel, about 2^31 of them) but must not wrap around and must set
// only the pixels that lie on the canvas.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/widgets/canvas_probe.h"
#include "widgets/bitmap.h"

namespace {

std::vector<int> row_reds(vorl_bitmap& canvas, int y) {
  std::vector<int> out;
  for (int x = 0; x < canvas.GetWidth(); ++x) out.push_back(pixel_at(canvas, x, y)[0]);
  return out;
}

TEST(canvas_line_limits, extents_past_the_int_range_set_only_pixels_on_the_canvas) {
  const vorl_colour fill = {200, 100, 50}, white = {255, 255, 255};
  vorl_bitmap canvas(4, 4);
  preset(canvas, {10, 20, 30, 40});
  canvas.DrawLine(INT_MIN, 0, 3, 0, &fill);
  canvas.DrawGradientLine(3, 2, INT_MIN, 2, &white, &white);
  EXPECT_EQ(row_reds(canvas, 0), (std::vector<int>{200, 200, 200, 200}));
  EXPECT_EQ(row_reds(canvas, 1), (std::vector<int>{10, 10, 10, 10}));
  EXPECT_EQ(row_reds(canvas, 2), (std::vector<int>{255, 255, 255, 255}));
}

}  // namespace
