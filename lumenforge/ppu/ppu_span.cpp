// Span line renderer ("span-ppu"): BG modes 0-3 and 7. Each layer's line is cut
// into spans at its window edges and drawn a tile (eight pixels) at a time into
// a priority buffer whose entries carry a rank: a layer writes a pixel only
// where the entry already there is smaller. The line composition then applies
// the colour window, colour math and brightness to produce 0x00RRGGBB pixels.
#include <immintrin.h>

#include <cstring>

#include "lumenforge/ppu/ppu_render.h"
#include "lumenforge/ppu/ws_world.h"

namespace {

// Byte-lane masks that keep lanes lo..hi-1 of a tile's eight pixels.
struct LaneMasks {
  uint64_t m[9][9];
  constexpr LaneMasks() : m() {
    for (int lo = 0; lo <= 8; lo++)
      for (int hi = 0; hi <= 8; hi++) {
        uint64_t v = 0;
        for (int k = lo; k < hi; k++) v |= uint64_t(0xFF) << (8 * k);
        m[lo][hi] = v;
      }
  }
};
constexpr LaneMasks kLanes;

// Writes the eight pixels of a tile (lanes of px, zero = transparent) at
// t[0..7] where the entry there is smaller than base.
inline void write_tile8(uint16_t* t, uint64_t px, uint16_t base) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
  __m128i pv = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(px)), zero);
  __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  __m128i b = _mm_set1_epi16(int16_t(base));
  __m128i lt = _mm_cmplt_epi16(_mm_xor_si128(cur, bias), _mm_xor_si128(b, bias));
  __m128i opaque = _mm_andnot_si128(_mm_cmpeq_epi16(pv, zero), lt);
  __m128i nv = _mm_add_epi16(b, pv);
  __m128i out = _mm_or_si128(_mm_and_si128(opaque, nv), _mm_andnot_si128(opaque, cur));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(t), out);
}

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
  unsigned map_base, map_right, map_down;  // tilemap screen offsets
  // The BG capture rows of the line (offset-per-tile rows of the captured
  // layer on the main screen), else null.
  uint8_t* capture_pixels;
  uint8_t* capture_palettes;
};

inline int floor_mod(int a, int n) {
  int m = a % n;
  return m < 0 ? m + n : m;
}

// The line a mosaic layer samples vertically: its block's first line, the
// blocks starting at multiples of the block size.
inline int mosaic_line(const Ppu* p, int line) { return p->mosaic_table[line & 0xFF]; }

// The tilemap word address of the entry that holds (H, V).
inline unsigned map_address(const BgLayer& c, int H, int V) {
  int X = H & 0x3FF, Y = V & 0x3FF;
  int tc = X >> (c.wide ? 4 : 3), tr = Y >> (c.tall ? 4 : 3);
  unsigned ma = c.map_base | (tc & 31) | ((tr & 31) << 5);
  if (tc & 32) ma += c.map_right;
  if (tr & 32) ma += c.map_down;
  return ma & 0x7FFF;
}

// Decodes the 8-pixel tile column of entry e that holds (H, V): pixel lanes
// left to right, and the entry base value (key + palette offset) through *base.
inline uint64_t decode_tile(const BgLayer& c, int H, int V, uint16_t e, uint16_t* base) {
  int X = H & 0x3FF, Y = V & 0x3FF;
  bool hf = (e >> 14) & 1, vf = (e >> 15) & 1;
  int tile = e & 0x3FF;
  if (c.wide && hf != bool((X >> 3) & 1)) tile += 1;
  if (c.tall && vf != bool((Y >> 3) & 1)) tile += 16;
  tile &= 0x3FF;
  int row = vf ? 7 - (Y & 7) : (Y & 7);
  unsigned addr = unsigned(c.bpp) * 4u * unsigned(tile) + c.charbase + unsigned(row);
  const uint64_t* T = hf ? kPpuPlanes.flipped : kPpuPlanes.normal;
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
  // An 8-bit pixel is its CGRAM index whatever CGWSEL bit 0 says.
  if (c.bpp != 8) b = static_cast<uint16_t>(b + ((e >> 10) & 7) * c.colours);
  *base = b;
  return px;
}

inline uint64_t fetch_tile(const BgLayer& c, int H, int V, uint16_t* base) {
  return decode_tile(c, H, V, c.vram[map_address(c, H, V)], base);
}

// Plain rows: whole tiles eight pixels at a time. With `world` the world tile
// memory answers for the tiles outside the picture (BG1/BG2 in widescreen).
void bg_span_plain(const BgLayer& c, int a, int b, int line, bool world = false) {
  int V = c.vofs + line;
  uint16_t* t = c.target;
  int size = c.wide ? 16 : 8;
  int x = a;
  while (x < b) {
    int H = c.hofs + x;
    int fine = H & 7;
    int xs = x - fine;  // column of the tile's first pixel
    int hi = b - xs < 8 ? b - xs : 8;
    unsigned ma = map_address(c, H, V);
    uint16_t e = c.vram[ma];
    if (world) {
      int tile_x = xs - ((H >> 3) & (c.wide ? 1 : 0)) * 8;  // the whole tile's first column
      if (tile_x < 0 || tile_x + size > 256) e = ws_world_fetch(c.L, tile_x, line, V, uint16_t(ma), e);
    }
    uint16_t base;
    uint64_t px = decode_tile(c, H, V, e, &base);
    px &= kLanes.m[fine][hi];
    if (px) write_tile8(t + xs, px, base);
    x = xs + 8;
  }
}

// The tile a plain row's span goes on with at column *x (the span ends at
// b): its first column xs, the fine offset and end lane within it, and its
// horizontal position X in the map; *x moves to the next tile.
struct TileStep {
  int xs, fine, hi, X;
};
__attribute__((always_inline)) inline TileStep tile_step(int hofs, int* x, int b) {
  const int H = hofs + *x;
  const int fine = H & 7;
  const int xs = *x - fine;
  *x = xs + 8;
  return {xs, fine, b - xs < 8 ? b - xs : 8, H & 0x3FF};
}

