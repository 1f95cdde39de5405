// The desktop audio callback: block rendering with its start and stop levels,
// silence and underflow counts, requests that end inside a block, the volume
// scale.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/audio/backpressure.h"
#include "support/rom_image.h"
#include "support/testdata.h"

namespace {

// A fake ring: render takes frames from the level and writes 1000 + block number.
uint32_t g_level = 0;
int g_blocks = 0;
uint32_t fake_level() { return g_level; }
void fake_render(int16_t* out, int frames, int channels) {
  g_blocks++;
  for (int i = 0; i < frames * channels; i++) out[i] = (int16_t)(1000 + g_blocks);
  g_level = g_level > (uint32_t)frames ? g_level - (uint32_t)frames : 0;
}

class AudioCallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_mutex_create());
    desktop_audio_set_sources(fake_level, fake_render);
    ASSERT_TRUE(desktop_audio_open(nullptr, 48000));
    g_level = 0;
    g_blocks = 0;
    g_config.Volume = 100;
    volume_scale_update();
  }
  void TearDown() override {
    desktop_audio_close();
    desktop_audio_set_sources(nullptr, nullptr);
    g_config.Volume = 100;
    volume_scale_update();
  }
  std::vector<int16_t> pull(int bytes) {
    std::vector<int16_t> out((size_t)bytes / 2, -1);
    EXPECT_TRUE(desktop_audio_fill((uint8_t*)out.data(), bytes));
    return out;
  }
};

TEST_F(AudioCallbackTest, BlockFramesRoundRateOverSixty) {
  struct {
    int rate, frames;
  } cases[] = {{48000, 800}, {44100, 735}, {32000, 533}, {11025, 184}};
  for (auto& c : cases) EXPECT_EQ(audio_block_frames(c.rate), c.frames) << c.rate;
}

// One 800-frame block (3,200 bytes) per step: the level before the step, and
// whether the block is rendered (its value) or silent.
TEST_F(AudioCallbackTest, StartAndStopLevels) {
  struct Step {
    uint32_t level;  // set before the step; UINT32_MAX keeps the fake ring's own level
    bool rendered;
    bool rendering_after;
  } steps[] = {
      {2135, false, false},       // at the start level: still silent
      {2136, true, true},         // above it: rendering starts (1,336 left)
      {UINT32_MAX, true, true},   // keeps rendering below the start level (536 left)
      {UINT32_MAX, true, false},  // this block empties the ring: off again
      {UINT32_MAX, false, false}, // silence
      {2000, false, false},       // after a pause only more than 2,135 restarts it
      {3000, true, true},
  };
  int blocks_before = 0;
  uint64_t silent = 0;
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; i++) {
    SCOPED_TRACE(i);
    if (steps[i].level != UINT32_MAX) g_level = steps[i].level;
    std::vector<int16_t> got = pull(3200);
    int16_t want = steps[i].rendered ? (int16_t)(1000 + blocks_before + 1) : 0;
    for (int16_t s : got) ASSERT_EQ(s, want);
    if (steps[i].rendered) blocks_before++;
    else silent++;
    DesktopAudioStats st;
    desktop_audio_stats(&st);
    EXPECT_EQ(st.rendering, steps[i].rendering_after);
    EXPECT_EQ(st.blocks_silent, silent);
  }
}

TEST_F(AudioCallbackTest, RequestsEndingInsideABlockContinueThere) {
  g_level = 5000;
  std::vector<int16_t> a = pull(1000);  // first 1,000 bytes of block 1
  for (int16_t s : a) ASSERT_EQ(s, 1001);
  EXPECT_EQ(g_blocks, 1);
  std::vector<int16_t> b = pull(2200);  // the remaining 2,200 bytes of block 1
  for (int16_t s : b) ASSERT_EQ(s, 1001);
  EXPECT_EQ(g_blocks, 1);
  std::vector<int16_t> c = pull(4);  // block 2 begins
  EXPECT_EQ(c[0], 1002);
  // A request spanning three blocks.
  std::vector<int16_t> d = pull(3196 + 3200 + 8);
  EXPECT_EQ(d.front(), 1002);
  EXPECT_EQ(d[1598 + 10], 1003);
  EXPECT_EQ(d.back(), 1004);
}

TEST_F(AudioCallbackTest, FlushDropsTheBlockAndWaitsForTheStartLevel) {
  g_level = 5000;
  pull(1000);
  desktop_audio_flush();
  g_level = 100;  // below the start level: silence, the rest of block 1 is gone
  std::vector<int16_t> a = pull(3200);
  for (int16_t s : a) ASSERT_EQ(s, 0);
}

TEST_F(AudioCallbackTest, VolumeScaleAndSteps) {
  struct {
    int volume, scale;
  } scales[] = {{100, 128}, {50, 64}, {1, 1}, {0, 0}, {150, 128}, {-4, 0}};
  for (auto& c : scales) {
    g_config.Volume = c.volume;
    volume_scale_update();
    EXPECT_EQ(volume_mixing_scale(), c.scale) << c.volume;
  }
  struct {
    int from, steps, to;
  } stepping[] = {{98, 1, 100}, {3, -1, 0}, {50, 2, 60}, {100, -20, 0}};
  for (auto& c : stepping) {
    g_config.Volume = c.from;
    volume_step(c.steps);
    EXPECT_EQ(g_config.Volume, c.to) << c.from << " " << c.steps;
  }
}

TEST_F(AudioCallbackTest, VolumeZeroIsSilentAndFullIsBitExact) {
  g_level = 9000;
  g_config.Volume = 0;
  volume_scale_update();
  for (int16_t s : pull(3200)) ASSERT_EQ(s, 0);
  g_config.Volume = 100;
  volume_scale_update();
  for (int16_t s : pull(3200)) ASSERT_EQ(s, 1002);
  g_config.Volume = 50;
  volume_scale_update();
  std::vector<int16_t> half = pull(3200);
  EXPECT_NEAR(half[0], 1003 / 2, 1);
}

}  // namespace
