// The PPU's widescreen and enhancement settings: extra columns and how they
// are shared out, HUD anchoring, layer extension and margin synthesis, sprite
// margin rules, the sprite window of the sprite plane and the BG capture rows.
// Each setter writes its own fields of the `Ppu`; the renderers read them.
#pragma once
#include <cstdint>

#include "lumenforge/ppu/ppu.h"

// Clears the layout rules made for a column count (exclusions, no-extension
// ranges, margin rectangles, trims, sources, shapes, fetch clips, window
// shift, centring and X overrides).
void ppu_ws_reset_layout(Ppu* ppu);
void ppu_set_widescreen_sprites_only(Ppu* ppu, int columns);
void ppu_set_widescreen_layout(Ppu* ppu, int left, int right, int shift);
void ppu_set_widescreen_centred(Ppu* ppu, bool on);
// LUMENFORGE_WS_EXTRA, read once: the decimal value, at most 272; -1 when
// unset or empty.
int ppu_ws_extra_env(void);

void ppu_set_hud_band(Ppu* ppu, int lines, int x0, int x1);
void ppu_set_hud_sprite_band(Ppu* ppu, int lines, int x0, int x1);
void ppu_set_hud_sprite_columns(Ppu* ppu, bool on);
void ppu_set_hud_group_a(Ppu* ppu, int first, int count);
void ppu_set_hud_group_b(Ppu* ppu, int first, int count);
void ppu_set_hud_group_a_count(Ppu* ppu, int count);
void ppu_set_bg3_first_line(Ppu* ppu, int line);
void ppu_set_layer_select(Ppu* ppu, int mask);

void ppu_set_exclusion_mask_a(Ppu* ppu, uint8_t mask);
void ppu_set_exclusion_mask_b(Ppu* ppu, uint8_t mask);
void ppu_set_exclusion_mask_c(Ppu* ppu, uint8_t mask);
void ppu_set_no_extension_range_a(Ppu* ppu, int layer, int top, int bottom);
void ppu_set_no_extension_range_b(Ppu* ppu, int layer, int top, int bottom);
void ppu_set_no_extension_range_c(Ppu* ppu, int layer, int top, int bottom);
void ppu_set_margin_rect(Ppu* ppu, int set, int layer, int top, int bottom, int x0, int x1);
void ppu_set_margin_rect_a(Ppu* ppu, int layer, int top, int bottom, int x0, int x1);
void ppu_set_edge_trim(Ppu* ppu, int layer, int left, int right);
void ppu_set_fetch_clip(Ppu* ppu, int layer, int left, int right);
void ppu_set_window_shift(Ppu* ppu, int layer_mask, int mode);
void ppu_ws_source_set(Ppu* ppu, int set, int layer, int top, int bottom, int start, int end);
void ppu_set_ws_source(Ppu* ppu, int set, int layer, int top, int bottom, int start, int end);
void ppu_set_ws_source_a(Ppu* ppu, int layer, int top, int bottom, int start, int end);
void ppu_set_ws_source_from(Ppu* ppu, int set, int layer, int top, int bottom, int source_layer, int start, int end);
void ppu_set_ws_source_from_a(Ppu* ppu, int layer, int top, int bottom, int source_layer, int start, int end);
void ppu_set_ws_source_period(Ppu* ppu, int set, int layer, int top, int bottom, int start, int end, int period);
void ppu_set_ws_source_period_a(Ppu* ppu, int layer, int top, int bottom, int start, int end, int period);
void ppu_ws_shape_clear(Ppu* ppu, int slot, int layer);
void ppu_set_ws_shape(Ppu* ppu, int slot, int layer, int top, int bottom, const PpuWsShapeSegment* segments, int count);
void ppu_set_ws_shape_a(Ppu* ppu, int layer, int top, int bottom, const PpuWsShapeSegment* segments, int count);
bool ppu_set_ws_split_shape(Ppu* ppu, int slot, int layer, int top, int bottom, int a, int b, int c, int d);

void ppu_set_sprite_left_margin(Ppu* ppu, const uint8_t* bitmap16);
void ppu_set_sprite_right_margin(Ppu* ppu, const uint8_t* bitmap16);
bool ppu_set_plane_sprites(Ppu* ppu, int first, int count);

void ppu_set_bg_capture(Ppu* ppu, int layer);
const uint8_t* ppu_bg_capture_pixels(const Ppu* ppu);
const uint8_t* ppu_bg_capture_palettes(const Ppu* ppu);
