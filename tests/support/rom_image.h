// Builds synthetic cartridge images in memory for tests: LoROM or HiROM layout,
// a valid internal header (title, map mode, sizes, checksum and complement),
// vectors, and bytes placed by CPU address.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

enum class RomLayout { LoRom, HiRom, ExHiRom };

struct RomImage {
  RomLayout layout = RomLayout::LoRom;
  std::vector<uint8_t> data;       // the image as a cartridge holds it (no copier header)
  std::string title = "SYNTHETIC TEST";
  uint8_t map_mode = 0;            // 0 = the layout's default ($20 / $21 / $25)
  uint8_t cart_type = 0;           // $00 ROM only, $02 ROM+RAM+battery, ...
  uint8_t sram_size_code = 0;      // SRAM = 1 KiB << code (0 = none)
  uint8_t region = 0x01;

  RomImage(RomLayout l, size_t size_bytes);

  // File offset of a CPU address in this layout (banks $00-$7D/$80-$FF).
  size_t offset_of(uint32_t cpu_address) const;
  void put(uint32_t cpu_address, std::initializer_list<uint8_t> bytes);
  void put(uint32_t cpu_address, const std::vector<uint8_t>& bytes);
  // Native and emulation vectors (16-bit, bank 0).
  void set_reset(uint16_t a) { put16(0xFFFC, a); }
  void set_nmi(uint16_t native, uint16_t emulation) { put16(0xFFEA, native); put16(0xFFFA, emulation); }
  void set_irq(uint16_t native, uint16_t emulation) { put16(0xFFEE, native); put16(0xFFFE, emulation); }
  void put16(uint32_t cpu_address, uint16_t v) { put(cpu_address, {uint8_t(v), uint8_t(v >> 8)}); }

  // Writes the header fields and the checksum pair; call after the last put().
  void finish();
  size_t header_offset() const;
  // The image with a 512-byte copier header in front.
  std::vector<uint8_t> with_copier_header() const;
};

// A finished 64 KiB LoROM image whose reset, NMI and IRQ vectors all run a BRA
// to itself at $8000: a machine that only idles.
std::vector<uint8_t> idle_lorom();

}  // namespace testsupport
