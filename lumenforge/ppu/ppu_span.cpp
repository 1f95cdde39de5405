// Span line renderer ("span-ppu"): BG modes 0-3 and 7. Each layer's line is cut
// into spans at its window edges and drawn a tile (eight pixels) at a time into
// a priority buffer whose entries carry a rank: a layer writes a pixel only
// where the entry already there is smaller. The line composition then applies
// the colour window, colour math and brightness to produce 0x00RRGGBB pixels.
#include <cstring>

#include "lumenforge/ppu/ppu_render.h"

namespace {

// Eight pixels of one bit plane byte as eight byte lanes, leftmost pixel in
// the lowest lane; the flipped table mirrors the tile horizontally.
struct PlaneTables {
  uint64_t normal[256];
  uint64_t flipped[256];
  PlaneTables() {
    for (int b = 0; b < 256; b++) {
      uint64_t n = 0, f = 0;
      for (int k = 0; k < 8; k++) {
        if ((b >> (7 - k)) & 1) n |= uint64_t(1) << (8 * k);
        if ((b >> k) & 1) f |= uint64_t(1) << (8 * k);
      }
      normal[b] = n;
      flipped[b] = f;
    }
  }
};
const PlaneTables kPlanes;

// Layer keys per mode: [mode][layer][prio 0/1].
const uint16_t kKeys[4][4][2] = {
    {{0x8000, 0xC000}, {0x7120, 0xB120}, {0x1240, 0x3240}, {0x1160, 0x3160}},
    {{0x8000, 0xC000}, {0x7100, 0xB100}, {0x1200, 0x3200}, {0, 0}},
    {{0x4000, 0xC000}, {0x1100, 0x8100}, {0, 0}, {0, 0}},
    {{0x4000, 0xC000}, {0x1100, 0x8100}, {0, 0}, {0, 0}},
};

inline int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
inline int m7clip(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

struct BgLayer {
  const Ppu* p;
  const uint16_t* vram;
  uint16_t* target;  // entry of column 0
  int L, mode, bpp, colours;
  uint16_t key[2];
  bool wide, tall;
  unsigned charbase;
  int hofs, vofs;
};

inline int floor_mod(int a, int n) {
  int m = a % n;
  return m < 0 ? m + n : m;
}

// The line a layer samples vertically (mosaic blocks count from the mosaic start line).
inline int mosaic_line(const Ppu* p, int line, int n) { return line - floor_mod(line - p->mosaic_start_line, n); }

// Decodes the 8-pixel tile column that holds (H, V): pixel lanes left to right,
// and the entry base value (key + palette offset) through *base.
inline uint64_t fetch_tile(const BgLayer& c, int H, int V, uint16_t* base) {
  int X = H & 0x3FF, Y = V & 0x3FF;
  uint16_t e = c.vram[ppu_bg_map_address(c.p, c.L, X >> (c.wide ? 4 : 3), Y >> (c.tall ? 4 : 3))];
  bool hf = (e >> 14) & 1, vf = (e >> 15) & 1;
  int tile = e & 0x3FF;
  if (c.wide && hf != bool((X >> 3) & 1)) tile += 1;
  if (c.tall && vf != bool((Y >> 3) & 1)) tile += 16;
  tile &= 0x3FF;
  int row = vf ? 7 - (Y & 7) : (Y & 7);
  unsigned addr = unsigned(c.bpp) * 4u * unsigned(tile) + c.charbase + unsigned(row);
  const uint64_t* T = hf ? kPlanes.flipped : kPlanes.normal;
  uint16_t w = c.vram[addr & 0x7FFF];
  uint64_t px = T[w & 0xFF] | T[w >> 8] << 1;
  if (c.bpp >= 4) {
    w = c.vram[(addr + 8) & 0x7FFF];
    px |= T[w & 0xFF] << 2 | T[w >> 8] << 3;
    if (c.bpp == 8) {
      w = c.vram[(addr + 16) & 0x7FFF];
      px |= T[w & 0xFF] << 4 | T[w >> 8] << 5;
      w = c.vram[(addr + 24) & 0x7FFF];
      px |= T[w & 0xFF] << 6 | T[w >> 8] << 7;
    }
  }
  uint16_t b = c.key[(e >> 13) & 1];
  if (c.bpp != 8) b = static_cast<uint16_t>(b + ((e >> 10) & 7) * c.colours);
  *base = b;
  return px;
}

// Plain rows: whole tiles eight pixels at a time.
void bg_span_plain(const BgLayer& c, int a, int b, int line) {
  int V = c.vofs + line;
  uint16_t* t = c.target;
  int x = a;
  while (x < b) {
    int H = c.hofs + x;
    int fine = H & 7;
    int n = 8 - fine;
    if (n > b - x) n = b - x;
    uint16_t base;
    uint64_t px = fetch_tile(c, H, V, &base);
    if (px) {
      px >>= 8 * fine;
      for (int k = 0; k < n; k++, px >>= 8) {
        unsigned v = unsigned(px & 0xFF);
        if (v && t[x + k] < base) t[x + k] = static_cast<uint16_t>(base + v);
      }
    }
    x += n;
  }
}

// Pixel of one column for the slow rows (mosaic, offset-per-tile): value and base.
inline unsigned sample_column(const BgLayer& c, int F, int y, uint16_t* base) {
  int H = c.hofs + F;
  int V = c.vofs + y;
  if (c.mode == 2) {
    int t = ((c.hofs + F) >> 3) - (c.hofs >> 3);
    if (t > 0) {
      uint16_t valid = static_cast<uint16_t>(0x2000 << c.L);
      uint16_t M = ref_opt_entry(c.p, t - 1, 0);
      uint16_t N = ref_opt_entry(c.p, t - 1, 1);
      // The span path reads the vertical offset one row lower than the
      // per-pixel path.
      if (N & valid) V = (N & 0x3FF) + 1 + y;
      if (M & valid) H = ((M & 0x3F8) + 8 * t) | (H & 7);
    }
  }
  uint64_t px = fetch_tile(c, H, V, base);
  return unsigned((px >> (8 * (H & 7))) & 0xFF);
}

// Mosaic and offset-per-tile rows: one sample per block (n = 1 without mosaic).
void bg_span_sampled(const BgLayer& c, int a, int b, int line, int n) {
  const Ppu* p = c.p;
  int y = n > 1 ? mosaic_line(p, line, n) : line;
  uint16_t* t = c.target;
  int x = a;
  while (x < b) {
    int s;
    if (n <= 1)
      s = x;
    else if (x >= 0 && x <= 255)
      s = p->mosaic_table[x];
    else
      s = x - floor_mod(x, n);
    int stop = n <= 1 ? x + 1 : s + n;
    if (stop > b) stop = b;
    uint16_t base;
    unsigned v = sample_column(c, s, y, &base);
    if (v) {
      for (int k = x; k < stop; k++)
        if (t[k] < base) t[k] = static_cast<uint16_t>(base + v);
    }
    x = stop;
  }
}

// Columns -left..255+right of a layer's unmasked spans on this screen.
inline void layer_spans(const Ppu* p, int layer, int line, int screen, PpuSpanList* list) {
  ppu_span_list_screen(list, p, layer, line, screen);
}

void draw_bg(Ppu* p, int line, int screen, int L, uint16_t* target) {
  const PpuRegs* r = &p->r;
  int mode = r->bgmode & 7;
  BgLayer c;
  c.p = p;
  c.vram = ppu_vram_view(p);
  c.target = target + PPU_LINE_ORIGIN;
  c.L = L;
  c.mode = mode;
  static const uint8_t bpp_of[4][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}};
  c.bpp = bpp_of[mode][L];
  c.colours = c.bpp == 2 ? 4 : 16;
  c.key[0] = kKeys[mode][L][0];
  c.key[1] = kKeys[mode][L][1];
  if (mode == 1 && L == 2 && (r->bgmode & 8)) c.key[1] = 0xF200;
  c.tall = (r->bgmode >> (4 + L)) & 1;
  c.wide = c.tall;
  c.charbase = ((r->bg_tile_adr >> (4 * L)) & 15) << 12;
  c.hofs = r->hscroll[L];
  c.vofs = r->vscroll[L];
  bool mosaic = (r->mosaic & (1 << L)) && r->mosaic > 15;
  int n = mosaic ? (r->mosaic >> 4) + 1 : 1;
  PpuSpanList list;
  layer_spans(p, L, line, screen, &list);
  for (int i = 0; i < list.count; i++) {
    if ((list.mask >> i) & 1) continue;
    int a = list.b[i], b = list.b[i + 1];
    if (a >= b) continue;
    if (mosaic || mode == 2)
      bg_span_sampled(c, a, b, line, n);
    else
      bg_span_plain(c, a, b, line);
  }
}

// Mode 7 BG1 into a screen line: entries 0x5000 + pixel, written without compare.
void draw_mode7(Ppu* p, int line, int screen, uint16_t* target) {
  const PpuRegs* r = &p->r;
  const uint16_t* vram = ppu_vram_view(p);
  int cx = sext13(r->m7matrix[M7X]), cy = sext13(r->m7matrix[M7Y]);
  int hx = m7clip(sext13(r->m7matrix[M7HOFS]) - cx);
  int vy = m7clip(sext13(r->m7matrix[M7VOFS]) - cy);
  bool mosaic = (r->mosaic & 1) && r->mosaic > 15;
  int n = mosaic ? (r->mosaic >> 4) + 1 : 1;
  int y = mosaic ? mosaic_line(p, line, n) : line;
  y &= 0xFF;
  if (r->m7sel & 2) y = 255 - y;
  int A = r->m7matrix[M7A], B = r->m7matrix[M7B], C = r->m7matrix[M7C], D = r->m7matrix[M7D];
  int32_t sx = ((hx * A) & ~63) + (cx << 8) + ((vy * B) & ~63) + ((y * B) & ~63);
  int32_t sy = ((hx * C) & ~63) + (cy << 8) + ((vy * D) & ~63) + ((y * D) & ~63);
  bool flip = r->m7sel & 1;
  uint32_t limit = (r->m7sel & 0x80) ? 0x3FFFFu : 0xFFFFFFFFu;
  bool fill0 = (r->m7sel & 0x40) != 0;
  uint16_t* t = target + PPU_LINE_ORIGIN;
  auto pixel_at = [&](int32_t X, int32_t Y) -> unsigned {
    if ((uint32_t(X) | uint32_t(Y)) <= limit) {
      unsigned tile = vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
      return vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
    }
    if (fill0) return vram[((Y >> 8) & 7) * 8 + ((X >> 8) & 7)] >> 8;
    return 0;
  };
  PpuSpanList list;
  layer_spans(p, 0, line, screen, &list);
  for (int i = 0; i < list.count; i++) {
    if ((list.mask >> i) & 1) continue;
    int a = list.b[i], b = list.b[i + 1];
    if (n <= 1) {
      int col = flip ? 255 - a : a;
      int32_t X = sx + col * A, Y = sy + col * C;
      int dx = flip ? -A : A, dy = flip ? -C : C;
      if (limit == 0xFFFFFFFFu) {
        for (int x = a; x < b; x++, X += dx, Y += dy) {
          unsigned tile = vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
          unsigned v = vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
          if (v) t[x] = static_cast<uint16_t>(0x5000 + v);
        }
      } else {
        for (int x = a; x < b; x++, X += dx, Y += dy) {
          unsigned v = pixel_at(X, Y);
          if (v) t[x] = static_cast<uint16_t>(0x5000 + v);
        }
      }
    } else {
      int x = a;
      while (x < b) {
        int s = (x >= 0 && x <= 255) ? p->mosaic_table[x] : x - floor_mod(x, n);
        int stop = s + n < b ? s + n : b;
        int col = flip ? 255 - s : s;
        unsigned v = pixel_at(sx + col * A, sy + col * C);
        if (v)
          for (int k = x; k < stop; k++) t[k] = static_cast<uint16_t>(0x5000 + v);
        x = stop;
      }
    }
  }
}

inline uint32_t* frame_row(Ppu* p, int line) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(p->frame) + size_t(line - 1) * p->frame_pitch);
}

