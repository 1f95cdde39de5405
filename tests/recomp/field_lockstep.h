// The lockstep sweeps shared by the field code's unit tests: every entry
// against the floor over the field code's calling states, and a forced yield
// and a forced hand-over at every step of one pass.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "expected_list.h"
#include "lockstep_check.h"

namespace lockstep {

inline std::vector<uint8_t> read_image(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The field code's calling state: its DB and D, the accumulator's high byte
// and the seed of the work RAM each test draws.
struct Field {
  uint8_t db = 0x00;
  uint16_t d = 0x0600;
  uint8_t b = 0x00;
  uint32_t seed = 1;
};

// The field code's interrupt side on the test console's beam: the fixture's
// NMI and IRQ handlers ($00:9085, $00:9260, reached through the trampolines
// at $0200/$0204), lines of kFieldLine master clocks, NMI enabled from the
// start. The NMI handler clears the frame flags dp $7D/$7E, advances dp $7A,
// arms the text window's split ($B443, which turns the V-timer IRQ on at
// line 19 and counts $08F6) and calls the vertical-blank services and the
// banner draw; the IRQ handler runs the split $B466 and advances dp $7F.
constexpr uint32_t kFieldLine = 128;
inline void write_interrupt_trampolines() {
  const uint8_t jumps[8] = {0x5C, 0x85, 0x90, 0x00, 0x5C, 0x60, 0x92, 0x00};
  for (int k = 0; k < 8; ++k) g_con.wram[0x0200 + k] = jumps[k];
}
inline void start_field_interrupts() {
  write_interrupt_trampolines();
  beam_start(kFieldLine, 0x81);
}

// The field code's interrupt code as its waits see it, a fixed number of
// master clocks after a wait began to spin: the frame waits find their flag
// cleared (and the action button turned over, as a button pressed and
// released in alternate frames, and the split byte dp $7F back at 0), the
// pauses' split waits find dp $7F = 2, the release wait finds no button
// held, the press wait finds the action button. The model acts only at the loads of
// the wait loops, on the master clock both runs share there, so it does the
// same when a boundary is stepped twice.
struct FrameModel {
  uint32_t at = 0;   // the wait load that started the count
  uint64_t due = 0;  // 0: none running
};
inline FrameModel& frame_model() {
  static FrameModel m;
  return m;
}
constexpr uint64_t kInterruptDelay = 300;
// A wait at pc that the test's model ends: true once its loads have found it
// waiting for kInterruptDelay master clocks (the model then ends it); false
// while it spins, and when it no longer waits.
inline bool wait_due(uint32_t pc, bool waiting) {
  FrameModel& m = frame_model();
  if (!waiting) {
    if (m.at == pc) m.due = 0;
    return false;
  }
  if (m.due == 0 || m.at != pc) {
    m = FrameModel{pc, g_state.master + kInterruptDelay};
    return false;
  }
  if (g_state.master < m.due) return false;
  m.due = 0;
  return true;
}
// When set, each frame the waits see also advances the frame counter dp $7A,
// as the game's NMI code does (the redraw waits of the world-map events
// count on it). Off by default; install_field_interrupts turns it off.
inline bool& frame_counter_runs() {
  static bool on = false;
  return on;
}
inline void field_interrupts(uint32_t pc) {
  uint8_t* dp = g_con.wram;
  auto at = [&](uint8_t n) -> uint8_t& { return dp[(uint16_t)(g_state.D + n)]; };
  bool waiting;
  switch (pc) {
    case 0x008F13: waiting = at(0x7D) != 0; break;                 // frame wait on dp $7D
    case 0x008F22: waiting = at(0x7E) != 0; break;                 // frame wait on dp $7E
    case 0x008BDE: waiting = (at(0x02) | at(0x03)) != 0; break;    // release wait
    case 0x008BE7: waiting = (at(0x02) | at(0x03)) == 0; break;    // press wait
    case 0x00903C:                                                 // the pauses' split waits
    case 0x009063:
    case 0x00B0FC:                                                 // the text window's split waits
    case 0x00B167: waiting = at(0x7F) != 0x02; break;
    case 0x00B0D1: waiting = at(0xCC) != 0; break;                 // the graphics upload still pending
    case 0x00B10F:                                                 // the text pause
      waiting = g_state.X != (uint16_t)(g_con.wram[0x08F6] | g_con.wram[0x08F7] << 8);
      break;
    default: return;
  }
  if (!wait_due(pc, waiting)) return;
  switch (pc) {
    case 0x008F13:
    case 0x008F22:
      at(pc == 0x008F13 ? 0x7D : 0x7E) = 0;
      at(0x02) ^= 0x80;
      at(0x7F) = 0;
      if (frame_counter_runs()) at(0x7A)++;
      break;
    case 0x00B0D1: at(0xCC) = 0; break;
    case 0x00B10F:
      g_con.wram[0x08F6] = (uint8_t)g_state.X;
      g_con.wram[0x08F7] = (uint8_t)(g_state.X >> 8);
      break;
    case 0x008BDE: at(0x02) = 0; at(0x03) = 0; break;
    case 0x00903C:
    case 0x009063:
    case 0x00B0FC:
    case 0x00B167: at(0x7F) = 0x02; break;
    default: at(0x02) = 0x80; break;
  }
}
// The model installed for a run (the runtime's reset clears the step hook).
inline void install_field_interrupts() {
  frame_model() = FrameModel{};
  frame_counter_runs() = false;
  step_model() = field_interrupts;
  set_step_hook(edit_hook);
}

// The field code's own interrupt handlers in place of the model: the beam
// started (start_field_interrupts), interrupts enabled (I = 0), and in front
// of the handlers only what no interrupt code of the fixture answers, as the
// waits see it a fixed number of master clocks after they began to spin: the
// release wait finds no button held, the press wait finds the action button,
// the graphics upload flag dp $CC is taken; each NMI also turns the action
// button over (dp $02 bit 7, a button pressed and released in alternate
// frames). TextWindowRows (dp $DF) is drawn inside the text window's range,
// 0-8 rows, so that the split's second line falls inside the frame (a
// drawn height above 25 rows would put it past the vertical blank, where
// the split set-up takes it back, and the split waits would never end). A
// unit's calling state calls it after field_common.
inline void field_pad(uint32_t pc) {
  auto at = [&](uint8_t n) -> uint8_t& { return g_con.wram[(uint16_t)(g_state.D + n)]; };
  if (pc == 0x009085) {  // the NMI handler's first instruction: this frame's pad
    g_con.wram[0x0602] ^= 0x80;
    return;
  }
  bool waiting;
  switch (pc) {
    case 0x008BDE: waiting = (at(0x02) | at(0x03)) != 0; break;  // release wait
    case 0x008BE7: waiting = (at(0x02) | at(0x03)) == 0; break;  // press wait
    case 0x00B0D1: waiting = at(0xCC) != 0; break;               // the graphics upload still pending
    default: return;
  }
  if (!wait_due(pc, waiting)) return;
  switch (pc) {
    case 0x00B0D1: at(0xCC) = 0; break;
    case 0x008BDE: at(0x02) = 0; at(0x03) = 0; break;
    default: at(0x02) = 0x80; break;
  }
}
inline void use_field_handlers() {
  frame_model() = FrameModel{};
  g_con.wram[0x06DF] %= 9;
  start_field_interrupts();
  g_state.i = 0;
  step_model() = field_pad;
  set_step_hook(edit_hook);
}

// The part of the field code's calling state both units share: work RAM
// drawn from r, M = 1, X = 0, f's D, DB and B, Y masked by y_mask, flags
// drawn, S = $1FE0 (the sound driver's page), then the field variables
// inside their ranges with record 0 in use; mode() draws the mode byte
// $1704.
inline void field_common(const Field& f, std::mt19937& r, uint16_t y_mask, uint8_t (*mode)(std::mt19937&)) {
  draw_cpu_start(r, f.d, f.db, f.b, 1, y_mask);
  g_state.i = 1;
  g_state.S = 0x1FE0;
  g_con.wram[0x0FDD] = (uint8_t)(r() % 16);
  g_con.wram[0x0FE0] = (uint8_t)(r() % 16);
  g_con.wram[0x1700] = (uint8_t)(r() % 4);
  g_con.wram[0x1703] = (uint8_t)(r() % 5);
  g_con.wram[0x1704] = mode(r);
  g_con.wram[0x1705] = (uint8_t)(r() % 9);
  g_con.wram[0x1000] = 1;  // record 0 is in use
  install_field_interrupts();
}

// One run of target from field state f (compiled or in the floor), with a
// forced yield at deadline test yield_at and a forced hand-over at guard step
// handover_at (0: none).
using FieldRun = std::function<Trace(const Field& f, uint32_t target, bool compiled, CallKind kind,
                                     uint64_t yield_at, uint64_t handover_at)>;

// The instruction budget of the field runs (0: the console's own).
inline uint64_t& field_budget() {
  static uint64_t n = 0;
  return n;
}
// One run of target on rom from the state that state(f) sets up, then extra.
inline Trace run_field(const std::vector<uint8_t>& rom, void (*state)(const Field&), const Field& f,
                       uint32_t target, bool compiled, CallKind kind, const std::function<void()>& extra,
                       uint64_t yield_at, uint64_t handover_at) {
  return run_once(
      rom,
      [&] {
        if (field_budget()) set_budget(field_budget());
        state(f);
        if (extra) extra();
      },
      target, compiled, kind, yield_at, handover_at);
}

// run_field as a FieldRun, with no extra set-up.
inline FieldRun field_runner(const std::vector<uint8_t>& rom, void (*state)(const Field&)) {
  return [&rom, state](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at,
                       uint64_t handover_at) {
    return run_field(rom, state, f, target, compiled, kind, {}, yield_at, handover_at);
  };
}

// Under the field code's own interrupt handlers (use_field_handlers), with
// D = $0601 the frame wait on dp $7E and the split waits spin on the byte
// after the one the handlers clear or advance (they run with D = $0600), so
// a routine that waits there never ends, compiled or in the floor: such a
// pair of runs is held to its budget and compared at every boundary up to
// there.
constexpr uint64_t kEndlessBudget = 60000;
inline ::testing::AssertionResult same_endless_runs(const Trace& a, const Trace& b) {
  if (a.finished || b.finished) return same_runs(a, b);
  size_t n = std::min(a.boundaries.size(), b.boundaries.size());
  while (n && (a.boundaries[n - 1].pc == 0xFFFFFFFFu || b.boundaries[n - 1].pc == 0xFFFFFFFFu)) --n;
  if (n < kEndlessBudget / 2) return ::testing::AssertionFailure() << "only " << n << " boundaries";
  for (size_t k = 0; k < n; ++k)
    if (!(a.boundaries[k] == b.boundaries[k]))
      return ::testing::AssertionFailure() << "boundary " << k << " differs:\n  compiled " << describe(a.boundaries[k])
                                           << "\n  floor    " << describe(b.boundaries[k]);
  return ::testing::AssertionSuccess();
}
// Every entry under each call kind with DB $00 and $7E, D $0600 and $0601,
// B 0 and 1, compiled against the floor; skip(target, b) leaves out the
// calls whose guest code never ends.
inline void expect_entries_in_lockstep(const std::vector<uint32_t>& entries, const std::vector<CallKind>& kinds,
                                       const FieldRun& run, const std::function<bool(uint32_t, uint8_t)>& skip) {
  Sweep sweep;
  uint64_t budget = field_budget();
  for (uint32_t target : entries)
    for (CallKind kind : kinds)
      for (uint8_t db : {0x00, 0x7E})
        for (uint16_t d : {0x0600, 0x0601})
          for (uint8_t b : {0x00, 0x01}) {
            if (skip(target, b)) continue;
            Field f{db, d, b, target ^ (uint32_t)(db << 4 | d | b)};
            SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " DB=$" << int(db) << " D=$" << d
                                            << " B=$" << int(b) << " kind " << int(kind));
            if (d == 0x0600) {
              ASSERT_TRUE(sweep.same([&](bool compiled) { return run(f, target, compiled, kind, 0, 0); }));
              continue;
            }
            field_budget() = kEndlessBudget * 8;
            Trace a = run(f, target, true, kind, 0, 0);
            Trace c = run(f, target, false, kind, 0, 0);
            field_budget() = budget;
            ASSERT_TRUE(same_endless_runs(a, c));
          }
  EXPECT_TRUE(sweep.native_over(4));
  // Each entry again from work RAM of one edge value a run, DB = $7E.
  EdgeSweep edges;
  for (uint32_t target : entries) {
    if (skip(target, 0)) continue;
    Field f{0x7E, 0x0600, 0x00, target ^ 0xED6E};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target << " edge values");
    ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run(f, target, compiled, kinds[0], 0, 0); }));
  }
  EXPECT_GT(edges.runs, 2 * edges.skipped);
}

