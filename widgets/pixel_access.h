// Raw access to a canvas's RGBA bytes for the span of one drawing call; the
// toolkit's access is released when the object goes out of scope.
#pragma once
#include <cstdint>
#include <wx/rawbmp.h>

class vorl_pixel_access {
 public:
  // The toolkit gives no buffer for a bitmap without an alpha channel; ok()
  // is then false and nothing may be drawn.
  explicit vorl_pixel_access(wxBitmap& bitmap) : data_(bitmap) {
    if (data_) {
      wxAlphaPixelData::Iterator start(data_);
      base_ = start.m_ptr;
      width_ = data_.GetWidth();
      height_ = data_.GetHeight();
      stride_ = data_.GetRowStride();
    }
  }
  vorl_pixel_access(const vorl_pixel_access&) = delete;
  vorl_pixel_access& operator=(const vorl_pixel_access&) = delete;

  bool ok() const { return base_ != nullptr; }
  unsigned char* base() const { return base_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  bool aligned() const { return reinterpret_cast<std::uintptr_t>(base_) % 4 == 0; }
  // The bytes R, G, B, A of pixel (x, y); the caller has clipped x and y.
  unsigned char* pixel(int x, int y) const {
    return base_ + static_cast<std::ptrdiff_t>(y) * stride_ + 4 * static_cast<std::ptrdiff_t>(x);
  }

 private:
  wxAlphaPixelData data_;
  unsigned char* base_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
};
