/*
 * Feeds the SDL audio stream from one block of 16-bit stereo samples, about a sixtieth of a second
 * long. The callback has the fill copy from the block's cursor into a scratch buffer and hands
 * that to the stream. When the block is used up, the fill has it rendered anew or zeroed,
 * depending on how much sound is queued. The cursor, the rendering flag and the counters are
 * shared with flush and stats under the machine mutex, while the volume passes as an atomic. Until
 * open has allocated the block, the callback sends silence.
 */
#include "lumenforge/desktop/audio/audio_callback.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/machine/snes.h"

namespace {
constexpr int kChannels = 2;
constexpr uint32_t kStartLevel = 2135;  // frames queued before sound starts
constexpr uint32_t kStopLevel = 3;      // at or below this after a block, sound stops

SDL_AudioStream* g_stream = nullptr;
int16_t* g_block = nullptr;
int g_block_frames = 0;
size_t g_block_bytes = 0;
size_t g_cursor = 0;  // byte offset of the read cursor in the block
size_t g_end = 0;     // byte offset of the block's end (== cursor: used up)
bool g_rendering = false;
uint8_t* g_scratch = nullptr;
size_t g_scratch_size = 0;
std::atomic<int> g_first_call{0};
std::atomic<int> master_volume{128};  // the Volume setting as a mixing scale, 0..128
DesktopAudioStats g_stats;

uint32_t (*g_level_fn)(void) = nullptr;
void (*g_render_fn)(int16_t*, int, int) = nullptr;

uint32_t ring_level() {
  if (g_level_fn) return g_level_fn();
  if (!g_snes || !g_snes->apu || !g_snes->apu->dsp) return 0;
  return dsp_ring_available(g_snes->apu->dsp);
}

void render_block(int16_t* out, int frames) {
  if (g_render_fn)
    g_render_fn(out, frames, kChannels);
  else
    audio_render_output(out, frames, kChannels);
}

void refill_block() {
  uint32_t level = ring_level();
  // Two thresholds keep sound from flickering on and off: out of silence 2135 queued frames are
  // not enough and 2136 are, but once running, blocks are rendered until the level after one is 3
  // or less.
  if (g_rendering || level > kStartLevel) {
    g_rendering = true;
    render_block(g_block, g_block_frames);
    if (ring_level() <= kStopLevel) g_rendering = false;
    g_stats.blocks_rendered++;
  } else {
    memset(g_block, 0, g_block_bytes);
    audio_stats_underflow(level, (uint32_t)g_block_frames);
    g_stats.blocks_silent++;
  }
  g_cursor = 0;
  g_end = g_block_bytes;
}
}  // namespace

// 534/32040 is 1/60, and 16020 is half the divisor, which rounds: 11025 Hz gives 184 frames, 44100
// Hz gives 735.
int audio_block_frames(int rate) { return (rate * 534 + 16020) / 32040; }

bool desktop_audio_open(SDL_AudioStream* stream, int rate) {
  desktop_audio_close();
  int frames = audio_block_frames(rate);
  // A rate below 30 rounds to 0 frames, and with an empty block the fill loop would never advance.
  if (frames < 1) frames = 1;
  g_block = (int16_t*)calloc((size_t)frames * kChannels, sizeof(int16_t));
  if (!g_block) return false;
  g_stream = stream;
  g_block_frames = frames;
  g_block_bytes = (size_t)frames * kChannels * sizeof(int16_t);
  g_cursor = g_end = 0;
  g_rendering = false;
  g_stats = DesktopAudioStats{};
  return true;
}

void desktop_audio_close(void) {
  free(g_block);
  g_block = nullptr;
  free(g_scratch);
  g_scratch = nullptr;
  g_scratch_size = 0;
  g_block_frames = 0;
  g_block_bytes = 0;
  g_cursor = g_end = 0;
  g_rendering = false;
  g_stream = nullptr;
}

