// Test access to a canvas's bytes through the toolkit's raw pixel access.
#include "tests/widgets/canvas_probe.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/rawbmp.h>

namespace {

// The iterator starts at the first pixel, rows lie GetRowStride() bytes apart and each pixel takes
// 4 bytes, so pixel (2, 1) sits at one stride plus 8 bytes.
unsigned char* pixel_pointer(wxAlphaPixelData& data, int x, int y) {
  wxAlphaPixelData::Iterator it(data);
  return it.m_ptr + y * data.GetRowStride() + 4 * x;
}

}  // namespace

// Each pixel goes through put_pixel, which opens pixel access anew every time.
void preset(vorl_bitmap& canvas, const rgba& value) {
  for (int y = 0; y < canvas.GetHeight(); ++y)
    for (int x = 0; x < canvas.GetWidth(); ++x) put_pixel(canvas, x, y, value);
}

rgba pixel_at(vorl_bitmap& canvas, int x, int y) {
  wxAlphaPixelData data(canvas);
  if (!data) {
    ADD_FAILURE() << "no pixel access";
    // Values of -1 match no byte a real pixel can hold, so such a result equals no legend entry
    // and no expected pixel.
    return {-1, -1, -1, -1};
  }
  const unsigned char* p = pixel_pointer(data, x, y);
  // The four bytes come back in memory order.
  return {p[0], p[1], p[2], p[3]};
}

void put_pixel(vorl_bitmap& canvas, int x, int y, const rgba& value) {
  wxAlphaPixelData data(canvas);
  if (!data) {
    ADD_FAILURE() << "no pixel access";
    return;
  }
  unsigned char* p = pixel_pointer(data, x, y);
  // The cast wraps components outside 0 to 255 modulo 256.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value[i]);
}

std::vector<rgba> all_pixels(vorl_bitmap& canvas) {
  std::vector<rgba> out;
  for (int y = 0; y < canvas.GetHeight(); ++y)
    for (int x = 0; x < canvas.GetWidth(); ++x) out.push_back(pixel_at(canvas, x, y));
  return out;
}

std::string picture(vorl_bitmap& canvas, const std::map<char, rgba>& legend) {
  std::string out;
  for (int y = 0; y < canvas.GetHeight(); ++y) {
    for (int x = 0; x < canvas.GetWidth(); ++x) {
      const rgba v = pixel_at(canvas, x, y);
      char c = '?';
      // The whole legend is scanned, so when two characters share a value the last in key order
      // wins.
      for (const auto& entry : legend)
        if (entry.second == v) c = entry.first;
      out += c;
    }
    out += '\n';
  }
  return out;
}

vorl_bitmap bitmap_without_alpha(int width, int height) {
  // A wxImage made from a size alone has no alpha channel, so pixel_at and put_pixel report a
  // failure on the bitmap made from it.
  wxImage image(width, height);
  return vorl_bitmap(image);
}
