// The layer builder's checks and BG planes: refusal reasons, colour math,
// windows, depth levels, and the four BG planes of a field.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/ppu.h"
#include "src/title/layer_build.h"

// Decides whether a field can be rebuilt as layers and draws its BGs into planes with a margin
// around the picture. layers_refusal gives the first reason found against a field. layers_build_bg
// looks for one scroll that nearly the whole field shares and draws row by row through
// layers_bg_render_line, which puts fixed-colour math straight into the colours. Mixing with the
// sub screen comes after that, from raw copies of BG1 and BG2 in buffers shared by the whole file,
// so BG1 must be built before BG2 of the same field.
const char* const kRefusalText[REFUSE_COUNT] = {
    "forced blank", "other BG mode", "mosaic", "windows", "colour math", "clip to black",
    "setini", "brightness changes", "palette changes", "OAM changes", "VRAM changes"};

int layers_window_inside(const PpuLineRecord& l, int layer, int x) {
  const uint32_t sel = uint32_t(l.w12sel) | uint32_t(l.w34sel) << 8 | uint32_t(l.wobjsel) << 16;
  return ppu_window_covers(sel, uint16_t(l.wbglog | l.wobjlog << 8), l.wh, layer, x);
}

namespace {

bool window_independent(uint8_t cgwsel) {
  // Modes 0 (math everywhere) and 3 (math nowhere) do not depend on the window; 1 and 2 do.
  const int m = (cgwsel >> 4) & 3;
  return m == 0 || m == 3;
}

int bg_bpp(int bg, bool menu) {
  if (menu) return 2;
  return bg < 2 ? 4 : (bg == 2 ? 2 : 0);
}

// Every input has bits of its own: map base and size (0-7), tile size (8),
// character base (9-12), mode (13-15), fixed-colour math (16), sub-screen math
// (17), and with either math, whose colours are baked into the plane, its
// mode (18-19) and the fixed colour (20-34).
uint64_t bg_config_key(const PpuLineRecord& l, int bg, bool sub_math) {
  const uint8_t nba = bg < 2 ? l.bg12nba : l.bg34nba;
  const int base = (nba >> (4 * (bg & 1))) & 15;
  const bool fixed = ((l.cgadsub >> bg) & 1) && ((l.cgwsel >> 4) & 3) != 3 && !(l.cgwsel & 2);
  uint64_t k = uint64_t(l.bgsc[bg]) | uint64_t((l.bgmode >> (4 + bg)) & 1) << 8 | uint64_t(base) << 9 |
               uint64_t(l.bgmode & 7) << 13;
  k |= uint64_t(fixed) << 16 | uint64_t(sub_math) << 17;
  // The math mode and fixed colour join the key only when they shape the plane, so a change of an
  // unused fixed colour leaves the key alone.
  if (fixed || sub_math) k |= uint64_t(l.cgadsub >> 6) << 18 | uint64_t(l.fixed_colour & 0x7FFF) << 20;
  return k;
}
}  // namespace

// The shortest way round a map whose size must be a power of two: 510 on a 512 map becomes -2, and
// exactly half way counts as negative.
int wrap_delta(int d, int size) {
  d &= size - 1;
  return d >= size / 2 ? d - size : d;
}

uint16_t layers_colour_math(uint8_t cgadsub, uint16_t a, uint16_t b, bool half) {
  int out = 0;
  for (int shift = 0; shift < 15; shift += 5) {
    const int x = (a >> shift) & 31, y = (b >> shift) & 31;
    int v = (cgadsub & 0x80) ? x - y : x + y;
    if (v < 0) v = 0;
    // Halving works on the unclamped sum: 20 + 20 gives 20 when halved but 31 when not. A
    // difference below 0 is already 0 here.
    v = half ? v >> 1 : (v > 31 ? 31 : v);
    out |= v << shift;
  }
  return uint16_t(out | 0x8000);
}

