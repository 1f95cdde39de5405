// Reference line renderer: every pixel straight from the registers, VRAM,
// CGRAM and the line's sprite buffer, walking the BG mode's layer order per
// pixel. Mode 7 lines take a line-at-a-time path with window segments. This is
// the slow, exact path that draws modes 4-6, EXTBG / direct-colour mode 7 and
// pseudo-hires lines with a hi-res buffer.
#include <cstring>

#include "lumenforge/ppu/ppu_render.h"

namespace {

// Layers 0 to 3 are backgrounds and 4 is sprites. For a background, prio is matched against the
// tilemap entry's priority bit, so each background appears twice in an order list; for sprites it
// is one of four levels.
struct LayerPrio {
  uint8_t layer, prio;
};

// Front-to-back layer order per row (rows 0-6 = modes 0-6, row 8 = mode 1
// with the BG3 priority bit).
const LayerPrio kOrder0[] = {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {3, 1}, {4, 0}, {2, 0}, {3, 0}};
const LayerPrio kOrder1[] = {{4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {2, 1}, {4, 0}, {2, 0}};
const LayerPrio kOrder2[] = {{4, 3}, {0, 1}, {4, 2}, {1, 1}, {4, 1}, {0, 0}, {4, 0}, {1, 0}};
const LayerPrio kOrder6[] = {{4, 3}, {0, 1}, {4, 2}, {4, 1}, {0, 0}, {4, 0}};
const LayerPrio kOrder8[] = {{2, 1}, {4, 3}, {0, 1}, {1, 1}, {4, 2}, {0, 0}, {1, 0}, {4, 1}, {4, 0}, {2, 0}};

// n has to equal the length of the list e points to, because ref_pixel_at walks exactly n entries.
// Row 7 has n = 0, so mode 7 asked through ref_pixel finds no layer and yields the backdrop.
struct OrderRow {
  const LayerPrio* e;
  int n;
};
const OrderRow kRows[9] = {{kOrder0, 12}, {kOrder1, 10}, {kOrder2, 8}, {kOrder2, 8}, {kOrder2, 8},
                           {kOrder2, 8},  {kOrder6, 6},  {kOrder2, 0}, {kOrder8, 10}};
// Bits per pixel for each row and background. The value 5 marks a background the mode doesn't
// have, and ref_pixel_at skips it; real depths must be even because ref_bg_pixel reads bitplanes
// in pairs.
const uint8_t kBpp[9][4] = {{2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
                            {4, 2, 5, 5}, {4, 5, 5, 5}, {5, 5, 5, 5}, {4, 4, 2, 5}};

// Bit 12 is the sign: 0x1FFF becomes -1 and 0x1000 becomes -4096.
inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
// Keeps ten bits of magnitude and takes the sign from bit 13, so the result lies in -1024..1023.
// For example 1024 becomes 0 and -1025 becomes -1.
inline int m7clip(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

// Scales c (0-31) by b/15 with rounding, then widens five bits to eight by repeating the top three
// bits below. With b = 15 and c = 16, e is 495, giving 16 << 3 | 4 = 132; c = 31 gives 255, and b
// = 0 gives 0 for any c in range.
inline uint8_t expand(int b, int c) {
  int e = 2 * b * c + 15;
  return static_cast<uint8_t>(((e / 30) << 3) | (e / 120));
}

inline uint32_t out_pixel(int bright, int r, int g, int b) {
  return static_cast<uint32_t>(expand(bright, r)) << 16 | static_cast<uint32_t>(expand(bright, g)) << 8 |
         expand(bright, b);
}

// Red sits in the low five bits, then green, then blue. Bit 15 is dropped, so an injected colour
// can carry its 0x8000 flag through here unharmed.
inline void split(uint16_t c, int* r, int* g, int* b) {
  *r = c & 31;
  *g = (c >> 5) & 31;
  *b = (c >> 10) & 31;
}

// Bit 10 must be set and bits 8 and 11 clear; bit 9 is not tested. The low byte is the CGRAM index
// and the top nibble the priority.
inline bool is_sprite_entry(uint16_t e) { return (e & 0x0D00) == 0x0400; }

// Fetches one BG pixel; returns the pixel value (0 transparent) and its
// palette. `Margins`: the line has BG extra columns.
template <bool Margins>
int ref_bg_pixel(const Ppu* p, int mode, int L, int x, int y, int screen, int prio, int bpp, int* palette) {
  const PpuRegs* r = &p->r;
  const uint16_t* vram = ppu_vram_view(p);
  int F = x;
  // Margin rectangle: the picture is split at its columns a and b and the
  // parts outside them move into the margins, with a gap as wide as the
  // margin left transparent beside each split.
  const int left = p->ws.bg_left, right = p->ws.bg_right;
  int a, b;
  // A layer that its window mask applies to on this screen is not split. With left = 8 and a =
  // 100, columns 92 to 99 are transparent and column 91 shows picture column 99. a and b hold
  // values only when the call returns true.
  if (Margins && !(((screen ? r->tsw : r->tmw) >> L) & 1) && ppu_margin_rect_columns(p, L, y, &a, &b)) {
    if (x < a - left)
      F = x + left;
    else if (x < a)
      return 0;
    else if (x >= b + right)
      F = x - right;
    else if (x >= b)
      return 0;
  }
  bool mosaic = (r->mosaic & (1 << L)) && r->mosaic > 15;
  if (mosaic) {
    int n = (r->mosaic >> 4) + 1;
    int d = (y - p->mosaic_start_line) % n;
    if (d < 0) d += n;
    y -= d;
    F -= F % n;
  }
  int hofs = r->hscroll[L], vofs = r->vscroll[L];
  int H, V;
  bool hires = mode == 5 || mode == 6;
  if (hires) {
    if (r->setini & 1) y = (!mosaic && !p->field_parity) ? 2 * y + 1 : 2 * y;
    // The two screens supply neighbouring half-dots: column 10 without scroll reads 21 on the main
    // screen and 20 on the sub screen. Under mosaic both read the even one.
    H = (screen == 0 && !mosaic) ? 2 * (F + hofs) + 1 : 2 * (F + hofs);
  } else {
    H = hofs + F;
  }
  V = vofs + y;
  if (mode == 2 || mode == 4 || mode == 6) {
    // Offset-per-tile: t counts tile columns from the left edge of the scrolled picture. Column 0
    // and the left margin have t <= 0 and keep the normal scroll; column t uses entry t - 1. With
    // hofs = 5, x = 3 is already in column 1.
    int t = ((hofs + F) >> 3) - (hofs >> 3);
    if (t > 0) {
      uint16_t M = ref_opt_entry(p, t - 1, 0);
      // Bit 13 enables the entry for BG1 and bit 14 for BG2.
      uint16_t valid = static_cast<uint16_t>(0x2000 << L);
      // Mode 4 has a single entry per column, so bit 15 chooses whether it replaces the vertical
      // or the horizontal position. Modes 2 and 6 read a second row for the vertical one.
      if (mode == 4) {
        if (M & valid) {
          if (M & 0x8000)
            V = (M & 0x3FF) + y;
          else
            H = ((M & 0x3F8) + 8 * t) | (H & 7);
        }
      } else {
        uint16_t N = ref_opt_entry(p, t - 1, 1);
        if (N & valid) V = (N & 0x3FF) + y;
        if (M & valid) {
          // The entry replaces the coarse scroll while the fine part stays from H: an offset of 16
          // at t = 3 with H & 7 = 5 gives 16 + 24 + 5 = 45. Mode 6 tiles are 16 half-dots wide, so
          // there the offset is taken in whole tiles and four fine bits are kept.
          if (mode == 2)
            H = ((M & 0x3F8) + 8 * t) | (H & 7);
          else
            H = ((t + ((M >> 3) & 0x7F)) * 16) | (H & 0xF);
        }
      }
    }
  }
  bool tall = (r->bgmode >> (4 + L)) & 1;
  // Hi-res modes use 16-dot wide tiles whatever the size bit says; the height still follows that
  // bit.
  bool wide = tall || hires;
  int X = H & 0x3FF, Y = V & 0x3FF;
  uint16_t e = vram[ppu_bg_map_address(p, L, X >> (wide ? 4 : 3), Y >> (tall ? 4 : 3))];
  // A tile of the other priority counts as transparent here; the order list reaches the same
  // background again with that priority.
  if (((e >> 13) & 1) != prio) return 0;
  bool hf = (e >> 14) & 1, vf = (e >> 15) & 1;
  int tile = e & 0x3FF;
  // A large tile is built from tile, tile + 1, tile + 16 and tile + 17. Flipping swaps the halves
  // as well as the dots inside them, hence the comparison with the flip bit. The number wraps at
  // 1024.
  if (wide && hf != ((X >> 3) & 1)) tile += 1;
  if (tall && vf != ((Y >> 3) & 1)) tile += 16;
  tile &= 0x3FF;
  int row = vf ? 7 - (Y & 7) : (Y & 7);
  unsigned base = ((r->bg_tile_adr >> (4 * L)) & 15) << 12;
  // A tile takes bpp * 4 words, and each word holds two bitplanes of one row, with the next pair 8
  // words on. For 4 bpp, tile 5, row 2 and base 0, planes 0 and 1 are at word 82 and planes 2 and
  // 3 at word 90.
  unsigned addr = bpp * 4 * tile + base + row;
  int bit = hf ? (X & 7) : 7 - (X & 7);
  int pix = 0;
  for (int plane = 0; plane < bpp; plane += 2) {
    uint16_t w = vram[(addr + plane * 4) & 0x7FFF];
    pix |= ((w >> bit) & 1) << plane;
    pix |= ((w >> (8 + bit)) & 1) << (plane + 1);
  }
  *palette = (e >> 10) & 7;
  return pix;
}

// Brightness expansion of one 5-bit component through a small table.
struct Bright {
  uint8_t t[32];
  explicit Bright(int b) {
    for (int c = 0; c < 32; c++) t[c] = expand(b, c);
  }
  // The components index the table unchecked, so they must be 0 to 31; split yields that range and
  // colour math is clamped back to it.
  uint32_t px(int r, int g, int b) const { return uint32_t(t[r]) << 16 | uint32_t(t[g]) << 8 | t[b]; }
};

inline int clamp31(int v) { return v < 0 ? 0 : (v > 31 ? 31 : v); }

// Tells whether the main colour is forced to black: never, outside the colour window, inside it,
// or everywhere. w is the window result at that pixel.
bool clip_region(int cgwsel, int w) {
  switch ((cgwsel >> 6) & 3) {
    case 0: return false;
    case 1: return !w;
    case 2: return w != 0;
    default: return true;
  }
}

// Tells where colour math is allowed. The settings run opposite to clip_region's: 0 is everywhere,
// 1 inside the window, 2 outside it, 3 nowhere.
bool math_region(int cgwsel, int w) {
  switch ((cgwsel >> 4) & 3) {
    case 0: return true;
    case 1: return w != 0;
    case 2: return !w;
    default: return false;
  }
}

// The pitch is in bytes and lines count from 1. The pointer is to picture column 0, obj_left
// pixels into the row, so callers index the left margin with negative x.
uint32_t* frame_row(Ppu* p, int line) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->frame) + size_t(line - 1) * p->frame_pitch) +
         p->ws.obj_left;
}

uint32_t* hires_row(Ppu* p, int line) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->hires) + size_t(line - 1) * p->hires_pitch) +
         p->ws.obj_left;
}

