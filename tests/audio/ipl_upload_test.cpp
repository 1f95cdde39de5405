// End to end through the ports: the CPU side of the IPL upload protocol
// ($2140-$2143 seen as the four port latches) uploads a small SPC700 program
// that programs the S-DSP, keys on a looping BRR sample with echo and a timer,
// then keys the voice off on a command from the CPU. Run with the latches set
// at once, through the queued frame-timing path and through the time-ordered
// master-clock path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "audio_test_util.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/machine/apu_clock.h"

namespace {

enum LatchPath { IMMEDIATE, QUEUED, MASTER_CLOCK };

struct CpuSide {
  Apu* apu;
  LatchPath path;
  uint64_t cpu_time = 1000;
  bool queued() const { return path == QUEUED; }

  void write(int port, uint8_t v) {
    if (path == QUEUED) {
      ASSERT_TRUE(apu_queue_port_write(apu, port, v, cpu_time));
      cpu_time += 8;
    } else if (path == MASTER_CLOCK) {
      // Time-stamped a few cycles ahead of the APU, as a write made "now".
      ASSERT_TRUE(apu_queue_port_write_at(apu, port, v, apu->cycle_counter + 3));
    } else {
      apu_set_input_port(apu, port, v);
    }
  }
  uint8_t read(int port) {
    cpu_time += 24;
    if (path == MASTER_CLOCK) {
      EXPECT_TRUE(apu_catch_up_to(apu, apu->cycle_counter + 24, 1 << 20));
    } else if (path == QUEUED && apu->bases_valid) {
      // Until the first queued write sets the timing bases, only direct
      // running moves the APU (catch-ups do nothing), as outside a frame.
      EXPECT_TRUE(apu_catch_up_chunk(apu, cpu_time, 1 << 20));
    } else {
      apu_run(apu, 24);
    }
    return apu_output_port(apu, port);
  }
  bool wait(int port, uint8_t v) {
    for (int k = 0; k < 200000; k++)
      if (read(port) == v) return true;
    return false;
  }
  void run_cycles(uint64_t n) {
    if (path == MASTER_CLOCK) {
      EXPECT_TRUE(apu_catch_up_to(apu, apu->cycle_counter + n - 1, n + 1024));
    } else if (queued() && apu->bases_valid) {
      cpu_time += n;
      EXPECT_TRUE(apu_catch_up_chunk(apu, cpu_time, n + 1024));
    } else {
      apu_run(apu, n);
    }
  }
};

class IplUpload : public ::testing::TestWithParam<LatchPath> {};

TEST_P(IplUpload, ProgramKeysOnSampleWithEchoAndTimer) {
  Apu* apu = apu_new();
  apu_reset(apu);
  CpuSide cpu{apu, GetParam()};

  ASSERT_TRUE(cpu.wait(0, 0xAA));
  ASSERT_EQ(cpu.read(1), 0xBB);

  std::vector<uint8_t> img = audiotest::sound_program_image();
  // Start a transfer to $0200.
  cpu.write(2, 0x00);
  cpu.write(3, 0x02);
  cpu.write(1, 0x01);
  cpu.write(0, 0xCC);
  ASSERT_TRUE(cpu.wait(0, 0xCC));
  for (size_t i = 0; i < img.size(); i++) {
    cpu.write(1, img[i]);
    cpu.write(0, uint8_t(i));
    ASSERT_TRUE(cpu.wait(0, uint8_t(i))) << "byte " << i;
  }
  // Execute at $0200.
  uint8_t kick = uint8_t(img.size() + 1);
  if (kick == 0) kick = 1;
  cpu.write(2, 0x00);
  cpu.write(3, 0x02);
  cpu.write(1, 0x00);
  cpu.write(0, kick);
  ASSERT_TRUE(cpu.wait(0, kick));
  for (size_t i = 0; i < img.size(); i++) ASSERT_EQ(apu->aram[0x200 + i], img[i]) << "ARAM $" << std::hex << 0x200 + i;

  ASSERT_TRUE(cpu.wait(0, 0x5A)) << "program did not start";
  uint64_t timer_start = apu->cycle_counter;
  uint32_t ring_start = dsp_ring_available(apu->dsp);

  // Let the voice play for ten frames.
  cpu.run_cycles(10 * APU_CYCLES_PER_FRAME);
  Dsp* d = apu->dsp;
  uint32_t produced = dsp_ring_available(d) - ring_start;
  EXPECT_NEAR(double(produced), 10 * 534, 2);

  // Non-silent output reached the ring.
  int peak = 0;
  for (uint32_t k = 0; k < dsp_ring_available(d); k++) {
    int16_t l, r;
    dsp_ring_peek(d, k, &l, &r);
    peak = std::max(peak, std::abs(int(l)));
    EXPECT_EQ(l, r);  // equal volumes, no echo volume
  }
  EXPECT_GT(peak, 4000);

  // The voice is keyed on and holding full level; it passed its end block, so ENDX is set.
  EXPECT_EQ(d->voices[0].env_mode, ENV_SUSTAIN);
  EXPECT_EQ(d->registers[0x08], 0x7F);  // ENVX
  EXPECT_TRUE(d->registers[0x7C] & 1);

  // The echo buffer at $4000 was written with the voice.
  int nonzero = 0;
  for (int k = 0; k < 2048; k++) nonzero += apu->aram[0x4000 + k] != 0;
  EXPECT_GT(nonzero, 500);

  // Timer 0 with target 16 steps its output every 2,048 cycles (4-bit counter).
  apu_timers_sync(apu);
  uint64_t elapsed = apu->cycle_counter - timer_start;
  int expect = int((elapsed / 2048) & 15);
  int got = apu->timers[0].output;
  EXPECT_TRUE(got == expect || got == ((expect + 1) & 15) || got == ((expect + 15) & 15))
      << "output " << got << " after " << elapsed << " cycles";

  // Key off on the CPU's command: release runs the level down to silence.
  dsp_ring_consume(d, dsp_ring_available(d));
  cpu.write(1, 0x77);
  ASSERT_TRUE(cpu.wait(0, 0xA5));
  // KOFF is acted on at the next sample whose key-on/off phase is 1.
  cpu.run_cycles(2 * APU_CYCLES_PER_SAMPLE);
  EXPECT_EQ(d->voices[0].env_mode, ENV_RELEASE);
  cpu.run_cycles(2 * APU_CYCLES_PER_FRAME);
  EXPECT_EQ(d->voices[0].level, 0);
  EXPECT_EQ(d->registers[0x08], 0);
  int16_t l, r;
  dsp_ring_peek(d, dsp_ring_available(d) - 1, &l, &r);
  EXPECT_EQ(l, 0);
  apu_free(apu);
}

INSTANTIATE_TEST_SUITE_P(LatchPaths, IplUpload, ::testing::Values(IMMEDIATE, QUEUED, MASTER_CLOCK),
                         [](const ::testing::TestParamInfo<LatchPath>& i) {
                           return i.param == IMMEDIATE ? "Immediate" : i.param == QUEUED ? "Queued" : "MasterClock";
                         });

}  // namespace