// The levels share one scale with layers_sprite_level and never equal a sprite's in the same mode:
// in mode 1 a BG1 tile without priority, at 6, covers sprites of priority 1 (4) and lies under
// those of priority 2 (7).
int layers_depth_level(int bg, int priority, bool bg3_priority, bool menu) {
  static const int kMode1[3][2] = {{6, 9}, {5, 8}, {1, 3}};
  static const int kMode0[4][2] = {{8, 11}, {7, 10}, {2, 5}, {1, 4}};
  if (menu) return kMode0[bg][priority];
  // With this flag BG3's priority tiles rise above everything, past the top sprite level of 10.
  if (bg == 2 && priority && bg3_priority) return 11;
  return bg < 3 ? kMode1[bg][priority] : 0;
}

int layers_sprite_level(int priority, bool menu) {
  static const int kMode1[4] = {2, 4, 7, 10};
  static const int kMode0[4] = {3, 6, 9, 12};
  return menu ? kMode0[priority] : kMode1[priority];
}

bool layers_line_sub_math(const PpuFieldRecord* rec, int line, int layer) {
  const PpuLineRecord& l = rec->lines[line];
  return (l.cgwsel & 2) && ((l.cgadsub >> layer) & 1) && ((l.cgwsel >> 4) & 3) == 0;
}

int layers_window_mask(const PpuFieldRecord* rec, int line, uint8_t mask, uint8_t* hidden) {
  const PpuLineRecord& l = rec->lines[line];
  int n = 0;
  for (int x = 0; x < kPictureW; x++) {
    bool h = false;
    for (int layer = 0; layer < 5 && !h; layer++)
      if (((mask & l.tmw) >> layer) & 1) h = layers_window_inside(l, layer, x);
    if (hidden) hidden[x] = h;
    n += h;
  }
  return n;
}

// Returns REFUSE_COUNT when nothing stands against the field. The lines are checked before the
// field-wide changes, and the first bad line decides. With menu_glide 0 a mode 0 field is refused
// for its BG mode.
int layers_refusal(const PpuFieldRecord* rec, int menu_glide) {
  if (rec->visible_lines == 0) return REFUSE_FORCED_BLANK;
  const int first = first_visible_line(rec);
  const PpuLineRecord& f = rec->lines[first];
  const bool menu = menu_glide && (f.bgmode & 7) == 0;
  const bool first7 = (f.bgmode & 7) == 7;
  for (int i = 0; i < kPictureH; i++) {
    const PpuLineRecord& l = rec->lines[i];
    if (!line_visible(l)) continue;
    const int mode = l.bgmode & 7;
    // Size 0 means blocks of one pixel, which change nothing, so both an enabled BG and a size are
    // needed.
    const bool mosaic = (l.mosaic & 15) && l.mosaic > 15;
    const uint8_t c = l.cgadsub, w = l.cgwsel;
    if (menu) {
      if (mode != 0) return REFUSE_BG_MODE;
      if (l.tmw) return REFUSE_WINDOWS;
      if (c & 0x3F) return REFUSE_COLOUR_MATH;
      if (w > 0x3F) return REFUSE_CLIP;
      if (mosaic) return REFUSE_MOSAIC;
    } else {
      bool ok = false;
      // Modes 1 and 7 may not mix in one field, and mode 7 is taken only with equal scaling on
      // both axes and no rotation.
      if (mode == 1) ok = !first7;
      else if (mode == 7 && first7)
        ok = l.m7[0] > 0 && l.m7[1] == 0 && l.m7[2] == 0 && l.m7[0] == l.m7[3] && l.m7sel == 0 && !(l.setini & 0x40) &&
             !(w & 1) && memcmp(&l.m7[4], &f.m7[4], 8) == 0;
      if (!ok) return REFUSE_BG_MODE;
      if (mosaic) return REFUSE_MOSAIC;
      // A line with few enough hidden pixels is let through, but only when the record has a
      // picture.
      if (l.tmw && (!rec->picture || layers_window_mask(rec, i, l.tm, nullptr) > title::kWindowPixelsMax))
        return REFUSE_WINDOWS;
      if (c & 0x28) return REFUSE_COLOUR_MATH;
      if (c & 0x07) {
        if (w & 2) {
          // Sub-screen math on the BGs passes only as water: BG1 is the one BG on the sub screen,
          // no layer but BG1 and BG2 has math, and no window limits it.
          const bool water = (l.ts & 15) == 1 && (c & 0x3C) == 0 && (!(c & 1) || c > 0x3F) && ((w >> 4) & 3) == 0;
          if (!water) return REFUSE_COLOUR_MATH;
        } else if (!window_independent(w)) {
          return REFUSE_COLOUR_MATH;
        }
      } else if (c & 0x10) {
        const int m = (w >> 4) & 3;
        if (m == 1 || m == 2) return REFUSE_COLOUR_MATH;
        // With math on the sprites alone, the sub screen may hold no sprites and none of BG1-BG3
        // that is off the main screen.
        if ((w & 2) && ((l.ts & 0x10) || (l.ts & 7 & ~l.tm))) return REFUSE_COLOUR_MATH;
      }
      if ((c & 0x3F) && w > 0x3F) return REFUSE_CLIP;
    }
    if (l.setini & 15) return REFUSE_SETINI;
    if ((l.inidisp & 15) != (f.inidisp & 15)) return REFUSE_BRIGHTNESS;
  }
  if (rec->changes & FIELD_PALETTE_CHANGED) return REFUSE_PALETTE;
  if (rec->changes & FIELD_OAM_CHANGED) return REFUSE_OAM;
  if (rec->changes & FIELD_VRAM_CHANGED) return REFUSE_VRAM;
  return REFUSE_COUNT;
}

