// The APU's own behaviour: reset, the I/O page, the timers, halting, the
// batched run against the cycle-by-cycle tick, and the state chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio_test_util.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/state_stream.h"

using audiotest::apu_with_program;

namespace {

TEST(ApuReset, StartsInIplRomAfterThreeCycles) {
  Apu* apu = apu_new();
  apu_reset(apu);
  EXPECT_EQ(apu->spc->pc, 0xFFC0);
  EXPECT_EQ(apu->ipl_enabled, 1);
  EXPECT_EQ(apu_spc_read(apu, 0xFFC0), 0xCD);  // the IPL's first opcode, not RAM
  EXPECT_EQ(apu->aram[0xFFC0], 0);
  // Three cycles pass before the first instruction starts.
  for (int k = 0; k < 3; k++) {
    apu_tick(apu);
    EXPECT_EQ(apu->spc->pc, 0xFFC0) << "cycle " << k;
  }
  apu_tick(apu);
  EXPECT_EQ(apu->spc->insn_pc, 0xFFC0);
  EXPECT_EQ(apu->spc->pc, 0xFFC2);  // MOV X,#$EF
  apu_free(apu);
}

TEST(ApuIo, ControlRegisterClearsPortPairsAndMapsIpl) {
  struct Case {
    uint8_t control;
    uint8_t in_after[4];
    uint8_t ipl;
  };
  const Case cases[] = {
      {0x10, {0, 0, 3, 4}, 0},
      {0x20, {1, 2, 0, 0}, 0},
      {0x30, {0, 0, 0, 0}, 0},
      {0x80, {1, 2, 3, 4}, 1},
  };
  for (const Case& c : cases) {
    Apu* apu = apu_with_program({}, 0x200);
    for (int p = 0; p < 4; p++) apu->in_ports[p] = uint8_t(p + 1);
    apu_spc_write(apu, 0xF1, c.control);
    for (int p = 0; p < 4; p++) EXPECT_EQ(apu->in_ports[p], c.in_after[p]) << "control " << int(c.control);
    EXPECT_EQ(apu->ipl_enabled, c.ipl);
    EXPECT_EQ(apu->aram[0xF1], c.control);  // the RAM underneath takes the value
    apu_free(apu);
  }
}

TEST(ApuIo, DspRegistersThroughAddressDataPair) {
  Apu* apu = apu_with_program({}, 0x200);
  apu_spc_write(apu, 0xF2, 0x0C);
  apu_spc_write(apu, 0xF3, 0x55);
  EXPECT_EQ(apu->dsp->registers[0x0C], 0x55);
  EXPECT_EQ(apu_spc_read(apu, 0xF3), 0x55);
  // Address $8C: reads mirror $0C, writes reach the S-DSP not at all.
  apu_spc_write(apu, 0xF2, 0x8C);
  EXPECT_EQ(apu_spc_read(apu, 0xF3), 0x55);
  apu_spc_write(apu, 0xF3, 0x11);
  EXPECT_EQ(apu->dsp->registers[0x0C], 0x55);
  EXPECT_EQ(apu->aram[0xF3], 0x11);
  EXPECT_EQ(apu_spc_read(apu, 0xF2), 0x8C);
  // Write-only registers read as 0; $F8/$F9 are plain registers.
  apu_spc_write(apu, 0xFA, 0x20);
  EXPECT_EQ(apu_spc_read(apu, 0xFA), 0);
  apu_spc_write(apu, 0xF8, 0x9A);
  EXPECT_EQ(apu_spc_read(apu, 0xF8), 0x9A);
  apu_free(apu);
}

// A program that enables timer 2 (target t) and spins.
Apu* timer_program(uint8_t target) {
  return apu_with_program({0x8F, target, 0xFC, 0x8F, 0x04, 0xF1, 0x2F, 0xFE}, 0x200);
}

TEST(ApuTimers, OutputStepsAtTargetAndZeroMeans256) {
  struct Case {
    uint8_t target;
    uint32_t steps_per_output;
  };
  const Case cases[] = {{1, 1}, {4, 4}, {100, 100}, {0, 256}};
  for (const Case& c : cases) {
    Apu* apu = timer_program(c.target);
    apu_run(apu, 64);  // program set-up
    apu_timers_sync(apu);
    apu->timers[2].output = 0;
    apu->timers[2].counter = 0;
    uint64_t cycles = uint64_t(c.steps_per_output) * 16 * 3;  // three outputs' worth of 16-cycle steps
    apu_run(apu, cycles);
    apu_timers_sync(apu);
    EXPECT_EQ(apu->timers[2].output, 3) << "target " << int(c.target);
    apu_free(apu);
  }
}

TEST(ApuTimers, ReadClearsAndReenableKeepsCount) {
  Apu* apu = timer_program(2);
  apu_run(apu, 64 + 16 * 2 * 5);
  uint8_t first = apu_spc_read(apu, 0xFF);
  EXPECT_GT(first, 0);
  EXPECT_EQ(apu_spc_read(apu, 0xFF), 0);  // read-to-clear
  apu_run(apu, 16 * 2 * 3);
  // Enabling an already enabled timer keeps its counter and output.
  apu_timers_sync(apu);
  uint8_t out = apu->timers[2].output, cnt = apu->timers[2].counter;
  apu_spc_write(apu, 0xF1, 0x04);
  EXPECT_EQ(apu->timers[2].output, out);
  EXPECT_EQ(apu->timers[2].counter, cnt);
  // Disabling and enabling again clears both.
  apu_spc_write(apu, 0xF1, 0x00);
  apu_spc_write(apu, 0xF1, 0x04);
  EXPECT_EQ(apu->timers[2].output, 0);
  EXPECT_EQ(apu->timers[2].counter, 0);
  apu_free(apu);
}

TEST(ApuHalt, HaltedCoreIdlesWhileTimersAndDspRun) {
  // Enable timer 0 (target 1), then SLEEP.
  Apu* apu = apu_with_program({0x8F, 0x01, 0xFA, 0x8F, 0x01, 0xF1, 0xEF}, 0x200);
  apu_run(apu, 40);
  ASSERT_TRUE(apu->spc->halted);
  uint16_t pc = apu->spc->pc;
  uint64_t c0 = apu->cycle_counter;
  uint32_t ring0 = dsp_ring_available(apu->dsp);
  apu_timers_sync(apu);
  uint8_t t0 = apu->timers[0].output;
  for (int k = 0; k < 1024; k++) apu_tick(apu);
  EXPECT_EQ(apu->cycle_counter, c0 + 1024);
  EXPECT_EQ(apu->spc->pc, pc);
  EXPECT_EQ(dsp_ring_available(apu->dsp), ring0 + 32);
  apu_timers_sync(apu);
  EXPECT_EQ(apu->timers[0].output, (t0 + 8) & 15);  // 1,024 cycles = 8 steps of 128
  apu_free(apu);
}

// A program with timer, port and DSP traffic, used to compare the batched
// run with single ticks.
std::vector<uint8_t> busy_program() {
  return {
      0x8F, 0x03, 0xFA,  // timer 0 target 3
      0x8F, 0x05, 0xFC,  // timer 2 target 5
      0x8F, 0x05, 0xF1,  // enable timers 0 and 2
      0x8F, 0x0C, 0xF2,  // DSP address MVOLL
      // loop:
      0xE4, 0xFD,        // MOV A,$FD
      0x84, 0xFF,        // ADC A,$FF
      0xC4, 0xF4,        // MOV $F4,A
      0xE4, 0xF5,        // MOV A,$F5
      0xC4, 0xF3,        // MOV $F3,A
      0x3A, 0x10,        // INCW $10
      0xCF,              // MUL YA
      0x2F, 0xF0,        // BRA loop
  };
}

void expect_same(const Apu* a, const Apu* b, const char* what) {
  EXPECT_EQ(a->cycle_counter, b->cycle_counter) << what;
  EXPECT_EQ(a->spc->pc, b->spc->pc) << what;
  EXPECT_EQ(a->spc->a, b->spc->a) << what;
  EXPECT_EQ(a->cycles_left, b->cycles_left) << what;
  EXPECT_EQ(0, std::memcmp(a->aram, b->aram, sizeof a->aram)) << what;
  EXPECT_EQ(0, std::memcmp(a->out_ports, b->out_ports, 4)) << what;
  EXPECT_EQ(0, std::memcmp(a->in_ports, b->in_ports, 4)) << what;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(a->timers[i].output, b->timers[i].output) << what << " timer " << i;
    EXPECT_EQ(a->timers[i].counter, b->timers[i].counter) << what << " timer " << i;
    EXPECT_EQ(a->timers[i].stage, b->timers[i].stage) << what << " timer " << i;
  }
  EXPECT_EQ(dsp_ring_write_index(a->dsp), dsp_ring_write_index(b->dsp)) << what;
  EXPECT_EQ(0, std::memcmp(a->dsp->registers, b->dsp->registers, 128)) << what;
}