// Plain rows specialised by depth and tile size: the tilemap row, the
// row within the tile and the address arithmetic are worked out once per span.
template <int Bpp, bool Big>
void bg_span_fast(const BgLayer& c, int a, int b, int line) {
  constexpr int kShift = Big ? 4 : 3;
  constexpr int kWordsLog = Bpp == 2 ? 3 : (Bpp == 4 ? 4 : 5);
  constexpr int kColoursLog = Bpp == 2 ? 2 : 4;
  const uint16_t* vram = c.vram;
  const int V = c.vofs + line;
  const int Y = V & 0x3FF;
  const int tr = Y >> kShift;
  const unsigned rowbase = (c.map_base | unsigned((tr & 31) << 5)) + ((tr & 32) ? c.map_down : 0);
  const int row_n = Y & 7, row_f = 7 - (Y & 7);
  const int ybit = (Y >> 3) & 1;
  uint16_t* t = c.target;
  // The pixel lanes of the tile column that holds X (tile column tc) and
  // its map entry.
  const auto decode = [&](int X, int tc, unsigned* entry) __attribute__((always_inline)) {
    unsigned ma = (rowbase | unsigned(tc & 31)) + ((tc & 32) ? c.map_right : 0);
    unsigned e = vram[ma & 0x7FFF];
    *entry = e;
    unsigned hf = (e >> 14) & 1, vf = e >> 15;
    unsigned tile = e & 0x3FF;
    if (Big) {
      tile += hf ^ unsigned((X >> 3) & 1);
      tile += (vf ^ unsigned(ybit)) << 4;
      tile &= 0x3FF;
    }
    unsigned addr = (tile << kWordsLog) + c.charbase + unsigned(vf ? row_f : row_n);
    const uint64_t* P = hf ? kPpuPlanes.flipped : kPpuPlanes.normal;
    unsigned w = vram[addr & 0x7FFF];
    uint64_t px = P[w & 0xFF] | P[w >> 8] << 1;
    if (Bpp >= 4) {
      w = vram[(addr + 8) & 0x7FFF];
      px |= P[w & 0xFF] << 2 | P[w >> 8] << 3;
    }
    if (Bpp == 8) {
      w = vram[(addr + 16) & 0x7FFF];
      px |= P[w & 0xFF] << 4 | P[w >> 8] << 5;
      w = vram[(addr + 24) & 0x7FFF];
      px |= P[w & 0xFF] << 6 | P[w >> 8] << 7;
    }
    return px;
  };
  // The entry base value (key + palette offset) of map entry e.
  const auto base_of = [&](unsigned e) __attribute__((always_inline)) {
    uint16_t v = c.key[(e >> 13) & 1];
    if (Bpp != 8) v = static_cast<uint16_t>(v + (((e >> 10) & 7) << kColoursLog));
    return v;
  };
  // The row's tiles decoded before (8x8 tiles: a tile column is one tile).
  PpuTileRow* row = Big ? nullptr : ppu_tile_row_slot(c.p, Y, c.L);
  if (row) {
    PpuTileRowKey k;
    memset(&k, 0, sizeof k);
    k.charbase = c.charbase;
    k.map_base = c.map_base;
    k.map_right = c.map_right;
    k.map_down = c.map_down;
    k.key[0] = c.key[0];
    k.key[1] = c.key[1];
    k.y = uint16_t(Y);
    k.layer = uint8_t(c.L);
    k.bpp = uint8_t(Bpp);
    row = ppu_tile_row_keyed(c.p, row, &k);
    if (row && row->key.vram != vram) row = nullptr;
  }
  int x = a;
  if (!row) {
    while (x < b) {
      const TileStep st = tile_step(c.hofs, &x, b);
      unsigned e;
      const uint64_t px = decode(st.X, st.X >> kShift, &e) & kLanes.m[st.fine][st.hi];
      if (px) write_tile8(t + st.xs, px, base_of(e));
    }
    return;
  }
  while (x < b) {
    if (((c.hofs + x) & 7) == 0) {
      // Whole tiles kept in the row, straight from it (locals: the tile
      // stores may alias the row for the compiler).
      const uint64_t filled = row->filled;
      const uint64_t* const kept_px = row->px;
      const uint16_t* const kept_base = row->base;
      for (int H = c.hofs + x; b - x >= 8; x += 8, H += 8) {
        const unsigned col = unsigned(H >> 3) & 63;
        if (!((filled >> col) & 1)) break;
        if (kept_px[col]) write_tile8(t + x, kept_px[col], kept_base[col]);
      }
      if (x >= b) break;
    }
    const TileStep st = tile_step(c.hofs, &x, b);
    const unsigned col = unsigned(st.X >> 3) & 63;
    if (!((row->filled >> col) & 1)) {
      unsigned e;
      row->px[col] = decode(st.X, st.X >> 3, &e);
      row->base[col] = base_of(e);
      row->filled |= uint64_t(1) << col;
    }
    const uint64_t px = row->px[col] & kLanes.m[st.fine][st.hi];
    if (px) write_tile8(t + st.xs, px, row->base[col]);
  }
}

// Pixel of one column for the mosaic rows: value and base. With `world` the
// world tile memory answers for tiles outside the picture.
inline unsigned sample_column(const BgLayer& c, int F, int y, uint16_t* base, bool world) {
  int H = c.hofs + F;
  int V = c.vofs + y;
  unsigned ma = map_address(c, H, V);
  uint16_t e = c.vram[ma];
  if (world) {
    int size = c.wide ? 16 : 8;
    int tile_x = F - (H & (size - 1));
    if (tile_x < 0 || tile_x + size > 256) e = ws_world_fetch(c.L, tile_x, y, V, uint16_t(ma), e);
  }
  uint64_t px = decode_tile(c, H, V, e, base);
  return unsigned((px >> (8 * (H & 7))) & 0xFF);
}

// Mosaic rows: one sample per block (n = 1 without mosaic).
void bg_span_sampled(const BgLayer& c, int a, int b, int line, int n, bool world) {
  const Ppu* p = c.p;
  int y = n > 1 ? mosaic_line(p, line) : line;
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
    unsigned v = sample_column(c, s, y, &base, world && (s < 0 || s > 255));
    if (v) {
      for (int k = x; k < stop; k++)
        if (t[k] < base) t[k] = static_cast<uint16_t>(base + v);
    }
    x = stop;
  }
}

// Offset-per-tile rows (mode 2): every tile step after the line's first,
// partial tile reads two BG3 tilemap entries in the column left of the step,
// the row above BG3's scroll for the horizontal scroll and the row below it
// for the vertical one; an entry counts when it has the layer's valid bit.
void bg_span_opt(const BgLayer& c, int a, int b, int line, bool world) {
  const PpuRegs* r = &c.p->r;
  const bool big = (r->bgmode & 0x40) != 0;
  const int shift = big ? 4 : 3, mask = big ? 1023 : 511;
  const int h3 = r->hscroll[2], v3 = r->vscroll[2];
  const int row_h = ((v3 - 1) & mask) >> shift, row_v = ((v3 + 7) & mask) >> shift;
  const unsigned valid = 0x2000u << c.L;
  const int fine = c.hofs & 7, size = c.wide ? 16 : 8;
  uint16_t* t = c.target;
  int x = a;
  while (x < b) {
    int stop = x + 8 - ((x + fine) & 7);  // the end of the tile
    // The world tile memory answers for the columns outside the picture.
    if (world && x < 0 && stop > 0) stop = 0;
    if (world && x < 256 && stop > 256) stop = 256;
    if (stop > b) stop = b;
    int hs = c.hofs, vs = c.vofs;
    if (x >= 8 - fine) {
      const int col = ((x + h3 - 1) & mask) >> shift;
      const unsigned eh = ppu_bg_map_entry(c.p, 2, col, row_h), ev = ppu_bg_map_entry(c.p, 2, col, row_v);
      if (eh & valid) hs = int(eh & 0xFFF8) | fine;
      if (ev & valid) vs = int(ev) + 1;
    }
    const int H = x + hs, V = line + vs;
    const unsigned ma = map_address(c, H, V);
    uint16_t e = c.vram[ma];
    if (world && (x < 0 || x > 255)) {
      const int tile_x = x - (H & (size - 1));
      if (tile_x < 0 || tile_x + size > 256) e = ws_world_fetch(c.L, tile_x, line, V, uint16_t(ma), e);
    }
    uint16_t base;
    const uint64_t px = decode_tile(c, H, V, e, &base) >> (8 * (H & 7));
    for (int k = x; k < stop; k++) {
      const unsigned v = unsigned(px >> (8 * (k - x))) & 0xFF;
      if (v && t[k] < base) t[k] = static_cast<uint16_t>(base + v);
    }
    if (c.capture_pixels) {
      // The mode 2 keys have a low byte of 0: base's low byte is palette x 16.
      for (int k = x < 0 ? 0 : x; k < stop && k < 256; k++) {
        const unsigned v = unsigned(px >> (8 * (k - x))) & 0xFF;
        if (v) c.capture_pixels[k] = uint8_t(base + v);
        c.capture_palettes[k] = uint8_t(base);
      }
    }
    x = stop;
  }
}