// The steps 1 .. first of a pass of total steps, then spread more spaced
// evenly over the rest.
inline std::vector<uint64_t> forced_picks(uint64_t total, uint64_t first, uint64_t spread) {
  std::vector<uint64_t> out;
  for (uint64_t n = 1; n <= std::min(total, first); ++n) out.push_back(n);
  if (spread)
    for (uint64_t n = first + 1; n <= total; n += (total - first) / spread + 1) out.push_back(n);
  return out;
}

// With DB = $7E (every routine native), a yield forced at each picked
// deadline test and a hand-over forced at each picked guard step of one
// pass: the floor finishes each run exactly as it runs alone. picks(target,
// total) chooses the steps.
inline void expect_forced_everywhere(const std::vector<uint32_t>& entries, CallKind kind, const FieldRun& run,
                                     const std::function<std::vector<uint64_t>(uint32_t, uint64_t)>& picks) {
  for (uint32_t target : entries) {
    Field f{0x7E, 0x0600, 0x00, target};
    SCOPED_TRACE(testing::Message() << "$" << std::hex << target);
    Trace ref = run(f, target, false, kind, 0, 0);
    run(f, target, true, kind, 0, 0);
    uint64_t tests = deadline_tests(), steps = guard_steps();
    ASSERT_GT(tests, 0u);
    for (uint64_t n : picks(target, tests)) {
      Trace y = run(f, target, true, kind, n, 0);
      ASSERT_TRUE(same_runs(y, ref)) << "yield at test " << std::dec << n;
    }
    for (uint64_t n : picks(target, steps)) {
      Trace b = run(f, target, true, kind, 0, n);
      ASSERT_TRUE(same_runs(b, ref)) << "bail at guard step " << std::dec << n;
    }
  }
}

