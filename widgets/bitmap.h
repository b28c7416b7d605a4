// The software canvas: a toolkit bitmap with 32-bit RGBA pixels on which the
// system draws with its own clipped primitives (fills, blits, glyph text,
// discs, rectangles, gradients, lines, polygons) instead of device contexts.
#pragma once
#include <wx/bitmap.h>
#include <wx/image.h>

// A colour of three components expected in 0..255; the canvas stores the low
// 8 bits of whatever it computes from them.
struct vorl_colour {
  int r;
  int g;
  int b;
};

// A vertex of vorl_bitmap::DrawPolygon.
struct vorl_point {
  int x;
  int y;
};

class vorl_bitmap;

// A table of glyphs, one per 7-bit code: a text byte c draws glyph[c & 0x7F],
// so bytes 0x80..0xFF reuse the glyphs of c - 128. A glyph is a bitmap whose
// G byte is the coverage of the foreground colour. The text operations only
// read the table; whoever builds a font owns it and its glyphs.
struct vorl_bitmap_font {
  void* header[2];  // the owner's bookkeeping; never read by the canvas
  vorl_bitmap* glyph[128];
};

// The most vertices DrawPolygon accepts.
constexpr int vorl_bitmap_polygon_max_points = 1000;

class vorl_bitmap : public wxBitmap {
 public:
  // A 32-bit bitmap with alpha, every alpha byte 255; the colour bytes are
  // what the toolkit's new bitmap holds until something is drawn.
  vorl_bitmap(int width, int height);
  vorl_bitmap();  // 16 x 16
  // The image at the display's default depth; it has an alpha channel (and
  // so pixel access) only when the image has one.
  explicit vorl_bitmap(const wxImage& image);
  // Copies never share pixels with their source.
  vorl_bitmap(const vorl_bitmap& source);
  vorl_bitmap& operator=(const vorl_bitmap& source);
  virtual ~vorl_bitmap();

  int GetHeight() const override;
  int GetWidth() const override;

  void ClearAlpha();
  void Clear(const vorl_colour* colour);
  // Colour only; alpha stays. Points outside the canvas are ignored.
  void SetPixel(int x, int y, const vorl_colour* colour);
  void SetPixel(int x, int y, int r, int g, int b);

  // Width: the sum of the present glyphs' widths; height: that of the last
  // present glyph. A NULL text writes neither output.
  void GetTextExtent(const vorl_bitmap_font* font, const char* text, int* width, int* height);
  void DrawTextGlyph(vorl_bitmap* glyph, int x, int y, const vorl_colour* foreground,
                     const vorl_colour* background);
  void DrawText(const vorl_bitmap_font* font, const char* text, int x, int y,
                const vorl_colour* foreground, const vorl_colour* background);
  void DrawTextGlyphTransparent(vorl_bitmap* glyph, int x, int y, const vorl_colour* foreground);
  void DrawTextTransparent(const vorl_bitmap_font* font, const char* text, int x, int y,
                           const vorl_colour* foreground);

  void DrawBitmapIgnoreAlpha(vorl_bitmap* source, int x, int y);
  // Writes each source colour multiplied by its alpha, without reading the
  // destination's colour: alpha 0 leaves black.
  void DrawBitmapUseAlpha(vorl_bitmap* source, int x, int y);

  void DrawFilledCircle(int cx, int cy, int r, const vorl_colour* colour);
  // Corners inclusive, given in any order.
  void DrawFilledRectangle(int x1, int y1, int x2, int y2, const vorl_colour* colour);
  void DrawXGradientRectangle(int x1, int y1, int x2, int y2, const vorl_colour* first,
                              const vorl_colour* second);
  void DrawYGradientRectangle(int x1, int y1, int x2, int y2, const vorl_colour* first,
                              const vorl_colour* second);
  void DrawLine(int x1, int y1, int x2, int y2, const vorl_colour* colour);
  void DrawGradientLine(int x1, int y1, int x2, int y2, const vorl_colour* first,
                        const vorl_colour* second);
  // Fills the polygon of count points moved by (dx, dy) by the even-odd rule,
  // then draws its outline over the fill. 3..1000 points.
  void DrawPolygon(int count, const vorl_point* points, int dx, int dy, const vorl_colour* outline,
                   const vorl_colour* fill);
};

// Fills count pixels of one row starting at pixel: whole (r, g, b, 255)
// pixels when pixel is 4-byte aligned, else only R, G, B.
void vorl_bitmap_fill_span(const vorl_colour* colour, unsigned char* pixel, int count);