void mark_hires(Ppu* p, int line) {
  p->hires_marks[line == 240 ? 0 : line] = 1;
  p->hires_any = 1;
}

}  // namespace

int ref_window_inside(const Ppu* p, int layer, int x) { return ppu_window_inside(p, layer, x); }

// Reads BG3's tilemap as a table of scroll offsets, c columns right of and row rows below BG3's
// own scroll position. Steps are 8 dots, so with 16-dot tiles neighbouring columns can share an
// entry.
uint16_t ref_opt_entry(const Ppu* p, int c, int row) {
  const PpuRegs* r = &p->r;
  int shift = (r->bgmode & 0x40) ? 4 : 3;
  int extent = (r->bgmode & 0x40) ? 512 : 256;
  int hp = r->hscroll[2] + 8 * c, vp = r->vscroll[2] + 8 * row;
  uint8_t sc = r->bgsc[2];
  unsigned a = (((vp >> shift) << 5) & 0x3E0) | ((sc << 8) & 0xFC00) | ((hp >> shift) & 0x1F);
  // Crossing the first 32 x 32 map goes to the next one if the map is wide or tall. The map below
  // lies 1024 words on, or 2048 when two maps sit side by side.
  if ((hp & extent) && (sc & 1)) a += 1024;
  if ((vp & extent) && (sc & 2)) a += 1024 + 1024 * (sc & 1);
  return ppu_vram_view(p)[a & 0x7FFF];
}

