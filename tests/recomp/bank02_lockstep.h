// The calling state of the bank 02 subprogram and of the battle program's
// bank 14 and 1E extensions for the lockstep tests of their units: work RAM
// drawn from a seed with the inputs that the routines' callers keep in range,
// the code between frames that ends the spin waits, and one run of a routine
// compiled or in the floor.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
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
  if (!wait_due(pc, waiting)) return;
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
  std::mt19937 r = drawn_call_start(f.seed, 41, f.d, f.db, f.b, f.m, f.s);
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
                     uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_seeded(title_rom(), [&] { sub_state(f); }, nullptr, f.seed, target, compiled, kind, yield_at, handover_at,
                    set);
}

// One run of target from f's state, then inputs(target, r) with r seeded by
// f's seed (what the routine's callers pass), then set.
inline Trace run_sub_with(Inputs inputs, const Sub& f, uint32_t target, bool compiled, CallKind kind,
                          const std::function<void()>& set = {}, uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_seeded(title_rom(), [&] { sub_state(f); }, inputs, f.seed, target, compiled, kind, yield_at, handover_at,
                    set);
}

// The compiled run after checking it against the floor's.
inline Trace checked_sub(uint32_t target, CallKind kind, const std::function<void()>& set, Sub f = Sub{}) {
  if (f.seed == 1) f.seed = target;
  return checked_pair([&](bool compiled) { return run_sub(f, target, compiled, kind, set); });
}

// From f's state (then set): a hand-over forced at the first guard step of
// every instruction of the routine's bank that the compiled pass runs, and a
// yield at the deadline test before it: the floor finishes each run exactly
// as it runs alone. Returns the number of instructions picked.
inline size_t expect_forced_at_each_instruction(const Sub& f, uint32_t target, CallKind kind,
                                                const std::function<void()>& set) {
  return expect_forced_at_picked_instructions(
      [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
        return run_sub(f, target, compiled, kind,
                       [&] {
                         if (set) set();
                         if (also) also();
                       },
                       yield_at, handover_at);
      },
      step_log, logging_hook, [&](uint32_t pc) { return (pc >> 16) == (target >> 16); });
}

// expect_forced_at_each_instruction for each entry, entered by call_of(entry),
// from base's state with the seed entry * 3 + seed_add and the entry's
// inputs: at least one instruction picked in each; stops after the first
// entry that fails.
inline void expect_forced_at_each_instruction_of(const std::vector<uint32_t>& entries, Inputs inputs,
                                                 CallKind (*call_of)(uint32_t entry), uint32_t seed_add,
                                                 Sub base = Sub{}) {
  for (uint32_t e : entries) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e);
    Sub f = base;
    f.seed = e * 3 + seed_add;
    size_t picks = expect_forced_at_each_instruction(f, e, call_of(e), [&] {
      std::mt19937 r(f.seed);
      inputs(e, r);
    });
    EXPECT_GT(picks, 0u);
    if (::testing::Test::HasFailure()) break;
  }
}

// The routine's hand-overs in bank 02 and whether pc ran compiled.
inline std::vector<uint32_t> bank02_handovers(const Trace& t) {
  std::vector<uint32_t> out;
  for (uint32_t pc : t.handovers)
    if ((pc >> 16) == 0x02) out.push_back(pc);
  return out;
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