// Enters a routine by hand as a JSR from $00:FEFD would: the return address
// pushed through the paced bus, PB = $00, call kind 2, the compiled
// instructions' record cleared. Returns S before the push.
inline uint16_t enter_as_jsr_from_bank0() {
  uint16_t s = g_state.S;
  g_state.insn_master = g_state.master;
  for (uint8_t v : {0xFE, 0xFF}) {
    paced_write8(&g_state, 0, g_state.S, v);
    g_state.S--;
  }
  g_state.PB = 0x00;
  g_state.host_return_valid = 2;
  g_con.compiled_pcs.clear();
  return s;
}

// The first guard step at each instruction address of a compiled run, while
// recording() is on (a runner installs recording_hook as its step hook; the
// field interrupt model keeps running in front of it).
inline std::map<uint32_t, uint64_t>& first_steps() {
  static std::map<uint32_t, uint64_t> m;
  return m;
}
inline bool& recording() {
  static bool on = false;
  return on;
}
inline void recording_hook(uint32_t pc, uint64_t step) {
  edit_hook(pc, step);
  if (recording() && step) first_steps().emplace(pc, step);
}
// target from f through run (whose runs install recording_hook): the compiled
// pass matches the floor's, with one deadline test per guard step; then a
// yield and a hand-over forced at the first step of every instruction the
// pass ran (its callees' included): the floor finishes each run exactly as it
// runs alone. Returns the instructions picked.
inline size_t expect_forced_at_every_first_step(const FieldRun& run, const Field& f, uint32_t target) {
  Trace ref = run(f, target, false, CallKind::Jsr, 0, 0);
  first_steps().clear();
  recording() = true;
  Trace plain = run(f, target, true, CallKind::Jsr, 0, 0);
  recording() = false;
  EXPECT_TRUE(same_runs(plain, ref));
  EXPECT_EQ(deadline_tests(), guard_steps());
  if (::testing::Test::HasFailure()) return 0;
  std::map<uint32_t, uint64_t> steps = first_steps();
  for (const auto& [pc, n] : steps) {
    EXPECT_TRUE(same_runs(run(f, target, true, CallKind::Jsr, n, 0), ref))
        << "yield at $" << std::hex << pc << " (test " << std::dec << n << ")";
    EXPECT_TRUE(same_runs(run(f, target, true, CallKind::Jsr, 0, n), ref))
        << "bail at $" << std::hex << pc << " (step " << std::dec << n << ")";
    if (::testing::Test::HasFailure()) break;
  }
  return steps.size();
}

