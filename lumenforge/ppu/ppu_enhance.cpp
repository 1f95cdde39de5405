// The PPU's widescreen and enhancement setters.
#include "lumenforge/ppu/ppu_enhance.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/env_switch.h"

namespace {
// The value is cut to 16 bits before it is compared, so 300 and -1 (which becomes 65535) both give
// PPU_MAX_EXTRA_COLUMNS, while 65536 becomes 0.
uint16_t clamp_columns(int columns) {
  unsigned n = static_cast<uint16_t>(columns);
  return static_cast<uint16_t>(n > PPU_MAX_EXTRA_COLUMNS ? PPU_MAX_EXTRA_COLUMNS : n);
}

// Gives both sides the full clamped width, with the background sides at 0 when `bg` is false. The
// reset at the end also drops centring and the per-layer rules, so rules meant for the new width
// have to be set after this call.
void set_columns(Ppu* p, int columns, bool bg) {
  if (!p) return;
  uint16_t n = clamp_columns(columns);
  PpuWidescreen* w = &p->ws;
  w->configured = n;
  w->bg_left = w->bg_right = bg ? n : 0;
  w->obj_left = w->obj_right = n;
  ppu_ws_reset_layout(p);
}

// Shares `configured` columns between the sides, so the column count must be set first; with a
// count of 0 both sides come out 0. Uncentred, each background side is capped on its own and
// sprites keep the full width: 40 configured with left 100 and right 20 gives background 40/20 and
// sprites 40/40.
void apply_layout(Ppu* p, int left, int right) {
  PpuWidescreen* w = &p->ws;
  int d = w->configured;
  int L = std::max(left, 0), R = std::max(right, 0);
  if (!w->centred) {
    w->bg_left = uint16_t(std::min(d, L));
    w->bg_right = uint16_t(std::min(d, R));
    w->obj_left = w->obj_right = uint16_t(d);
    return;
  }
  // Centred, the two sides draw on one pool of twice the configured width. The left side is served
  // first and the right side gets at most what remains.
  int e = 2 * d;
  int f = d >= 273 ? 544 : e;
  int g = std::min(f, L);
  int h = std::min({f, R, e - g});
  // Columns the background leaves over are halved between the sprite sides. With 40 configured,
  // left 30 and right 10, the pool is 80, the spare 40, and sprites get 50 on the left and 30 on
  // the right.
  int s = g + (e - g - h) / 2;
  // Keeps both sprite sides within 544, since the right side is the pool minus this value.
  s = std::max(e - 544, std::min(s, 544));
  w->bg_left = uint16_t(g);
  w->bg_right = uint16_t(h);
  w->obj_left = uint16_t(s);
  w->obj_right = uint16_t(e - s);
}

// Both variants write the same `anchor_x0` and `anchor_x1`, so the later call decides the columns
// for both bands. `anchor` chooses whether the anchored line count changes along with the sprite
// band.
void hud_band(Ppu* p, int lines, int x0, int x1, bool anchor) {
  if (!p) return;
  // An empty column range, or one starting at 0, switches the band off through its line count; the
  // columns are still stored.
  if (x0 == 0 || x0 >= x1) lines = 0;
  // Bit 7 belongs to ppu_set_hud_sprite_columns and must survive a change of the line count in the
  // low seven bits.
  if (anchor) p->ws.anchor = uint8_t((p->ws.anchor & 0x80) | (lines & 0x7F));
  p->ws.sprite_band = uint8_t(lines & 0x7F);
  p->ws.anchor_x0 = uint8_t(x0);
  p->ws.anchor_x1 = uint8_t(x1);
}

// Cuts a group off after index 127: first 120 with count 20 is stored as count 8. A rejected group
// is stored as 0/0, which has no members.
void hud_group(int first, int count, uint8_t* f, uint8_t* c) {
  if ((first & 0x80) || count <= 0) {
    *f = *c = 0;
    return;
  }
  *f = uint8_t(first);
  *c = uint8_t(std::min(count, 128 - first));
}

// `set` is not checked here; the three public wrappers pass the constants 0, 1 and 2.
void no_extension(Ppu* p, int set, int layer, int top, int bottom) {
  if (!p || layer < 0 || layer > 3) return;
  p->ws.no_ext_top[set][layer] = uint8_t(top);
  p->ws.no_ext_bottom[set][layer] = uint8_t(bottom);
}

// `layers` is an exclusive bound: 4 admits layers 0 to 3, and the source table passes 5 to admit
// one more.
bool valid_set_layer(int set, int layer, int layers) { return set >= 0 && set <= 1 && layer >= 0 && layer < layers; }

// The separate flag keeps an all-zero bitmap distinct from no bitmap. The 16 bytes are copied, so
// the caller's buffer need not outlive the call.
void sprite_margin(uint8_t* flag, uint8_t* bits, const uint8_t* bitmap) {
  if (bitmap) {
    *flag = 1;
    memcpy(bits, bitmap, 16);
  } else {
    *flag = 0;
    memset(bits, 0, 16);
  }
}
}  // namespace

