// What the tests of the battle program's units share: the battle program's
// calling state (D = $0100, DB = $7E, M = 1, X = 0, the direct-page cells
// the routines rely on), what each routine's callers pass, the runs compiled
// and in the floor, the entries of the three units, and the forced yields and
// hand-overs at each instruction of an entry's own translation.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "battle_pad.h"
#include "battle_service_halves.h"
#include "expected_list.h"
#include "field_lockstep.h"

namespace battle {

using namespace lockstep;

inline uint8_t& w(uint16_t a) { return g_con.wram[a]; }
inline uint8_t& dp(uint8_t n) { return g_con.wram[(uint16_t)(g_state.D + n)]; }
inline void w16(uint16_t a, uint16_t v) {
  g_con.wram[a] = (uint8_t)v;
  g_con.wram[(uint16_t)(a + 1)] = (uint8_t)(v >> 8);
}
inline void dp_w16(uint8_t n, uint16_t v) { w16((uint16_t)(g_state.D + n), v); }
inline uint16_t r16(const Trace& t, uint32_t a) { return (uint16_t)(t.wram[a] | t.wram[a + 1] << 8); }

// The scripted pad from a list built at run time.
inline void battle_pad_script_list(const std::vector<std::pair<uint16_t, uint16_t>>& reads) {
  g_con.wram[0x1C00] = 0x5C;
  g_con.wram[0x1C01] = 0;
  g_con.wram[0x1C02] = (uint8_t)reads.size();
  for (size_t k = 0; k < reads.size(); ++k) {
    w16((uint16_t)(0x1C04 + 4 * k), reads[k].first);
    w16((uint16_t)(0x1C06 + 4 * k), reads[k].second);
  }
}

// The battle program's calling state: work RAM drawn from the seed, D and DB
// as given, M as given and X = 0, S = $1FE0, the zero and index words clear
// (dp $41-$42, dp $44), a tile-map buffer selected, the window frame, the
// character records, the settings and the cursors inside their ranges, and
// the pad's cancel input held.
struct Battle {
  uint8_t db = 0x7E;
  uint16_t d = 0x0100;
  uint8_t b = 0;
  uint8_t m = 1;
  uint32_t seed = 1;
};
inline void battle_state(const Battle& f) {
  std::mt19937 r = drawn_call_start(f.seed, 131, f.d, f.db, f.b, f.m, 0x1FE0);
  static const uint16_t buffers[] = {0xA600, 0xB600, 0xC600, 0xD600};
  dp_w16(0x29, buffers[r() % 4]);
  dp(0x34) = (uint8_t)(r() % 2 ? 0x20 : 0x00);
  dp_w16(0x41, 0);
  dp(0x44) = 0;
  dp(0x33) = 0;
  dp(0x63) = (uint8_t)(r() % 20);
  dp(0x64) = (uint8_t)(r() % 20);
  dp(0x65) = (uint8_t)(dp(0x63) + 2 + r() % 8);
  dp(0x66) = (uint8_t)(dp(0x64) + 2 + r() % 6);
  dp(0xE7) = (uint8_t)(r() % 5);
  dp(0xE8) = (uint8_t)(r() % 5);
  dp(0xE3) = (uint8_t)(50 + r() % 50);
  for (int k = 0; k < 5; ++k) w((uint16_t)(0x1000 + 0x40 * k)) = (uint8_t)(1 + r() % 63 + (r() % 4) * 0x40);
  w(0x16A3) = (uint8_t)(r() % 3 ? 58 + r() % 2 : r() % 60);
  w(0x1BA7) = (uint8_t)(r() % 6);
  w(0x16AC) = (uint8_t)(r() % 6);
  w(0x16AD) = (uint8_t)(r() % 6);
  for (int k = 0; k < 3; ++k) w((uint16_t)(0x1BA8 + k)) = (uint8_t)(r() % 32);
  w(0x1BB3) = (uint8_t)(r() % 4);
  w(0x1BB4) = (uint8_t)(r() % 2);
  w(0x1BB5) = (uint8_t)(r() % 5);
  w(0x1BB6) = (uint8_t)(r() % 2);
  w(0x1BB7) = (uint8_t)(r() % 20);
  battle_main_leaves();
  install_field_interrupts();
}

// What each routine's callers pass (registers and the cells it reads), and,
// for the routines that read the pad, a short script of random inputs.
inline void battle_inputs(uint32_t target, std::mt19937& r) {
  auto offset = [&](uint32_t range) { return (uint16_t)((r() % range) & ~1u); };
  switch (target) {
    case 0x0180D9: {
      static const uint16_t records[] = {0xD81E, 0xD822, 0xD826, 0xD82A, 0xDD47, 0xDDC9, 0xDDCD};
      g_state.Y = records[r() % 7];
      break;
    }
    case 0x0182FB: {
      static const uint16_t records[] = {0xD82A, 0xDD58, 0xDDD1, 0xDDFD};
      g_state.Y = records[r() % 4];
      break;
    }
    case 0x0180F5:
      dp_w16(0x2B, offset(0x300));
      dp(0x2D) = (uint8_t)(1 + r() % 12);
      dp(0x2E) = (uint8_t)(1 + r() % 6);
      dp(0x33) = (uint8_t)(r() % 4 == 0);
      break;
    case 0x01811C:
    case 0x018152:
      g_state.Y = (uint16_t)(0xA600 + offset(0x300));
      dp(0x2D) = (uint8_t)(1 + r() % 20);
      break;
    case 0x0183AB:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r() % 4 ? 1 + r() % 22 : 0x40));
      g_state.Y = offset(0x200);
      break;
    case 0x01858D: g_state.X = (uint16_t)(3 * (r() % 8)); break;
    case 0x018779:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (1 + r() % 20));
      g_state.Y = offset(0x300);
      break;
    case 0x018798:
      g_state.X = offset(0x300);
      g_state.Y = r() % 2 ? 0xDE28 : 0xDC20;
      break;
    case 0x018C49:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (1 + r() % 20));
      g_state.X = offset(0x200);
      break;
    case 0x018A2C:
      g_state.A = offset(0x20);
      g_state.X = (uint16_t)(0xD600 + offset(0x200));
      g_state.Y = (uint16_t)(7 + 2 * (r() % 4));
      dp_w16(0x48, (uint16_t)(0x1000 + 0x40 * (r() % 5)));
      break;
    case 0x018B02:
    case 0x01899B:
    case 0x018C23:
      g_state.X = (uint16_t)(0x1000 + 0x40 * (r() % 5));
      g_state.Y = offset(0x200);
      if (target != 0x018B02) std::swap(g_state.X, g_state.Y);
      break;
    case 0x018BBA:
      g_state.Y = (uint16_t)(dp(0x29) | dp(0x2A) << 8);
      dp(0x1D) = (uint8_t)(r() % 60);
      dp_w16(0x73, (uint16_t)(r() % 1000));
      break;
    case 0x018948:
    case 0x018992:
    case 0x018E70:
      g_state.A = (uint16_t)((g_state.A & 0xFF00) | (r() % 5));
      break;
    case 0x018DD0:
      dp(0x5A) = (uint8_t)(r() % 3 ? 1 + r() % 60 : 0);
      dp(0x5B) = (uint8_t)(r() % 5);
      break;
    case 0x018FA8:
    case 0x018FC8: g_state.Y = offset(0x200); break;
    case 0x01D335: g_state.Y = 0xBB22; break;
    case 0x01D424: g_state.Y = 0xB81F; break;
    case 0x01D176:
    case 0x01D4F7:
    case 0x01D4AF:
    case 0x01D44F:
    case 0x01D618:
    case 0x01D6A7:
    case 0x018A54: {
      std::vector<std::pair<uint16_t, uint16_t>> reads;
      for (uint32_t k = r() % 6; k > 0; --k) reads.push_back({(uint16_t)(r() & 0x7FFF), (uint16_t)r()});
      battle_pad_script_list(reads);
      break;
    }
    default: break;
  }
}

