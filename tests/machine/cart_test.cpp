// ROM loading (header scoring at the four places, copier headers, mirroring,
// SRAM sizing, refusals) and board mapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/machine/machine_links.h"
#include "machine_fixture.h"

using namespace machinetest;
using testsupport::RomImage;
using testsupport::RomLayout;

namespace {

class CartTest : public MachineTest {
 protected:
  // Loads without asserting success; returns snes_load's result and its
  // standard output and error.
  int try_load(const std::vector<uint8_t>& image, std::string* out = nullptr, std::string* err = nullptr) {
    snes = snes_new(g_ram);
    g_snes = snes;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = snes_load(snes, image.data(), image.size());
    std::string text = testing::internal::GetCapturedStdout();
    std::string errors = testing::internal::GetCapturedStderr();
    if (out) *out = text;
    if (err) *err = errors;
    if (r) snes_reset(snes, true);
    return r;
  }
  Cart* cart() { return snes->cart; }
};

}  // namespace

TEST_F(CartTest, PicksHeaderPlaceAndBoard) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int type;
    uint32_t rom_size;
    uint32_t rom_length;
    uint8_t at_8000;  // the byte at $00:8000
  };
  RomImage lo1m(RomLayout::LoRom, 0x100000);
  lo1m.put(0x008000, {0x78});
  lo1m.set_reset(0x8000);
  lo1m.finish();
  RomImage hi(RomLayout::HiRom, 0x40000);
  hi.put(0x008000, {0x78});
  hi.set_reset(0x8000);
  hi.finish();
  const Case cases[] = {
      {"LoROM", lorom_image().data, CART_LOROM, 0x20000, 0x20000, 0x78},
      {"LoROM 1 MiB with copier header", lo1m.with_copier_header(), CART_LOROM, 0x100000, 0x100000, 0x78},
      {"HiROM", hi.data, CART_HIROM, 0x40000, 0x40000, 0x78},
      {"HiROM with copier header", hi.with_copier_header(), CART_HIROM, 0x40000, 0x40000, 0x78},
      {"no candidate scores above 0: first place", std::vector<uint8_t>(0x10000, 0), CART_LOROM, 0x10000, 0x10000, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(try_load(c.image), 1) << c.what;
    EXPECT_EQ(cart()->type, c.type) << c.what;
    EXPECT_EQ(cart()->rom_size, c.rom_size) << c.what;
    EXPECT_EQ(cart()->rom_length, c.rom_length) << c.what;
    EXPECT_EQ(cart_read(cart(), 0x00, 0x8000), c.at_8000) << c.what;
    TearDown();
  }
}

TEST_F(CartTest, EqualScoresGoToTheLowerPlace) {
  RomImage img(RomLayout::HiRom, 0x10000);
  img.put(0x008000, {0x78});
  img.set_reset(0x8000);
  img.finish();
  // The same header at $7FC0 with a reset target that also holds SEI.
  std::copy(img.data.begin() + 0xFFC0, img.data.begin() + 0x10000, img.data.begin() + 0x7FC0);
  img.data[0x0000] = 0x78;
  CartHeader lo, high;
  ASSERT_TRUE(cart_parse_header(img.data.data(), img.data.size(), 0, &lo));
  ASSERT_TRUE(cart_parse_header(img.data.data(), img.data.size(), 2, &high));
  ASSERT_EQ(lo.score, high.score);
  ASSERT_GT(lo.score, 0);
  ASSERT_EQ(try_load(img.data), 1);
  EXPECT_EQ(cart()->type, CART_LOROM);
}

TEST_F(CartTest, ScoringJudgesTheResetTarget) {
  struct Case {
    uint8_t op;
    int delta;  // against SEI
  };
  int base = 0;
  for (const Case& c : {Case{0x78, 0}, Case{0x18, 0}, Case{0x4C, -3}, Case{0x5C, -3}, Case{0xEA, -6}, Case{0x00, -12},
                        Case{0xDB, -12}}) {
    RomImage img = lorom_image();
    img.data[0] = c.op;
    CartHeader h;
    ASSERT_TRUE(cart_parse_header(img.data.data(), img.data.size(), 0, &h));
    if (c.op == 0x78) base = h.score;
    EXPECT_EQ(h.score, base + c.delta) << std::hex << int(c.op);
  }
  CartHeader h;
  EXPECT_FALSE(cart_parse_header(lorom_image(0x8000).data.data(), 0x8000, 2, &h));
  EXPECT_EQ(h.score, -50);
}