// Leaves the column widths, layout shift, HUD settings, layer select and sprite margin bitmaps as
// they are.
void ppu_ws_reset_layout(Ppu* p) {
  if (!p) return;
  PpuWidescreen* w = &p->ws;
  memset(w->exclusion, 0, sizeof w->exclusion);
  memset(w->no_ext_top, 0, sizeof w->no_ext_top);
  memset(w->no_ext_bottom, 0, sizeof w->no_ext_bottom);
  memset(w->margin, 0, sizeof w->margin);
  memset(w->trim_left, 0, sizeof w->trim_left);
  memset(w->trim_right, 0, sizeof w->trim_right);
  memset(w->source, 0, sizeof w->source);
  memset(w->source_mask, 0, sizeof w->source_mask);
  memset(w->source_period, 0, sizeof w->source_period);
  memset(w->source_layer, 0, sizeof w->source_layer);
  memset(w->shape, 0, sizeof w->shape);
  memset(w->fetch_clip_left, 0, sizeof w->fetch_clip_left);
  memset(w->fetch_clip_right, 0, sizeof w->fetch_clip_right);
  w->window_shift_mask = w->window_shift_mode = 0;
  w->centred = 0;
  w->x_override_flag = 0;
}

void ppu_set_widescreen_columns(Ppu* p, int columns) { set_columns(p, columns, true); }
void ppu_set_widescreen_sprites_only(Ppu* p, int columns) { set_columns(p, columns, false); }

void ppu_set_widescreen_layout(Ppu* p, int left, int right, int shift) {
  if (!p) return;
  p->ws.layout_shift = uint8_t(std::max(0, std::min(shift, 16)));
  apply_layout(p, left, right);
}

// Works from the background widths now stored, not from those first requested, so switching on and
// off can lose width: with 40 configured, a centred 80/0 becomes 40/0 once centring is off.
void ppu_set_widescreen_centred(Ppu* p, bool on) {
  if (!p) return;
  p->ws.centred = on ? 1 : 0;
  apply_layout(p, p->ws.bg_left, p->ws.bg_right);
}

int ppu_ws_extra_env(void) {
  // -2 marks "not read yet", as the unset result -1 must be cacheable too.
  static int cached = -2;
  if (cached == -2) {
    // A whole decimal number, else -1 as when unset.
    const long long v = env_integer("LUMENFORGE_WS_EXTRA", -1);
    // The limits are applied while the value is still a long long, so a huge number cannot wrap
    // when narrowed to int. 300 gives 272, and small negative numbers pass through unchanged.
    cached = int(v > PPU_MAX_EXTRA_COLUMNS ? PPU_MAX_EXTRA_COLUMNS : (v < INT_MIN ? INT_MIN : v));
  }
  return cached;
}

