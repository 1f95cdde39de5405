// The APU's own behaviour: reset, the I/O page, the timers, halting, the
// batched run against the cycle-by-cycle tick, and the state chunk.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "audio_test_util.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/apu_internal.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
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
  // Long runs, then short ones (1 to 7 cycles, as a polling CPU's catch-ups
  // give) that end inside instructions, on sample boundaries and on the
  // queued writes, with writes still queued and after the last one.
  std::vector<uint64_t> chunks = {1, 2, 3, 31, 32, 33, 100, 777};
  for (int k = 0; k < 1500; k++) chunks.push_back(uint64_t(k % 7 + 1));
  chunks.push_back(5000);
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

// A loop that waits on a CPU port is passed over a pass at a time while the
// port cannot change; the batched run must still leave what single ticks
// leave at every point, with the same port-read statistics. Each case runs
// the same chunks twice, batched and by single ticks, from freshly reset
// statistics, and compares the two runs chunk by chunk.
struct WaitCase {
  const char* name;
  std::vector<uint8_t> code;  // at $0200, unless the boot ROM runs
  bool boot;
  uint8_t ports[4];
  std::vector<std::pair<uint64_t, std::pair<int, uint8_t>>> writes;  // cycle, (port, value)
  bool echo_over_code;
  bool leaves;  // the wait ends within the run
};

// The APU after its reset, running the boot ROM, or with `code` at `at`.
Apu* booted_or_with(bool boot, const std::vector<uint8_t>& code, uint16_t at) {
  if (!boot) return apu_with_program(code, at);
  Apu* apu = apu_new();
  apu_reset(apu);
  return apu;
}