// The hand-overs of t inside lo-hi (bank 0) are exactly bail (none when it is
// 0), and every instruction of that code that the run reached before bail ran
// compiled; returns how many did.
inline size_t expect_native_until(const Trace& t, uint32_t lo, uint32_t hi, uint32_t bail) {
  std::vector<uint32_t> handovers;
  for (uint32_t pc : t.handovers)
    if (pc >= lo && pc <= hi) handovers.push_back(pc);
  if (bail) {
    EXPECT_EQ(handovers, std::vector<uint32_t>{bail});
  } else {
    EXPECT_TRUE(handovers.empty());
  }
  size_t before = 0, native = 0;
  for (const Boundary& b : t.boundaries) {
    if (b.pc == bail && !b.isr) break;
    if (b.pc >= lo && b.pc <= hi && !b.isr) before++;
  }
  for (uint32_t pc : t.compiled_pcs)
    if (pc >= lo && pc <= hi && pc != bail) native++;
  EXPECT_EQ(native, before);
  return before;
}

// ---- What the field code's unit tests read back from a run ----

inline const std::vector<uint8_t>& title_rom() {
  static const std::vector<uint8_t> r = read_image(RECOMP_TITLE_ROM);
  return r;
}
// A byte of the title image by its LoROM bus address.
inline uint8_t title_rom_at(uint32_t a) { return title_rom()[(a >> 16) * 0x8000 + (a & 0x7FFF)]; }
// Byte n of the direct page at the current D.
inline uint8_t& field_dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }

