// The APU's run up to the SPC700's next CPU-port access: it must stop exactly
// where single ticks first meet an instruction that the probe says touches a
// port, leave what those ticks leave, and go on from there as they do. The
// quick answer worked out from the instruction's form must be the probe's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_test_util.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/apu_internal.h"
#include "lumenforge/audio/dsp.h"

using audiotest::apu_with_program;

namespace {

struct Lcg {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s >> 33);
  }
  uint8_t byte() { return uint8_t(next()); }
};

// An operand byte that often names the ports or the I/O page around them.
uint8_t operand(Lcg& r) {
  switch (r.next() % 6) {
    case 0: return uint8_t(0xF4 + r.next() % 4);
    case 1: return uint8_t(0xF0 + r.next() % 16);
    case 2: return 0x00;
    case 3: return uint8_t(0xF0 + r.next() % 8 - 4);
    default: return r.byte();
  }
}

// Random code at $0200 over random RAM whose pointers and indexes often lead
// to the ports; random registers, direct page and stack.
void randomise(Apu* apu, Lcg& r, bool code = true) {
  for (int k = 0; k < 0x200; k++) apu->aram[k] = operand(r);
  for (int k = 0x200; code && k < 0x600; k++) apu->aram[k] = (k % 3 == 0) ? r.byte() : operand(r);
  Spc700* s = apu->spc;
  s->pc = 0x200;
  s->a = operand(r);
  s->x = operand(r);
  s->y = operand(r);
  s->sp = r.byte();
  s->p = r.next() % 4 == 0;
  s->c = r.next() & 1;
  s->z = r.next() & 1;
  s->n = r.next() & 1;
  s->v = r.next() & 1;
  for (int p = 0; p < 4; p++) apu->in_ports[p] = r.byte();
}

Apu* random_machine(Lcg& r) {
  Apu* apu = apu_with_program({}, 0x200);
  randomise(apu, r);
  return apu;
}

void expect_same(const Apu* a, const Apu* b, const char* what, int program) {
  EXPECT_EQ(a->cycle_counter, b->cycle_counter) << what << " program " << program;
  EXPECT_EQ(a->cycles_left, b->cycles_left) << what << " program " << program;
  EXPECT_EQ(a->sample_phase, b->sample_phase) << what << " program " << program;
  const size_t record = offsetof(Spc700, probe) - offsetof(Spc700, a);
  EXPECT_EQ(0, std::memcmp(&a->spc->a, &b->spc->a, record)) << what << " program " << program;
  EXPECT_EQ(0, std::memcmp(a->aram, b->aram, sizeof a->aram)) << what << " program " << program;
  EXPECT_EQ(0, std::memcmp(a->out_ports, b->out_ports, 4)) << what << " program " << program;
  EXPECT_EQ(0, std::memcmp(a->in_ports, b->in_ports, 4)) << what << " program " << program;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(a->timers[i].output, b->timers[i].output) << what << " program " << program << " timer " << i;
    EXPECT_EQ(a->timers[i].counter, b->timers[i].counter) << what << " program " << program << " timer " << i;
    EXPECT_EQ(a->timers[i].stage, b->timers[i].stage) << what << " program " << program << " timer " << i;
  }
  EXPECT_EQ(dsp_ring_write_index(a->dsp), dsp_ring_write_index(b->dsp)) << what << " program " << program;
  EXPECT_EQ(0, std::memcmp(a->dsp->registers, b->dsp->registers, 128)) << what << " program " << program;
}

TEST(ApuRunToPortAccess, StopsWhereSingleTicksFirstMeetAPortAccess) {
  Lcg r{12345};
  int stopped = 0, ran_out = 0;
  for (int program = 0; program < 3000; program++) {
    Lcg twin = r;
    Apu* a = random_machine(r);
    Apu* b = random_machine(twin);
    // Some runs start inside an instruction, on or off a sample boundary.
    const uint32_t skew = r.next() % 40;
    apu_run(a, skew);
    apu_run(b, skew);
    const uint64_t n = 1 + r.next() % 600;
    const uint64_t ran = apu_run_to_port_access(a, n);
    uint64_t ticks = 0;
    // Single ticks up to the first instruction start that the probe says
    // touches a port, that is SLEEP or STOP or that lies next to the I/O
    // page; nothing with a halted core.
    while (ticks < n && !b->spc->halted) {
      if (b->cycles_left == 0) {
        const uint16_t pc = b->spc->pc;
        const uint8_t op = pc >= 0xFFC0 ? apu_ipl_window_read(b, pc) : b->aram[pc];
        const bool io_page = pc >= 0xEE && pc < 0x100;
        if (io_page || op == 0xEF || op == 0xFF || spc700_probe_port_access(b->spc) >= 0) break;
      }
      apu_tick(b);
      ticks++;
    }
    ASSERT_EQ(ran, ticks) << "program " << program;
    (ran < n ? stopped : ran_out)++;
    apu_timers_sync(a);
    apu_timers_sync(b);
    expect_same(a, b, "at the stop", program);
    // Both go on alike from there.
    const uint64_t more = 1 + r.next() % 200;
    apu_run(a, more);
    apu_run(b, more);
    apu_timers_sync(a);
    apu_timers_sync(b);
    expect_same(a, b, "after going on", program);
    apu_free(a);
    apu_free(b);
    if (HasFailure()) return;
  }
  // Both ends are met often.
  EXPECT_GT(stopped, 1000);
  EXPECT_GT(ran_out, 300);
}

TEST(ApuRunToPortAccess, RunsNothingWhileAWriteIsQueued) {
  Apu* a = apu_with_program({0x2F, 0xFE}, 0x200);  // BRA *
  apu_queue_port_write_at(a, 0, 0x12, 50);
  EXPECT_EQ(apu_run_to_port_access(a, 100), 0u);
  EXPECT_EQ(a->cycle_counter, 0u);
  apu_run(a, 60);  // the write lands
  EXPECT_EQ(apu_run_to_port_access(a, 100), 100u);
  EXPECT_EQ(a->cycle_counter, 160u);
  apu_free(a);
}

TEST(Spc700PortCheck, AnswersAsTheProbe) {
  Lcg r{777};
  Apu* apu = apu_with_program({}, 0x200);
  for (int op = 0; op < 256; op++) {
    for (int k = 0; k < 1500; k++) {
      randomise(apu, r, false);
      apu->ipl_enabled = 0;
      Spc700* s = apu->spc;
      // The instruction at $0200, in the I/O page's neighbourhood or in the
      // boot ROM's window.
      uint16_t pc = 0x200;
      switch (k % 8) {
        case 0: pc = uint16_t(0xE8 + r.next() % 24); break;
        case 1:
          pc = uint16_t(0xFFB8 + r.next() % 72);
          apu->ipl_enabled = r.next() & 1;
          break;
        default: break;
      }
      s->pc = pc;
      apu->aram[pc] = uint8_t(op);
      apu->aram[uint16_t(pc + 1)] = operand(r);
      apu->aram[uint16_t(pc + 2)] = operand(r);
      const bool probe = spc700_probe_port_access(s) >= 0;
      ASSERT_EQ(spc700_next_touches_port(apu), probe) << "opcode " << op << " at " << pc << " case " << k;
    }
  }
  apu_free(apu);
}

}  // namespace
