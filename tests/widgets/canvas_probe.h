// Reading and presetting a canvas's RGBA bytes in tests, and drawing its
// expected content as a small picture of characters.
#pragma once
#include <array>
#include <map>
#include <string>
#include <vector>

#include "widgets/bitmap.h"

using rgba = std::array<int, 4>;

// Every pixel of the canvas := value (alpha included).
void preset(vorl_bitmap& canvas, const rgba& value);
// One pixel, alpha included; the test fails on a bitmap without pixel access.
rgba pixel_at(vorl_bitmap& canvas, int x, int y);
void put_pixel(vorl_bitmap& canvas, int x, int y, const rgba& value);
// All pixels, row by row.
std::vector<rgba> all_pixels(vorl_bitmap& canvas);
// The canvas as rows of characters: each pixel is the legend's character for
// its value, '?' for a value the legend lacks.
std::string picture(vorl_bitmap& canvas, const std::map<char, rgba>& legend);
// A bitmap without an alpha channel, so without pixel access.
vorl_bitmap bitmap_without_alpha(int width, int height);
