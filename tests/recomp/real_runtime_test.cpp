// The sound unit generated against the machine core's own runtime, run on a
// real machine (the real interpreter floor, paced bus, bridge and APU): called
// from interpreted code it must leave exactly what the floor alone leaves.
#include <fstream>
#include <iterator>

#include "lumenforge/machine/apu_clock.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

std::vector<uint8_t> sound_rom() {
  std::ifstream f(RECOMP_SOUND_ROM, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class RealRuntime : public RuntimeTest {
 protected:
  void TearDown() override {
    apu_frame_state_set(0, false);
    RuntimeTest::TearDown();
  }

  // In a frame, as the program runs the guest: out of one a compiled entry's
  // port access settles the APU, which the floor's do not.
  GuestSnapshot run(uint32_t driver, bool compiled, const std::function<void()>& setup, uint64_t* native) {
    static std::vector<uint8_t> rom = sound_rom();
    boot(rom);
    apu_frame_state_set(g_cpu.master, true);
    ProgramModule* m = program_module_find("main");
    EXPECT_NE(m, nullptr);
    if (compiled && m) compiled_tables_install(m->entries, m->entry_count, m->guards, m->guard_count);
    setup();
    dispatch_counters_reset();
    EXPECT_EQ(call(driver), 0);
    EXPECT_EQ(recomp_stack_depth(), 0);
    uint64_t misses = 0;
    dispatch_counters_get(native, &misses);
    return GuestSnapshot::take();
  }
};

void requester(uint8_t code, uint8_t a1) {
  g_cpu.A = 0x1234;
  g_cpu.X = 0x5678;
  g_cpu.Y = 0x9ABC;
  g_cpu.D = 0x0300;
  g_cpu.DB = 0x7E;
  g_ram[0x1E00] = code;
  g_ram[0x1E01] = a1;
  g_ram[0x1E02] = 0x11;
  g_ram[0x1E03] = 0x22;
}

}  // namespace

TEST_F(RealRuntime, DispatcherWithoutPortTraffic) {
  struct Case {
    uint8_t code, a1;
  };
  for (Case c : {Case{0x00, 0}, Case{0x05, 1}, Case{0x1F, 0}, Case{0x7F, 0}, Case{0x01, 0x07}, Case{0x03, 0x07}}) {
    SCOPED_TRACE(testing::Message() << "code $" << std::hex << int(c.code));
    uint64_t native = 0, none = 0;
    auto setup = [&] {
      requester(c.code, c.a1);
      g_ram[0x1E05] = 0x07;  // song 7 counts as loaded: codes 1 and 3 return at once
    };
    GuestSnapshot a = run(0x008010, true, setup, &native);
    GuestSnapshot b = run(0x008010, false, setup, &none);
    expect_same(b, a, "compiled vs floor");
    EXPECT_GE(native, 1u) << "the interpreted JSL bounced into bank_04_8004_M1X0";
    EXPECT_EQ(none, 0u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.wram[0x1E00 + k], 0);
    EXPECT_EQ(a.A, 0x1234);
    EXPECT_EQ(a.X, 0x5678);
    EXPECT_EQ(a.Y, 0x9ABC);
  }
}

// The program upload against the real APU boot ROM: the clearing loop runs
// compiled, the handshake in the floor from the first port read.
TEST_F(RealRuntime, ProgramUploadToTheApu) {
  uint64_t native = 0, none = 0;
  auto setup = [] {
    requester(0x00, 0);
    for (int k = 0x1E00; k < 0x2000; ++k) g_ram[k] = 0x5A;
  };
  GuestSnapshot a = run(0x008020, true, setup, &native);
  GuestSnapshot b = run(0x008020, false, setup, &none);
  expect_same(b, a, "compiled vs floor");
  EXPECT_GE(native, 1u);
  EXPECT_EQ(a.wram[0x1E60], 0x00);
  EXPECT_EQ(a.wram[0x1E61], 0x30);
  EXPECT_EQ(a.wram[0x1E05], 0x00);
}

// Song transfers after the upload, on the real APU running the fixture's echo
// program: the compiled entries hand over at the multiplier write and the
// floor does the exchanges; both runs must agree to the last master clock.
TEST_F(RealRuntime, SongTransfersOnTheRealApu) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> requests;
    std::vector<uint16_t> slots;  // resident ids afterwards
  };
  const Case cases[] = {
      {"a new song from nothing resident", {{1, 1}}, {1, 2}},
      {"keep, compact, load", {{1, 2}, {4, 3}}, {3, 4}},
      {"request 2 and request $86 between songs", {{1, 1}, {2, 0x58}, {0x86, 0}, {3, 3}}, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestSnapshot snaps[2];
    for (int compiled = 0; compiled < 2; ++compiled) {
      uint64_t native = 0;
      run(0x008020, compiled != 0, [] { requester(0x00, 0); }, &native);
      for (auto& rq : c.requests) {
        requester(rq.first, rq.second);
        EXPECT_EQ(call(0x008010), 0);
        EXPECT_EQ(recomp_stack_depth(), 0);
      }
      snaps[compiled] = GuestSnapshot::take();
      EXPECT_EQ(bridge_step_cap_count(), 0u) << "the floor gave up inside a transfer";
    }
    expect_same(snaps[0], snaps[1], "compiled vs floor");
    const GuestSnapshot& a = snaps[1];
    for (size_t k = 0; k <= c.slots.size(); ++k) {
      uint16_t id = (uint16_t)(a.wram[0x1E40 + 2 * k] | a.wram[0x1E41 + 2 * k] << 8);
      EXPECT_EQ(id, k < c.slots.size() ? c.slots[k] : 0) << "slot " << k;
    }
    EXPECT_EQ(a.wram[0x1E05], c.requests.back().second);
  }
}
