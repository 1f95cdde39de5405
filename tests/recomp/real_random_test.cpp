// The random routines generated against the machine core's own runtime and
// run on a real machine: called by interpreted code, which bounces into their
// compiled entries, they must leave what the real interpreter floor leaves.
#include <fstream>
#include <iterator>
#include <random>

#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/runtime/step_gate.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

struct Top {
  uint32_t addr;
  int mode;
  uint32_t seed;
};

std::vector<uint8_t> random_rom() {
  std::ifstream f(RECOMP_RANDOM_ROM, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<Top> tops(const std::vector<uint8_t>& rom) {
  std::vector<Top> out;
  if (rom.size() < 0x18000) return out;
  size_t p = 0x10000;
  int n = rom[p] | rom[p + 1] << 8;
  for (p += 2; n-- > 0; p += 8)
    out.push_back({(uint32_t)(rom[p] | rom[p + 1] << 8 | rom[p + 2] << 16), rom[p + 3],
                   (uint32_t)(rom[p + 4] | rom[p + 5] << 8 | rom[p + 6] << 16 | (uint32_t)rom[p + 7] << 24)});
  return out;
}

void start_state(const Top& t) {
  std::mt19937 r(t.seed * 2654435761u + 17);
  for (uint32_t k = 0; k < sizeof g_ram; ++k) g_ram[k] = (uint8_t)r();
  static const uint16_t ds[] = {0x0000, 0x0100, 0x0234, 0x1000};
  g_cpu.D = ds[r() % 4];
  g_cpu.DB = 0x7E;
  g_cpu.A = (uint16_t)r();
  g_cpu.m = (uint8_t)(t.mode >> 1);
  g_cpu.x = (uint8_t)(t.mode & 1);
  g_cpu.X = (uint16_t)(r() % 0x80);
  g_cpu.Y = (uint16_t)(r() % 0x80);
  uint32_t f = r();
  g_cpu.c = f & 1;
  g_cpu.z = (f >> 1) & 1;
  g_cpu.d = (f >> 3) & 1;
  g_cpu.v = (f >> 4) & 1;
  g_cpu.n = (f >> 5) & 1;
  g_cpu.i = 1;
  g_cpu.P = cpu_state_pack_p(&g_cpu);
  // Fast ROM on or off: ROM tables in banks $80 and up take either speed.
  snes_set_memsel(f & 0x40);
  for (int k = 0; k < 8; ++k) {
    uint16_t v = (uint16_t)(0x2000 + r() % 0xC000);
    g_ram[(uint16_t)(g_cpu.D + 0xE0 + 2 * k)] = (uint8_t)v;
    g_ram[(uint16_t)(g_cpu.D + 0xE1 + 2 * k)] = (uint8_t)(v >> 8);
  }
  for (int k = 0; k < 5; ++k) {
    uint16_t v = (uint16_t)(0x2000 + r() % 0xC000);
    g_ram[(uint16_t)(g_cpu.D + 0xF0 + 3 * k)] = (uint8_t)v;
    g_ram[(uint16_t)(g_cpu.D + 0xF1 + 3 * k)] = (uint8_t)(v >> 8);
    g_ram[(uint16_t)(g_cpu.D + 0xF2 + 3 * k)] = (uint8_t)(0x7E + (r() & 1));
  }
  // The caller: interpreted code in work RAM at $00:0080, JSL routine; RTS.
  g_ram[0x80] = 0x22;
  g_ram[0x81] = (uint8_t)t.addr;
  g_ram[0x82] = (uint8_t)(t.addr >> 8);
  g_ram[0x83] = (uint8_t)(t.addr >> 16);
  g_ram[0x84] = 0x60;
}

// The boundaries the instruction trace sees while run() runs.
std::vector<uint32_t>* g_traced = nullptr;
void trace_into(uint32_t pc24, uint8_t, uint8_t) { g_traced->push_back(pc24); }
template <class Run>
std::vector<uint32_t> traced(const Run& run) {
  std::vector<uint32_t> seen;
  g_traced = &seen;
  instruction_trace_set(trace_into);
  run();
  instruction_trace_set(nullptr);
  g_traced = nullptr;
  return seen;
}

class RealRandom : public RuntimeTest {
 protected:
  GuestSnapshot run(const std::vector<uint8_t>& rom, const Top& t, bool compiled) {
    boot(rom);
    ProgramModule* m = program_module_find("recomp_random");
    EXPECT_NE(m, nullptr);
    if (compiled && m) compiled_tables_install(m->entries, m->entry_count, m->guards, m->guard_count);
    start_state(t);
    uint64_t native = 0, misses = 0;
    dispatch_counters_reset();
    g_cpu.S = 0x1D80;  // below the direct pages the routines use
    g_ram[0x1D80] = 0xFF;
    g_ram[0x1D7F] = 0x00;
    EXPECT_EQ(bridge_call(&g_cpu, 0x000080), 0);
    EXPECT_EQ(recomp_stack_depth(), 0);
    dispatch_counters_get(&native, &misses);
    if (compiled) EXPECT_GE(native, 1u) << "the JSL bounced into the compiled entry";
    return GuestSnapshot::take();
  }
};

}  // namespace

TEST_F(RealRandom, CompiledAgainstTheRealFloor) {
  std::vector<uint8_t> rom = random_rom();
  std::vector<Top> list = tops(rom);
  ASSERT_GE(list.size(), 10u);
  for (const Top& t : list) {
    SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr << " mode " << t.mode);
    GuestSnapshot b = run(rom, t, false);
    GuestSnapshot a = run(rom, t, true);
    expect_same(b, a, "compiled vs floor");
    if (HasFailure()) break;
  }
}

