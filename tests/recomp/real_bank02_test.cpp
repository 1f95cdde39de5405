// The bank 02 library's uploads and divider, the battle screen's PPU set-up
// and the battle joypad read on a real machine: compiled (each up to its
// hand-over at the first register access) and in the floor alone they leave
// the same work RAM, VRAM, CGRAM, PPU registers, DMA channels and master
// clock, and the values reach the hardware.
#include <fstream>
#include <iterator>
#include <random>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/joypad.h"
#include "real_call.h"
#include "runtime/runtime_fixture.h"

using namespace rttest;

namespace {

constexpr size_t kVram = 512 + 544;  // VRAM follows CGRAM and OAM in the PPU memory block

// The fixture's JSR-RTL trampolines of bank 02 ($02:8050 + 4k).
uint32_t trampoline(uint16_t routine) {
  const uint16_t order[] = {0x8560, 0x852B, 0x875B, 0x8BCC, 0x9BCF, 0x85EB,
                            0x8675, 0x869A, 0x83E1, 0x860F, 0x8B44, 0x9073};
  for (int k = 0; k < 12; ++k)
    if (order[k] == routine) return 0x028050 + 4 * k;
  return 0;
}

const std::vector<uint8_t>& pad_image_bytes() {
  static const std::vector<uint8_t> rom = [] {
    std::ifstream f(RECOMP_TITLE_PAD_ROM, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return rom;
}

class RealBank02 : public RuntimeTest {
 protected:
  // Calls target by JSL from interpreted code in work RAM (a bank 02 routine
  // through its trampoline), from D and DB as given, after setup.
  GuestSnapshot run(uint32_t target, bool compiled, uint16_t d, uint8_t db, const std::function<void()>& setup,
                    bool fresh = true, bool pad_image = false) {
    if (fresh) {
      if (pad_image) {
        // The image with the joypad read's own listing, and its module.
        boot(pad_image_bytes());
        ProgramModule* m = program_module_find("padread");
        EXPECT_NE(m, nullptr);
        if (compiled && m) compiled_tables_install(m->entries, m->entry_count, m->guards, m->guard_count);
      } else {
        boot(title_image());
        install_title_module(compiled);
      }
      std::mt19937 r(target);
      for (uint32_t k = 0x0300; k < sizeof g_ram; ++k) g_ram[k] = (uint8_t)r();
      for (uint32_t k = 0x1E00; k < 0x2000; ++k) g_ram[k] = 0;
    }
    g_cpu.D = d;
    g_cpu.DB = db;
    g_cpu.m = 1;
    g_cpu.x = 0;
    g_cpu.A = 0;
    g_cpu.X = 0;
    g_cpu.Y = 0;
    setup();
    const uint8_t code[] = {0x22, (uint8_t)target, (uint8_t)(target >> 8), (uint8_t)(target >> 16), 0x60};
    std::copy(code, code + 5, g_ram + 0x280);
    return call_at_0280(compiled, "the call entered a compiled entry");
  }
  static uint16_t vram_word(const GuestSnapshot& s, uint16_t w) {
    return (uint16_t)(s.ppu_memory[kVram + 2 * w] | s.ppu_memory[kVram + 2 * w + 1] << 8);
  }
  static uint8_t rom(uint32_t a) { return title_image()[(a >> 16) * 0x8000 + (a & 0x7FFF)]; }
};

}  // namespace

// The uploads and fills by DMA channels 4 and 5 and the data port, the
// divider, the tile set-up and the 37 listed tiles: the same machine compiled
// and in the floor, with VMAIN = $80 in force.
TEST_F(RealBank02, UploadsLeaveTheSameMachine) {
  struct Case {
    uint16_t routine;
    std::function<void()> set;
  };
  auto vmain = [] { snes_write(g_snes, 0x002115, 0x80); };
  const Case cases[] = {
      {0x8675, [&] { vmain(); g_cpu.A = 0x09; g_cpu.X = 0x8000; g_cpu.Y = 0x2000; g_ram[0] = 0x40; g_ram[1] = 0; }},
      {0x869A, [&] { vmain(); g_cpu.A = 0x0A; g_cpu.X = 0xF000; g_cpu.Y = 0x3000; g_ram[0x0E] = 0x20; g_ram[0x0F] = 0; }},
      {0x83E1, [&] { vmain(); g_cpu.X = 0x4000; g_cpu.Y = 0x0020; }},
      {0x860F, [&] { vmain(); g_cpu.A = 0x0C; g_cpu.X = 0xFF30; g_cpu.Y = 0x4510; g_ram[0] = 2; }},
      {0x85EB, [] { g_ram[0x1C] = 1234 & 0xFF; g_ram[0x1D] = 1234 >> 8; g_ram[0x1E] = 0; }},
      {0x8B44, vmain},
      {0x9073, vmain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.routine);
    GuestSnapshot b = run(trampoline(c.routine), false, 0x0000, 0x7E, c.set);
    GuestSnapshot a = run(trampoline(c.routine), true, 0x0000, 0x7E, c.set);
    expect_same(b, a, "compiled vs floor");
  }
}

// What reaches the hardware: the DMA words, the fill byte in both halves,
// the three-bitplane tiles with bitplane 3 zero, the divider's results
// (1234 / 100 = 12 r 34; a divisor of 0 gives $FFFF and the dividend).
TEST_F(RealBank02, ValuesReachTheHardware) {
  auto vmain = [] { snes_write(g_snes, 0x002115, 0x80); };
  {
    GuestSnapshot s = run(trampoline(0x8675), true, 0, 0x7E, [&] {
      vmain();
      g_cpu.A = 0x09;
      g_cpu.X = 0x8000;
      g_cpu.Y = 0x2000;
      g_ram[0] = 0x40;
      g_ram[1] = 0;
    });
    for (uint16_t k = 0; k < 0x20; ++k)
      EXPECT_EQ(vram_word(s, 0x2000 + k), rom(0x098000 + 2 * k) | rom(0x098001 + 2 * k) << 8) << k;
    EXPECT_EQ(s.X, 0x0040);
    EXPECT_EQ(s.Y, 0x2000);
  }
  {
    GuestSnapshot s = run(trampoline(0x83E1), true, 0, 0x7E, [&] {
      vmain();
      g_cpu.X = 0x4000;
      g_cpu.Y = 0x0020;
    });
    uint8_t fill = rom(0x028407);
    for (uint16_t k = 0; k < 16; ++k) EXPECT_EQ(vram_word(s, 0x4000 + k), fill | fill << 8) << k;
    EXPECT_NE(vram_word(s, 0x4010), fill | fill << 8);
    EXPECT_EQ(s.X, 0x8407);
  }
  {
    GuestSnapshot s = run(trampoline(0x860F), true, 0, 0x7E, [&] {
      vmain();
      g_cpu.A = 0x0C;
      g_cpu.X = 0xFF30;
      g_cpu.Y = 0x4510;
      g_ram[0] = 2;
    });
    for (int tile = 0; tile < 2; ++tile) {
      uint32_t src = 0x0CFF30 + 24 * tile;
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(vram_word(s, 0x4510 + 16 * tile + k), rom(src + 2 * k) | rom(src + 2 * k + 1) << 8);
        EXPECT_EQ(vram_word(s, 0x4518 + 16 * tile + k), rom(src + 16 + k));
      }
    }
    EXPECT_EQ(s.wram[0x00], 0);
  }
  for (uint8_t divisor : {100, 0}) {
    GuestSnapshot s = run(trampoline(0x85EB), true, 0, 0x7E, [&] {
      g_ram[0x1C] = 1234 & 0xFF;
      g_ram[0x1D] = 1234 >> 8;
      g_ram[0x1E] = divisor;
    });
    uint16_t q = (uint16_t)(s.wram[0x20] | s.wram[0x21] << 8), r = (uint16_t)(s.wram[0x22] | s.wram[0x23] << 8);
    EXPECT_EQ(q, divisor ? 12 : 0xFFFF);
    EXPECT_EQ(r, divisor ? 34 : 1234);
    EXPECT_EQ(s.wram[0x1F], 0);
    EXPECT_EQ(s.DB, 0x7E);
  }
}

// The battle screen's PPU set-up through D = $2100: the same machine, the
// registers of its table, A = $21E0.
TEST_F(RealBank02, BattlePpuSetUp) {
  GuestSnapshot b = run(0x1EFCCD, false, 0x2100, 0x00, [] {});
  GuestSnapshot a = run(0x1EFCCD, true, 0x2100, 0x00, [] {});
  expect_same(b, a, "compiled vs floor");
  EXPECT_EQ(a.A, 0x21E0);
  const PpuRegs& r = g_snes->ppu->r;
  EXPECT_EQ(r.bgsc[0], 0x62);
  EXPECT_EQ(r.bgsc[1], 0x6A);
  EXPECT_EQ(r.bgsc[2], 0x72);
  EXPECT_EQ(r.bgsc[3], 0x7A);
  EXPECT_EQ(r.bg_tile_adr, 0x2222);
}

// The joypad read's repeat on the real machine (on the image that carries
// the read's own listing): a button held from the first read is in the press
// word at read 1, then again 24 reads later and every third read after; the
// held word carries it on every read.
TEST_F(RealBank02, JoypadRepeat) {
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled);
    std::vector<int> pressed;
    for (int n = 1; n <= 32; ++n) {
      run(0x14FD03, compiled, 0x0100, 0x00,
          [&] {
            if (n == 1) {
              for (int k = 0; k < 12; ++k) {  // ButtonMapTable 0: button k to bit k
                g_ram[0x1A05 + 2 * k] = (uint8_t)(k < 8 ? 1 << k : 0);
                g_ram[0x1A06 + 2 * k] = (uint8_t)(k < 8 ? 0 : 1 << (k - 8));
              }
              for (int k = 0x104; k < 0x110; ++k) g_ram[k] = 0;
              g_ram[0x1A64] = 0;
              g_ram[0x16B8] = 0;
            }
            g_snes->pad1_buttons = PAD_A;  // what the joypad registers read back
            g_snes->pad2_buttons = 0;
          },
          n == 1, true);
      uint16_t press = (uint16_t)(g_ram[0x0100] | g_ram[0x0101] << 8);
      uint16_t held = (uint16_t)(g_ram[0x0102] | g_ram[0x0103] << 8);
      EXPECT_EQ(held, 0x0100) << n;  // A is button 8 of the map
      if (press) pressed.push_back(n);
    }
    EXPECT_EQ(pressed, (std::vector<int>{1, 25, 28, 31}));
  }
}

