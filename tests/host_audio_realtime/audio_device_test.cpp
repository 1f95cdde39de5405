// A real machine whose output ring is drained by SDL's dummy audio device in
// real time while the back-pressure wait holds the ring within its bounds. The
// guest must keep up with the device, so these tests run alone (RUN_SERIAL).
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/backpressure.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/desktop/audio/audio_callback.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "support/rom_image.h"

namespace {

// The real ring, SDL's dummy audio device and the back-pressure wait over 600
// audio-paced frames.
TEST(AudioDevice, DummyDeviceDrainsTheRingWithinItsBounds) {
  // A CPU that never idles (it counts in work RAM), so every frame feeds the APU its full time.
  testsupport::RomImage image(testsupport::RomLayout::LoRom, 128 * 1024);
  image.put(0x8000, {0x78, 0x18, 0xFB, 0xE6, 0x10, 0x80, 0xFC});  // SEI CLC XCE; loop: INC $10; BRA loop
  image.set_reset(0x8000);
  image.finish();
  const std::vector<uint8_t>& rom = image.data;
  desktop_audio_set_sources(nullptr, nullptr);
  ASSERT_TRUE(machine_mutex_create());
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  ASSERT_TRUE(SDL_Init(SDL_INIT_AUDIO)) << SDL_GetError();
  // Under the beam scheduler the APU catches up at every frame boundary.
  game_info_bind(beam_game_info_build("test", "save"));
  ASSERT_NE(SnesInit((const uint8_t*)rom.data(), rom.size()), nullptr);
  beam_scheduler_reset();
  audio_output_reset_state();
  audio_set_output_rate(48000);
  audio_backpressure_hook_set(audio_backpressure_wait);
  g_config.Volume = 100;
  volume_scale_update();
  SDL_AudioSpec spec = {SDL_AUDIO_S16, 2, 48000};
  SDL_AudioStream* stream =
      SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, desktop_audio_callback, nullptr);
  ASSERT_NE(stream, nullptr) << SDL_GetError();
  ASSERT_TRUE(desktop_audio_open(stream, 48000));
  SDL_ResumeAudioStreamDevice(stream);
  uint32_t max_after_frame = 0, min_after_start = UINT32_MAX;
  for (int f = 0; f < 600; f++) {
    machine_set_audio_paced(true);
    machine_run_frame(0);
    machine_set_audio_paced(false);
    machine_lock();
    uint32_t level = dsp_ring_available(g_snes->apu->dsp);
    machine_unlock();
    if (level > max_after_frame) max_after_frame = level;
    if (f >= 60 && level < min_after_start) min_after_start = level;
  }
  DesktopAudioStats st;
  desktop_audio_stats(&st);
  SDL_DestroyAudioStream(stream);
  desktop_audio_close();
  audio_backpressure_hook_set(nullptr);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // The wait lets a frame end only once the ring is back at its target fill.
  EXPECT_LE(max_after_frame, audio_buffer_target());
  EXPECT_GT(max_after_frame, 2135u) << "the ring never reached the start level";
  EXPECT_GT(st.blocks_rendered, 100u);
  // Once playing, the device never drains the ring: the guest keeps it fed.
  EXPECT_GT(min_after_start, 534u);
  EXPECT_FALSE(audio_backpressure_gave_up());
}

}  // namespace