namespace {

// Returns the first opaque pixel in front-to-back order. The result is the layer's bit number in
// cgadsub: 0 to 3 for backgrounds, 4 for sprites, 5 for the backdrop. Sprites that take no colour
// math return 6.
template <bool Margins>
int ref_pixel_at(Ppu* p, int x, int line, int screen, int* rr, int* gg, int* bb) {
  const PpuRegs* r = &p->r;
  int mode = r->bgmode & 7;
  int row = (mode == 1 && (r->bgmode & 8)) ? 8 : mode;
  uint8_t enabled = (screen ? r->ts : r->tm) & ppu_layer_mask();
  uint8_t wmask = screen ? r->tsw : r->tmw;
  const OrderRow& order = kRows[row];
  for (int i = 0; i < order.n; i++) {
    int L = order.e[i].layer, P = order.e[i].prio;
    if (!(enabled & (1 << L))) continue;
    if ((wmask & (1 << L)) && ref_window_inside(p, L, x)) continue;
    if (L == 4) {
      uint16_t e = p->obj_line[x + PPU_LINE_ORIGIN];
      // The line buffer holds one sprite pixel per column, with priority P stored as 4 * P + 2 (2,
      // 6, 10, 14). It counts only at the step of the order list that has its own priority.
      if (!is_sprite_entry(e) || (e >> 12) != 4 * P + 2) continue;
      int idx = e & 0xFF;
      if (!idx) continue;
      uint16_t c = p->cgram[idx];
      if (p->injected_count && (p->injected_color[x + PPU_LINE_ORIGIN] & 0x8000))
        c = p->injected_color[x + PPU_LINE_ORIGIN];
      split(c, rr, gg, bb);
      // Index 192 is where sprite palette 4 starts. Lower palettes get code 6, which fails the
      // layer < 6 test before colour math.
      return idx >= 192 ? 4 : 6;
    }
    int bpp = kBpp[row][L];
    if (bpp == 5) continue;
    int pal = 0;
    int pix = ref_bg_pixel<Margins>(p, mode, L, x, line, screen, P, bpp, &pal);
    if (!pix) continue;
    // Direct colour: the pixel holds three bits of red, three of green and two of blue, and the
    // palette number adds one lower bit to each. Pixel 0xFF with palette 7 gives 30, 30, 28.
    if ((r->cgwsel & 1) && bpp == 8) {
      *rr = ((pix & 7) << 2) | ((pal & 1) << 1);
      *gg = (((pix >> 3) & 7) << 2) | (pal & 2);
      *bb = (((pix >> 6) & 3) << 3) | (pal & 4);
      return L;
    }
    int colours = bpp == 2 ? 4 : (bpp == 4 ? 16 : 256);
    // Mode 0 gives each background its own 32 colours: BG3 (L = 2), palette 3, pixel 1 is index 1
    // + 19 * 4 = 77. For 8 bpp the palette part is a multiple of 256 and the mask removes it.
    int idx = pix + (pal + (mode == 0 ? 8 * L : 0)) * colours;
    split(p->cgram[idx & 0xFF], rr, gg, bb);
    return L;
  }
  split(p->cgram[0], rr, gg, bb);
  return 5;
}

}  // namespace