inline void fill_backdrop(Ppu* p, uint16_t* row) {
  int a = PPU_LINE_ORIGIN - p->ws.obj_left, b = PPU_LINE_ORIGIN + 256 + p->ws.obj_right;
  for (int i = a; i < b; i++) row[i] = PPU_BACKDROP_ENTRY;
}

}  // namespace

void ppu_obj_to_screen(Ppu* p, int line, int screen, bool copy) {
  const PpuRegs* r = &p->r;
  uint8_t en = screen ? r->ts : r->tm;
  if (!(en & 0x10) || !(ppu_layer_mask() & 0x10)) return;
  PpuSpanList list;
  ppu_span_list_screen(&list, p, 4, line, screen);
  uint16_t* dst = (screen ? p->sub_line : p->main_line) + PPU_LINE_ORIGIN;
  const uint16_t* src = p->obj_line + PPU_LINE_ORIGIN;
  for (int i = 0; i < list.count; i++) {
    if ((list.mask >> i) & 1) continue;
    int a = list.b[i], b = list.b[i + 1];
    if (copy) {
      if (b > a) memcpy(dst + a, src + a, size_t(b - a) * sizeof(uint16_t));
    } else {
      for (int x = a; x < b; x++)
        if (src[x] > dst[x]) dst[x] = src[x];
    }
  }
}