TEST_F(CartTest, MirrorsToAPowerOfTwo) {
  struct Case {
    size_t size;
    uint32_t buffer;
    uint32_t from, to, length;  // buffer[to .. to+length) repeats buffer[from ..]
  };
  for (const Case& c : {Case{0x180000, 0x200000, 0x100000, 0x180000, 0x80000},
                        Case{0xC000, 0x10000, 0x8000, 0xC000, 0x4000},
                        Case{0x28000, 0x40000, 0x20000, 0x28000, 0x8000}}) {
    RomImage img(RomLayout::LoRom, c.size);
    for (size_t i = 0; i < c.size; i++) img.data[i] = uint8_t(i * 31 + (i >> 15));
    img.put(0x008000, {0x78});
    img.set_reset(0x8000);
    img.finish();
    ASSERT_EQ(try_load(img.data), 1) << c.size;
    ASSERT_EQ(cart()->rom_size, c.buffer);
    EXPECT_EQ(cart()->rom_length, c.size);
    EXPECT_EQ(memcmp(cart()->rom + c.to, cart()->rom + c.from, c.length), 0) << c.size;
    EXPECT_EQ(memcmp(cart()->rom, img.data.data(), c.size), 0);
    TearDown();
  }
}

TEST_F(CartTest, RefusesWhatItCannotMap) {
  std::string out;
  EXPECT_EQ(try_load(std::vector<uint8_t>(32767, 0), &out), 0);
  EXPECT_NE(out.find("Failed to load rom: rom to small (32767 bytes)"), std::string::npos) << out;
  TearDown();

  RomImage dsp = lorom_image();
  dsp.cart_type = 0x05;  // ROM + RAM + battery + DSP on map mode $20: not a DSP-1 LoROM board
  dsp.finish();
  EXPECT_EQ(try_load(dsp.data, &out), 0);
  EXPECT_NE(out.find("Failed to load rom: unsupported NEC DSP board (map=20, cartridge type=05)"), std::string::npos)
      << out;
  TearDown();

  RomImage dsp1 = lorom_image();
  dsp1.cart_type = 0x03;
  dsp1.finish();
  EXPECT_EQ(try_load(dsp1.data, &out), 1);
  EXPECT_EQ(cart()->type, CART_DSP1);
  EXPECT_NE(out.find("-> cartType=5"), std::string::npos) << out;
  TearDown();

  // An image longer than the bus reaches still loads, in a buffer grown to the
  // next power of two (only an image past 2 GiB, whose buffer a 32-bit size
  // cannot hold, is refused).
  EXPECT_EQ(try_load(lorom_image(16u << 20).data), 1);
  EXPECT_EQ(cart()->rom_size, 16u << 20);
  TearDown();
  EXPECT_EQ(try_load(std::vector<uint8_t>((16u << 20) + 1, 0), &out), 1) << out;
  EXPECT_EQ(cart()->rom_size, 32u << 20);
  TearDown();
}

// A RAM size byte beyond 1 MiB is told with the size used; a byte computing
// to no RAM at all (22 and above) and a board whose header size is not used
// (ROM only) say nothing.
TEST_F(CartTest, SramSizing) {
  struct Case {
    const char* what;
    bool hirom;
    uint8_t cart_type, code;
    uint32_t want;
    const char* told;  // after "[snes_load] the header's RAM size byte ", or null for nothing
  };
  const Case cases[] = {
      {"ROM only: no battery RAM", false, 0x00, 3, 0, nullptr},
      {"ROM only: the size byte is not read", false, 0x00, 0xFF, 0, nullptr},
      {"ROM+RAM+battery 8 KiB", false, 0x02, 3, 8192, nullptr},
      {"HiROM 2 KiB", true, 0x02, 1, 2048, nullptr},
      {"1 MiB", false, 0x02, 10, 1u << 20, nullptr},
      {"2 MiB is held to what a board can address", false, 0x02, 11, 1u << 20,
       "$0B is out of range; the battery RAM is 1048576 bytes"},
      {"absurd size byte", false, 0x02, 21, 1u << 20, "$15 is out of range; the battery RAM is 1048576 bytes"},
      {"size byte computing to zero", false, 0x02, 22, 0, nullptr},
      {"$20", false, 0x02, 0x20, 0, nullptr},
      {"$7F", true, 0x02, 0x7F, 0, nullptr},
      {"$FF", false, 0x02, 0xFF, 0, nullptr},
  };
  for (const Case& c : cases) {
    auto img = c.hirom ? hirom_image(0x20000, c.code, c.cart_type) : lorom_image(0x20000, c.code, c.cart_type);
    std::string err;
    ASSERT_EQ(try_load(img.data, nullptr, &err), 1) << c.what;
    EXPECT_EQ(cart()->sram_size, c.want) << c.what;
    const std::string prefix = "[snes_load] the header's RAM size byte ";
    if (c.told)
      EXPECT_NE(err.find(prefix + c.told + "\n"), std::string::npos) << c.what << ": " << err;
    else
      EXPECT_EQ(err.find(prefix), std::string::npos) << c.what << ": " << err;
    TearDown();
  }
}

