// The pixel canvas: the exact bytes each primitive leaves, clipping at every
// edge, which operations write alpha, and what happens without pixel access.
#include "widgets/bitmap.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "support/log.h"
#include "tests/common/log_capture.h"
#include "tests/widgets/canvas_probe.h"

namespace {

// Every canvas starts preset to this pixel. Its alpha of 40 differs from the 255 a new canvas
// gets, so a pixel that still reads 40 shows that an operation left alpha alone. Its red of 10
// marks untouched pixels in the red-only checks below.
const rgba base = {10, 20, 30, 40};
const vorl_colour fill_colour = {200, 100, 50};
// The outline colour differs from the fill in every component, so polygon pictures can tell an 'O'
// pixel from an 'f' pixel.
const vorl_colour outline_colour = {1, 2, 3};
// Black and white are the gradient ends. With them the red byte of a ramped pixel is the ramp
// position itself, which is why the gradient tests read red alone.
const vorl_colour black = {0, 0, 0};
const vorl_colour white = {255, 255, 255};

// '.' untouched, 'F' a whole pixel of the fill colour (alpha written 255),
// 'f' the fill colour with the alpha left as it was, 'O' the outline colour.
const std::map<char, rgba> legend = {{'.', base},
                                     {'F', {200, 100, 50, 255}},
                                     {'f', {200, 100, 50, 40}},
                                     {'O', {1, 2, 3, 40}}};

// One parameter of canvas_pictures. draw runs on an 8 x 8 canvas preset to base, and expected must
// equal picture(canvas, legend) exactly: eight rows of eight legend characters, each row ending in
// a newline.
struct picture_case {
  const char* name;
  std::function<void(vorl_bitmap&)> draw;
  std::string expected;  // 8 rows of 8
};

// gtest finds this overload by argument-dependent lookup and uses it to print a parameter in
// failure messages, so a failing case is shown by its name rather than by the bytes of its
// std::function.
void PrintTo(const picture_case& c, std::ostream* os) { *os << c.name; }

// The fixture has no state of its own; each test instance takes its whole case from GetParam().
class canvas_pictures : public testing::TestWithParam<picture_case> {};

TEST_P(canvas_pictures, leave_exactly_these_pixels) {
  vorl_bitmap canvas(8, 8);
  preset(canvas, base);
  // A pixel not shown in the legend would make picture() disagree with expected, so an unexpected
  // colour or alpha fails the case just as a misplaced pixel does.
  GetParam().draw(canvas);
  EXPECT_EQ(picture(canvas, legend), GetParam().expected);
}

// A namespace-scope pointer, so the captureless lambdas below can hand the fill colour to the
// canvas without capturing anything.
const vorl_colour* F = &fill_colour;

// The last argument turns each case's name into the test's suffix. gtest requires these names to
// be unique and made only of letters, digits and underscores, so a new case needs such a name.
INSTANTIATE_TEST_SUITE_P(
    primitives, canvas_pictures,
    testing::Values(
        picture_case{"disc_r0", [](vorl_bitmap& c) { c.DrawFilledCircle(3, 3, 0, F); },
                     "........\n........\n........\n...F....\n........\n........\n........\n........\n"},
        picture_case{"disc_negative_radius_is_one_pixel", [](vorl_bitmap& c) { c.DrawFilledCircle(3, 3, -5, F); },
                     "........\n........\n........\n...F....\n........\n........\n........\n........\n"},
        picture_case{"disc_r1_square", [](vorl_bitmap& c) { c.DrawFilledCircle(3, 3, 1, F); },
                     "........\n........\n..FFF...\n..FFF...\n..FFF...\n........\n........\n........\n"},
        picture_case{"disc_r2_without_corners", [](vorl_bitmap& c) { c.DrawFilledCircle(3, 3, 2, F); },
                     "........\n..FFF...\n.FFFFF..\n.FFFFF..\n.FFFFF..\n..FFF...\n........\n........\n"},
        picture_case{"disc_r3", [](vorl_bitmap& c) { c.DrawFilledCircle(3, 3, 3, F); },
                     "..FFF...\n.FFFFF..\nFFFFFFF.\nFFFFFFF.\nFFFFFFF.\n.FFFFF..\n..FFF...\n........\n"},
        picture_case{"disc_top_left_corner", [](vorl_bitmap& c) { c.DrawFilledCircle(0, 0, 2, F); },
                     "FFF.....\nFFF.....\nFF......\n........\n........\n........\n........\n........\n"},
        picture_case{"disc_bottom_right_corner", [](vorl_bitmap& c) { c.DrawFilledCircle(7, 7, 2, F); },
                     "........\n........\n........\n........\n........\n......FF\n.....FFF\n.....FFF\n"},
        picture_case{"disc_top_right_corner", [](vorl_bitmap& c) { c.DrawFilledCircle(8, -1, 2, F); },
                     "......FF\n.......F\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"disc_bottom_left_edge", [](vorl_bitmap& c) { c.DrawFilledCircle(-1, 8, 2, F); },
                     "........\n........\n........\n........\n........\n........\nF.......\nFF......\n"},
        picture_case{"disc_left_of_canvas", [](vorl_bitmap& c) { c.DrawFilledCircle(-2, 3, 1, F); },
                     "........\n........\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"disc_below_canvas", [](vorl_bitmap& c) { c.DrawFilledCircle(3, 10, 2, F); },
                     "........\n........\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"rectangle_corners_reversed", [](vorl_bitmap& c) { c.DrawFilledRectangle(5, 5, 2, 2, F); },
                     "........\n........\n..FFFF..\n..FFFF..\n..FFFF..\n..FFFF..\n........\n........\n"},
        picture_case{"rectangle_one_pixel", [](vorl_bitmap& c) { c.DrawFilledRectangle(3, 3, 3, 3, F); },
                     "........\n........\n........\n...F....\n........\n........\n........\n........\n"},
        picture_case{"rectangle_negative", [](vorl_bitmap& c) { c.DrawFilledRectangle(-5, -5, -1, -1, F); },
                     "........\n........\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"rectangle_past_right_and_bottom", [](vorl_bitmap& c) { c.DrawFilledRectangle(8, 8, 20, 20, F); },
                     "........\n........\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"rectangle_clipped_top_left", [](vorl_bitmap& c) { c.DrawFilledRectangle(-3, -3, 1, 0, F); },
                     "FF......\n........\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"rectangle_clipped_bottom_right", [](vorl_bitmap& c) { c.DrawFilledRectangle(6, 7, 100, 100, F); },
                     "........\n........\n........\n........\n........\n........\n........\n......FF\n"},
        picture_case{"rectangle_whole_int_range", [](vorl_bitmap& c) { c.DrawFilledRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX, F); },
                     "FFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\n"},
        picture_case{"disc_huge_radius_covers_all", [](vorl_bitmap& c) { c.DrawFilledCircle(0, 0, INT_MAX, F); },
                     "FFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\nFFFFFFFF\n"},
        picture_case{"disc_centre_at_int_limits", [](vorl_bitmap& c) {
                       // The disc's box reaches the canvas only at its corner (0, 0). That corner
                       // is about 1.41 * 2^31 from (INT_MIN, INT_MIN), beyond the radius, so
                       // nothing may be set. Centre minus radius and the squared distances must be
                       // worked out without wrapping.
                       c.DrawFilledCircle(INT_MIN, INT_MIN, INT_MAX, F);
                       // Here too only the corner reaches the canvas: INT_MAX - INT_MAX is 0, and
                       // (7, 7) lies about 1.41 * (INT_MAX - 7) from the centre, more than the
                       // radius.
                       c.DrawFilledCircle(INT_MAX, INT_MAX, INT_MAX, F);
                       // The box starts at INT_MAX - 5, far right of the canvas. Adding the radius
                       // to the centre must not wrap round to negative columns.
                       c.DrawFilledCircle(INT_MAX, 3, 5, F);
                     },
                     "........\n........\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"line_shallow", [](vorl_bitmap& c) { c.DrawLine(0, 0, 3, 1, F); },
                     "ff......\n..ff....\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"line_shallow_reversed", [](vorl_bitmap& c) { c.DrawLine(3, 1, 0, 0, F); },
                     "ff......\n..ff....\n........\n........\n........\n........\n........\n........\n"},
        picture_case{"line_steep", [](vorl_bitmap& c) { c.DrawLine(1, 0, 2, 3, F); },
                     ".f......\n.f......\n..f.....\n..f.....\n........\n........\n........\n........\n"},
        picture_case{"line_diagonal_tie_walks_y", [](vorl_bitmap& c) { c.DrawLine(5, 5, 2, 2, F); },
                     "........\n........\n..f.....\n...f....\n....f...\n.....f..\n........\n........\n"},
        picture_case{"line_anti_diagonal", [](vorl_bitmap& c) { c.DrawLine(0, 7, 7, 0, F); },
                     ".......f\n......f.\n.....f..\n....f...\n...f....\n..f.....\n.f......\nf.......\n"},
        picture_case{"line_one_pixel", [](vorl_bitmap& c) { c.DrawLine(4, 4, 4, 4, F); },
                     "........\n........\n........\n........\n....f...\n........\n........\n........\n"},
        picture_case{"line_clipped_per_pixel", [](vorl_bitmap& c) { c.DrawLine(-3, -3, 2, 2, F); },
                     "f.......\n.f......\n..f.....\n........\n........\n........\n........\n........\n"},
        picture_case{"line_past_every_edge", [](vorl_bitmap& c) {
                       // Each line runs 10 or more pixels past both edges but is clipped pixel by
                       // pixel. Only row 3 and column 5 are set, and the two lines share (5, 3).
                       c.DrawLine(-10, 3, 20, 3, F);
                       c.DrawLine(5, -10, 5, 20, F);
                     },
                     ".....f..\n.....f..\n.....f..\nffffffff\n.....f..\n.....f..\n.....f..\n.....f..\n"}),
    [](const testing::TestParamInfo<picture_case>& info) { return std::string(info.param.name); });

