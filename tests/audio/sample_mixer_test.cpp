// The host sample mixer: handles, voice stealing, the pool limit, pitch and
// looping, and mixing into the output block.
#include <gtest/gtest.h>

#include <vector>

#include "lumenforge/audio/sample_mixer.h"

namespace {

// Checks the sample mixer's plain function calls by exact output values: register PCM data, play
// it to get a voice handle, mix into a caller's buffer, compare. Voices and samples live outside
// any object and outlast a test, so each test holds a rig that stops all voices on entry and, on
// exit, stops them again before unregistering the samples it added. The valid mixes run at the
// sample's own rate, so at normal pitch output frame k reads source frame k.
struct MixerRig {
  std::vector<int32_t> samples;
  MixerRig() { sample_mixer_stop_all(); }
  ~MixerRig() {
    sample_mixer_stop_all();
    for (int32_t h : samples) sample_mixer_unregister(h);
  }
  int32_t add(const std::vector<int16_t>& data, uint32_t rate, uint32_t channels) {
    // The mixer counts frames, not values: 128 interleaved stereo values register as 64 frames.
    int32_t h = sample_mixer_register(data.data(), uint32_t(data.size() / channels), rate, channels);
    if (h) samples.push_back(h);
    return h;
  }
};

// Each value gives away its source position, so a mixed sample shows which frame was read; n *
// step has to fit in 16 bits.
std::vector<int16_t> ramp(int n, int step) {
  std::vector<int16_t> v;
  for (int k = 0; k < n; k++) v.push_back(int16_t(k * step));
  return v;
}

TEST(SampleMixer, RegisterChecksArguments) {
  MixerRig r;
  std::vector<int16_t> d(100, 1);
  EXPECT_EQ(sample_mixer_register(nullptr, 10, 32000, 1), 0);
  EXPECT_EQ(sample_mixer_register(d.data(), 0, 32000, 1), 0);
  EXPECT_EQ(sample_mixer_register(d.data(), 10, 7999, 1), 0);
  EXPECT_EQ(sample_mixer_register(d.data(), 10, 192001, 1), 0);
  EXPECT_EQ(sample_mixer_register(d.data(), 10, 32000, 3), 0);
  EXPECT_GT(r.add(d, 32000, 2), 0);
}

TEST(SampleMixer, PoolLimitIs16MiB) {
  MixerRig r;
  // 8,388,600 samples take 16,777,200 bytes, 16 short of the limit; the 32 bytes of the small
  // sample no longer fit.
  std::vector<int16_t> big(8 * 1024 * 1024 - 8, 0);  // just under 16 MiB
  int32_t a = r.add(big, 44100, 1);
  ASSERT_GT(a, 0);
  std::vector<int16_t> small(16, 0);
  EXPECT_EQ(r.add(small, 44100, 1), 0);  // would pass the limit
  sample_mixer_unregister(a);
  // The handle is already unregistered, so the rig must not release it again.
  r.samples.clear();
  EXPECT_GT(r.add(small, 44100, 1), 0);  // the bytes came back
}

TEST(SampleMixer, NinthPlayStealsAtCursorAndOldHandleDies) {
  MixerRig r;
  int32_t s = r.add(ramp(1000, 1), 32000, 1);
  std::vector<int32_t> voices;
  for (int k = 0; k < 8; k++) voices.push_back(sample_mixer_play(s, 100));
  for (int32_t v : voices) ASSERT_TRUE(sample_mixer_is_playing(v));
  int32_t ninth = sample_mixer_play(s, 100);
  ASSERT_NE(ninth, 0);
  EXPECT_TRUE(sample_mixer_is_playing(ninth));
  EXPECT_FALSE(sample_mixer_is_playing(voices[0]));  // the voice at the cursor was replaced
  // The slot is busy again with the ninth play, yet the old handle must not reach it.
  EXPECT_FALSE(sample_mixer_set_volume(voices[0], 50));
  for (int k = 1; k < 8; k++) EXPECT_TRUE(sample_mixer_is_playing(voices[k]));
  // Handles from before stop_all are invalid afterwards.
  uint64_t count = sample_mixer_stop_all_count();
  sample_mixer_stop_all();
  EXPECT_EQ(sample_mixer_stop_all_count(), count + 1);
  for (int k = 1; k < 8; k++) EXPECT_FALSE(sample_mixer_is_playing(voices[k]));
  EXPECT_FALSE(sample_mixer_is_playing(ninth));
}

TEST(SampleMixer, PitchScalesSpeedAndIsClamped) {
  struct Case {
    int32_t pitch;
    int frames_per_output;  // source frames advanced per output frame, times 4 (= value step)
  };
  // Pitch 256 advances a quarter frame per output; on a ramp of step 4 that is 1, so output 1 lies
  // between source values 0 and 4 and needs interpolation.
  const Case cases[] = {{1024, 4}, {2048, 8}, {100, 1}, {9999, 16}};  // 100 -> 256, 9999 -> 4,096
  for (const Case& c : cases) {
    MixerRig r;
    int32_t s = r.add(ramp(4000, 4), 32000, 1);
    int32_t v = sample_mixer_play(s, 100);
    ASSERT_TRUE(sample_mixer_set_pitch(v, c.pitch));
    std::vector<int16_t> out(32, 0);
    sample_mixer_mix(out.data(), 32, 32000, 1);
    // Frame i reads source position i x pitch / 1024, whose value is 4 x position.
    for (int i = 0; i < 32; i++) EXPECT_EQ(out[i], i * c.frames_per_output) << "pitch " << c.pitch;
  }
}

TEST(SampleMixer, MixAddsWithVolumeAndClamps) {
  MixerRig r;
  std::vector<int16_t> stereo;
  for (int k = 0; k < 64; k++) {
    stereo.push_back(1000);
    stereo.push_back(-3000);
  }
  int32_t s = r.add(stereo, 48000, 2);
  int32_t v = sample_mixer_play(s, 50);
  ASSERT_NE(v, 0);
  std::vector<int16_t> out(16, 0);
  out[0] = 32500;
  sample_mixer_mix(out.data(), 8, 48000, 2);
  // Half volume adds 500 to 32500, and 33000 is clamped.
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -1500);
  EXPECT_EQ(out[2], 500);
  // A mono output gets the average of both channels once.
  std::vector<int16_t> mono(4, 0);
  sample_mixer_mix(mono.data(), 4, 48000, 1);
  EXPECT_EQ(mono[0], ((1000 - 3000) / 2) * 50 / 100);
  // Bad arguments mix nothing.
  std::vector<int16_t> keep(4, 7);
  sample_mixer_mix(keep.data(), 2, 7000, 2);
  sample_mixer_mix(keep.data(), 2, 48000, 3);
  // The voice still has 52 of its 64 frames left, so the untouched 7s come from the refused
  // arguments, not from a finished sample.
  EXPECT_EQ(keep, std::vector<int16_t>(4, 7));
}