// A chip the build offers that cannot be created: the slot stays empty, the
// cartridge runs without it and nothing is printed about it.
TEST_F(CartTest, ChipThatCannotBeCreatedLeavesItsSlotEmpty) {
  static const GsuOps failing = {[](uint8_t*, uint32_t, uint8_t*, uint32_t) -> GsuState* { return nullptr; }};
  CoprocessorOps chips{};
  chips.gsu = &failing;
  cart_set_coprocessor_ops(&chips);
  RomImage img = lorom_image(0x20000, 5, 0x13);  // SuperFX with RAM and battery
  std::string out, err;
  ASSERT_EQ(try_load(img.data, &out, &err), 1);
  cart_set_coprocessor_ops(nullptr);
  EXPECT_EQ(cart()->type, CART_SUPERFX);
  EXPECT_EQ(cart()->gsu, nullptr);
  EXPECT_EQ(err.find("could not be created"), std::string::npos) << err;
  EXPECT_EQ(out.find("could not be created"), std::string::npos) << out;
}

// A DSP-1 board without its chip (none is offered here) runs as its plain
// board: on the HiROM one the chip's register window $00-$1F/$80-$9F
// $6000-$7FFF is the board's battery RAM.
TEST_F(CartTest, DspBoardWithoutItsChipTakesThePlainPath) {
  RomImage img = hirom_image(0x40000, 3, 0x05);  // 8 KiB SRAM
  img.title = "SUPER MARIO KART";
  img.map_mode = 0x31;
  img.finish();
  boot(img.data);
  ASSERT_EQ(cart()->type, CART_DSP1_HIROM);
  ASSERT_EQ(cart()->dsp1, nullptr);
  ASSERT_EQ(cart()->sram_size, 8192u);
  struct Row {
    uint32_t address;
    uint32_t index;  // the HiROM battery RAM byte
  };
  for (const Row& r : {Row{0x006000, 0x0000}, Row{0x9F7FFF, 0x1FFF}, Row{0x107123, 0x1123}}) {
    wr(r.address, uint8_t(r.index ^ 0xA5));
    EXPECT_EQ(cart()->sram[r.index], uint8_t(r.index ^ 0xA5)) << std::hex << r.address;
    EXPECT_EQ(rd(r.address), uint8_t(r.index ^ 0xA5)) << std::hex << r.address;
  }
}

TEST_F(CartTest, LoRomMapping) {
  boot(lorom_image(0x20000, 3, 0x02).data);  // 8 KiB SRAM
  wr(0x700000, 0xA5);
  EXPECT_EQ(rd(0xF02000), 0xA5);  // same SRAM byte (8 KiB mirrors)
  EXPECT_EQ(cart()->sram[0], 0xA5);
  EXPECT_EQ(rd(0x708000), cart()->rom[(0x70 << 15) & (cart()->rom_size - 1)]);  // ROM half of the SRAM bank
  EXPECT_EQ(rd(0x808000), 0x78);  // mirror of bank 0
  EXPECT_EQ(cart_rom_pointer(cart(), 0x01, 0x8000), cart()->rom + 0x8000);
  EXPECT_EQ(cart_rom_pointer(cart(), 0x40, 0x0000), cart()->rom + ((0x40 << 15) & (cart()->rom_size - 1)));
  EXPECT_EQ(cart_rom_pointer(cart(), 0x70, 0x0000), nullptr);  // SRAM, not ROM
  EXPECT_EQ(cart_rom_pointer(cart(), 0x00, 0x6000), nullptr);
  EXPECT_EQ(cart_rom_pointer(cart(), 0x7E, 0x8000), nullptr);
}

TEST_F(CartTest, HiRomMapping) {
  auto img = hirom_image(0x40000, 3, 0x02);
  img.data[0x12345] = 0x42;
  boot(img.data);
  EXPECT_EQ(rd(0xC12345), 0x42);
  EXPECT_EQ(rd(0x412345), 0x42);
  EXPECT_EQ(rd(0x818000), cart()->rom[0x18000]);
  wr(0x206000, 0x5A);  // bank $20 SRAM window: ((0x20 << 13) & $FFFFF) masked to 8 KiB = 0
  EXPECT_EQ(rd(0x806000), 0x5A);
  EXPECT_EQ(rd(0xA06000), 0x5A);
  EXPECT_EQ(cart_rom_pointer(cart(), 0x00, 0x6000), nullptr);
}