struct RunPoint {
  uint64_t cycle_counter;
  uint32_t sample_phase;
  uint8_t cycles_left;
  uint8_t spc[offsetof(Spc700, probe) - offsetof(Spc700, a)];
  uint32_t ring_write;
  uint8_t dsp_registers[128];
  uint8_t aram_head[16];
  uint64_t port_reads, read_events, events;
  AudioEvent last_events[4];  // the newest, with the sample count each was made at
  uint64_t state_hash;        // the whole state chunk: ARAM, timers, S-DSP (with its ring), SPC700
  AudioStats stats;           // every audio statistic (frames made, dropped, ring occupancy, ...)
  bool operator==(const RunPoint& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

// batched: apu_run for each chunk, else single ticks; to_port_access: the
// batched chunk runs up to the next port access first, then on with apu_run.
std::vector<RunPoint> run_wait_case(const WaitCase& c, bool batched, bool to_port_access = false) {
  // Short runs of every length up to two passes and a sample, then long ones.
  std::vector<uint64_t> chunks = {1, 5, 9, 17, 31, 32, 33, 40, 64, 100, 777};
  for (uint64_t n = 15; n <= 60; n++) chunks.push_back(n);
  for (uint64_t n : {3000, 5000, 20000}) chunks.push_back(n);
  audio_stats_reset_all();
  std::vector<uint8_t> code = c.code;
  code.insert(code.end(), {0x8F, 0x5A, 0xF6, 0x2F, 0xFE});  // MOV $F6,#$5A; BRA *
  Apu* apu = booted_or_with(c.boot, code, 0x200);
  for (int p = 0; p < 4; p++) apu->in_ports[p] = c.ports[p];
  if (c.echo_over_code) {
    // Echo writes (zeros) run up from $0000 over 2,048 bytes: they reach the
    // code at $0200 after 128 samples.
    dsp_write(apu->dsp, 0x6D, 0x00);
    dsp_write(apu->dsp, 0x7D, 0x01);
    dsp_write(apu->dsp, 0x6C, 0x00);
  }
  for (const auto& w : c.writes) apu_queue_port_write_at(apu, w.second.first, w.second.second, w.first);
  std::vector<RunPoint> points;
  for (uint64_t n : chunks) {
    if (batched && to_port_access) {
      const uint64_t ran = apu_run_to_port_access(apu, n);
      if (ran < n) apu_run(apu, n - ran);
    } else if (batched)
      apu_run(apu, n);
    else
      for (uint64_t k = 0; k < n; k++) apu_tick(apu);
    RunPoint p;
    std::memset(&p, 0, sizeof p);
    p.cycle_counter = apu->cycle_counter;
    p.sample_phase = apu->sample_phase;
    p.cycles_left = apu->cycles_left;
    std::memcpy(p.spc, &apu->spc->a, sizeof p.spc);
    p.ring_write = dsp_ring_write_index(apu->dsp);
    std::memcpy(p.dsp_registers, apu->dsp->registers, 128);
    std::memcpy(p.aram_head, &apu->aram[0x200], 16);
    AudioStats st;
    audio_stats_snapshot(&st);
    p.port_reads = st.spc_port_reads;
    p.read_events = st.spc_read_events;
    p.events = st.events;
    p.stats = st;
    {
      std::vector<uint8_t> chunk(APU_STATE_CHUNK_SIZE);
      StateStream save;
      state_stream_init_mem(&save, chunk.data(), chunk.size(), true);
      apu_transfer_state(apu, &save);
      p.state_hash = fnv1a64(chunk.data(), chunk.size());
    }
    const uint64_t count = audio_stats_event_count();
    audio_stats_events(count > 4 ? count - 4 : 0, 4, p.last_events, nullptr, nullptr);
    points.push_back(p);
  }
  apu_free(apu);
  return points;
}

TEST(ApuRun, PortWaitsEqualSingleTicks) {
  const WaitCase cases[] = {
      // The boot ROM: the $CC wait, then (after the address and $CC) the
      // wait for port 0 to read 0, then the transfer.
      {"boot ROM", {}, true, {0, 0, 0, 0}, {{6000, {2, 0x00}}, {6000, {3, 0x03}}, {6100, {0, 0xCC}}, {15000, {0, 0x00}}},
       false, false},
      {"CMP dp,#imm / BNE", {0x78, 0xCC, 0xF4, 0xD0, 0xFB}, false, {0x11, 0, 0, 0}, {{9000, {0, 0xCC}}}, false, true},
      {"MOV A,dp / BEQ", {0xE4, 0xF5, 0xF0, 0xFC}, false, {0, 0, 0, 0}, {{9000, {1, 0x01}}}, false, true},
      {"MOV Y,dp / BPL", {0xEB, 0xF6, 0x10, 0xFC}, false, {0, 0, 0x12, 0}, {{9000, {2, 0x80}}}, false, true},
      {"MOV X,dp / BMI", {0xF8, 0xF7, 0x30, 0xFC}, false, {0, 0, 0, 0x80}, {{9000, {3, 0x7F}}}, false, true},
      {"CMP A,dp / BCC", {0xE8, 0x10, 0x64, 0xF4, 0x90, 0xFC}, false, {0x20, 0, 0, 0}, {{9000, {0, 0x10}}}, false, true},
      {"CMP X,dp / BCS", {0xCD, 0x30, 0x3E, 0xF5, 0xB0, 0xFC}, false, {0, 0x20, 0, 0}, {{9000, {1, 0x31}}}, false, true},
      {"CMP Y,dp / BNE", {0x8D, 0x07, 0x7E, 0xF6, 0xD0, 0xFC}, false, {0, 0, 0x08, 0}, {{9000, {2, 0x07}}}, false, true},
      {"writes queued all along", {0x78, 0xCC, 0xF4, 0xD0, 0xFB}, false, {0, 0, 0, 0},
       {{500, {1, 1}}, {2000, {1, 2}}, {4000, {1, 3}}, {7000, {1, 4}}, {20000, {0, 0xCC}}}, false, true},
      {"a port write that keeps the wait", {0x78, 0xCC, 0xF4, 0xD0, 0xFB}, false, {0, 0, 0, 0},
       {{3000, {0, 0x01}}, {8000, {0, 0x01}}}, false, false},
      // The port reads the leaving value for one read only (the read at cycle
      // 1,002 of the pass from 999; the next write is applied at 1,003 while
      // that read is still in flight): the branch after it leaves, whatever
      // the port says by then.
      {"a wait left for one pass", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xF9}, false, {0x11, 0, 0, 0},
       {{1001, {0, 0xCC}}, {1003, {0, 0x11}}},
       false, false},
      {"echo writes over the loop", {0x78, 0xCC, 0xF4, 0xD0, 0xFB}, false, {0, 0, 0, 0}, {}, true, false},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RunPoint> batched = run_wait_case(c, true);
    const std::vector<RunPoint> ticked = run_wait_case(c, false);
    ASSERT_EQ(batched.size(), ticked.size());
    for (size_t k = 0; k < batched.size(); k++) {
      EXPECT_TRUE(batched[k] == ticked[k]) << "after chunk " << k << ": cycle " << batched[k].cycle_counter << " pc "
                                           << std::hex << (batched[k].spc[4] | batched[k].spc[5] << 8) << " / "
                                           << (ticked[k].spc[4] | ticked[k].spc[5] << 8) << std::dec << ", reads "
                                           << batched[k].port_reads << " / " << ticked[k].port_reads;
    }
    // The run ends past the wait, spinning on the branch after it.
    if (c.leaves)
      EXPECT_EQ(size_t(batched.back().spc[4] | batched.back().spc[5] << 8), 0x200 + c.code.size() + 3);
  }
}

// A one-instruction loop that only spins (a wait on a timer's output, BBC
// $FD-$FF.0 to itself, while its reads find 0; JMP or BRA to itself) is
// passed over, across samples; the batched runs, and the runs to the next
// port access, must leave what single ticks leave at every point. (Every
// case ends in BRA to itself.)
TEST(ApuRun, SpinningLoopsEqualSingleTicks) {
  const WaitCase cases[] = {
      {"timer 0 at target 200", {0x8F, 0xC8, 0xFA, 0x8F, 0x01, 0xF1, 0x13, 0xFD, 0xFD}, false, {}, {}, false, true},
      {"timer 2, two waits in a row",
       {0x8F, 0x40, 0xFC, 0x8F, 0x04, 0xF1, 0x13, 0xFF, 0xFD, 0x13, 0xFF, 0xFD}, false, {}, {}, false, true},
      {"a stopped timer", {0x8F, 0x00, 0xF1, 0x13, 0xFD, 0xFD}, false, {}, {}, false, false},
      {"echo writes over the loop", {0x8F, 0xC8, 0xFB, 0x8F, 0x02, 0xF1, 0x13, 0xFE, 0xFD}, false, {}, {}, true, false},
      {"JMP to itself", {0xE8, 0x01, 0x5F, 0x02, 0x02}, false, {}, {}, false, false},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RunPoint> ticked = run_wait_case(c, false);
    for (bool to_port_access : {false, true}) {
      const std::vector<RunPoint> batched = run_wait_case(c, true, to_port_access);
      ASSERT_EQ(batched.size(), ticked.size());
      for (size_t k = 0; k < batched.size(); k++) {
        EXPECT_TRUE(batched[k] == ticked[k]) << "after chunk " << k << (to_port_access ? " (to a port access)" : "")
                                             << ": cycle " << batched[k].cycle_counter << " / " << ticked[k].cycle_counter;
      }
      if (c.leaves) {
        EXPECT_EQ(size_t(batched.back().spc[4] | batched.back().spc[5] << 8), 0x200 + c.code.size() + 3);
      }
    }
  }
}

void expect_same_wait(const SpcPortWait& want, const SpcPortWait& got, size_t chunk) {
  EXPECT_EQ(want.period, got.period) << "after chunk " << chunk;
  EXPECT_EQ(want.until_pass, got.until_pass) << "after chunk " << chunk;
  EXPECT_EQ(want.port, got.port) << "after chunk " << chunk;
  EXPECT_EQ(want.head, got.head) << "after chunk " << chunk;
  EXPECT_EQ(want.read_op, got.read_op) << "after chunk " << chunk;
  EXPECT_EQ(want.read_len, got.read_len) << "after chunk " << chunk;
  EXPECT_EQ(want.read_cycles, got.read_cycles) << "after chunk " << chunk;
  EXPECT_EQ(want.branch_op, got.branch_op) << "after chunk " << chunk;
}

// The port-wait search answers from the wait it found last while nothing it
// reads has changed. At every point of a run the remembered answer must be
// the search's own, and a whole run with the memo must leave what a run
// without it leaves. The runs pass waits in RAM and in the boot ROM, port
// writes that keep and that end a wait, a loop whose compare value its own
// code rewrites (page 0, so the same registers and flags meet changed bytes),
// a state loaded back into the middle of a wait, and the loop's code or the
// boot ROM's mapping changed from outside while the SPC700 stands where a
// pass left it (the next run starts from there without a search).
TEST(PortWaitSearch, RememberedAnswerEqualsTheSearch) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t at;
    bool boot;
    uint8_t port0;
    std::vector<std::pair<uint64_t, std::pair<int, uint8_t>>> writes;
    int reload_chunk;  // the state saved after chunk 2 is loaded back after this chunk (-1: none)
    // Latches set at once after a chunk (a CPU write outside a frame): chunk, (port, value).
    std::vector<std::pair<size_t, std::pair<int, uint8_t>>> sets;
    // Changes from outside after a chunk and its checks, while the SPC700
    // stands in the wait: chunk, (ARAM address, value), (-1, the boot ROM's
    // mapping), (-2, the SPC700's A) or (-3, port 0's latch, set without
    // the statistics seeing it).
    std::vector<std::pair<size_t, std::pair<int, uint8_t>>> pokes;
  };
  const Case cases[] = {
      {"boot ROM", {}, 0, true, 0, {{6000, {2, 0x00}}, {6000, {3, 0x03}}, {6100, {0, 0xCC}}, {15000, {0, 0x00}}}, -1},
      {"CMP dp,#imm / BNE, writes that keep and end it", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xFE}, 0x200, false,
       0x11, {{500, {0, 0x12}}, {2000, {0, 0x13}}, {9000, {0, 0xCC}}}, -1},
      {"MOV A,dp / BEQ", {0xE4, 0xF5, 0xF0, 0xFC, 0x2F, 0xFE}, 0x200, false, 0, {{7000, {1, 0x01}}}, -1},
      {"CMP X,dp / BCS", {0xCD, 0x30, 0x3E, 0xF5, 0xB0, 0xFC, 0x2F, 0xFE}, 0x200, false, 0, {{7000, {1, 0x31}}}, -1},
      // $0040: CMP $F4,#$CC; BNE $0040; MOV $41,#$11; BRA $0040. Waiting for
      // $CC with $22 and then for $11 with $CC leaves the same flags.
      {"a loop that rewrites its compare value", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x8F, 0x11, 0x41, 0x2F, 0xF6}, 0x40,
       false, 0x22, {{3000, {0, 0xCC}}, {12000, {0, 0x11}}}, -1},
      {"a state loaded back mid-wait", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xFE}, 0x200, false, 0x11,
       {{4000, {0, 0x12}}}, 6},
      {"latches set between runs, the wait kept and then ended", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xFE}, 0x200,
       false, 0x11, {}, -1, {{3, {0, 0x12}}, {5, {1, 0xCC}}, {8, {0, 0xCC}}}},
      {"MOV A,dp / BEQ, its latch set between runs", {0xE4, 0xF5, 0xF0, 0xFC, 0x2F, 0xFE}, 0x200, false, 0, {}, -1,
       {{6, {1, 0x00}}, {9, {1, 0x40}}}},
      {"the compare value rewritten from outside mid-wait", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xFE}, 0x200, false,
       0x11, {}, -1, {}, {{13, {0x201, 0x12}}, {15, {0x201, 0x11}}}},
      {"the branch rewritten from outside mid-wait", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xFE}, 0x200, false, 0x11,
       {}, -1, {}, {{14, {0x203, 0xF0}}}},
      {"the boot ROM unmapped mid-wait", {}, 0, true, 0, {}, -1, {}, {{28, {-1, 0}}}},
      {"MOV A,dp / BEQ, A changed from outside mid-wait", {0xE4, 0xF5, 0xF0, 0xFC, 0x2F, 0xFE}, 0x200, false, 0, {},
       -1, {}, {{14, {-2, 0x55}}, {20, {-2, 0x00}}}},
      {"the latch set directly mid-wait", {0x78, 0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0xFE}, 0x200, false, 0x11, {}, -1, {},
       {{14, {-3, 0xCC}}}},
  };
  std::vector<uint64_t> chunks = {1, 7, 9, 16, 31, 32, 33, 48, 49, 100, 777};
  for (uint64_t n = 15; n <= 60; n += 3) chunks.push_back(n);
  for (uint64_t n : {3000, 5000, 9000}) chunks.push_back(n);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint64_t> hashes[2];
    for (int memo = 1; memo >= 0; memo--) {
      spc700_port_wait_memo_enable(memo != 0);
      audio_stats_reset_all();
      Apu* apu = booted_or_with(c.boot, c.code, c.at);
      apu->in_ports[0] = c.port0;
      for (const auto& w : c.writes) apu_queue_port_write_at(apu, w.second.first, w.second.second, w.first);
      std::vector<uint8_t> saved(APU_STATE_CHUNK_SIZE);
      int found = 0;
      for (size_t k = 0; k < chunks.size(); k++) {
        apu_run(apu, chunks[k]);
        for (const auto& set : c.sets)
          if (set.first == k) apu_set_input_port(apu, set.second.first, set.second.second);
        if (memo) {
          SpcPortWait fresh, kept;
          std::memset(&fresh, 0, sizeof fresh);
          std::memset(&kept, 0, sizeof kept);
          const bool f = spc700_find_port_wait(apu, &fresh);
          const bool r = spc700_find_port_wait_remembered(apu, &kept);
          EXPECT_EQ(f, r) << "after chunk " << k;
          if (f && r) {
            found++;
            expect_same_wait(fresh, kept, k);
            // Asked again at once it answers from the memo, alike.
            EXPECT_TRUE(spc700_find_port_wait_remembered(apu, &kept));
            expect_same_wait(fresh, kept, k);
          }
        }
        if (k == 2) {
          StateStream save;
          state_stream_init_mem(&save, saved.data(), saved.size(), true);
          apu_transfer_state(apu, &save);
        }
        if (int(k) == c.reload_chunk) {
          StateStream load;
          state_stream_init_mem(&load, saved.data(), saved.size(), false);
          apu_transfer_state(apu, &load);
        }
        std::vector<uint8_t> chunk(APU_STATE_CHUNK_SIZE);
        StateStream save;
        state_stream_init_mem(&save, chunk.data(), chunk.size(), true);
        apu_transfer_state(apu, &save);
        AudioStats st;
        audio_stats_snapshot(&st);
        hashes[memo].push_back(fnv1a64(chunk.data(), chunk.size()) ^ apu->cycle_counter ^ (st.spc_port_reads << 20) ^
                               (uint64_t(apu->cycles_left) << 56));
        // After the checks, which search afresh where anything changed: the
        // next run starts from where the last pass left the SPC700.
        for (const auto& poke : c.pokes) {
          if (poke.first != k) continue;
          if (poke.second.first == -1)
            apu->ipl_enabled = poke.second.second;
          else if (poke.second.first == -2)
            apu->spc->a = poke.second.second;
          else if (poke.second.first == -3)
            apu->in_ports[0] = poke.second.second;
          else
            apu->aram[poke.second.first] = poke.second.second;
        }
      }
      // The run did meet waits: the comparison is not one of empty answers.
      if (memo) {
        EXPECT_GT(found, 0);
      }
      apu_free(apu);
    }
    spc700_port_wait_memo_enable(true);
    EXPECT_EQ(hashes[1], hashes[0]);
  }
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