// The drawing settings of BG layer L in rows of depth bpp, 16x16 tiles with
// `big`, with the layer's priority-1 and priority-0 keys, drawing into the
// line `target` (its entry of column -544).
inline void bg_layer_setup(const Ppu* p, int L, int bpp, bool big, uint16_t key1, uint16_t key0, uint16_t* target,
                           BgLayer* c) {
  const PpuRegs* r = &p->r;
  c->p = p;
  c->vram = ppu_vram_view(p);
  c->target = target ? target + PPU_LINE_ORIGIN : nullptr;
  c->L = L;
  c->mode = r->bgmode & 7;
  c->bpp = bpp;
  c->colours = bpp == 2 ? 4 : 16;
  c->key[0] = key0;
  c->key[1] = key1;
  c->tall = big;
  c->wide = big;
  c->charbase = ((r->bg_tile_adr >> (4 * L)) & 15) << 12;
  c->hofs = r->hscroll[L];
  c->vofs = r->vscroll[L];
  uint8_t sc = r->bgsc[L];
  c->map_base = unsigned(sc >> 2) << 10;
  c->map_right = (sc & 1) ? 1024 : 0;
  c->map_down = (sc & 2) ? 1024u + 1024u * (sc & 1) : 0;
  c->capture_pixels = nullptr;
  c->capture_palettes = nullptr;
}

// Whether BG layer L has 16x16 tiles (BGMODE bit 4 + L).
inline bool bg_big_tiles(const Ppu* p, int L) { return (p->r.bgmode >> (4 + L)) & 1; }

// Whether the BG capture takes this line of the offset-per-tile rows.
inline bool opt_capture_line(const Ppu* p, int line, int screen) {
  return p->capture_layer && screen == 0 && (p->r.bgmode & 7) == 2 && line >= 1 && line <= 224;
}

// Whether the widescreen layout and margins are in play: extra columns exist.
inline bool ws_layout_in_play(const Ppu* p) {
  const PpuWidescreen* ws = &p->ws;
  return ws->configured | ws->bg_left | ws->bg_right;
}

// Whether the world tile memory answers for the layer's tiles outside the
// picture (BG1/BG2 in the 4bpp, 16x16 and offset-per-tile rows). One load
// when it is not in use.
inline bool world_rows(int L) {
  return L < 2 && ws_world_any_enabled() && ws_world_enabled(L) && !ppu_preview_nesting();
}

// The tile rows store whole tiles, up to seven entries either side of the
// span, so a span that comes that near an end of the line (only layouts that
// use the widest sprite columns do) is drawn column by column.
inline bool near_line_end(int a, int b, int shift) {
  constexpr int kFirst = -PPU_LINE_ORIGIN + 8, kEnd = PPU_LINE_COLUMNS - PPU_LINE_ORIGIN - 8;
  return a - shift < kFirst || b - shift > kEnd;
}

// The body every BG row shares: the layer's span list on this screen, laid
// out for the widescreen, and each unmasked span [a, b) handed to
// span(layer, a, b, shift), where drawn column x shows source column
// x + shift. While a fetch hook is installed, the 4bpp and offset-per-tile
// rows draw only the columns ppu_fetch_hook_visible leaves them.
template <class Span>
__attribute__((always_inline)) inline void bg_row_spans(const Ppu* p, const BgLayer& c, int line, int screen,
                                                        Span span) {
  PpuSpanList list;
  ppu_span_list_screen(&list, p, c.L, line, screen);
  int16_t shift[8];
  bool shifted = false;
  if (ws_layout_in_play(p))
    shifted = ppu_ws_layer_layout(p, c.L, line, c.bpp, !ppu_layer_plane_active(p, c.L, line), &list, shift);
  const bool hooked = p->fetch_hook && (c.bpp == 4 || c.mode == 2);
  for (int i = 0; i < list.count; i++) {
    if ((list.mask >> i) & 1) continue;
    const int s = shifted ? shift[i] : 0;
    // Columns a..b-1 show the source columns s further on: the source range
    // is drawn into a line moved back by as much.
    auto draw = [&](int a, int b) {
      if (!s) {
        span(c, a, b, 0);
        return;
      }
      BgLayer moved = c;
      moved.target = c.target - s;
      span(moved, a + s, b + s, s);
    };
    int a = list.b[i];
    const int b = list.b[i + 1];
    if (!hooked) {
      if (a < b) draw(a, b);
      continue;
    }
    while (a < b) {
      while (a < b && !ppu_fetch_hook_visible(p, c.L, a)) a++;
      int e = a;
      while (e < b && ppu_fetch_hook_visible(p, c.L, e)) e++;
      if (a < e) draw(a, e);
      a = e;
    }
  }
}

// The mosaic block size.
inline int mosaic_size(const Ppu* p) { return (p->r.mosaic >> 4) + 1; }

// A plain row of 8x8 tiles of depth Bpp; with `world` the world tile memory
// answers outside the picture.
template <int Bpp, bool Big>
__attribute__((always_inline)) inline void bg_row_plain(const Ppu* p, const BgLayer& c, int line, int screen,
                                                        bool world) {
  bg_row_spans(p, c, line, screen, [&](const BgLayer& s, int a, int b, int shift) {
    const bool outside = world && (a < 0 || b > 256);
    if (near_line_end(a, b, shift))
      bg_span_sampled(s, a, b, line, 1, outside);
    else if (outside)
      bg_span_plain(s, a, b, line, true);
    else
      bg_span_fast<Bpp, Big>(s, a, b, line);
  });
}

// A mosaic row: one sample per block of the mosaic size.
inline void bg_row_mosaic(const Ppu* p, const BgLayer& c, int line, int screen, bool world) {
  const int n = mosaic_size(p);
  bg_row_spans(p, c, line, screen, [&](const BgLayer& s, int a, int b, int) {
    bg_span_sampled(s, a, b, line, n, world && (a < 0 || b > 256));
  });
}

// Mode 3 BG1: 8-bit pixels that are their CGRAM index, 8x8 or 16x16 tiles.
void bg_row_8bpp(Ppu* p, uint16_t* target, int line, int screen, uint16_t key1, uint16_t key0) {
  BgLayer c;
  const bool big = bg_big_tiles(p, 0);
  bg_layer_setup(p, 0, 8, big, key1, key0, target, &c);
  if (big)
    bg_row_plain<8, true>(p, c, line, screen, false);
  else
    bg_row_plain<8, false>(p, c, line, screen, false);
}

