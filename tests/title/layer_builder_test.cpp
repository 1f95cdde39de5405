// The layer builder on hand-built fields pictured by the project's PPU: every
// built field self-checks exact, one altered pixel makes it WRONG, and each
// refusal reason and edge of the checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "layer_fields.h"
#include "src/title/comfort_menu.h"
#include "src/title/comfort_settings.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_glide_log.h"
#include "src/title/layer_state.h"
#include "src/title/title_exit.h"
#include "src/title/title_ops.h"
#include "title_env.h"

using titletest::FieldPicture;

namespace {

LayerSettings settings() { return titletest::all_on_settings(); }

struct Builder : ::testing::Test {
  std::unique_ptr<PpuFieldRecord> rec{new PpuFieldRecord};
  FieldPicture pic;
  LayerGameState game{};
  void SetUp() override { layers_reset_for_test(1); }
  void TearDown() override { layers_reset_for_test(-1); }
  // Builds slot 0; true when the slot came out valid.
  bool build(const LayerSettings& s = settings()) {
    titletest::StderrCapture err;
    layers_build_field(0, rec.get(), s, game);
    last_err = err.text();
    return layer_slot(0)->present.valid != 0;
  }
  std::string last_err;
};

TEST_F(Builder, NoiseFieldsAreExactAndOneAlteredPixelIsWrong) {
  for (uint32_t seed = 1; seed <= 6; seed++) {
    SCOPED_TRACE(seed);
    titletest::make_mode1_record(rec.get(), seed, int(seed * 37), int(seed * 11), int(seed * 3), 700);
    if (seed & 1) rec->lines[0].bgmode = 0x39;  // BG3 priority, BG2 16 x 16 tiles
    for (int i = 0; i < 224; i++) rec->lines[i].bgmode = rec->lines[0].bgmode;
    if (seed == 4) rec->lines[0].bgsc[0] = 0x03, memcpy(rec->lines[1].bgsc, rec->lines[0].bgsc, 1);
    titletest::picture_record(rec.get(), &pic, seed == 5);
    EXPECT_TRUE(build()) << last_err;
  }
  EXPECT_EQ(g_layer_counters.exact, 6u);
  EXPECT_EQ(g_layer_counters.wrong, 0u);
  pic.pixels[size_t(100) * 256 + 77] ^= 0x000100;
  EXPECT_FALSE(build());
  EXPECT_EQ(g_layer_counters.wrong, 1u);
  EXPECT_NE(last_err.find("self-check WRONG, 1 pixels (first at 77,100) -> plain picture"), std::string::npos) << last_err;
}

struct RefusalCase {
  const char* name;
  void (*edit)(PpuFieldRecord* r);
  int reason;  // REFUSE_COUNT = accepted
};

void all_lines(PpuFieldRecord* r, void (*fn)(PpuLineRecord& l)) {
  for (PpuLineRecord& l : r->lines) fn(l);
}

TEST_F(Builder, RefusalReasonsAndTheirEdges) {
  const RefusalCase cases[] = {
      {"plain", [](PpuFieldRecord*) {}, REFUSE_COUNT},
      {"forced blank", [](PpuFieldRecord* r) { all_lines(r, [](PpuLineRecord& l) { l.inidisp = 0x80; }), r->visible_lines = 0; },
       REFUSE_FORCED_BLANK},
      {"mode 2 line", [](PpuFieldRecord* r) { r->lines[50].bgmode = 2; }, REFUSE_BG_MODE},
      {"mosaic on BG1", [](PpuFieldRecord* r) { r->lines[10].mosaic = 0x31; }, REFUSE_MOSAIC},
      {"mosaic size 0 is no mosaic", [](PpuFieldRecord* r) { r->lines[10].mosaic = 0x0F; }, REFUSE_COUNT},
      {"window hides 32 pixels", [](PpuFieldRecord* r) {
         all_lines(r, [](PpuLineRecord& l) { l.tmw = 0x01, l.w12sel = 0x02, l.wh[0] = 100, l.wh[1] = 131; });
       }, REFUSE_COUNT},
      {"window hides 33 pixels", [](PpuFieldRecord* r) {
         all_lines(r, [](PpuLineRecord& l) { l.tmw = 0x01, l.w12sel = 0x02, l.wh[0] = 100, l.wh[1] = 132; });
       }, REFUSE_WINDOWS},
      {"backdrop math", [](PpuFieldRecord* r) { r->lines[3].cgadsub = 0x20; }, REFUSE_COLOUR_MATH},
      {"fixed colour math on BG1", [](PpuFieldRecord* r) {
         all_lines(r, [](PpuLineRecord& l) { l.cgadsub = 0x41, l.fixed_colour = 0x1234; });
       }, REFUSE_COUNT},
      {"windowed fixed colour math", [](PpuFieldRecord* r) { r->lines[3].cgadsub = 0x01, r->lines[3].cgwsel = 0x10; },
       REFUSE_COLOUR_MATH},
      {"sub-screen math on BG3", [](PpuFieldRecord* r) { r->lines[3].cgadsub = 0x04, r->lines[3].cgwsel = 0x02, r->lines[3].ts = 1; },
       REFUSE_COLOUR_MATH},
      {"math with clip to black", [](PpuFieldRecord* r) { r->lines[3].cgadsub = 0x01, r->lines[3].cgwsel = 0x40; }, REFUSE_CLIP},
      {"setini", [](PpuFieldRecord* r) { r->lines[7].setini = 0x01; }, REFUSE_SETINI},
      {"brightness", [](PpuFieldRecord* r) { r->lines[200].inidisp = 0x0E; }, REFUSE_BRIGHTNESS},
      {"palette", [](PpuFieldRecord* r) { r->changes = FIELD_PALETTE_CHANGED | FIELD_VRAM_CHANGED; }, REFUSE_PALETTE},
      {"OAM", [](PpuFieldRecord* r) { r->changes = FIELD_OAM_CHANGED; }, REFUSE_OAM},
      {"VRAM", [](PpuFieldRecord* r) { r->changes = FIELD_VRAM_CHANGED; }, REFUSE_VRAM},
      {"rotated mode 7", [](PpuFieldRecord* r) {
         all_lines(r, [](PpuLineRecord& l) { l.bgmode = 7, l.m7[0] = 256, l.m7[3] = 256, l.m7[1] = 3; });
       }, REFUSE_BG_MODE},
      {"mode 7 below mode 1", [](PpuFieldRecord* r) { r->lines[100].bgmode = 7; }, REFUSE_BG_MODE},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 9, 0, 0, 0, 0);
    c.edit(rec.get());
    titletest::picture_record(rec.get(), &pic);
    const int want = c.reason;
    EXPECT_EQ(layers_refusal(rec.get(), 1), want);
    const bool valid = build();
    EXPECT_EQ(valid, want == REFUSE_COUNT) << last_err;
    if (want != REFUSE_COUNT) EXPECT_EQ(g_layer_counters.refused[want], 1u);
  }
}

