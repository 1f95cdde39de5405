// Random guest routines (every instruction form the generator knows, both
// widths, branches, loops, calls into compiled and interpreted helpers, tail
// jumps, stack and direct-page forms) recompiled and run in lockstep with the
// interpreter floor from random start states, with and without forced yields.
//
// RECOMP_RANDOM_STATES (environment) sets the number of start states per
// routine (default 4) for longer runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "lockstep_check.h"

using namespace lockstep;

namespace {

struct Top {
  uint32_t addr;
  int mode;
  uint32_t seed;
};

std::vector<uint8_t> load(const char* path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << "missing test image " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The table the generator leaves at $02:8000 (LoROM file offset $10000).
std::vector<Top> tops(const std::vector<uint8_t>& rom) {
  std::vector<Top> out;
  if (rom.size() < 0x18000) return out;
  size_t p = 0x10000;
  int n = rom[p] | rom[p + 1] << 8;
  p += 2;
  for (int k = 0; k < n; ++k, p += 8) {
    Top t;
    t.addr = rom[p] | rom[p + 1] << 8 | rom[p + 2] << 16;
    t.mode = rom[p + 3];
    t.seed = rom[p + 4] | rom[p + 5] << 8 | rom[p + 6] << 16 | (uint32_t)rom[p + 7] << 24;
    out.push_back(t);
  }
  return out;
}

void start_state(const Top& t, uint32_t variant) {
  std::mt19937 r(t.seed * 2654435761u + variant);
  for (uint32_t k = 0; k < sizeof g_con.wram; ++k) g_con.wram[k] = (uint8_t)r();
  static const uint16_t ds[] = {0x0000, 0x0100, 0x0234, 0x1000};
  g_state.D = ds[r() % 4];
  g_state.DB = 0x7E;
  g_state.A = (uint16_t)r();
  g_state.m = (uint8_t)(t.mode >> 1);
  g_state.x = (uint8_t)(t.mode & 1);
  g_state.X = (uint16_t)(r() % 0x80);
  g_state.Y = (uint16_t)(r() % 0x80);
  uint32_t f = r();
  g_state.c = f & 1;
  g_state.z = (f >> 1) & 1;
  g_state.i = (f >> 2) & 1;
  g_state.d = (f >> 3) & 1;
  g_state.v = (f >> 4) & 1;
  g_state.n = (f >> 5) & 1;
  g_state.S = (uint16_t)(0x1D00 + (r() % 0xF0));
  g_state.open_bus = (uint8_t)r();
  // Pointer cells of the direct page: eight words, five long pointers.
  for (int k = 0; k < 8; ++k) {
    uint16_t v = (uint16_t)(0x2000 + r() % 0xC000);
    g_con.wram[(uint16_t)(g_state.D + 0xE0 + 2 * k)] = (uint8_t)v;
    g_con.wram[(uint16_t)(g_state.D + 0xE1 + 2 * k)] = (uint8_t)(v >> 8);
  }
  for (int k = 0; k < 5; ++k) {
    uint16_t v = (uint16_t)(0x2000 + r() % 0xC000);
    g_con.wram[(uint16_t)(g_state.D + 0xF0 + 3 * k)] = (uint8_t)v;
    g_con.wram[(uint16_t)(g_state.D + 0xF1 + 3 * k)] = (uint8_t)(v >> 8);
    g_con.wram[(uint16_t)(g_state.D + 0xF2 + 3 * k)] = (uint8_t)(0x7E + (r() & 1));
  }
}

int states_per_routine() {
  const char* e = getenv("RECOMP_RANDOM_STATES");
  int n = e ? atoi(e) : 4;
  return n > 0 ? n : 4;
}

}  // namespace

TEST(RandomRoutines, LockstepWithTheFloor) {
  std::vector<uint8_t> rom = load(RECOMP_RANDOM_ROM);
  std::vector<Top> list = tops(rom);
  ASSERT_GE(list.size(), 10u);
  ASSERT_TRUE(select_module("recomp_random"));
  int states = states_per_routine();
  uint64_t compiled_insns = 0, handovers = 0, runs = 0, dispatch_returns = 0, unrecorded = 0;
  for (const Top& t : list) {
    for (int v = 0; v < states; ++v) {
      SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr << " mode " << t.mode << " state " << v);
      Trace a = run_once(rom, [&] { start_state(t, v); }, t.addr, true);
      dispatch_returns += g_con.dispatch_returns;
      unrecorded += g_con.dispatch_unrecorded;
      Trace b = run_once(rom, [&] { start_state(t, v); }, t.addr, false);
      ASSERT_TRUE(same_runs(a, b));
      compiled_insns += a.compiled_pcs.size();
      handovers += a.handovers.size();
      runs++;
    }
  }
  // The routines must mostly run compiled, or the comparison proves little.
  EXPECT_GT(compiled_insns, runs * 8) << "compiled instructions per run too low";
  // Every compiled call site records where it continues: the redirected
  // returns that reach dispatch find their waiting site's record.
  EXPECT_GT(dispatch_returns, 0u);
  EXPECT_EQ(unrecorded, 0u) << "a dispatch found no record of the waiting call site";
  printf("[recomp-random] %llu runs of %zu routines, %llu compiled instructions, %llu hand-overs\n",
         (unsigned long long)runs, list.size(), (unsigned long long)compiled_insns, (unsigned long long)handovers);
}