// A catch-up that has nothing to run or apply is settled without a chunk
// (apu_catch_up_settled); otherwise it must change nothing, so the chunk
// that follows runs as it would alone. Each case sets up two equal APUs, one
// caught up through the check and then (if it refuses) a chunk, the other
// through the chunk alone, and compares the whole state chunk, the clocks,
// the catch-up fields and the queue.
TEST(ApuCatchUp, SettledCheckEqualsTheChunk) {
  struct Case {
    const char* name;
    bool bases;       // a CPU write queued at CPU time 1,000 (sets the timing bases)
    int64_t ran;      // APU cycles run after it
    int64_t at;       // catch-up to CPU time 1,000 + at
    bool due_write;   // a write queued at the APU's own cycle, not applied yet
    bool late_write;  // a write queued 50 cycles ahead of the APU
    bool settled;     // the check answers yes
  };
  const Case cases[] = {
      {"no timing bases", false, 300, 100, false, false, true},
      {"before the bases", true, 300, -1, false, false, true},
      {"exactly at the mapped time", true, 300, 300, false, false, true},
      {"past the mapped time", true, 300, 120, false, false, true},
      {"one cycle short", true, 300, 301, false, false, false},
      {"far behind", true, 300, 5000, false, false, false},
      {"a write due at the APU's cycle", true, 300, 200, true, false, false},
      {"a write ahead raises the target", true, 300, 200, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Apu* apu[2];
    for (Apu*& a : apu) {
      a = apu_with_program(busy_program(), 0x200);
      if (c.bases) apu_queue_port_write(a, 1, 0x42, 1000);
      apu_run(a, uint64_t(c.ran));
      if (c.due_write) apu_queue_port_write_at(a, 2, 0x17, a->cycle_counter);
      if (c.late_write) apu_queue_port_write_at(a, 3, 0x99, a->cycle_counter + 50);
      a->catch_up_target = 7;
    }
    const uint64_t t = uint64_t(1000 + c.at);
    const bool settled = apu_catch_up_settled(apu[0], t);
    EXPECT_EQ(c.settled, settled);
    if (!settled) EXPECT_TRUE(apu_catch_up_chunk(apu[0], t, 1 << 20));
    EXPECT_TRUE(apu_catch_up_chunk(apu[1], t, 1 << 20));
    uint64_t hash[2];
    for (int k = 0; k < 2; k++) {
      std::vector<uint8_t> chunk(APU_STATE_CHUNK_SIZE);
      StateStream save;
      state_stream_init_mem(&save, chunk.data(), chunk.size(), true);
      apu_transfer_state(apu[k], &save);
      hash[k] = fnv1a64(chunk.data(), chunk.size());
    }
    EXPECT_EQ(hash[0], hash[1]);
    EXPECT_EQ(apu[0]->cycle_counter, apu[1]->cycle_counter);
    EXPECT_EQ(apu[0]->catch_up_target, apu[1]->catch_up_target);
    EXPECT_EQ(apu[0]->catching_up, apu[1]->catching_up);
    EXPECT_EQ(apu[0]->stopped, apu[1]->stopped);
    EXPECT_EQ(apu[0]->port_queue.read_index, apu[1]->port_queue.read_index);
    EXPECT_EQ(apu[0]->port_queue.write_index, apu[1]->port_queue.write_index);
    EXPECT_EQ(0, std::memcmp(apu[0]->in_ports, apu[1]->in_ports, 4));
    for (Apu* a : apu) apu_free(a);
  }
}

}  // namespace