void set_bg1_scroll(PpuFieldRecord* r, int first, int last, int h, int v) {
  for (int i = first; i <= last; i++) r->lines[i].hofs[0] = uint16_t(h), r->lines[i].vofs[0] = uint16_t(v);
}

TEST_F(Builder, SingleScrollNeedsSevenEighthsOfTheLines) {
  struct Case {
    const char* name;
    int other_lines;  // lines 0..other_lines-1 at their own scrolls
    int distinct;     // how many distinct pairs among them
    bool single;
  };
  const Case cases[] = {{"28 other lines", 28, 1, true}, {"29 other lines", 29, 1, false},
                        {"eight pairs", 7, 7, true},     {"nine pairs", 8, 8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 3, 40, 40, 0, 0);
    for (int i = 0; i < c.other_lines; i++) set_bg1_scroll(rec.get(), i, i, 100 + i % c.distinct, 7);
    titletest::picture_record(rec.get(), &pic);
    EXPECT_TRUE(build()) << last_err;
    // A single-scroll BG1 has margins: the rows above the picture hold pixels.
    bool margin = false;
    for (const LayerEntry& e : layer_slot(0)->bg[0].e[3]) margin |= (e.colour & 0x8000) != 0;
    EXPECT_EQ(margin, c.single);
  }
}

// A single-scroll BG draws a plane row only where that row's line (the nearest
// picture line for the margins) has the BG's TM bit, forced blank or not.
TEST_F(Builder, SingleScrollRowsFollowTheirLinesTmBit) {
  struct Case {
    const char* name;
    uint8_t tm0;  // TM of the forced-blank line 0
    bool top_rows;
  };
  const Case cases[] = {{"line 0 without BG1", 0x16, false}, {"line 0 with BG1", 0x17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 4, 40, 40, 0, 0);
    rec->lines[0].inidisp = 0x80, rec->lines[0].tm = c.tm0;
    rec->visible_lines--;
    titletest::picture_record(rec.get(), &pic);
    ASSERT_TRUE(build()) << last_err;
    const auto drawn = [&](int r) {
      bool any = false;
      for (const LayerEntry& e : layer_slot(0)->bg[0].e[r]) any |= (e.colour & 0x8000) != 0;
      return any;
    };
    for (int r : {3, 16}) EXPECT_EQ(drawn(r), c.top_rows) << r;
    EXPECT_TRUE(drawn(17));
    EXPECT_TRUE(drawn(250));
  }
}

