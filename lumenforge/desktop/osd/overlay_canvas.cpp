/*
 * Reduces shapes and text to clipped fills and single pixels, and samples whole pictures by
 * nearest neighbour. Text goes from canvas_draw_text through canvas_draw_char, which picks the
 * code, to canvas_draw_glyph, which fills a block per set font bit. canvas_blend_fit works out a
 * centred size and hands the pixels to canvas_blend_scaled. Fills replace a pixel with its alpha,
 * while blends mix by the source's alpha. No state is kept between calls, and the buffers belong
 * to the caller.
 */
#include "lumenforge/desktop/osd/overlay_canvas.h"

#include "lumenforge/desktop/osd/font8x8.h"

static inline void put_px(uint32_t* px, int width, int height, int x, int y, uint32_t color) {
  if (x >= 0 && y >= 0 && x < width && y < height) px[(size_t)y * width + x] = color;
}

void canvas_fill_rect(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t color) {
  if (!px || w <= 0 || h <= 0) return;
  // Clipping trims the near edge without moving the far one: x -2 with w 16 fills columns 0..13. A
  // rectangle wholly outside leaves an empty range and the loops do not run.
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  int x1 = x + w > width ? width : x + w, y1 = y + h > height ? height : y + h;
  for (int yy = y0; yy < y1; ++yy) {
    uint32_t* row = px + (size_t)yy * width;
    for (int xx = x0; xx < x1; ++xx) row[xx] = color;
  }
}

void canvas_draw_rect(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t color) {
  if (!px || w <= 0 || h <= 0) return;
  canvas_fill_rect(px, width, height, x, y, w, 1, color);
  canvas_fill_rect(px, width, height, x, y + h - 1, w, 1, color);
  canvas_fill_rect(px, width, height, x, y, 1, h, color);
  canvas_fill_rect(px, width, height, x + w - 1, y, 1, h, color);
}

void canvas_fill_disc(uint32_t* px, int width, int height, int cx, int cy, int r, uint32_t color) {
  if (!px || r < 0) return;
  // Both ends are included, so radius 9 spans 19 pixels.
  for (int i = -r; i <= r; ++i)
    for (int j = -r; j <= r; ++j)
      if (i * i + j * j <= r * r) put_px(px, width, height, cx + j, cy + i, color);
}

void canvas_draw_glyph(uint32_t* px, int width, int height, int x, int y, int code, uint32_t color, int scale) {
  if (!px || scale <= 0) return;
  const uint8_t* g = font8x8_glyph(code);
  // '?' is within the font's range, so g cannot be null below.
  if (!g) g = font8x8_glyph('?');
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col)
      if (g[row] & (1u << col))
        canvas_fill_rect(px, width, height, x + col * scale, y + row * scale, scale, scale, color);
}

void canvas_draw_char(uint32_t* px, int width, int height, int x, int y, char c, uint32_t color, int scale) {
  int code = (unsigned char)c;
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  // Tested after the folding, so 'a' has already become 65, while '{' at 123 ends up as '?'.
  if (code < 32 || code > 90) code = '?';
  canvas_draw_glyph(px, width, height, x, y, code, color, scale);
}

void canvas_draw_text(uint32_t* px, int width, int height, int x, int y, const char* text, uint32_t color, int scale) {
  if (!text) return;
  // There is no line breaking: a newline is drawn as '?' and takes one cell like any other
  // character.
  for (; *text; ++text, x += 8 * scale) canvas_draw_char(px, width, height, x, y, *text, color, scale);
}

void canvas_draw_button(uint32_t* px, int width, int height, int x, int y, char letter, uint32_t color) {
  canvas_fill_disc(px, width, height, x + 9, y + 9, 9, color);
  // Covers all but a one-pixel rim of the coloured disc. The letter's cell starts at 5 and so
  // spans 5..12 within the badge.
  canvas_fill_disc(px, width, height, x + 9, y + 9, 8, 0xFF171B25u);
  canvas_draw_char(px, width, height, x + 5, y + 5, letter, color, 1);
}

