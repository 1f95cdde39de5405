// The shadow mixer's verdicts, driven through its comparison step with
// synthetic hardware and shadow signals (one window = 65,536 samples).
#include <gtest/gtest.h>

#include <cmath>

#include "lumenforge/audio/shadow_mixer.h"

namespace {

constexpr int kWindowSamples = 65536;

// A slowly swelling tone: its level envelope varies across a window.
float tone(uint64_t k) {
  double env = 0.25 + 0.2 * std::sin(double(k) * 2 * M_PI / 30000.0);
  return float(env * std::sin(double(k) * 0.05));
}

struct Feed {
  uint64_t k = 0;
  void windows(ShadowMixer* m, int n, double shadow_scale, double hw_scale = 1.0) {
    for (int w = 0; w < n; w++)
      for (int s = 0; s < kWindowSamples; s++, k++) {
        float x = tone(k);
        shadow_mixer_compare(m, float(x * hw_scale), float(x * hw_scale), float(x * shadow_scale),
                             float(x * shadow_scale));
      }
  }
};

TEST(ShadowMixer, SilenceDecidesNothing) {
  ShadowMixer* m = shadow_mixer_create();
  Feed f;
  f.windows(m, 4, 1.0, 0.0);
  EXPECT_EQ(m->verified, 0);
  EXPECT_EQ(m->good_run, 0u);
  shadow_mixer_free(m);
}

TEST(ShadowMixer, FirstGoodWindowVerifies) {
  ShadowMixer* m = shadow_mixer_create();
  Feed f;
  f.windows(m, 1, 1.0);
  EXPECT_EQ(m->verified, 1);
  shadow_mixer_free(m);
}

TEST(ShadowMixer, ThreeBadWindowsDegradeAndTrustGetsSlower) {
  ShadowMixer* m = shadow_mixer_create();
  Feed f;
  f.windows(m, 1, 1.0);
  ASSERT_EQ(m->verified, 1);
  f.windows(m, 2, 0.1);  // level ratio far too low
  f.windows(m, 1, 1.0);  // a good one takes a strike back
  EXPECT_EQ(m->strikes, 1);
  f.windows(m, 1, 0.1);
  EXPECT_EQ(m->verified, 1);
  f.windows(m, 1, 0.1);  // third strike
  EXPECT_EQ(m->verified, 0);
  EXPECT_EQ(m->degradations, 1u);
  EXPECT_EQ(m->required_good, 2u);
  f.windows(m, 1, 1.0);
  EXPECT_EQ(m->verified, 0);
  f.windows(m, 1, 1.0);
  EXPECT_EQ(m->verified, 1);
  // Requirements double up to 16.
  for (uint32_t want : {4u, 8u, 16u, 16u}) {
    f.windows(m, 3, 0.1);
    EXPECT_EQ(m->required_good, want);
    f.windows(m, want, 1.0);
    EXPECT_EQ(m->verified, 1);
  }
  shadow_mixer_free(m);
}

TEST(ShadowMixer, StableDoubleLevelHalvesGainBeforeAnyVerdict) {
  ShadowMixer* m = shadow_mixer_create();
  Feed f;
  f.windows(m, 2, 2.0);
  EXPECT_EQ(m->calibrated, 0);
  EXPECT_EQ(m->verified, 0);
  f.windows(m, 1, 2.0);
  EXPECT_EQ(m->calibrated, 1);
  EXPECT_NEAR(m->gain, 0.5f, 0.01f);
  EXPECT_EQ(m->verified, 0);
  shadow_mixer_free(m);
}

}  // namespace