// A ROM whose size is not a power of two mirrors by modulo; a power of two by
// its mask. Reads and direct pointers agree.
TEST_F(CartTest, RomOfAnOddSizeMirrorsByModulo) {
  struct Case {
    const char* what;
    int type;
    uint32_t size;
    uint32_t address;  // bank << 16 | offset
    uint32_t index;    // the ROM byte it reaches
  };
  const Case cases[] = {
      {"LoROM 192 KiB inside", CART_LOROM, 0x30000, 0x058000, 0x28000},
      {"LoROM 192 KiB past the end", CART_LOROM, 0x30000, 0x068123, 0x00123},
      {"LoROM 192 KiB, upper mirror", CART_LOROM, 0x30000, 0x8F8000, 0x18000},
      {"HiROM 96 KiB past the end", CART_HIROM, 0x18000, 0xC18000, 0x00000},
      {"HiROM 96 KiB, bank $C3", CART_HIROM, 0x18000, 0xC34567, 0x04567},
      {"LoROM 128 KiB masks", CART_LOROM, 0x20000, 0x068123, 0x10123},
  };
  for (const Case& c : cases) {
    snes = snes_new(g_ram);
    ASSERT_NE(snes, nullptr);
    g_snes = snes;
    std::vector<uint8_t> rom(c.size);
    for (uint32_t i = 0; i < c.size; i++) rom[i] = uint8_t((i * 2654435761u) >> 24);
    ASSERT_TRUE(cart_load(cart(), c.type, rom.data(), c.size, 0)) << c.what;
    const uint8_t bank = uint8_t(c.address >> 16);
    const uint16_t offset = uint16_t(c.address);
    EXPECT_EQ(cart_rom_pointer(cart(), bank, offset), cart()->rom + c.index) << c.what;
    EXPECT_EQ(cart_read(cart(), bank, offset), rom[c.index]) << c.what;
    EXPECT_EQ(rd(c.address), rom[c.index]) << c.what;
    TearDown();
  }
}

// A guest ROM address that maps nowhere gives the start of the ROM (never a
// null pointer).
TEST_F(CartTest, UnmappedGuestPointerIsTheRomStart) {
  boot_lorom();
  EXPECT_EQ(guest_rom_pointer(0x008000), cart()->rom);
  for (uint32_t a : {0x7E0000u, 0x7F1234u, 0x006000u})
    EXPECT_EQ(guest_rom_pointer(a), cart()->rom) << std::hex << a;
}

namespace {

// The first such pointer is told on standard error under
// LUMENFORGE_OFFRAILS_STDERR (read once), set to anything not beginning with
// "0", even to nothing.
void offrails_case(const char* value, bool want_line) {
  setenv("LUMENFORGE_OFFRAILS_STDERR", value, 1);
  Snes* s = snes_new(g_ram);
  g_snes = s;
  const std::vector<uint8_t> image = lorom_image().data;
  if (!s || !snes_load(s, image.data(), image.size())) exit(10);
  testing::internal::CaptureStderr();
  guest_rom_pointer(0x7E0000);
  const std::string err = testing::internal::GetCapturedStderr();
  if ((err.find("[off-rails-romptr] addr=$7E0000 ") == 0) != want_line) {
    fprintf(stderr, "LUMENFORGE_OFFRAILS_STDERR=\"%s\": \"%s\"\n", value, err.c_str());
    exit(1);
  }
  exit(0);
}

}  // namespace

TEST(CartOffRails, StderrSwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* value;
    bool line;
  } cases[] = {{"", true}, {"1", true}, {"0", false}, {"0yes", false}};
  for (const auto& c : cases) EXPECT_EXIT(offrails_case(c.value, c.line), testing::ExitedWithCode(0), "") << c.value;
}