int ref_pixel(Ppu* p, int x, int line, int screen, int* rr, int* gg, int* bb) {
  return (p->ws.bg_left | p->ws.bg_right) ? ref_pixel_at<true>(p, x, line, screen, rr, gg, bb)
                                          : ref_pixel_at<false>(p, x, line, screen, rr, gg, bb);
}

namespace {

// The per-pixel path over one line; `Margins` as for the BG fetch.
template <bool Margins>
void reference_pixels(Ppu* p, int line, uint32_t* out, uint32_t* hout) {
  const PpuRegs* r = &p->r;
  int mode = r->bgmode & 7;
  int left = p->ws.bg_left, right = p->ws.bg_right;
  bool blank = (r->inidisp & 0x80) != 0;
  Bright br(r->inidisp & 15);
  int fr, fg, fb;
  split(r->fixed_color, &fr, &fg, &fb);
  bool pseudo = (r->setini & 8) != 0;
  bool hires_mode = mode == 5 || mode == 6;
  for (int x = -left; x < 256 + right; x++) {
    int mr = 0, mg = 0, mb = 0, sr = 0, sg = 0, sb = 0;
    if (!blank) {
      int layer = ref_pixel_at<Margins>(p, x, line, 0, &mr, &mg, &mb);
      int w = ref_window_inside(p, 5, x);
      bool clipped = clip_region(r->cgwsel, w);
      // Clipping blackens the main colour but doesn't stop colour math, so the operand can still
      // be added to black.
      if (clipped) mr = mg = mb = 0;
      bool want = layer < 6 && ((r->cgadsub >> layer) & 1) && math_region(r->cgwsel, w);
      int sublayer = 5;
      bool do_math = false;
      // The sub screen is resolved when it is the math operand, or when a hi-res line has to show
      // it. Otherwise sublayer stays at the backdrop and the fixed colour is used.
      if ((r->cgwsel & 2) && want) {
        sublayer = ref_pixel_at<Margins>(p, x, line, 1, &sr, &sg, &sb);
        do_math = true;
      } else if (pseudo || hires_mode) {
        sublayer = ref_pixel_at<Margins>(p, x, line, 1, &sr, &sg, &sb);
        do_math = want;
      } else if (want) {
        sublayer = 5;
        do_math = true;
      }
      if (do_math) {
        int or_, og, ob;
        // A sub screen pixel with no layer on it also falls back to the fixed colour rather than
        // CGRAM entry 0.
        bool fixed_operand = !(r->cgwsel & 2) || sublayer == 5;
        if (fixed_operand) {
          or_ = fr, og = fg, ob = fb;
        } else {
          or_ = sr, og = sg, ob = sb;
        }
        int xr, xg, xb;
        if (r->cgadsub & 0x80) {
          xr = mr - or_, xg = mg - og, xb = mb - ob;
        } else {
          xr = mr + or_, xg = mg + og, xb = mb + ob;
        }
        // Halving comes before clamping: 20 + 30 halves to 25, where clamping first would give 15.
        // It is skipped for a clipped main pixel, and when the sub screen was wanted but showed
        // its backdrop.
        if ((r->cgadsub & 0x40) && !clipped && !(sublayer == 5 && (r->cgwsel & 2))) {
          xr >>= 1, xg >>= 1, xb >>= 1;
        }
        mr = clamp31(xr), mg = clamp31(xg), mb = clamp31(xb);
      }
      if (!(pseudo || hires_mode)) {
        sr = mr, sg = mg, sb = mb;
      }
    }
    out[x] = blank ? 0 : br.px(mr, mg, mb);
    // The hi-res row takes the sub screen's colour as resolved, without colour math.
    if (hout) hout[x] = blank ? 0 : br.px(sr, sg, sb);
  }
}

}  // namespace

