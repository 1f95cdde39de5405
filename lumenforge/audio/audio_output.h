// The host audio output path: the bridge between the S-DSP's 32,040 Hz output
// ring (filled on the guest's thread) and the host device (drained on the audio
// thread). It resamples the ring to the device rate with a slowly adapting
// ratio, fades out and in around underruns, mixes MSU-1 audio and the host
// sample mixer in, suppresses audio during hidden frames, and runs the
// back-pressure hook. It also holds the DSP capture to a file.
#pragma once
#include <cstdint>

struct Dsp;

// The S-DSP whose ring the output path drains, as the machine hands it: the
// machine installs its source when it is created. Null (or a source returning
// null): no DSP, the output is silence.
void audio_output_set_dsp_source(Dsp* (*source)());
Dsp* audio_output_dsp();

void audio_set_output_rate(double hz);  // 8,000..192,000, else ignored
double audio_output_rate();
void audio_set_field_factor(int n);
int audio_field_factor();
int audio_current_factor();
uint32_t audio_buffer_target();
void audio_set_suppressed(bool flag);
bool audio_suppressed();
uint64_t audio_underrun_count();
// The back-pressure hook (the host's wait, audio_backpressure_wait) and its
// runner, which setting a hook installs on the machine mutex's outermost
// release: the runner calls the hook unless output is paused or suppressed.
void audio_backpressure_hook_set(void (*hook)());
void audio_backpressure_run();
// Fills out with frames interleaved stereo 16-bit frames from the output S-DSP.
void audio_render_output(int16_t* out, int frames, int channels);
// The same on a given S-DSP (null: silence through the fades).
void audio_render_output_from(Dsp* dsp, int16_t* out, int frames, int channels);
void audio_fade_reset();
void audio_resample(Dsp* dsp, int16_t* out, int n);
void audio_fade_apply(int16_t* out, int n);
void audio_ring_stash();
void audio_ring_unstash();
// Pause and resume (resume trims the ring and crossfades from the last frame).
void audio_output_pause(bool paused);
bool audio_output_paused();
// Clears the output state to its start values (tests; machine start-up).
void audio_output_reset_state();
bool audio_output_priming();

// DSP capture (LUMENFORGE_DSPOUT).
void dsp_capture_mark();
void dsp_capture();
// Machine epoch: changes on every reset and state load.
void audio_set_machine_epoch(uint64_t epoch);
uint64_t audio_machine_epoch();
// Capture target override (tests): a path, or null to read LUMENFORGE_DSPOUT.
void dsp_capture_set_path(const char* path);
// Closes the capture file (exit).
void dsp_capture_close();
