// Software drawing into 32-bit 0xAARRGGBB pixel buffers: rectangles, discs,
// text in the built-in 8 x 8 font, pad-button badges and scaled copies/blends.
// Every operation clips to the canvas; a canvas's width is also its pitch.
#pragma once
#include <cstddef>
#include <cstdint>

void canvas_fill_rect(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t color);
void canvas_draw_rect(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t color);
void canvas_fill_disc(uint32_t* px, int width, int height, int cx, int cy, int r, uint32_t color);
// Lower case is drawn as upper case; code points 32..90 as themselves; anything else as '?'.
void canvas_draw_char(uint32_t* px, int width, int height, int x, int y, char c, uint32_t color, int scale);
void canvas_draw_text(uint32_t* px, int width, int height, int x, int y, const char* text, uint32_t color, int scale);
// A 19 x 19 round badge with a letter, as drawn for pad buttons.
void canvas_draw_button(uint32_t* px, int width, int height, int x, int y, char letter, uint32_t color);

// Nearest-neighbour copy of the whole source onto the whole destination.
void canvas_blit_scaled(uint32_t* dst, int dst_pitch_bytes, int dst_w, int dst_h,
                        const uint32_t* src, int src_pitch_bytes, int src_w, int src_h);
// The packed source scaled to w x h at (x, y), blended by its per-pixel alpha.
void canvas_blend_scaled(uint32_t* dst, int dst_pitch_bytes, int dst_w, int dst_h,
                         const uint32_t* src, int src_w, int src_h, int x, int y, int w, int h);
// The source at the largest size with its proportions that fits, centred.
void canvas_blend_fit(uint32_t* dst, int dst_pitch_bytes, int dst_w, int dst_h,
                      const uint32_t* src, int src_w, int src_h);

// A glyph of any code point 32..126 (others as '?'), each font pixel a scale x scale block.
void canvas_draw_glyph(uint32_t* px, int width, int height, int x, int y, int code, uint32_t color, int scale);
