/*
 * Lays out a test cartridge as a flat byte vector: callers place code and vectors by CPU address,
 * offset_of turns each address into a file offset for the chosen layout, and finish stamps the
 * header last because its checksum covers the whole image. Bytes nobody places keep the
 * constructor's 0xFF. An address or header that falls outside the image throws instead of growing
 * it.
 */
#include "support/rom_image.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

RomImage::RomImage(RomLayout l, size_t size_bytes) : layout(l), data(size_bytes, 0xFF) {}

size_t RomImage::header_offset() const {
  switch (layout) {
    case RomLayout::LoRom: return 0x7FC0;
    case RomLayout::HiRom: return 0xFFC0;
    case RomLayout::ExHiRom: return 0x40FFC0;
  }
  return 0x7FC0;
}

// Mirrored addresses share an offset: $008000 and $808000 both give 0 in LoROM. ExHiROM places
// banks with bit 7 clear 4 MiB up, so $00FFC0 becomes 0x40FFC0, where header_offset expects the
// header.
size_t RomImage::offset_of(uint32_t a) const {
  uint32_t bank = (a >> 16) & 0xFF, off = a & 0xFFFF;
  size_t o = 0;
  switch (layout) {
    case RomLayout::LoRom:
      o = (size_t)(bank & 0x7F) * 0x8000 + (off & 0x7FFF);
      break;
    case RomLayout::HiRom:
      o = (size_t)(bank & 0x3F) * 0x10000 + off;
      break;
    case RomLayout::ExHiRom:
      o = (size_t)(bank & 0x3F) * 0x10000 + off + ((bank & 0x80) ? 0 : 0x400000);
      break;
  }
  if (o >= data.size()) throw std::out_of_range("address outside the test image");
  return o;
}

void RomImage::put(uint32_t a, std::initializer_list<uint8_t> bytes) {
  put(a, std::vector<uint8_t>(bytes));
}

void RomImage::put(uint32_t a, const std::vector<uint8_t>& bytes) {
  for (size_t k = 0; k < bytes.size(); ++k) {
    // Wraps within the bank: two bytes put at $00FFFF go to $00FFFF and $000000.
    uint32_t addr = (a & 0xFF0000) | ((a + k) & 0xFFFF);
    data[offset_of(addr)] = bytes[k];
  }
}

void RomImage::finish() {
  size_t h = header_offset();
  if (data.size() < h + 0x40) throw std::length_error("test image too small for its header");
  std::string t = title;
  t.resize(21, ' ');
  std::copy(t.begin(), t.end(), data.begin() + h);
  uint8_t mm = map_mode ? map_mode : (layout == RomLayout::LoRom ? 0x20 : layout == RomLayout::HiRom ? 0x21 : 0x25);
  data[h + 0x15] = mm;
  data[h + 0x16] = cart_type;
  // Rounds up to a power of two in KiB: 64 KiB gives 6, 65 KiB gives 7.
  uint8_t code = 0;
  while ((size_t(1024) << code) < data.size()) ++code;
  data[h + 0x17] = code;
  data[h + 0x18] = sram_size_code;
  data[h + 0x19] = region;
  data[h + 0x1A] = 0x33;
  data[h + 0x1B] = 0;
  // These four bytes add up to 0x1FE, as does any checksum with its complement, so the sum taken
  // now still holds once the real pair replaces them.
  data[h + 0x1C] = 0xFF; data[h + 0x1D] = 0xFF; data[h + 0x1E] = 0; data[h + 0x1F] = 0;
  unsigned sum = 0;
  for (uint8_t b : data) sum += b;
  sum &= 0xFFFF;
  unsigned comp = sum ^ 0xFFFF;
  data[h + 0x1C] = uint8_t(comp); data[h + 0x1D] = uint8_t(comp >> 8);
  data[h + 0x1E] = uint8_t(sum); data[h + 0x1F] = uint8_t(sum >> 8);
}

std::vector<uint8_t> RomImage::with_copier_header() const {
  std::vector<uint8_t> v(512, 0);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

std::vector<uint8_t> idle_lorom() {
  RomImage rom(RomLayout::LoRom, 64 * 1024);
  rom.put(0x8000, {0x80, 0xFE});  // bra *
  rom.set_reset(0x8000);
  rom.set_nmi(0x8000, 0x8000);
  rom.set_irq(0x8000, 0x8000);
  rom.finish();
  return rom.data;
}

}  // namespace testsupport
