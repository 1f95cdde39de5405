// The S-DSP shadow mixer: an optional floating-point re-mix of the eight
// voices with cubic interpolation that replaces the dry mix only while it
// follows the console-accurate mix closely (LUMENFORGE_AUDIO_SHADOW).
#pragma once
#include <cstdint>

struct Dsp;

struct ShadowMixer {
  float level_hw_left, level_hw_right, level_shadow_left, level_shadow_right;
  float window_hw[1024][2];
  float window_shadow[1024][2];
  uint32_t window_index;
  uint32_t decimation;
  int32_t strikes;
  float gain;
  uint8_t calibrated;
  float calibration_ratios[3];
  uint32_t calibration_count;
  uint8_t verified;
  uint32_t required_good;
  uint32_t good_run;
  uint64_t degradations;
  char pending_message[160];
  int32_t enabled;
};

ShadowMixer* shadow_mixer_new();
// Creates one regardless of the environment (tests).
ShadowMixer* shadow_mixer_create();
void shadow_mixer_free(ShadowMixer* mixer);
void shadow_mixer_sample(ShadowMixer* mixer, const Dsp* dsp, int16_t left, int16_t right, int16_t* out_left,
                         int16_t* out_right);
// The comparison step alone, on frames scaled to full scale 1.
void shadow_mixer_compare(ShadowMixer* mixer, float hw_left, float hw_right, float shadow_left, float shadow_right);