// The layer a layer dispatcher draws, with its margins made from its picture
// when the line asks for them: drawn into a scratch line first (the backdrop
// over the sprite columns), the margins then merged into the target.
template <class Row>
__attribute__((always_inline)) inline void bg_layer_with_margins(Ppu* p, uint16_t* target, int line, int L, Row row) {
  const int fill = ws_layout_in_play(p) ? ppu_margin_fill_kind(p, L, line) : PPU_FILL_NONE;
  if (!fill) {
    row(target);
    return;
  }
  uint16_t scratch[PPU_LINE_COLUMNS];
  for (int i = PPU_LINE_ORIGIN - p->ws.obj_left; i < PPU_LINE_ORIGIN + 256 + p->ws.obj_right; i++)
    scratch[i] = PPU_BACKDROP_ENTRY;
  row(scratch);
  const uint16_t* from = scratch + PPU_LINE_ORIGIN;
  uint16_t* to = target + PPU_LINE_ORIGIN;
  switch (fill) {
    case PPU_FILL_SHAPES: ppu_margin_fill_shapes(p, L, line, from, to); break;
    case PPU_FILL_SOURCE: ppu_margin_fill_source(p, L, line, from, to); break;
    case PPU_FILL_STRETCH: ppu_margin_fill_stretch(p, from, to); break;
    case PPU_FILL_EDGES: ppu_margin_fill_edges(p, L, line, from, to); break;
    default: break;
  }
}

}  // namespace

void ppu_bg_row_2bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0) {
  BgLayer c;
  bg_layer_setup(p, layer, 2, false, key1, key0, target, &c);
  bg_row_plain<2, false>(p, c, line, screen, false);
}

void ppu_bg_row_2bpp_mosaic(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1,
                            uint16_t key0) {
  BgLayer c;
  bg_layer_setup(p, layer, 2, false, key1, key0, target, &c);
  bg_row_mosaic(p, c, line, screen, false);
}

void ppu_bg_row_4bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0) {
  BgLayer c;
  bg_layer_setup(p, layer, 4, false, key1, key0, target, &c);
  bg_row_plain<4, false>(p, c, line, screen, world_rows(layer));
}

void ppu_bg_row_4bpp_mosaic(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1,
                            uint16_t key0) {
  BgLayer c;
  bg_layer_setup(p, layer, 4, false, key1, key0, target, &c);
  bg_row_mosaic(p, c, line, screen, world_rows(layer));
}

void ppu_bg_row_wide(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0,
                     int bpp, bool mosaic) {
  BgLayer c;
  bg_layer_setup(p, layer, bpp, true, key1, key0, target, &c);
  const bool world = world_rows(layer);
  if (mosaic)
    bg_row_mosaic(p, c, line, screen, world);
  else if (bpp == 2)
    bg_row_plain<2, true>(p, c, line, screen, world);
  else
    bg_row_plain<4, true>(p, c, line, screen, world);
}

void ppu_bg_row_opt(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0) {
  BgLayer c;
  bg_layer_setup(p, layer, 4, bg_big_tiles(p, layer), key1, key0, target, &c);
  if (opt_capture_line(p, line, screen) && layer == p->capture_layer - 1) {
    c.capture_pixels = p->capture_pixels[line - 1];
    c.capture_palettes = p->capture_palettes[line - 1];
  }
  const bool world = world_rows(layer);
  bg_row_spans(p, c, line, screen, [&](const BgLayer& s, int a, int b, int) {
    bg_span_opt(s, a, b, line, world && (a < 0 || b > 256));
  });
}

namespace {

using BgRow = void (*)(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0);

// A layer dispatcher of depth bpp: the 16x16 row for 16x16 tiles, else the
// 8x8 row, plain or (with the mosaic flag) with mosaic.
__attribute__((always_inline)) inline void bg_layer(Ppu* p, uint16_t* target, int line, int screen, int layer,
                                                    uint16_t key1, uint16_t key0, bool mosaic, int bpp, BgRow plain,
                                                    BgRow with_mosaic) {
  bg_layer_with_margins(p, target, line, layer, [&](uint16_t* into) {
    if (bg_big_tiles(p, layer))
      ppu_bg_row_wide(p, into, line, screen, layer, key1, key0, bpp, mosaic);
    else
      (mosaic ? with_mosaic : plain)(p, into, line, screen, layer, key1, key0);
  });
}

}  // namespace

void ppu_bg_layer_2bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0,
                       bool mosaic) {
  bg_layer(p, target, line, screen, layer, key1, key0, mosaic, 2, ppu_bg_row_2bpp, ppu_bg_row_2bpp_mosaic);
}

void ppu_bg_layer_4bpp(Ppu* p, uint16_t* target, int line, int screen, int layer, uint16_t key1, uint16_t key0,
                       bool mosaic) {
  bg_layer(p, target, line, screen, layer, key1, key0, mosaic, 4, ppu_bg_row_4bpp, ppu_bg_row_4bpp_mosaic);
}