TEST(SampleMixer, OneShotEndsAndLoopWraps) {
  MixerRig r;
  int32_t s = r.add(ramp(10, 100), 32000, 1);
  int32_t once = sample_mixer_play(s, 100);
  std::vector<int16_t> out(20, 0);
  sample_mixer_mix(out.data(), 20, 32000, 1);
  EXPECT_EQ(out[9], 900);
  EXPECT_EQ(out[10], 0);
  EXPECT_FALSE(sample_mixer_is_playing(once));

  EXPECT_EQ(sample_mixer_play_looped(s, 100, 5, 6), 0);  // a loop under 2 frames fails
  int32_t loop = sample_mixer_play_looped(s, 100, 4, 8);
  ASSERT_NE(loop, 0);
  std::vector<int16_t> lo(14, 0);
  sample_mixer_mix(lo.data(), 14, 32000, 1);
  // The loop end is exclusive: after frame 7 (700) the voice returns to frame 4 (400).
  const int16_t want[14] = {0, 100, 200, 300, 400, 500, 600, 700, 400, 500, 600, 700, 400, 500};
  for (int k = 0; k < 14; k++) EXPECT_EQ(lo[k], want[k]) << k;
  EXPECT_TRUE(sample_mixer_is_playing(loop));
}

}  // namespace