// The addresses of the routines of a unit's expected list that have entries.
inline std::vector<uint32_t> unit_entries(const std::string& unit) {
  std::vector<uint32_t> out;
  for (const expected::Routine& r : expected::load(unit))
    if (!r.modes.empty()) out.push_back(r.address);
  return out;
}
// The hand-overs in bank 0 between lo and hi (a unit's own code).
inline std::vector<uint32_t> handovers_between(const Trace& t, uint32_t lo, uint32_t hi) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if (pc >= lo && pc <= hi) out.push_back(pc);
  return out;
}
// How often the instruction at pc ran (for a routine's start: its entries),
// the interrupt handlers' runs aside; taken() counts those too.
inline uint32_t entered(const Trace& t, uint32_t pc) {
  return (uint32_t)std::count_if(t.boundaries.begin(), t.boundaries.end(),
                                 [pc](const Boundary& b) { return b.pc == pc && !b.isr; });
}
inline uint32_t taken(const Trace& t, uint32_t pc) {
  return (uint32_t)std::count_if(t.boundaries.begin(), t.boundaries.end(),
                                 [pc](const Boundary& b) { return b.pc == pc; });
}
// The entries into the routines of `of`, in the order they ran.
inline std::vector<uint32_t> entries_in_order(const Trace& t, const std::vector<uint32_t>& of) {
  std::vector<uint32_t> out;
  for (const Boundary& b : t.boundaries)
    if (!b.isr && std::find(of.begin(), of.end(), b.pc) != of.end()) out.push_back(b.pc);
  return out;
}
// The values written to a register (or to its work-RAM image with DB = $7E),
// in order, the interrupt handlers' writes aside.
inline std::vector<uint8_t> writes_to(const Trace& t, uint16_t reg) {
  std::vector<uint8_t> out;
  for (const Access& a : t.accesses)
    if (a.write && !a.isr && (a.addr & 0xFFFF) == reg && ((a.addr >> 16) == 0x00 || (a.addr >> 16) == 0x7E))
      out.push_back(a.value);
  return out;
}
// The 16-bit values written to a register pair (low byte at reg, high byte at
// reg + 1), paired in order.
inline std::vector<uint16_t> word_writes_to(const Trace& t, uint16_t reg) {
  std::vector<uint16_t> out;
  std::vector<uint8_t> lo = writes_to(t, reg), hi = writes_to(t, (uint16_t)(reg + 1));
  for (size_t k = 0; k < lo.size() && k < hi.size(); ++k) out.push_back((uint16_t)(lo[k] | hi[k] << 8));
  return out;
}
// The register writes through bank 0 in order, as (address, value), the
// interrupt handlers' aside.
inline std::vector<std::pair<uint32_t, uint8_t>> register_writes(const Trace& t) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  for (const Access& a : t.accesses)
    if (a.write && !a.isr && (a.addr >> 16) == 0 && (a.addr & 0xFFFF) >= 0x2100 && (a.addr & 0xFFFF) < 0x4400)
      out.push_back({a.addr, a.value});
  return out;
}
inline bool read_of(const Trace& t, uint32_t addr) {
  for (const Access& a : t.accesses)
    if (!a.write && !a.isr && a.addr == addr) return true;
  return false;
}