namespace {
// The BG capture rows of line 1..224 (mode 1, main screen): the captured
// layer's pixel + palette x 16 where it is opaque, and BG1's palette x 16, on
// the columns 0..255 of the layer's unmasked spans.
void ppu_bg_capture_row(Ppu* p, int line, int L) {
  if (line < 1 || line > 224) return;
  const bool pixels = L == p->capture_layer - 1, palettes = L == 0;
  if (!pixels && !palettes) return;
  uint8_t* prow = p->capture_pixels[line - 1];
  uint8_t* qrow = p->capture_palettes[line - 1];
  if (pixels) memset(prow, 0, 256);
  if (palettes) memset(qrow, 0, 256);
  BgLayer c;
  // The captured pixels are 4bpp pixel + palette x 16: the keys play no part.
  bg_layer_setup(p, L, 4, bg_big_tiles(p, L), 0, 0, nullptr, &c);
  PpuSpanList list;
  ppu_span_list_screen(&list, p, L, line, 0);
  const int V = c.vofs + line;
  for (int i = 0; i < list.count; i++) {
    if ((list.mask >> i) & 1) continue;
    int a = list.b[i] > 0 ? list.b[i] : 0, b = list.b[i + 1] < 256 ? list.b[i + 1] : 256;
    for (int x = a; x < b; x++) {
      int H = c.hofs + x;
      uint16_t e = c.vram[map_address(c, H, V)];
      int pal = (e >> 10) & 7;
      uint16_t base;
      unsigned px = unsigned((decode_tile(c, H, V, e, &base) >> (8 * (H & 7))) & 0xFF);
      if (pixels && px) prow[x] = uint8_t(px + pal * 16);
      if (palettes) qrow[x] = uint8_t(pal * 16);
    }
  }
}

// What the processor offers, asked once per process. -1 not yet asked.
int s_avx2 = -1;

bool have_avx2() {
  if (s_avx2 < 0) s_avx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
  return s_avx2 == 1;
}

// Columns a..b-1 of a mode 7 line, eight at a time with AVX2 gathers: the
// plane position of column x is (X + (x - a) * dx, Y + (x - a) * dy). With
// `clip` a position outside the 1024 x 1024 plane gives the tile 0 pixel
// (`fill0`) or nothing. Every tilemap and character index is below 0x4000,
// so the 32-bit gathers stay inside VRAM. Returns the first column left.
__attribute__((target("avx2"))) int mode7_run_avx2(const uint16_t* vram, uint16_t* t, int a, int b, int32_t X,
                                                   int32_t Y, int dx, int dy, bool clip, bool fill0) {
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i vx = _mm256_add_epi32(_mm256_set1_epi32(X), _mm256_mullo_epi32(step, _mm256_set1_epi32(dx)));
  __m256i vy = _mm256_add_epi32(_mm256_set1_epi32(Y), _mm256_mullo_epi32(step, _mm256_set1_epi32(dy)));
  const __m256i dx8 = _mm256_set1_epi32(int32_t(uint32_t(dx) * 8u)), dy8 = _mm256_set1_epi32(int32_t(uint32_t(dy) * 8u));
  const __m256i m7f = _mm256_set1_epi32(0x7F), m7 = _mm256_set1_epi32(7), mff = _mm256_set1_epi32(0xFF);
  const __m256i outside_bits = _mm256_set1_epi32(int32_t(~0x3FFFFu));
  const __m256i zero = _mm256_setzero_si256();
  const __m128i entry = _mm_set1_epi16(0x5000);
  const int* base = reinterpret_cast<const int*>(vram);
  int x = a;
  for (; x + 8 <= b; x += 8) {
    __m256i col = _mm256_and_si256(_mm256_srli_epi32(vx, 8), m7);
    __m256i row = _mm256_and_si256(_mm256_srli_epi32(vy, 8), m7);
    __m256i in_tile = _mm256_add_epi32(_mm256_slli_epi32(row, 3), col);
    __m256i map = _mm256_add_epi32(_mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(vy, 11), m7f), 7),
                                   _mm256_and_si256(_mm256_srli_epi32(vx, 11), m7f));
    __m256i tile = _mm256_and_si256(_mm256_i32gather_epi32(base, map, 2), mff);
    __m256i v = _mm256_srli_epi32(
        _mm256_slli_epi32(_mm256_i32gather_epi32(base, _mm256_add_epi32(_mm256_slli_epi32(tile, 6), in_tile), 2), 16),
        24);
    if (clip) {
      __m256i inside = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_or_si256(vx, vy), outside_bits), zero);
      __m256i other = zero;
      if (fill0) other = _mm256_srli_epi32(_mm256_slli_epi32(_mm256_i32gather_epi32(base, in_tile, 2), 16), 24);
      v = _mm256_blendv_epi8(other, v, inside);
    }
    __m128i v16 = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + x));
    __m128i empty = _mm_cmpeq_epi16(v16, _mm_setzero_si128());
    __m128i out = _mm_blendv_epi8(_mm_add_epi16(v16, entry), cur, empty);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), out);
    vx = _mm256_add_epi32(vx, dx8);
    vy = _mm256_add_epi32(vy, dy8);
  }
  return x;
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
  int y = mosaic ? mosaic_line(p, line) : line;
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
  ppu_span_list_screen(&list, p, 0, line, screen);
  for (int i = 0; i < list.count; i++) {
    if ((list.mask >> i) & 1) continue;
    int a = list.b[i], b = list.b[i + 1];
    if (n <= 1) {
      int col = flip ? 255 - a : a;
      int32_t X = sx + col * A, Y = sy + col * C;
      int dx = flip ? -A : A, dy = flip ? -C : C;
      if (have_avx2()) {
        int x = mode7_run_avx2(vram, t, a, b, X, Y, dx, dy, limit != 0xFFFFFFFFu, fill0);
        X += int32_t(uint32_t(x - a) * uint32_t(dx));
        Y += int32_t(uint32_t(x - a) * uint32_t(dy));
        a = x;
      }
      if (limit == 0xFFFFFFFFu) {
        // The plane repeats: every column samples it.
        for (int x = a; x < b; x++, X += dx, Y += dy) {
          unsigned tile = vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
          unsigned v = vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8;
          uint16_t cur = t[x];
          t[x] = v ? static_cast<uint16_t>(0x5000 + v) : cur;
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
  if (p->ws.anchor & 0x80) ppu_hud_band_widen(&list, p, line);
  uint16_t* dst = (screen ? p->sub_line : p->main_line) + PPU_LINE_ORIGIN;
  const uint16_t* src = p->obj_line + PPU_LINE_ORIGIN;
  for (int i = 0; i < list.count; i++) {
    if ((list.mask >> i) & 1) continue;
    int a = list.b[i], b = list.b[i + 1];
    if (copy) {
      if (b > a) memcpy(dst + a, src + a, size_t(b - a) * sizeof(uint16_t));
    } else {
      // Unsigned 16-bit maximum, eight entries at a time.
      const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
      int x = a;
      for (; x + 8 <= b; x += 8) {
        __m128i sv = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), bias);
        __m128i dv = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x)), bias);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_xor_si128(_mm_max_epi16(sv, dv), bias));
      }
      for (; x < b; x++)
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
    if (en & 1) {
      uint16_t* t = p->plane[0] ? ppu_layer_target(p, 0, line, target) : target;
      draw_mode7(p, line, screen, t);
      if (t != target) ppu_merge_plane_line(p, 0, line, screen, target);
    }
    if (p->line_has_sprites) ppu_obj_to_screen(p, line, screen, false);
    return;
  }
  if (mode > 3) return;
  if (p->line_has_sprites) ppu_obj_to_screen(p, line, screen, true);
  if (mode == 1 && screen == 0 && p->capture_layer) {
    ppu_bg_capture_row(p, line, 0);
    ppu_bg_capture_row(p, line, 1);
  }
  // The offset-per-tile rows of the captured layer fill the line's capture
  // rows as they draw (cleared first, also when the layer is off).
  if (opt_capture_line(p, line, screen)) {
    memset(p->capture_pixels[line - 1], 0, 256);
    memset(p->capture_palettes[line - 1], 0, 256);
  }
  static const uint8_t layers_of[4] = {4, 3, 2, 2};
  for (int L = 0; L < layers_of[mode]; L++) {
    if (!(en & (1 << L))) continue;
    const uint16_t key0 = kKeys[mode][L][0];
    const uint16_t key1 = mode == 1 && L == 2 && (r->bgmode & 8) ? uint16_t(0xF200) : kKeys[mode][L][1];
    if (mode == 2) {
      ppu_bg_row_opt(p, target, line, screen, L, key1, key0);
    } else if (mode == 3) {
      // Mosaic is drawn in modes 0 and 1: the rows of modes 2 and 3 have none.
      if (L == 0)
        bg_row_8bpp(p, target, line, screen, key1, key0);
      else if (bg_big_tiles(p, 1))
        ppu_bg_row_wide(p, target, line, screen, 1, key1, key0, 4, false);
      else
        ppu_bg_row_4bpp(p, target, line, screen, 1, key1, key0);
    } else {
      // Modes 0 and 1 draw whole layers: into a layer plane's private line
      // when one is active, with the widescreen layout and margins.
      const bool mosaic = (r->mosaic & (1 << L)) && r->mosaic > 15;
      uint16_t* t = p->plane[L] ? ppu_layer_target(p, L, line, target) : target;
      if (mode == 1 && L < 2)
        ppu_bg_layer_4bpp(p, t, line, screen, L, key1, key0, mosaic);
      else
        ppu_bg_layer_2bpp(p, t, line, screen, L, key1, key0, mosaic);
      if (t != target) ppu_merge_plane_line(p, L, line, screen, target);
    }
  }
}

