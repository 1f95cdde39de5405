// The machine core reaches a title layer, a mods runtime and a coprocessor that
// live in a static library of their own (fixture/), through the hooks and the
// operations table they install. Built twice, with that library linked before
// and after the core's archive.
#include <gtest/gtest.h>

#include <vector>

#include "fixture/hook_fixture.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/runtime/paced_bus.h"
#include "support/rom_image.h"

namespace {

// SEI; CLC; XCE; LDA #$42; STA $7E0010; STA $2140; BRA *
std::vector<uint8_t> store_and_spin_rom() {
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 0x20000);
  img.put(0x008000, {0x78, 0x18, 0xFB, 0xA9, 0x42, 0x8F, 0x10, 0x00, 0x7E, 0x8D, 0x40, 0x21, 0x80, 0xFE});
  img.set_reset(0x8000);
  img.finish();
  return img.data;
}

class HookLink : public ::testing::Test {
 protected:
  HookFixtureCounts counts;
  void TearDown() override {
    machine_destroy();
    game_info_bind(nullptr);
    hook_fixture_remove();
  }
};

TEST_F(HookLink, TitleAndModsHooksFireFromTheirOwnLibrary) {
  counts.sram_size = 8192;
  counts.consume_apu_writes = true;
  hook_fixture_install(&counts);
  std::vector<uint8_t> rom = store_and_spin_rom();
  Snes* s = frame_driver_machine_create(rom.data(), rom.size(), "hooks");
  ASSERT_NE(s, nullptr);
  // A header without battery RAM takes the size the mods runtime asks for.
  EXPECT_GE(counts.sram_asked, 1u);
  EXPECT_EQ(s->cart->sram_size, 8192u);

  machine_run_frame(0);
  EXPECT_GT(counts.steps, 5u) << "the interpreter's step hook";
  EXPECT_EQ(counts.last_pc, 0x00800Cu) << "the run ends spinning on the BRA";
  EXPECT_EQ(counts.wram8, 1u);
  EXPECT_EQ(counts.last_offset, 0x10u);
  EXPECT_EQ(counts.last_new, 0x42u);
  EXPECT_EQ(counts.apu_writes, 1u);
  EXPECT_EQ(counts.frame_ticks, 1u);

  // The machine's own bus and the compiled-code bus.
  snes_write(s, 0x7E1234, 0x99);
  EXPECT_EQ(counts.wram8, 2u);
  EXPECT_EQ(counts.last_offset, 0x1234u);
  EXPECT_EQ(counts.last_new, 0x99u);
  paced_write8(&g_cpu, 0x7E, 0x0040, 0x11);
  EXPECT_EQ(counts.wram8, 3u);
  EXPECT_EQ(counts.last_offset, 0x40u);
  paced_write16(&g_cpu, 0x7F, 0x0020, 0xBEEF);
  EXPECT_EQ(counts.wram16, 1u);
  EXPECT_EQ(counts.last_offset, 0x10020u);
  EXPECT_EQ(counts.last_new, 0xBEEFu);

  // Removed, nothing fires any more.
  hook_fixture_remove();
  HookFixtureCounts before = counts;
  machine_run_frame(0);
  snes_write(s, 0x7E1234, 0x98);
  EXPECT_EQ(counts.steps, before.steps);
  EXPECT_EQ(counts.wram8, before.wram8);
  EXPECT_EQ(counts.frame_ticks, before.frame_ticks);
}

TEST_F(HookLink, CartridgeDrivesTheChipItChoseAtLoad) {
  std::vector<uint8_t> rom(0x8000, 0xEA);
  Cart* cart = cart_new(nullptr);
  ASSERT_NE(cart, nullptr);

  // No table installed: the DSP-1 board runs without its chip.
  ASSERT_TRUE(cart_load(cart, CART_DSP1, rom.data(), uint32_t(rom.size()), 0));
  EXPECT_EQ(cart->dsp1, nullptr);
  EXPECT_EQ(cart_read(cart, 0x00, 0x7000), 0u);

  counts.chip_status = 0x80;
  hook_fixture_install(&counts);
  ASSERT_TRUE(cart_load(cart, CART_DSP1, rom.data(), uint32_t(rom.size()), 0));
  ASSERT_NE(cart->dsp1, nullptr);
  EXPECT_EQ(counts.chips_created, 1u);
  EXPECT_EQ(counts.chips_configured, 1u);
  // Tables installed later apply to the next load only: this cartridge keeps
  // its chip and the operations it chose.
  hook_fixture_remove();
  EXPECT_EQ(cart_read(cart, 0x00, 0x7000), 0x80u) << "status register";
  cart_write(cart, 0x00, 0x6000, 0x12);
  EXPECT_EQ(counts.chip_reads, 1u);
  EXPECT_EQ(counts.chip_writes, 1u);
  cart_reset(cart);
  EXPECT_EQ(counts.chips_reset, 1u);
  // Empty slots stand in as no-ops (run_to and the state transfers here).
  cart_sync_coprocessors(cart, 1000);
  cart_free(cart);
  EXPECT_EQ(counts.chips_freed, 1u);
}

}  // namespace