void span_render_line(Ppu* p, int line, int screen) {
  const PpuRegs* r = &p->r;
  int mode = r->bgmode & 7;
  uint16_t* target = screen ? p->sub_line : p->main_line;
  uint8_t en = (screen ? r->ts : r->tm) & ppu_layer_mask();
  if (mode == 7) {
    if (en & 1) draw_mode7(p, line, screen, target);
    if (p->line_has_sprites) ppu_obj_to_screen(p, line, screen, false);
    return;
  }
  if (mode > 3) return;
  if (p->line_has_sprites) ppu_obj_to_screen(p, line, screen, true);
  static const uint8_t layers_of[4] = {4, 3, 2, 2};
  for (int L = 0; L < layers_of[mode]; L++)
    if (en & (1 << L)) draw_bg(p, line, screen, L, target);
}

void span_compose_line(Ppu* p, int line) {
  const PpuRegs* r = &p->r;
  if (!p->frame) return;
  uint32_t* out = frame_row(p, line);
  if (r->inidisp & 0x80) {
    memset(out, 0, size_t(256 + 2 * p->ws.configured) * sizeof(uint32_t));
    return;
  }
  fill_backdrop(p, p->main_line);
  span_render_line(p, line, 0);
  if (p->fetch_hook && p->ws.configured) p->fetch_hook(p, line, 0, p->fetch_user);
  bool sub_rendered = false;
  bool sub_filled = false;
  if (((r->cgwsel >> 4) & 3) != 3 && (r->cgwsel & 2) && (r->cgadsub & 0x3F)) {
    fill_backdrop(p, p->sub_line);
    sub_filled = true;
    if (r->ts) {
      span_render_line(p, line, 1);
      if (p->fetch_hook && p->ws.configured) p->fetch_hook(p, line, 1, p->fetch_user);
      sub_rendered = true;
    }
  }
  PpuSpanList cw;
  ppu_span_list(&cw, p, 5, line);
  static const uint8_t T[8] = {0, 255, 255, 0, 255, 0, 255, 0};
  int m = (r->cgwsel >> 4) & 3, cc = (r->cgwsel >> 6) & 3;
  const uint8_t* tab = p->color_table;
  const uint8_t* half = p->color_table + 63;
  uint16_t fixed = r->fixed_color;
  int fr = fixed & 31, fg = (fixed >> 5) & 31, fb = (fixed >> 10) & 31;
  bool halve = (r->cgadsub & 0x40) != 0;
  bool subtract = (r->cgadsub & 0x80) != 0;
  bool math_possible = fixed != 0 || halve || sub_rendered;
  bool sub_operand = (r->cgwsel & 2) != 0 && sub_filled;
  // Colour-math enable per layer code (mode 0 BG4 is told apart by its palette base).
  uint8_t code_math[16] = {0};
  for (int code = 0; code < 6; code++) code_math[code] = (r->cgadsub >> code) & 1;
  code_math[3] = 0;
  bool mode0 = (r->bgmode & 7) == 0;
  bool bg4_math = (r->cgadsub >> 3) & 1;
  bool injected = p->injected_count != 0;
  const uint16_t* mainl = p->main_line + PPU_LINE_ORIGIN;
  const uint16_t* subl = p->sub_line + PPU_LINE_ORIGIN;
  const uint16_t* cg = p->cgram;
  uint32_t* o = out + p->ws.obj_left;
  int vis_a = -int(p->ws.bg_left), vis_b = 256 + p->ws.bg_right;
  for (int i = 0; i < cw.count; i++) {
    int w = (cw.mask >> i) & 1 ? 255 : 0;
    bool allowed = ((w & T[m]) ^ T[m + 4]) != 0;
    bool keep = ((w & T[cc]) ^ T[cc + 4]) != 0;
    int a = cw.b[i], b = cw.b[i + 1];
    for (int x = a; x < b; x++) {
      uint16_t e = mainl[x];
      if (x < vis_a || x >= vis_b) {
        o[x] = 0;
        continue;
      }
      unsigned code = (e >> 8) & 15;
      uint16_t col = cg[e & 0xFF];
      if (injected && (code == 4 || code == 6) && (p->injected_color[x + PPU_LINE_ORIGIN] & 0x8000))
        col = p->injected_color[x + PPU_LINE_ORIGIN];
      int cr = 0, cgc = 0, cb = 0;
      if (keep) {
        cr = col & 31;
        cgc = (col >> 5) & 31;
        cb = (col >> 10) & 31;
      }
      bool math = allowed && math_possible &&
                  (code == 1 && mode0 && (e & 0xFF) >= 0x60 ? bg4_math : code_math[code] != 0);
      if (!math) {
        o[x] = uint32_t(tab[cr]) << 16 | uint32_t(tab[cgc]) << 8 | tab[cb];
        continue;
      }
      int orr = fr, og = fg, ob = fb;
      const uint8_t* t = (halve && keep) ? half : tab;
      if (sub_operand) {
        uint16_t se = subl[x];
        if (se & 0xFF) {
          uint16_t sc = cg[se & 0xFF];
          unsigned scode = (se >> 8) & 15;
          if (injected && (scode == 4 || scode == 6) && (p->injected_color[x + PPU_LINE_ORIGIN] & 0x8000))
            sc = p->injected_color[x + PPU_LINE_ORIGIN];
          orr = sc & 31;
          og = (sc >> 5) & 31;
          ob = (sc >> 10) & 31;
        } else {
          t = tab;
        }
      }
      int xr, xg, xb;
      if (subtract) {
        xr = cr - orr;
        xg = cgc - og;
        xb = cb - ob;
        if (xr < 0) xr = 0;
        if (xg < 0) xg = 0;
        if (xb < 0) xb = 0;
      } else {
        xr = cr + orr;
        xg = cgc + og;
        xb = cb + ob;
      }
      o[x] = uint32_t(t[xr]) << 16 | uint32_t(t[xg]) << 8 | t[xb];
    }
  }
}
