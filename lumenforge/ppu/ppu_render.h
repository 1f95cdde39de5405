// Shared pieces of the two line renderers: window span lists, the columns a
// layer covers, sprite positions, and the entry points of the span renderer
// (fast path) and the reference renderer (per-pixel path).
#pragma once
#include <cstdint>

#include "lumenforge/ppu/ppu.h"

// A layer's line cut at its window edges: span i is [b[i], b[i+1]); bit i of
// `mask` set means the layer is masked (hidden) on that span.
struct PpuSpanList {
  int16_t b[9];
  uint8_t count;  // number of spans
  uint8_t mask;
};

// Eight pixels of one bit-plane byte as eight byte lanes, the leftmost pixel
// in the lowest lane; the flipped table mirrors the row horizontally.
struct PpuPlaneTables {
  uint64_t normal[256];
  uint64_t flipped[256];
};
extern const PpuPlaneTables kPpuPlanes;

// Sprite sizes by OBSEL bits 5-7: [large][size].
extern const uint8_t kPpuObjWidth[2][8];
extern const uint8_t kPpuObjHeight[2][8];


void ppu_span_list_plain(PpuSpanList* out, const Ppu* p, int layer, int line);
void ppu_span_list_windowed(PpuSpanList* out, const Ppu* p, int layer, int line, int left, int right);
// The windowed list with the layer's own extension.
void ppu_span_list(PpuSpanList* out, const Ppu* p, int layer, int line);
// The list of a layer on a screen (windowed only when TMW/TSW asks for it).
void ppu_span_list_screen(PpuSpanList* out, const Ppu* p, int layer, int line, int screen);
void ppu_span_mask_fill(uint8_t* row, const PpuSpanList* list, uint8_t value, int bit);

// Window test of one layer (0-5) at column x: 1 inside (masked).
int ppu_window_inside(const Ppu* p, int layer, int x);

// The margin rectangle of BG layer `layer` (0-3) on `line`: the first of its
// two rectangles whose lines [top, bottom) hold the line; true with its
// columns [x0, x1) when they form a range (x0 non-zero, x0 < x1). Both
// renderers split the picture there and move the outer parts into the margins.
bool ppu_margin_rect_columns(const Ppu* p, int layer, int line, int* x0, int* x1);

int ppu_sprite_x(const Ppu* p, int sprite);
bool ppu_hud_sprite(const Ppu* p, int sprite, int y);
int ppu_hud_sprite_x(const Ppu* p, int sprite, int y, int x);

// BG tilemap addressing of 8x8/16x16 tiles.
uint16_t ppu_bg_map_address(const Ppu* p, int layer, int tile_column, int tile_row);
uint16_t ppu_bg_map_entry(const Ppu* p, int layer, int tile_column, int tile_row);

// VRAM as the renderers see it (the override when one is set).
inline const uint16_t* ppu_vram_view(const Ppu* p) { return p->vram_override ? p->vram_override : p->vram; }

// Widescreen layout of a layer that modes 0 and 1 draw whole (bpp 2 or 4):
// the layer's spans on the line as they are drawn, drawn column x of span i
// showing source column x + shift[i]. A 4-bpp layer whose list is one
// unmasked span is split at its margin rectangle (`ppu_margin_rect`).
// False when no span is moved (shift is then not filled).
bool ppu_ws_layer_layout(const Ppu* p, int layer, int line, int bpp, PpuSpanList* list, int16_t* shift);
bool ppu_margin_rect(PpuSpanList* list, int16_t* shift, const Ppu* p, int layer, int line);

// Span renderer: draws the BG layers and sprites of one screen (0 main, 1 sub)
// into that screen's line (prefilled with the backdrop by the caller).
void span_render_line(Ppu* p, int line, int screen);
// The span path of the line driver: both screens, windows, colour math and
// brightness into frame row line - 1.
void span_compose_line(Ppu* p, int line);
void ppu_obj_to_screen(Ppu* p, int line, int screen, bool copy);
// Chooses the AVX2 colour-math path when the processor has it (the default);
// returns the previous choice. Both paths give the same pixels.
bool ppu_span_use_avx2(bool on);
// The present choice (the HD capture's vector paths follow it too).
bool ppu_span_avx2();

// Reference renderer: one visible line straight into the frame (and hi-res) buffer.
void reference_render_line(Ppu* p, int line);
int ref_pixel(Ppu* p, int x, int line, int screen, int* r, int* g, int* b);
int ref_window_inside(const Ppu* p, int layer, int x);
uint16_t ref_opt_entry(const Ppu* p, int column, int row);
void ref_mode7_line(Ppu* p, int line);

// Steps of the line driver before any pixels: mosaic and colour tables, the
// sprite line filled with the backdrop and the line's sprites evaluated.
void ppu_prepare_line(Ppu* p, int line);
