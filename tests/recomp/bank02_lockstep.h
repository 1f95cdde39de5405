// The calling state of the bank 02 subprogram and of the battle program's
// bank 14 and 1E extensions for the lockstep tests of their units: work RAM
// drawn from a seed with the inputs that the routines' callers keep in range,
// the code between frames that ends the spin waits, and one run of a routine
// compiled or in the floor.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "field_lockstep.h"

namespace lockstep {

inline uint8_t& wram(uint32_t a) { return g_con.wram[a & 0x1FFFF]; }
inline void wram16(uint32_t a, uint16_t v) {
  wram(a) = (uint8_t)v;
  wram(a + 1) = (uint8_t)(v >> 8);
}
inline uint16_t word_of(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }

// The code between frames as the subprogram's spin waits see it, a fixed
// number of master clocks after a wait began: the frame step clears $1811
// (the flag $02:851E raised), the bob's writer sets $7E:F353. It acts only
// at the waits' loads, on the master clock both runs share there.
inline void subprogram_interrupts(uint32_t pc) {
  bool waiting;
  switch (pc) {
    case 0x028521: waiting = g_con.wram[0x1811] != 0; break;
    case 0x0282E8: waiting = g_con.wram[0xF353] == 0; break;
    default: return;
  }
  FrameModel& m = frame_model();
  if (!waiting) {
    if (m.at == pc) m.due = 0;
    return;
  }
  if (m.due == 0 || m.at != pc) {
    m = FrameModel{pc, g_state.master + kInterruptDelay};
    return;
  }
  if (g_state.master < m.due) return;
  m.due = 0;
  if (pc == 0x028521)
    g_con.wram[0x1811] = 0;
  else
    g_con.wram[0xF353] = 1;
}

// A run's calling state.
struct Sub {
  uint8_t db = 0x7E;
  uint16_t d = 0x0000;
  uint8_t b = 0x00;
  uint8_t m = 1;
  uint16_t s = 0x1FE0;
  uint32_t seed = 1;
};

// Work RAM from the seed, the registers of f, and the inputs the callers keep
// in range: slot kinds 0-3 or empty, extents of 1-6 by 1-4, slot numbers
// 0-7, word-table numbers inside their tables, a box record of 3-8 by 3-4
// cells inside its buffer, record numbers 0-7 and dp $44 = 0 for the battle
// records.
inline void sub_state(const Sub& f) {
  std::mt19937 r(f.seed * 2654435761u + 41);
  draw_cpu_start(r, f.d, f.db, f.b, f.m);
  g_state.i = 1;
  g_state.S = f.s;
  auto kind = [&] { return (uint8_t)(r() % 5 == 0 ? 0xFF : r() % 4); };
  for (int k = 0; k < 8; ++k) {
    wram(0x29BD + k) = kind();
    wram(0x29B5 + k) = kind();
    wram(0xF2B4 + k) = (uint8_t)(r() % 3 == 0 ? 0xFF : r() % 43);
  }
  for (int k = 0; k < 4; ++k) {
    wram(0x6CC3 + 2 * k) = (uint8_t)(1 + r() % 6);
    wram(0x6CC4 + 2 * k) = (uint8_t)(1 + r() % 4);
  }
  wram(0xF109) = (uint8_t)(r() % 8);
  wram(0xF10A) = (uint8_t)(r() % 8);
  wram(0xF473) = (uint8_t)(r() % 2);
  wram(0x1821) = (uint8_t)(r() % 128);
  wram(0x181E) = (uint8_t)(r() % 13);
  wram(0x1824) = (uint8_t)(r() % 2);
  wram(0xEF9B) = (uint8_t)(r() % 2);
  wram(0xEF9D) = (uint8_t)(1 + r() % 4);
  wram(0x1838) = (uint8_t)(r() % 2);
  wram(0xEF56) = (uint8_t)(r() % 20);
  wram(0xEF57) = (uint8_t)(r() % 9);
  wram(0xEF58) = (uint8_t)(3 + r() % 6);
  wram(0xEF59) = (uint8_t)(3 + r() % 2);
  wram16(0xEF5A, r() % 2 ? 0xBE66 : 0xD366);
  // The battle program's records and its index cell dp $44 (D = $0100).
  wram(0x01E8) = (uint8_t)(r() % 8);
  wram(0x01D9) = (uint8_t)(r() % 8);
  wram(0x01DA) = (uint8_t)(r() % 8);
  wram(0x0144) = 0;
  frame_model() = FrameModel{};
  step_model() = subprogram_interrupts;
  set_step_hook(edit_hook);
}

// One run of target from f's state, then set.
inline Trace run_sub(const Sub& f, uint32_t target, bool compiled, CallKind kind, const std::function<void()>& set,
                     uint64_t yield_at = 0, uint64_t bail_at = 0) {
  return run_once(
      title_rom(),
      [&] {
        sub_state(f);
        if (set) set();
      },
      target, compiled, kind, yield_at, bail_at);
}

// The compiled run after checking it against the floor's.
inline Trace checked_sub(uint32_t target, CallKind kind, const std::function<void()>& set, Sub f = Sub{}) {
  if (f.seed == 1) f.seed = target;
  Trace a = run_sub(f, target, true, kind, set);
  Trace c = run_sub(f, target, false, kind, set);
  EXPECT_TRUE(same_runs(a, c));
  return a;
}

// From f's state (then set): a hand-over forced at the first guard step of
// every instruction of the routine's bank that the compiled pass runs, and a
// yield at the deadline test before it: the floor finishes each run exactly
// as it runs alone. Returns the number of instructions picked.
inline size_t expect_forced_at_each_instruction(const Sub& f, uint32_t target, CallKind kind,
                                                const std::function<void()>& set) {
  auto run = [&](bool compiled, uint64_t yield_at, uint64_t bail_at, bool log) {
    return run_sub(f, target, compiled, kind,
                   [&] {
                     if (set) set();
                     if (log) {
                       step_log() = StepLog{};
                       set_step_hook(logging_hook);
                     }
                   },
                   yield_at, bail_at);
  };
  Trace ref = run(false, 0, 0, false);
  Trace a = run(true, 0, 0, true);
  EXPECT_TRUE(same_runs(a, ref));
  StepLog log = step_log();
  std::vector<uint32_t> seen;
  size_t picks = 0;
  for (size_t k = 0; k < log.pcs.size(); ++k) {
    uint32_t pc = log.pcs[k];
    if ((pc >> 16) != (target >> 16) || std::find(seen.begin(), seen.end(), pc) != seen.end()) continue;
    seen.push_back(pc);
    picks++;
    EXPECT_TRUE(same_runs(run(true, 0, k + 1, false), ref)) << "bail at $" << std::hex << pc;
    EXPECT_TRUE(same_runs(run(true, log.tests[k] + 1, 0, false), ref)) << "yield before $" << std::hex << pc;
    if (::testing::Test::HasFailure()) break;
  }
  return picks;
}

// The instructions a generated entry translates (its RC_BEGIN steps).
inline size_t translated_steps(const std::string& unit, const std::string& entry) {
  std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/" + unit + ".cpp");
  size_t at = src.find("\nint " + entry + "(CpuState* cpu) {");
  if (at == std::string::npos) return 0;
  std::string fn = src.substr(at, src.find("\n}\n", at) - at);
  size_t n = 0;
  for (size_t p = fn.find("RC_BEGIN(0x"); p != std::string::npos; p = fn.find("RC_BEGIN(0x", p + 1)) n++;
  return n;
}

}  // namespace lockstep
