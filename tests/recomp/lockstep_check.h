// Runs one guest call twice on the lockstep console, once through its compiled
// entry and once in the interpreter floor alone, and compares the two runs.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lockstep_runtime.h"

namespace lockstep {

struct Trace {
  bool finished = false;
  std::vector<Boundary> boundaries;
  std::vector<Access> accesses;
  std::vector<uint8_t> wram;
  std::vector<uint8_t> sram;
  std::vector<std::pair<int, uint8_t>> port_writes;
  std::vector<uint32_t> handovers;
  std::vector<uint32_t> compiled_pcs;
  uint64_t folded_steps = 0;  // instructions run in a folded form (shipped form)
  CpuState end{};
};

// Dispatch enters under a JSL frame, JsrDispatch under a JSR frame.
enum class CallKind { Jsl, Jsr, Dispatch, JsrDispatch };

// The step cap of the runs of run_once (a test that runs a long routine
// raises it and puts it back).
inline uint64_t& run_step_cap() {
  static uint64_t cap = 2000000;
  return cap;
}

// setup prepares g_state and memory after console_reset (same for both runs).
inline Trace run_once(const std::vector<uint8_t>& rom, const std::function<void()>& setup, uint32_t target,
                    bool compiled, CallKind kind = CallKind::Jsl, uint64_t forced_yield = 0,
                    uint64_t forced_handover = 0) {
  console_reset(rom);
  setup();
  set_forced_yield(forced_yield);
  set_forced_handover(forced_handover);
  Trace r;
  uint64_t cap = run_step_cap();
  r.finished = kind == CallKind::Jsl ? run_call(target, compiled, cap)
               : kind == CallKind::Jsr ? run_call_jsr(target, compiled, cap)
               : kind == CallKind::JsrDispatch ? run_call_jsr_dispatch(target, compiled, cap)
                                       : run_call_dispatch(target, compiled, cap);
  r.boundaries = g_con.boundaries;
  r.accesses = g_con.accesses;
  r.wram.assign(g_con.wram, g_con.wram + sizeof g_con.wram);
  r.sram.assign(g_con.sram, g_con.sram + sizeof g_con.sram);
  r.port_writes = g_con.apu.writes;
  r.handovers = g_con.handovers;
  r.compiled_pcs = g_con.compiled_pcs;
  r.folded_steps = g_con.folded_steps;
  r.end = g_state;
  return r;
}

inline Boundary final_of(const CpuState& c) {
  Boundary b{};
  b.pc = 0;
  b.A = c.A; b.X = c.X; b.Y = c.Y; b.S = c.S; b.D = c.D; b.DB = c.DB; b.PB = c.PB;
  b.m = c.m; b.x = c.x; b.n = c.n; b.v = c.v; b.z = c.z; b.c = c.c; b.i = c.i; b.d = c.d;
  b.open_bus = c.open_bus; b.cycles = c.cycles; b.master = c.master;
  return b;
}

// The comparison: every instruction boundary (registers, flags, open bus,
// cycles, master clock), every data access with its time, work RAM, the port
// writes and the final state.
// Whether the run went through compiled code at pc.
inline bool ran_compiled(const Trace& t, uint32_t pc) {
  return std::find(t.compiled_pcs.begin(), t.compiled_pcs.end(), pc) != t.compiled_pcs.end();
}

// The compiled run's boundaries against the floor's, one by one (in the
// shipped form the folded instructions record theirs too).
inline ::testing::AssertionResult same_boundaries(const Trace& a, const Trace& b) {
  size_t n = std::min(a.boundaries.size(), b.boundaries.size());
  for (size_t k = 0; k < n; ++k)
    if (!(a.boundaries[k] == b.boundaries[k]))
      return ::testing::AssertionFailure() << "boundary " << k << " differs:\n  compiled " << describe(a.boundaries[k])
                                           << "\n  floor    " << describe(b.boundaries[k])
                                           << (k ? "\n  previous " + describe(b.boundaries[k - 1]) : "");
  if (a.boundaries.size() != b.boundaries.size())
    return ::testing::AssertionFailure() << "boundary counts differ: " << a.boundaries.size() << " vs "
                                         << b.boundaries.size();
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_runs(const Trace& a, const Trace& b, bool boundaries = true) {
  if (!a.finished || !b.finished) {
    const Trace& t = a.finished ? b : a;
    std::string tail;
    // Where the run left the routine's bank, or its last steps.
    size_t at = t.boundaries.size();
    uint32_t bank = t.boundaries.empty() ? 0 : t.boundaries[0].pc >> 16;
    for (size_t k = 0; k < t.boundaries.size(); ++k)
      if ((t.boundaries[k].pc >> 16) != bank) {
        at = k + 1;
        break;
      }
    for (size_t k = at > 6 ? at - 6 : 0; k < at; ++k) tail += "\n  " + describe(t.boundaries[k]);
    if (at < t.boundaries.size()) {
      tail += "\n  ... at the end:";
      for (size_t k = t.boundaries.size() > 4 ? t.boundaries.size() - 4 : at; k < t.boundaries.size(); ++k)
        tail += "\n  " + describe(t.boundaries[k]);
    }
    return ::testing::AssertionFailure() << "run did not finish (compiled " << a.finished << ", floor " << b.finished
                                         << "); last boundaries:" << tail;
  }
  if (boundaries) {
    ::testing::AssertionResult r = same_boundaries(a, b);
    if (!r) return r;
  }
  size_t n = std::min(a.accesses.size(), b.accesses.size());
  // The short ways' accesses carry no time of their own (kShortWayTime).
  auto same_access = [](const Access& x, const Access& y) {
    if (x.time == kShortWayTime || y.time == kShortWayTime)
      return x.addr == y.addr && x.write == y.write && x.value == y.value;
    return x == y;
  };
  for (size_t k = 0; k < n; ++k)
    if (!same_access(a.accesses[k], b.accesses[k]))
      return ::testing::AssertionFailure() << "access " << k << " differs: compiled " << describe(a.accesses[k])
                                           << ", floor " << describe(b.accesses[k]);
  if (a.accesses.size() != b.accesses.size())
    return ::testing::AssertionFailure() << "access counts differ: " << a.accesses.size() << " vs "
                                         << b.accesses.size();
  for (size_t k = 0; k < a.wram.size(); ++k)
    if (a.wram[k] != b.wram[k])
      return ::testing::AssertionFailure() << "WRAM $" << std::hex << k << " differs: " << int(a.wram[k]) << " vs "
                                           << int(b.wram[k]);
  if (a.sram != b.sram) return ::testing::AssertionFailure() << "battery RAM differs";
  if (a.port_writes != b.port_writes) return ::testing::AssertionFailure() << "port writes differ";
  const CpuState &x = a.end, &y = b.end;
  if (x.A != y.A || x.X != y.X || x.Y != y.Y || x.S != y.S || x.D != y.D || x.DB != y.DB || x.PB != y.PB ||
      x.m != y.m || x.x != y.x || x.n != y.n || x.v != y.v || x.z != y.z || x.c != y.c || x.d != y.d ||
      x.i != y.i || x.cycles != y.cycles || x.master != y.master || x.open_bus != y.open_bus)
    return ::testing::AssertionFailure() << "final state differs:\n  compiled " << describe(final_of(x))
                                         << "\n  floor    " << describe(final_of(y));
  return ::testing::AssertionSuccess();
}

// Edits guest state once, just before the instruction at pc runs (compiled
// or in the floor): what the routine would have done itself before it. The
// step hook stays installed; it does nothing once the edit has run.
inline std::function<void()>& pending_edit() {
  static std::function<void()> e;
  return e;
}
inline uint32_t& pending_edit_pc() {
  static uint32_t pc;
  return pc;
}
// A model of the guest's interrupt code that runs with the step hook before
// every instruction of both runs (null: none). It must do the same when it is
// called twice at one boundary (a compiled step that hands over, then the
// floor's step).
inline void (*&step_model())(uint32_t pc) {
  static void (*m)(uint32_t) = nullptr;
  return m;
}
inline void edit_hook(uint32_t pc, uint64_t) {
  if (step_model()) step_model()(pc);
  if (pc == pending_edit_pc() && pending_edit()) {
    std::function<void()> e = std::move(pending_edit());
    pending_edit() = nullptr;
    e();
  }
}
inline void edit_once_at(uint32_t pc, std::function<void()> edit) {
  pending_edit_pc() = pc;
  pending_edit() = std::move(edit);
  set_step_hook(edit_hook);
}

// ---- Shared scaffolding of the units' lockstep tests ----

// The drawn start of a unit's calling state: r seeded by seed and salt,
// registers and work RAM from draw_cpu_start with D, DB, the accumulator's
// high byte b (-1: drawn) and M as given, interrupts masked, S as given.
// Returns r for the rest of the state.
inline std::mt19937 drawn_call_start(uint32_t seed, uint32_t salt, uint16_t d, uint8_t db, int b, uint8_t m,
                                     uint16_t s) {
  std::mt19937 r(seed * 2654435761u + salt);
  draw_cpu_start(r, d, db, b, m);
  g_state.i = 1;
  g_state.S = s;
  return r;
}

// What a routine's callers pass for target (registers and the cells it
// reads), drawn from r.
using Inputs = void (*)(uint32_t target, std::mt19937& r);

// One seeded run of target on rom, compiled or in the floor: state() sets up
// the calling state, then inputs(target, r) with r seeded by seed (none when
// null), then set (none when empty); a yield forced at deadline test
// yield_at and a hand-over at guard step handover_at (0: none).
inline Trace run_seeded(const std::vector<uint8_t>& rom, const std::function<void()>& state, Inputs inputs,
                        uint32_t seed, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at = 0,
                        uint64_t handover_at = 0, const std::function<void()>& set = {}) {
  return run_once(
      rom,
      [&] {
        state();
        if (inputs) {
          std::mt19937 r(seed);
          inputs(target, r);
        }
        if (set) set();
      },
      target, compiled, kind, yield_at, handover_at);
}

// The values branches test, for sweeps that fill work RAM with one value a
// run (a uniformly random byte is almost never exactly one of them): zero,
// all ones, both sides of the sign bit, one.
inline const std::vector<uint8_t>& edge_values() {
  static const std::vector<uint8_t> v = {0x00, 0xFF, 0x7F, 0x80, 0x01};
  return v;
}

// A sweep over edge-value work RAM: same() as Sweep's for runs whose floor
// run ends within the step cap; a state the floor itself does not get out of
// (a count of 0 read as 65,536, a wait nothing ends) is passed over and
// counted in skipped.
struct EdgeSweep {
  uint64_t runs = 0, skipped = 0;
  ::testing::AssertionResult same(const std::function<Trace(bool compiled)>& run, uint64_t cap = 200000) {
    uint64_t saved = run_step_cap();
    run_step_cap() = cap;
    Trace c = run(false);
    if (!c.finished) {
      run_step_cap() = saved;
      skipped++;
      return ::testing::AssertionSuccess();
    }
    Trace a = run(true);
    run_step_cap() = saved;
    runs++;
    return same_runs(a, c);
  }
};

// One case of a sweep once per edge value of work RAM and each carry, and
// once more each carry with every byte one of the edge values
// (draw_cpu_start's edge draws; the callers' inputs drawn on top as ever).
inline ::testing::AssertionResult same_over_edges(EdgeSweep& sweep, const std::function<Trace(bool compiled)>& run) {
  struct Reset {
    ~Reset() { edge_work_ram() = edge_carry() = -1; }
  } reset;
  std::vector<int> fills(edge_values().begin(), edge_values().end());
  fills.push_back(-2);
  for (int v : fills)
    for (int carry : {0, 1}) {
      edge_work_ram() = v;
      edge_carry() = carry;
      ::testing::AssertionResult r = sweep.same(run);
      if (!r) {
        if (v < 0) return r << " (work RAM of mixed edge values, carry " << carry << ")";
        return r << " (work RAM all $" << std::hex << v << ", carry " << carry << ")";
      }
    }
  return ::testing::AssertionSuccess();
}

// Runs run(true) and run(false) (one case compiled and in the floor) and
// checks the two whole (same_runs); returns the compiled run.
inline Trace checked_pair(const std::function<Trace(bool compiled)>& run) {
  Trace a = run(true);
  Trace c = run(false);
  EXPECT_TRUE(same_runs(a, c));
  return a;
}

// A lockstep sweep over many cases: same() runs one case compiled and in the
// floor and compares the two runs whole, counting the runs and the compiled
// instructions they ran; native_over() then checks that the compiled code did
// the sweep's work.
struct Sweep {
  uint64_t runs = 0, native = 0;
  ::testing::AssertionResult same(const std::function<Trace(bool compiled)>& run) {
    Trace a = run(true);
    Trace c = run(false);
    ::testing::AssertionResult r = same_runs(a, c);
    if (r) {
      native += a.compiled_pcs.size();
      runs++;
    }
    return r;
  }
  // More than per_run compiled instructions a run on the sweep's average.
  ::testing::AssertionResult native_over(uint64_t per_run) const {
    if (native > runs * per_run) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << native << " compiled instructions in " << runs << " runs, not more than "
                                         << per_run << " a run";
  }
};

// One run of a routine for the forced runs: compiled or in the floor, a
// yield forced at deadline test yield_at and a hand-over at guard step
// handover_at (0: none), also() (none when empty) after the calling state.
using ForcedRun =
    std::function<Trace(bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also)>;

// The floor's run alone, then a compiled pass with start_log as its also(),
// which starts the guard-step log that log() reads back (pcs[k], the pc of
// guard step k + 1, and tests[k], the deadline tests made before it): the
// pass matches the floor's run. Then for every instruction of the pass that
// pick(pc) takes (asked once an instruction, at its first guard step), a
// hand-over is forced there and a yield at the deadline test before it: the
// floor finishes each run exactly as it runs alone. Stops after the first
// instruction that fails; returns the number of instructions picked.
template <class Log>
inline size_t expect_forced_at_picked_instructions(const ForcedRun& run, const std::function<void()>& start_log,
                                                   Log& (*log)(), const std::function<bool(uint32_t pc)>& pick) {
  Trace ref = run(false, 0, 0, {});
  Trace a = run(true, 0, 0, start_log);
  EXPECT_TRUE(same_runs(a, ref));
  Log l = log();
  std::vector<uint32_t> seen;
  size_t picks = 0;
  for (size_t k = 0; k < l.pcs.size(); ++k) {
    uint32_t pc = l.pcs[k];
    if (std::find(seen.begin(), seen.end(), pc) != seen.end()) continue;
    seen.push_back(pc);
    if (!pick(pc)) continue;
    picks++;
    Trace b = run(true, 0, k + 1, {});
    EXPECT_TRUE(same_runs(b, ref)) << "bail at $" << std::hex << pc;
    Trace y = run(true, l.tests[k] + 1, 0, {});
    EXPECT_TRUE(same_runs(y, ref)) << "yield before $" << std::hex << pc;
    if (::testing::Test::HasFailure()) break;
  }
  return picks;
}

// The same, the pass's log started by clearing log() and installing hook
// as the step hook.
template <class Log>
inline size_t expect_forced_at_picked_instructions(const ForcedRun& run, Log& (*log)(),
                                                   void (*hook)(uint32_t pc, uint64_t step),
                                                   const std::function<bool(uint32_t pc)>& pick) {
  return expect_forced_at_picked_instructions(
      run,
      [log, hook] {
        log() = Log{};
        set_step_hook(hook);
      },
      log, pick);
}

// The floor's run alone (run(false, 0, 0)), then a compiled pass that counts
// its deadline tests and guard steps; then a yield forced at each deadline
// test picks(tests) names and a hand-over at each guard step picks(steps)
// names: the floor finishes each run exactly as it runs alone. Stops at the
// first run that differs (a fatal failure).
inline void expect_forced_at_picks(const std::function<Trace(bool compiled, uint64_t yield_at, uint64_t handover_at)>& run,
                                   const std::function<std::vector<uint64_t>(uint64_t total)>& picks) {
  Trace ref = run(false, 0, 0);
  run(true, 0, 0);
  uint64_t tests = deadline_tests(), steps = guard_steps();
  for (uint64_t n : picks(tests)) ASSERT_TRUE(same_runs(run(true, n, 0), ref)) << "yield at test " << std::dec << n;
  for (uint64_t n : picks(steps)) ASSERT_TRUE(same_runs(run(true, 0, n), ref)) << "bail at step " << std::dec << n;
}

// An alias wrapper (named name) entered by enter() and a yield forced at
// deadline test yield_at: nothing above the wrapper takes the yield, so it
// prints the leak line with the yield's result and the program stops.
inline void expect_forced_yield_stops(const std::function<void()>& enter, int (*wrapper)(CpuState*),
                                      const std::string& name, uint64_t yield_at) {
  EXPECT_DEATH(
      {
        enter();
        set_forced_yield(yield_at);
        wrapper(&g_state);
      },
      "\\[recomp\\] non-local-return SKIP_[0-9]+ leaked past void alias " + name);
}

// An alias wrapper (named name) entered by enter() under a compiled caller
// whose entry S is caller_s, with the routine's return at return_pc made to
// pull from that S (a return into an older frame, SKIP_1): the wrapper
// prints the leak line and the program stops. The step hook also runs
// edit_hook's edits and model first when edits is set.
inline void expect_leak_past_alias_stops(const std::function<void()>& enter, int (*wrapper)(CpuState*),
                                         const std::string& name, uint32_t return_pc, uint16_t caller_s = 0x1FC0,
                                         bool edits = true) {
  static uint32_t at;
  static uint16_t entry_s;
  static bool with_edits;
  EXPECT_DEATH(
      {
        enter();
        at = return_pc;
        entry_s = caller_s;
        with_edits = edits;
        uint16_t s = g_state.S;
        g_state.S = caller_s;
        recomp_stack_push("compiled_caller");
        g_state.S = s;
        set_step_hook([](uint32_t pc24, uint64_t step) {
          if (with_edits) edit_hook(pc24, step);
          if (pc24 == at) g_state.S = entry_s;
        });
        wrapper(&g_state);
      },
      "\\[recomp\\] non-local-return SKIP_1 leaked past void alias " + name);
}

}  // namespace lockstep
