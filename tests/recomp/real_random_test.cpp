// The random routines generated against the machine core's own runtime and
// run on a real machine: called by interpreted code, which bounces into their
// compiled entries, they must leave what the real interpreter floor leaves.
#include <fstream>
#include <iterator>
#include <random>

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
