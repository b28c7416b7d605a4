// The canvas itself: construction and copies, whole-canvas fills, single
// pixels, runs of pixels, glyph text and bitmap blits.
#include "widgets/bitmap.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "support/log.h"
#include "widgets/pixel_access.h"

namespace {

// Writes a message about a missing pixel buffer; such messages are only for
// the most verbose levels.
void report_no_pixels(const char* message) {
  if (vorl_log_level > 1) vorl_debug_printf("%s", message);
}

void set_colour_bytes(unsigned char* pixel, const vorl_colour* colour) {
  pixel[0] = static_cast<unsigned char>(colour->r);
  pixel[1] = static_cast<unsigned char>(colour->g);
  pixel[2] = static_cast<unsigned char>(colour->b);
}

// Writes count whole pixels (r, g, b, 255), one 32-bit store each; pixel is
// 4-byte aligned.
void fill_whole_pixels(const vorl_colour* colour, unsigned char* pixel, int count) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(colour->r), static_cast<unsigned char>(colour->g),
                                  static_cast<unsigned char>(colour->b), 255};
  std::uint32_t word;
  std::memcpy(&word, bytes, 4);
  std::uint32_t* out = reinterpret_cast<std::uint32_t*>(pixel);
  for (int i = 0; i < count; ++i) out[i] = word;
}

// The part of a source of (source_width x source_height) pixels that lands
// inside a (width x height) destination when its top-left pixel goes to
// (x, y). Computed in 64 bits so that offsets near the int limits cannot wrap
// a pixel back into the canvas.
struct blit_window {
  int first_x, end_x;  // source columns [first_x, end_x)
  int first_y, end_y;  // source rows [first_y, end_y)
  bool empty() const { return first_x >= end_x || first_y >= end_y; }
};

blit_window clip_blit(int width, int height, int source_width, int source_height, int x, int y) {
  auto clip = [](int extent, int source_extent, int offset, int* first, int* end) {
    std::int64_t lo = offset < 0 ? -static_cast<std::int64_t>(offset) : 0;
    std::int64_t hi = static_cast<std::int64_t>(extent) - offset;
    if (hi > source_extent) hi = source_extent;
    if (lo > source_extent) lo = source_extent;
    if (hi < lo) hi = lo;
    *first = static_cast<int>(lo);
    *end = static_cast<int>(hi);
  };
  blit_window w;
  clip(width, source_width, x, &w.first_x, &w.end_x);
  clip(height, source_height, y, &w.first_y, &w.end_y);
  return w;
}

// Opens raw access to the canvas and to source, clips source at (x, y) to the
// canvas and runs draw(dest, src, window) when anything lands on it; a bitmap
// without raw pixel access is reported with its message instead.
template <typename Draw>
void blit_with_access(wxBitmap& canvas, wxBitmap& source, int x, int y, const char* dest_failed,
                      const char* src_failed, Draw draw) {
  vorl_pixel_access dest(canvas);
  if (!dest.ok()) {
    report_no_pixels(dest_failed);
    return;
  }
  vorl_pixel_access src(source);
  if (!src.ok()) {
    report_no_pixels(src_failed);
    return;
  }
  blit_window w = clip_blit(dest.width(), dest.height(), src.width(), src.height(), x, y);
  if (!w.empty()) draw(dest, src, w);
}

// One component of a glyph pixel: foreground at coverage t over under;
// 64 bits so that components outside 0..255 cannot overflow.
unsigned char blend(int foreground, int under, int t) {
  std::int64_t c =
      (static_cast<std::int64_t>(foreground) * t + static_cast<std::int64_t>(under) * (255 - t)) / 256;
  return static_cast<unsigned char>(c);
}

}  // namespace

void vorl_bitmap_fill_span(const vorl_colour* colour, unsigned char* pixel, int count) {
  if (count <= 0) return;
  if (reinterpret_cast<std::uintptr_t>(pixel) % 4 == 0) {
    fill_whole_pixels(colour, pixel, count);
    return;
  }
  for (int i = 0; i < count; ++i, pixel += 4) set_colour_bytes(pixel, colour);
}

vorl_bitmap::vorl_bitmap(int width, int height) {
  Create(width, height, 32);
  ClearAlpha();
}

vorl_bitmap::vorl_bitmap() : vorl_bitmap(16, 16) {}

vorl_bitmap::vorl_bitmap(const wxImage& image) : wxBitmap(image, -1) {}

vorl_bitmap::vorl_bitmap(const vorl_bitmap& source) : wxBitmap() { *this = source; }

