// The airship view's zoom: recognition against the game's zoom table (fitted,
// or the fixed curve for tables starting at 400 or 4000), its edges, and the
// eased zoom level against a double-precision model of the stepped rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "layer_fields.h"
#include "lumenforge/desktop/video/gpu_layers.h"
#include "src/title/layer_build.h"
#include "src/title/layer_present_list.h"
#include "src/title/layer_state.h"
#include "title_env.h"

namespace {

struct Airship {
  std::unique_ptr<PpuFieldRecord> rec{new PpuFieldRecord};
  titletest::FieldPicture pic;
  LayerGameState game{};
  LayerSettings set{};
  uint32_t frame = 500;
  // Spoils the next field after it was pictured (that field is not expected to build).
  void (*spoil)(PpuFieldRecord* rec, titletest::FieldPicture* pic) = nullptr;
  explicit Airship(int ease) {
    set = titletest::all_on_settings(ease);
    layers_reset_for_test(1);
  }
  ~Airship() { layers_reset_for_test(-1); }
  void table(int z0, int step) {
    for (int j = 0; j < 224; j++) game.zoom[j] = uint16_t(z0 - step * j);
  }
  // A field whose line j has scale (curve(j) - 256) * P / 64 + 256 (+ bump on one line).
  const Mode7Present& field(double P, bool fixed, int first_visible = 0, int bump_line = -1, int bump = 0,
                           bool bump_without_bg1 = false) {
    titletest::make_mode1_record(rec.get(), 70, 0, 0, 0, 0);
    rec->frame = frame++;
    rec->visible_lines = 0;
    for (int j = 0; j < 224; j++) {
      PpuLineRecord& l = rec->lines[j];
      const double curve = fixed ? titletest::fixed_zoom_curve(j) : game.zoom[j];
      l.bgmode = 7;
      l.m7[0] = l.m7[3] = int16_t(std::lround((curve - 256) * P / 64 + 256) + (j == bump_line ? bump : 0));
      l.m7[4] = 300, l.m7[5] = 112, l.m7[6] = 200, l.m7[7] = 40;
      l.tm = j == bump_line && bump_without_bg1 ? 0x10 : 0x11;
      if (j < first_visible) l.inidisp = 0x80;
      else rec->visible_lines++;
    }
    titletest::picture_record(rec.get(), &pic);
    const bool spoilt = spoil != nullptr;
    if (spoil) spoil(rec.get(), &pic), spoil = nullptr;
    titletest::StderrCapture err;
    layers_build_field(0, rec.get(), set, game);
    EXPECT_EQ(layer_slot(0)->present.valid, spoilt ? 0 : 1) << err.text();
    return layer_slot(0)->present.m7;
  }
};

TEST(LayerAirship, ZoomIsRecognisedAgainstTheTableOrTheFixedCurve) {
  struct Case {
    const char* name;
    int z0, step;
    bool fixed;
    double P;
    int first_visible, bump;
    bool valid;
    bool bump_without_bg1 = false;
  };
  const Case cases[] = {
      {"falling table", 1200, 4, false, 32, 0, 0, true},
      {"table from 400: the fixed curve", 400, 0, true, 20, 0, 0, true},
      {"table from 4000: the fixed curve", 4000, 10, true, 20, 0, 0, true},
      {"table of zeros: the fixed curve", 0, 0, true, 20, 0, 0, true},
      {"a line 10 away", 1200, 4, false, 32, 0, 10, true},
      {"a line 11 away", 1200, 4, false, 32, 0, 11, false},
      {"first visible line 3", 1200, 4, false, 32, 3, 0, false},
      {"first visible line 2", 1200, 4, false, 32, 2, 0, true},
      {"a line without BG1 11 away", 1200, 4, false, 32, 0, 11, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Airship run(0);
    run.table(c.z0, c.step);
    const Mode7Present& m = run.field(c.P, c.fixed, c.first_visible, 150, c.bump, c.bump_without_bg1);
    EXPECT_EQ(m.airship, 1);
    EXPECT_EQ(m.zoom_valid, c.valid ? 1 : 0);
    if (c.valid) {
      const int s = run.rec->lines[c.first_visible].m7[0];
      const double span = (c.z0 >= 401 && c.z0 <= 3999) ? c.z0 - 256 : 512;
      EXPECT_NEAR(m.zoom_raw, (s - 256) * 64 / span, 1e-9);
      const double curve = c.fixed ? titletest::fixed_zoom_curve(100) : run.game.zoom[100];
      EXPECT_NEAR(m.scale_now[100], (curve - 256) * m.zoom_eased / 64 + 256, 0.05);
    } else {
      // Without a zoom state every line's own scale is shown (smoothed within 6).
      EXPECT_NEAR(m.scale_now[100], run.rec->lines[100].m7[0], 6.0);
    }
  }
}

TEST(LayerAirship, ZoomEasingFollowsTheModel) {
  for (int level = 0; level <= 2; level++) {
    SCOPED_TRACE(level);
    Airship run(level);
    run.table(1200, 4);
    // The first airship field takes its zoom level at once.
    const double start = run.field(10, false).zoom_raw;
    ASSERT_NEAR(run.field(10, false).zoom_eased, start, 1e-9);
    double target = start, eased = start, speed = 0;
    const double a = level == 1 ? 0.25 : 0.125;
    for (int f = 0; f < 40; f++) {
      const double P = f < 25 ? 40 : 10;  // a jump up, later a jump down
      const Mode7Present& m = run.field(P, false);
      // The recognised level rounds with the scales; the model starts from it.
      const double raw = m.zoom_raw;
      target += std::max(-1.0, std::min(1.0, raw - target));
      if (level == 0) {
        eased = target;
      } else {
        const double d = target - eased;
        double v = (std::sqrt(8 * std::fabs(d) / a + 1) - 1) * a / 2 * (d < 0 ? -1 : 1);
        v = std::max(speed - a, std::min(speed + a, v));
        if (std::fabs(d) <= a && std::fabs(speed) <= a) v = d;
        speed = v;
        eased += v;
        if (eased < 0) eased = 0, speed = 0;
      }
      ASSERT_EQ(m.zoom_valid, 1) << "field " << f;
      EXPECT_NEAR(m.zoom_eased, eased, 1e-9) << "field " << f;
    }
  }
}

// A landing (a flat field going on from the airship view while its zoom eases
// out) keeps the rules of every airship field: lines in forced blank or without
// BG1 get no scale, and a first visible line below line 2 ends the easing.
TEST(LayerAirship, ALandingFieldKeepsTheLineRules) {
  struct Case {
    const char* name;
    int first_visible, line_without_bg1;
    bool eases;
  } const cases[] = {
      {"a line without BG1", 0, 150, true},
      {"first visible line 2", 2, -1, true},
      {"first visible line 3", 3, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Airship run(2);
    run.table(1200, 4);
    for (int f = 0; f < 6; f++) run.field(40, false);
    const Mode7Present& m = run.field(0, false, c.first_visible, c.line_without_bg1, 0, c.line_without_bg1 >= 0);
    ASSERT_EQ(m.airship, 1) << "the flat field goes on as the airship view";
    EXPECT_EQ(m.zoom_valid, c.eases ? 1 : 0);
    if (c.eases) EXPECT_GT(m.zoom_eased, 0.02);
    const uint16_t* scales = layer_slot(0)->m7_scales[0];
    for (int i = 0; i < c.first_visible; i++) {
      EXPECT_EQ(m.scale_now[i], 0.0f) << "line " << i;
      EXPECT_EQ(scales[i], 0) << "line " << i;
    }
    if (c.line_without_bg1 >= 0) {
      EXPECT_EQ(m.scale_now[c.line_without_bg1], 0.0f);
      EXPECT_EQ(scales[c.line_without_bg1], 0);
      EXPECT_GT(scales[c.line_without_bg1 - 1], 0);
    }
  }
}

// Taking off: the first airship field after a flat one takes the flat field's
// scales as the previous picture's, scale 1 on its mode 7 lines and none on
// lines that were blank.
TEST(LayerAirship, TakingOffFromAFlatFieldKeepsItsBlankLinesUnscaled) {
  Airship run(2);
  run.table(1200, 4);
  ASSERT_EQ(run.field(0, false, 3).airship, 0) << "a flat field of its own";
  const Mode7Present& m = run.field(30, false);
  ASSERT_EQ(m.airship, 1);
  const uint16_t* prev = layer_slot(0)->m7_scales[1];
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(m.scale_prev[i], 0.0f) << "line " << i;
    EXPECT_EQ(prev[i], 0) << "line " << i;
  }
  EXPECT_EQ(m.scale_prev[100], 256.0f);
  EXPECT_EQ(prev[100], 4096);
}

// The airship view goes on only from an exact field: after a WRONG field, a
// refused one or one without picture the next airship field starts afresh
// (its zoom taken at once, no previous airship field, its own scales as the
// previous picture's).
TEST(LayerAirship, StateGoesOnOnlyFromExactFields) {
  struct Case {
    const char* name;
    void (*spoil)(PpuFieldRecord* rec, titletest::FieldPicture* pic);
  } cases[] = {
      {"WRONG", [](PpuFieldRecord*, titletest::FieldPicture* pic) { pic->pixels[100 * 256 + 100] ^= 0xFFFFFF; }},
      {"refused", [](PpuFieldRecord* rec, titletest::FieldPicture*) { rec->lines[50].mosaic = 0x11; }},
      {"without picture", [](PpuFieldRecord* rec, titletest::FieldPicture*) { rec->picture = nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Airship run(2);
    run.table(1200, 4);
    run.field(10, false);
    ASSERT_EQ(run.field(10, false).prev_airship, 1);
    run.spoil = c.spoil;
    run.field(30, false);
    const Mode7Present& m = run.field(40, false);
    ASSERT_EQ(m.zoom_valid, 1);
    EXPECT_NEAR(m.zoom_eased, m.zoom_raw, 1e-9);
    EXPECT_EQ(m.prev_airship, 0);
    for (int i = 0; i < 224; i += 37) EXPECT_EQ(m.scale_prev[i], m.scale_now[i]) << "line " << i;
  }
}

}  // namespace

namespace {

// A mode 7 field built on slot 0; true when it came out exact.
bool build_mode7(PpuFieldRecord* rec, titletest::FieldPicture* pic, const LayerGameState& game) {
  titletest::picture_record(rec, pic);
  titletest::StderrCapture err;
  layers_build_field(0, rec, titletest::all_on_settings(), game);
  return layer_slot(0)->present.valid != 0;
}

// BG1 of a mode 7 field is drawn in its CGRAM colours: fixed-colour math on it
// is not baked into the plane, so such a field does not match the PPU's picture
// and is shown as the plain picture.
TEST(LayerAirship, ModeSevenBg1IsDrawnInItsOwnColours) {
  struct Case {
    const char* name;
    bool flat, math;
  };
  const Case cases[] = {{"flat", true, false}, {"flat, fixed colour added", true, true},
                        {"airship", false, false}, {"airship, fixed colour added", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    std::unique_ptr<PpuFieldRecord> rec(new PpuFieldRecord);
    titletest::FieldPicture pic;
    titletest::make_airship_record(rec.get(), 27, 300);
    for (PpuLineRecord& l : rec->lines) {
      if (c.flat) l.m7[0] = l.m7[3] = 256;
      if (c.math) l.cgadsub = 0x01, l.fixed_colour = 0x0C63;
    }
    EXPECT_EQ(build_mode7(rec.get(), &pic, LayerGameState{}), !c.math);
    EXPECT_EQ(g_layer_counters.wrong, c.math ? 1u : 0u);
    EXPECT_EQ(g_layer_counters.refused[REFUSE_COLOUR_MATH], 0u);
    const LayerEntry* row = layer_slot(0)->bg[0].e[100 + kMargin] + kMargin;
    LayerEntry want[256];
    const PpuLineRecord& l = rec->lines[100];
    mode7_render_line(rec->vram, rec->cgram, 101, l.m7[0], l.m7[6], l.m7[7], l.m7[4], l.m7[5], 0, 0, want);
    for (int x = 0; x < 256; x++) ASSERT_EQ(row[x].colour, want[x].colour) << x;
  }
}

// Scroll minus centre is clipped as the console's PPU clips it (sign from bit
// 13, -1024..1023), not to 10 bits: a scroll 700 pixels right of the centre
// lands the lines where the PPU's picture has them, and the field is exact.
TEST(LayerAirship, LinePositionsFollowTheConsolesScrollClip) {
  for (int offset : {-100, 700, -900}) {
    SCOPED_TRACE(offset);
    layers_reset_for_test(1);
    std::unique_ptr<PpuFieldRecord> rec(new PpuFieldRecord);
    titletest::FieldPicture pic;
    titletest::make_airship_record(rec.get(), 31, 300);
    for (PpuLineRecord& l : rec->lines) l.m7[6] = int16_t(300 + offset);
    EXPECT_TRUE(build_mode7(rec.get(), &pic, LayerGameState{}));
    EXPECT_EQ(g_layer_counters.wrong, 0u);
  }
  layers_reset_for_test(-1);
}

// The centre's step from one field to the next is 10-bit signed: a centre that
// wraps from the map's right end to its left moves 4 pixels, and the camera
// smooths that step like any other.
TEST(LayerAirship, CentreWrappingRoundTheMapIsASmallStep) {
  layers_reset_for_test(1);
  std::unique_ptr<PpuFieldRecord> rec(new PpuFieldRecord);
  titletest::FieldPicture pic;
  const int centres[] = {1014, 1018, 2};
  for (int f = 0; f < 3; f++) {
    titletest::make_airship_record(rec.get(), 32, centres[f]);
    rec->frame = uint32_t(32 + f);
    ASSERT_TRUE(build_mode7(rec.get(), &pic, LayerGameState{}));
  }
  const Mode7Present& m = layer_slot(0)->present.m7;
  ASSERT_TRUE(m.airship && m.prev_airship);
  EXPECT_EQ(m.step_x, 8);
  EXPECT_NE(m.offset_x, 0.0) << "the camera smooths the step";
  // The flight's own largest move is the slot's, for still softening: BG1
  // keeps no one scroll here, so the camera of the other views never moves.
  EXPECT_GT(layer_slot(0)->present.max_move, 0.0f);
  layers_reset_for_test(-1);
}

// A zoom of the whole map (one scale on every line, as in transitions) keeps
// its sprites in group 0, without steps or lags, however they move.
TEST(LayerAirship, UniformZoomKeepsTheSpritesInGroupZero) {
  layers_reset_for_test(1);
  std::unique_ptr<PpuFieldRecord> rec(new PpuFieldRecord);
  titletest::FieldPicture pic;
  const int moving[] = {5, 40, 70};
  for (int f = 0; f < 3; f++) {
    titletest::make_airship_record(rec.get(), 28, 300 + 2 * f);
    rec->frame = uint32_t(28 + f);
    for (PpuLineRecord& l : rec->lines) l.m7[0] = l.m7[3] = 400;
    memset(rec->oam_high, 0, sizeof rec->oam_high);
    for (int i = 0; i < 128; i++) rec->oam[4 * i] = 0, rec->oam[4 * i + 1] = 240;
    for (int k = 0; k < 3; k++) rec->oam[4 * moving[k]] = uint8_t(30 + 60 * k + (k + 1) * f), rec->oam[4 * moving[k] + 1] = 100;
    ASSERT_TRUE(build_mode7(rec.get(), &pic, LayerGameState{}));
  }
  const SlotPresent& p = layer_slot(0)->present;
  ASSERT_TRUE(p.m7.airship && p.m7.uniform);
  EXPECT_EQ(p.group_count, 1);
  for (int i : moving) EXPECT_EQ(layers_sprite_group(i), 0) << i;
  EXPECT_EQ(p.group[0].lag_x, 0.0f);
  EXPECT_EQ(p.group[0].dx, 0);
  // One visible line of another scale, even without BG1, makes the zoom not uniform.
  rec->frame++;
  rec->lines[150].tm = 0x10, rec->lines[150].m7[0] = rec->lines[150].m7[3] = 300;
  ASSERT_TRUE(build_mode7(rec.get(), &pic, LayerGameState{}));
  EXPECT_TRUE(p.m7.airship);
  EXPECT_FALSE(p.m7.uniform);
  layers_reset_for_test(-1);
}

// A zoom of the whole map takes the previous field's scales as the previous
// picture's only while line 112's scale changed by at most a factor 1.5: a line
// 112 without BG1 in both fields is unchanged, one that gains or loses BG1 is not.
TEST(LayerAirship, UniformZoomTakesThePreviousScalesWhileLine112ChangesLittle) {
  struct Case {
    const char* name;
    int first, second;
    bool first_112, second_112;  // line 112 shows BG1
    bool previous;
  };
  const Case cases[] = {
      {"line 112 without BG1 in both", 400, 420, false, false, true},
      {"a factor 1.5", 400, 600, true, true, true},
      {"more than a factor 1.5", 400, 601, true, true, false},
      {"line 112 loses BG1", 400, 420, true, false, false},
      {"line 112 gains BG1", 400, 420, false, true, false},
  };
  std::unique_ptr<PpuFieldRecord> rec(new PpuFieldRecord);
  titletest::FieldPicture pic;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layers_reset_for_test(1);
    for (int f = 0; f < 2; f++) {
      titletest::make_airship_record(rec.get(), 33, 300);
      rec->frame = uint32_t(33 + f);
      for (PpuLineRecord& l : rec->lines) l.m7[0] = l.m7[3] = int16_t(f ? c.second : c.first);
      if (!(f ? c.second_112 : c.first_112)) rec->lines[112].tm = 0x10;
      ASSERT_TRUE(build_mode7(rec.get(), &pic, LayerGameState{}));
    }
    const Mode7Present& m = layer_slot(0)->present.m7;
    ASSERT_TRUE(m.airship && m.uniform);
    EXPECT_EQ(m.scale_prev[100], float(c.previous ? c.first : c.second));
  }
  layers_reset_for_test(-1);
}

// The airship view on the CPU (SWS_AIR_GPU=0) draws each line at the field's
// own scale and places the sprites by those scales: at the field itself the
// view is BG1 as built, and a sprite of its own stays where the field has it
// at every in-between position.
TEST(LayerAirship, CpuViewUsesTheLinesOwnScales) {
  titletest::EnvScope env{{"SWS_AIR_GPU", "0"}};
  layers_reset_for_test(1);
  layers_present_reset_for_test();
  std::unique_ptr<PpuFieldRecord> rec(new PpuFieldRecord);
  titletest::FieldPicture pic;
  for (int f = 0; f < 2; f++) {
    titletest::make_airship_record(rec.get(), 29, 300);
    rec->frame = uint32_t(29 + f);
    // A curved scale per line that the smoothing does not give back exactly,
    // different in the second field.
    for (int i = 0; i < 224; i++) rec->lines[i].m7[0] = rec->lines[i].m7[3] = int16_t(1200 - 20 * f - 4 * i + i * i / 100);
    memset(rec->oam_high, 0, sizeof rec->oam_high);
    for (int i = 0; i < 128; i++) rec->oam[4 * i] = 0, rec->oam[4 * i + 1] = 240;
    rec->oam[4 * 40] = 20, rec->oam[4 * 40 + 1] = 150;
    ASSERT_TRUE(build_mode7(rec.get(), &pic, LayerGameState{}));
  }
  const SlotPresent& p = layer_slot(0)->present;
  ASSERT_TRUE(p.m7.airship && p.m7.prev_airship);
  ASSERT_NE(p.m7.scale_now[100], float(rec->lines[100].m7[0])) << "the smoothed scale is not the line's own";
  const int g = layers_sprite_group(40);
  ASSERT_GT(g, 0);
  ASSERT_TRUE(p.group[g].airship);
  titletest::StderrCapture err;
  for (double t : {1.0, 0.5}) {
    SCOPED_TRACE(t);
    const GpuLayerFrame* f = layers_compose_frame(0, t, 2);
    const GpuLayer *view = nullptr, *sprite = nullptr;
    for (uint32_t i = 0; i < f->layer_count; i++) {
      if (f->layers[i].kind == GPU_LAYER_COLOUR && f->layers[i].slot == 1) view = &f->layers[i];
      if (f->layers[i].slot == uint32_t(8 + g)) sprite = &f->layers[i];
    }
    ASSERT_NE(view, nullptr);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->origin_x, to_output_pixels(p.group[g].cx - p.group[g].size / 2.0, 2));
    EXPECT_EQ(sprite->origin_y, to_output_pixels(p.group[g].cy - p.group[g].size / 2.0, 2));
    if (t == 1.0) {
      const LayerEntry* px = static_cast<const LayerEntry*>(view->pixels);
      long differing = 0;
      for (int line = 0; line < 224; line++)
        differing += memcmp(px + size_t(line) * 256, layer_slot(0)->bg[0].e[line + kMargin] + kMargin, 256 * sizeof(LayerEntry)) != 0;
      EXPECT_EQ(differing, 0);
    }
  }
  layers_present_reset_for_test();
  layers_reset_for_test(-1);
}

}  // namespace