// ---- whole-canvas operations and single pixels -----------------------------

TEST(canvas, new_canvas_has_its_size_and_opaque_alpha) {
  // The two numbers are width then height. Every pixel of a new canvas must read alpha 255
  // whatever its colour.
  vorl_bitmap sized(7, 3);
  EXPECT_EQ(sized.GetWidth(), 7);
  EXPECT_EQ(sized.GetHeight(), 3);
  for (const rgba& p : all_pixels(sized)) EXPECT_EQ(p[3], 255);
  // A canvas built without a size is 16 x 16, again with opaque alpha.
  vorl_bitmap plain;
  EXPECT_EQ(plain.GetWidth(), 16);
  EXPECT_EQ(plain.GetHeight(), 16);
  for (const rgba& p : all_pixels(plain)) EXPECT_EQ(p[3], 255);
}

TEST(canvas, image_keeps_its_pixels_and_alpha) {
  wxImage image(2, 1);
  image.SetRGB(0, 0, 1, 2, 3);
  image.SetRGB(1, 0, 250, 251, 252);
  // SetAlpha needs the alpha channel that InitAlpha creates. Alphas of 0 and 128 show that
  // building the canvas from the image copies alpha as it is instead of making the canvas opaque.
  image.InitAlpha();
  image.SetAlpha(0, 0, 0);
  image.SetAlpha(1, 0, 128);
  vorl_bitmap from_image(image);
  EXPECT_EQ(pixel_at(from_image, 0, 0), (rgba{1, 2, 3, 0}));
  EXPECT_EQ(pixel_at(from_image, 1, 0), (rgba{250, 251, 252, 128}));
}

TEST(canvas, clear_alpha_touches_only_alpha) {
  vorl_bitmap canvas(3, 2);
  preset(canvas, base);
  // Colours stay 10, 20, 30 while alpha goes from 40 to 255 on every pixel.
  canvas.ClearAlpha();
  for (const rgba& p : all_pixels(canvas)) EXPECT_EQ(p, (rgba{10, 20, 30, 255}));
}

TEST(canvas, clear_writes_whole_pixels_with_the_low_bits_of_the_colour) {
  vorl_bitmap canvas(5, 4);
  preset(canvas, base);
  // Components outside 0..255 keep their low 8 bits. 263 gives 7, -1 gives 255 in two's
  // complement, and 300 gives 44 (300 - 256). Clear also writes alpha 255, unlike the drawing
  // primitives.
  const vorl_colour odd = {256 + 7, -1, 300};
  canvas.Clear(&odd);
  for (const rgba& p : all_pixels(canvas)) EXPECT_EQ(p, (rgba{7, 255, 44, 255}));
}

TEST(canvas, fill_span_writes_alpha_only_when_aligned) {
  // Four pixels plus one spare byte, so a two-pixel span started at bytes + 1 still ends inside
  // the array. alignas puts bytes itself on a 4-byte boundary, which the first and third calls
  // rely on.
  alignas(4) unsigned char bytes[4 * 4 + 1];
  std::memset(bytes, 9, sizeof bytes);
  vorl_bitmap_fill_span(&fill_colour, bytes, 2);
  // An aligned span writes two whole pixels with alpha 255 and stops before the ninth byte, which
  // keeps its 9.
  EXPECT_EQ(std::vector<int>(bytes, bytes + 9), (std::vector<int>{200, 100, 50, 255, 200, 100, 50, 255, 9}));

  std::memset(bytes, 9, sizeof bytes);
  vorl_bitmap_fill_span(&fill_colour, bytes + 1, 2);  // not on a 4-byte boundary
  // Misaligned, the pixel stride is still 4 bytes, but each fourth byte keeps its 9: only the
  // colour bytes are written.
  EXPECT_EQ(std::vector<int>(bytes, bytes + 10), (std::vector<int>{9, 200, 100, 50, 9, 200, 100, 50, 9, 9}));

  std::memset(bytes, 9, sizeof bytes);
  // A count of zero or below writes nothing, so all 17 bytes keep their 9.
  vorl_bitmap_fill_span(&fill_colour, bytes, 0);
  vorl_bitmap_fill_span(&fill_colour, bytes, -3);
  for (unsigned char b : bytes) EXPECT_EQ(b, 9);
}