namespace {
// The 256 plane colours of a line's math: CGRAM, with the fixed colour or the
// colour itself combined in; made again only when the inputs change.
struct ColourMathTable {
  const PpuFieldRecord* rec = nullptr;
  uint8_t cgadsub = 0;
  uint16_t fixed = 0;
  int kind = -1;  // 0 plain, 1 fixed colour
  uint16_t colour[256];
};
thread_local ColourMathTable t_math;

// A bit plane byte spread to eight pixel bytes (bit 7 first, or bit 0 first when flipped).
struct PlaneSpread {
  uint64_t normal[256], flipped[256];
  constexpr PlaneSpread() : normal(), flipped() {
    for (int b = 0; b < 256; b++)
      for (int k = 0; k < 8; k++) {
        // Pixel k sits in byte k: 0x80 sets byte 0 here and byte 7 in the flipped table.
        normal[b] |= uint64_t((b >> (7 - k)) & 1) << (8 * k);
        flipped[b] |= uint64_t((b >> k) & 1) << (8 * k);
      }
  }
};
constexpr PlaneSpread kSpread;
}  // namespace

// The table knows its record by address alone, so it must be reset when the record at that address
// gets another palette. Only the calling thread's table is dropped.
void layers_colour_tables_reset() { t_math.rec = nullptr; }

namespace {

const uint16_t* line_colours(const PpuFieldRecord* rec, const PpuLineRecord& l, int kind) {
  ColourMathTable& t = t_math;
  // Plain colours do not depend on the math registers, so kind 0 leaves them out of the
  // comparison. The returned table holds only until a call with other inputs.
  if (t.rec == rec && t.kind == kind && (kind == 0 || (t.cgadsub == l.cgadsub && t.fixed == l.fixed_colour))) return t.colour;
  t.rec = rec, t.kind = kind, t.cgadsub = l.cgadsub, t.fixed = l.fixed_colour;
  const bool half = (l.cgadsub & 0x40) != 0;
  for (int i = 0; i < 256; i++) {
    const uint16_t c = uint16_t(rec->cgram[i] & 0x7FFF);
    t.colour[i] = kind == 0 ? uint16_t(c | 0x8000) : layers_colour_math(l.cgadsub, c, l.fixed_colour, half);
  }
  return t.colour;
}
}  // namespace