TEST_F(Builder, StepsUpToEightPixelsGlide) {
  struct Case {
    int dx, dy;
    int want_dx, want_dy;
  };
  const Case cases[] = {{8, 0, 8, 0}, {9, 0, 0, 0}, {-8, 8, -8, 8}, {3, -9, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 5, 1020, 300, 0, 0);
    titletest::picture_record(rec.get(), &pic);
    ASSERT_TRUE(build());
    titletest::make_mode1_record(rec.get(), 5, (1020 + c.dx) & 0x3FF, (300 + c.dy) & 0x3FF, 0, 0);
    rec->frame = 6;
    titletest::picture_record(rec.get(), &pic);
    ASSERT_TRUE(build()) << last_err;
    EXPECT_EQ(layer_slot(0)->present.bg[0].dx, c.want_dx);
    EXPECT_EQ(layer_slot(0)->present.bg[0].dy, c.want_dy);
  }
}

// A change of a BG's baked-in fixed colour or colour-math mode between two
// fields is a new configuration: no glide step across it, even where the
// change lies in the fixed colour's top bit, comes with a character base
// change or is on one line alone, the top one too.
TEST_F(Builder, AFixedColourOrMathModeChangeStopsTheGlide) {
  struct Look {
    uint16_t fixed_colour;
    uint8_t cgadsub, bg12nba;
  };
  struct Case {
    const char* what;
    Look before, after;
    int want_dx;
    int only_line = -1;  // the change is on that line alone
  } cases[] = {
      {"nothing changes", {0x0000, 0x01, 0x00}, {0x0000, 0x01, 0x00}, 3},
      {"the fixed colour's top bit", {0x0000, 0x01, 0x00}, {0x4000, 0x01, 0x00}, 0},
      {"halving and the character base", {0x0000, 0x01, 0x00}, {0x0000, 0x41, 0x08}, 0},
      {"the fixed colour of a lower line", {0x0000, 0x01, 0x00}, {0x0421, 0x01, 0x00}, 0, 100},
      {"the fixed colour of the top line", {0x0000, 0x01, 0x00}, {0x0421, 0x01, 0x00}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layers_reset_for_test(1);
    auto look = [&](const Look& k) {
      for (PpuLineRecord& l : rec->lines)
        l.cgwsel = 0x00, l.cgadsub = k.cgadsub, l.fixed_colour = k.fixed_colour, l.bg12nba = k.bg12nba;
    };
    titletest::make_mode1_record(rec.get(), 5, 1020, 300, 40, 0);
    look(c.before);
    titletest::picture_record(rec.get(), &pic);
    ASSERT_TRUE(build()) << last_err;
    titletest::make_mode1_record(rec.get(), 5, 1023, 300, 40, 0);
    look(c.only_line >= 0 ? c.before : c.after);
    if (c.only_line >= 0) rec->lines[c.only_line].fixed_colour = c.after.fixed_colour;
    rec->frame = 6;
    titletest::picture_record(rec.get(), &pic);
    ASSERT_TRUE(build()) << last_err;
    EXPECT_EQ(layer_slot(0)->present.bg[0].dx, c.want_dx);
  }
}

// Sprites for the grouping cases: every sprite off the screen (8 x 8 at y
// 240), then the listed ones at (x, y).
void place_sprites(PpuFieldRecord* r, const std::vector<std::array<int, 3>>& sprites) {
  memset(r->oam_high, 0, sizeof r->oam_high);
  for (int i = 0; i < 128; i++) r->oam[4 * i] = 0, r->oam[4 * i + 1] = 240;
  for (const auto& s : sprites) r->oam[4 * s[0]] = uint8_t(s[1]), r->oam[4 * s[0] + 1] = uint8_t(s[2]);
}

// On the airship view only the first 30 sprites and those near the centre that
// stand still while the map's centre moves keep the normal grouping; every
// other sprite, moving or not, is an airship group of its own.
TEST_F(Builder, AirshipViewSpritesThatDoNotStandStillAreGroupsOfTheirOwn) {
  struct Sprite {
    int index, x0, x1;
    bool own;
  };
  const Sprite sprites[] = {{5, 20, 22, true},     // among the first 30, moving
                            {6, 60, 60, false},    // among the first 30, still
                            {40, 170, 172, true},  // beyond 30, moving like the next
                            {41, 200, 202, true},
                            {50, 230, 230, true}};  // beyond 30, still
  for (int f = 0; f < 2; f++) {
    titletest::make_airship_record(rec.get(), 26, 300 + 4 * f);  // the centre moves 4 pixels
    rec->frame = uint32_t(26 + f);
    std::vector<std::array<int, 3>> at;
    for (const Sprite& sp : sprites) at.push_back({sp.index, f ? sp.x1 : sp.x0, 180});
    place_sprites(rec.get(), at);
    titletest::picture_record(rec.get(), &pic);
    ASSERT_TRUE(build()) << last_err;
  }
  const SlotPresent& p = layer_slot(0)->present;
  ASSERT_TRUE(p.m7.airship);
  for (const Sprite& sp : sprites) {
    SCOPED_TRACE(sp.index);
    const int g = layers_sprite_group(sp.index);
    ASSERT_GE(g, 0);
    EXPECT_EQ(p.group[g].airship != 0, sp.own);
    if (sp.own) {
      EXPECT_EQ(p.group[g].sprite, sp.index);
    }
  }
}

// A sprite standing still on the screen: in group 0 (drawn with the picture)
// only without rhythm glide and the steady camera; with the steady camera, or
// under rhythm glide (where every sprite joins the group of its step and lags),
// it is grouped apart from the HUD group and goes with the camera.
TEST_F(Builder, AStillSpriteStaysWithThePictureOnlyWithoutSteadyCameraOrRhythmGlide) {
  struct Case {
    int steady, rhythm;
    bool grouped;
  };
  for (const Case c : {Case{1, 0, true}, Case{0, 0, false}, Case{1, 1, true}, Case{0, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.steady) + "," + std::to_string(c.rhythm));
    layers_reset_for_test(1);
    LayerSettings s = settings();
    s.steady = c.steady;
    s.rhythm = c.rhythm;
    for (int f = 0; f < 2; f++) {
      titletest::make_mode1_record(rec.get(), 7, 100 + 2 * f, 50, 0, 0);  // the map scrolls 2 pixels
      rec->frame = uint32_t(7 + f);
      place_sprites(rec.get(), {{{3, 120, 100}}});
      titletest::picture_record(rec.get(), &pic);
      ASSERT_TRUE(build(s)) << last_err;
    }
    const int g = layers_sprite_group(3);
    EXPECT_EQ(g != 0, c.grouped);
    if (c.grouped) {
      const GroupPresent& G = layer_slot(0)->present.group[g];
      EXPECT_EQ(G.hud, 0);
      EXPECT_EQ(G.dx, 0);
      EXPECT_EQ(G.dy, 0);
    }
  }
}

// A sprite that appears (or jumps more than 8 pixels) joins the group that
// moves with the map, also while the map stands still: a step of 0 apart from
// the HUD group. In battle fields the sprites at the bottom (the HUD) stay in
// group 0.
TEST_F(Builder, ANewSpriteJoinsTheMapGroupWhileTheMapStandsStill) {
  struct Case {
    const char* name;
    int x0, y, rhythm;
    bool battle, grouped;
  };
  const Case cases[] = {{"appears", -1, 100, 1, false, true},     {"appears, no rhythm", -1, 100, 0, false, true},
                        {"jumps 9", 111, 100, 1, false, true},    {"battle HUD", -1, 180, 1, true, false},
                        {"battle, above the HUD", -1, 100, 1, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    LayerSettings s = settings();
    s.rhythm = c.rhythm;
    for (int f = 0; f < 2; f++) {
      titletest::make_mode1_record(rec.get(), 7, 100, 50, 0, 0);
      rec->frame = uint32_t(7 + f);
      if (c.battle) all_lines(rec.get(), [](PpuLineRecord& l) { l.tm |= 0x08; });
      if (f == 0 && c.x0 < 0) place_sprites(rec.get(), {});
      else place_sprites(rec.get(), {{{3, f ? 120 : c.x0, c.y}}});
      titletest::picture_record(rec.get(), &pic);
      ASSERT_TRUE(build(s)) << last_err;
    }
    const int g = layers_sprite_group(3);
    ASSERT_GE(g, 0);
    EXPECT_EQ(g != 0, c.grouped);
    if (c.grouped) {
      const GroupPresent& G = layer_slot(0)->present.group[g];
      EXPECT_EQ(G.hud, 0);
      EXPECT_EQ(G.dx, 0);
      EXPECT_EQ(G.lag_x, 0.0f);
    }
  }
}

// Under rhythm glide a sprite stepping every second field over a scrolling map
// is spread over the two fields by its own step on the screen: a 4-pixel step
// in rhythm 2 leaves a lag of 2 pixels behind the sprite, whatever the map does.
TEST_F(Builder, RhythmGlideSpreadsTheSpritesOwnStep) {
  for (int map_step : {0, 2}) {
    SCOPED_TRACE(map_step);
    layers_reset_for_test(1);
    const int xs[] = {100, 104, 104, 108, 108, 112};
    for (int f = 0; f < 6; f++) {
      titletest::make_mode1_record(rec.get(), 7, 100 + map_step * f, 50, 0, 0);
      rec->frame = uint32_t(7 + f);
      place_sprites(rec.get(), {{{3, xs[f], 100}}});
      titletest::picture_record(rec.get(), &pic);
      ASSERT_TRUE(build()) << last_err;
    }
    const int g = layers_sprite_group(3);
    ASSERT_GT(g, 0);
    const GroupPresent& G = layer_slot(0)->present.group[g];
    EXPECT_EQ(G.dx, 4);
    EXPECT_FLOAT_EQ(G.lag_x, -2.0f);
  }
}

// SWS_CALM_SHAKE is off only when it is the whole decimal number 0, at the first
// built field and when the comfort menu has the settings read again. A battle
// field whose BG2 waves by -3 pixels on 64 lines has BG2's rows put back 3
// pixels to the left while calm shake is on, and left where the PPU drew them
// while it is off.
TEST_F(Builder, CalmShakeIsOffOnlyForTheNumberZero) {
  titletest::EnvScope env({{"SWS_LAYERS_THREAD", "0"}, {"SWS_CALM_FLASH", "0"}, {"SWS_CALM_START", "0"}});
  titletest::make_mode1_record(rec.get(), 32, 0, 0, 0, 0);
  for (PpuLineRecord& l : rec->lines) l.tm |= 0x08;
  for (int i = 100; i < 164; i++) rec->lines[i].hofs[1] = 0x3FD;
  titletest::picture_record(rec.get(), &pic);
  const int row = 120 + kMargin;
  // The field built through the frame path; its shown BG2 row.
  const auto shown_row = [&] {
    titletest::StderrCapture err;
    layer_builder_start(rec.get());
    rec->frame++;
    const int cur = layers_current_slot();
    EXPECT_GE(cur, 0) << err.text();
    const LayerEntry* e = layer_slot(cur < 0 ? 0 : cur)->bg[1].e[row];
    return std::vector<LayerEntry>(e, e + kPlaneW);
  };
  env.set("SWS_CALM_SHAKE", "0");
  layers_reset_for_test(1);
  const std::vector<LayerEntry> drawn = shown_row();
  const auto same = [](const LayerEntry& a, const LayerEntry& b) { return a.colour == b.colour && a.key == b.key; };
  const auto put_back = [&](const std::vector<LayerEntry>& r) {
    for (int c = 0; c < kPlaneW; c++)
      if (!same(r[c], c + 3 < kPlaneW ? drawn[c + 3] : LayerEntry{0, 0})) return false;
    return true;
  };
  ASSERT_FALSE(put_back(drawn));
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{" 0", true}, {"0", false}, {"-0", false}, {"+0", true}, {"-", true},  {"+", true},
                        {"x", true},  {"", true},   {"1", true},   {" 7", true}, {"00", false}, {"0x", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    for (bool reread : {false, true}) {
      SCOPED_TRACE(reread ? "read again" : "first field");
      layers_reset_for_test(1);
      if (reread) {
        env.set("SWS_CALM_SHAKE", c.on ? "0" : "1");
        shown_row();
        env.set("SWS_CALM_SHAKE", c.value);
        layers_reread_settings();
      } else {
        env.set("SWS_CALM_SHAKE", c.value);
      }
      const uint64_t before = g_layer_counters.shake_fields;
      const std::vector<LayerEntry> r = shown_row();
      EXPECT_EQ(put_back(r), c.on);
      if (!c.on) EXPECT_TRUE(std::equal(r.begin(), r.end(), drawn.begin(), same));
      EXPECT_EQ(g_layer_counters.shake_fields - before, c.on ? 1u : 0u);
    }
  }
}

// A field without a picture drops the previous field: the next one has no
// steps.
TEST_F(Builder, AFieldWithoutPictureDropsThePreviousField) {
  titletest::make_mode1_record(rec.get(), 5, 100, 50, 0, 0);
  titletest::picture_record(rec.get(), &pic);
  ASSERT_TRUE(build());
  rec->frame = 6;
  rec->picture = nullptr;
  EXPECT_FALSE(build());
  titletest::make_mode1_record(rec.get(), 5, 103, 50, 0, 0);
  rec->frame = 7;
  titletest::picture_record(rec.get(), &pic);
  ASSERT_TRUE(build()) << last_err;
  EXPECT_EQ(layer_slot(0)->present.bg[0].dx, 0);
}

// The glide log's "ok" rows: BG1's scroll of the field itself, and the
// camera's step, which is 0 while the camera stands (a battle field) even when
// BG1 steps.
TEST_F(Builder, GlideLogRowsShowTheFieldsScrollAndTheCamerasStep) {
  const std::string path = titletest::scratch_dir("glidecols") + "/glide.csv";
  titletest::EnvScope env({{"SWS_GLIDE_LOG", path.c_str()}});
  glide_log_reset_for_test();
  glide_log_choose();
  struct Field {
    int h;
    uint8_t tm;
  };
  // A battle field, then a WRONG one whose row still shows its own scroll and step.
  const Field fields[] = {{100, 0x17}, {103, 0x17}, {105, 0x1F}, {107, 0x17}};
  for (int f = 0; f < 4; f++) {
    titletest::make_mode1_record(rec.get(), 5, fields[f].h, 50, 0, 0);
    for (PpuLineRecord& l : rec->lines) l.tm = fields[f].tm;
    rec->frame = uint32_t(5 + f);
    titletest::picture_record(rec.get(), &pic);
    if (f == 3) pic.pixels[size_t(100) * 256 + 77] ^= 0x000100;
    ASSERT_EQ(build(), f < 3) << last_err;
  }
  glide_log_reset_for_test();
  std::vector<std::string> rows;
  {
    std::ifstream in(path);
    std::string line;
    // frame, status, bg1_h, bg1_v, cam_dx, cam_dy
    while (std::getline(in, line)) {
      size_t end = 0;
      for (int k = 0; k < 6 && end != std::string::npos; k++) end = line.find(',', end ? end + 1 : 0);
      rows.push_back(line.substr(0, end));
    }
  }
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1], "5,ok,100,50,0,0");
  EXPECT_EQ(rows[2], "6,ok,103,50,3,0");
  EXPECT_EQ(rows[3], "7,ok,105,50,0,0") << "BG1 stepped 2 pixels, the camera did not";
  EXPECT_EQ(rows[4], "8,WRONG,107,50,2,0");
}

}  // namespace

