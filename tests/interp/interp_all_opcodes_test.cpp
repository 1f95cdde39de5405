// Every opcode in every mode from random states: a step never presents more
// bus accesses than the cycles it reports (the bridge charges the difference
// as internal cycles), never returns fewer cycles than the opcode's base
// count, and never leaves the flags outside 0/1 or the width rules broken.
#include <string>

#include "interp_fixture.h"

namespace {

struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (uint32_t)s;
  }
};

class AllOpcodes : public InterpTest, public ::testing::WithParamInterface<int> {};

TEST_P(AllOpcodes, BusAccessesFitInTheReportedCycles) {
  const uint8_t op = (uint8_t)GetParam();
  Rng rng{0x9E3779B97F4A7C15ull ^ op};
  for (uint32_t a = 0; a < mem.size(); a += 4) {
    uint32_t r = rng.next();
    memcpy(&mem[a], &r, 4);
  }
  for (int round = 0; round < 64; round++) {
    const int e = round & 1, m = (round >> 1) & 1, x = (round >> 2) & 1;
    cpu->e = (uint8_t)e;
    cpu->S = (uint16_t)rng.next();
    cpu->X = (uint16_t)rng.next();
    cpu->Y = (uint16_t)rng.next();
    cpu->A = (uint16_t)rng.next();
    cpu->D = (round & 8) ? (uint16_t)rng.next() : (uint16_t)(rng.next() & 0xFF00);
    cpu->DB = (uint8_t)rng.next();
    cpu->irq_pending = cpu->nmi_pending = cpu->waiting = cpu->stopped = 0;
    interp_write_flags(cpu, (uint8_t)((rng.next() & 0xCF) | (m << 5) | (x << 4)));
    uint32_t at = rng.next() & 0xFFFFFF;
    mem[at] = op;
    cpu->PB = (uint8_t)(at >> 16);
    cpu->PC = (uint16_t)at;
    log.clear();
    uint32_t cycles = interp_step(cpu);
    std::string where = "op " + std::to_string(op) + " e=" + std::to_string(e) + " m=" + std::to_string(m) +
                        " x=" + std::to_string(x);
    ASSERT_GE(cycles, interp_base_cycles(op)) << where;
    ASSERT_LE(log.size(), cycles) << where;
    const uint8_t* flags = &cpu->c;
    for (int k = 0; k < 9; k++) ASSERT_LE(flags[k], 1) << where << " flag " << k;
    if (cpu->e) {
      ASSERT_EQ(cpu->m, 1) << where;
      ASSERT_EQ(cpu->x, 1) << where;
    }
    if (cpu->x) {
      ASSERT_LE(cpu->X, 0xFF) << where;
      ASSERT_LE(cpu->Y, 0xFF) << where;
    }
    // The emulation-mode stack stays in page 1 except after TCS/TXS.
    if (cpu->e && op != 0x1B && op != 0x9A) {
      ASSERT_EQ(cpu->S >> 8, 1) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Opcodes, AllOpcodes, ::testing::Range(0, 256), [](const ::testing::TestParamInfo<int>& info) {
  char name[8];
  snprintf(name, sizeof name, "op_%02X", info.param);
  return std::string(name);
});

}  // namespace
