// Glide, steady camera and calm shake against a small double-precision model
// of their formulas: fields with chosen BG steps go through the builder and
// the present record is compared with the model field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "layer_fields.h"
#include "src/title/layer_build.h"
#include "src/title/layer_state.h"
#include "title_env.h"

namespace {

// The steady camera of one axis as the formulas give it.
struct CameraModel {
  int level;
  double c = 0, w = 0, remembered = 0, accel = 0;
  bool active = false;
  void step(int s, bool moving) {
    if (!moving) {
      c = w = 0, active = false;
      return;
    }
    if (!active) c = 0;
    active = true;
    if (level == 0) {
      if (s) {
        c = std::clamp(c - s * 0.125, -1.0, 1.0);
        remembered = std::abs(s);
      } else {
        const double by = remembered > 0 ? remembered : 1;
        c = std::fabs(c) <= by ? 0 : c - (c > 0 ? by : -by);
        remembered = 0;
      }
      return;
    }
    const double L = level == 1 ? 7 : 12, u0 = level == 1 ? 0.125 : 0.0625;
    const double h = std::abs(s);
    if (h) accel = h * h / (2 * (L - 1) - h);
    else if (w == 0) accel = 0;
    const bool stepped = accel > u0;
    const double a = stepped ? accel : u0;
    const double F = c - s, G = std::fabs(F);
    double e = stepped ? (std::sqrt(8 * G / a + 1) - 1) * a / 2 : (G <= 1e-6 ? 0 : std::sqrt(2 * a * G));
    if (F > 0) e = -e;
    const double lim = e * w < 0 ? 4 * a : a;
    w += std::clamp(e - w, -lim, lim);
    if (stepped && a >= G && a * 1.001 >= std::fabs(w)) w = -F;
    double n = std::clamp(F + w, -L, L);
    if (std::fabs(n) < 1.0 / 64 && a * 1.001 > std::fabs(w)) w = 0, n = 0;
    c = n;
  }
};

struct GlideRun {
  std::unique_ptr<PpuFieldRecord> rec{new PpuFieldRecord};
  titletest::FieldPicture pic;
  LayerGameState game{};
  LayerSettings set{};
  uint32_t frame = 100;
  explicit GlideRun(int ease, bool battle = false) : battle_(battle) {
    set = titletest::all_on_settings(ease);
    layers_reset_for_test(1);
  }
  ~GlideRun() { layers_reset_for_test(-1); }
  const SlotPresent& field(int h1, int h2) {
    titletest::make_mode1_record(rec.get(), 31, h1 & 0x3FF, 0, h2 & 0x3FF, 0);
    if (battle_)
      for (PpuLineRecord& l : rec->lines) l.tm |= 0x08;  // BG4 on the main screen: a battle field
    rec->frame = frame++;
    titletest::picture_record(rec.get(), &pic);
    titletest::StderrCapture err;
    layers_build_field(0, rec.get(), set, game);
    EXPECT_TRUE(layer_slot(0)->present.valid) << err.text();
    return layer_slot(0)->present;
  }
  bool battle_;
};

TEST(LayerGlide, SteadyCameraFollowsTheModelAtEveryLevel) {
  const int steps[] = {4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 9, 3, 3, 3, -2, -2, 0, 0, 0, 8, 8, 1, 0, 0, 0, 0};
  for (int level = 0; level <= 2; level++) {
    SCOPED_TRACE(level);
    GlideRun run(level);
    CameraModel model{level};
    int h = 200;
    run.field(h, 0);
    for (int s : steps) {
      h += s;
      const SlotPresent& p = run.field(h, 0);
      model.step(s, std::abs(s) <= 8);
      EXPECT_NEAR(p.cam_x, model.c, 1e-4) << "after a step of " << s;
      EXPECT_EQ(p.steady_active, std::abs(s) <= 8 ? 1 : 0);
      EXPECT_EQ(p.bg[0].dx, std::abs(s) <= 8 ? s : 0);
    }
  }
}

TEST(LayerGlide, RhythmSpreadsAnObjectsStepsOverItsInterval) {
  GlideRun run(2);
  // BG2 steps 3 pixels every third field while the camera stands still.
  int h2 = 0;
  run.field(0, h2);
  std::vector<float> lags;
  for (int f = 1; f <= 15; f++) {
    if (f % 3 == 0) h2 += 3;
    lags.push_back(run.field(0, h2).bg[1].lag_x);
  }
  // First two steps: no rhythm yet (speed 3.25 takes the whole step at once);
  // from the third the step is spread: -3 + 1, then 1 a field back to 0.
  const std::vector<float> want = {0, 0, 0, 0, 0, 0, 0, 0, -2, -1, 0, -2, -1, 0, -2};
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(lags[i], want[i], 1e-6) << "field " << i + 1;
}

TEST(LayerGlide, BattleShakeIsHeldTwelveFields) {
  GlideRun run(2, true);
  int h2 = 0;
  run.field(0, h2);
  // Shake BG2 by 2 pixels back and forth, then leave it; the shown position
  // (scroll plus lag) stays put during the hold.
  const int moves[] = {2, -2, 2, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  int fields_since_shake = 0;
  for (int m : moves) {
    h2 += m;
    const SlotPresent& p = run.field(0, h2);
    if (std::abs(m) >= 2) fields_since_shake = 0;
    else fields_since_shake++;
    if (fields_since_shake < 12) EXPECT_NEAR(h2 + p.bg[1].lag_x, 0.0, 1e-6) << "hold " << fields_since_shake;
  }
  EXPECT_EQ(g_layer_counters.shakes, 4u);
  // After the hold a one-pixel step is shown (no lag).
  EXPECT_NEAR(run.field(0, h2 + 1).bg[1].lag_x, 0.0, 1e-6);
}

// The second pass counts the lines whose BG2 H scroll is a small wave offset,
// forced-blank lines among them: more than 63 put the background back.
TEST(LayerGlide, CalmShakeCountsWaveLinesVisibleOrNot) {
  struct Case {
    const char* name;
    int visible, blank;  // lines with BG2 H scroll -3 (0x3FD): visible ones, then forced-blank ones
    uint64_t put_back;
  };
  const Case cases[] = {{"63 visible lines", 63, 0, 0}, {"64 visible lines", 64, 0, 1}, {"60 visible and 4 blank", 60, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlideRun run(0, true);
    titletest::make_mode1_record(run.rec.get(), 32, 0, 0, 0, 0);
    for (PpuLineRecord& l : run.rec->lines) l.tm |= 0x08;
    for (int i = 0; i < c.visible + c.blank; i++) {
      PpuLineRecord& l = run.rec->lines[100 + i];
      l.hofs[1] = 0x3FD;
      if (i >= c.visible) l.inidisp = 0x80, run.rec->visible_lines--;
    }
    titletest::picture_record(run.rec.get(), &run.pic);
    titletest::StderrCapture err;
    layers_build_field(0, run.rec.get(), run.set, run.game);
    ASSERT_TRUE(layer_slot(0)->present.valid) << err.text();
    EXPECT_EQ(g_layer_counters.shake_fields, c.put_back);
  }
}

}  // namespace