namespace {

// The mends around the helper thread: a comfort change and the exit reports
// never run beside a build in flight.
// A mode 1 field of frame 50 for the helper thread.
struct ThreadField {
  std::unique_ptr<PpuFieldRecord> rec{new PpuFieldRecord};
  titletest::FieldPicture pic;
  ThreadField() {
    titletest::make_mode1_record(rec.get(), 50, 1, 2, 3, 4);
    titletest::picture_record(rec.get(), &pic);
  }
};

TEST(BuilderThread, ComfortChangesAndExitReportsWaitForTheBuild) {
  titletest::EnvScope env({{"SWS_LAYERS_THREAD", "1"}, {"SWS_CALM_FLASH", "0"}, {"SWS_CAMERA_EASE", "2"}});
  layers_reset_for_test(1);
  ThreadField field;
  PpuFieldRecord* rec = field.rec.get();
  titletest::StderrCapture err;
  layer_builder_start(rec);
  ASSERT_TRUE(layers_builder_threaded());
  EXPECT_EQ(layers_build_pending(), 1);
  // A comfort change first finishes the build, then re-reads the switches.
  const std::string dir = titletest::scratch_dir("mend");
  comfort_set_config_path((dir + "/config.ini").c_str());
  sws_set_title_rom_for_test(1);
  comfort_settings_load();  // Camera: Soft, from the environment
  comfort_menu_reset_for_test();
  comfort_menu_open();
  comfort_menu_pad(0, 0);
  for (int i = 0; i < 3; i++) comfort_menu_pad(0x20, 10 + 20 * i), comfort_menu_pad(0, 20 + 20 * i);  // to Camera
  layer_builder_start(rec);
  EXPECT_EQ(layers_build_pending(), 1);
  comfort_menu_pad(0x80, 200);  // Camera: Soft -> Instant
  EXPECT_EQ(layers_build_pending(), 0);
  EXPECT_STREQ(getenv("SWS_CAMERA_EASE"), "0");
  comfort_menu_close();
  // The exit reports stop the thread before they read its counters.
  layer_builder_start(rec);
  title_exit_run();
  EXPECT_FALSE(layers_builder_threaded());
  const std::string text = err.text();
  EXPECT_NE(text.find("[sws_layers] fields 3: built 3, self-check exact 3, WRONG 0"), std::string::npos) << text;
  EXPECT_NE(text.find("[sws_layers] helper thread: 3 fields adopted"), std::string::npos) << text;
  comfort_set_config_path(nullptr);
  sws_set_title_rom_for_test(-1);
  layers_reset_for_test(-1);
}

// The helper thread reads no switch itself: the glide log's file is the one
// SWS_GLIDE_LOG named when the first build was posted, whatever the main
// thread sets while that build runs.
TEST(BuilderThread, TheGlideLogIsTheOneNamedWhenTheBuildWasPosted) {
  const std::string dir = titletest::scratch_dir("posted");
  titletest::EnvScope env({{"SWS_LAYERS_THREAD", "1"}, {"SWS_CALM_FLASH", "0"}, {"SWS_GLIDE_LOG", (dir + "/a.csv").c_str()}});
  glide_log_reset_for_test();
  layers_reset_for_test(1);
  ThreadField field;
  titletest::StderrCapture err;
  layer_builder_start(field.rec.get());
  ASSERT_TRUE(layers_builder_threaded());
  env.set("SWS_GLIDE_LOG", (dir + "/b.csv").c_str());
  layer_builder_finish();
  layers_reset_for_test(-1);
  glide_log_reset_for_test();
  EXPECT_NE(titletest::read_text(dir + "/a.csv").find("\n50,ok,"), std::string::npos);
  EXPECT_EQ(titletest::read_text(dir + "/b.csv"), "");
}

}  // namespace