void ppu_set_hud_band(Ppu* p, int lines, int x0, int x1) { hud_band(p, lines, x0, x1, true); }
void ppu_set_hud_sprite_band(Ppu* p, int lines, int x0, int x1) { hud_band(p, lines, x0, x1, false); }
void ppu_set_hud_sprite_columns(Ppu* p, bool on) {
  if (p) p->ws.anchor = uint8_t((p->ws.anchor & 0x7F) | (on ? 0x80 : 0));
}
void ppu_set_hud_group_a(Ppu* p, int first, int count) {
  if (p) hud_group(first, count, &p->ws.group_a_first, &p->ws.group_a_count);
}
void ppu_set_hud_group_b(Ppu* p, int first, int count) {
  if (p) hud_group(first, count, &p->ws.group_b_first, &p->ws.group_b_count);
}
void ppu_set_hud_group_a_count(Ppu* p, int count) { ppu_set_hud_group_a(p, 0, count); }
void ppu_set_bg3_first_line(Ppu* p, int line) {
  if (p) p->ws.bg3_first_line = uint8_t(line);
}
void ppu_set_layer_select(Ppu* p, int mask) {
  if (p) p->ws.layer_select = uint8_t(mask & 15);
}

void ppu_set_exclusion_mask_a(Ppu* p, uint8_t mask) {
  if (p) p->ws.exclusion[0] = mask;
}
void ppu_set_exclusion_mask_b(Ppu* p, uint8_t mask) {
  if (p) p->ws.exclusion[1] = mask;
}
void ppu_set_exclusion_mask_c(Ppu* p, uint8_t mask) {
  if (p) p->ws.exclusion[2] = mask;
}
void ppu_set_no_extension_range_a(Ppu* p, int layer, int top, int bottom) { no_extension(p, 0, layer, top, bottom); }
void ppu_set_no_extension_range_b(Ppu* p, int layer, int top, int bottom) { no_extension(p, 1, layer, top, bottom); }
void ppu_set_no_extension_range_c(Ppu* p, int layer, int top, int bottom) { no_extension(p, 2, layer, top, bottom); }

// An empty rectangle, or one with x0 at 0, is stored as all zeros, replacing any earlier rectangle
// in that slot.
void ppu_set_margin_rect(Ppu* p, int set, int layer, int top, int bottom, int x0, int x1) {
  if (!p || !valid_set_layer(set, layer, 4)) return;
  if (x0 >= x1 || x0 == 0 || top >= bottom) top = bottom = x0 = x1 = 0;
  p->ws.margin[set][layer] = PpuMarginRect{uint8_t(top), uint8_t(bottom), uint8_t(x0), uint8_t(x1)};
}
void ppu_set_margin_rect_a(Ppu* p, int layer, int top, int bottom, int x0, int x1) {
  ppu_set_margin_rect(p, 0, layer, top, bottom, x0, x1);
}
void ppu_set_edge_trim(Ppu* p, int layer, int left, int right) {
  if (!p || layer < 0 || layer > 3) return;
  p->ws.trim_left[layer] = uint8_t(left);
  p->ws.trim_right[layer] = uint8_t(right);
}
void ppu_set_fetch_clip(Ppu* p, int layer, int left, int right) {
  if (!p || layer < 0 || layer > 3) return;
  p->ws.fetch_clip_left[layer] = uint8_t(left);
  p->ws.fetch_clip_right[layer] = uint8_t(right);
}
void ppu_set_window_shift(Ppu* p, int mask, int mode) {
  if (!p) return;
  p->ws.window_shift_mask = uint8_t(mask & 0x3F);
  p->ws.window_shift_mode = uint8_t(mode & 3);
}