// Draws count columns of one map row and returns whether any pixel was opaque. The registers come
// from line, the position from map_row and first_column, which may be negative or past the map
// since both wrap at 1024.
bool layers_bg_render_line(const PpuFieldRecord* rec, int line, int bg, int map_row, int first_column, int count,
                           LayerEntry* row, bool menu) {
  const PpuLineRecord& l = rec->lines[line];
  const int bpp = bg_bpp(bg, menu);
  if (!bpp) return false;
  const uint8_t sc = l.bgsc[bg];
  const bool tall = (l.bgmode >> (4 + bg)) & 1;
  const uint8_t nba = bg < 2 ? l.bg12nba : l.bg34nba;
  const unsigned base = unsigned((nba >> (4 * (bg & 1))) & 15) << 12;
  const bool bg3_priority = (l.bgmode & 8) != 0;
  // The level fills the top four bits of the key and the rest are ones: level 6 gives 28671.
  const uint16_t keys[2] = {uint16_t(layers_depth_level(bg, 0, bg3_priority, menu) * 4096 + 4095),
                            uint16_t(layers_depth_level(bg, 1, bg3_priority, menu) * 4096 + 4095)};
  // Fixed-colour math baked into the colours.
  const bool fixed = ((l.cgadsub >> bg) & 1) && ((l.cgwsel >> 4) & 3) != 3 && !(l.cgwsel & 2);
  const uint16_t* colours = line_colours(rec, l, fixed ? 1 : 0);
  const uint16_t* vram = rec->vram;
  const int Y = map_row & 0x3FF;
  const int colour_count = bpp == 2 ? 4 : 16;
  const int tr = Y >> (tall ? 4 : 3);
  bool any = false;
  for (int i = 0; i < count;) {
    const int X = (first_column + i) & 0x3FF;
    const int tc = X >> (tall ? 4 : 3);
    unsigned a = (tc & 31) | ((tr & 31) << 5) | ((sc >> 2) << 10);
    if ((tc & 32) && (sc & 1)) a += 1024;
    // The lower maps follow the upper ones: at tile 33, 33 of a 64 x 64 map the offset is 1024 +
    // 2048 = 3072, the fourth map.
    if ((tr & 32) && (sc & 2)) a += 1024 + 1024 * (sc & 1);
    const uint16_t e = vram[a & 0x7FFF];
    const bool hf = (e >> 14) & 1, vf = (e >> 15) & 1;
    int tile = e & 0x3FF;
    // A 16 x 16 tile is made of tiles n, n + 1, n + 16 and n + 17. A flip must swap these halves
    // as well as the pixels within them.
    if (tall && hf != ((X >> 3) & 1)) tile += 1;
    if (tall && vf != ((Y >> 3) & 1)) tile += 16;
    tile &= 0x3FF;
    const int trow = vf ? 7 - (Y & 7) : (Y & 7);
    // One tile takes bpp * 4 words: 4-bit tile 5 starts 80 words past the base.
    const unsigned addr = bpp * 4 * tile + base + trow;
    const uint16_t w0 = vram[addr & 0x7FFF], w1 = bpp == 4 ? vram[(addr + 8) & 0x7FFF] : 0;
    // In mode 0 each BG has 32 colours of its own: BG2's palette 3 starts at (3 + 8) * 4 = 44.
    const int pal_base = (((e >> 10) & 7) + (menu ? 8 * bg : 0)) * colour_count;
    const uint16_t key = keys[(e >> 13) & 1];
    const uint64_t* T = hf ? kSpread.flipped : kSpread.normal;
    // The spread bytes hold 0 or 1, so shifts of up to 3 stay within a byte and each byte ends up
    // as one pixel's colour number.
    const uint64_t px = T[w0 & 0xFF] | T[w0 >> 8] << 1 | T[w1 & 0xFF] << 2 | T[w1 >> 8] << 3;
    const int first = X & 7;
    const int n = std::min(8 - first, count - i);
    for (int k = 0; k < n; k++, i++) {
      const int pix = int((px >> (8 * (first + k))) & 0xFF);
      if (!pix) {
        row[i] = LayerEntry{0, 0};
        continue;
      }
      row[i] = LayerEntry{colours[(pix + pal_base) & 0xFF], key};
      any = true;
    }
  }
  return any;
}

namespace {
// The BG1 colours before any math, for the sub screen of the water lines.
LayerEntry g_bg1_raw[kPlaneH][kPlaneW];
// BG2's own colours before the water mixing, for the wading pass.
LayerEntry g_bg2_own[kPlaneH][kPlaneW];

void mix_water_row(const BuildContext* b, int line, int bg, LayerEntry* row, const LayerEntry* bg1, int x0, int n) {
  const PpuLineRecord& l = b->rec->lines[line];
  const bool half = (l.cgadsub & 0x40) != 0;
  for (int i = x0; i < x0 + n; i++) {
    if (!(row[i].colour & 0x8000)) continue;
    const uint16_t own = row[i].colour & 0x7FFF;
    // Where BG1 is transparent the fixed colour takes its place, and the result is not halved.
    row[i].colour = (bg1[i].colour & 0x8000) ? layers_colour_math(l.cgadsub, own, bg1[i].colour & 0x7FFF, half)
                                             : layers_colour_math(l.cgadsub, own, l.fixed_colour, false);
  }
  (void)bg;
}
}  // namespace

