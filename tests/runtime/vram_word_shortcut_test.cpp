// The one-step VRAM word path of $2118 (LUMENFORGE_VRAM_WORD_SHORTCUT=1)
// against the exact byte pair: a routine of DMA transfers and 16-bit stores in
// every increment mode and a remap mode leaves the same VRAM and VRAM address.
#include <cstdlib>

#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/ppu/ppu.h"
#include "runtime_fixture.h"

using namespace rttest;

namespace {

class VramWordShortcut : public RuntimeTest {
 protected:
  void TearDown() override {
    unsetenv("LUMENFORGE_VRAM_WORD_SHORTCUT");
    io_bridge_options_forget();
    RuntimeTest::TearDown();
  }
  static void set(const char* value) {
    if (value)
      setenv("LUMENFORGE_VRAM_WORD_SHORTCUT", value, 1);
    else
      unsetenv("LUMENFORGE_VRAM_WORD_SHORTCUT");
    io_bridge_options_forget();
  }
  // VRAM and VMADD after the routine at $A900.
  std::vector<uint16_t> run_routine(uint16_t* vmadd) {
    boot();
    EXPECT_EQ(call(0x00A900), 0);
    Ppu* p = snes->ppu;
    *vmadd = p->vram_addr;
    return std::vector<uint16_t>(p->vram, p->vram + 32768);
  }
};

TEST_F(VramWordShortcut, SameVramAsTheBytePairAndOffByDefault) {
  struct Case {
    const char* value;
    bool on;
  };
  for (Case c : {Case{nullptr, false}, Case{"0", false}, Case{"yes", false}, Case{"1", true}}) {
    set(c.value);
    EXPECT_EQ(io_vram_word_shortcut(), c.on) << (c.value ? c.value : "unset");
  }
  set(nullptr);
  uint16_t exact_addr = 0, short_addr = 0;
  std::vector<uint16_t> exact = run_routine(&exact_addr);
  ASSERT_EQ(exact[0x1001], 0x01FF ^ 0x5A5A) << "the routine's second CPU word";
  ASSERT_EQ(exact[0x1000], 0x0020 ^ 0x1234) << "overwritten by the step-128 pass wrapping at $8000";
  set("1");
  std::vector<uint16_t> shortcut = run_routine(&short_addr);
  EXPECT_EQ(short_addr, exact_addr);
  for (size_t k = 0; k < exact.size(); k++)
    if (exact[k] != shortcut[k]) {
      ADD_FAILURE() << "VRAM word $" << std::hex << k << ": exact $" << exact[k] << ", shortcut $" << shortcut[k];
      break;
    }
}

TEST_F(VramWordShortcut, OneWordStoreOnlyWhereTheAddressMovesAfterTheHighByte) {
  boot();
  set("1");
  Ppu* p = snes->ppu;
  struct Case {
    uint8_t vmain;
    uint16_t word_at_0123, word_at_0124, next;
  };
  // After the low byte ($00) the high byte goes to the next word.
  for (Case c : {Case{0x80, 0xBEEF, 0x0000, 0x0124}, Case{0x81, 0xBEEF, 0x0000, 0x0143},
                 Case{0x00, 0x00EF, 0xBE00, 0x0124}}) {
    memset(p->vram, 0, sizeof p->vram);
    io_write(0x2115, c.vmain);
    io_write16(0x2116, 0x0123);
    uint32_t gen = p->vram_generation;
    io_write16(0x2118, 0xBEEF);
    EXPECT_EQ(p->vram[0x0123], c.word_at_0123) << int(c.vmain);
    EXPECT_EQ(p->vram[0x0124], c.word_at_0124) << int(c.vmain);
    EXPECT_EQ(p->vram_addr, c.next) << int(c.vmain);
    EXPECT_EQ(p->vram_generation, gen + 2);
  }
}

}  // namespace
