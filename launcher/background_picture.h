// The built-in background picture: the bytes of a 480 x 300 RGBA PNG, turned
// into this array by the build from launcher/background.png.
#pragma once
#include <cstddef>

extern const unsigned char launcher_background_png[];
extern const std::size_t launcher_background_png_size;