// Water pixels that BG1 covers take their sub screen from the first neighbour
// (left, right, up, down, then the diagonals) where the water is opaque, so that
// they match the water around them when the layers move apart.
static void water_under_bg1(const BuildContext* b, LayerPlane* plane) {
  static const int kNeighbours[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int r = 0; r < kPlaneH; r++) {
    const int y = r - kMargin;
    const int line = y < 0 ? 0 : (y > kPictureH - 1 ? kPictureH - 1 : y);
    if (!layers_line_sub_math(b->rec, line, 1)) continue;
    const PpuLineRecord& l = b->rec->lines[line];
    const bool half = (l.cgadsub & 0x40) != 0;
    for (int c = 0; c < kPlaneW; c++) {
      const LayerEntry& own = g_bg2_own[r][c];
      const LayerEntry& over = g_bg1_raw[r][c];
      if (!(own.colour & 0x8000) || !(over.colour & 0x8000) || over.key < own.key) continue;
      for (const auto& n : kNeighbours) {
        const int nr = r + n[1], nc = c + n[0];
        if (nr < 0 || nr >= kPlaneH || nc < 0 || nc >= kPlaneW || !(g_bg2_own[nr][nc].colour & 0x8000)) continue;
        const LayerEntry& b1 = g_bg1_raw[nr][nc];
        if (!(b1.colour & 0x8000))
          plane->e[r][c].colour = layers_colour_math(l.cgadsub, own.colour & 0x7FFF, l.fixed_colour, false);
        else if (g_bg2_own[nr][nc].key > b1.key)
          plane->e[r][c].colour = layers_colour_math(l.cgadsub, own.colour & 0x7FFF, b1.colour & 0x7FFF, half);
        // The first neighbour with opaque water settles it, even when BG1 covers the water there
        // too and the colour stays as mixed.
        break;
      }
    }
  }
}

