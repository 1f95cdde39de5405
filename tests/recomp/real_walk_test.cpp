// The walking steps of both map kinds generated against the machine core's
// own runtime and run on a real machine, with the work-RAM write filter on
// the step direction $06AB (the address the title layer's dash watches):
// each call writes it exactly once, from the walking step's own compiled
// entry while that entry is the running one (its callees have returned), or
// in the floor alone from an instruction of the walking step, and the
// compiled run leaves the same machine as the floor alone.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/runtime/paced_bus.h"
#include "real_call.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

struct Store {
  uint8_t value;
  std::string function;
  uint32_t interp_pc;
};
std::vector<Store> g_stores;
// The work-RAM write filter on $06AB, as the dash installs it: it sees every
// store there, compiled or interpreted, and keeps the value.
uint8_t filter(uint32_t, uint8_t value) {
  g_stores.push_back({value, g_current_function ? g_current_function : "?", g_interp_pc});
  return value;
}

class RealWalk : public RuntimeTest {
 protected:
  void TearDown() override {
    set_wram_write_filter(0x06AB, nullptr);
    RuntimeTest::TearDown();
  }

  // Calls the walking step at entry by JSR from interpreted code in work RAM
  // (compiled or in the floor alone) from a free cell with one direction.
  GuestSnapshot run(uint16_t entry, bool compiled, uint8_t direction) {
    boot(title_image());
    install_title_module(compiled);
    std::mt19937 r(entry + direction);
    draw_call_start(r, 0x0600, 0x00);
    g_ram[0x06D5] = 1;  // step permission
    g_ram[0x0603] = direction;
    g_ram[0x06B1] = 0;
    g_ram[0x06E0] = 0;
    g_ram[0x06CF] = 0;
    for (int n = 0xA1; n <= 0xAA; n += 2) g_ram[0x0600 + n] = 0x01;
    g_ram[0x06A2] = 0;  // no per-step pass B
    // The neighbour read recomputes those bytes from the grid: the cell and
    // its neighbours hold metatile 0, whose properties are $01, $00.
    for (int y = 9; y <= 11; ++y)
      for (int x = 9; x <= 11; ++x) g_ram[0x15C71 + y * 256 + x] = 0;
    g_ram[0x0EDB] = 0x01;
    g_ram[0x0EDC] = 0x00;
    g_ram[0x1700] = entry == 0xA723 ? 3 : 0;
    g_ram[0x1704] = 1;  // per-step pass A returns at once; mode 1 on a world map
    g_ram[0x1706] = 10;
    g_ram[0x1707] = 10;
    g_ram[0x1715] = 0;
    for (uint16_t a = 0x1713; a <= 0x1726; ++a)
      if (a != 0x1715) g_ram[a] = 200;
    for (uint32_t k = 0; k < 0x400; ++k) g_ram[0x14C00 + k] = 0;
    put_jsr_caller(entry);
    g_stores.clear();
    set_wram_write_filter(0x06AB, filter);
    GuestSnapshot s = call_at_0280(compiled, "the JSR entered the compiled entry");
    set_wram_write_filter(0x06AB, nullptr);
    return s;
  }
};

}  // namespace

TEST_F(RealWalk, StepDirectionStoresComeFromTheWalkingSteps) {
  for (uint16_t entry : {0xA723, 0xA966})
    for (uint8_t direction : {0x00, 0x01, 0x02, 0x04, 0x08}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << entry << " dp $03 $" << int(direction));
      GuestSnapshot b = run(entry, false, direction);
      std::vector<Store> floor = g_stores;
      GuestSnapshot a = run(entry, true, direction);
      expect_same(b, a, "compiled vs floor");
      ASSERT_EQ(g_stores.size(), 1u);
      ASSERT_EQ(floor.size(), 1u);
      EXPECT_EQ(g_stores[0].value, floor[0].value);
      std::string name = entry == 0xA723 ? "bank_00_A723" : "bank_00_A966";
      EXPECT_EQ(g_stores[0].function.rfind(name, 0), 0u) << g_stores[0].function;
      // In the floor the store is the walking step's own instruction.
      uint32_t lo = entry == 0xA723 ? 0xA723 : 0xA966, hi = entry == 0xA723 ? 0xA821 : 0xAA5E;
      EXPECT_GE(floor[0].interp_pc, lo);
      EXPECT_LE(floor[0].interp_pc, hi);
      // A free cell in the held direction: the step starts with its code.
      uint8_t code = direction == 0x01 ? 2 : direction == 0x02 ? 4 : direction == 0x04 ? 3 : direction == 0x08 ? 1 : 0;
      EXPECT_EQ(g_stores[0].value, code);
    }
}
