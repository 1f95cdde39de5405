// The lockstep sweeps of a battle unit's entries, for a runner that sets up
// the unit's calling state: every entry by JSR and by dispatch with DB $7E
// and $00 and D $0100, $0180 and $2100; S at the stack guard's edges; a
// yield and a hand-over forced at each instruction of each entry's own
// translation.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <vector>

#include "battle_units.h"
#include "manifest.h"

namespace battle {

// The entries (addresses with a compiled slot) of a unit's expected list.
inline std::vector<uint32_t> unit_entries(const char* unit) {
  std::vector<uint32_t> out;
  for (const expected::Routine& r : expected::load(unit))
    if (!r.modes.empty()) out.push_back(r.address);
  return out;
}

// Every entry by JSR and by dispatch, DB $7E and $00, D $0100, $0180 (one
// more cycle and 6 clocks a direct-page instruction) and $2100 (each
// direct-page instruction hands over), two seeds each. dp_loops: entries
// that count a loop in the direct page, which with D = $2100 is the PPU's:
// the guest loops for ever there (in the floor too), so they skip $2100.
inline void expect_every_entry_in_lockstep(const std::vector<uint32_t>& entries, const Runner& run,
                                           const std::vector<uint32_t>& dp_loops) {
  Sweep sweep;
  for (uint32_t e : entries)
    for (bool dispatch : {false, true})
      for (uint8_t db : {0x7E, 0x00})
        for (uint16_t d : {0x0100, 0x0180, 0x2100})
          for (uint32_t seed : {1u, 2u}) {
            if (d == 0x2100 && std::count(dp_loops.begin(), dp_loops.end(), e)) continue;
            Battle f{db, d, 0, 1, e * 5 + seed + (uint32_t)(db + d)};
            CallKind kind = dispatch ? CallKind::JsrDispatch : CallKind::Jsr;
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " DB=$" << int(db) << " D=$" << d
                                            << " dispatch " << dispatch << " seed " << seed);
            ASSERT_TRUE(sweep.same([&](bool compiled) { return run(f, e, compiled, kind, 0, 0, {}); }));
          }
  EXPECT_TRUE(sweep.native_over(3));
}

// S at the stack guard's edges as the entry sees it: $1FFB and $6004 hand
// the whole routine over at its entry, $1FFA and $6005 run natively (at
// $600x the stack is outside work RAM and the return is lost, in the floor
// too: only the entry is checked there).
inline void expect_stack_guard_edges(const std::vector<uint32_t>& entries, const Runner& run) {
  const uint64_t cap = run_step_cap();
  for (uint32_t e : entries)
    for (uint16_t s : {0x1FFA, 0x1FFB, 0x6004, 0x6005}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " S=$" << s);
      Battle f{0x7E, 0x0100, 0, 1, e + s};
      auto at_s = [s] { g_state.S = (uint16_t)(s + 2); };
      if (s >= 0x6000) run_step_cap() = 50;
      Trace a = run(f, e, true, CallKind::Jsr, 0, 0, at_s);
      run_step_cap() = cap;
      if (s < 0x6000) ASSERT_TRUE(same_runs(a, run(f, e, false, CallKind::Jsr, 0, 0, at_s)));
      bool at_entry = !a.handovers.empty() && a.handovers.front() == e;
      EXPECT_EQ(at_entry, s == 0x1FFB || s == 0x6004);
      if (s == 0x6005) EXPECT_EQ(a.compiled_pcs.empty() ? 0u : a.compiled_pcs.front(), e);
    }
}

// One compiled pass logs its steps; then for every instruction of the
// entry's own translation that the pass runs, a hand-over is forced at its
// first guard step and a yield at the deadline test before it: the floor
// finishes each run as the floor alone does.
inline void expect_forced_at_each_instruction(const std::vector<uint32_t>& entries, const Runner& run) {
  const auto& m = manifest::title();
  for (uint32_t e : entries) {
    char name[32];
    snprintf(name, sizeof name, "bank_%02X_%04X_M1X0", e >> 16, e & 0xFFFF);
    auto it = m.find(name);
    ASSERT_NE(it, m.end()) << name;
    std::set<uint32_t> own(it->second.pcs.begin(), it->second.pcs.end());
    SCOPED_TRACE(name);
    size_t picks = expect_forced_at_own_instructions(run, Battle{0x7E, 0x0100, 0, 1, e * 7 + 3}, e, CallKind::Jsr, own);
    if (::testing::Test::HasFailure()) return;
    EXPECT_GT(picks, 1u);
  }
}

// The units' generated source holds its entries in the configured order,
// then the alias wrappers in address order, after the flag helpers.
inline void expect_unit_order(const char* unit, const std::vector<uint32_t>& order) {
  std::string src = read_text(std::string(RECOMP_TITLE_GEN_DIR) + "/" + unit + ".cpp");
  ASSERT_FALSE(src.empty());
  std::vector<uint32_t> entries, wrappers;
  for (size_t p = src.find("\nint bank_01_"); p != std::string::npos; p = src.find("\nint bank_01_", p + 1)) {
    uint32_t a = (uint32_t)std::stoul(src.substr(p + 13, 4), nullptr, 16);
    (src[p + 17] == '_' ? entries : wrappers).push_back(a);
  }
  EXPECT_EQ(entries, order);
  std::vector<uint32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(wrappers, sorted);
  EXPECT_LT(src.find("flags_from_p(CpuState"), src.find("\nint bank_01_"));
}

// What the walk made of each entry: its instruction count and its range.
struct Walk {
  const char* name;
  size_t insns;
  uint32_t lo, hi;
};
inline void expect_walks(const std::vector<Walk>& walks) {
  const auto& m = manifest::title();
  for (const Walk& w : walks) {
    auto it = m.find(w.name);
    ASSERT_NE(it, m.end()) << w.name;
    const manifest::Entry& e = it->second;
    ASSERT_FALSE(e.pcs.empty()) << w.name;
    EXPECT_EQ(e.pcs.size(), w.insns) << w.name;
    EXPECT_EQ(*std::min_element(e.pcs.begin(), e.pcs.end()), w.lo) << w.name;
    EXPECT_EQ(*std::max_element(e.pcs.begin(), e.pcs.end()), w.hi) << w.name;
  }
}

}  // namespace battle