void layers_build_bg(BuildContext* b, int bg) {
  const PpuFieldRecord* rec = b->rec;
  LayerPlane& plane = b->slot->bg[bg];
  BgFieldState& st = b->now->bg[bg];
  st = BgFieldState{};
  // Cleared before the early returns below, so a BG that is not drawn leaves an empty plane and
  // state.
  memset(&plane, 0, sizeof plane);
  if (bg == 0) memset(g_bg1_raw, 0, sizeof g_bg1_raw);
  if (bg == 1) memset(g_bg2_own, 0, sizeof g_bg2_own);
  if (b->mode7) {
    if (bg == 0) layers_build_mode7(b);
    return;
  }
  if (bg == 0) mode7_other_field();
  if (!bg_bpp(bg, b->menu != 0)) return;
  const PpuLineRecord& f = rec->lines[b->first];
  const uint8_t bit = uint8_t(1u << bg);
  // Single scroll: the same TM bit on every visible line, at most 8 scroll
  // pairs, the most frequent one on at least 7/8 of the lines.
  int pairs_h[title::kMaxScrollPairs], pairs_v[title::kMaxScrollPairs], pairs_n[title::kMaxScrollPairs], npairs = 0;
  bool single = true;
  int visible = 0;
  for (int i = 0; i < kPictureH && single; i++) {
    const PpuLineRecord& l = rec->lines[i];
    if (!line_visible(l)) continue;
    visible++;
    if ((l.tm & bit) != (f.tm & bit)) single = false;
    int k = 0;
    while (k < npairs && !(pairs_h[k] == l.hofs[bg] && pairs_v[k] == l.vofs[bg])) k++;
    if (k == npairs) {
      if (npairs == title::kMaxScrollPairs) {
        single = false;
        break;
      }
      pairs_h[k] = l.hofs[bg], pairs_v[k] = l.vofs[bg], pairs_n[k] = 0, npairs++;
    }
    pairs_n[k]++;
  }
  int best = 0;
  for (int k = 1; k < npairs; k++)
    if (pairs_n[k] > pairs_n[best]) best = k;
  // With 224 visible lines the best pair needs 196 of them: 196 * 8 = 224 * 7.
  if (single && (npairs == 0 || pairs_n[best] * 8 < visible * title::kSingleScrollEighths)) single = false;
  bool sub_math = false;
  for (int i = 0; i < kPictureH; i++)
    if (line_visible(rec->lines[i]) && bg > 0 && layers_line_sub_math(rec, i, bg)) sub_math = true;
  const bool tall = (f.bgmode >> (4 + bg)) & 1;
  st.map_w = ((f.bgsc[bg] & 1) ? 512 : 256) * (tall ? 2 : 1);
  st.map_h = ((f.bgsc[bg] & 2) ? 512 : 256) * (tall ? 2 : 1);
  // Each visible line bakes its own colours into the plane: every line's
  // configuration is folded into the key.
  st.key = 0;
  bool folded = false;
  for (int i = 0; i < kPictureH; i++)
    if (line_visible(rec->lines[i])) {
      // The line number is mixed in, so the same settings on other lines give another key.
      st.key = (st.key + bg_config_key(rec->lines[i], bg, sub_math)) * 0x9E3779B97F4A7C15ull ^ uint64_t(i);
      folded = true;
    }
  if (!folded) st.key = bg_config_key(f, bg, sub_math);
  bool any = false;
  const bool menu = b->menu != 0;
  if (single) {
    st.single = 1;
    st.h = pairs_h[best];
    st.v = pairs_v[best];
    for (int r = 0; r < kPlaneH; r++) {
      const int y = r - kMargin;
      const int line = y < 0 ? 0 : (y > kPictureH - 1 ? kPictureH - 1 : y);
      const PpuLineRecord& l = rec->lines[line];
      if (!(l.tm & bit)) continue;
      int h = st.h, v = st.v;
      // Only a picture line can be an exception: margin rows have y different from line and keep
      // the common scroll.
      if (y == line && line_visible(l) && (l.hofs[bg] != st.h || l.vofs[bg] != st.v)) {
        st.exception[line] = 1;
        h = l.hofs[bg], v = l.vofs[bg];
      }
      any |= layers_bg_render_line(rec, line, bg, v + y + 1, h - kMargin, kPlaneW, plane.e[r], menu);
      // Copied before the mixing below, which needs BG1's colours without math and replaces BG2's
      // own.
      if (bg == 0) memcpy(g_bg1_raw[r], plane.e[r], sizeof plane.e[r]);
      if (bg == 1) memcpy(g_bg2_own[r], plane.e[r], sizeof plane.e[r]);
      // The margin rows are water too, with the registers of the nearest picture line.
      if (bg > 0 && layers_line_sub_math(rec, line, bg)) mix_water_row(b, line, bg, plane.e[r], g_bg1_raw[r], 0, kPlaneW);
    }
  } else {
    // Without a common scroll only the picture area is drawn, and the margins stay transparent.
    for (int line = 0; line < kPictureH; line++) {
      const PpuLineRecord& l = rec->lines[line];
      if (!line_visible(l) || !(l.tm & bit)) continue;
      LayerEntry* row = plane.e[line + kMargin] + kMargin;
      any |= layers_bg_render_line(rec, line, bg, l.vofs[bg] + line + 1, l.hofs[bg], kPictureW, row, menu);
      if (bg == 0) memcpy(g_bg1_raw[line + kMargin], plane.e[line + kMargin], sizeof plane.e[0]);
      if (bg == 1) memcpy(g_bg2_own[line + kMargin], plane.e[line + kMargin], sizeof plane.e[0]);
      if (bg > 0 && layers_line_sub_math(rec, line, bg)) mix_water_row(b, line, bg, row, g_bg1_raw[line + kMargin] + kMargin, 0, kPictureW);
    }
  }
  // This runs after the last row is drawn, since it looks at neighbours above and below.
  if (sub_math && bg == 1 && any) {
    g_layer_counters.water++;
    water_under_bg1(b, &plane);
  }
  if (any) b->slot->present.plane_mask |= bit;
}

// A bg other than 0 gives BG2's row. The contents hold only until that BG is built again.
const LayerEntry* layers_bg_own_row(int bg, int plane_row) { return bg == 0 ? g_bg1_raw[plane_row] : g_bg2_own[plane_row]; }