// The instruction trace sees a compiled run as it sees the floor's: every
// boundary, its returns (RTS, RTL) included, in the same order.

TEST_F(RealRandom, TracedCompiledRunSeesTheFloorsBoundaries) {
  std::vector<uint8_t> rom = random_rom();
  std::vector<Top> list = tops(rom);
  ASSERT_GE(list.size(), 10u);
  size_t returns = 0;
  for (const Top& t : list) {
    SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr << " mode " << t.mode);
    const std::vector<uint32_t> interpreted = traced([&] { run(rom, t, false); });
    const std::vector<uint32_t> compiled = traced([&] { run(rom, t, true); });
    EXPECT_EQ(interpreted, compiled);
    for (uint32_t pc24 : compiled) {
      if (!(pc24 & 0x8000)) continue;  // the caller in work RAM
      const uint8_t op = rom[(((pc24 >> 16) & 0x7F) << 15 | (pc24 & 0x7FFF)) % rom.size()];
      if (op == 0x60 || op == 0x6B) returns++;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(returns, list.size()) << "the routines must return through traced RTS and RTL";
}

// The step gate leaves out the full per-instruction step where it would do
// nothing. Run as the guest main thread with a deadline, an IRQ poll and the
// APU flush all falling inside the routine, the compiled code must stop at the
// same boundary and leave the same machine with the gate on and off.
namespace {
uint64_t g_poll_time = 0;
uint64_t poll_time() { return g_poll_time; }

struct ThreadRun {
  GuestSnapshot first, last;
  uint32_t resume_pc;
  uint64_t start, pending, snes_master;
  double apu_owed;  // what the APU is owed: it adds up differently when flushes move
};

// The thread run with the step gate off and on stop at the same place, owe
// the same, and leave the same machine at the stop and at the end.
void expect_same_thread_runs(const ThreadRun& full, const ThreadRun& gated) {
  EXPECT_EQ(full.resume_pc, gated.resume_pc);
  EXPECT_EQ(full.pending, gated.pending);
  EXPECT_EQ(full.snes_master, gated.snes_master);
  EXPECT_EQ(full.apu_owed, gated.apu_owed);
  expect_same(full.first, gated.first, "at the stop");
  expect_same(full.last, gated.last, "at the end");
}
}  // namespace

class StepGate : public RealRandom {
 protected:
  void TearDown() override {
    apu_frame_state_set(0, false);
    step_gate_enable(true);
    bridge_set_irq_poll(nullptr);
    RealRandom::TearDown();
  }

  // twice: the interpreted caller calls the routine a second time before its
  // WAI, so that a compiled entry starts after interpreted code ran behind
  // compiled code. The thread runs in a frame, as the program runs it (out
  // of one each compiled port access settles the APU, where the gate moves
  // the catch-ups around it).
  ThreadRun thread(const std::vector<uint8_t>& rom, const Top& t, bool gate, uint64_t deadline, uint64_t irq,
                   bool irq_enabled, bool twice = false) {
    boot(rom);
    apu_frame_state_set(g_cpu.master, true);
    ProgramModule* m = program_module_find("recomp_random");
    if (m) compiled_tables_install(m->entries, m->entry_count, m->guards, m->guard_count);
    step_gate_enable(gate);
    start_state(t);
    g_cpu.i = irq_enabled ? 0 : 1;
    g_cpu.P = cpu_state_pack_p(&g_cpu);
    if (twice) {
      for (int k = 0; k < 4; ++k) g_ram[0x84 + k] = g_ram[0x80 + k];
      g_ram[0x88] = 0xCB;
    } else {
      g_ram[0x84] = 0xCB;  // the thread ends at a WAI
    }
    g_cpu.S = 0x1D80;
    uint64_t start = g_cpu.master;
    g_poll_time = irq ? start + irq : 0;
    bridge_set_irq_poll(poll_time);
    bridge_set_deadline(start + deadline);
    interp_resume_thread(&g_cpu, 0x000080);
    ThreadRun r;
    r.start = start;
    r.first = GuestSnapshot::take();
    r.resume_pc = bridge_sched_resume_pc();
    r.pending = g_bridge.pending_cycles;
    r.snes_master = snes->master;
    r.apu_owed = snes->apu_owed_cycles;
    bridge_set_deadline(0);
    bridge_set_irq_poll(nullptr);
    for (int k = 0; k < 4 && !bridge_take_wai(); ++k) interp_resume_thread(&g_cpu, bridge_sched_resume_pc());
    r.last = GuestSnapshot::take();
    return r;
  }
};

TEST_F(StepGate, GatedAndFullStepsStopAndEndAlike) {
  std::vector<uint8_t> rom = random_rom();
  std::vector<Top> list = tops(rom);
  ASSERT_GE(list.size(), 10u);
  std::mt19937 r(23);
  int stops_inside = 0;
  for (const Top& t : list) {
    // How long the whole routine runs, for placing the events inside it.
    ThreadRun whole = thread(rom, t, false, ~uint64_t(0) >> 1, 0, false);
    uint64_t length = whole.last.master - whole.start;
    for (int k = 0; k < 3; ++k) {
      uint64_t deadline = 12 + r() % (length + 1);
      uint64_t irq = (k == 2) ? 12 + r() % (length + 1) : 0;
      bool irq_enabled = k != 0;
      SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr << std::dec << " deadline +" << deadline
                                      << " irq +" << irq);
      ThreadRun full = thread(rom, t, false, deadline, irq, irq_enabled);
      ThreadRun gated = thread(rom, t, true, deadline, irq, irq_enabled);
      expect_same_thread_runs(full, gated);
      if (full.resume_pc != 0x000084) stops_inside++;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(stops_inside, (int)list.size()) << "the events must mostly fall inside the routines";
}

// Where a compiled entry starts, the gate is asked afresh (after interpreted
// code) or handed over by the compiled call site. A deadline or a due IRQ
// that falls exactly on an entry's first boundary, or just before it (inside
// the interpreted or compiled call that leads there), must stop the run there
// as the full step does.
namespace {
struct EntryBoundary {
  uint32_t pc24;
  uint64_t master;
};
std::vector<EntryBoundary>* g_entry_boundaries = nullptr;
void note_entry_boundary(uint32_t pc24, uint8_t, uint8_t) {
  if (compiled_entry_find(pc24 & 0xFFFFFF)) g_entry_boundaries->push_back({pc24, g_cpu.master});
}
}  // namespace

TEST_F(StepGate, EventsAtAnEntrysFirstBoundaryStopItAlike) {
  std::vector<uint8_t> rom = random_rom();
  std::vector<Top> list = tops(rom);
  ASSERT_GE(list.size(), 10u);
  size_t checked = 0, stops_at_entries = 0;
  for (size_t n = 0; n < list.size() && n < 12; ++n) {
    const Top& t = list[n];
    // Every boundary at an address with a compiled entry, and its master
    // clock, from a traced run (every step a full one).
    std::vector<EntryBoundary> entries;
    g_entry_boundaries = &entries;
    instruction_trace_set(note_entry_boundary);
    ThreadRun traced = thread(rom, t, false, ~uint64_t(0) >> 1, 0, false, true);
    instruction_trace_set(nullptr);
    g_entry_boundaries = nullptr;
    ASSERT_GE(entries.size(), 2u) << "both calls start in the compiled entry";
    uint64_t start = traced.start;
    for (size_t k = 0; k < entries.size() && k < 10; ++k) {
      struct Event {
        const char* what;
        int64_t deadline_offset;  // from the boundary's master clock (none: INT64_MIN)
        int64_t irq_offset;
      };
      const Event events[] = {
          {"deadline at the boundary", 0, INT64_MIN},
          {"deadline one clock before", -1, INT64_MIN},
          {"deadline inside the call", -40, INT64_MIN},
          {"IRQ due at the boundary", INT64_MIN, 0},
          {"IRQ due inside the call", INT64_MIN, -30},
      };
      for (const Event& e : events) {
        uint64_t at = entries[k].master - start;
        int64_t before = e.deadline_offset == INT64_MIN ? e.irq_offset : e.deadline_offset;
        if (before < 0 && at < (uint64_t)(-before) + 12) continue;
        uint64_t deadline = e.deadline_offset == INT64_MIN ? ~uint64_t(0) >> 1 : at + e.deadline_offset;
        uint64_t irq = e.irq_offset == INT64_MIN ? 0 : at + e.irq_offset;
        bool irq_enabled = e.irq_offset != INT64_MIN;
        SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr << " entry $" << entries[k].pc24
                                        << std::dec << " +" << at << ": " << e.what);
        ThreadRun full = thread(rom, t, false, deadline, irq, irq_enabled, true);
        ThreadRun gated = thread(rom, t, true, deadline, irq, irq_enabled, true);
        expect_same_thread_runs(full, gated);
        checked++;
        if (full.first.master == entries[k].master) stops_at_entries++;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(checked, 40u);
  EXPECT_GT(stops_at_entries, checked / 10) << "the events must stop runs at the entries' first boundaries";
}

// The trace of compiled instruction boundaries keeps the step gate closed:
// with the gate on, a traced run sees the same boundaries, in the same order,
// as with every step a full one, and as many as without the trace the run
// takes compiled instructions.

TEST_F(StepGate, TracedRunsSeeEveryBoundaryWithTheGateOn) {
  std::vector<uint8_t> rom = random_rom();
  std::vector<Top> list = tops(rom);
  ASSERT_GE(list.size(), 10u);
  size_t traced_total = 0;
  for (const Top& t : list) {
    SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr);
    std::vector<uint32_t> seen[2];
    GuestSnapshot end[2];
    for (int gate = 0; gate < 2; ++gate)
      seen[gate] = traced([&] { end[gate] = thread(rom, t, gate == 1, ~uint64_t(0) >> 1, 0, false).last; });
    EXPECT_EQ(seen[0], seen[1]);
    expect_same(end[0], end[1], "traced, gate off and on");
    traced_total += seen[1].size();
    if (HasFailure()) return;
  }
  EXPECT_GT(traced_total, list.size()) << "the routines must run compiled instructions";
}
