// The reference S-DSP image against the production S-DSP on the sound
// program of the APU tests: with every playing voice in its mask its frames are
// the production frames; without them it is silent and keeps its own echo
// buffer; detached or disabled, the production output is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "audio_test_util.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/reference_dsp.h"

namespace {

std::vector<int16_t> frames_of(Dsp* d) {
  std::vector<int16_t> out;
  for (uint32_t k = 0; k < dsp_ring_available(d); k++) {
    int16_t l, r;
    dsp_ring_peek(d, k, &l, &r);
    out.push_back(l);
    out.push_back(r);
  }
  dsp_ring_consume(d, dsp_ring_available(d));
  return out;
}

struct Played {
  std::vector<int16_t> first, second;  // before and after the key-off
  std::vector<uint8_t> echo_main, echo_image;  // while the voice holds
  uint8_t envx;
};

// attach: -1 none, else the mask attached once the program said it runs.
Played play(int attach, bool disable_after_first = false) {
  Apu* apu = audiotest::apu_with_program(audiotest::sound_program_image(), 0x0200);
  Played run;
  // The program's set-up (it says $5A when the voice is keyed on).
  for (int k = 0; k < 200 && apu->out_ports[0] != 0x5A; k++) apu_run(apu, 64);
  EXPECT_EQ(apu->out_ports[0], 0x5A);
  if (attach >= 0) EXPECT_NE(reference_dsp_attach(apu->dsp, uint8_t(attach)), nullptr);
  frames_of(apu->dsp);
  apu_run(apu, 6 * APU_CYCLES_PER_FRAME);
  run.first = frames_of(apu->dsp);
  // The echo buffer (512 frames at $4000) while the voice holds.
  run.echo_main.assign(apu->aram + 0x4000, apu->aram + 0x4800);
  if (apu->dsp->reference)
    run.echo_image.assign(apu->dsp->reference->aram + 0x4000, apu->dsp->reference->aram + 0x4800);
  if (disable_after_first) reference_dsp_set_enabled(apu->dsp, false);
  apu_set_input_port(apu, 1, 0x77);  // key off
  apu_run(apu, 2 * APU_CYCLES_PER_FRAME);
  run.second = frames_of(apu->dsp);
  run.envx = apu->dsp->registers[0x08];
  apu_free(apu);  // frees the image too
  return run;
}

int peak(const std::vector<int16_t>& f) {
  int p = 0;
  for (int16_t s : f) p = std::max(p, std::abs(int(s)));
  return p;
}

TEST(ReferenceDsp, MaskedVoicesMixLikeTheProductionDsp) {
  Played production = play(-1);
  ASSERT_GT(peak(production.first), 4000);
  ASSERT_FALSE(production.second.empty());
  for (int mask : {0xFF, 0x01}) {
    SCOPED_TRACE(mask);
    Played ref = play(mask);
    EXPECT_EQ(ref.first, production.first);
    EXPECT_EQ(ref.second, production.second) << "the key-off reached the image";
    EXPECT_EQ(ref.echo_image, ref.echo_main) << "the image writes the same echo";
    EXPECT_EQ(ref.envx, production.envx) << "the SPC700 reads the main instance";
  }
}

TEST(ReferenceDsp, VoicesOutsideTheMaskAreSilentEvenInTheEcho) {
  Played production = play(-1);
  Played ref = play(0xFE);
  ASSERT_EQ(ref.first.size(), production.first.size());
  EXPECT_EQ(peak(ref.first), 0);
  EXPECT_EQ(ref.echo_main, production.echo_main) << "the main instance is untouched";
  EXPECT_NE(std::vector<uint8_t>(ref.echo_main.size(), 0), ref.echo_main);
  EXPECT_EQ(std::vector<uint8_t>(ref.echo_image.size(), 0), ref.echo_image) << "its own echo window";
  // Disabled, the production frames come back (the image keeps running).
  Played disabled = play(0xFE, true);
  EXPECT_EQ(peak(disabled.first), 0);
  EXPECT_EQ(disabled.second, production.second);
}

}  // namespace