namespace {

struct ComposeCtx {
  const uint8_t* tab;
  const uint16_t* cg;
  const uint32_t* spread;  // CGRAM as 0x00RRGGBB with 5-bit components
  const uint32_t* rgbc;    // CGRAM as output pixels
  const uint16_t* mainl;
  const uint16_t* subl;
  const uint16_t* inj;  // injected-sprite colours, or null
  uint32_t fixed;       // spread form
  bool bright15;
  bool halve, subtract, sub_operand, mode0, bg4_math, bg2_math;
  uint8_t math_of[16];  // by layer code
};

inline uint32_t spread_of(uint16_t c) {
  return uint32_t(c & 31) << 16 | uint32_t((c >> 5) & 31) << 8 | uint32_t((c >> 10) & 31);
}

// A spread colour through the brightness table (at full brightness the table
// is c << 3 | c >> 2, done on all three lanes at once).
inline uint32_t expand(const ComposeCtx& k, uint32_t v) {
  if (k.bright15) return ((v << 3) & 0xF8F8F8u) | ((v >> 2) & 0x070707u);
  return uint32_t(k.tab[(v >> 16) & 31]) << 16 | uint32_t(k.tab[(v >> 8) & 31]) << 8 | k.tab[v & 31];
}

template <bool Injected>
inline uint32_t entry_spread(const ComposeCtx& k, const uint16_t* line, int x) {
  uint16_t e = line[x];
  if (Injected) {
    unsigned code = (e >> 8) & 15;
    if ((code == 4 || code == 6) && (k.inj[x] & 0x8000)) return spread_of(k.inj[x]);
  }
  return k.spread[e & 0xFF];
}

// Pixels without colour math and without injected sprites, eight at a time:
// each entry's converted colour. Returns the first column left.
__attribute__((target("avx2"))) int compose_plain_avx2(const ComposeCtx& k, uint32_t* o, int a, int b) {
  const __m256i mff = _mm256_set1_epi32(0xFF);
  const int* rgbc = reinterpret_cast<const int*>(k.rgbc);
  int x = a;
  for (; x + 8 <= b; x += 8) {
    __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k.mainl + x)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), _mm256_i32gather_epi32(rgbc, _mm256_and_si256(e, mff), 4));
  }
  return x;
}

template <bool Injected>
void compose_plain(const ComposeCtx& k, uint32_t* o, int a, int b, bool keep) {
  if (!keep) {
    uint32_t black = expand(k, 0);
    for (int x = a; x < b; x++) o[x] = black;
    return;
  }
  if (!Injected && have_avx2()) a = compose_plain_avx2(k, o, a, b);
  for (int x = a; x < b; x++) {
    if (Injected)
      o[x] = expand(k, entry_spread<true>(k, k.mainl, x));
    else
      o[x] = k.rgbc[k.mainl[x] & 0xFF];
  }
}

// Colour math on a run of pixels, written without data-dependent branches:
// the sum or difference is always formed and selected per pixel.
template <bool Mode0, bool Injected, bool Subtract>
void compose_math(const ComposeCtx& k, uint32_t* o, int a, int b, bool keep) {
  const uint32_t keep_mask = keep ? 0x1F1F1Fu : 0;
  const bool half_keep = k.halve && keep;
  const bool sub_operand = k.sub_operand;
  for (int x = a; x < b; x++) {
    uint16_t e = k.mainl[x];
    bool math = k.math_of[(e >> 8) & 15];
    if (Mode0 && ((e >> 8) & 15) == 1) math = (e & 0xFF) >= 0x60 ? k.bg4_math : k.bg2_math;
    uint32_t c = entry_spread<Injected>(k, k.mainl, x) & keep_mask;
    bool sub_opaque = sub_operand && (k.subl[x] & 0xFF);
    uint32_t sub_colour = entry_spread<Injected>(k, k.subl, x);
    uint32_t op = sub_opaque ? sub_colour : k.fixed;
    // A transparent sub screen adds the fixed colour unhalved.
    bool half = half_keep && (sub_opaque || !sub_operand);
    uint32_t v;
    if (Subtract) {
      uint32_t d = (c | 0x202020u) - op;
      v = d & (((d >> 5) & 0x010101u) * 0x1F);
      uint32_t hv = (v >> 1) & 0x1F1F1Fu;
      v = half ? hv : v;
    } else {
      uint32_t sum = c + op;
      uint32_t hv = (sum >> 1) & 0x1F1F1Fu;
      uint32_t sv = (sum | (((sum >> 5) & 0x010101u) * 0x1F)) & 0x1F1F1Fu;
      v = half ? hv : sv;
    }
    o[x] = expand(k, math ? v : c);
  }
}

// The same colour math in blocks of pixels: a scalar pass looks up the
// colours, operands and per-pixel choices, then four pixels at a time go
// through the packed sum or difference, halving, saturation and brightness.
template <bool Mode0, bool Subtract>
void compose_math_blocks(const ComposeCtx& k, uint32_t* o, int a, int b, bool keep) {
  constexpr int N = 64;
  alignas(16) uint32_t cv[N], opv[N], mm[N], hm[N], res[N];
  const uint32_t keep_mask = keep ? 0x1F1F1Fu : 0;
  const bool half_keep = k.halve && keep;
  const bool sub_operand = k.sub_operand;
  const __m128i m1f = _mm_set1_epi32(0x1F1F1F), m01 = _mm_set1_epi32(0x010101);
  const __m128i m20 = _mm_set1_epi32(0x202020);
  const __m128i mf8 = _mm_set1_epi32(int(0xF8F8F8)), m07 = _mm_set1_epi32(0x070707);
  for (int x0 = a; x0 < b; x0 += N) {
    int n = b - x0 < N ? b - x0 : N;
    const uint16_t* ml = k.mainl + x0;
    const uint16_t* sl = k.subl + x0;
    const uint32_t* spread = k.spread;
    const uint8_t* math_of = k.math_of;
    const uint32_t fixed = k.fixed;
    const uint32_t half_on = half_keep ? 1u : 0u;
    const uint32_t no_sub = sub_operand ? 0u : 1u;
    for (int i = 0; i < n; i++) {
      uint32_t e = ml[i];
      uint32_t math = math_of[(e >> 8) & 15];
      if (Mode0 && ((e >> 8) & 15) == 1) math = (e & 0xFF) >= 0x60 ? k.bg4_math : k.bg2_math;
      uint32_t se = sl[i] & 0xFF;
      uint32_t sub_opaque = (se != 0) & !no_sub;
      uint32_t sc = spread[se];
      cv[i] = spread[e & 0xFF] & keep_mask;
      opv[i] = sub_opaque ? sc : fixed;
      mm[i] = 0u - math;
      hm[i] = 0u - (half_on & (sub_opaque | no_sub));
    }
    int n4 = (n + 3) & ~3;
    for (int i = n; i < n4; i++) cv[i] = opv[i] = mm[i] = hm[i] = 0;
    for (int i = 0; i < n4; i += 4) {
      __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(cv + i));
      __m128i op = _mm_load_si128(reinterpret_cast<const __m128i*>(opv + i));
      __m128i math = _mm_load_si128(reinterpret_cast<const __m128i*>(mm + i));
      __m128i half = _mm_load_si128(reinterpret_cast<const __m128i*>(hm + i));
      __m128i v, hv;
      if (Subtract) {
        __m128i d = _mm_sub_epi32(_mm_or_si128(c, m20), op);
        __m128i pos = _mm_and_si128(_mm_srli_epi32(d, 5), m01);
        v = _mm_and_si128(d, _mm_sub_epi32(_mm_slli_epi32(pos, 5), pos));
        hv = _mm_and_si128(_mm_srli_epi32(v, 1), m1f);
      } else {
        __m128i sum = _mm_add_epi32(c, op);
        __m128i over = _mm_and_si128(_mm_srli_epi32(sum, 5), m01);
        v = _mm_and_si128(_mm_or_si128(sum, _mm_sub_epi32(_mm_slli_epi32(over, 5), over)), m1f);
        hv = _mm_and_si128(_mm_srli_epi32(sum, 1), m1f);
      }
      v = _mm_or_si128(_mm_and_si128(half, hv), _mm_andnot_si128(half, v));
      v = _mm_or_si128(_mm_and_si128(math, v), _mm_andnot_si128(math, c));
      if (k.bright15)
        v = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 3), mf8), _mm_and_si128(_mm_srli_epi32(v, 2), m07));
      _mm_store_si128(reinterpret_cast<__m128i*>(res + i), v);
    }
    if (k.bright15) {
      memcpy(o + x0, res, size_t(n) * sizeof(uint32_t));
    } else {
      for (int i = 0; i < n; i++) o[x0 + i] = expand(k, res[i]);
    }
  }
}

