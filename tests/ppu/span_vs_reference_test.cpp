// Differential test: the span renderer and the per-pixel reference renderer
// draw the same randomised (but valid) PPU states and must agree pixel for
// pixel. The generator stays clear of the renderers' known differences:
// halving of clipped pixels in mode 7, mosaic in the widescreen margins,
// empty windows, vertical mosaic blocks counted from line 1, mosaic in modes
// 2 and 3, direct colour and offset-per-tile (direct colour in mode 7 is the
// reference renderer's alone). Where the span path has rules of its own, a
// table gives the pixels it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/ppu_handle.h"

namespace {

struct Frames {
  std::vector<uint32_t> span = std::vector<uint32_t>(256 * 240);
  std::vector<uint32_t> ref = std::vector<uint32_t>(256 * 240);
};

// Renders lines 1..224 with both renderers; returns the first mismatching
// line (0 when all agree) and reports the first column through *col.
int render_both(Ppu* p, Frames* f, int* col) {
  for (int line = 1; line <= 224; line++) {
    ppu_prepare_line(p, line);
    p->frame = f->span.data();
    p->frame_pitch = 256 * 4;
    span_compose_line(p, line);
    p->frame = f->ref.data();
    reference_render_line(p, line);
    const uint32_t* a = &f->span[size_t(line - 1) * 256];
    const uint32_t* b = &f->ref[size_t(line - 1) * 256];
    for (int x = 0; x < 256; x++) {
      if (a[x] != b[x]) {
        *col = x;
        return line;
      }
    }
  }
  return 0;
}

struct Gen {
  std::mt19937 rng;
  explicit Gen(uint32_t seed) : rng(seed) {}
  uint32_t u(uint32_t n) { return uint32_t(rng() % n); }
  uint8_t byte() { return uint8_t(rng()); }
  bool chance(int percent) { return u(100) < uint32_t(percent); }
};

// Fills VRAM with tiles that have transparent holes so that layers overlap
// in interesting ways, and a random tilemap.
void random_memories(Ppu* p, Gen* g) {
  for (int i = 0; i < 32768; i++) {
    uint16_t w = uint16_t(g->rng());
    if (g->chance(30)) w &= uint16_t(g->rng());  // more transparent pixels
    if (g->chance(10)) w = 0;
    p->vram[i] = w;
  }
  for (int i = 0; i < 256; i++) p->cgram[i] = uint16_t(g->rng() & 0x7FFF);
  for (int i = 0; i < 544; i++) p->oam[i] = g->byte();
  // Keep most sprites within reach of the picture.
  for (int s = 0; s < 128; s++) {
    if (g->chance(60)) p->oam[s * 4 + 1] = uint8_t(g->u(230));
    if (g->chance(70)) p->oam[s * 4] = uint8_t(g->u(256));
  }
}

void random_registers(Ppu* p, Gen* g, int mode) {
  PpuRegs* r = &p->r;
  r->inidisp = uint8_t(g->chance(5) ? 0x80 : g->u(16));
  r->obsel = g->byte();
  r->oamaddl = g->byte();
  r->oamaddh = uint8_t(g->chance(30) ? 0x80 : 0);
  r->bgmode = uint8_t(mode | (g->byte() & 0xF8));
  if (mode == 7) r->bgmode = 7;
  r->mosaic = g->chance(25) ? g->byte() : 0;
  for (int i = 0; i < 4; i++) r->bgsc[i] = g->byte();
  r->bg_tile_adr = uint16_t(g->rng());
  r->m7sel = uint8_t(g->byte() & 0xC3);
  r->setini = uint8_t(g->byte() & 0x0A);  // OBJ interlace, pseudo-hires (no hi-res buffer)
  for (int i = 0; i < 4; i++) {
    r->hscroll[i] = uint16_t(g->u(1024));
    r->vscroll[i] = uint16_t(g->u(1024));
  }
  for (int i = 0; i < 4; i++) r->m7matrix[i] = int16_t(g->chance(50) ? int(g->u(1024)) - 512 : int16_t(g->rng()));
  for (int i = 4; i < 8; i++) r->m7matrix[i] = int16_t(g->u(0x2000));
  r->fixed_color = uint16_t(g->chance(30) ? 0 : (g->rng() & 0x7FFF));
  r->windowsel = g->rng() & 0xFFFFFF;
  for (int i = 0; i < 4; i++) r->window[i] = g->byte();
  for (int w = 0; w < 4; w += 2)  // no empty window
    if (r->window[w + 1] < r->window[w]) std::swap(r->window[w], r->window[w + 1]);
  r->wbgobjlog = uint16_t(g->rng() & 0x0FFF);
  r->tm = uint8_t(g->byte() & 0x1F);
  r->ts = uint8_t(g->byte() & 0x1F);
  r->tmw = uint8_t(g->chance(50) ? g->byte() & 0x1F : 0);
  r->tsw = uint8_t(g->chance(50) ? g->byte() & 0x1F : 0);
  r->cgwsel = uint8_t(g->byte() & (mode == 3 || mode == 7 ? 0xF2 : 0xF3));
  r->cgadsub = g->byte();
  if (mode == 7 && (r->cgadsub & 0x40)) r->cgwsel &= 0x3F;  // clipped pixels halve in mode 7 only
  if (mode == 2 || mode == 3) r->mosaic = 0;
  if (mode == 2) {
    // No valid offset in BG3's tilemap.
    for (int i = 0; i < 4096; i++) p->vram[(((r->bgsc[2] >> 2) << 10) + i) & 0x7FFF] &= 0x9FFF;
  }
  p->mosaic_start_line = 0;
  p->field_parity = uint8_t(g->u(2));
  p->mosaic_cache = 0;
  p->brightness_cache = 255;
}

class SpanVsReference : public ::testing::TestWithParam<int> {};

TEST_P(SpanVsReference, RandomStatesAgree) {
  const int mode = GetParam();
  Frames f;
  int failures = 0;
  bool avx2 = ppu_span_use_avx2(true);
  for (uint32_t seed = 1; seed <= 60; seed++) {
    // Alternate the vector and the portable colour-math paths.
    ppu_span_use_avx2(seed & 1);
    Gen g(seed * 7919u + uint32_t(mode));
    PpuPtr p = fresh_ppu();
    random_memories(p.get(), &g);
    random_registers(p.get(), &g, mode);
    int col = 0;
    int line = render_both(p.get(), &f, &col);
    if (line) {
      const uint32_t* a = &f.span[size_t(line - 1) * 256];
      const uint32_t* b = &f.ref[size_t(line - 1) * 256];
      ADD_FAILURE() << "mode " << mode << " seed " << seed << ": line " << line << " column " << col << " span 0x"
                    << std::hex << a[col] << " reference 0x" << b[col] << " (bgmode 0x" << int(p->r.bgmode)
                    << " tm 0x" << int(p->r.tm) << " ts 0x" << int(p->r.ts) << " cgwsel 0x" << int(p->r.cgwsel)
                    << " cgadsub 0x" << int(p->r.cgadsub) << " mosaic 0x" << int(p->r.mosaic) << ")";
      if (++failures >= 3) break;
    }
  }
  ppu_span_use_avx2(avx2);
}

INSTANTIATE_TEST_SUITE_P(Modes, SpanVsReference, ::testing::Values(0, 1, 2, 3, 7),
                         [](const ::testing::TestParamInfo<int>& i) { return "Mode" + std::to_string(i.param); });

// ---- The span path's own rules ----

// CGRAM word i = i at full brightness, so that a picture pixel names the
// CGRAM index it shows; nothing on the screens.
PpuPtr indexed_ppu() {
  PpuPtr p = fresh_ppu();
  for (int i = 0; i < 256; i++) p->cgram[i] = uint16_t(i);
  p->r.inidisp = 0x0F;
  p->brightness_cache = 255;
  p->mosaic_cache = 0;
  return p;
}

// The CGRAM index (the colour word) that column x of the line shows.
int index_at(const std::vector<uint32_t>& pic, int line, int x) {
  const uint32_t v = pic[size_t(line - 1) * 256 + x];
  return int(((v >> 19) & 31) | ((v >> 11) & 31) << 5 | ((v >> 3) & 31) << 10);
}

// Eight rows of one pixel value v from word addr on, at bpp bits per pixel.
void solid_tile(Ppu* p, unsigned addr, int bpp, int v) {
  for (int k = 0; k < bpp / 2; k++)
    for (int row = 0; row < 8; row++)
      p->vram[addr + 8 * k + row] = uint16_t(((v >> (2 * k)) & 1 ? 0x00FF : 0) | ((v >> (2 * k + 1)) & 1 ? 0xFF00 : 0));
}

// BG layer L at 4 bpp alone on the main screen over a grid: the tile in
// column tc and row tr shows CGRAM index (tr & 7) x 16 + tc % 15 + 1.
// Characters at word 0, the map at 0x1000, BG3's map (empty) at 0x2000.
void grid(Ppu* p, int mode, int L) {
  PpuRegs* r = &p->r;
  r->bgmode = uint8_t(mode);
  r->bg_tile_adr = 0;
  for (int t = 0; t < 15; t++) solid_tile(p, unsigned(t) * 16, 4, t + 1);
  r->bgsc[L] = 0x10;
  r->bgsc[2] = 0x20;
  for (int tr = 0; tr < 32; tr++)
    for (int tc = 0; tc < 32; tc++) p->vram[0x1000 + tr * 32 + tc] = uint16_t(tc % 15 | (tr & 7) << 10);
  r->tm = uint8_t(1 << L);
}

// The grid on mode 2's BG1 with BG3's scrolls (the offsets' map).
void opt_grid(Ppu* p, int bg3_hscroll, int bg3_vscroll) {
  grid(p, 2, 0);
  p->r.hscroll[2] = uint16_t(bg3_hscroll);
  p->r.vscroll[2] = uint16_t(bg3_vscroll);
}

// BG3's offset-per-tile entry in tile column c and row t of its map.
void opt_entry(Ppu* p, int c, int t, uint16_t e) { p->vram[0x2000 + t * 32 + c] = e; }

// Where the span path's rules are not the reference renderer's: the CGRAM
// index that a column of a line shows.
TEST(SpanPath, OwnRulesGiveTheirPixels) {
  struct Case {
    const char* name;
    void (*setup)(Ppu* p);
    int line, column, want;
  } const cases[] = {
      {"an empty inverted window 1 takes no part",
       [](Ppu* p) {
         grid(p, 1, 0);
         p->r.tmw = 0x01, p->r.windowsel = 0x03;
         p->r.window[0] = 200, p->r.window[1] = 100;
       },
       1, 128, 2},
      {"an empty window 1 leaves window 2 alone (AND)",
       [](Ppu* p) {
         grid(p, 1, 0);
         p->r.tmw = 0x01, p->r.windowsel = 0x0A, p->r.wbgobjlog = 1;
         p->r.window[0] = 200, p->r.window[1] = 100, p->r.window[2] = 50, p->r.window[3] = 80;
       },
       1, 60, 0},
      {"mode 2 draws no mosaic", [](Ppu* p) { grid(p, 2, 0), p->r.mosaic = 0xF1; }, 1, 9, 2},
      {"mode 3 draws no mosaic", [](Ppu* p) { grid(p, 3, 1), p->r.mosaic = 0xF2; }, 1, 9, 2},
      {"mode 3 BG1 indexes CGRAM under direct colour",
       [](Ppu* p) {
         p->r.bgmode = 3, p->r.bgsc[0] = 0x10, p->r.tm = 0x01, p->r.cgwsel = 0x01;
         solid_tile(p, 0, 8, 0x25);
       },
       1, 0, 0x25},
      {"vertical mosaic blocks start at multiples of the size",
       [](Ppu* p) {
         grid(p, 1, 0);
         p->r.mosaic = 0x31, p->r.vscroll[0] = 4;
         p->mosaic_start_line = 1;  // as from a field's start
       },
       4, 0, 17},
      {"mode 7 mosaic lines start at multiples of the size",
       [](Ppu* p) {
         p->r.bgmode = 7, p->r.tm = 0x01, p->r.mosaic = 0x31;
         p->r.m7matrix[M7A] = 0x100, p->r.m7matrix[M7D] = 0x100;
         for (int i = 0; i < 64; i++) p->vram[i] = uint16_t((i / 8 + 1) << 8);  // tile 0: row r shows r + 1
         p->mosaic_start_line = 1;
       },
       4, 0, 5},
      {"offset-per-tile column: the step's column + BG3 hscroll - 1",
       [](Ppu* p) { opt_grid(p, 4, 7), opt_entry(p, 1, 0, 0x2010); }, 1, 8, 4},
      {"offset-per-tile column at BG3 hscroll 0: the one left of the step's",
       [](Ppu* p) { opt_grid(p, 0, 7), opt_entry(p, 1, 0, 0x2010); }, 1, 8, 2},
      {"offset-per-tile rows: BG3 vscroll - 1 and + 7",
       [](Ppu* p) { opt_grid(p, 0, 8), opt_entry(p, 0, 0, 0x2010), opt_entry(p, 0, 2, 0x2010); }, 1, 8, 4},
      {"offset-per-tile vertical scroll: the entry + 1",
       [](Ppu* p) { opt_grid(p, 0, 7), opt_entry(p, 0, 1, 0x2006); }, 1, 8, 18},
  };
  std::vector<uint32_t> pic(256 * 240);
  for (const Case& k : cases) {
    PpuPtr p = indexed_ppu();
    k.setup(p.get());
    p->frame = pic.data();
    p->frame_pitch = 256 * 4;
    ppu_prepare_line(p.get(), k.line);
    span_compose_line(p.get(), k.line);
    EXPECT_EQ(k.want, index_at(pic, k.line, k.column)) << k.name;
  }
}

// ---- The BG rows and layer dispatchers as entry points ----

constexpr uint16_t kKey1 = 0xD000, kKey0 = 0x6000;

// BG1 of `mode` at `bpp` over a map whose every entry is `entry`: tile 1
// transparent in its left half and pixel 3 in its right half, tile 2 all
// pixel 2 (the right half of a 16x16 tile 1). Characters at word 0, the map
// at 0x1000, BG3's (empty) map at 0x2000.
void row_layer(Ppu* p, int mode, int bpp, uint16_t entry) {
  PpuRegs* r = &p->r;
  r->bgmode = uint8_t(mode);
  r->bg_tile_adr = 0;
  r->bgsc[0] = 0x10;
  r->bgsc[2] = 0x20;
  const unsigned words = unsigned(bpp) * 4;
  for (int row = 0; row < 8; row++) p->vram[words + row] = 0x0F0F;
  solid_tile(p, 2 * words, bpp, 2);
  for (int i = 0; i < 32 * 32; i++) p->vram[0x1000 + i] = entry;
}

// Each row draws BG1 on line 1 of the main screen into the caller's line
// with the caller's keys, key + palette x colours + pixel where the entry
// there is smaller, over the unmasked spans; the dispatchers pick the row by
// tile size and the mosaic flag they are given.
TEST(SpanPath, BgRowsDrawIntoTheCallersLineWithItsKeys) {
  struct Case {
    const char* name;
    void (*setup)(Ppu* p);
    void (*draw)(Ppu* p, uint16_t* line);
    int column;
    uint16_t before, want;
  } const cases[] = {
      {"2bpp row: priority-1 key, palette x 4",
       [](Ppu* p) { row_layer(p, 0, 2, 0x2000 | 3 << 10 | 1); },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_2bpp(p, t, 1, 0, 0, kKey1, kKey0); }, 5, PPU_BACKDROP_ENTRY,
       kKey1 + 3 * 4 + 3},
      {"4bpp row: priority-0 key, palette x 16",
       [](Ppu* p) { row_layer(p, 1, 4, 3 << 10 | 1); },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_4bpp(p, t, 1, 0, 0, kKey1, kKey0); }, 5, PPU_BACKDROP_ENTRY,
       kKey0 + 3 * 16 + 3},
      {"4bpp row: a larger entry stays",
       [](Ppu* p) { row_layer(p, 1, 4, 3 << 10 | 1); },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_4bpp(p, t, 1, 0, 0, kKey1, kKey0); }, 5, 0x9000, 0x9000},
      {"4bpp row: a masked span is not drawn",
       [](Ppu* p) {
         row_layer(p, 1, 4, 1);
         p->r.tmw = 0x01, p->r.windowsel = 0x02, p->r.window[0] = 0, p->r.window[1] = 20;
       },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_4bpp(p, t, 1, 0, 0, kKey1, kKey0); }, 5, PPU_BACKDROP_ENTRY,
       PPU_BACKDROP_ENTRY},
      {"2bpp mosaic row: column 9 shows its block's column 6",
       [](Ppu* p) { row_layer(p, 0, 2, 2 << 10 | 1), p->r.mosaic = 0x51; },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_2bpp_mosaic(p, t, 1, 0, 0, kKey1, kKey0); }, 9, PPU_BACKDROP_ENTRY,
       kKey0 + 2 * 4 + 3},
      {"4bpp mosaic row: column 9 shows its block's column 6",
       [](Ppu* p) { row_layer(p, 1, 4, 2 << 10 | 1), p->r.mosaic = 0x51; },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_4bpp_mosaic(p, t, 1, 0, 0, kKey1, kKey0); }, 9, PPU_BACKDROP_ENTRY,
       kKey0 + 2 * 16 + 3},
      {"16x16 row at 4bpp: column 9 is in the tile's right half",
       [](Ppu* p) { row_layer(p, 1, 4, 1 << 10 | 1), p->r.bgmode |= 0x10; },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_wide(p, t, 1, 0, 0, kKey1, kKey0, 4, false); }, 9,
       PPU_BACKDROP_ENTRY, kKey0 + 1 * 16 + 2},
      {"16x16 row at 2bpp with mosaic: column 9 shows column 6",
       [](Ppu* p) { row_layer(p, 0, 2, 1 << 10 | 1), p->r.bgmode |= 0x10, p->r.mosaic = 0x51; },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_wide(p, t, 1, 0, 0, kKey1, kKey0, 2, true); }, 9, PPU_BACKDROP_ENTRY,
       kKey0 + 1 * 4 + 3},
      {"offset-per-tile row without offsets",
       [](Ppu* p) { row_layer(p, 2, 4, 0x2000 | 5 << 10 | 1); },
       [](Ppu* p, uint16_t* t) { ppu_bg_row_opt(p, t, 1, 0, 0, kKey1, kKey0); }, 5, PPU_BACKDROP_ENTRY,
       kKey1 + 5 * 16 + 3},
      {"2bpp dispatcher with the mosaic flag: the mosaic row",
       [](Ppu* p) { row_layer(p, 0, 2, 1), p->r.mosaic = 0x51; },
       [](Ppu* p, uint16_t* t) { ppu_bg_layer_2bpp(p, t, 1, 0, 0, kKey1, kKey0, true); }, 9, PPU_BACKDROP_ENTRY,
       kKey0 + 3},
      {"2bpp dispatcher with 16x16 tiles: the 16x16 row",
       [](Ppu* p) { row_layer(p, 0, 2, 1), p->r.bgmode |= 0x10; },
       [](Ppu* p, uint16_t* t) { ppu_bg_layer_2bpp(p, t, 1, 0, 0, kKey1, kKey0, false); }, 9, PPU_BACKDROP_ENTRY,
       kKey0 + 2},
      {"4bpp dispatcher without the mosaic flag: the plain row",
       [](Ppu* p) { row_layer(p, 1, 4, 1), p->r.mosaic = 0x51; },
       [](Ppu* p, uint16_t* t) { ppu_bg_layer_4bpp(p, t, 1, 0, 0, kKey1, kKey0, false); }, 9, PPU_BACKDROP_ENTRY,
       PPU_BACKDROP_ENTRY},
      {"4bpp dispatcher with the mosaic flag: the mosaic row",
       [](Ppu* p) { row_layer(p, 1, 4, 1), p->r.mosaic = 0x51; },
       [](Ppu* p, uint16_t* t) { ppu_bg_layer_4bpp(p, t, 1, 0, 0, kKey1, kKey0, true); }, 9, PPU_BACKDROP_ENTRY,
       kKey0 + 3},
  };
  for (const Case& k : cases) {
    PpuPtr p = indexed_ppu();
    k.setup(p.get());
    ppu_prepare_line(p.get(), 1);
    std::vector<uint16_t> line(PPU_LINE_COLUMNS, PPU_BACKDROP_ENTRY);
    line[size_t(PPU_LINE_ORIGIN + k.column)] = k.before;
    k.draw(p.get(), line.data());
    EXPECT_EQ(k.want, line[size_t(PPU_LINE_ORIGIN + k.column)]) << k.name;
  }
}

}  // namespace