// The far trampoline is entered by JSL, everything else by JSR.
inline CallKind call_of(uint32_t target) { return target == 0x01875C ? CallKind::Jsl : CallKind::Jsr; }

// One run of target from f's battle state, then inputs(target, r) with r
// seeded by f's seed (what the routine's callers pass), then set.
inline Trace run_battle_with(Inputs inputs, const Battle& f, uint32_t target, bool compiled, CallKind kind,
                             uint64_t yield_at = 0, uint64_t handover_at = 0, const std::function<void()>& set = {}) {
  return run_seeded(title_rom(), [&] { battle_state(f); }, inputs, f.seed, target, compiled, kind, yield_at, handover_at,
                    set);
}
inline Trace run_battle(const Battle& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at,
                        uint64_t handover_at, const std::function<void()>& set = {}) {
  return run_battle_with(battle_inputs, f, target, compiled, kind, yield_at, handover_at, set);
}

// The compiled run from f's battle state with inputs (then set), entered by
// kind, after checking it against the floor's.
inline Trace checked_with(Inputs inputs, const Battle& f, uint32_t target, const std::function<void()>& set,
                          CallKind kind = CallKind::Jsr) {
  return checked_pair(
      [&](bool compiled) { return run_battle_with(inputs, f, target, compiled, kind, 0, 0, set); });
}

