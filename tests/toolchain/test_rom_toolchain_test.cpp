// The test-ROM toolchain itself: ca65/ld65 images and in-memory images carry a valid
// header and place code where the CPU expects it.
#include <gtest/gtest.h>

#include "support/json_lite.h"
#include "support/rom_image.h"
#include "support/testdata.h"

using namespace testsupport;

namespace {

// Reads finished ROM images back and compares their header fields with values recomputed from the
// bytes. The assembled images come from disk and go through sum16, which adds every byte modulo
// 65536, and word_at, which reads little-endian header words. The in-memory images are built,
// sealed and inspected in place, and the JSON reader is fed literal text. The tests share no
// state.
unsigned sum16(const std::string& s) {
  unsigned t = 0;
  for (unsigned char c : s) t += c;
  return t & 0xFFFF;
}

// Needs o + 1 to be inside the string. The casts stop a signed char such as 0x80 from
// sign-extending: bytes 00 80 give 0x8000.
unsigned word_at(const std::string& s, size_t o) {
  return (unsigned char)s[o] | ((unsigned char)s[o + 1] << 8);
}

}  // namespace

TEST(TestRomToolchain, AssembledImagesHaveValidHeaders) {
  struct Case { const char* name; size_t header; size_t size; unsigned map_mode; };
  for (const Case& c : {Case{"toolchain_lorom", 0x7FC0, 0x10000, 0x20}, Case{"toolchain_hirom", 0xFFC0, 0x20000, 0x21}}) {
    std::string rom;
    ASSERT_TRUE(read_file(test_rom_path(c.name), &rom)) << c.name;
    // Stops the test before the fixed offsets below could index past a short file.
    ASSERT_EQ(rom.size(), c.size) << c.name;
    unsigned comp = word_at(rom, c.header + 0x1C), sum = word_at(rom, c.header + 0x1E);
    EXPECT_EQ(comp ^ sum, 0xFFFFu) << c.name;
    // The stored words are part of the sum, yet cannot upset it: as complements, their four bytes
    // always add up to 0x1FE.
    EXPECT_EQ(sum, sum16(rom)) << c.name;
    EXPECT_EQ((unsigned char)rom[c.header + 0x15], c.map_mode) << c.name;
    // Reset vector points at the first CODE byte, $8000 of bank 0: SEI (78).
    unsigned reset = word_at(rom, c.header + 0x3C);
    EXPECT_EQ(reset, 0x8000u) << c.name;
    // CPU address $8000 in bank 0 is file offset 0 in LoROM, but 0x8000 in HiROM, where banks map
    // whole 64 KiB.
    size_t code_off = c.header == 0x7FC0 ? 0 : 0x8000;
    EXPECT_EQ((unsigned char)rom[code_off], 0x78) << c.name;
  }
}

TEST(TestRomToolchain, InMemoryImageChecksumAndPlacement) {
  RomImage lo(RomLayout::LoRom, 0x40000);
  lo.put(0x018000, {0xEA, 0x6B});
  lo.set_reset(0x8000);
  // Comes after the writes, because the stored checksum must match the final bytes.
  lo.finish();
  EXPECT_EQ(lo.data[0x8000], 0xEA);   // bank 1 $8000 -> offset $8000 in LoROM
  unsigned sum = 0;
  for (uint8_t b : lo.data) sum += b;
  size_t h = lo.header_offset();
  EXPECT_EQ(sum & 0xFFFF, unsigned(lo.data[h + 0x1E] | lo.data[h + 0x1F] << 8));
  EXPECT_EQ(lo.data[h + 0x17], 8);    // 256 KiB = 1 KiB << 8

  RomImage hi(RomLayout::HiRom, 0x20000);
  // Bank $C1 is the second 64 KiB: 0x10000 + 0x8000 = 0x18000.
  hi.put(0xC18000, {0x42});
  EXPECT_EQ(hi.data[0x18000], 0x42);
  EXPECT_EQ(hi.with_copier_header().size(), 0x20000u + 512);
}

TEST(TestRomToolchain, JsonReader) {
  Json j;
  std::string err;
  ASSERT_TRUE(json_parse(R"({"a":[1,-2,3.5],"s":"x\u00e9\n","n":null,"t":true})", &j, &err)) << err;
  ASSERT_NE(j.get("a"), nullptr);
  EXPECT_EQ((*j.get("a"))[1].i, -2);
  EXPECT_DOUBLE_EQ((*j.get("a"))[2].num, 3.5);
  EXPECT_EQ(j.get("s")->str, "x\xc3\xa9\n");
  EXPECT_TRUE(j.get("n")->is_null());
  // Truncated input and text after the closing brace must both fail.
  EXPECT_FALSE(json_parse(R"({"a":[1,2)", &j, &err));
  EXPECT_FALSE(json_parse(R"({"a":1} x)", &j, &err));
}

// The board bytes: the coprocessor nibble and chips of the cartridge type, the
// map mode, and the extended header (maker $33) with its sub-type and RAM size.
TEST(TestRomToolchain, BoardHeadersCarryTheirChip) {
  struct Case {
    const char* name;
    unsigned map_mode, coproc, chips, sub_type;
  };
  const Case cases[] = {
      {"toolchain_board_superfx", 0x20, 1, 5, 0x00}, {"toolchain_board_sa1", 0x23, 3, 5, 0x00},
      {"toolchain_board_cx4", 0x20, 15, 5, 0x10},    {"toolchain_board_dsp1", 0x20, 0, 3, 0x00},
      {"toolchain_board_sdd1", 0x32, 4, 3, 0x00},
  };
  for (const Case& c : cases) {
    std::string rom;
    ASSERT_TRUE(read_file(test_rom_path(c.name), &rom)) << c.name;
    const unsigned char* h = reinterpret_cast<const unsigned char*>(rom.data()) + 0x7FC0;
    EXPECT_EQ(h[0x15], c.map_mode) << c.name;
    // One byte holds both fields: coprocessor 15 with chips 5 is 0xF5.
    EXPECT_EQ(h[0x16] >> 4, c.coproc) << c.name;
    EXPECT_EQ(h[0x16] & 15, c.chips) << c.name;
    EXPECT_EQ(h[0x1A], 0x33) << c.name;
    // Negative indexes reach the extended header, which ends just below 0x7FC0; this is offset
    // 0x7FBF.
    EXPECT_EQ(h[-1], c.sub_type) << c.name;
    EXPECT_EQ(h[-3], 6) << c.name;  // 64 KiB expansion RAM: 1024 << 6
    EXPECT_EQ(rom.substr(0x7FB0, 6), "01TEST") << c.name;
    EXPECT_EQ(word_at(rom, 0x7FDC) ^ word_at(rom, 0x7FDE), 0xFFFFu) << c.name;
    EXPECT_EQ(word_at(rom, 0x7FDE), sum16(rom)) << c.name;
  }
}
