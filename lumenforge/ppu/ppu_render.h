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

// ---- Widescreen margins of the span renderer (settings: ppu_enhance.h) ----
// A span list as it is drawn: drawn column x of span i shows source column
// x + shift[i].
//
// The column range [*a, *b) a layer's spans are clipped to on a line by its
// widescreen source (BG layers in mode 1 only, without mosaic, when extended
// on the line; sprites always): false when no source applies. The picture's
// columns 0..255 are never clipped.
bool ppu_ws_source_extent(const Ppu* p, int layer, int line, int* a, int* b);
// Cuts the spans to [a, b), dropping empty ones (mask bits kept).
void ppu_span_clip_source(PpuSpanList* list, int a, int b);
// Splits the span holding x at x (its mask bit and shift go to both halves).
bool ppu_split_insert(PpuSpanList* list, int16_t* shift, int x);
// A 4bpp layer's single unmasked span split at its margin rectangle: source
// columns 0..x0-1 drawn left by the left margin, x1..255 right by the right
// one, with the gaps beside x0 and x1 masked.
bool ppu_margin_rect(PpuSpanList* list, int16_t* shift, const Ppu* p, int layer, int line);
// BG3 (2bpp) on the HUD band's lines: columns 0..x0-1 at the left edge of the
// wide picture, x0..x1-1 centred, x1..255 at the right edge.
bool ppu_hud_band_split(PpuSpanList* list, int16_t* shift, const Ppu* p, int line);
// Edge trims: spans left of column 0 sample their source the left trim
// further left, spans right of 255 the right trim further right.
bool ppu_apply_edge_trim(PpuSpanList* list, int16_t* shift, const Ppu* p, int layer);
// The widescreen layout of a BG layer of depth bpp, in any mode the span
// renderer draws: clipped to its widescreen source, then split at its margin
// rectangle (4bpp) or the HUD band (BG3 drawn into the screen line, not a
// layer plane's), else given its edge trims. False when no span is moved (shift is
// then not filled).
bool ppu_ws_layer_layout(const Ppu* p, int layer, int line, int bpp, bool into_screen, PpuSpanList* list,
                         int16_t* shift);

// Margins made from the picture of a layer drawn into a scratch line, merged
// into its target by the priority compare; which one a line takes, if any.
enum : int { PPU_FILL_NONE = 0, PPU_FILL_SHAPES, PPU_FILL_SOURCE, PPU_FILL_STRETCH, PPU_FILL_EDGES };
int ppu_margin_fill_kind(const Ppu* p, int layer, int line);
void ppu_margin_fill_shapes(const Ppu* p, int layer, int line, const uint16_t* scratch, uint16_t* target);
void ppu_margin_fill_source(const Ppu* p, int layer, int line, const uint16_t* scratch, uint16_t* target);
void ppu_margin_fill_stretch(const Ppu* p, const uint16_t* scratch, uint16_t* target);
void ppu_margin_fill_edges(const Ppu* p, int layer, int line, const uint16_t* scratch, uint16_t* target);

// The HUD band's lines, where sprites and the colour window cover the
// sprite columns: the band's single span widened to them.
bool ppu_hud_band_line(const Ppu* p, int line);
void ppu_hud_band_widen(PpuSpanList* list, const Ppu* p, int line);

// Whether a fetch hook leaves column to a 4bpp or offset-per-tile BG layer:
// all columns without a hook; with one, the layer's fetch clip range, or (no
// range) all but BG1's columns right of 255.
bool ppu_fetch_hook_visible(const Ppu* p, int layer, int column);

// ---- Per-layer output planes (attached by ppu_set_layer_plane) ----
// Plane n (0-3 BG1-BG4, 4 sprites) is active on a line inside its clip
// rectangle's lines. An active BG layer is drawn into its private line
// (cleared) instead of the screen line, and merged into the screen line
// after it (`ppu_merge_plane_line`: on the main screen the plane's row is
// written first; with clip flag bit 0 the rectangle's columns stay out of
// the screen).
bool ppu_layer_plane_active(const Ppu* p, int plane, int line);
uint16_t* ppu_layer_target(Ppu* p, int layer, int line, uint16_t* screen_line);
void ppu_merge_plane_line(Ppu* p, int layer, int line, int screen, uint16_t* screen_line);
// Row line - 1 of a plane over its rectangle: 0xFF000000 | colour for each
// non-zero CGRAM index of the private line, 0 elsewhere.
void ppu_emit_layer_line(Ppu* p, int plane, int line);
// Row line - 1 of every attached plane cleared.
void ppu_clear_plane_rows(Ppu* p, int line);

// The preview nesting count of the calling thread (raised while a preview
// Ppu draws a line).
int ppu_preview_nesting();

