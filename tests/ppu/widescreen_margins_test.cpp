// Widescreen margins of the line renderers: the settings that lay a layer out
// across the extra columns (margin rectangles, edge trims, sources, shapes,
// stretch and edge fills, the HUD band), the fetch hook's columns, the layer
// planes and the BG capture rows, each judged against the plain picture of
// the same state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_enhance.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/ppu_handle.h"

namespace {

// A mode 1 state with a busy BG1 and BG3 (random tiles and palettes, some of
// them transparent) over a plain backdrop, widened by `extra` columns a side.
struct WideScene {
  int extra, width;
  PpuPtr p = fresh_ppu();
  std::vector<uint32_t> frame;
  explicit WideScene(int columns) : extra(columns), width(256 + 2 * columns), frame(size_t(width) * 240) {
    Ppu* q = p.get();
    ppu_set_frame_buffer(q, frame.data(), uint32_t(width * 4), 0);
    ppu_set_widescreen_columns(q, extra);
    std::mt19937 rng(58);
    for (int i = 0; i < 0x4000; i++) q->vram[i] = uint16_t(rng() & rng());
    for (int i = 0; i < 2048; i++) q->vram[0x4000 + i] = uint16_t((rng() & 0x1FF) | ((rng() & 7) << 10));
    for (int i = 0; i < 1024; i++) q->vram[0x5000 + i] = uint16_t((rng() & 0x1FF) | ((rng() & 7) << 10));
    for (int i = 1; i < 256; i++) q->cgram[i] = uint16_t(rng() & 0x7FFF);
    q->cgram[0] = 0x4210;
    for (int i = 0; i < 128; i++) q->oam[i * 4 + 1] = 240;  // no sprites on the picture
    PpuRegs* r = &q->r;
    r->inidisp = 0x0F;
    r->bgmode = 1;
    r->bgsc[0] = 0x41;  // BG1: 64 x 32 map at 0x4000, characters at 0x0000
    r->bgsc[2] = 0x50;  // BG3: map at 0x5000, characters at 0x2000
    r->bg_tile_adr = 0x0200;
    r->hscroll[0] = 77;
    r->vscroll[0] = 5;
    r->hscroll[2] = 13;
    r->tm = 0x01;
  }
  // Draws lines 1..224 with the line driver's choice, or with the reference renderer.
  void draw(bool reference = false) {
    for (int line = 1; line <= 224; line++) {
      if (reference) {
        ppu_prepare_line(p.get(), line);
        reference_render_line(p.get(), line);
      } else {
        ppu_process_line(p.get(), line, true, false);
      }
    }
  }
  // Picture column x of row line.
  uint32_t at(int line, int x) const { return frame[size_t(line - 1) * width + size_t(x + extra)]; }
};

constexpr int kExtra = 32;
constexpr uint32_t kGreen = 0x00FF00;  // CGRAM 129, the sprites' colour 1
constexpr uint32_t kGrey = 0x848484;   // CGRAM 0, the backdrop
constexpr int kBackdrop = -1000;  // the backdrop's colour instead of a source column

int floor_mod(int a, int n) { return ((a % n) + n) % n; }

struct LayoutCase {
  const char* name;
  uint8_t tm;
  bool reference_too;  // the per-pixel path has the setting as well
  std::function<void(Ppu*)> setup;
  std::function<int(int line, int x)> source;  // the plain picture's column that column x shows
  uint8_t bgmode = 1;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

void noop_hook(Ppu*, int, int, void*) {}

class WidescreenLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WidescreenLayout, ColumnsShowTheirSourceColumns) {
  const LayoutCase& c = GetParam();
  // The plain picture, wide enough for every source column a case names.
  WideScene plain(64);
  plain.p->r.bgmode = c.bgmode;
  plain.p->r.tm = c.tm;
  plain.draw();
  plain.p->r.tm = 0;
  plain.draw();
  const uint32_t backdrop = plain.at(1, 0);
  plain.p->r.tm = c.tm;
  plain.draw();
  for (bool reference : {false, true}) {
    if (reference && !c.reference_too) continue;
    SCOPED_TRACE(reference ? "reference renderer" : "span renderer");
    WideScene s(kExtra);
    s.p->r.bgmode = c.bgmode;
    s.p->r.tm = c.tm;
    c.setup(s.p.get());
    s.draw(reference);
    for (int line = 1; line <= 224; line++)
      for (int x = -kExtra; x < 256 + kExtra; x++) {
        int src = c.source(line, x);
        uint32_t want = src == kBackdrop ? backdrop : plain.at(line, src);
        ASSERT_EQ(want, s.at(line, x)) << "line " << line << " column " << x << " (source " << src << ")";
      }
  }
}

// Margin rectangles of a layer: set 0 holds lines 20..99, set 1 lines
// 60..179, and set 0 wins where both hold.
std::function<void(Ppu*)> margin_rects(int layer) {
  return [layer](Ppu* p) {
    ppu_set_margin_rect(p, 0, layer, 20, 100, 64, 192);
    ppu_set_margin_rect(p, 1, layer, 60, 180, 40, 200);
  };
}

int margin_rect_source(int line, int x) {
  int a = 0, b = 0;
  if (line >= 20 && line < 100)
    a = 64, b = 192;
  else if (line >= 60 && line < 180)
    a = 40, b = 200;
  if (!a) return x;
  if (x < a - kExtra) return x + kExtra;
  if (x < a || (x >= b && x < b + kExtra)) return kBackdrop;
  if (x >= b + kExtra) return x - kExtra;
  return x;
}

std::function<void(Ppu*)> edge_trims(int layer) {
  return [layer](Ppu* p) { ppu_set_edge_trim(p, layer, 8, 4); };
}

int edge_trim_source(int, int x) { return x < 0 ? x - 8 : (x > 255 ? x + 4 : x); }

void fetch_clip_bg1(Ppu* p) {
  ppu_set_fetch_hook(p, noop_hook, nullptr);
  ppu_set_fetch_clip(p, 0, 8, 16);
}

int fetch_clip_source(int, int x) { return x < 8 || x >= 240 ? kBackdrop : x; }

const LayoutCase kLayoutCases[] = {
    {"MarginRectangles", 0x01, true, margin_rects(0), margin_rect_source},
    // The 4bpp layers of modes 2 and 3 (offset-per-tile BG1, BG2) are split alike.
    {"MarginRectanglesMode2Bg1", 0x01, true, margin_rects(0), margin_rect_source, 2},
    {"MarginRectanglesMode3Bg2", 0x02, true, margin_rects(1), margin_rect_source, 3},
    {"EdgeTrims", 0x01, false, edge_trims(0), edge_trim_source},
    {"EdgeTrimsMode2Bg2", 0x02, false, edge_trims(1), edge_trim_source, 2},
    {"EdgeTrimsMode3Bg1", 0x01, false, edge_trims(0), edge_trim_source, 3},  // 8bpp
    {"SourceClip", 0x01, false,
     [](Ppu* p) { ppu_set_ws_source_from_a(p, 0, 1, 225, 0, 77 - 10, 77 + 270); },
     [](int, int x) { return x < -10 || x >= 270 ? kBackdrop : x; }},
    {"SourceMirrored", 0x01, false,
     [](Ppu* p) { ppu_set_ws_source_a(p, 0, 1, 225, 77 - 16, 77 + 272); },
     [](int, int x) { return x < -16 ? -33 - x : (x >= 272 ? 543 - x : x); }},
    {"SourcePeriod", 0x01, false,
     [](Ppu* p) { ppu_set_ws_source_period_a(p, 0, 1, 225, 77 + 0, 77 + 256, 24); },
     [](int, int x) { return x < 0 ? floor_mod(x, 24) : (x >= 256 ? 232 + floor_mod(x - 232, 24) : x); }},
    {"Stretch", 0x01, false, [](Ppu* p) { ppu_set_no_extension_range_c(p, 0, 1, 225); },
     [](int, int x) { return (256 * (x + kExtra)) / (256 + 2 * kExtra); }},
    {"EdgesWrapped", 0x01, false, [](Ppu* p) { ppu_set_exclusion_mask_c(p, 0x01); },
     [](int, int x) { return x < 0 ? 256 + x : (x > 255 ? x - 256 : x); }},
    {"Shapes", 0x01, false,
     [](Ppu* p) { ASSERT_TRUE(ppu_set_ws_split_shape(p, 3, 0, 1, 225, 16, 64, 192, 240)); },
     [](int, int x) {
       struct Seg {
         int s0, s1, o0, o1;
       } const seg[5] = {{0, 16, -32, -16}, {16, 64, -16, 64}, {64, 192, 64, 192}, {192, 240, 192, 272},
                         {240, 256, 272, 288}};
       for (const Seg& g : seg)
         if (x >= g.o0 && x < g.o1) return g.s0 + ((2 * (x - g.o0) + 1) * (g.s1 - g.s0)) / (2 * (g.o1 - g.o0));
       return kBackdrop;
     }},
    {"HudBandSplitsBg3", 0x04, false, [](Ppu* p) { ppu_set_hud_band(p, 100, 64, 192); },
     [](int line, int x) {
       if (line >= 100) return x < 0 || x > 255 ? kBackdrop : x;
       if (x < 32) return x + 32;
       if (x < 64 || (x >= 192 && x < 224)) return kBackdrop;
       return x < 192 ? x : x - 32;
     }},
    {"FetchHookColumns", 0x01, false, fetch_clip_bg1, fetch_clip_source},
    {"FetchHookColumnsOffsetPerTile", 0x01, false, fetch_clip_bg1, fetch_clip_source, 2},
    {"FetchHookWithoutRange", 0x01, false, [](Ppu* p) { ppu_set_fetch_hook(p, noop_hook, nullptr); },
     [](int, int x) { return x > 255 ? kBackdrop : x; }},
};

INSTANTIATE_TEST_SUITE_P(Settings, WidescreenLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// The widest centred layout puts picture column 0 at output column 544: BG1
// extends 544 columns to the left, to the very start of the line buffers,
// and a shape's scratch line is drawn that far too.
TEST(WidescreenMargins, WidestLeftExtensionStaysInsideTheLineBuffers) {
  WideScene plain(kExtra);
  plain.draw();
  WideScene s(272);
  Ppu* p = s.p.get();
  ppu_set_widescreen_centred(p, true);
  ppu_set_widescreen_layout(p, 544, 0, 0);
  ASSERT_EQ(544, p->ws.bg_left);
  ASSERT_EQ(544, p->ws.obj_left);
  const PpuWsShapeSegment identity = {0, 256, 0, 256};
  ppu_set_ws_shape(p, 0, 0, 1, 100, &identity, 1);
  s.draw();
  for (int line = 1; line <= 224; line++)
    for (int x = -544; x < 256; x++) {
      uint32_t got = s.frame[size_t(line - 1) * s.width + size_t(x + 544)];
      if (x >= 0) {
        ASSERT_EQ(plain.at(line, x), got) << line << " " << x;
      } else if (line < 100) {
        ASSERT_EQ(kGrey, got) << line << " " << x;
      }
    }
}

// On the per-pixel path a layer that its window can mask keeps its place
// (here window 1 is off, so the window masks nothing).
TEST(WidescreenMargins, ReferenceMarginRectangleSkipsAWindowedLayer) {
  WideScene s(kExtra);
  s.draw(true);
  const std::vector<uint32_t> plain = s.frame;
  ppu_set_margin_rect(s.p.get(), 0, 0, 1, 225, 64, 192);
  s.draw(true);
  EXPECT_NE(plain, s.frame) << "split without window masking";
  s.p->r.tmw = 0x01;
  s.draw(true);
  EXPECT_EQ(plain, s.frame);
}

// Sprite i at (x, y), 8x8 or large, with a solid tile of colour index 1.
void put_sprite(Ppu* p, int i, int x, int y, int tile, bool large) {
  p->oam[i * 4] = uint8_t(x);
  p->oam[i * 4 + 1] = uint8_t(y);
  p->oam[i * 4 + 2] = uint8_t(tile);
  p->oam[i * 4 + 3] = 0x30;
  int sh = (i & 3) * 2;
  uint8_t& hi = p->oam[512 + (i >> 2)];
  hi = uint8_t((hi & ~(3 << sh)) | (((x >> 8) & 1) << sh) | ((large ? 1 : 0) << (sh + 1)));
}

void solid_sprite_tiles(Ppu* p) {
  // Characters at 0x6000 (OBSEL 3), every tile colour 1.
  p->r.obsel = 0x03;
  for (int i = 0x6000; i < 0x7000; i++) p->vram[i] = (i & 8) ? 0x0000 : 0x00FF;
  p->cgram[129] = 0x03E0;
}

// Layer planes: BG1's plane gets BG1's pixels inside its rectangle (and,
// with flag bit 0, the screen does not), the sprite plane its sprites.
TEST(WidescreenMargins, LayerPlanesGetTheirLayersPixels) {
  WideScene plain(kExtra);
  plain.draw();
  WideScene s(kExtra);
  std::vector<uint32_t> bg(size_t(s.width) * 240, 0xDEADBEEF), obj(size_t(s.width) * 240, 0xDEADBEEF);
  Ppu* p = s.p.get();
  ASSERT_TRUE(ppu_set_layer_plane(p, 0, bg.data(), uint32_t(s.width * 4)));
  ASSERT_TRUE(ppu_set_layer_plane(p, 4, obj.data(), uint32_t(s.width * 4)));
  ASSERT_TRUE(ppu_set_layer_clip(p, 0, -16, 10, 116, 10, 1));  // columns -16..99, lines 10..19
  ASSERT_TRUE(ppu_set_layer_clip(p, 4, -32, 0, 320, 240, 0));
  solid_sprite_tiles(p);
  put_sprite(p, 0, 40, 11, 0, false);  // lines 12..19, columns 40..47
  s.draw();
  for (int line = 1; line <= 224; line++)
    for (int x = -kExtra; x < 256 + kExtra; x++) {
      const bool rect = line >= 10 && line < 20 && x >= -16 && x < 100;
      const bool sprite = line >= 12 && line < 20 && x >= 40 && x < 48;
      const uint32_t pic = plain.at(line, x), plane = bg[size_t(line - 1) * s.width + size_t(x + kExtra)];
      if (!rect) {
        ASSERT_EQ(0u, plane) << line << " " << x;
      } else if (plane) {
        ASSERT_EQ(0xFF000000u | pic, plane) << line << " " << x;
      } else {
        ASSERT_EQ(kGrey, pic) << line << " " << x;
      }
      if (!sprite) {
        ASSERT_EQ(rect ? kGrey : pic, s.at(line, x)) << line << " " << x;
      }
      ASSERT_EQ(sprite ? 0xFF000000u | kGreen : 0u, obj[size_t(line - 1) * s.width + size_t(x + kExtra)])
          << line << " " << x;
    }
}

// BG3 drawn into its layer plane's line keeps its place on the HUD band.
TEST(WidescreenMargins, HudBandLeavesBg3InAPlaneUnsplit) {
  WideScene plain(kExtra);
  plain.p->r.tm = 0x04;
  plain.draw();
  WideScene s(kExtra);
  Ppu* p = s.p.get();
  p->r.tm = 0x04;
  std::vector<uint32_t> bg3(size_t(s.width) * 240);
  ASSERT_TRUE(ppu_set_layer_plane(p, 2, bg3.data(), uint32_t(s.width * 4)));
  ASSERT_TRUE(ppu_set_layer_clip(p, 2, 0, 0, 256, 240, 0));
  ppu_set_hud_band(p, 100, 64, 192);
  s.draw();
  EXPECT_EQ(plain.frame, s.frame);
}

// BG capture: the captured layer's pixel + palette x 16 where it is opaque
// on its unmasked columns, and BG1's palette x 16 on BG1's.
TEST(WidescreenMargins, BgCaptureRows) {
  WideScene s(0);
  Ppu* p = s.p.get();
  // Every colour its own CGRAM index, so that the picture tells the index.
  for (int i = 0; i < 256; i++) p->cgram[i] = uint16_t(i);
  p->r.bgsc[1] = 0x44;  // BG2 map at 0x4400
  p->r.tm = 0x03;
  p->r.tmw = 0x02;  // BG2 masked inside window 1 (columns 100..150)
  p->r.windowsel = 0x20;
  p->r.window[0] = 100;
  p->r.window[1] = 150;
  ppu_set_bg_capture(p, 1);
  s.draw();
  const uint8_t* pixels = ppu_bg_capture_pixels(p);
  const uint8_t* palettes = ppu_bg_capture_palettes(p);
  ASSERT_NE(pixels, nullptr);
  // BG2's indexes from its own picture.
  WideScene bg2(0);
  for (int i = 0; i < 256; i++) bg2.p->cgram[i] = uint16_t(i);
  bg2.p->r.bgsc[1] = 0x44;
  bg2.p->r.tm = 0x02;
  bg2.draw();
  for (int line = 1; line <= 224; line++)
    for (int x = 0; x < 256; x++) {
      uint32_t c = bg2.at(line, x);
      int idx = int(((c >> 19) & 31) | (((c >> 11) & 31) << 5));  // red and green carry the index
      int want = x >= 100 && x <= 150 ? 0 : idx;
      ASSERT_EQ(want, pixels[(line - 1) * 256 + x]) << line << " " << x;
      int H = (77 + x) & 0x3FF, V = (5 + line) & 0x3FF;
      int pal = (ppu_bg_map_entry(p, 0, H >> 3, V >> 3) >> 10) & 7;
      ASSERT_EQ(pal * 16, palettes[(line - 1) * 256 + x]) << line << " " << x;
    }
}

// Mode 2: the offset-per-tile rows of the captured layer fill both capture
// rows as they draw, the layer's pixel + palette x 16 where it is opaque and
// its palette x 16 on every column it covers (BG3's map offsets nothing).
TEST(WidescreenMargins, BgCaptureRowsOfOffsetPerTileRows) {
  for (int layer = 0; layer < 2; layer++) {
    WideScene s(0);
    Ppu* p = s.p.get();
    for (int i = 0; i < 256; i++) p->cgram[i] = uint16_t(i);
    PpuRegs* r = &p->r;
    r->bgmode = 2;
    r->bgsc[1] = 0x44;  // BG2 map at 0x4400, characters at 0x2000
    r->bg_tile_adr = 0x0020;
    r->tm = uint8_t(1 << layer);
    r->tmw = uint8_t(1 << layer);  // masked inside window 1 (columns 100..150)
    r->windowsel = 0x22;
    r->window[0] = 100;
    r->window[1] = 150;
    memset(p->capture_palettes, 0xEE, sizeof p->capture_palettes);  // what an earlier field left
    ppu_set_bg_capture(p, layer);
    s.draw();
    const uint8_t* pixels = ppu_bg_capture_pixels(p);
    const uint8_t* palettes = ppu_bg_capture_palettes(p);
    ASSERT_NE(pixels, nullptr);
    for (int line = 1; line <= 224; line++)
      for (int x = 0; x < 256; x++) {
        const bool masked = x >= 100 && x <= 150;
        uint32_t c = s.at(line, x);
        int idx = int(((c >> 19) & 31) | (((c >> 11) & 31) << 5));
        ASSERT_EQ(masked ? 0 : idx, pixels[(line - 1) * 256 + x]) << layer << " " << line << " " << x;
        int H = (r->hscroll[layer] + x) & 0x3FF, V = (r->vscroll[layer] + line) & 0x3FF;
        int pal = (ppu_bg_map_entry(p, layer, H >> 3, V >> 3) >> 10) & 7;
        ASSERT_EQ(masked ? 0 : pal * 16, palettes[(line - 1) * 256 + x]) << layer << " " << line << " " << x;
      }
  }
}

// Sprites only widened by kExtra columns a side (the BG keeps 0), a HUD band
// of 40 lines anchoring sprite 0 with the anchor columns 64 and 192.
struct HudScene {
  WideScene s{0};
  Ppu* p = s.p.get();
  std::vector<uint32_t> frame = std::vector<uint32_t>(size_t(256 + 2 * kExtra) * 240, 0);
  explicit HudScene(bool sprite_columns) {
    ppu_set_frame_buffer(p, frame.data(), uint32_t((256 + 2 * kExtra) * 4), 0);
    ppu_set_widescreen_sprites_only(p, kExtra);
    ppu_set_hud_band(p, 40, 64, 192);
    ppu_set_hud_sprite_columns(p, sprite_columns);
    ppu_set_hud_group_a(p, 0, 1);
    solid_sprite_tiles(p);
  }
  // The output row of line, from its picture column -kExtra.
  const uint32_t* row(int line) const { return &frame[size_t(line - 1) * (256 + 2 * kExtra)]; }
};

// On the HUD band's lines an anchored sprite is drawn at the left edge of
// the wide picture, in the sprite columns, though no BG reaches there.
TEST(WidescreenMargins, HudSpritesShowInTheSpriteColumns) {
  HudScene h(true);
  put_sprite(h.p, 0, 10, 2, 0, false);  // anchored: drawn at 10 - 32 = -22
  h.p->r.tm = 0x11;
  h.s.draw();
  const uint32_t* row = h.row(4);
  for (int x = -22; x < -14; x++) EXPECT_EQ(kGreen, row[x + kExtra]) << x;
  EXPECT_EQ(0u, row[-23 + kExtra]) << "no BG reaches the sprite columns";
}

// An anchored sprite of the centre band (x0 <= X < x1) moves by the
// configured columns less the sprite extra left columns, so that it keeps
// its place in the middle of the output row whichever columns the BG takes;
// the edge bands move by the extra columns of the anchor byte's choice.
TEST(WidescreenMargins, HudCentreBandFollowsTheSpriteColumns) {
  struct Case {
    const char* name;
    bool centred, own;
    int left, right;  // the layout's BG columns
    int x, want;
  } const cases[] = {
      // BG 10 | 40, sprites 17 | 47 (centred layout of 32 columns a side)
      {"centre, BG columns", true, false, 10, 40, 100, 100 + 32 - 17},
      {"centre, sprite columns", true, true, 10, 40, 100, 100 + 32 - 17},
      {"left, BG columns", true, false, 10, 40, 20, 20 - 10},
      {"left, sprite columns", true, true, 10, 40, 20, 20 - 17},
      {"right, BG columns", true, false, 10, 40, 200, 200 + 40},
      {"right, sprite columns", true, true, 10, 40, 200, 200 + 47},
      // BG 0 | 0, sprites 32 | 32: the centre stays where it is
      {"centre, no BG columns", false, false, 0, 0, 64, 64},
  };
  for (const Case& c : cases) {
    PpuPtr p = fresh_ppu();
    Ppu* q = p.get();
    ppu_set_widescreen_columns(q, kExtra);
    ppu_set_widescreen_centred(q, c.centred);
    ppu_set_widescreen_layout(q, c.left, c.right, 0);
    ppu_set_hud_band(q, 40, 64, 192);
    ppu_set_hud_sprite_columns(q, c.own);
    ppu_set_hud_group_a(q, 0, 1);
    EXPECT_EQ(c.want, ppu_hud_sprite_x(q, 0, 2, c.x)) << c.name;
  }
  // Drawn: BG columns 0, sprite columns 32; the centre sprite at X = 100
  // shows at picture column 100.
  HudScene h(false);
  put_sprite(h.p, 0, 100, 2, 0, false);
  h.p->r.tm = 0x10;
  h.s.draw();
  const uint32_t* row = h.row(4);
  for (int x = 90; x < 150; x++) EXPECT_EQ(x >= 100 && x < 108, row[x + kExtra] == kGreen) << x;
}

// A widescreen source of the sprites keeps their pixels within its columns.
TEST(WidescreenMargins, SpriteSourceClipsSprites) {
  WideScene s(kExtra);
  Ppu* p = s.p.get();
  p->r.hscroll[0] = 0;
  p->r.tm = 0x10;
  solid_sprite_tiles(p);
  put_sprite(p, 0, 250, 2, 0, true);  // 16 wide: columns 250..265
  put_sprite(p, 1, 502, 2, 0, false);  // columns -10..-3
  ppu_set_ws_source_from_a(p, 4, 1, 225, 0, 0, 260);
  s.draw();
  for (int x = -10; x < 266; x++) {
    if (x >= -2 && x < 250) continue;
    EXPECT_EQ(x >= 250 && x < 260, s.at(4, x) == kGreen) << x;
  }
}

}  // namespace