TEST_F(CartTest, PointerValidityStopsAtBufferEnds) {
  // A machine whose cartridge holds no ROM has no valid pointer, not even in WRAM.
  snes = snes_new(g_ram);
  ASSERT_NE(snes, nullptr);
  g_snes = snes;
  EXPECT_FALSE(guest_pointer_valid(g_ram, 1));
  EXPECT_FALSE(guest_pointer_valid(g_ram + 0x100, 0x10));
  TearDown();

  boot_lorom();
  uint8_t* rom = cart()->rom;
  uint32_t n = cart()->rom_size;
  EXPECT_TRUE(guest_pointer_valid(g_ram, SNES_WRAM_SIZE));
  EXPECT_TRUE(guest_pointer_valid(g_ram + SNES_WRAM_SIZE - 1, 1));
  EXPECT_FALSE(guest_pointer_valid(g_ram + SNES_WRAM_SIZE - 1, 2));
  EXPECT_TRUE(guest_pointer_valid(rom + n - 2, 2));
  EXPECT_FALSE(guest_pointer_valid(rom + n - 1, 2));
  EXPECT_FALSE(guest_pointer_valid(rom - 1, 1));
  EXPECT_FALSE(guest_pointer_valid(nullptr, 0));
}

TEST_F(CartTest, CoprocessorBoardsFromTheCartridgeType) {
  struct Case {
    const char* what;
    uint8_t cart_type;
    uint8_t sub_type;     // $FFBF of the extended header
    uint8_t exp_ram;      // $FFBD: expansion RAM size code
    uint8_t sram_code;
    int type;
    uint32_t sram;
    const char* message;  // expected in the load report, or null
  };
  const Case cases[] = {
      {"SuperFX with expansion RAM", 0x15, 0, 5, 0, CART_SUPERFX, 32768, nullptr},
      {"SuperFX without RAM sizes: 64 KiB", 0x13, 0, 0, 0, CART_SUPERFX, 65536, nullptr},
      {"SA-1", 0x35, 0, 0, 3, CART_SA1, 8192, nullptr},
      {"CX4", 0xF3, 0x10, 0, 0, CART_CX4, 0, nullptr},
      {"S-DD1 by type and maker", 0x43, 0, 0, 0, CART_SDD1, 0, nullptr},
      {"DSP-1 LoROM", 0x03, 0, 0, 0, CART_DSP1, 0, nullptr},
      {"unmodelled custom chip warns and maps by the header place", 0xF5, 0x02, 0, 0, CART_LOROM, 1024,
       "Unmodelled custom coprocessor ($FFBF sub-type 02)"},
      // Other chips are not loaded at all: the board runs as its map guess, silently.
      {"chip nibble 3 of an unmodelled chip", 0x23, 0, 0, 0, CART_LOROM, 1024, nullptr},
      {"chip nibble 6 of an unmodelled chip", 0x56, 0, 0, 3, CART_LOROM, 8192, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RomImage img = lorom_image(0x20000, c.sram_code, c.cart_type);
    img.data[0x7FBF] = c.sub_type;
    img.data[0x7FBD] = c.exp_ram;
    img.finish();
    std::string out, err;
    ASSERT_EQ(try_load(img.data, &out, &err), 1);
    EXPECT_EQ(cart()->type, c.type);
    EXPECT_EQ(cart()->sram_size, c.sram);
    if (c.message)
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("Warning!"), std::string::npos) << out;
    EXPECT_EQ(err.find("Warning!"), std::string::npos) << err;
    // Without its chip the board still reads its ROM where the mapping gives ROM.
    EXPECT_EQ(cart_rom_pointer(cart(), 0x00, 0x8000) ? *cart_rom_pointer(cart(), 0x00, 0x8000) : 0x78, 0x78);
    TearDown();
  }
}

TEST_F(CartTest, ArbitraryImagesLoadOrRefuseAndNeverReadOutside) {
  // Random images whose four header places carry random bytes: every one either
  // loads or is refused with a message, and no address reads outside its buffers.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 120; round++) {
    size_t size = 0x8000 + (next() % 0x40000);
    std::vector<uint8_t> img(size);
    for (auto& b : img) b = uint8_t(next());
    std::string out;
    int r = try_load(img, &out);
    if (!r) {
      EXPECT_NE(out.find("Failed to load rom"), std::string::npos) << out;
      TearDown();
      continue;
    }
    for (int k = 0; k < 2000; k++) {
      uint32_t a = next() & 0xFFFFFF;
      if ((a >> 16) < 0x40 || ((a >> 16) >= 0x80 && (a >> 16) < 0xC0)) {
        uint16_t off = uint16_t(a);
        if (off >= 0x2000 && off < 0x6000) continue;  // registers: not what this test is about
      }
      rd(a);
      const uint8_t* p = guest_rom_pointer(a);
      ASSERT_NE(p, nullptr);
      volatile uint8_t two = uint8_t(p[0] + p[1]);  // a word through the pointer stays inside
      (void)two;
    }
    TearDown();
  }
}