TEST(ApuRun, BatchedRunEqualsSingleTicks) {
  Apu* a = apu_with_program(busy_program(), 0x200);
  Apu* b = apu_with_program(busy_program(), 0x200);
  // Queue port writes at various cycles so events split the batches.
  for (int k = 0; k < 20; k++) {
    apu_queue_port_write_at(a, 1, uint8_t(k * 7), uint64_t(100 + k * 313));
    apu_queue_port_write_at(b, 1, uint8_t(k * 7), uint64_t(100 + k * 313));
  }
  const uint64_t chunks[] = {1, 2, 3, 31, 32, 33, 100, 777, 5000};
  for (uint64_t n : chunks) {
    apu_run(a, n);
    for (uint64_t k = 0; k < n; k++) apu_tick(b);
    apu_timers_sync(a);
    apu_timers_sync(b);
    expect_same(a, b, "after chunk");
  }
  apu_free(a);
  apu_free(b);
}

TEST(ApuState, ChunkRoundTripContinuesIdentically) {
  Apu* a = apu_with_program(busy_program(), 0x200);
  apu_run(a, 12345);  // stops in the middle of an instruction

  StateStream measure;
  state_stream_init_mem(&measure, nullptr, 0, true);
  apu_transfer_state(a, &measure);
  ASSERT_EQ(measure.cursor, APU_STATE_CHUNK_SIZE);

  std::vector<uint8_t> buf(APU_STATE_CHUNK_SIZE);
  StateStream save;
  state_stream_init_mem(&save, buf.data(), buf.size(), true);
  apu_transfer_state(a, &save);
  ASSERT_FALSE(save.failed);
  // Fixed places of the chunk.
  EXPECT_EQ(buf[65536], a->ipl_enabled);
  EXPECT_EQ(0, std::memcmp(&buf[65580], a->dsp->registers, 128));
  EXPECT_EQ(buf[99996], a->spc->a);
  EXPECT_EQ(buf[100000] | buf[100001] << 8, a->spc->pc);

  Apu* b = apu_new();
  apu_reset(b);
  b->cycle_counter = a->cycle_counter;  // the APU clock is not part of the chunk
  StateStream load;
  state_stream_init_mem(&load, buf.data(), buf.size(), false);
  apu_transfer_state(b, &load);
  ASSERT_FALSE(load.failed);
  expect_same(a, b, "after load");
  apu_run(a, 20000);
  apu_run(b, 20000);
  apu_timers_sync(a);
  apu_timers_sync(b);
  expect_same(a, b, "after running on");
  apu_free(a);
  apu_free(b);
}

TEST(ApuIpl, HandshakeHelpersStartProgram) {
  Apu* apu = apu_new();
  apu_reset(apu);
  ASSERT_TRUE(apu_ipl_wait_ready(apu, 0, 0, 100000));
  // A program at $0300 that writes $42 to port 3 and spins.
  const uint8_t prog[] = {0x8F, 0x42, 0xF7, 0x2F, 0xFE};
  std::memcpy(&apu->aram[0x300], prog, sizeof prog);
  ASSERT_TRUE(apu_ipl_start(apu, 0x0300, 100000));
  apu_run(apu, 2000);
  EXPECT_EQ(apu->out_ports[3], 0x42);
  // A budget that is too small fails.
  Apu* slow = apu_new();
  apu_reset(slow);
  EXPECT_FALSE(apu_ipl_wait_ready(slow, 0, 0, 10));
  apu_free(slow);
  apu_free(apu);
}

}  // namespace