// Eight pixels at a time with AVX2 gathers, on processors that have them.
template <bool Mode0, bool Subtract>
__attribute__((target("avx2"))) void compose_math_avx2(const ComposeCtx& k, uint32_t* o, int a, int b, bool keep) {
  const __m256i keep_mask = _mm256_set1_epi32(keep ? 0x1F1F1F : 0);
  const bool half_keep = k.halve && keep;
  const __m256i m1f = _mm256_set1_epi32(0x1F1F1F), m01 = _mm256_set1_epi32(0x010101);
  const __m256i m20 = _mm256_set1_epi32(0x202020), mff = _mm256_set1_epi32(0xFF), mf = _mm256_set1_epi32(15);
  const __m256i mf8 = _mm256_set1_epi32(int(0xF8F8F8)), m07 = _mm256_set1_epi32(0x070707);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fixed = _mm256_set1_epi32(int(k.fixed));
  // Math enable per layer code as a byte shuffle table (both 128-bit halves).
  alignas(16) uint8_t mt[16];
  for (int i = 0; i < 16; i++) mt[i] = k.math_of[i] ? 0xFF : 0;
  const __m256i math_table = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mt)));
  const __m256i bg4_sel = _mm256_set1_epi32(k.bg4_math ? -1 : 0), bg2_sel = _mm256_set1_epi32(k.bg2_math ? -1 : 0);
  const __m256i half_all = _mm256_set1_epi32(half_keep ? -1 : 0);
  const int* spread = reinterpret_cast<const int*>(k.spread);
  int x = a;
  for (; x + 8 <= b; x += 8) {
    __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k.mainl + x)));
    __m256i c = _mm256_and_si256(_mm256_i32gather_epi32(spread, _mm256_and_si256(e, mff), 4), keep_mask);
    __m256i code = _mm256_and_si256(_mm256_srli_epi32(e, 8), mf);
    __m256i math = _mm256_shuffle_epi8(math_table, code);  // byte 0 of each lane
    math = _mm256_cmpgt_epi32(_mm256_and_si256(math, mff), zero);
    if (Mode0) {
      __m256i is_shared = _mm256_cmpeq_epi32(code, _mm256_set1_epi32(1));
      __m256i is_bg4 = _mm256_cmpgt_epi32(_mm256_and_si256(e, mff), _mm256_set1_epi32(0x5F));
      __m256i shared_math = _mm256_blendv_epi8(bg2_sel, bg4_sel, is_bg4);
      math = _mm256_blendv_epi8(math, shared_math, is_shared);
    }
    __m256i op = fixed, half = half_all;
    if (k.sub_operand) {
      __m256i se = _mm256_and_si256(
          _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k.subl + x))), mff);
      __m256i opaque = _mm256_cmpgt_epi32(se, zero);
      __m256i sc = _mm256_i32gather_epi32(spread, se, 4);
      op = _mm256_blendv_epi8(fixed, sc, opaque);
      half = _mm256_and_si256(half_all, opaque);
    }
    __m256i v, hv;
    if (Subtract) {
      __m256i d = _mm256_sub_epi32(_mm256_or_si256(c, m20), op);
      __m256i pos = _mm256_and_si256(_mm256_srli_epi32(d, 5), m01);
      v = _mm256_and_si256(d, _mm256_sub_epi32(_mm256_slli_epi32(pos, 5), pos));
      hv = _mm256_and_si256(_mm256_srli_epi32(v, 1), m1f);
    } else {
      __m256i sum = _mm256_add_epi32(c, op);
      __m256i over = _mm256_and_si256(_mm256_srli_epi32(sum, 5), m01);
      v = _mm256_and_si256(_mm256_or_si256(sum, _mm256_sub_epi32(_mm256_slli_epi32(over, 5), over)), m1f);
      hv = _mm256_and_si256(_mm256_srli_epi32(sum, 1), m1f);
    }
    v = _mm256_blendv_epi8(v, hv, half);
    v = _mm256_blendv_epi8(c, v, math);
    if (k.bright15) {
      v = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(v, 3), mf8), _mm256_and_si256(_mm256_srli_epi32(v, 2), m07));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + x), v);
    } else {
      alignas(32) uint32_t res[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(res), v);
      for (int i = 0; i < 8; i++) o[x + i] = expand(k, res[i]);
    }
  }
  if (x < b) compose_math_blocks<Mode0, Subtract>(k, o, x, b, keep);
}

template <bool Injected>
__attribute__((always_inline)) inline void compose_span(const ComposeCtx& k, uint32_t* o, int a, int b, bool allowed,
                                                        bool keep) {
  if (!allowed)
    compose_plain<Injected>(k, o, a, b, keep);
  else if (Injected && k.mode0)
    k.subtract ? compose_math<true, true, true>(k, o, a, b, keep) : compose_math<true, true, false>(k, o, a, b, keep);
  else if (Injected)
    k.subtract ? compose_math<false, true, true>(k, o, a, b, keep) : compose_math<false, true, false>(k, o, a, b, keep);
  else if (have_avx2() && k.mode0)
    k.subtract ? compose_math_avx2<true, true>(k, o, a, b, keep) : compose_math_avx2<true, false>(k, o, a, b, keep);
  else if (have_avx2())
    k.subtract ? compose_math_avx2<false, true>(k, o, a, b, keep) : compose_math_avx2<false, false>(k, o, a, b, keep);
  else if (k.mode0)
    k.subtract ? compose_math_blocks<true, true>(k, o, a, b, keep) : compose_math_blocks<true, false>(k, o, a, b, keep);
  else
    k.subtract ? compose_math_blocks<false, true>(k, o, a, b, keep) : compose_math_blocks<false, false>(k, o, a, b, keep);
}

// The converted colours follow CGRAM however it was changed: the words they
// were made from are compared with CGRAM before each line, and only the
// colours whose words differ are converted again (a line whose CGRAM changed
// by a word or two, as under an HDMA gradient, converts just those). A new
// brightness or a load converts them all.
inline void convert_colour(Ppu* p, int i) {
  const uint8_t* t = p->color_table;
  uint16_t c = p->cgram[i];
  p->colour_spread[i] = spread_of(c);
  p->colour_rgb[i] = uint32_t(t[c & 31]) << 16 | uint32_t(t[(c >> 5) & 31]) << 8 | t[(c >> 10) & 31];
  p->colour_cache_source[i] = c;
}