// The compiled run from the battle state (then set), after checking it
// against the floor's.
inline Trace checked(uint32_t target, const std::function<void()>& set, uint8_t m = 1, uint8_t db = 0x7E,
                     uint16_t d = 0x0100) {
  return checked_with(battle_inputs, Battle{db, d, 0, m, target}, target, set, call_of(target));
}

// An entry of the routines these tests cover: the second half, the display
// unit or the main unit.
inline bool is_battle_unit_entry(uint32_t a) {
  return is_second_half(a) || (a >= 0x018897 && a <= 0x019006) || (a >= 0x01D057 && a <= 0x01D80D);
}

struct Compiled {
  uint32_t address;
  int mode;
};
// The entries of one of the three: "services", "display" or "main".
inline std::vector<Compiled> battle_entries(const std::string& which) {
  std::string unit = which == "services" ? "bank01_gateway" : which == "display" ? "bank01_display"
                                                                                 : "bank01_battle_main";
  std::vector<Compiled> out;
  for (const expected::Routine& r : expected::load(unit)) {
    if (which == "services" && !is_second_half(r.address)) continue;
    for (int mode : r.modes) out.push_back({r.address, mode});
  }
  return out;
}

// One run of a battle unit's routine from f's state, compiled or in the
// floor, then set.
using Runner = std::function<Trace(const Battle& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at,
                                   uint64_t handover_at, const std::function<void()>& set)>;

// run_battle_with(inputs) as a Runner.
inline Runner runner_with(Inputs inputs) {
  return [inputs](const Battle& f, uint32_t target, bool compiled, CallKind kind, uint64_t yield_at, uint64_t handover_at,
                  const std::function<void()>& set) {
    return run_battle_with(inputs, f, target, compiled, kind, yield_at, handover_at, set);
  };
}

// From f's state by run, entered by kind: one compiled pass logs its guard
// steps; then for every instruction of own (the entry's own translation)
// that the pass runs, a hand-over is forced at its first guard step and a
// yield at the deadline test before it: the floor finishes each run as the
// floor alone does. Returns the number of instructions picked.
inline size_t expect_forced_at_own_instructions(const Runner& run, const Battle& f, uint32_t target, CallKind kind,
                                                const std::set<uint32_t>& own) {
  return expect_forced_at_picked_instructions(
      [&](bool compiled, uint64_t yield_at, uint64_t handover_at, const std::function<void()>& also) {
        return run(f, target, compiled, kind, yield_at, handover_at, also);
      },
      step_log, logging_hook, [&](uint32_t pc) { return own.count(pc) != 0; });
}

// expect_forced_at_own_instructions from the battle state of the entry's
// mode.
inline size_t expect_forced_at_each_own_instruction(const Compiled& e, const std::set<uint32_t>& own) {
  Battle f{0x7E, 0x0100, 0x00, (uint8_t)(e.mode >> 1), e.address * 7 + 3};
  return expect_forced_at_own_instructions(runner_with(battle_inputs), f, e.address, call_of(e.address), own);
}

}  // namespace battle