// A FieldRun on the title image from state, then inputs(target, r) with r
// seeded by the run's seed: what the routine's caller passes.
inline FieldRun field_runner_with(void (*state)(const Field&), void (*inputs)(uint32_t, std::mt19937&)) {
  return [state, inputs](const Field& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at,
                         uint64_t handover_at) {
    return run_field(title_rom(), state, f, target, compiled, kind,
                     [&] {
                       std::mt19937 r(f.seed);
                       inputs(target, r);
                     },
                     yield_at, handover_at);
  };
}
// target entered by JSR from state, then set, compiled and in the floor: the
// compiled run, after checking it against the floor's.
inline Trace checked_field_run(void (*state)(const Field&), uint32_t target, const std::function<void()>& set,
                               uint8_t db, uint16_t d = 0x0600, uint8_t b = 0) {
  Field f{db, d, b, target};
  return checked_pair([&](bool compiled) {
    return run_field(title_rom(), state, f, target, compiled, CallKind::Jsr, set, 0, 0);
  });
}

// The guard steps of one compiled pass with the deadline tests made before
// each, for picking forced runs by PC.
struct StepLog {
  std::vector<uint32_t> pcs;    // the pc of guard step k + 1
  std::vector<uint64_t> tests;  // deadline tests made before it
};
inline StepLog& step_log() {
  static StepLog l;
  return l;
}
inline void logging_hook(uint32_t pc, uint64_t step) {
  edit_hook(pc, step);
  if (step == 0) return;
  StepLog& l = step_log();
  if (l.pcs.size() < step) {
    l.pcs.push_back(pc);
    l.tests.push_back(deadline_tests());
  }
}
// From state (then set), with DB = $7E: the compiled run matches the floor's;
// then a hand-over is forced at the first guard step of every instruction of
// the unit's own code (own(pc) for bank-0 PCs) that the pass runs, and a
// yield at the deadline test before it: the floor finishes each run exactly
// as it runs alone. Returns the number of instructions picked.
inline size_t expect_forced_at_every_instruction(void (*state)(const Field&), uint32_t target,
                                                 const std::function<void()>& set,
                                                 const std::function<bool(uint32_t)>& own) {
  Field f{0x7E, 0x0600, 0x00, target * 7 + 3};
  ForcedRun run = [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
    return run_field(title_rom(), state, f, target, compiled, CallKind::Jsr,
                     [&] {
                       set();
                       if (also) also();
                     },
                     yield_at, handover_at);
  };
  return expect_forced_at_picked_instructions(
      run,
      [] {
        step_log() = StepLog{};
        set_step_hook(logging_hook);
      },
      step_log, [&](uint32_t pc) { return (pc >> 16) == (target >> 16) && own(pc & 0xFFFF); });
}

}  // namespace lockstep