void canvas_blit_scaled(uint32_t* dst, int dst_pitch_bytes, int dst_w, int dst_h,
                        const uint32_t* src, int src_pitch_bytes, int src_w, int src_h) {
  if (!dst || !src || dst_pitch_bytes <= 0 || dst_w <= 0 || dst_h <= 0 || src_pitch_bytes <= 0 || src_w <= 0 ||
      src_h <= 0)
    return;
  for (int i = 0; i < dst_h; ++i) {
    uint32_t* drow = (uint32_t*)((uint8_t*)dst + (size_t)i * dst_pitch_bytes);
    // The product is taken in 64 bits so that large sizes cannot overflow. As i stays below dst_h,
    // the row stays below src_h; from 240 to 480 rows, rows 0 and 1 both read source row 0.
    const uint32_t* srow =
        (const uint32_t*)((const uint8_t*)src + (size_t)((int64_t)i * src_h / dst_h) * src_pitch_bytes);
    for (int j = 0; j < dst_w; ++j) drow[j] = srow[(int64_t)j * src_w / dst_w];
  }
}

static inline uint32_t blend_over_opaque(uint32_t s, uint32_t d, uint32_t a) {
  uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * (255 - a)) / 255;
  uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * (255 - a)) / 255;
  uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * (255 - a)) / 255;
  // The weights a and 255 - a add up to 255, so no channel exceeds 255 or spills into its
  // neighbour. The result's alpha is forced to opaque whatever the destination held.
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void canvas_blend_scaled(uint32_t* dst, int dst_pitch_bytes, int dst_w, int dst_h,
                         const uint32_t* src, int src_w, int src_h, int x, int y, int w, int h) {
  if (!dst || !src || dst_pitch_bytes <= 0 || src_w <= 0 || src_h <= 0 || w <= 0 || h <= 0) return;
  for (int i = 0; i < h; ++i) {
    int dy = y + i;
    // Pixels off the destination are skipped, not squeezed in, so a picture hanging over an edge
    // keeps its scale.
    if (dy < 0 || dy >= dst_h) continue;
    uint32_t* drow = (uint32_t*)((uint8_t*)dst + (size_t)dy * dst_pitch_bytes);
    const uint32_t* srow = src + (size_t)((int64_t)i * src_h / h) * src_w;
    for (int j = 0; j < w; ++j) {
      int dx = x + j;
      if (dx < 0 || dx >= dst_w) continue;
      uint32_t s = srow[(int64_t)j * src_w / w];
      uint32_t a = s >> 24;
      if (a == 0) continue;
      drow[dx] = a == 255 ? s : blend_over_opaque(s, drow[dx], a);
    }
  }
}

void canvas_blend_fit(uint32_t* dst, int dst_pitch_bytes, int dst_w, int dst_h,
                      const uint32_t* src, int src_w, int src_h) {
  // Sizes must be tested here because they are divisors below; null buffers are left to
  // canvas_blend_scaled.
  if (dst_w <= 0 || dst_h <= 0 || src_w <= 0 || src_h <= 0) return;
  int64_t w, h;
  // Compares the proportions by cross-multiplying, without fractions. For 512 x 224 into 800 x
  // 600, 179200 < 307200 makes the width the limit: 800 x 350, placed at (0, 125).
  if ((int64_t)dst_w * src_h < (int64_t)dst_h * src_w)
    w = dst_w;
  else
    w = (int64_t)dst_h * src_w / src_h;
  h = (int64_t)src_h * w / src_w;
  if (h > dst_h) {
    h = dst_h;
    w = (int64_t)dst_h * src_w / src_h;
  }
  canvas_blend_scaled(dst, dst_pitch_bytes, dst_w, dst_h, src, src_w, src_h, (int)((dst_w - w) / 2),
                      (int)((dst_h - h) / 2), (int)w, (int)h);
}