bool desktop_audio_fill(uint8_t* out, int bytes) {
  if (bytes <= 0 || !g_block) return false;
  machine_lock();
  g_stats.calls++;
  size_t wanted = (size_t)bytes;
  int scale = master_volume.load(std::memory_order_relaxed);
  // A request may span blocks: with 2940-byte blocks and a used-up cursor, 4096 bytes take one
  // whole block and 1156 bytes of the next, where the cursor stays for the next call.
  while (wanted > 0) {
    if (g_cursor >= g_end) refill_block();
    size_t n = g_end - g_cursor;
    if (n > wanted) n = wanted;
    const uint8_t* src = (const uint8_t*)g_block + g_cursor;
    if (scale == 128) {
      memcpy(out, src, n);
    } else {
      // SDL_MixAudio adds to what the destination holds, so it must start at zero.
      memset(out, 0, n);
      SDL_MixAudio(out, src, SDL_AUDIO_S16, (Uint32)n, (float)scale / 128.0f);
    }
    g_cursor += n;
    out += n;
    wanted -= n;
  }
  g_stats.rendering = g_rendering;
  machine_unlock();
  return true;
}

void desktop_audio_callback(void*, SDL_AudioStream* stream, int additional_bytes, int) {
  if (additional_bytes <= 0) return;
  if (g_scratch_size < (size_t)additional_bytes) {
    uint8_t* grown = (uint8_t*)realloc(g_scratch, (size_t)additional_bytes);
    if (!grown) return;
    g_scratch = grown;
    g_scratch_size = (size_t)additional_bytes;
  }
  int expected = 0;
  if (g_first_call.compare_exchange_strong(expected, 1)) host_log("first audio callback (len=%d)", additional_bytes);
  if (!desktop_audio_fill(g_scratch, additional_bytes)) {
    // No block yet (stream opened outside desktop_audio_open): play silence.
    memset(g_scratch, 0, (size_t)additional_bytes);
  }
  SDL_PutAudioStreamData(stream, g_scratch, additional_bytes);
}

void desktop_audio_flush(void) {
  machine_lock();
  g_cursor = g_end = 0;
  g_rendering = false;
  machine_unlock();
  // Done after the unlock: SDL runs the callback with the stream locked and the callback then
  // takes the machine mutex, so clearing under that mutex would take the two locks in opposite
  // orders and could deadlock.
  if (g_stream) SDL_ClearAudioStream(g_stream);
}

void volume_scale_update(void) {
  if (g_config.Volume < 0) g_config.Volume = 0;
  if (g_config.Volume > 100) g_config.Volume = 100;
  // Adding 50 rounds to the nearest step: volume 33 gives 4274 / 100 = 42, and 100 gives exactly
  // 128, the plain copy in the fill.
  master_volume.store((g_config.Volume * 128 + 50) / 100, std::memory_order_relaxed);
}

void volume_step(int steps) {
  long v = (long)g_config.Volume + 5L * steps;
  g_config.Volume = (int32_t)(v < 0 ? 0 : (v > 100 ? 100 : v));
  volume_scale_update();
  desktop_mark_settings_changed();
  osd_volume_show(g_config.Volume);
}

int volume_mixing_scale(void) { return master_volume.load(std::memory_order_relaxed); }

void audio_device_pause(bool paused) {
  if (!g_stream) return;
  if (paused)
    SDL_PauseAudioStreamDevice(g_stream);
  else
    SDL_ResumeAudioStreamDevice(g_stream);
}

void desktop_audio_stats(DesktopAudioStats* out) {
  if (!out) return;
  machine_lock();
  *out = g_stats;
  // The stored flag dates from the last fill; a flush since then clears only g_rendering.
  out->rendering = g_rendering;
  machine_unlock();
}

void desktop_audio_set_sources(uint32_t (*level)(void), void (*render)(int16_t*, int, int)) {
  g_level_fn = level;
  g_render_fn = render;
}