vorl_bitmap& vorl_bitmap::operator=(const vorl_bitmap& source) {
  if (!source.IsOk()) {
    UnRef();
    return *this;
  }
  // The toolkit shares pixel data between bitmap objects and its raw access
  // writes into the shared data; a sub-bitmap of the whole is a real copy.
  wxBitmap copy = source.GetSubBitmap(wxRect(0, 0, source.GetWidth(), source.GetHeight()));
  Ref(copy);
  return *this;
}

vorl_bitmap::~vorl_bitmap() {}

int vorl_bitmap::GetHeight() const { return wxBitmap::GetHeight(); }

int vorl_bitmap::GetWidth() const { return wxBitmap::GetWidth(); }

void vorl_bitmap::ClearAlpha() {
  vorl_pixel_access pixels(*this);
  if (!pixels.ok()) {
    report_no_pixels("Error in vorl_bitmap::ClearAlpha(), pixel data failed?\n");
    return;
  }
  for (int y = 0; y < pixels.height(); ++y) {
    unsigned char* p = pixels.pixel(0, y);
    for (int x = 0; x < pixels.width(); ++x, p += 4) p[3] = 255;
  }
}

void vorl_bitmap::Clear(const vorl_colour* colour) {
  vorl_pixel_access pixels(*this);
  if (!pixels.ok()) {
    report_no_pixels("Error in vorl_bitmap::Clear(), pixel data failed?\n");
    return;
  }
  // Rows start stride bytes apart, so the alignment of the buffer start
  // decides for every row whether whole pixels are written.
  const bool whole = pixels.aligned();
  for (int y = 0; y < pixels.height(); ++y) {
    unsigned char* row = pixels.pixel(0, y);
    if (whole) {
      fill_whole_pixels(colour, row, pixels.width());
    } else {
      for (int x = 0; x < pixels.width(); ++x) set_colour_bytes(row + 4 * x, colour);
    }
  }
}

void vorl_bitmap::SetPixel(int x, int y, const vorl_colour* colour) {
  SetPixel(x, y, colour->r, colour->g, colour->b);
}

void vorl_bitmap::SetPixel(int x, int y, int r, int g, int b) {
  if (x < 0 || y < 0) return;
  // Lines call this once per pixel, also for their pixels past the right or
  // bottom edge; those return here without taking the pixel access.
  if (!IsOk() || x >= wxBitmap::GetWidth() || y >= wxBitmap::GetHeight()) return;
  vorl_pixel_access pixels(*this);
  if (!pixels.ok() || x >= pixels.width() || y >= pixels.height()) return;
  unsigned char* p = pixels.pixel(x, y);
  p[0] = static_cast<unsigned char>(r);
  p[1] = static_cast<unsigned char>(g);
  p[2] = static_cast<unsigned char>(b);
}

void vorl_bitmap::GetTextExtent(const vorl_bitmap_font* font, const char* text, int* width,
                                int* height) {
  if (!text) return;
  std::int64_t total = 0;
  int last_height = 0;
  if (font) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
      const vorl_bitmap* glyph = font->glyph[*c & 0x7F];
      if (!glyph) continue;
      total += glyph->GetWidth();
      last_height = glyph->GetHeight();
    }
  }
  // A sum past the int range can only come from absurd fonts; it saturates.
  if (total > INT_MAX) total = INT_MAX;
  *width = static_cast<int>(total);
  *height = last_height;
}

void vorl_bitmap::DrawTextGlyph(vorl_bitmap* glyph, int x, int y, const vorl_colour* foreground,
                                const vorl_colour* background) {
  if (!glyph) return;
  const char* dest_failed = "Error in vorl_bitmap::DrawTextGlyph(), pixel data dest failed?\n";
  const char* src_failed = "Error in vorl_bitmap::DrawTextGlyph(), pixel data src failed?\n";
  auto draw = [&](const vorl_pixel_access& dest, const vorl_pixel_access& src, const blit_window& w) {
    for (int sy = w.first_y; sy < w.end_y; ++sy) {
      for (int sx = w.first_x; sx < w.end_x; ++sx) {
        const int t = src.pixel(sx, sy)[1];
        unsigned char* d = dest.pixel(x + sx, y + sy);
        if (t == 0) {
          set_colour_bytes(d, background);
          continue;
        }
        d[0] = blend(foreground->r, background->r, t);
        d[1] = blend(foreground->g, background->g, t);
        d[2] = blend(foreground->b, background->b, t);
      }
    }
  };
  blit_with_access(*this, *glyph, x, y, dest_failed, src_failed, draw);
}

