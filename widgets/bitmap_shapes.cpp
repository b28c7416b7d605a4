// The canvas's shapes: discs, plain and gradient rectangles, lines and filled
// polygons. Every size and distance is computed in 64 bits, so coordinates
// near the int limits clip like any others instead of wrapping around.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "support/log.h"
#include "widgets/bitmap.h"
#include "widgets/pixel_access.h"

namespace {

using i64 = std::int64_t;
// Products of two extents of a line (each up to 2^32) need more than 64 bits.
using i128 = __int128;

// Division rounding towards minus infinity; divisor > 0.
i128 floor_div(i128 a, i64 divisor) {
  const i128 q = a / divisor;
  return (a % divisor != 0 && a < 0) ? q - 1 : q;
}

void report_no_pixels(const char* message) {
  if (vorl_log_level > 1) vorl_debug_printf("%s", message);
}

i64 abs64(i64 v) { return v < 0 ? -v : v; }

// A rectangle with ordered, inclusive corners.
struct box {
  int x1, y1, x2, y2;
};

box ordered(int x1, int y1, int x2, int y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

bool outside(const box& b, int width, int height) {
  return b.x2 < 0 || b.y2 < 0 || b.x1 >= width || b.y1 >= height;
}

box clipped(const box& b, int width, int height) {
  return {std::max(b.x1, 0), std::max(b.y1, 0), std::min(b.x2, width - 1), std::min(b.y2, height - 1)};
}

// A colour ramp in 8.8 fixed point over span + 1 steps, one accumulator per
// component. Each drawn step first adds the step, so the ramp never reaches
// the second colour.
struct ramp {
  i64 step[3];
  i64 acc[3];

  ramp(const vorl_colour* first, const vorl_colour* second, i64 divisor) {
    const int a[3] = {first->r, first->g, first->b};
    const int b[3] = {second->r, second->g, second->b};
    for (int i = 0; i < 3; ++i) {
      // Multiplying by 256 is the shift by 8 without the undefined shift of
      // a negative component.
      step[i] = (static_cast<i64>(b[i]) * 256 - static_cast<i64>(a[i]) * 256) / divisor;
      acc[i] = static_cast<i64>(a[i]) * 256;
    }
  }
  void advance(i64 steps = 1) {
    for (int i = 0; i < 3; ++i) acc[i] += step[i] * steps;
  }
  // The current colour's component i as the byte that is stored.
  unsigned char byte(int i) const { return static_cast<unsigned char>(acc[i] >> 8); }
};

void set_ramp_colour(unsigned char* pixel, const ramp& colour) {
  pixel[0] = colour.byte(0);
  pixel[1] = colour.byte(1);
  pixel[2] = colour.byte(2);
}

}  // namespace

void vorl_bitmap::DrawFilledCircle(int cx, int cy, int r, const vorl_colour* colour) {
  vorl_pixel_access pixels(*this);
  if (!pixels.ok()) {
    report_no_pixels("Error in vorl_bitmap::DrawFilledCircle(), pixel data failed?\n");
    return;
  }
  const i64 radius = r < 0 ? 0 : r;
  const i64 width = pixels.width();
  const i64 height = pixels.height();
  if (cy - radius >= height || cy + radius < 0) return;
  const i64 first_row = std::max<i64>(cy - radius, 0);
  const i64 last_row = std::min<i64>(cy + radius, height - 1);
  // r(r + 1) instead of r squared makes small discs fuller: r = 1 is a
  // 3 x 3 square, r = 2 a 5 x 5 square without its corners.
  const i64 reach = radius * (radius + 1);
  for (i64 y = first_row; y <= last_row; ++y) {
    i64 d = reach - (y - cy) * (y - cy);
    if (d < 0) d = 0;
    // Single precision first, as the disc's edge has always been rounded.
    const i64 h = static_cast<i64>(std::sqrt(static_cast<double>(static_cast<float>(d))));
    i64 left = cx - h;
    i64 right = cx + h;
    if (right < 0 || left >= width) continue;
    left = std::max<i64>(left, 0);
    right = std::min<i64>(right, width - 1);
    vorl_bitmap_fill_span(colour, pixels.pixel(static_cast<int>(left), static_cast<int>(y)),
                          static_cast<int>(right - left + 1));
  }
}

void vorl_bitmap::DrawFilledRectangle(int x1, int y1, int x2, int y2, const vorl_colour* colour) {
  vorl_pixel_access pixels(*this);
  if (!pixels.ok()) {
    report_no_pixels("Error in vorl_bitmap::DrawFilledRectangle(), pixel data failed?\n");
    return;
  }
  box b = ordered(x1, y1, x2, y2);
  if (outside(b, pixels.width(), pixels.height())) return;
  b = clipped(b, pixels.width(), pixels.height());
  for (int y = b.y1; y <= b.y2; ++y) vorl_bitmap_fill_span(colour, pixels.pixel(b.x1, y), b.x2 - b.x1 + 1);
}

void vorl_bitmap::DrawXGradientRectangle(int x1, int y1, int x2, int y2, const vorl_colour* first,
                                         const vorl_colour* second) {
  vorl_pixel_access pixels(*this);
  if (!pixels.ok()) {
    report_no_pixels("Error in vorl_bitmap::DrawXGradientRectangle(), pixel data failed?\n");
    return;
  }
  box b = ordered(x1, y1, x2, y2);
  if (outside(b, pixels.width(), pixels.height())) return;
  // The step comes from the whole rectangle; columns clipped away on the
  // left do not advance the ramp, which starts at the first visible column.
  ramp colour(first, second, static_cast<i64>(b.x2) - b.x1 + 2);
  b = clipped(b, pixels.width(), pixels.height());
  for (int x = b.x1; x <= b.x2; ++x) {
    colour.advance();
    for (int y = b.y1; y <= b.y2; ++y) set_ramp_colour(pixels.pixel(x, y), colour);
  }
}

void vorl_bitmap::DrawYGradientRectangle(int x1, int y1, int x2, int y2, const vorl_colour* first,
                                         const vorl_colour* second) {
  vorl_pixel_access pixels(*this);
  if (!pixels.ok()) {
    report_no_pixels("Error in vorl_bitmap::DrawYGradientRectangle(), pixel data failed?\n");
    return;
  }
  box b = ordered(x1, y1, x2, y2);
  if (outside(b, pixels.width(), pixels.height())) return;
  ramp colour(first, second, static_cast<i64>(b.y2) - b.y1 + 2);
  b = clipped(b, pixels.width(), pixels.height());
  for (int y = b.y1; y <= b.y2; ++y) {
    colour.advance();
    for (int x = b.x1; x <= b.x2; ++x) set_ramp_colour(pixels.pixel(x, y), colour);
  }
}

void vorl_bitmap::DrawLine(int x1, int y1, int x2, int y2, const vorl_colour* colour) {
  if (x1 == x2 && y1 == y2) {
    SetPixel(x1, y1, colour);
    return;
  }
  const i64 dx = abs64(static_cast<i64>(x1) - x2);
  const i64 dy = abs64(static_cast<i64>(y1) - y2);
  const bool x_major = dx > dy;  // a tie walks along y
  // Walk from the end with the smaller major coordinate, so both orders of
  // the ends give the same pixels.
  int major_start = x_major ? x1 : y1, minor_start = x_major ? y1 : x1;
  int major_end = x_major ? x2 : y2, minor_end = x_major ? y2 : x2;
  if (major_start > major_end) {
    std::swap(major_start, major_end);
    std::swap(minor_start, minor_end);
  }
  const i64 major = x_major ? dx : dy;
  const i64 minor = x_major ? dy : dx;
  const int minor_step = minor_end > minor_start ? 1 : -1;
  if (!IsOk()) return;
  // Only the steps whose major coordinate lies on the canvas can set a pixel.
  // The walk starts at the first of them, with the error term and minor
  // coordinate it has there, so a line from far off the canvas costs no more
  // than its visible part. The error term stays in [0, major): after k steps
  // it has lost k * minor and gained major once per minor step.
  const i64 extent = x_major ? wxBitmap::GetWidth() : wxBitmap::GetHeight();
  const i64 first = std::max<i64>(major_start, 0);
  const i64 last = std::min<i64>(major_end, extent - 1);
  const i128 lost = static_cast<i128>(first - major_start) * minor - (major >> 1);
  const i64 minor_steps = lost > 0 ? static_cast<i64>((lost + major - 1) / major) : 0;
  i64 error = static_cast<i64>(static_cast<i128>(minor_steps) * major - lost);
  // 64 bits: after the last pixel the minor coordinate may step once past
  // the end, which may be the int limit.
  i64 m = minor_start + minor_steps * minor_step;
  for (i64 a = first; a <= last; ++a) {
    if (x_major)
      SetPixel(static_cast<int>(a), static_cast<int>(m), colour);
    else
      SetPixel(static_cast<int>(m), static_cast<int>(a), colour);
    error -= minor;
    if (error < 0) {
      error += major;
      m += minor_step;
    }
  }
}

void vorl_bitmap::DrawGradientLine(int x1, int y1, int x2, int y2, const vorl_colour* first,
                                   const vorl_colour* second) {
  const i64 dx = abs64(static_cast<i64>(x2) - x1);
  const i64 dy = abs64(static_cast<i64>(y2) - y1);
  const bool x_major = dx > dy;
  const i64 major = x_major ? dx : dy;
  const i64 minor = x_major ? dy : dx;
  ramp colour(first, second, major + 1);
  // Unlike DrawLine this walk always starts at (x1, y1), so the first pixel
  // has exactly the first colour.
  const int major_start = x_major ? x1 : y1, major_end = x_major ? x2 : y2;
  const int minor_start = x_major ? y1 : x1, minor_end = x_major ? y2 : x2;
  const int major_step = major_end >= major_start ? 1 : -1;
  const int minor_step = minor_end > minor_start ? 1 : (minor_end < minor_start ? -1 : 0);
  if (!IsOk()) return;
  i64 error = -(major / 2);
  i64 a = major_start;
  i64 m = minor_start;  // may step once past an end at the int limit
  i64 steps = major + 1;
  // As in DrawLine, the steps before the major coordinate reaches the canvas
  // are skipped in one go: the ramp advances by k steps, and the error term,
  // which stays in [-major, 0) once major is 2 or more, has gained k * minor
  // and lost major once per minor step. Lines of one or two pixels walk.
  const i64 extent = x_major ? wxBitmap::GetWidth() : wxBitmap::GetHeight();
  if (major >= 2) {
    const i64 first = major_step > 0 ? std::max<i64>(major_start, 0) : std::min<i64>(major_start, extent - 1);
    const i64 last = major_step > 0 ? std::min<i64>(major_end, extent - 1) : std::max<i64>(major_end, 0);
    if ((last - first) * major_step < 0) return;  // no step reaches the canvas
    const i64 skipped = (first - major_start) * major_step;
    const i128 gained = static_cast<i128>(error) + static_cast<i128>(skipped) * minor;
    const i64 minor_steps = static_cast<i64>(floor_div(gained, major) + 1);
    error = static_cast<i64>(gained - static_cast<i128>(minor_steps) * major);
    m += minor_steps * minor_step;
    a = first;
    colour.advance(skipped);
    steps = (last - first) * major_step + 1;
  }
  for (i64 i = 0; i < steps; ++i, a += major_step) {
    const int x = static_cast<int>(x_major ? a : m);
    const int y = static_cast<int>(x_major ? m : a);
    SetPixel(x, y, colour.byte(0), colour.byte(1), colour.byte(2));
    colour.advance();
    error += minor;
    if (error >= 0) {
      error -= major;
      m += minor_step;
    }
  }
}

namespace {

// One non-horizontal edge of a polygon being filled.
struct polygon_edge {
  i64 row;       // the row at which x applies
  i64 ymax;      // the lower end's row
  int started;   // 0 until the edge has been passed on its upper end's row
  double slope;  // x per row
  double x;
};

constexpr int polygon_edge_table_size = vorl_bitmap_polygon_max_points + 2;

// Stable by x: equal x keep their table order.
void sort_edges(polygon_edge* edges, int n) {
  for (int i = 0; i <= n - 2; ++i)
    for (int j = n - 2; j >= i; --j)
      if (edges[j].x > edges[j + 1].x) std::swap(edges[j], edges[j + 1]);
}

// x truncated towards zero; rounding drift cannot carry it past the int range.
int span_end(double x) {
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(x);
}

}  // namespace

void vorl_bitmap::DrawPolygon(int count, const vorl_point* points, int dx, int dy,
                              const vorl_colour* outline, const vorl_colour* fill) {
  if (count < 3) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Error in vorl_bitmap::DrawPolygon(), only got %d points, need a minimum of 3.\n",
                        count);
    return;
  }
  if (count > vorl_bitmap_polygon_max_points) {
    if (vorl_log_level > 0)
      vorl_debug_printf("Error in vorl_bitmap::DrawPolygon(), got %d points, max is %d.\n", count,
                        vorl_bitmap_polygon_max_points);
    return;
  }
  // A point moved beyond the int range cannot be drawn by the int line walk;
  // such a polygon lies (at least partly) absurdly far off any canvas and is
  // not drawn at all.
  vorl_point moved[vorl_bitmap_polygon_max_points];
  for (int i = 0; i < count; ++i) {
    const i64 x = static_cast<i64>(points[i].x) + dx;
    const i64 y = static_cast<i64>(points[i].y) + dy;
    if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) return;
    moved[i] = {static_cast<int>(x), static_cast<int>(y)};
  }

  polygon_edge edges[polygon_edge_table_size];
  int n = 0;
  i64 min_y = moved[count - 1].y;
  i64 max_y = min_y;
  for (int i = 0; i < count; ++i) {
    const vorl_point& a = moved[i == 0 ? count - 1 : i - 1];
    const vorl_point& b = moved[i];
    if (a.y == b.y) continue;
    const vorl_point& upper = a.y < b.y ? a : b;
    const vorl_point& lower = a.y < b.y ? b : a;
    edges[n++] = {upper.y, lower.y, 0,
                  static_cast<double>(static_cast<i64>(lower.x) - upper.x) /
                      static_cast<double>(static_cast<i64>(lower.y) - upper.y),
                  static_cast<double>(upper.x)};
    min_y = std::min<i64>(min_y, upper.y);
    max_y = std::max<i64>(max_y, lower.y);
  }
  sort_edges(edges, n);

  // Rows below the canvas can draw nothing and the outline does not depend
  // on the edge table, so the scan ends at the canvas's last row.
  const i64 last_row = std::min<i64>(max_y, static_cast<i64>(GetHeight()) - 1);
  const int width = GetWidth();
  for (i64 y = min_y; y <= last_row; ++y) {
    // Pairing: started edges reached on this row pair up left to right; an
    // edge takes no part on its upper end's row.
    const polygon_edge* left = nullptr;
    for (int i = 0; i < n; ++i) {
      polygon_edge& e = edges[i];
      if (e.row > y) continue;
      if (!e.started) {
        e.started = 1;
        continue;
      }
      if (!left) {
        left = &e;
        continue;
      }
      // The span is a horizontal line from xa to xb; only its pixels on the
      // canvas are set, the same ones the line walk would reach.
      int xa = span_end(left->x), xb = span_end(e.x);
      if (xa > xb) std::swap(xa, xb);
      if (y >= 0 && xb >= 0 && xa < width) {
        for (int x = std::max(xa, 0), end = std::min(xb, width - 1); x <= end; ++x)
          SetPixel(x, static_cast<int>(y), fill);
      }
      left = nullptr;
    }
    // Update: edges that end on this row leave; the others that have been
    // reached move down one row.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      polygon_edge e = edges[i];
      if (e.ymax < y + 1) continue;
      if (e.row < y + 1) {
        e.row = y + 1;
        e.x += e.slope;
      }
      edges[kept++] = e;
    }
    n = kept;
    sort_edges(edges, n);
  }

  for (int i = 0; i < count; ++i) {
    const vorl_point& a = moved[i];
    const vorl_point& b = moved[i == 0 ? count - 1 : i - 1];
    DrawLine(a.x, a.y, b.x, b.y, outline);
  }
}