// The APU's log switches: LUMENFORGE_DSP_LOG is off by default and turned on
// by a value that does not begin with "0"; LUMENFORGE_SPC_EXEC_LOG is two whole
// decimal cycle numbers joined by a dash, and any other text leaves it off.
TEST(ApuLogSwitches, FollowTheSwitchAndNumberRules) {
  struct Case {
    const char* name;
    const char* value;
    const char* line;
    bool on;
  } const cases[] = {
      {"LUMENFORGE_DSP_LOG", "1", "[pl] SE ", true},    {"LUMENFORGE_DSP_LOG", "", "[pl] SE ", true},
      {"LUMENFORGE_DSP_LOG", "0", "[pl] SE ", false},   {"LUMENFORGE_DSP_LOG", "0x1", "[pl] SE ", false},
      {"LUMENFORGE_SPC_EXEC_LOG", "0-100", "[sx] ", true}, {"LUMENFORGE_SPC_EXEC_LOG", " 0-100", "[sx] ", false},
      {"LUMENFORGE_SPC_EXEC_LOG", "+0-100", "[sx] ", false}, {"LUMENFORGE_SPC_EXEC_LOG", "0- 100", "[sx] ", false},
      {"LUMENFORGE_SPC_EXEC_LOG", "0-100x", "[sx] ", false}, {"LUMENFORGE_SPC_EXEC_LOG", "0--100", "[sx] ", false},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          setenv(c.name, c.value, 1);
          // MOV A,$F3; MOV $F3,A; BRA -2
          Apu* apu = audiotest::apu_with_program({0xE4, 0xF3, 0xC4, 0xF3, 0x2F, 0xFE}, 0x0400);
          testing::internal::CaptureStderr();
          apu_run(apu, 200);
          const std::string err = testing::internal::GetCapturedStderr();
          exit(err.find(c.line) != std::string::npos ? 40 : 41);
        },
        testing::ExitedWithCode(c.on ? 40 : 41), "")
        << c.name << "=" << c.value;
}

// LUMENFORGE_SPC_TIMER_PHASE counts only as a whole decimal number: any other
// text leaves the timers at their default phase (1, with access cycles on).
TEST(ApuLogSwitches, TheTimerPhaseIsAWholeDecimalNumber) {
  struct Case {
    const char* value;
    int stage;  // timer 0's stage after reset
  } const cases[] = {{"3", 125}, {"0", 0}, {"x3", 127}, {" 3", 127}, {"3x", 127}};
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          setenv("LUMENFORGE_SPC_TIMER_PHASE", c.value, 1);
          Apu* apu = audiotest::apu_with_program({0x2F, 0xFE}, 0x0400);
          apu_reset(apu);
          exit(apu->timers[0].stage == c.stage ? 40 : 41);
        },
        testing::ExitedWithCode(40), "")
        << c.value;
}
