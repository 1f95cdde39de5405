// The benchmark's routines run the same compiled and in the floor.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "lockstep_check.h"

using namespace lockstep;

// Runs two routines listed in a table inside the benchmark image, each compiled and then in the
// floor from the same setup, and requires matching traces.
TEST(BenchRoutines, LockstepWithTheFloor) {
  std::ifstream f(RECOMP_BENCH_ROM, std::ios::binary);
  ASSERT_TRUE(f.good()) << RECOMP_BENCH_ROM;
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), {});
  ASSERT_TRUE(select_module("recomp_bench"));
  struct Case {
    uint32_t addr;
    uint8_t m;
  };
  const size_t table = 0x10000 + 2;
  for (int k = 0; k < 2; ++k) {
    // Entries are 8 bytes apart, the address low byte first: 00 80 03 02 gives $038000 with m = 1.
    Case c{(uint32_t)(rom[table + 8 * k] | rom[table + 8 * k + 1] << 8 | rom[table + 8 * k + 2] << 16),
           (uint8_t)(rom[table + 8 * k + 3] >> 1)};
    SCOPED_TRACE(testing::Message() << std::hex << c.addr);
    auto setup = [&] {
      g_state.m = c.m;
      g_state.x = 0;
      g_state.DB = 0x7E;
      g_state.S = 0x1D00;
      for (int i = 0; i < 0x400; ++i) g_con.wram[0x4000 + i] = (uint8_t)(i * 13);
      g_con.wram[0x0320] = 0x00;
      g_con.wram[0x0321] = 0x41;
      g_con.wram[0x0322] = 0x7E;
    };
    Trace a = run_once(rom, setup, c.addr, true);
    Trace b = run_once(rom, setup, c.addr, false);
    EXPECT_TRUE(same_runs(a, b));
    // Matching traces alone would not show that compiled code did the work, hence no hand-overs
    // and over 1,000 compiled instructions.
    EXPECT_TRUE(a.handovers.empty());
    EXPECT_GT(a.compiled_pcs.size(), 1000u);
  }
}