TEST(canvas, set_pixel_writes_colour_only_and_ignores_points_outside) {
  vorl_bitmap canvas(4, 3);
  preset(canvas, base);
  canvas.SetPixel(3, 2, &fill_colour);
  // The integer overload keeps low bits as Clear does: 257 stores 1 and -2 stores 254.
  canvas.SetPixel(0, 0, 256 + 1, -2, 3);
  // Points just past each edge and at the int limits must be ignored without the bounds test
  // overflowing.
  const int outside[][2] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MAX, 0}};
  for (const auto& p : outside) canvas.SetPixel(p[0], p[1], &outline_colour);
  // SetPixel writes colour only: the alpha stays base's 40.
  EXPECT_EQ(pixel_at(canvas, 3, 2), (rgba{200, 100, 50, 40}));
  EXPECT_EQ(pixel_at(canvas, 0, 0), (rgba{1, 254, 3, 40}));
  int untouched = 0;
  for (const rgba& p : all_pixels(canvas)) untouched += p == base;
  // Only the two pixels set above changed, so 12 - 2 = 10 pixels still equal base.
  EXPECT_EQ(untouched, 4 * 3 - 2);
}

// ---- gradients -----------------------------------------------------------------

std::vector<int> row_reds(vorl_bitmap& canvas, int y) {
  // Returns the red byte of each pixel in row y, left to right. For black-to-white ramps red
  // carries the ramp value, and base's red of 10 marks pixels the ramp never reached.
  std::vector<int> out;
  for (int x = 0; x < canvas.GetWidth(); ++x) out.push_back(pixel_at(canvas, x, y)[0]);
  return out;
}

std::vector<int> column_reds(vorl_bitmap& canvas, int x) {
  // The same for column x, top to bottom.
  std::vector<int> out;
  for (int y = 0; y < canvas.GetHeight(); ++y) out.push_back(pixel_at(canvas, x, y)[0]);
  return out;
}

TEST(canvas_gradient, x_ramp_steps_before_each_column_and_never_reaches_the_end) {
  vorl_bitmap canvas(10, 2);
  preset(canvas, base);
  // Ten columns are ramped with step 65280 / 11 = 5934, where 65280 is 255 << 8. The step is added
  // before each column, so column k shows (k + 1) * 5934 >> 8: 23 for k = 0 and 231 for k = 9,
  // never 255.
  canvas.DrawXGradientRectangle(0, 0, 9, 0, &black, &white);
  EXPECT_EQ(row_reds(canvas, 0), (std::vector<int>{23, 46, 69, 92, 115, 139, 162, 185, 208, 231}));
  EXPECT_EQ(pixel_at(canvas, 9, 0), (rgba{231, 231, 231, 40}));  // alpha untouched
  EXPECT_EQ(row_reds(canvas, 1), std::vector<int>(10, 10));
}

TEST(canvas_gradient, clipped_columns_do_not_advance_the_ramp) {
  vorl_bitmap canvas(10, 1);
  preset(canvas, base);
  // Columns -5..4 are ten columns, so the step is 5934 as before. The five clipped columns are
  // skipped without stepping, so column 0 shows 23, not the 6 * 5934 >> 8 = 139 it would show if
  // they counted.
  canvas.DrawXGradientRectangle(-5, 0, 4, 0, &black, &white);
  EXPECT_EQ(row_reds(canvas, 0), (std::vector<int>{23, 46, 69, 92, 115, 10, 10, 10, 10, 10}));
}

TEST(canvas_gradient, first_colour_belongs_to_the_smaller_coordinate) {
  vorl_bitmap a(10, 1), b(10, 1);
  a.DrawXGradientRectangle(0, 0, 9, 0, &white, &black);
  b.DrawXGradientRectangle(9, 0, 0, 0, &white, &black);
  // 255 - k * 5934 / 256, k = 1..10
  EXPECT_EQ(row_reds(a, 0), (std::vector<int>{231, 208, 185, 162, 139, 115, 92, 69, 46, 23}));
  // Swapping the x coordinates must not swap the colours: the first colour always starts at the
  // smaller x.
  EXPECT_EQ(row_reds(b, 0), row_reds(a, 0));
}

TEST(canvas_gradient, one_column_gets_half_a_step) {
  vorl_bitmap canvas(3, 3);
  preset(canvas, base);
  canvas.DrawXGradientRectangle(1, 0, 1, 2, &black, &white);
  EXPECT_EQ(column_reds(canvas, 1), (std::vector<int>{127, 127, 127}));  // 65280 / 2 >> 8
  EXPECT_EQ(column_reds(canvas, 0), (std::vector<int>{10, 10, 10}));
}

TEST(canvas_gradient, y_ramp_runs_down_the_rows) {
  vorl_bitmap canvas(2, 10);
  preset(canvas, base);
  // The arguments are x1, y1, x2, y2, so this covers rows -5..9, 15 rows, with step 65280 / (15 +
  // 1). Row 9 shows 10 * 4080 >> 8 = 159.
  canvas.DrawYGradientRectangle(0, 9, 0, -5, &black, &white);
  // step 65280 / 16 = 4080 from row -5: the first visible row has one step
  EXPECT_EQ(column_reds(canvas, 0), (std::vector<int>{15, 31, 47, 63, 79, 95, 111, 127, 143, 159}));
  EXPECT_EQ(column_reds(canvas, 1), std::vector<int>(10, 10));
}

TEST(canvas_gradient, components_are_ramped_separately) {
  vorl_bitmap canvas(2, 1);
  const vorl_colour from = {0, 200, 100}, to = {255, 0, 100};
  // One row of two pixels, so each component steps by its own difference over 2. Red gives 32640
  // >> 8 = 127, green gives (51200 - 25600) >> 8 = 100, and blue has no difference. The canvas is
  // not preset, so alpha keeps the 255 of a new canvas.
  canvas.DrawYGradientRectangle(0, 0, 1, 0, &from, &to);
  // steps 65280 / 2, -51200 / 2, 0
  EXPECT_EQ(pixel_at(canvas, 0, 0), (rgba{127, 100, 100, 255}));
}

TEST(canvas_gradient, span_of_the_whole_int_range_does_not_overflow) {
  vorl_bitmap canvas(4, 1);
  // The span holds 2^32 columns, so the divisor 2^32 + 1 needs a type wider than int. In int it
  // would wrap.
  canvas.DrawXGradientRectangle(INT_MIN, 0, INT_MAX, 0, &black, &white);
  // 65280 / (2^32 + 1) is 0: every column keeps the first colour.
  EXPECT_EQ(row_reds(canvas, 0), (std::vector<int>{0, 0, 0, 0}));
}