// Span renderer: draws the BG layers and sprites of one screen (0 main, 1 sub)
// into that screen's line (prefilled with the backdrop by the caller).
void span_render_line(Ppu* p, int line, int screen);
// BG rows of the span renderer: BG layer `layer` (0-3) of one screen drawn
// into `target` (a line of entries for columns -544..799, the screen line,
// a layer plane's private line or a scratch line) over its unmasked spans,
// with the layer's priority-1 and priority-0 keys; a pixel is written where
// the entry there is smaller. Rows of 8x8 tiles by depth, plain or with
// mosaic; 16x16 tiles of depth 2 or 4 with optional mosaic; mode 2's
// offset-per-tile rows.
void ppu_bg_row_2bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0);
void ppu_bg_row_2bpp_mosaic(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1,
                            uint16_t key0);
void ppu_bg_row_4bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0);
void ppu_bg_row_4bpp_mosaic(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1,
                            uint16_t key0);
void ppu_bg_row_wide(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0,
                     int bpp, bool mosaic);
void ppu_bg_row_opt(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0);
// The layer dispatchers of modes 0 and 1: a 2bpp or 4bpp layer in the row
// its tile size and mosaic flag ask for, its margins made from its picture
// where the widescreen settings ask for them.
void ppu_bg_layer_2bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0,
                       bool mosaic);
void ppu_bg_layer_4bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0,
                       bool mosaic);
// The span path of the line driver: both screens, windows, colour math and
// brightness into frame row line - 1.
void span_compose_line(Ppu* p, int line);
// Whether the line composition fills the sub screen line (colour math that
// takes the sub screen as its operand); it draws the sub screen's layers
// into it when TS is not 0.
bool span_sub_screen_filled(const PpuRegs* r);
// The composition alone, over the main and sub screen lines as they stand
// (a line whose layers are already in them, not in forced blank, without
// layer planes).
void span_recolour_line(Ppu* p, int line);

// ---- Re-colouring of re-rendered lines ----
// While a field is re-rendered from the picture history, a line whose layer
// state (registers but the colour-only ones, VRAM, OAM, sprite settings) is
// what it was when that line was last re-rendered takes the main and sub
// screen lines from then and is only composed again: a CGRAM, fixed-colour
// or brightness change re-colours it without drawing its layers. Only for
// span lines with no host enhancement in play (widescreen columns and
// layouts, layer planes, fetch hooks, injected sprites, captures, VRAM
// override, world memory).
struct PpuLineKey {
  PpuRegs r;  // brightness, fixed colour, CGWSEL and CGADSUB cleared
  const Ppu* ppu;
  uint32_t epoch;
  uint32_t vram_content;  // ppu_vram_content
  uint32_t oam_generation;
  uint32_t render_flags;
  uint8_t sub_filled;
  uint8_t field_parity;  // under OBJ interlace only
  uint8_t layer_mask;
  uint8_t zero[4];
};
// Checks the host settings once per re-rendered field (begin) and stops
// re-colouring after it (end).
void ppu_line_cache_begin_field(const Ppu* p);
void ppu_line_cache_end_field();
// Draws the line from the cache when it holds the line's layers (true; the
// mosaic and colour tables must be up to date); otherwise fills *key and
// sets *store when the line is to be kept (ppu_line_cache_store) once drawn
// in full.
bool ppu_line_cache_draw(Ppu* p, int line, PpuLineKey* key, bool* store);
void ppu_line_cache_store(const Ppu* p, int line, const PpuLineKey* key);
// Lines drawn from the cache so far.
uint64_t ppu_line_cache_hits();
// The decoded tiles of a BG layer's row of 8x8 tiles, as the span renderer's
// plain rows draw them, kept per layer and row of the map while the line
// cache may be used: the row's next draw in the same settings and memories
// (at another horizontal offset or on another line included) decodes only
// the tiles not yet kept.
struct PpuTileRowKey {
  const Ppu* ppu;
  const uint16_t* vram;
  uint32_t epoch, vram_generation;
  uint32_t charbase, map_base, map_right, map_down;
  uint16_t key[2];  // the layer's priority keys
  uint16_t y;       // the row's vertical position in the map (0-1023)
  uint8_t layer, bpp;
};
struct PpuTileRow {
  PpuTileRowKey key;
  uint8_t misses;    // draws in a row that found other settings (at most 255)
  uint64_t filled;   // the tile columns (0-63 across the map) kept
  uint64_t px[64];   // their pixel lanes, left to right
  uint16_t base[64]; // their entry base values
};
// The slot of the layer's map row y (0-1023; rows 256 apart share one), or
// nullptr where none is kept: outside a re-rendered field whose line cache
// may be used, where VRAM has changed since the last one started, and (but
// every eighth field) for a slot that found other settings at its last four
// draws.
PpuTileRow* ppu_tile_row_slot(const Ppu* p, int y, int layer);
// The slot's row when it is kept in these settings (*key's memory fields are
// filled in), else nullptr: the row is emptied and keyed to them, and is
// kept from the next draw in them on.
PpuTileRow* ppu_tile_row_keyed(const Ppu* p, PpuTileRow* slot, PpuTileRowKey* key);
// The line driver for a line of a re-render: re-coloured from the cache when
// it can be, else ppu_process_line(line, render 1, notify 0).
void ppu_process_replayed_line(Ppu* p, int line);
// Turns re-colouring on or off (on by default); returns the previous setting.
bool ppu_line_cache_set_enabled(bool on);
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