namespace {

// Town water with the sprites on the sub screen too: the field is still exact
// (sprites under the water are mixed with it, "wading").
TEST_F(Builder, WaterWithSpritesOnTheSubScreen) {
  struct Case {
    const char* name;
    uint8_t ts;
    bool wading;
  };
  const Case cases[] = {{"BG1 on the sub screen", 0x01, false}, {"BG1 and sprites on the sub screen", 0x11, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 51, 3, 4, 5, 6);
    for (PpuLineRecord& l : rec->lines) l.ts = c.ts, l.cgwsel = 0x02, l.cgadsub = 0x42, l.fixed_colour = 0x0C63;
    titletest::picture_record(rec.get(), &pic);
    EXPECT_TRUE(build()) << last_err;
    EXPECT_EQ(g_layer_counters.water, 1u);
    EXPECT_EQ(g_layer_counters.wading_fields, c.wading ? 1u : 0u);
  }
}

// With the sprites shown one field later, the groups come from the kept field
// and only the normal way of building sprites runs the wading pass: the field
// that follows the kept one mixes no sprite with the water.
TEST_F(Builder, SpritesOneFieldLaterDoNotWade) {
  LayerSettings s = settings();
  s.sprite_delay = 1;
  titletest::make_mode1_record(rec.get(), 51, 3, 4, 5, 6);
  for (PpuLineRecord& l : rec->lines) l.ts = 0x11, l.cgwsel = 0x02, l.cgadsub = 0x42, l.fixed_colour = 0x0C63;
  titletest::picture_record(rec.get(), &pic);
  EXPECT_TRUE(build(s)) << last_err;
  ASSERT_EQ(g_layer_counters.wading_fields, 1u) << "no kept field yet: built the normal way";
  const uint64_t pixels = g_layer_counters.wading_pixels;
  rec->frame++;
  build(s);
  EXPECT_EQ(g_layer_counters.wading_fields, 1u);
  EXPECT_EQ(g_layer_counters.wading_pixels, pixels);
  rec->frame += 2;  // not the next frame: the normal way again
  build(s);
  EXPECT_EQ(g_layer_counters.wading_fields, 2u);
}

// Wading mixes the water with a sprite only where the sub screen shows that
// sprite: where BG1 lies in front of the sprite, the sub screen shows BG1 and
// the PPU's picture is the water mixed with BG1, as the water plane already
// has it. Mixing the sprite in there too makes the field differ from the PPU.
TEST_F(Builder, WadingLeavesThePixelsWhereBg1HidesTheSpriteOnTheSubScreen) {
  titletest::make_mode1_record(rec.get(), 51, 3, 4, 5, 6);
  for (PpuLineRecord& l : rec->lines) l.ts = 0x11, l.cgwsel = 0x02, l.cgadsub = 0x42, l.fixed_colour = 0x0C63;
  titletest::picture_record(rec.get(), &pic);
  ASSERT_TRUE(build()) << last_err;
  const LayerSlot* slot = layer_slot(0);
  long hidden = 0, as_water = 0, as_sprite = 0;
  for (int line = 0; line < 224; line++) {
    const int r = line + kMargin;
    const LayerEntry* bg1 = layers_bg_own_row(0, r);
    const LayerEntry* own2 = layers_bg_own_row(1, r);
    for (int x = 0; x < 256; x++) {
      const int c = x + kMargin;
      const LayerEntry& s = slot->sprites.e[r][c];
      const LayerEntry& w = slot->bg[1].e[r][c];
      const uint16_t sprite_key = uint16_t((s.key & 0xF000) | 0xFFE);
      if (!(s.colour & 0x8000) || !(w.colour & 0x8000) || w.key < sprite_key) continue;
      if ((slot->bg[0].e[r][c].colour & 0x8000) && slot->bg[0].e[r][c].key > w.key) continue;  // BG1 on top
      if (!(bg1[c].colour & 0x8000) || bg1[c].key < sprite_key) continue;  // the sub screen shows the sprite
      hidden++;
      const uint32_t ppu = pic.pixels[size_t(line) * 256 + x] & 0xFFFFFF;
      as_water += (slot->colours[w.colour & 0x7FFF] & 0xFFFFFF) == ppu;
      const uint16_t with_sprite = layers_colour_math(0x42, own2[c].colour & 0x7FFF, s.colour & 0x7FFF, true);
      as_sprite += (slot->colours[with_sprite & 0x7FFF] & 0xFFFFFF) == ppu;
    }
  }
  ASSERT_GT(hidden, 0);
  EXPECT_EQ(as_water, hidden);
  EXPECT_LT(as_sprite, hidden / 4);
}

// BG1 with math against a sub screen that holds BG1 alone passes the refusal
// checks, but BG1's plane keeps its own colours (only fixed-colour math is baked
// into a BG): halving BG1 with itself gives its own colour and is exact, while
// subtracting it from itself darkens the PPU's picture and leaves the field to
// the plain picture.
TEST_F(Builder, Bg1MixedWithItselfKeepsItsOwnColours) {
  struct Case {
    const char* name;
    uint8_t cgadsub;
    bool exact;
  };
  const Case cases[] = {{"half of BG1 plus itself", 0x41, true}, {"BG1 minus itself", 0x81, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    titletest::make_mode1_record(rec.get(), 52, 3, 4, 5, 6);
    for (PpuLineRecord& l : rec->lines) l.ts = 0x01, l.cgwsel = 0x02, l.cgadsub = c.cgadsub;
    titletest::picture_record(rec.get(), &pic);
    EXPECT_EQ(layers_refusal(rec.get(), 1), REFUSE_COUNT);
    EXPECT_EQ(build(), c.exact) << last_err;
    EXPECT_EQ(g_layer_counters.wrong, c.exact ? 0u : 1u);
    const LayerEntry* row = layer_slot(0)->bg[0].e[100 + kMargin];
    long own = 0, opaque = 0;
    for (int x = 0; x < kPlaneW; x++) {
      if (!(row[x].colour & 0x8000)) continue;
      opaque++;
      own += std::find(std::begin(rec->cgram), std::end(rec->cgram), row[x].colour & 0x7FFF) != std::end(rec->cgram);
    }
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(own, opaque);
  }
}

// The water's margin rows are mixed with the sub screen like the picture's own
// rows, with the registers of the nearest picture line, so they match when the
// glide shows them.
TEST_F(Builder, WaterMixesTheMarginRowsToo) {
  titletest::make_mode1_record(rec.get(), 51, 3, 4, 5, 6);
  for (PpuLineRecord& l : rec->lines) l.ts = 0x01, l.cgwsel = 0x02, l.cgadsub = 0x42, l.fixed_colour = 0x0C63;
  rec->lines[223].cgadsub = 0x02, rec->lines[223].fixed_colour = 0x1084;  // the bottom margin follows line 223
  titletest::picture_record(rec.get(), &pic);
  ASSERT_TRUE(build()) << last_err;
  const LayerPlane& water = layer_slot(0)->bg[1];
  for (int r : {0, 15, 16, 120, 239, 240, 255}) {
    SCOPED_TRACE(r);
    const PpuLineRecord& l = rec->lines[std::clamp(r - 16, 0, 223)];
    const LayerEntry* own = layers_bg_own_row(1, r);
    const LayerEntry* bg1 = layers_bg_own_row(0, r);
    int mixed = 0, wrong = 0;
    for (int c = 0; c < kPlaneW; c++) {
      const bool over = (bg1[c].colour & 0x8000) && bg1[c].key >= own[c].key;  // taken from a neighbour instead
      if (!(own[c].colour & 0x8000) || over) continue;
      const uint16_t want = (bg1[c].colour & 0x8000)
                                ? layers_colour_math(l.cgadsub, own[c].colour & 0x7FFF, bg1[c].colour & 0x7FFF,
                                                     (l.cgadsub & 0x40) != 0)
                                : layers_colour_math(l.cgadsub, own[c].colour & 0x7FFF, l.fixed_colour, false);
      mixed++;
      wrong += water.e[r][c].colour != want;
    }
    EXPECT_GT(mixed, 0);
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