// A yield forced at random instruction boundaries, resumed in the floor.
TEST(RandomRoutines, ForcedYieldsResumeExactly) {
  std::vector<uint8_t> rom = load(RECOMP_RANDOM_ROM);
  std::vector<Top> list = tops(rom);
  ASSERT_FALSE(list.empty());
  ASSERT_TRUE(select_module("recomp_random"));
  std::mt19937 r(7);
  for (const Top& t : list) {
    Trace ref = run_once(rom, [&] { start_state(t, 0); }, t.addr, false);
    run_once(rom, [&] { start_state(t, 0); }, t.addr, true);
    uint64_t tests = deadline_tests();
    for (int k = 0; k < 3 && tests > 0; ++k) {
      uint64_t n = 1 + r() % tests;
      SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr << " yield at test " << std::dec << n);
      Trace y = run_once(rom, [&] { start_state(t, 0); }, t.addr, true, CallKind::Jsl, n);
      ASSERT_TRUE(same_runs(y, ref));
    }
  }
}

// A hand-over forced at random guard steps: the floor finishes exactly.
TEST(RandomRoutines, ForcedHandOversFinishExactly) {
  std::vector<uint8_t> rom = load(RECOMP_RANDOM_ROM);
  std::vector<Top> list = tops(rom);
  ASSERT_FALSE(list.empty());
  ASSERT_TRUE(select_module("recomp_random"));
  std::mt19937 r(11);
  for (const Top& t : list) {
    Trace ref = run_once(rom, [&] { start_state(t, 1); }, t.addr, false);
    run_once(rom, [&] { start_state(t, 1); }, t.addr, true);
    uint64_t steps = guard_steps();
    for (int k = 0; k < 3 && steps > 0; ++k) {
      uint64_t n = 1 + r() % steps;
      SCOPED_TRACE(testing::Message() << "routine $" << std::hex << t.addr << " bail at step " << std::dec << n);
      Trace b = run_once(rom, [&] { start_state(t, 1); }, t.addr, true, CallKind::Jsl, 0, n);
      ASSERT_TRUE(same_runs(b, ref));
    }
  }
}

// Every top routine entered through bank $81, the mirror of its bank $01:
// compiled and in the floor the routine runs on in the bank it was entered
// in, its calls into helpers without a compiled entry for the mode included
// (the floor runs those at $81 too and returns there).
TEST(RandomRoutines, EnteredThroughTheMirrorBank) {
  std::vector<uint8_t> rom = load(RECOMP_RANDOM_ROM);
  std::vector<Top> list = tops(rom);
  ASSERT_FALSE(list.empty());
  ASSERT_TRUE(select_module("recomp_random"));
  uint64_t mirrored = 0;
  for (const Top& t : list) {
    const uint32_t at = t.addr | 0x800000;
    SCOPED_TRACE(testing::Message() << "routine $" << std::hex << at << " mode " << t.mode);
    Trace a = run_once(rom, [&] { start_state(t, 2); }, at, true);
    Trace b = run_once(rom, [&] { start_state(t, 2); }, at, false);
    ASSERT_TRUE(same_runs(a, b));
    mirrored += (uint64_t)std::count_if(a.compiled_pcs.begin(), a.compiled_pcs.end(),
                                        [](uint32_t pc) { return (pc >> 16) == 0x81; });
  }
  // The routines ran compiled in the mirror bank, not only in the floor.
  EXPECT_GT(mirrored, list.size() * 8);
}