// Base of the source setters. It also clears the slot's mask bit, period and source layer, so a
// plain source cancels an earlier "from" or "period" one, and those variants must write their
// extras after calling it.
void ppu_ws_source_set(Ppu* p, int set, int layer, int top, int bottom, int start, int end) {
  if (!p || !valid_set_layer(set, layer, 5)) return;
  if (top >= bottom || start >= end) top = bottom = start = end = 0;
  p->ws.source[set][layer] = PpuWsSource{uint8_t(top), uint8_t(bottom), int16_t(start), int16_t(end)};
  p->ws.source_mask[set] &= uint8_t(~(1u << layer));
  p->ws.source_period[set][layer] = 0;
  p->ws.source_layer[set][layer] = 0;
}
void ppu_set_ws_source(Ppu* p, int set, int layer, int top, int bottom, int start, int end) {
  if (layer < 0 || layer > 3) return;
  ppu_ws_source_set(p, set, layer, top, bottom, start, end);
}
void ppu_set_ws_source_a(Ppu* p, int layer, int top, int bottom, int start, int end) {
  ppu_set_ws_source(p, 0, layer, top, bottom, start, end);
}
void ppu_set_ws_source_from(Ppu* p, int set, int layer, int top, int bottom, int src, int start, int end) {
  if (!p) return;
  // A source layer of 4 or more empties the range, which clears the slot.
  if (src >= 4) top = bottom = 0;
  ppu_ws_source_set(p, set, layer, top, bottom, start, end);
  if (valid_set_layer(set, layer, 5) && top < bottom) {
    p->ws.source_mask[set] |= uint8_t(1u << layer);
    // Stored plus one, so layer 2 becomes 3 and 0 stays free for "no source layer".
    p->ws.source_layer[set][layer] = uint8_t(src + 1);
  }
}
void ppu_set_ws_source_from_a(Ppu* p, int layer, int top, int bottom, int src, int start, int end) {
  ppu_set_ws_source_from(p, 0, layer, top, bottom, src, start, end);
}
void ppu_set_ws_source_period(Ppu* p, int set, int layer, int top, int bottom, int start, int end, int period) {
  if (!p || layer < 0 || layer > 3) return;
  // A period of 0 clears the slot.
  if (period == 0) top = bottom = 0;
  ppu_ws_source_set(p, set, layer, top, bottom, start, end);
  if (valid_set_layer(set, layer, 4) && top < bottom) {
    // The 16-bit subtraction gives the right width for a negative start: -8 to 56 yields 64. A
    // period of 100 is then cut to 64.
    uint16_t span = uint16_t(uint16_t(end) - uint16_t(start));
    p->ws.source_period[set][layer] = int16_t(std::min<uint16_t>(uint16_t(period), span));
  }
}
void ppu_set_ws_source_period_a(Ppu* p, int layer, int top, int bottom, int start, int end, int period) {
  ppu_set_ws_source_period(p, 0, layer, top, bottom, start, end, period);
}

void ppu_ws_shape_clear(Ppu* p, int slot, int layer) {
  if (!p || slot < 0 || slot > 5 || layer < 0 || layer > 3) return;
  memset(&p->ws.shape[slot][layer], 0, sizeof(PpuWsShape));
}

// Takes one to eight segments whose source lies within 0 to 256 and whose outputs ascend without
// overlap; touching ends are allowed. Source ranges may overlap or come in any order. Invalid
// input clears the slot instead of keeping its earlier shape.
void ppu_set_ws_shape(Ppu* p, int slot, int layer, int top, int bottom, const PpuWsShapeSegment* seg, int count) {
  if (!p || slot < 0 || slot > 5 || layer < 0 || layer > 3) return;
  bool ok = count >= 1 && count <= 8 && seg && top < bottom;
  // `ok` is tested first, so a null `seg` or a count above 8 is never walked.
  for (int i = 0; ok && i < count; i++) {
    const PpuWsShapeSegment& s = seg[i];
    if (s.src_start >= s.src_end || s.out_start >= s.out_end || s.src_start < 0 || s.src_end > 256) ok = false;
    if (i > 0 && s.out_start < seg[i - 1].out_end) ok = false;
  }
  if (!ok) {
    ppu_ws_shape_clear(p, slot, layer);
    return;
  }
  PpuWsShape* sh = &p->ws.shape[slot][layer];
  memset(sh, 0, sizeof *sh);
  sh->top = uint8_t(top);
  sh->bottom = uint8_t(bottom);
  sh->count = uint8_t(count);
  for (int i = 0; i < count; i++) sh->seg[i] = seg[i];
}
void ppu_set_ws_shape_a(Ppu* p, int layer, int top, int bottom, const PpuWsShapeSegment* seg, int count) {
  ppu_set_ws_shape(p, 0, layer, top, bottom, seg, count);
}