void refresh_colour_cache(Ppu* p) {
  if (!p->colour_cache_valid) {
    for (int i = 0; i < 256; i++) convert_colour(p, i);
    p->colour_cache_valid = 1;
    return;
  }
  if (memcmp(p->colour_cache_source, p->cgram, sizeof p->cgram) == 0) return;
  const __m128i* now = reinterpret_cast<const __m128i*>(p->cgram);
  const __m128i* was = reinterpret_cast<const __m128i*>(p->colour_cache_source);
  for (int g = 0; g < 32; g += 4) {
    __m128i d0 = _mm_xor_si128(_mm_loadu_si128(now + g), _mm_loadu_si128(was + g));
    __m128i d1 = _mm_xor_si128(_mm_loadu_si128(now + g + 1), _mm_loadu_si128(was + g + 1));
    __m128i d2 = _mm_xor_si128(_mm_loadu_si128(now + g + 2), _mm_loadu_si128(was + g + 2));
    __m128i d3 = _mm_xor_si128(_mm_loadu_si128(now + g + 3), _mm_loadu_si128(was + g + 3));
    __m128i any = _mm_or_si128(_mm_or_si128(d0, d1), _mm_or_si128(d2, d3));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF) continue;
    const __m128i d[4] = {d0, d1, d2, d3};
    for (int q = 0; q < 4; q++) {
      // One bit pair per differing word of the eight.
      unsigned diff = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(d[q], _mm_setzero_si128()))) & 0xFFFF;
      for (; diff; diff &= diff - 1) {
        const int k = __builtin_ctz(diff);
        if (k & 1) continue;
        convert_colour(p, (g + q) * 8 + k / 2);
      }
    }
  }
}

// The colour window, colour math and brightness over the screen lines as
// the layers left them: frame row line - 1.
void compose_colours(Ppu* p, int line, bool planes) {
  const PpuRegs* r = &p->r;
  uint32_t* out = frame_row(p, line);
  const bool sub_filled = span_sub_screen_filled(r);
  const bool sub_rendered = sub_filled && r->ts;
  PpuSpanList cw;
  ppu_span_list(&cw, p, 5, line);
  // On the HUD band's lines the picture reaches over the sprite columns,
  // where only sprites and BG3 show.
  const bool hud = (p->ws.anchor & 0x80) && ppu_hud_band_line(p, line);
  if (hud) ppu_hud_band_widen(&cw, p, line);
  static const uint8_t T[8] = {0, 255, 255, 0, 255, 0, 255, 0};
  int m = (r->cgwsel >> 4) & 3, cc = (r->cgwsel >> 6) & 3;
  refresh_colour_cache(p);
  ComposeCtx k;
  k.tab = p->color_table;
  k.cg = p->cgram;
  k.spread = p->colour_spread;
  k.rgbc = p->colour_rgb;
  k.mainl = p->main_line + PPU_LINE_ORIGIN;
  k.subl = p->sub_line + PPU_LINE_ORIGIN;
  k.inj = p->injected_count ? p->injected_color + PPU_LINE_ORIGIN : nullptr;
  k.fixed = spread_of(r->fixed_color);
  k.bright15 = (r->inidisp & 15) == 15;
  k.halve = (r->cgadsub & 0x40) != 0;
  k.subtract = (r->cgadsub & 0x80) != 0;
  k.sub_operand = (r->cgwsel & 2) != 0 && sub_filled;
  // Colour-math enable per layer code; mode 0 BG4 shares BG2's code and is
  // told apart by its palette base.
  bool math_possible = r->fixed_color != 0 || k.halve || sub_rendered;
  for (int code = 0; code < 16; code++)
    k.math_of[code] = uint8_t(code < 6 && code != 3 ? (r->cgadsub >> code) & 1 : 0);
  k.mode0 = (r->bgmode & 7) == 0;
  k.bg4_math = (r->cgadsub >> 3) & 1;
  k.bg2_math = (r->cgadsub >> 1) & 1;
  uint32_t* o = out + p->ws.obj_left;
  int vis_a = -int(p->ws.bg_left), vis_b = 256 + p->ws.bg_right;
  for (int i = 0; i < cw.count; i++) {
    int w = (cw.mask >> i) & 1 ? 255 : 0;
    bool allowed = ((w & T[m]) ^ T[m + 4]) != 0 && math_possible;
    bool keep = ((w & T[cc]) ^ T[cc + 4]) != 0;
    int a = cw.b[i], b = cw.b[i + 1];
    for (int x = a; x < b && x < vis_a; x++) o[x] = 0;
    for (int x = b - 1; x >= a && x >= vis_b; x--) o[x] = 0;
    if (hud) {
      // Sprite and BG3 columns outside the BG columns.
      for (int x = a; x < b; x++) {
        if (x >= vis_a && x < vis_b) continue;
        unsigned code = (k.mainl[x] >> 8) & 15;
        if (code != 4 && code != 6 && code != 2) continue;
        if (k.inj)
          compose_span<true>(k, o, x, x + 1, allowed, keep);
        else
          compose_span<false>(k, o, x, x + 1, allowed, keep);
      }
    }
    if (a < vis_a) a = vis_a;
    if (b > vis_b) b = vis_b;
    if (a >= b) continue;
    if (k.inj)
      compose_span<true>(k, o, a, b, allowed, keep);
    else
      compose_span<false>(k, o, a, b, allowed, keep);
  }
  if (planes) ppu_emit_layer_line(p, 4, line);
}

}  // namespace

bool span_sub_screen_filled(const PpuRegs* r) {
  return ((r->cgwsel >> 4) & 3) != 3 && (r->cgwsel & 2) && (r->cgadsub & 0x3F);
}

void span_compose_line(Ppu* p, int line) {
  const PpuRegs* r = &p->r;
  if (!p->frame) return;
  const bool planes = p->plane[0] || p->plane[1] || p->plane[2] || p->plane[3] || p->plane[4];
  if (planes) ppu_clear_plane_rows(p, line);
  if (r->inidisp & 0x80) {
    memset(frame_row(p, line), 0, size_t(256 + 2 * p->ws.configured) * sizeof(uint32_t));
    return;
  }
  fill_backdrop(p, p->main_line);
  span_render_line(p, line, 0);
  if (p->fetch_hook && p->ws.configured) p->fetch_hook(p, line, 0, p->fetch_user);
  if (span_sub_screen_filled(r)) {
    fill_backdrop(p, p->sub_line);
    if (r->ts) {
      span_render_line(p, line, 1);
      if (p->fetch_hook && p->ws.configured) p->fetch_hook(p, line, 1, p->fetch_user);
    }
  }
  compose_colours(p, line, planes);
}

void span_recolour_line(Ppu* p, int line) {
  if (!p->frame) return;
  compose_colours(p, line, false);
}

bool ppu_span_avx2() { return have_avx2(); }

bool ppu_span_use_avx2(bool on) {
  bool prev = have_avx2();
  s_avx2 = (on && __builtin_cpu_supports("avx2")) ? 1 : 0;
  return prev;
}