// The multiply's byte rotates and the division's word rotates of the direct
// page, each read and store of work RAM made as one: the same machine as the
// floor's with the direct page at $0000, off a page boundary (the extra
// cycle), at the top of the low mirror (a byte at $1FFF; the division's
// word at $1FFE/$1FFF runs compiled, one at $1FFF/$2000 hands over) and
// with a write filter on a rotated byte, which sends every store the
// general way and sees the same stores.
TEST_F(RealBank02, DirectPageRotatesLeaveTheFloorsMachine) {
  static std::vector<uint8_t> seen;
  struct Case {
    uint16_t routine, d;
    bool filtered;
  };
  const Case cases[] = {
      {0x8560, 0x0000, false}, {0x8560, 0x0100, false}, {0x8560, 0x1FD4, false}, {0x8560, 0x0000, true},
      {0x852B, 0x0000, false}, {0x852B, 0x0105, false}, {0x852B, 0x1FD2, false}, {0x852B, 0x1FD3, false},
      {0x852B, 0x0000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.routine << " D $" << c.d << " filter " << c.filtered);
    auto set = [&] {
      const uint8_t in[] = {0xFF, 0x30, 0xE7, 0x27};  // dp $26-$29
      for (int k = 0; k < 4; ++k) g_ram[(uint16_t)(c.d + 0x26 + k)] = in[k];
      seen.clear();
      if (c.filtered)
        set_wram_write_filter((uint16_t)(c.d + 0x2A), [](uint32_t, uint8_t v) {
          seen.push_back(v);
          return (uint8_t)(v ^ 0x01);
        });
    };
    GuestSnapshot b = run(trampoline(c.routine), false, c.d, 0x7E, set);
    set_wram_write_filter(0, nullptr);
    std::vector<uint8_t> floor_seen = seen;
    GuestSnapshot a = run(trampoline(c.routine), true, c.d, 0x7E, set);
    set_wram_write_filter(0, nullptr);
    expect_same(b, a, "compiled vs floor");
    EXPECT_EQ(seen, floor_seen);
    if (c.filtered) {
      EXPECT_GE(seen.size(), 8u);
    }
  }
}