void vorl_bitmap::DrawTextGlyphTransparent(vorl_bitmap* glyph, int x, int y, const vorl_colour* foreground) {
  if (!glyph) return;
  const char* dest_failed = "Error in vorl_bitmap::DrawTextGlyphTransparent(), pixel data dest failed?\n";
  const char* src_failed = "Error in vorl_bitmap::DrawTextGlyphTransparent(), pixel data src failed?\n";
  auto draw = [&](const vorl_pixel_access& dest, const vorl_pixel_access& src, const blit_window& w) {
    for (int sy = w.first_y; sy < w.end_y; ++sy) {
      for (int sx = w.first_x; sx < w.end_x; ++sx) {
        const int t = src.pixel(sx, sy)[1];
        if (t == 0) continue;
        unsigned char* d = dest.pixel(x + sx, y + sy);
        d[0] = blend(foreground->r, d[0], t);
        d[1] = blend(foreground->g, d[1], t);
        d[2] = blend(foreground->b, d[2], t);
      }
    }
  };
  blit_with_access(*this, *glyph, x, y, dest_failed, src_failed, draw);
}

namespace {

// The pen walk shared by both text operations: each present glyph is drawn
// at the pen, which then moves right by the glyph's width. The pen is kept
// in 64 bits; once it leaves the int range every further glyph would lie
// right of any canvas, so the walk ends there.
template <typename DrawGlyph>
void walk_text(const vorl_bitmap_font* font, const char* text, int x, DrawGlyph draw_glyph) {
  std::int64_t pen = x;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
    vorl_bitmap* glyph = font->glyph[*c & 0x7F];
    if (!glyph) continue;
    if (pen > INT_MAX || pen < INT_MIN) return;
    draw_glyph(glyph, static_cast<int>(pen));
    pen += glyph->GetWidth();
  }
}

}  // namespace

void vorl_bitmap::DrawText(const vorl_bitmap_font* font, const char* text, int x, int y,
                           const vorl_colour* foreground, const vorl_colour* background) {
  if (GetHeight() < y || !text || GetWidth() < x || !font) return;
  walk_text(font, text, x, [&](vorl_bitmap* glyph, int pen) {
    DrawTextGlyph(glyph, pen, y, foreground, background);
  });
}

void vorl_bitmap::DrawTextTransparent(const vorl_bitmap_font* font, const char* text, int x, int y,
                                      const vorl_colour* foreground) {
  if (GetHeight() < y || !text || GetWidth() < x || !font) return;
  walk_text(font, text, x,
            [&](vorl_bitmap* glyph, int pen) { DrawTextGlyphTransparent(glyph, pen, y, foreground); });
}

void vorl_bitmap::DrawBitmapIgnoreAlpha(vorl_bitmap* source, int x, int y) {
  if (!source) return;
  const char* dest_failed = "Error in vorl_bitmap::DrawBitmapIgnoreAlpha(), pixel data dest failed?\n";
  const char* src_failed = "Error in vorl_bitmap::DrawBitmapIgnoreAlpha(), pixel data src failed?\n";
  auto draw = [&](const vorl_pixel_access& dest, const vorl_pixel_access& src, const blit_window& w) {
    const bool whole = src.aligned();
    for (int sy = w.first_y; sy < w.end_y; ++sy) {
      for (int sx = w.first_x; sx < w.end_x; ++sx) {
        const unsigned char* s = src.pixel(sx, sy);
        unsigned char* d = dest.pixel(x + sx, y + sy);
        // memmove: a canvas may be drawn onto itself.
        std::memmove(d, s, whole ? 4 : 3);
      }
    }
  };
  blit_with_access(*this, *source, x, y, dest_failed, src_failed, draw);
}

void vorl_bitmap::DrawBitmapUseAlpha(vorl_bitmap* source, int x, int y) {
  if (!source) return;
  const char* dest_failed = "Error in vorl_bitmap::DrawBitmapUseAlpha(), pixel data dest failed?\n";
  const char* src_failed = "Error in vorl_bitmap::DrawBitmapUseAlpha(), pixel data src failed?\n";
  auto draw = [&](const vorl_pixel_access& dest, const vorl_pixel_access& src, const blit_window& w) {
    for (int sy = w.first_y; sy < w.end_y; ++sy) {
      for (int sx = w.first_x; sx < w.end_x; ++sx) {
        const unsigned char* s = src.pixel(sx, sy);
        unsigned char* d = dest.pixel(x + sx, y + sy);
        const unsigned a = s[3];
        d[0] = static_cast<unsigned char>((s[0] * a) >> 8);
        d[1] = static_cast<unsigned char>((s[1] * a) >> 8);
        d[2] = static_cast<unsigned char>((s[2] * a) >> 8);
      }
    }
  };
  blit_with_access(*this, *source, x, y, dest_failed, src_failed, draw);
}
