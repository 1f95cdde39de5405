// The host sample mixer: up to 64 registered PCM samples and 8 voices with
// volume, pitch and looping, mixed on top of the console's output.
#pragma once
#include <cstdint>

int32_t sample_mixer_register(const int16_t* data, uint32_t frames, uint32_t rate, uint32_t channels);
void sample_mixer_unregister(int32_t handle);
int32_t sample_mixer_play(int32_t sample, int32_t volume);
bool sample_mixer_play_ok(int32_t sample, int32_t volume);
int32_t sample_mixer_play_looped(int32_t sample, int32_t volume, uint32_t loop_start, uint32_t loop_end);
bool sample_mixer_set_volume(int32_t voice, int32_t volume);
bool sample_mixer_set_pitch(int32_t voice, int32_t pitch);
bool sample_mixer_stop(int32_t voice);
bool sample_mixer_is_playing(int32_t voice);
void sample_mixer_stop_all();
uint64_t sample_mixer_stop_all_count();
void sample_mixer_mix(int16_t* out, int frames, int rate, int channels);
uint64_t sample_mixer_pool_bytes();
