// A machine built over a synthetic cartridge, driven directly through its bus
// and time functions (no CPU attached).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "support/rom_image.h"

namespace machinetest {

// A LoROM image whose reset vector points at SEI at $8000.
inline testsupport::RomImage lorom_image(size_t size = 0x20000, uint8_t sram_code = 0, uint8_t cart_type = 0) {
  testsupport::RomImage img(testsupport::RomLayout::LoRom, size);
  img.put(0x008000, {0x78, 0x18, 0xFB});
  img.set_reset(0x8000);
  img.sram_size_code = sram_code;
  img.cart_type = cart_type;
  img.finish();
  return img;
}

inline testsupport::RomImage hirom_image(size_t size = 0x20000, uint8_t sram_code = 0, uint8_t cart_type = 0) {
  testsupport::RomImage img(testsupport::RomLayout::HiRom, size);
  img.put(0x008000, {0x78, 0x18, 0xFB});
  img.set_reset(0x8000);
  img.sram_size_code = sram_code;
  img.cart_type = cart_type;
  img.finish();
  return img;
}

class MachineTest : public ::testing::Test {
 protected:
  Snes* snes = nullptr;

  void boot(const std::vector<uint8_t>& image) {
    snes = snes_new(g_ram);
    ASSERT_NE(snes, nullptr);
    g_snes = snes;
    ASSERT_EQ(snes_load(snes, image.data(), image.size()), 1);
    snes_reset(snes, true);
  }
  void boot_lorom() { boot(lorom_image().data); }

  void TearDown() override {
    snes_set_advance_hook(nullptr);
    snes_set_write_watch(nullptr);
    snes_set_beam_hdma(true);
    if (snes) snes_free(snes);
    g_snes = nullptr;
    snes = nullptr;
  }

  // Runs the machine forward by n master clocks (no CPU: the machine clock is the time).
  void run(uint64_t n) { snes_run_to_plain(snes, snes->master + n); }
  void wr(uint32_t a, uint8_t v) { snes_write(snes, a, v); }
  uint8_t rd(uint32_t a) { return snes_read(snes, a); }
};

}  // namespace machinetest
