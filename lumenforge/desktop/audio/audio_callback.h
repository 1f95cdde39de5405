// The desktop audio callback: SDL pulls device samples on its audio thread; the
// callback renders them in blocks from the S-DSP output ring, holds back until
// enough sound is queued, plays silence while it is not, and applies the
// master volume. Also the master volume setting and the device pause switch.
#pragma once
#include <cstdint>

struct SDL_AudioStream;

// Frames per block at a device rate: rate / 60 rounded to the nearest frame.
int audio_block_frames(int rate);

// Prepares the callback for a stream at `rate` Hz, 2 channels (allocates the
// zeroed block). False when the block cannot be allocated.
bool desktop_audio_open(SDL_AudioStream* stream, int rate);
// Frees the callback's buffers and forgets the stream.
void desktop_audio_close(void);

// SDL's stream callback: produces exactly additional_bytes bytes.
void desktop_audio_callback(void* user, SDL_AudioStream* stream, int additional_bytes, int total_bytes);
// The same fill into a caller's buffer (the callback's body without SDL's stream).
// Takes the machine mutex for the whole fill. Returns false when it produced nothing.
bool desktop_audio_fill(uint8_t* out, int bytes);

// Under the machine mutex: drop what is left of the current block and wait for the
// start threshold again; then clear the SDL stream (when one is open).
void desktop_audio_flush(void);

// Volume 0..100 and its mixing scale (128 at 100).
void volume_scale_update(void);
void volume_step(int steps);
int volume_mixing_scale(void);
void audio_device_pause(bool paused);

// Callback statistics and state (tests, diagnostics).
struct DesktopAudioStats {
  uint64_t calls;
  uint64_t blocks_rendered;
  uint64_t blocks_silent;
  bool rendering;
};
void desktop_audio_stats(DesktopAudioStats* out);

// The ring's fill level in frames (the machine's S-DSP; 0 without one). Tests may
// replace the level query and the block renderer (null restores the defaults).
void desktop_audio_set_sources(uint32_t (*level)(void), void (*render)(int16_t* out, int frames, int channels));