// One gradient line in a table. points lists the pixels the walk must set, in walking order, and
// reds gives each one's expected red (equal green and blue).
struct gradient_line_case {
  const char* name;
  int x1, y1, x2, y2;
  std::vector<std::pair<int, int>> points;  // in walking order
  std::vector<int> reds;
};

TEST(canvas_gradient, lines_start_at_the_first_end_with_the_first_colour) {
  // A line divides 65280 by its pixel count and gives its first pixel the first colour unstepped.
  // Four pixels step 16320, showing 0, 63, 127 and 191; two pixels step 32640, showing 0 and 127.
  const gradient_line_case cases[] = {
      {"four_pixels", 0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {0, 63, 127, 191}},
      {"backwards", 3, 1, 0, 1, {{3, 1}, {2, 1}, {1, 1}, {0, 1}}, {0, 63, 127, 191}},
      {"two_across", 0, 0, 1, 0, {{0, 0}, {1, 0}}, {0, 127}},
      {"two_down", 0, 0, 0, 1, {{0, 0}, {0, 1}}, {0, 127}},
      {"one_pixel", 2, 2, 2, 2, {{2, 2}}, {0}},
      // The error term starts at -(major / 2): the minor step comes at once.
      {"steep", 0, 0, 1, 3, {{0, 0}, {1, 1}, {1, 2}, {1, 3}}, {0, 63, 127, 191}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorl_bitmap canvas(4, 4);
    preset(canvas, base);
    canvas.DrawGradientLine(c.x1, c.y1, c.x2, c.y2, &black, &white);
    int set = 0;
    for (size_t i = 0; i < c.points.size(); ++i) {
      const int v = c.reds[i];
      EXPECT_EQ(pixel_at(canvas, c.points[i].first, c.points[i].second), (rgba{v, v, v, 40}))
          << c.points[i].first << "," << c.points[i].second;
    }
    // Counting every changed pixel proves the walk set only the listed points and nothing else on
    // the canvas.
    for (const rgba& p : all_pixels(canvas)) set += !(p == base);
    EXPECT_EQ(set, static_cast<int>(c.points.size()));
  }
}

// ---- lines in every direction ---------------------------------------------------

TEST(canvas_line, every_direction_is_connected_and_independent_of_end_order) {
  // Ends from the centre of a 17 x 17 canvas in all eight octants, with
  // steep, shallow and diagonal slopes.
  const int ends[][2] = {{8, 2},  {8, 7},  {3, 8},  {-3, 8}, {-8, 7}, {-8, 2}, {-8, -2}, {-8, -7},
                         {-3, -8}, {3, -8}, {8, -7}, {8, -2}, {8, 8},  {-8, 8}, {-8, -8}, {8, -8},
                         {8, 0},  {-8, 0}, {0, 8},  {0, -8}};
  for (const auto& e : ends) {
    SCOPED_TRACE(testing::Message() << "to " << e[0] << "," << e[1]);
    // Each line starts at the centre of a 17 x 17 canvas and ends at the centre plus e, which
    // always lies on the canvas.
    const int x1 = 8, y1 = 8, x2 = 8 + e[0], y2 = 8 + e[1];
    vorl_bitmap forward(17, 17), backward(17, 17);
    preset(forward, base);
    preset(backward, base);
    forward.DrawLine(x1, y1, x2, y2, &fill_colour);
    backward.DrawLine(x2, y2, x1, y1, &fill_colour);
    // Drawing the same line with its ends swapped must set exactly the same pixels.
    EXPECT_EQ(all_pixels(forward), all_pixels(backward));

    const int major = std::max(std::abs(e[0]), std::abs(e[1]));
    // The comparison is strict, so a diagonal counts as y-major. For a diagonal either axis gives
    // the same check.
    const bool x_major = std::abs(e[0]) > std::abs(e[1]);
    std::vector<std::pair<int, int>> set;
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 17; ++x)
        if (pixel_at(forward, x, y) == (rgba{200, 100, 50, 40})) set.push_back({x, y});
    // A line sets one pixel per major-axis step, both ends included. ASSERT stops here because the
    // checks below pair neighbours by index.
    ASSERT_EQ(static_cast<int>(set.size()), major + 1);
    // One pixel per step of the major axis, each within one step of the
    // previous on the minor axis, both ends included.
    std::sort(set.begin(), set.end(), [&](auto a, auto b) {
      // Sorting along the major axis puts neighbouring steps next to each other, so the loop below
      // can check that the line has no gaps or jumps.
      return x_major ? a.first < b.first : a.second < b.second;
    });
    for (size_t i = 1; i < set.size(); ++i) {
      const int dmajor = x_major ? set[i].first - set[i - 1].first : set[i].second - set[i - 1].second;
      const int dminor = x_major ? set[i].second - set[i - 1].second : set[i].first - set[i - 1].first;
      EXPECT_EQ(dmajor, 1);
      EXPECT_LE(std::abs(dminor), 1);
    }
    // Both ends must be set, so the walk neither starts late nor stops short.
    EXPECT_NE(std::find(set.begin(), set.end(), std::make_pair(x1, y1)), set.end());
    EXPECT_NE(std::find(set.begin(), set.end(), std::make_pair(x2, y2)), set.end());
  }
}