void reference_render_line(Ppu* p, int line) {
  const PpuRegs* r = &p->r;
  int mode = r->bgmode & 7;
  // Mode 7 leaves before the frame and line checks because ref_mode7_line updates m7_start_x and
  // m7_start_y even when nothing is drawn.
  if (mode == 7) {
    ref_mode7_line(p, line);
    return;
  }
  if (!p->frame || line < 1 || line > 240) return;
  bool marked = false;
  if (p->hires && ((r->setini & 8) || mode == 5 || mode == 6)) {
    mark_hires(p, line);
    marked = true;
  }
  uint32_t* out = frame_row(p, line);
  uint32_t* hout = marked ? hires_row(p, line) : nullptr;
  if (p->ws.bg_left | p->ws.bg_right)
    reference_pixels<true>(p, line, out, hout);
  else
    reference_pixels<false>(p, line, out, hout);
}

// ---- Mode 7 ----

// Mode 7 pixel bytes of columns [first, end) for plane 0 (BG1) or 1 (EXTBG).
static void ref_mode7_row(const Ppu* p, int first, int end, int plane, uint8_t* out) {
  const PpuRegs* r = &p->r;
  const uint16_t* vram = ppu_vram_view(p);
  // Along a line only A and C matter: each column adds A to X and C to Y. B and D are already in
  // m7_start_x and m7_start_y, so ref_mode7_line must have set those for this line.
  int a = r->m7matrix[M7A], c = r->m7matrix[M7C];
  bool flip = r->m7sel & 1;
  int n = ((r->mosaic >> plane) & 1) ? (r->mosaic >> 4) + 1 : 1;
  auto sample = [&](int x) -> uint8_t {
    int col = flip ? 255 - x : x;
    int X = p->m7_start_x + col * a;
    int Y = p->m7_start_y + col * c;
    // Coordinates have 8 fraction bits. Outside the 1024 x 1024 plane, bit 7 of m7sel stops the
    // wrap: the pixel is then transparent, or comes from tile 0 if bit 6 is set too.
    if ((r->m7sel & 0x80) && ((X >> 8) < 0 || (X >> 8) > 1023 || (Y >> 8) < 0 || (Y >> 8) > 1023)) {
      if (!(r->m7sel & 0x40)) return 0;
      return static_cast<uint8_t>(vram[((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8);
    }
    // The low bytes of VRAM hold the 128 x 128 tile map and the high bytes the tile pixels. Plane
    // position (20, 9) reads map word 1 * 128 + 2 = 130, then byte 1 * 8 + 4 = 12 of that tile.
    int tile = vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
    return static_cast<uint8_t>(vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8);
  };
  if (n <= 1) {
    for (int x = first; x < end; x++) out[x - first] = sample(x);
    return;
  }
  int x = first;
  while (x < end) {
    int start = x - (x % n);
    int next = x >= 0 ? start + n : start;  // a negative block only runs to its start
    // Keeps the loop moving when x is a negative multiple of n: at x = -4 with n = 4, start and
    // next are both -4. That column is drawn alone, and -3 to -1 then take the sample of column 0.
    if (next <= x) next = x + 1;
    uint8_t v = sample(start);
    for (; x < next && x < end; x++) out[x - first] = v;
  }
}

void ref_mode7_line(Ppu* p, int line) {
  const PpuRegs* r = &p->r;
  // Line start of the affine walk.
  int cx = sext13(r->m7matrix[M7X]), cy = sext13(r->m7matrix[M7Y]);
  int h = m7clip(sext13(r->m7matrix[M7HOFS]) - cx);
  int v = m7clip(sext13(r->m7matrix[M7VOFS]) - cy);
  int y = line;
  if ((r->mosaic & 1) && r->mosaic > 15) {
    int n = (r->mosaic >> 4) + 1;
    int d = (line - p->mosaic_start_line) % n;
    if (d < 0) d += n;
    y = line - d;
  }
  y &= 0xFF;
  if (r->m7sel & 2) y = 255 - y;
  int A = r->m7matrix[M7A], B = r->m7matrix[M7B], C = r->m7matrix[M7C], D = r->m7matrix[M7D];
  // Each product loses its low six bits before the sum, and the order matters: two products of 100
  // give 64 + 64 = 128, while masking their sum would give 192.
  p->m7_start_x = ((h * A) & ~63) + ((B * y) & ~63) + ((v * B) & ~63) + (cx << 8);
  p->m7_start_y = ((h * C) & ~63) + ((y * D) & ~63) + ((v * D) & ~63) + (cy << 8);

  if (!p->frame || line < 1 || line > 240) return;
  int left = p->ws.bg_left, right = p->ws.bg_right;
  int first = -left, end = 256 + right, width = end - first;
  bool marked = false;
  if (p->hires && (r->setini & 8)) {
    mark_hires(p, line);
    marked = true;
  }
  uint32_t* out = frame_row(p, line);
  uint32_t* hout = marked ? hires_row(p, line) : nullptr;
  if (r->inidisp & 0x80) {
    for (int x = first; x < end; x++) {
      out[x] = 0;
      if (hout) hout[x] = 0;
    }
    return;
  }
  uint8_t lm = ppu_layer_mask();
  uint8_t both = (r->tm | r->ts) & lm;
  uint8_t rowA[PPU_LINE_COLUMNS], rowB[PPU_LINE_COLUMNS];
  // A layer enabled on neither screen is not fetched, and its zeros read as transparent in
  // resolve.
  memset(rowA, 0, size_t(width));
  memset(rowB, 0, size_t(width));
  bool filledA = false;
  bool extbg = (r->setini & 0x40) != 0;
  if (both & 1) {
    ref_mode7_row(p, first, end, 0, rowA);
    filledA = true;
  }
  if (extbg && (both & 2)) {
    // Both planes sample the same bytes and differ only in their mosaic bit, so equal bits allow a
    // copy.
    if (filledA && ((r->mosaic >> 1) & 1) == (r->mosaic & 1))
      memcpy(rowB, rowA, size_t(width));
    else
      ref_mode7_row(p, first, end, 1, rowB);
  }
  Bright br(r->inidisp & 15);

  // Window segments and the masked-layer set of each (inside1, inside2) combination.
  int bounds[8] = {0};
  int nb = 2;
  bounds[0] = first;
  bounds[1] = end;
  // Window right edges are inclusive, so a segment starts one column after them. Windows 50-99 and
  // 0-255 without margins give the bounds 0, 50, 100, 256.
  int cand[4] = {r->window[0], r->window[1] + 1, r->window[2], r->window[3] + 1};
  for (int k = 0; k < 4; k++) {
    int val = cand[k];
    // Edges outside the line are dropped. This also guarantees that the search below stops before
    // nb, as the last bound is greater than val. At most four edges join the two ends, so six of
    // the eight slots are used.
    if (val <= bounds[0] || val >= bounds[nb - 1]) continue;
    int i = 0;
    while (i < nb && bounds[i] < val) i++;
    if (bounds[i] == val) continue;
    for (int j = nb; j > i; j--) bounds[j] = bounds[j - 1];
    bounds[i] = val;
    nb++;
  }
  uint8_t combo_mask[4];
  for (int cmb = 0; cmb < 4; cmb++) {
    int in1 = cmb & 1, in2 = (cmb >> 1) & 1;
    uint8_t m = 0;
    for (int L = 0; L < 6; L++) {
      // One nibble per layer, with 4 for sprites and 5 for the colour window: bit 0 inverts window
      // 1, bit 1 enables it, and bits 2 and 3 do the same for window 2. With neither enabled the
      // layer is not masked.
      unsigned n = (r->windowsel >> (4 * L)) & 15;
      int logic = (r->wbgobjlog >> (2 * L)) & 3;
      bool use1 = n & 2, use2 = n & 8;
      int a1 = in1 ^ (n & 1), a2 = in2 ^ ((n >> 2) & 1);
      int res = 0;
      if (use1 && use2) {
        switch (logic) {
          case 0: res = a1 | a2; break;
          case 1: res = a1 & a2; break;
          case 2: res = a1 ^ a2; break;
          default: res = !(a1 ^ a2); break;
        }
      } else if (use1) {
        res = a1;
      } else if (use2) {
        res = a2;
      }
      if (res) m |= static_cast<uint8_t>(1 << L);
    }
    combo_mask[cmb] = m;
  }
  int fr, fg, fb;
  split(r->fixed_color, &fr, &fg, &fb);
  bool pseudo = (r->setini & 8) != 0;
  bool direct = (r->cgwsel & 1) != 0;
  const uint16_t* objl = p->obj_line + PPU_LINE_ORIGIN;

  // Resolves one screen's pixel; returns its layer (0 BG1, 1 EXTBG, 4/6 OBJ, 5 backdrop).
  auto resolve = [&](int x, uint8_t layers, int* cr, int* cg, int* cb) -> int {
    // Priorities share one scale: BG1 is 5, EXTBG 1 or 9 by its top bit, and sprites 2, 6, 10 or
    // 14. A level 1 sprite (6) thus covers BG1 but lies under high EXTBG. No two kinds share a
    // value, so ties cannot occur.
    int key = 0, layer = 5, idx = 0;
    uint8_t U = rowA[x - first], S = rowB[x - first];
    if (U && (layers & 1)) {
      key = 5, layer = 0, idx = U;
    }
    if (extbg && (S & 0x7F) && (layers & 2)) {
      int k = (S & 0x80) ? 9 : 1;
      if (k > key) key = k, layer = 1, idx = S & 0x7F;
    }
    uint16_t e = objl[x];
    if ((layers & 0x10) && is_sprite_entry(e) && (e & 0xFF) && int(e >> 12) > key) {
      int sidx = e & 0xFF;
      uint16_t col = p->cgram[sidx];
      if (p->injected_count && (p->injected_color[x + PPU_LINE_ORIGIN] & 0x8000))
        col = p->injected_color[x + PPU_LINE_ORIGIN];
      split(col, cr, cg, cb);
      return sidx >= 192 ? 4 : 6;
    }
    if (layer == 0 && direct) {
      *cr = (idx & 7) << 2;
      *cg = ((idx >> 3) & 7) << 2;
      *cb = (idx >> 6) << 3;
    } else {
      split(p->cgram[idx], cr, cg, cb);
    }
    return layer;
  };

  for (int s = 0; s + 1 < nb; s++) {
    int x0 = bounds[s], x1 = bounds[s + 1];
    // Testing the first column is enough, because every window edge within the line is a segment
    // bound and the state cannot change inside a segment.
    int in1 = (x0 >= r->window[0] && x0 <= r->window[1]) ? 1 : 0;
    int in2 = (x0 >= r->window[2] && x0 <= r->window[3]) ? 1 : 0;
    uint8_t mask = combo_mask[in1 | (in2 << 1)];
    int w = (mask >> 5) & 1;
    bool clipped = clip_region(r->cgwsel, w);
    uint8_t math_set = math_region(r->cgwsel, w) ? (r->cgadsub & 0x3F) : 0;
    // The window result hides a layer only on the screens whose tmw or tsw bit asks for it.
    uint8_t main_layers = lm & r->tm & ~(mask & r->tmw);
    uint8_t sub_layers = lm & r->ts & ~(mask & r->tsw);
    for (int x = x0; x < x1; x++) {
      int mr, mg, mb;
      int layer = resolve(x, main_layers, &mr, &mg, &mb);
      bool math;
      if (layer == 4 || layer == 6)
        math = layer == 4 && (math_set & 0x10);
      else
        math = (math_set >> layer) & 1;
      if (clipped) mr = mg = mb = 0;
      int sr = 0, sg = 0, sb = 0, slayer = 5;
      // The sub screen is resolved when the hi-res row needs it or it may be the math operand;
      // otherwise slayer stays 5 and the fixed colour serves.
      if (hout || (math && (pseudo || (r->cgwsel & 2)))) {
        slayer = resolve(x, sub_layers, &sr, &sg, &sb);
      }
      if (math) {
        int or_, og, ob;
        if (!(r->cgwsel & 2) || slayer == 5) {
          or_ = fr, og = fg, ob = fb;
        } else {
          or_ = sr, og = sg, ob = sb;
        }
        int xr, xg, xb;
        if (r->cgadsub & 0x80) {
          xr = mr - or_, xg = mg - og, xb = mb - ob;
        } else {
          xr = mr + or_, xg = mg + og, xb = mb + ob;
        }
        if ((r->cgadsub & 0x40) && !(slayer == 5 && (r->cgwsel & 2))) {
          xr >>= 1, xg >>= 1, xb >>= 1;
        }
        mr = clamp31(xr), mg = clamp31(xg), mb = clamp31(xb);
      }
      out[x] = br.px(mr, mg, mb);
      if (hout) hout[x] = br.px(sr, sg, sb);
    }
  }
}
