// Edges of the layer builder's parts: sprite limits, the twelve sprite groups,
// menu boxes, and the calm gates (six flash fields held, the seventh shown;
// the battle-start hold fading from 17 to 40 and ending at 90).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "layer_fields.h"
#include "lumenforge/desktop/video/gpu_layers.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/snes.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_present_list.h"
#include "src/title/layer_state.h"
#include "support/rom_image.h"
#include "title_env.h"

using titletest::EnvScope;

namespace {

struct Edges : ::testing::Test {
  std::unique_ptr<PpuFieldRecord> rec{new PpuFieldRecord};
  titletest::FieldPicture pic;
  LayerGameState game{};
  LayerSettings set{};
  void SetUp() override {
    set = titletest::all_on_settings();
    layers_reset_for_test(1);
  }
  void TearDown() override { layers_reset_for_test(-1); }
  bool build(bool no_limits = false) {
    titletest::picture_record(rec.get(), &pic, no_limits);
    titletest::StderrCapture err;
    layers_build_field(0, rec.get(), set, game);
    err_text = err.text();
    return layer_slot(0)->present.valid != 0;
  }
  bool sprite_drawn(int index) {
    for (auto& row : layer_slot(0)->sprites.e)
      for (const LayerEntry& e : row)
        if ((e.colour & 0x8000) && (e.key & 0xFFF) == index) return true;
    return false;
  }
  void put_sprite(int i, int x, int y, bool large) {
    rec->oam[4 * i] = uint8_t(x), rec->oam[4 * i + 1] = uint8_t(y), rec->oam[4 * i + 2] = uint8_t(i * 5 + 1);
    rec->oam[4 * i + 3] = 0x30;
    uint8_t& high = rec->oam_high[i >> 2];
    high = uint8_t((high & ~(3 << ((i & 3) * 2))) | ((large ? 2 : 0) | (x >> 8 & 1)) << ((i & 3) * 2));
  }
  void hide_sprites() {
    for (int i = 0; i < 128; i++) put_sprite(i, 0, 240, false);
  }
  std::string err_text;
};

TEST_F(Edges, SpriteLimitsDropThe33rdSpriteAndThe35thTile) {
  struct Case {
    const char* name;
    int sprites;
    bool large;
    bool no_limits;
    int missing;  // OAM index that is not drawn, -1 none
  };
  const Case cases[] = {
      {"32 small sprites", 32, false, false, -1}, {"33 small sprites", 33, false, false, 32},
      {"33 without limits", 33, false, true, -1}, {"17 large sprites: 34 tiles", 17, true, false, -1},
      // Tiles are counted from the last sprite found, so the 35th is sprite 0's.
      {"18 large sprites: 36 tiles", 18, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 41, 0, 0, 0, 0);
    hide_sprites();
    for (int i = 0; i < c.sprites; i++) put_sprite(i, (i * 7) & 0xFF, 60, c.large);
    ASSERT_TRUE(build(c.no_limits)) << err_text;
    for (int i = 0; i < c.sprites; i++) EXPECT_EQ(sprite_drawn(i), i != c.missing) << "sprite " << i;
  }
}

TEST_F(Edges, TwelveSpriteGroupsAtMost) {
  set.rhythm = 0;
  titletest::make_mode1_record(rec.get(), 42, 0, 0, 0, 0);
  hide_sprites();
  for (int i = 0; i < 12; i++) put_sprite(i, 10 + 20 * i, 60, false);
  ASSERT_TRUE(build());
  rec->frame++;
  // Twelve distinct motions: eleven groups of their own, the twelfth in group 0.
  for (int i = 0; i < 12; i++) put_sprite(i, 10 + 20 * i + (i < 8 ? i + 1 : 0), 60 + (i >= 8 ? i - 7 : 0), false);
  ASSERT_TRUE(build()) << err_text;
  const SlotPresent& p = layer_slot(0)->present;
  EXPECT_EQ(p.group_count, 12);
  auto in_group = [&](int g, int sprite) {
    for (auto& row : layer_slot(0)->group[g].e)
      for (const LayerEntry& e : row)
        if ((e.colour & 0x8000) && (e.key & 0xFFF) == sprite) return true;
    return false;
  };
  for (int i = 0; i < 11; i++) EXPECT_TRUE(in_group(i + 1, i)) << i;
  EXPECT_TRUE(in_group(0, 11));
  EXPECT_EQ(p.group[3].dx, 3);
  EXPECT_EQ(p.group[10].dy, 2);
  // A sprite jumping 9 pixels loses its motion and moves with the map's group
  // (here the map stands: step 0, apart from the HUD group).
  rec->frame++;
  put_sprite(0, 10 + 1 + 9, 60, false);
  ASSERT_TRUE(build());
  const int g = layers_sprite_group(0);
  ASSERT_GT(g, 0);
  EXPECT_TRUE(in_group(g, 0));
  EXPECT_EQ(p.group[g].dx, 0);
  EXPECT_EQ(p.group[g].dy, 0);
  EXPECT_EQ(p.group[g].hud, 0);
  EXPECT_EQ(p.group[g].lag_x, 0.0f);
}

void put_map(PpuFieldRecord* r, int col, int row, uint16_t entry) { r->vram[(row & 31) * 32 + (col & 31)] = entry; }

// A mode 0 field whose BG1 map (at word 0) holds a box at columns l..r, rows t..b.
void make_menu(PpuFieldRecord* r, int l, int t, int rr, int b, uint16_t top_left_flags) {
  titletest::make_mode1_record(r, 43, 0, 0, 0, 0);
  for (PpuLineRecord& line : r->lines) line.bgmode = 0, line.bgsc[0] = 0, line.tm = 0x01;
  for (int i = 0; i < 1024; i++) r->vram[i] = uint16_t(i & 15);
  for (int y = t; y <= b; y++)
    for (int x = l; x <= rr; x++) {
      uint16_t tile = 255;
      if (y == t) tile = x == l ? 247 : (x == rr ? 249 : 248);
      else if (y == b) tile = x == l ? 252 : (x == rr ? 254 : 253);
      else if (x == l) tile = 250;
      else if (x == rr) tile = 251;
      put_map(r, x, y, uint16_t(tile | 0x0400 | (x == l && y == t ? top_left_flags : 0)));
    }
}

TEST_F(Edges, MenuBoxesNeedAllCornersAnUnflippedTopLeftAndThreeTiles) {
  struct Case {
    const char* name;
    int l, t, r, b;
    uint16_t flags;
    bool box;
    uint16_t h = 0, v = 0;  // BG1's scroll; the map is 256 pixels each way
  };
  const Case cases[] = {{"box", 3, 2, 12, 8, 0, true},           {"three by three", 3, 2, 5, 4, 0, true},
                        {"two tiles wide", 3, 2, 4, 8, 0, false}, {"flipped corner", 3, 2, 12, 8, 0x4000, false},
                        {"two tiles high", 3, 2, 12, 3, 0, false},
                        {"scrolled by maps: H 768, V minus one", 3, 2, 12, 8, 0, true, 768, 0x3FF},
                        {"scrolled past the map: H 900, V 600", 3, 2, 12, 8, 0, true, 900, 600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    make_menu(rec.get(), c.l, c.t, c.r, c.b, c.flags);
    for (PpuLineRecord& line : rec->lines) line.hofs[0] = c.h, line.vofs[0] = c.v;
    ASSERT_TRUE(build()) << err_text;
    const MenuBox& box = layer_slot(0)->present.box[0];
    EXPECT_EQ(box.present, c.box ? 1 : 0);
    if (c.box) {
      // On the screen at the wrap position nearest the map's: the map's row 0 is shown on line 1.
      const int x = c.h % 256, y = (c.v + 1) % 256;
      const int dx = x > c.l * 8 ? 256 : 0, dy = y > c.t * 8 ? 256 : 0;
      EXPECT_EQ(box.left, c.l * 8 - x + dx);
      EXPECT_EQ(box.top, c.t * 8 - y + dy);
      EXPECT_EQ(box.right, (c.r + 1) * 8 - x + dx);
      EXPECT_EQ(box.bottom, (c.b + 1) * 8 - y + dy);
    }
  }
}

// The exit report's moving menus: a menu field moves when a BG steps or holds a
// box; its sprites moving apart (a cursor, a blinking arrow) do not make it one.
// A box that kept its place on a BG that kept its step still has its edges
// eased (counted), and is drawn from its plane as it is.
TEST_F(Edges, MenuFieldsMoveWithTheirBoxesNotTheirSprites) {
  struct Case {
    const char* name;
    int r;  // the box's right column (4: two tiles wide, not a box)
    uint64_t moving, eased;
  };
  const Case cases[] = {{"sprites moving apart, no box", 4, 0, 0}, {"a box, sprites moving apart", 12, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    for (int f = 0; f < 2; f++) {
      make_menu(rec.get(), 3, 2, c.r, 8, 0);
      rec->frame = uint32_t(43 + f);
      hide_sprites();
      put_sprite(0, 40 + 2 * f, 60, false);
      put_sprite(1, 90 + 3 * f, 60, false);
      ASSERT_TRUE(build()) << err_text;
    }
    ASSERT_GT(layer_slot(0)->present.group_count, 1);
    EXPECT_EQ(g_layer_counters.menu_fields, 2u);
    EXPECT_EQ(g_layer_counters.menu_moving, c.moving);
    EXPECT_EQ(g_layer_counters.moving, c.moving);
    EXPECT_EQ(g_layer_counters.boxes_eased, c.eased);
    EXPECT_EQ(layer_slot(0)->present.box[0].eased, int(c.eased));
    const GpuLayerFrame* f = layers_compose_frame(0, 0.5, 2);
    EXPECT_EQ(f->layers[1].pixels, layer_slot(0)->bg[0].e) << "a box in its place needs no eased copy";
  }
}

// The gates run in layer_builder_start on the main thread.
struct Gates : Edges {
  EnvScope env{{"SWS_LAYERS_THREAD", "0"}, {"SWS_CALM_FLASH", nullptr}, {"SWS_CALM_START", nullptr}};
  uint64_t start(PpuFieldRecord* r) {
    titletest::picture_record(r, &pic);
    titletest::StderrCapture err;
    layer_builder_start(r);
    const int s = layers_current_slot();
    return s < 0 ? 0 : layer_slot(s)->present.generation;
  }
  // A machine that only waits, for the battle-start flag in its work RAM.
  bool boot() {
    testsupport::RomImage image(testsupport::RomLayout::LoRom, 32768);
    image.put(0x8000, {0xCB, 0x80, 0xFD});
    image.set_reset(0x8000);
    image.finish();
    return frame_driver_machine_create(image.data.data(), image.data.size(), "gates") != nullptr;
  }
};

TEST_F(Gates, SixFlashFieldsAreHeldAndTheSeventhIsShown) {
  titletest::make_mode1_record(rec.get(), 44, 0, 0, 0, 0);
  const uint64_t first = start(rec.get());
  ASSERT_NE(first, 0u);
  uint64_t shown = 0;
  uint16_t base[128];
  memcpy(base, rec->cgram, sizeof base);
  for (int f = 1; f <= 7; f++) {
    for (int i = 0; i < 128; i++) rec->cgram[i] = uint16_t(base[i] ^ (f & 1 ? 0x4210 : 0x2108));  // every colour far off
    rec->frame++;
    shown = start(rec.get());
    if (f <= 6) EXPECT_EQ(shown, first) << "flash field " << f << " is held";
  }
  EXPECT_NE(shown, first);
  EXPECT_EQ(g_layer_counters.flashes_held, 1u);
  EXPECT_EQ(g_layer_counters.fields, 8u) << "held fields are fields seen with a record";
}

TEST_F(Gates, BattleStartHoldFadesAndEndsAt90) {
  ASSERT_TRUE(boot());
  uint8_t* ram = g_snes->ram;
  ram[0x0685] = 0;
  titletest::make_mode1_record(rec.get(), 45, 0, 0, 0, 0);
  for (PpuLineRecord& l : rec->lines) l.tm = 0x03;  // BG1 and BG2: the battle's first pictures
  const uint64_t map = start(rec.get());
  ASSERT_NE(map, 0u);
  const uint32_t base = layer_slot(layers_current_slot())->colours[rec->cgram[0] & 0x7FFF];
  ram[0x0685] = 1;
  for (int count = 1; count <= 90; count++) {
    rec->frame++;
    const uint64_t shown = start(rec.get());
    if (count < 90) {
      ASSERT_EQ(layers_start_hold(), count);
      EXPECT_EQ(shown, map);
      const GpuLayerFrame* f = layers_compose_frame(layers_current_slot(), 1.0, 2);
      const uint32_t c = f->palette[rec->cgram[0] & 0x7FFF];
      const int k = count < 17 ? 256 : (count >= 40 ? 0 : int(std::floor(256.0 * (40 - count) / 24 + 0.5)));
      const uint32_t want = count < 17 ? base
                                       : (0xFF000000u | ((base >> 16 & 255) * k / 256) << 16 | ((base >> 8 & 255) * k / 256) << 8 |
                                          (base & 255) * k / 256);
      EXPECT_EQ(c, want) << "count " << count;
    } else {
      EXPECT_EQ(layers_start_hold(), 0);
      EXPECT_NE(shown, map) << "the 90th field is built as usual";
    }
  }
  EXPECT_EQ(g_layer_counters.starts_held, 1u);
  machine_destroy();
}

// The zoom table is copied on world maps; in towns and dungeons the game no
// longer keeps it, and the last copied one still recognises the zoom.
TEST_F(Gates, ZoomTableOfTheLastWorldMapStaysInTowns) {
  ASSERT_TRUE(boot());
  uint8_t* ram = g_snes->ram;
  ram[0x0685] = 0, ram[0x1704] = 0;
  uint8_t* table = ram + 0x12000;
  for (int j = 0; j < 224; j++) table[2 * j] = uint8_t(1200 - 4 * j), table[2 * j + 1] = uint8_t((1200 - 4 * j) >> 8);
  titletest::make_airship_record(rec.get(), 46, 300);
  for (uint8_t map_type : {0, 3, 3}) {
    SCOPED_TRACE(int(map_type));
    ram[0x1700] = map_type;
    rec->frame++;
    ASSERT_NE(start(rec.get()), 0u);
    const Mode7Present& m = layer_slot(layers_current_slot())->present.m7;
    EXPECT_EQ(m.airship, 1);
    EXPECT_EQ(m.zoom_valid, 1);
    memset(table, 0, 448);  // no longer the game's table
  }
  machine_destroy();
}

// Before any world map the zoom table is all zeros, which the builder fits as
// its fixed curve: a town's airship-style field that follows that curve has its
// zoom recognised (over 512) from the first field on.
TEST_F(Gates, BeforeAnyWorldMapTheZoomFollowsTheFixedCurve) {
  ASSERT_TRUE(boot());
  uint8_t* ram = g_snes->ram;
  ram[0x0685] = 0, ram[0x1704] = 0, ram[0x1700] = 3;
  titletest::make_airship_record(rec.get(), 47, 300);
  for (int j = 0; j < 224; j++)
    rec->lines[j].m7[0] = rec->lines[j].m7[3] = int16_t(std::lround((titletest::fixed_zoom_curve(j) - 256) * 20 / 64 + 256));
  ASSERT_NE(start(rec.get()), 0u);
  const Mode7Present& m = layer_slot(layers_current_slot())->present.m7;
  EXPECT_EQ(m.airship, 1);
  EXPECT_EQ(m.zoom_valid, 1);
  EXPECT_NEAR(m.zoom_raw, (rec->lines[0].m7[0] - 256) * 64 / 512.0, 1e-9);
  machine_destroy();
}

// A second hold whose held map has other colours darkens its own table, even
// when its first darkened picture comes at the count the first hold's last had.
TEST_F(Gates, EachBattleStartHoldDarkensItsOwnColours) {
  ASSERT_TRUE(boot());
  uint8_t* ram = g_snes->ram;
  titletest::make_mode1_record(rec.get(), 45, 0, 0, 0, 0);
  for (int brightness : {15, 8}) {
    SCOPED_TRACE(brightness);
    ram[0x0685] = 0;
    for (PpuLineRecord& l : rec->lines) l.tm = 0x03, l.inidisp = uint8_t(brightness);
    rec->frame++;
    ASSERT_NE(start(rec.get()), 0u);
    const uint32_t base = layer_slot(layers_current_slot())->colours[rec->cgram[0] & 0x7FFF];
    ram[0x0685] = 1;
    for (int count = 1; count <= 90; count++) {
      rec->frame++;
      start(rec.get());
      if (count != 30) continue;  // the only picture shown during the hold
      const GpuLayerFrame* f = layers_compose_frame(layers_current_slot(), 1.0, 2);
      const int k = int(std::floor(256.0 * 10 / 24 + 0.5));
      EXPECT_EQ(f->palette[rec->cgram[0] & 0x7FFF],
                0xFF000000u | ((base >> 16 & 255) * k / 256) << 16 | ((base >> 8 & 255) * k / 256) << 8 | (base & 255) * k / 256);
    }
  }
  machine_destroy();
}

}  // namespace

namespace {

// The frame samples of a menu box are its tiles drawn in its palette and level:
// the same when the box sits partly off the screen, beyond the plane's margin.
TEST_F(Edges, MenuBoxFrameSamplesAreTheTilesWhereverTheBoxIs) {
  MenuBox on_screen{};
  for (int h : {0, 28}) {
    SCOPED_TRACE(h);
    layers_reset_for_test(1);
    make_menu(rec.get(), 0, 2, 12, 8, 0x2000);  // priority set: the box's level is the high one
    for (PpuLineRecord& line : rec->lines) line.hofs[0] = uint16_t(h);
    ASSERT_TRUE(build()) << err_text;
    const MenuBox& box = layer_slot(0)->present.box[0];
    ASSERT_EQ(box.present, 1);
    EXPECT_EQ(box.left, -h);
    if (h == 0) {
      on_screen = box;
      int opaque = 0;
      for (auto& row : box.frame)
        for (const LayerEntry& e : row) opaque += (e.colour & 0x8000) != 0;
      ASSERT_GT(opaque, 0);
    } else {
      EXPECT_EQ(memcmp(box.frame, on_screen.frame, sizeof box.frame), 0);
    }
  }
}

// The game's parallax holds on both axes: on an axis without parallax (factor
// 0) BG2's scroll must have low byte 0 as well.
TEST_F(Edges, ParallaxIsCheckedOnBothAxes) {
  struct Case {
    const char* name;
    float fx, fy;
    int h2, v2;
    bool parallax;
  } cases[] = {
      {"half speed across", 0.5f, 0, 50, 0, true},
      {"half speed across, BG2 V scroll 5", 0.5f, 0, 50, 5, false},
      {"half speed across, BG2 V scroll 256", 0.5f, 0, 50, 256, true},
      {"half speed across, BG2 H scroll 51", 0.5f, 0, 51, 0, false},
      {"double speed down, BG2 H scroll 3", 0, 2, 3, 80, false},
      {"double speed down", 0, 2, 0, 80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 44, 100, 40, c.h2, c.v2);
    game.parallax_applies = 1, game.parallax_fx = c.fx, game.parallax_fy = c.fy;
    ASSERT_TRUE(build()) << err_text;
    EXPECT_EQ(layer_slot(0)->present.parallax, c.parallax ? 1 : 0);
  }
}

TEST_F(Edges, TrailingMapEdgesComeFromThePreviousField) {
  titletest::make_mode1_record(rec.get(), 46, 100, 50, 0, 0);
  // Build through both slots so that the previous field stays in the other one.
  titletest::picture_record(rec.get(), &pic);
  titletest::StderrCapture err;
  layers_build_field(1, rec.get(), set, game);
  ASSERT_TRUE(layer_slot(1)->present.valid) << err.text();
  const LayerPlane before = layer_slot(1)->bg[0];
  titletest::make_mode1_record(rec.get(), 46, 104, 50, 0, 0);  // the map moves 4 pixels right
  rec->frame++;
  for (int i = 0; i < 1024; i++) rec->vram[i] ^= 0x0155;      // and the game rewrote its map
  ASSERT_TRUE(build()) << err_text;
  const LayerPlane& now = layer_slot(0)->bg[0];
  long from_previous = 0, rows = 0;
  for (int r = 0; r < kPlaneH; r++, rows++)
    for (int c = 0; c < kMargin; c++) from_previous += memcmp(&now.e[r][c], &before.e[r][c + 4], sizeof(LayerEntry)) == 0;
  EXPECT_EQ(from_previous, rows * kMargin) << "the left margin is the previous plane moved by the step";
  EXPECT_EQ(g_layer_counters.trailing_edges, 3u);  // BG1-BG3 all keep their one scroll
}

TEST_F(Edges, MenuBoxEdgesEaseBetweenFields) {
  make_menu(rec.get(), 3, 2, 12, 8, 0);
  titletest::picture_record(rec.get(), &pic);
  titletest::StderrCapture err;
  layers_build_field(1, rec.get(), set, game);
  ASSERT_TRUE(layer_slot(1)->present.box[0].present) << err.text();
  // The box grows by one tile on the right.
  for (int y = 2; y <= 8; y++) rec->vram[y * 32 + 12] = uint16_t((y == 2 ? 248 : y == 8 ? 253 : 255) | 0x0400);
  rec->vram[2 * 32 + 13] = 249 | 0x0400;
  rec->vram[8 * 32 + 13] = 254 | 0x0400;
  for (int y = 3; y <= 7; y++) rec->vram[y * 32 + 13] = 251 | 0x0400;
  rec->frame++;
  ASSERT_TRUE(build()) << err_text;
  const MenuBox& box = layer_slot(0)->present.box[0];
  ASSERT_EQ(box.present, 1);
  EXPECT_EQ(box.eased, 1);
  EXPECT_EQ(box.right, 14 * 8);
  EXPECT_EQ(box.pright, 13 * 8);
  EXPECT_EQ(g_layer_counters.boxes_eased, 1u);
  // Half way the right edge is 4 pixels in: the new column's last 4 pixels are gone.
  const GpuLayerFrame* f = layers_compose_frame(0, 0.5, 2);
  const LayerEntry* plane = nullptr;
  for (uint32_t i = 0; i < f->layer_count; i++)
    if (f->layers[i].slot == 1) plane = static_cast<const LayerEntry*>(f->layers[i].pixels);
  ASSERT_NE(plane, nullptr);
  const int row = 40 + kMargin;
  for (int x = 13 * 8 + 4; x < 14 * 8; x++) EXPECT_EQ(plane[row * kPlaneW + x + kMargin].colour, 0) << x;
  // The eased right edge is drawn from the frame's right-edge samples.
  EXPECT_EQ(memcmp(&plane[row * kPlaneW + 13 * 8 - 4 + kMargin], &box.frame[8 + (40 - box.top - 8) % 8][16], 8 * sizeof(LayerEntry)), 0);
  EXPECT_EQ(layers_compose_frame(0, 1.0, 2)->layers[1].pixels, layer_slot(0)->bg[0].e) << "at the field itself no copy";
}

}  // namespace

namespace {

TEST_F(Edges, SpritesOneFieldLaterComeFromTheKeptField) {
  set.sprite_delay = 1;
  set.rhythm = 0;
  auto sprite_x_in_groups = [&]() {
    for (int g = 0; g < layer_slot(0)->present.group_count; g++)
      for (int c = 0; c < kPlaneW; c++)
        if ((layer_slot(0)->group[g].e[60 + kMargin][c].colour & 0x8000) && (layer_slot(0)->group[g].e[60 + kMargin][c].key & 0xFFF) == 0)
          return c - kMargin;
    return -1000;
  };
  auto sprite_x_in_check_plane = [&]() {
    for (int c = 0; c < kPlaneW; c++)
      if ((layer_slot(0)->sprites.e[60 + kMargin][c].colour & 0x8000) && (layer_slot(0)->sprites.e[60 + kMargin][c].key & 0xFFF) == 0)
        return c - kMargin;
    return -1000;
  };
  titletest::make_mode1_record(rec.get(), 47, 0, 0, 0, 0);
  hide_sprites();
  for (int i = 0; i < 8; i++) rec->vram[0x4000 + 16 * 1 + i] = 0xFFFF;  // sprite tile 1: solid
  put_sprite(0, 50, 56, false);
  rec->oam[2] = 1;
  ASSERT_TRUE(build());
  struct Step {
    uint32_t frame_step;
    int x;
    int shown;  // where the groups show sprite 0
  };
  const Step steps[] = {{1, 54, 50}, {1, 58, 54}, {2, 62, 62}};  // a skipped frame: built the normal way
  for (const Step& s : steps) {
    rec->frame += s.frame_step;
    put_sprite(0, s.x, 56, false);
    rec->oam[2] = 1;
    ASSERT_TRUE(build()) << err_text;
    EXPECT_EQ(sprite_x_in_check_plane(), s.x);
    EXPECT_EQ(sprite_x_in_groups(), s.shown) << "frame " << rec->frame;
  }
}

}  // namespace

namespace {

TEST_F(Edges, StillSofteningAmountAndRadius) {
  titletest::make_mode1_record(rec.get(), 48, 0, 0, 0, 0);
  ASSERT_TRUE(build());
  struct Case {
    const char* soft;
    const char* radius;
    int steady;
    float move;
    float amount;
    int want_radius;
  };
  const Case cases[] = {
      {"40", nullptr, 0, 0, 0.40f, 1}, {"150", "9", 0, 0, 1.0f, 4}, {"-5", "0", 0, 0, 0.0f, 1},
      {nullptr, "3", 0, 0, 0.0f, 3},   {"50", "2", 1, 0.5f, 0.25f, 2},  // moving: softened less
      {"50", "2", 1, 3.0f, 0.0f, 2},   {"50", "2", 0, 3.0f, 0.5f, 2},   // still camera: full
      // Only a whole decimal number counts; anything else is the default.
      {" 40", " 3", 0, 0, 0.0f, 1},    {"+40", "+3", 0, 0, 0.0f, 1},    {"40x", "3x", 0, 0, 0.0f, 1},
      {"99999999999999999999", "99999999999999999999", 0, 0, 1.0f, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.soft ? c.soft : "-") + " " + (c.radius ? c.radius : "-"));
    EnvScope env({{"SWS_STILL_SOFT", c.soft}, {"SWS_STILL_SOFT_RADIUS", c.radius}});
    layers_present_reset_for_test();
    titletest::StderrCapture err;
    SlotPresent& p = layer_slot(0)->present;
    p.steady_active = c.steady;
    p.max_move = c.move;
    const GpuLayerFrame* f = layers_compose_frame(0, 1.0, 2);
    EXPECT_NEAR(f->soften_amount, c.amount, 1e-6);
    EXPECT_EQ(f->soften_radius, c.want_radius);
  }
  layers_present_reset_for_test();
}

}  // namespace
