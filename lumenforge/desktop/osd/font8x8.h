// The built-in 8 x 8 bitmap font of the host's software drawing.
#pragma once
#include <cstdint>

// Glyphs for code points 32..126 in order.
extern const uint8_t g_font8x8_basic[95][8];

// The glyph of code point c, or nullptr outside 32..126.
inline const uint8_t* font8x8_glyph(int c) {
  return (c >= 32 && c <= 126) ? g_font8x8_basic[c - 32] : nullptr;
}