TEST(canvas_line, extents_past_the_int_range_step_exactly_where_the_walk_does) {
  // Each walk is about 2^32 steps long, nearly all of them off the canvas.
  // Where the minor coordinate steps follows from the error term alone:
  // DrawLine from (INT_MIN, 0) to (INT_MAX, 1) steps after x = -1, and
  // DrawGradientLine from (INT_MAX, 2) to (INT_MIN, 3) after x = 1, so
  // neither end's row is the whole canvas row. A walk that wrapped around
  // or lost steps would set other pixels.
  const vorl_colour other = {7, 8, 9};
  // Two legends in one picture: 'f' for the DrawLine pixels and 'o' for the DrawGradientLine
  // pixels, both keeping alpha 40.
  const std::map<char, rgba> two = {{'.', base}, {'f', {200, 100, 50, 40}}, {'o', {7, 8, 9, 40}}};
  const struct {
    const char* name;
    std::function<void(vorl_bitmap&)> draw;
    const char* expected;
  } cases[] = {
      {"across_x",
       [&](vorl_bitmap& c) {
         c.DrawLine(INT_MIN, 0, INT_MAX, 1, &fill_colour);
         c.DrawGradientLine(INT_MAX, 2, INT_MIN, 3, &other, &other);
       },
       "....\nffff\n.ooo\no...\n"},
      {"across_y",
       [&](vorl_bitmap& c) {
         // The walks go up the whole int range of y. In column 1 the x step falls off the canvas,
         // while the gradient line moves from column 2 to column 3 between rows 0 and 1.
         c.DrawLine(1, INT_MAX, 2, INT_MIN, &fill_colour);
         c.DrawGradientLine(3, INT_MAX, 2, INT_MIN, &other, &other);
       },
       ".fo.\n.f.o\n.f.o\n.f.o\n"},
      {"from_the_far_left_and_back",
       [&](vorl_bitmap& c) {
         c.DrawLine(INT_MIN, 0, 3, 0, &fill_colour);
         // Both lines end on or cross the right edge, so each fills its whole row.
         c.DrawGradientLine(3, 2, INT_MIN, 2, &other, &other);
       },
       "ffff\n....\noooo\n....\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorl_bitmap canvas(4, 4);
    preset(canvas, base);
    c.draw(canvas);
    // Each case gets a fresh canvas, so the pixels of one case never show up in another case's
    // picture.
    EXPECT_EQ(picture(canvas, two), c.expected);
  }
}

TEST(canvas_line, long_walks_from_off_the_canvas_keep_their_ramp_and_error_term) {
  // A gradient line from x = -1000 reaches the canvas after 1000 steps:
  // black to white over 1011 pixels, step 65280 / 1011 = 64, so column x
  // shows (1000 + x) * 64 >> 8; the minor coordinate (one row per 202
  // columns, the first step after 101 of them) has moved 5 times by x = 0.
  vorl_bitmap canvas(11, 8);
  preset(canvas, base);
  canvas.DrawGradientLine(-1000, 0, 10, 5, &black, &white);
  for (int x = 0; x < 11; ++x) {
    // The expected ramp value at column x after 1000 + x steps of 64, written to all three
    // components.
    const int v = ((1000 + x) * 64 >> 8) & 255;
    EXPECT_EQ(pixel_at(canvas, x, 5), (rgba{v, v, v, 40})) << x;
  }
  int set = 0;
  for (const rgba& p : all_pixels(canvas)) set += !(p == base);
  // Eleven pixels are set, one per visible column, all on row 5. The minor coordinate reached its
  // last row before the walk entered the canvas.
  EXPECT_EQ(set, 11);

  // The same line walked by DrawLine from its far end: the error term
  // starts at 1010 / 2 and steps the row after every 202 columns.
  vorl_bitmap plain(11, 8);
  preset(plain, base);
  plain.DrawLine(10, 5, -1000, 0, &fill_colour);
  // Walked from the other end, DrawLine still keeps every visible column on row 5.
  for (int x = 0; x < 11; ++x) EXPECT_EQ(pixel_at(plain, x, 5), (rgba{200, 100, 50, 40})) << x;
}

// ---- glyphs and text --------------------------------------------------------------

// A glyph of the given size whose every G byte is coverage.
vorl_bitmap* make_glyph(int width, int height, int coverage) {
  // The caller owns the returned glyph. Every caller here puts it in a unique_ptr or a test_font.
  vorl_bitmap* glyph = new vorl_bitmap(width, height);
  preset(*glyph, {77, coverage, 77, 0});  // only G is read
  return glyph;
}

TEST(canvas_glyph, opaque_blend_truncates_and_zero_coverage_writes_background) {
  vorl_bitmap canvas(3, 1);
  preset(canvas, base);
  std::unique_ptr<vorl_bitmap> full(make_glyph(1, 1, 255)), none(make_glyph(1, 1, 0)),
      half(make_glyph(1, 1, 128));
  const vorl_colour bg = {10, 20, 30};
  // Full coverage gives 255 * 255 / 256 = 254 for white, not 255. The opaque blend truncates, and
  // alpha stays at base's 40.
  canvas.DrawTextGlyph(full.get(), 0, 0, &white, &black);
  // Zero coverage still writes: the pixel takes the background colour.
  canvas.DrawTextGlyph(none.get(), 1, 0, &fill_colour, &bg);
  canvas.DrawTextGlyph(half.get(), 2, 0, &fill_colour, &bg);
  EXPECT_EQ(pixel_at(canvas, 0, 0), (rgba{254, 254, 254, 40}));
  EXPECT_EQ(pixel_at(canvas, 1, 0), (rgba{10, 20, 30, 40}));
  // (200*128 + 10*127) / 256, (100*128 + 20*127) / 256, (50*128 + 30*127) / 256
  EXPECT_EQ(pixel_at(canvas, 2, 0), (rgba{104, 59, 39, 40}));

  // Components far outside 0..255 blend without overflow; the low 8 bits of
  // (c * 128 + bg * 127) / 256, truncated towards zero, are stored.
  const vorl_colour extreme = {INT_MAX, INT_MIN, 1000};
  canvas.DrawTextGlyph(half.get(), 2, 0, &extreme, &bg);
  EXPECT_EQ(pixel_at(canvas, 2, 0), (rgba{4, 10, 2, 40}));
}

// Zero coverage leaves the pixel alone. Half coverage blends with the canvas's own colour, 10, 20,
// 30, which equals the bg of the test above, so the numbers match 104, 59, 39.
TEST(canvas_glyph, transparent_blend_reads_the_canvas_and_skips_zero_coverage) {
  vorl_bitmap canvas(2, 1);
  preset(canvas, base);
  std::unique_ptr<vorl_bitmap> none(make_glyph(1, 1, 0)), half(make_glyph(1, 1, 128));
  canvas.DrawTextGlyphTransparent(none.get(), 0, 0, &fill_colour);
  canvas.DrawTextGlyphTransparent(half.get(), 1, 0, &fill_colour);
  EXPECT_EQ(pixel_at(canvas, 0, 0), base);
  EXPECT_EQ(pixel_at(canvas, 1, 0), (rgba{104, 59, 39, 40}));
}

TEST(canvas_glyph, glyphs_are_clipped_at_every_edge) {
  std::unique_ptr<vorl_bitmap> glyph(make_glyph(3, 3, 255));
  const struct {
    int x, y;
    const char* expected;
  } cases[] = {
      {-2, -2, "f...\n....\n....\n"},
      {3, 1, "....\n...f\n...f\n"},
      {-1, 2, "....\n....\nff..\n"},
      {INT_MIN, INT_MIN, "....\n....\n....\n"},
      {INT_MAX, 0, "....\n....\n....\n"},
      {0, INT_MAX, "....\n....\n....\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    vorl_bitmap canvas(4, 3);
    preset(canvas, base);
    // A 3 x 3 glyph at (-2, -2) keeps only its bottom-right pixel at (0, 0), and at (3, 1) only
    // its left column. Offsets at the int limits must be rejected without offset + size wrapping
    // round onto the canvas.
    canvas.DrawTextGlyph(glyph.get(), c.x, c.y, &fill_colour, &black);
    // full coverage: 200*255/256 = 199, 100*255/256 = 99, 50*255/256 = 49
    EXPECT_EQ(picture(canvas, {{'.', base}, {'f', {199, 99, 49, 40}}}), c.expected);
  }
}

// A font with 'A' (2 x 1, full coverage) and 'B' (3 x 2, full coverage).
struct test_font {
  // = {} leaves every other glyph pointer null. The text walk draws nothing for such a character
  // and does not advance.
  vorl_bitmap_font font = {};
  // The unique_ptrs own the glyphs, and font keeps raw pointers to them, valid only while this
  // test_font lives.
  std::unique_ptr<vorl_bitmap> a{make_glyph(2, 1, 255)}, b{make_glyph(3, 2, 255)};
  test_font() {
    font.glyph['A'] = a.get();
    font.glyph['B'] = b.get();
  }
};

TEST(canvas_text, glyphs_follow_each_other_and_high_bytes_reuse_low_glyphs) {
  test_font f;
  vorl_bitmap canvas(8, 2);
  preset(canvas, base);
  // 0xC1 is drawn with the glyph of 'A'; 'z' has no glyph and moves nothing.
  canvas.DrawText(&f.font, "B\xC1zA", 0, 0, &white, &black);
  EXPECT_EQ(picture(canvas, {{'.', base}, {'w', {254, 254, 254, 40}}}), "wwwwwww.\nwww.....\n");
}

TEST(canvas_text, transparent_text_uses_the_same_walk) {
  test_font f;
  vorl_bitmap canvas(8, 2);
  preset(canvas, base);
  // Starting at x = 1: A at columns 1..2, 'z' adding nothing, then B at columns 3..5 of both rows.
  canvas.DrawTextTransparent(&f.font, "AzB", 1, 0, &white);
  EXPECT_EQ(picture(canvas, {{'.', base}, {'w', {254, 254, 254, 40}}}), ".wwwww..\n...www..\n");
}

TEST(canvas_text, start_beyond_the_canvas_returns_at_once) {
  // A glyph without pixel access shows whether the glyph was drawn at all.
  vorl_bitmap opaque = bitmap_without_alpha(1, 1);
  vorl_bitmap_font font = {};
  font.glyph['x'] = &opaque;
  vorl_bitmap canvas(4, 3);
  // Captures log output at verbosity 2, where the pixel-access errors are written.
  log_capture log(2);
  canvas.DrawText(&font, "x", 4, 0, &white, &black);  // x == width: processed, clipped
  EXPECT_EQ(log.text(), "Error in vorl_bitmap::DrawTextGlyph(), pixel data src failed?\n");
  log.clear();
  // Starts past the width or the height, and a null string, return before any glyph is drawn, so
  // nothing is logged.
  canvas.DrawText(&font, "x", 5, 0, &white, &black);
  canvas.DrawText(&font, "x", 0, 4, &white, &black);
  canvas.DrawText(&font, nullptr, 0, 0, &white, &black);
  canvas.DrawTextTransparent(&font, "x", 5, 0, &white);
  EXPECT_EQ(log.text(), "");
  // A start equal to the height is still processed, as x == width was above. Only a start beyond
  // the size returns at once.
  canvas.DrawTextTransparent(&font, "x", 0, 3, &white);  // y == height: processed
  EXPECT_EQ(log.text(), "Error in vorl_bitmap::DrawTextGlyphTransparent(), pixel data src failed?\n");
}

TEST(canvas_text, extent_sums_widths_and_takes_the_last_height) {
  test_font f;
  vorl_bitmap canvas(1, 1);
  int w = -1, h = -1;
  // Widths add up: 3 + 2 = 5. The height is that of the last glyph drawn, A's 1, not B's 2.
  canvas.GetTextExtent(&f.font, "BA", &w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 1);  // the last glyph's, not the tallest
  // 2 + 0 + 3 + 2 = 7: 'z' adds nothing, and 0xC1 measures as 'A', which also gives the last
  // height.
  canvas.GetTextExtent(&f.font, "AzB\xC1", &w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 1);
  canvas.GetTextExtent(&f.font, "", &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  w = 11, h = 12;
  // A null string leaves both outputs as they were, 11 and 12.
  canvas.GetTextExtent(&f.font, nullptr, &w, &h);
  EXPECT_EQ(w, 11);
  EXPECT_EQ(h, 12);
  // A null font sets both outputs to zero.
  canvas.GetTextExtent(nullptr, "AB", &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(canvas_text, null_font_glyph_and_source_draw_nothing) {
  vorl_bitmap canvas(3, 3);
  preset(canvas, base);
  // Null font, glyph or source pointers draw nothing and leave every pixel at base.
  canvas.DrawText(nullptr, "A", 0, 0, &white, &black);
  canvas.DrawTextTransparent(nullptr, "A", 0, 0, &white);
  canvas.DrawTextGlyph(nullptr, 0, 0, &white, &black);
  canvas.DrawTextGlyphTransparent(nullptr, 0, 0, &white);
  canvas.DrawBitmapIgnoreAlpha(nullptr, 0, 0);
  canvas.DrawBitmapUseAlpha(nullptr, 0, 0);
  for (const rgba& p : all_pixels(canvas)) EXPECT_EQ(p, base);
}

// ---- blits ---------------------------------------------------------------------------

TEST(canvas_blit, ignore_alpha_copies_whole_pixels_clipped) {
  vorl_bitmap source(2, 2);
  put_pixel(source, 0, 0, {1, 2, 3, 4});
  put_pixel(source, 1, 0, {5, 6, 7, 8});
  put_pixel(source, 0, 1, {9, 10, 11, 12});
  put_pixel(source, 1, 1, {13, 14, 15, 16});
  vorl_bitmap canvas(3, 3);
  preset(canvas, base);
  // Placed at (2, -1), only the source's lower-left pixel lands on the canvas, at (2, 0). It is
  // copied whole, alpha 12 included.
  canvas.DrawBitmapIgnoreAlpha(&source, 2, -1);
  EXPECT_EQ(pixel_at(canvas, 2, 0), (rgba{9, 10, 11, 12}));
  int untouched = 0;
  for (const rgba& p : all_pixels(canvas)) untouched += p == base;
  // Nine pixels less the one copied.
  EXPECT_EQ(untouched, 8);
}

TEST(canvas_blit, use_alpha_multiplies_and_never_reads_the_canvas) {
  vorl_bitmap source(3, 1);
  put_pixel(source, 0, 0, {255, 255, 255, 255});
  put_pixel(source, 1, 0, {200, 100, 50, 0});
  put_pixel(source, 2, 0, {200, 100, 50, 128});
  vorl_bitmap canvas(3, 1);
  preset(canvas, base);
  // Each colour byte becomes source * alpha / 256, truncated. 255 * 255 gives 254 and 200 * 128
  // gives 100. Alpha 0 writes black instead of keeping base, which shows the canvas is not read.
  // Alpha stays 40.
  canvas.DrawBitmapUseAlpha(&source, 0, 0);
  EXPECT_EQ(pixel_at(canvas, 0, 0), (rgba{254, 254, 254, 40}));
  EXPECT_EQ(pixel_at(canvas, 1, 0), (rgba{0, 0, 0, 40}));
  EXPECT_EQ(pixel_at(canvas, 2, 0), (rgba{100, 50, 25, 40}));
}

TEST(canvas_blit, offsets_at_the_int_limits_draw_nothing) {
  vorl_bitmap source(4, 4);
  preset(source, {1, 2, 3, 255});
  vorl_bitmap canvas(3, 3);
  preset(canvas, base);
  // Besides the int limits, (-4, 0) ends the 4-wide source at column -1 and (3, 0) starts it at
  // column 3, the width. Both lie just off the canvas.
  const int offsets[][2] = {{INT_MIN, 0}, {INT_MAX, 0}, {0, INT_MIN}, {0, INT_MAX},
                            {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {-4, 0}, {3, 0}};
  for (const auto& o : offsets) {
    canvas.DrawBitmapIgnoreAlpha(&source, o[0], o[1]);
    canvas.DrawBitmapUseAlpha(&source, o[0], o[1]);
  }
  for (const rgba& p : all_pixels(canvas)) EXPECT_EQ(p, base);
}

TEST(canvas_blit, a_source_larger_than_the_canvas_covers_it) {
  vorl_bitmap source(5, 5);
  preset(source, {1, 2, 3, 255});
  vorl_bitmap canvas(3, 3);
  preset(canvas, base);
  // The 5 x 5 source covers the canvas. With alpha 255, 1, 2, 3 become 1 * 255 / 256 = 0, then 1
  // and 2.
  canvas.DrawBitmapUseAlpha(&source, -1, -2);
  for (const rgba& p : all_pixels(canvas)) EXPECT_EQ(p, (rgba{0, 1, 2, 40}));
}

// ---- bitmaps without pixel access ---------------------------------------------------

TEST(canvas_without_alpha, every_operation_draws_nothing_and_logs_only_when_verbose) {
  struct op_case {
    // The exact text logged at verbosity 2. It is empty for the operations that fail without a
    // word.
    const char* message;  // everything written at level 2
    std::function<void(vorl_bitmap&)> run;
  };
  test_font f;
  const vorl_point triangle[] = {{0, 0}, {3, 0}, {0, 3}};
  const op_case ops[] = {
      {"Error in vorl_bitmap::ClearAlpha(), pixel data failed?\n", [](vorl_bitmap& b) { b.ClearAlpha(); }},
      {"Error in vorl_bitmap::Clear(), pixel data failed?\n", [](vorl_bitmap& b) { b.Clear(&white); }},
      {"Error in vorl_bitmap::DrawTextGlyph(), pixel data dest failed?\n",
       [&](vorl_bitmap& b) { b.DrawTextGlyph(f.a.get(), 0, 0, &white, &black); }},
      {"Error in vorl_bitmap::DrawTextGlyphTransparent(), pixel data dest failed?\n",
       [&](vorl_bitmap& b) { b.DrawTextGlyphTransparent(f.a.get(), 0, 0, &white); }},
      {"Error in vorl_bitmap::DrawBitmapIgnoreAlpha(), pixel data dest failed?\n",
       [&](vorl_bitmap& b) { b.DrawBitmapIgnoreAlpha(f.a.get(), 0, 0); }},
      {"Error in vorl_bitmap::DrawBitmapUseAlpha(), pixel data dest failed?\n",
       [&](vorl_bitmap& b) { b.DrawBitmapUseAlpha(f.a.get(), 0, 0); }},
      {"Error in vorl_bitmap::DrawFilledCircle(), pixel data failed?\n",
       [](vorl_bitmap& b) { b.DrawFilledCircle(1, 1, 1, &white); }},
      {"Error in vorl_bitmap::DrawFilledRectangle(), pixel data failed?\n",
       [](vorl_bitmap& b) { b.DrawFilledRectangle(0, 0, 3, 3, &white); }},
      {"Error in vorl_bitmap::DrawXGradientRectangle(), pixel data failed?\n",
       [](vorl_bitmap& b) { b.DrawXGradientRectangle(0, 0, 3, 3, &white, &black); }},
      {"Error in vorl_bitmap::DrawYGradientRectangle(), pixel data failed?\n",
       [](vorl_bitmap& b) { b.DrawYGradientRectangle(0, 0, 3, 3, &white, &black); }},
      {"", [](vorl_bitmap& b) { b.SetPixel(1, 1, &white); }},
      {"", [](vorl_bitmap& b) { b.DrawLine(0, 0, 3, 3, &white); }},
      {"", [](vorl_bitmap& b) { b.DrawGradientLine(0, 0, 3, 3, &white, &black); }},
      {"", [&](vorl_bitmap& b) { b.DrawPolygon(3, triangle, 0, 0, &white, &white); }},
      // Text reaches the glyph draw, which reports the destination per glyph.
      {"Error in vorl_bitmap::DrawTextGlyph(), pixel data dest failed?\n"
       "Error in vorl_bitmap::DrawTextGlyph(), pixel data dest failed?\n",
       [&](vorl_bitmap& b) { b.DrawText(&f.font, "AB", 0, 0, &white, &black); }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.message);
    // An image made without InitAlpha gives a canvas with no alpha channel, so every pixel
    // operation on it lacks pixel access.
    wxImage image(4, 4);
    image.SetRGB(wxRect(0, 0, 4, 4), 9, 8, 7);
    vorl_bitmap opaque(image);
    {
      log_capture quiet(1);
      // At verbosity 1 no operation may log anything.
      op.run(opaque);
      EXPECT_EQ(quiet.text(), "");
    }
    log_capture verbose(2);
    // The operation runs a second time on the same canvas, now at verbosity 2. After both runs the
    // pixels must still be 9, 8, 7.
    op.run(opaque);
    EXPECT_EQ(verbose.text(), op.message);
    const wxImage after = opaque.ConvertToImage();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) ASSERT_EQ(after.GetRed(x, y) * 65536 + after.GetGreen(x, y) * 256 + after.GetBlue(x, y), 0x090807);
  }
}

TEST(canvas_without_alpha, a_source_without_alpha_is_reported_and_leaves_the_canvas) {
  vorl_bitmap opaque = bitmap_without_alpha(2, 2);
  vorl_bitmap canvas(3, 3);
  preset(canvas, base);
  log_capture log(2);
  // The source, not the destination, lacks pixel access here. Each call logs "src failed" and
  // leaves the canvas at base.
  canvas.DrawTextGlyph(&opaque, 0, 0, &white, &black);
  canvas.DrawTextGlyphTransparent(&opaque, 0, 0, &white);
  canvas.DrawBitmapIgnoreAlpha(&opaque, 0, 0);
  canvas.DrawBitmapUseAlpha(&opaque, 0, 0);
  EXPECT_EQ(log.text(),
            "Error in vorl_bitmap::DrawTextGlyph(), pixel data src failed?\n"
            "Error in vorl_bitmap::DrawTextGlyphTransparent(), pixel data src failed?\n"
            "Error in vorl_bitmap::DrawBitmapIgnoreAlpha(), pixel data src failed?\n"
            "Error in vorl_bitmap::DrawBitmapUseAlpha(), pixel data src failed?\n");
  for (const rgba& p : all_pixels(canvas)) EXPECT_EQ(p, base);
}

// ---- polygons --------------------------------------------------------------------------

const std::map<char, rgba> polygon_legend = {{'.', base}, {'f', {200, 100, 50, 40}}, {'O', {1, 2, 3, 40}}};

// Draws the points, moved by (dx, dy), on a fresh canvas preset to base: outline in
// outline_colour, fill in fill_colour. Returns the picture with 'O' for outline and 'f' for fill.
std::string polygon_picture(int width, int height, const std::vector<vorl_point>& points, int dx = 0,
                            int dy = 0) {
  vorl_bitmap canvas(width, height);
  preset(canvas, base);
  canvas.DrawPolygon(static_cast<int>(points.size()), points.data(), dx, dy, &outline_colour, &fill_colour);
  return picture(canvas, polygon_legend);
}

TEST(canvas_polygon, square_fills_below_its_top_row_and_outlines_over_the_fill) {
  // Corners 0 and 10 are both drawn: the outline covers columns and rows 0..10 (11 pixels), and
  // the fill covers rows 1..9 inside it.
  const std::string pic = polygon_picture(12, 12, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_EQ(pic,
            "OOOOOOOOOOO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OfffffffffO.\n"
            "OOOOOOOOOOO.\n"
            "............\n");
}

TEST(canvas_polygon, points_are_moved_and_clipped) {
  // Moved to -7..3 across and -8..2 down, the outline shows as column 3 and row 2, and the fill as
  // columns 0..2 of rows 0 and 1.
  EXPECT_EQ(polygon_picture(6, 4, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, -7, -8),
            "fffO..\nfffO..\nOOOO..\n......\n");
  // Moved beyond the int range: nothing is drawn.
  EXPECT_EQ(polygon_picture(3, 2, {{0, 0}, {10, 0}, {10, 10}}, INT_MAX, 0), "...\n...\n");
  // Moving the points by INT_MAX or INT_MIN would push them past the int range. The whole polygon
  // is then dropped.
  EXPECT_EQ(polygon_picture(3, 2, {{0, 0}, {10, 0}, {10, 10}}, 0, INT_MIN), "...\n...\n");
}

TEST(canvas_polygon, spike_gets_no_span_on_its_top_row) {
  // Apex (5, 0): both edges start there and take part from row 1; the fill
  // fills between the truncated edge positions, the outline goes over it.
  EXPECT_EQ(polygon_picture(11, 8, {{5, 0}, {10, 6}, {0, 6}}),
            ".....O.....\n"
            "....OfO....\n"
            "...OfffO...\n"
            "..fOfffO...\n"
            ".fOfffffO..\n"
            "fOfffffffO.\n"
            "OOOOOOOOOOO\n"
            "...........\n");
}

TEST(canvas_polygon, a_hole_stays_empty_by_the_even_odd_rule) {
  // Outer square, a bridge to the inner square, the inner square the other
  // way round and back along the bridge.
  const std::vector<vorl_point> ring = {{0, 0},  {12, 0}, {12, 12}, {0, 12}, {0, 0},
                                        {4, 4},  {4, 8},  {8, 8},   {8, 4},  {4, 4}};
  vorl_bitmap canvas(13, 13);
  preset(canvas, base);
  // Even-odd filling: a pixel inside both squares is crossed by edges an even number of times, so
  // it stays empty. The shared bridge edges cancel each other.
  canvas.DrawPolygon(static_cast<int>(ring.size()), ring.data(), 0, 0, &outline_colour, &fill_colour);
  EXPECT_EQ(pixel_at(canvas, 6, 6), base);      // inside the hole
  EXPECT_EQ(pixel_at(canvas, 5, 7), base);
  EXPECT_EQ(pixel_at(canvas, 2, 6), (rgba{200, 100, 50, 40}));  // the ring
  EXPECT_EQ(pixel_at(canvas, 10, 6), (rgba{200, 100, 50, 40}));
  EXPECT_EQ(pixel_at(canvas, 6, 10), (rgba{200, 100, 50, 40}));
  EXPECT_EQ(pixel_at(canvas, 4, 6), (rgba{1, 2, 3, 40}));      // the hole's outline
}

TEST(canvas_polygon, point_count_limits) {
  std::vector<vorl_point> many(1001);
  // A zigzag that stays on a 4-row band: the fill covers the canvas's rows
  // 1..3 between the first and the last column.
  for (int i = 0; i < 1001; ++i) many[i] = {i / 2, (i % 2) ? 3 : 0};
  // The 1000th point, the last one the accepted call reads, becomes (0, 3) instead of (499, 3).
  many[999] = {0, 3};
  {
    log_capture log(1);
    vorl_bitmap canvas(4, 4);
    preset(canvas, base);
    // Fewer than 3 points, more than 1000, and a negative count are each refused with a logged
    // message, and nothing is drawn.
    canvas.DrawPolygon(2, many.data(), 0, 0, &outline_colour, &fill_colour);
    canvas.DrawPolygon(1001, many.data(), 0, 0, &outline_colour, &fill_colour);
    canvas.DrawPolygon(-1, many.data(), 0, 0, &outline_colour, &fill_colour);
    EXPECT_EQ(log.text(),
              "Error in vorl_bitmap::DrawPolygon(), only got 2 points, need a minimum of 3.\n"
              "Error in vorl_bitmap::DrawPolygon(), got 1001 points, max is 1000.\n"
              "Error in vorl_bitmap::DrawPolygon(), only got -1 points, need a minimum of 3.\n");
    for (const rgba& p : all_pixels(canvas)) EXPECT_EQ(p, base);
  }
  {
    // At verbosity 0 the same refusal writes nothing.
    log_capture silent(0);
    vorl_bitmap canvas(4, 4);
    canvas.DrawPolygon(2, many.data(), 0, 0, &outline_colour, &fill_colour);
    EXPECT_EQ(silent.text(), "");
  }
  log_capture log(1);
  vorl_bitmap canvas(4, 4);
  preset(canvas, base);
  // Exactly 1000 points are accepted without a message.
  canvas.DrawPolygon(1000, many.data(), 0, 0, &outline_colour, &fill_colour);
  EXPECT_EQ(log.text(), "");
  int drawn = 0;
  for (const rgba& p : all_pixels(canvas)) drawn += !(p == base);
  // Outline and fill together change all 16 pixels of the 4 x 4 canvas.
  EXPECT_EQ(drawn, 16);
}

// ---- copies ----------------------------------------------------------------------------

TEST(canvas_copy, copies_never_share_pixels) {
  vorl_bitmap source(3, 2);
  preset(source, base);
  // The copy gets its own pixels. Clearing it must leave the source at base.
  vorl_bitmap copy(source);
  EXPECT_EQ(all_pixels(copy), all_pixels(source));
  copy.Clear(&fill_colour);
  for (const rgba& p : all_pixels(source)) EXPECT_EQ(p, base);

  vorl_bitmap assigned(1, 1);
  // Assignment takes the source's size (3 wide, not 1) and its own copy of the pixels.
  assigned = source;
  EXPECT_EQ(assigned.GetWidth(), 3);
  assigned.Clear(&fill_colour);
  for (const rgba& p : all_pixels(source)) EXPECT_EQ(p, base);

  vorl_bitmap& same = source;
  // Self-assignment through a reference must leave the pixels as they were.
  source = same;
  for (const rgba& p : all_pixels(source)) EXPECT_EQ(p, base);
}

}  // namespace