// Builds a shape that widens band a..b by the left background width and band c..d by the right
// one, moving the parts outside them outwards. The widths are read now, so call this again after
// the layout changes.
bool ppu_set_ws_split_shape(Ppu* p, int slot, int layer, int top, int bottom, int a, int b, int c, int d) {
  if (!p) return false;
  PpuWsShapeSegment seg[8];
  int n = 0;
  bool band1 = a < b, band2 = c < d;
  if (!band1 && !band2) {
    // With both bands empty the line maps straight through as one segment.
    seg[n++] = {0, 256, 0, 256};
  } else if (!band1 || !band2 || c < b || d > 256) {
    ppu_ws_shape_clear(p, slot, layer);
    return false;
  } else {
    int l = p->ws.bg_left, r = p->ws.bg_right;
    auto add = [&](int s0, int s1, int o0, int o1) {
      seg[n++] = {int16_t(s0), int16_t(s1), int16_t(o0), int16_t(o1)};
    };
    // With 40 columns a side and bands 64..100 and 156..192, the outputs are -40..24, 24..100,
    // 100..156, 156..232 and 232..296. Each band grows from 36 to 76 columns, the middle stays
    // put, and empty outer or middle parts are skipped because a zero-width segment would be
    // rejected.
    if (a > 0) add(0, a, -l, a - l);
    add(a, b, a - l, b);
    if (b < c) add(b, c, b, c);
    add(c, d, c, d + r);
    if (d < 256) add(d, 256, d + r, 256 + r);
  }
  ppu_set_ws_shape(p, slot, layer, top, bottom, seg, n);
  // The setter returns nothing, so acceptance is read back from the count: a rejected shape leaves
  // 0, while `n` is at least 1. The range checks come first to guard the indexing.
  return slot >= 0 && slot <= 5 && layer >= 0 && layer <= 3 && p->ws.shape[slot][layer].count == n;
}

void ppu_set_sprite_left_margin(Ppu* p, const uint8_t* bitmap) {
  if (p) sprite_margin(&p->ws.left_margin_flag, p->ws.left_margin_bits, bitmap);
}
void ppu_set_sprite_right_margin(Ppu* p, const uint8_t* bitmap) {
  if (p) sprite_margin(&p->ws.right_margin_flag, p->ws.right_margin_bits, bitmap);
}

// Needs a non-empty rectangle in `plane_clip[4]` beforehand. On failure nothing is written and the
// earlier sprite range stays.
bool ppu_set_plane_sprites(Ppu* p, int first, int count) {
  if (!p || (first & 0x80) || first < 0 || count <= 0 || first + count > 128) return false;
  PpuPlaneClip* c = &p->plane_clip[4];
  if (c->left >= c->right || c->top >= c->bottom) return false;
  c->first_sprite = uint8_t(first);
  c->sprite_count = uint8_t(count);
  return true;
}

// Layers 0 and 1 are stored as 1 and 2; any other number turns the capture off.
void ppu_set_bg_capture(Ppu* p, int layer) {
  if (p) p->capture_layer = uint8_t(layer == 0 || layer == 1 ? layer + 1 : 0);
}
// The pointer leads into the Ppu itself, so it is valid only as long as that object; null means no
// capture is selected.
const uint8_t* ppu_bg_capture_pixels(const Ppu* p) { return p && p->capture_layer ? &p->capture_pixels[0][0] : nullptr; }
// The palette rows are there whether or not the capture is on (they keep
// what the last captured lines left).
const uint8_t* ppu_bg_capture_palettes(const Ppu* p) { return p ? &p->capture_palettes[0][0] : nullptr; }
