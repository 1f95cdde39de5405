// The bus of compiled code: access times, routing, the 16-bit edge cases,
// the work-RAM filter, and the address watch.
#include <unistd.h>

#include <algorithm>
#include <string>

#include "runtime_fixture.h"

#include "lumenforge/machine/io_bridge.h"
#include "support/rom_image.h"

using namespace rttest;

namespace {

class PacedBus : public RuntimeTest {
 protected:
  void SetUp() override { boot(); }
  void boot_image(testsupport::RomLayout layout, uint8_t sram_code) {
    testsupport::RomImage img(layout, 0x20000);
    img.put(0x008000, {0xDB});
    img.set_reset(0x8000);
    img.sram_size_code = sram_code;
    img.cart_type = sram_code ? 0x02 : 0x00;
    img.finish();
    boot(img.data);
  }
};

TEST_F(PacedBus, AccessSpeedByRegion) {
  struct Case {
    uint32_t addr;
    uint32_t slow, fast;  // MEMSEL clear / set
  };
  const Case cases[] = {
      {0x000000, 8, 8}, {0x001FFF, 8, 8}, {0x002000, 6, 6}, {0x003FFF, 6, 6}, {0x004016, 12, 12},
      {0x0041FF, 12, 12}, {0x004200, 6, 6}, {0x005FFF, 6, 6}, {0x006000, 8, 8}, {0x008000, 8, 8},
      {0x808000, 8, 6}, {0xBFFFFF, 8, 6}, {0x800000, 8, 8}, {0x400000, 8, 8}, {0x7E1234, 8, 8},
      {0xC00000, 8, 6}, {0xFFFFFF, 8, 6},
  };
  for (bool memsel : {false, true}) {
    snes_set_memsel(memsel);
    for (const Case& c : cases)
      EXPECT_EQ(bus_access_speed(c.addr), memsel ? c.fast : c.slow) << std::hex << c.addr << " memsel=" << memsel;
  }
  snes_set_memsel(false);
}

// Every paced access puts its whole bus time on the clock before it moves a
// byte, so a register timed by the clock sees it: a read of SLHV, alone or as
// either byte of a word, latches the H/V counters past the access. From H 400
// of line 20 a 6-clock byte latches at H 406 (dot 101), a 12-clock word at
// H 412 (dot 103), whichever of its bytes is SLHV.
TEST_F(PacedBus, PacedAccessorsAddTheirTimeBeforeTheAccess) {
  struct Case {
    const char* what;
    std::function<void()> op;
    uint64_t clocks;
    int dot;  // the H counter latched, or -1 when the access latches nothing
  };
  const Case cases[] = {
      {"r8 WRAM", [] { paced_read8(&g_cpu, 0x7E, 0x0010); }, 8, -1},
      {"r16 ROM", [] { paced_read16(&g_cpu, 0x00, 0x8000); }, 16, -1},
      {"w8 I/O", [] { paced_write8(&g_cpu, 0x00, 0x2121, 0); }, 6, -1},
      {"w16 across $1FFF/$2000", [] { paced_write16(&g_cpu, 0x00, 0x1FFF, 0); }, 14, -1},
      {"r16 joypad port", [] { paced_read16(&g_cpu, 0x00, 0x4016); }, 24, -1},
      {"r8 $00:2137", [] { paced_read8(&g_cpu, 0x00, 0x2137); }, 6, 101},
      {"r8 $80:2137", [] { paced_read8(&g_cpu, 0x80, 0x2137); }, 6, 101},
      {"r16 $2136, SLHV high", [] { paced_read16(&g_cpu, 0x00, 0x2136); }, 12, 103},
      {"r16 $2137, SLHV low", [] { paced_read16(&g_cpu, 0x00, 0x2137); }, 12, 103},
  };
  for (const Case& c : cases) {
    boot();
    snes_run_to_plain(snes, snes->master + snes_clocks_until_line(snes, 20) + 400);
    ASSERT_EQ(snes->v, 20);
    ASSERT_EQ(snes->h, 400);
    g_cpu.master = snes->master;
    uint64_t before = g_cpu.master;
    c.op();
    EXPECT_EQ(g_cpu.master - before, c.clocks) << c.what;
    if (c.dot < 0) continue;
    bus_read8(&g_cpu, 0x00, 0x213F);  // STAT78: both counters' next read is the low byte
    const int dot = bus_read8(&g_cpu, 0x00, 0x213C) | (bus_read8(&g_cpu, 0x00, 0x213C) & 1) << 8;
    const int line = bus_read8(&g_cpu, 0x00, 0x213D) | (bus_read8(&g_cpu, 0x00, 0x213D) & 1) << 8;
    EXPECT_EQ(dot, c.dot) << c.what;
    EXPECT_EQ(line, 20) << c.what;
  }
}

// With the pace log on, every paced access prints its line, the words whose
// two bytes move apart (across a bank, or the high byte first) as well.
TEST_F(PacedBus, PaceLogNamesEveryPacedAccess) {
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* line;
  };
  const Case cases[] = {
      {"r8 SLHV", [] { paced_read8(&g_cpu, 0x00, 0x2137); }, "r8 b=$00 a=$2137 sp=6\n"},
      {"r8 SLHV mirror", [] { paced_read8(&g_cpu, 0x80, 0x2137); }, "r8 b=$80 a=$2137 sp=6\n"},
      {"r8 OPHCT", [] { paced_read8(&g_cpu, 0x00, 0x213C); }, "r8 b=$00 a=$213C sp=6\n"},
      {"r16 over SLHV", [] { paced_read16(&g_cpu, 0x00, 0x2136); }, "r16 b=$00 a=$2136 sp=12\n"},
      {"w8 I/O", [] { paced_write8(&g_cpu, 0x00, 0x2121, 0); }, "w8 b=$00 a=$2121 sp=6\n"},
      {"r16 across banks", [] { paced_read_pair(&g_cpu, 0x00FFFF, 0x010000); }, "r16 b=$00 a=$FFFF sp=16\n"},
      {"w16 high byte first", [] { paced_write_pair(&g_cpu, 0x002118, 0x002119, 0, true); },
       "w16 b=$00 a=$2118 sp=12\n"},
  };
  const int saved = g_paced_log;
  for (const Case& c : cases) {
    g_paced_log = 1;
    testing::internal::CaptureStderr();
    c.op();
    const std::string err = testing::internal::GetCapturedStderr();
    g_paced_log = saved;
    EXPECT_EQ(err, "[pace] f=" + std::to_string((int)g_frame) + " " + c.line) << c.what;
  }
}

TEST_F(PacedBus, WordReadAtTheEndOfTheLowMirror) {
  g_ram[0x1FFF] = 0x5A;
  g_cpu.open_bus = 0xC3;
  // $2000 is an unmapped B-bus address: the high byte is the open bus left by
  // the low byte's read.
  uint16_t v = bus_read16(&g_cpu, 0x00, 0x1FFF);
  EXPECT_EQ(v & 0xFF, 0x5A);
  EXPECT_EQ(v >> 8, 0x5A);
  EXPECT_EQ(g_cpu.open_bus, 0x5A);
}

// Work-RAM reads take the inline way once the pace log is known to be off:
// value, open bus, bus time and the cartridge's note of the address are the
// general reads' in every bank that maps work RAM, at the ends of the low
// mirror and of banks $7E and $7F; other addresses go the general way.
TEST_F(PacedBus, WorkRamReadsMatchTheGeneralReads) {
  for (uint32_t k = 0; k < sizeof g_ram; ++k) g_ram[k] = (uint8_t)(k * 7 + (k >> 8) * 13 + 1);
  paced_read8(&g_cpu, 0x7E, 0);  // the pace log looked up
  ASSERT_EQ(g_paced_log, 0);
  const uint32_t addrs[] = {0x000000, 0x001234, 0x001FFE, 0x001FFF, 0x3F0800, 0x800010, 0xBF1FFF, 0x7E0000,
                            0x7E1FFF, 0x7E8000, 0x7EFFFF, 0x7F0000, 0x7FFFFF, 0x400010, 0x002000, 0x008000,
                            0x00FFFF};
  Cart* cart = g_snes->cart;
  ASSERT_NE(cart, nullptr);
  for (uint32_t a : addrs)
    for (int width : {8, 16}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << a << " width " << std::dec << width);
      uint8_t bank = (uint8_t)(a >> 16);
      uint16_t addr = (uint16_t)a;
      auto take = [&](bool general) {
        g_cpu.open_bus = 0x3C;
        cart->cpu_access_address = 0;
        uint64_t before = g_cpu.master;
        uint32_t v = width == 8 ? (general ? paced_read8_bus(&g_cpu, bank, addr) : paced_read8(&g_cpu, bank, addr))
                                : (general ? paced_read16_bus(&g_cpu, bank, addr) : paced_read16(&g_cpu, bank, addr));
        return std::vector<uint64_t>{v, g_cpu.open_bus, g_cpu.master - before, cart->cpu_access_address};
      };
      std::vector<uint64_t> fast = take(false), general = take(true);
      EXPECT_EQ(fast, general);
    }
  // The low mirror's byte and bank $7F's last word, by value.
  EXPECT_EQ(paced_read8(&g_cpu, 0x80, 0x1234), g_ram[0x1234]);
  EXPECT_EQ(paced_read16(&g_cpu, 0x7F, 0xFFFF), (uint16_t)(g_ram[0x1FFFF] | g_ram[0x10000] << 8));
}

// Byte stores to work RAM take the inline way while nothing watches them:
// the same bytes, open bus, bus time and address note as the general store;
// a window watch or filter installed between two stores sees the second.
TEST_F(PacedBus, WorkRamStoresMatchTheGeneralStoreAndStayWatched) {
  const uint32_t addrs[] = {0x000000, 0x001FFF, 0x3F0800, 0xBF1FFF, 0x7E8000, 0x7EFFFF, 0x7F0000, 0x7FFFFF, 0x002100};
  Cart* cart = g_snes->cart;
  ASSERT_NE(cart, nullptr);
  paced_write8(&g_cpu, 0x7E, 0x0100, 1);  // the watches looked up
  ASSERT_TRUE(g_paced_plain_wram_writes);
  for (uint32_t a : addrs)
    for (bool general : {false, true}) {
      SCOPED_TRACE(testing::Message() << "$" << std::hex << a << (general ? " general" : " inline"));
      uint8_t bank = (uint8_t)(a >> 16);
      uint16_t addr = (uint16_t)a;
      uint8_t v = (uint8_t)(a * 3 + general);
      cart->cpu_access_address = 0;
      uint64_t before = g_cpu.master;
      if (general)
        paced_write8_bus(&g_cpu, bank, addr, v);
      else
        paced_write8(&g_cpu, bank, addr, v);
      EXPECT_EQ(g_cpu.master - before, bus_access_speed(a));
      EXPECT_EQ(g_cpu.open_bus, v);
      EXPECT_EQ(cart->cpu_access_address, a);
      long off = bank == 0x7F ? 0x10000 + addr : (bank == 0x7E || addr < 0x2000) ? addr : -1;
      if (off >= 0) EXPECT_EQ(g_ram[off], v);
    }
  std::vector<uint32_t> seen;
  static std::vector<uint32_t>* s_seen;
  s_seen = &seen;
  wram_window_watch_set([](uint32_t off, uint32_t, uint32_t) { s_seen->push_back(off); });
  paced_write8(&g_cpu, 0x7E, 0x1E74, 9);
  wram_window_watch_set(nullptr);
  EXPECT_EQ(seen, std::vector<uint32_t>{0x1E74});
  set_wram_write_filter(0x0200, [](uint32_t, uint8_t v) { return (uint8_t)(v | 0x80); });
  paced_write8(&g_cpu, 0x00, 0x0200, 0x01);
  set_wram_write_filter(0, nullptr);
  EXPECT_EQ(g_ram[0x0200], 0x81);
}

// Word stores and split or high-first word stores to work RAM take the
// inline way while nothing watches them: the same bytes, open bus, bus time
// and address note as the general stores, at the ends of both work-RAM areas
// too; a filter installed between two stores sees the second.
TEST_F(PacedBus, WorkRamWordStoresMatchTheGeneralStores) {
  Cart* cart = g_snes->cart;
  ASSERT_NE(cart, nullptr);
  paced_write8(&g_cpu, 0x7E, 0x0100, 1);  // the watches looked up
  ASSERT_TRUE(g_paced_plain_wram_writes);
  struct Case {
    uint32_t lo, hi;  // hi = 0: a word store at lo (high byte at lo + 1 in its bank)
    bool high_first;
  };
  const Case cases[] = {
      {0x000010, 0, false},        {0x001FFE, 0, false},        {0x001FFF, 0, false},
      {0x3F0800, 0, false},        {0x7E8000, 0, false},        {0x7EFFFF, 0, false},
      {0x7FFFFE, 0, false},        {0x7FFFFF, 0, false},        {0x002100, 0, false},
      {0x7EFFFF, 0x7F0000, false}, {0x7EFFFF, 0x7F0000, true},  {0x000040, 0x000041, true},
      {0x801FFF, 0x800000, true},  {0x7E1234, 0x7E1235, false}, {0x001FFF, 0x002000, true},
  };
  auto snapshot = [] { return std::vector<uint8_t>(g_ram, g_ram + sizeof g_ram); };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "$" << std::hex << c.lo << " $" << c.hi << " high first " << c.high_first);
    auto take = [&](bool general) {
      for (uint32_t k = 0; k < sizeof g_ram; ++k) g_ram[k] = (uint8_t)(k * 5 + 3);
      if (general) set_wram_write_filter(0x1FFF0, [](uint32_t, uint8_t v) { return v; });  // forces the general way
      g_cpu.open_bus = 0x3C;
      cart->cpu_access_address = 0;
      uint64_t before = g_cpu.master;
      if (c.hi == 0)
        paced_write16(&g_cpu, (uint8_t)(c.lo >> 16), (uint16_t)c.lo, 0xA55A);
      else
        paced_write_pair(&g_cpu, c.lo, c.hi, 0xA55A, c.high_first);
      std::vector<uint64_t> out = {g_cpu.open_bus, g_cpu.master - before, cart->cpu_access_address};
      if (general) set_wram_write_filter(0, nullptr);
      paced_write8(&g_cpu, 0x7E, 0x0100, 1);  // plain again
      return std::make_pair(out, snapshot());
    };
    auto fast = take(false);
    auto general = take(true);
    EXPECT_EQ(fast.first, general.first);
    EXPECT_TRUE(fast.second == general.second);
  }
  set_wram_write_filter(0x0201, [](uint32_t, uint8_t v) { return (uint8_t)(v | 0x80); });
  paced_write16(&g_cpu, 0x00, 0x0200, 0x0101);
  paced_write_pair(&g_cpu, 0x7E0201, 0x7E0202, 0x0101, true);
  set_wram_write_filter(0, nullptr);
  EXPECT_EQ(g_ram[0x0201], 0x81);
}

// The short ways without their time, which compiled entries use to owe a
// straight run's time: where one answers true it made exactly the paced
// accessor's access (value, bytes, open bus, address note) and left the clock
// alone, the accessor's time being 8 clocks a byte; where it answers false it
// changed nothing at all (the general way then makes the whole access), also
// for a store that a write filter watches.
TEST_F(PacedBus, OwedShortWaysAreTheAccessWithoutItsTime) {
  Cart* cart = g_snes->cart;
  ASSERT_NE(cart, nullptr);
  paced_read8(&g_cpu, 0x7E, 0);           // the pace log looked up
  paced_write8(&g_cpu, 0x7E, 0x0100, 1);  // the watches looked up
  ASSERT_EQ(g_paced_log, 0);
  ASSERT_TRUE(g_paced_plain_wram_writes);
  enum Op { kR8, kR16, kW8, kW16, kPair, kPairHighFirst };
  struct Case {
    Op op;
    uint32_t a;
    bool filtered;  // a write filter on the store's low byte
    bool short_way;
  };
  const Case cases[] = {
      {kR8, 0x000010, false, true},          {kR8, 0x7FFFFF, false, true},
      {kR8, 0x002100, false, false},         {kR8, 0x008000, false, false},
      {kR16, 0x7EFFFF, false, true},         {kR16, 0x001FFF, false, false},
      {kR16, 0x801FFE, false, true},         {kW8, 0xBF0800, false, true},
      {kW8, 0x7E0200, true, false},          {kW8, 0x004200, false, false},
      {kW16, 0x7F1234, false, true},         {kW16, 0x7EFFFF, false, false},
      {kW16, 0x001FFF, false, false},        {kW16, 0x000300, true, false},
      {kPair, 0x7EFFFF, false, true},        {kPairHighFirst, 0x000040, false, true},
      {kPairHighFirst, 0x001FFF, false, false}, {kPair, 0x7E0200, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " $" << std::hex << c.a);
    uint8_t bank = (uint8_t)(c.a >> 16);
    uint16_t addr = (uint16_t)c.a;
    uint32_t hi24 = c.a == 0x7EFFFF ? 0x7F0000 : c.a + 1;
    int bytes = c.op == kR8 || c.op == kW8 ? 1 : 2;
    // One access by the short way (owed) or by the paced accessor: its result,
    // open bus, address note, clock advance and work RAM afterwards.
    auto take = [&](bool owed, bool* answered) {
      for (uint32_t k = 0; k < sizeof g_ram; ++k) g_ram[k] = (uint8_t)(k * 11 + 5);
      if (c.filtered) set_wram_write_filter((int)(c.a & 0xFFFF), [](uint32_t, uint8_t v) { return (uint8_t)~v; });
      g_cpu.open_bus = 0x3C;
      cart->cpu_access_address = 0;
      uint64_t before = g_cpu.master;
      uint64_t v = 0;
      bool ok = true;
      switch (c.op) {
        case kR8: {
          uint8_t b = 0;
          if (owed) ok = paced_read8_owed(&g_cpu, bank, addr, &b); else b = paced_read8(&g_cpu, bank, addr);
          v = b;
          break;
        }
        case kR16: {
          uint16_t w = 0;
          if (owed) ok = paced_read16_owed(&g_cpu, bank, addr, &w); else w = paced_read16(&g_cpu, bank, addr);
          v = w;
          break;
        }
        case kW8:
          if (owed) ok = paced_write8_owed(&g_cpu, bank, addr, 0xA5); else paced_write8(&g_cpu, bank, addr, 0xA5);
          break;
        case kW16:
          if (owed) ok = paced_write16_owed(&g_cpu, bank, addr, 0xA55A); else paced_write16(&g_cpu, bank, addr, 0xA55A);
          break;
        case kPair:
        case kPairHighFirst:
          if (owed) ok = paced_write_pair_owed(&g_cpu, c.a, hi24, 0xA55A, c.op == kPairHighFirst);
          else paced_write_pair(&g_cpu, c.a, hi24, 0xA55A, c.op == kPairHighFirst);
          break;
      }
      std::vector<uint64_t> out = {v, g_cpu.open_bus, cart->cpu_access_address, g_cpu.master - before};
      if (c.filtered) set_wram_write_filter(0, nullptr);
      uint8_t kept = g_ram[0x0100];
      paced_write8(&g_cpu, 0x7E, 0x0100, 1);  // plain again
      g_ram[0x0100] = kept;
      *answered = ok;
      out.insert(out.end(), g_ram, g_ram + sizeof g_ram);
      return out;
    };
    bool answered = false, unused = false;
    std::vector<uint64_t> short_way = take(true, &answered), paced = take(false, &unused);
    ASSERT_EQ(answered, c.short_way);
    if (c.short_way) {
      EXPECT_EQ(short_way[3], 0u) << "the short way leaves the time owed";
      EXPECT_EQ(paced[3], 8u * bytes);
      short_way[3] = paced[3];
      EXPECT_TRUE(short_way == paced) << "the short way's access is the accessor's";
    } else {
      std::vector<uint64_t> untouched = {0, 0x3C, 0, 0};
      for (uint32_t k = 0; k < sizeof g_ram; ++k) untouched.push_back((uint8_t)(k * 11 + 5));
      EXPECT_TRUE(short_way == untouched) << "a refused short way changes nothing";
    }
  }
}

// ROM tables read by compiled code: where the page cache holds the page, the
// ROM short way makes the general read's access (value, open bus, address
// note) and answers its time (MEMSEL in banks $80 and up) instead of adding
// it; a word whose high byte would leave the page, a page not cached, work RAM
// and I/O are refused with nothing changed. LoROM and HiROM boards alike.
TEST_F(PacedBus, RomShortWaysAreTheGeneralReadWithItsTimeOwed) {
  struct Case {
    testsupport::RomLayout layout;
    bool word;
    uint32_t a;
    bool memsel;
    bool short_way;
  };
  using L = testsupport::RomLayout;
  const Case cases[] = {
      {L::LoRom, false, 0x008123, false, true}, {L::LoRom, false, 0x818123, true, true},
      {L::LoRom, false, 0x818123, false, true}, {L::LoRom, true, 0x01FFFE, false, true},
      {L::LoRom, true, 0x80DFFF, true, false},  {L::LoRom, true, 0x80DFFE, true, true},
      {L::HiRom, false, 0xC01234, true, true},  {L::HiRom, true, 0x418000, true, true},
      {L::HiRom, false, 0x7E1234, false, false}, {L::LoRom, false, 0x002118, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.word ? "r16 $" : "r8 $") << std::hex << c.a << " memsel " << c.memsel);
    testsupport::RomImage img(c.layout, 0x20000);
    if (c.short_way) img.put(c.layout == L::LoRom ? c.a & 0x7FFFFF : c.a | 0xC00000, {0x5A, 0xC3});
    img.set_reset(0x8000);
    img.finish();
    boot(img.data);
    Cart* cart = g_snes->cart;
    ASSERT_NE(cart, nullptr);
    snes_set_memsel(c.memsel);
    uint8_t bank = (uint8_t)(c.a >> 16);
    uint16_t addr = (uint16_t)c.a;
    paced_read8(&g_cpu, bank, addr);  // the pace log looked up, the page cached where it is ROM
    ASSERT_EQ(g_paced_log, 0);
    auto read = [&](bool owed, uint32_t* answered) {
      g_cpu.open_bus = 0x3C;
      cart->cpu_access_address = 0;
      uint64_t before = g_cpu.master;
      uint64_t v = 0;
      if (c.word) {
        uint16_t w = 0;
        if (owed) *answered = paced_rom_read16_owed_in(&g_cpu, cart, bank, addr, &w);
        else w = paced_read16(&g_cpu, bank, addr);
        v = w;
      } else {
        uint8_t b = 0;
        if (owed) *answered = paced_rom_read8_owed_in(&g_cpu, cart, bank, addr, &b);
        else b = paced_read8(&g_cpu, bank, addr);
        v = b;
      }
      return std::vector<uint64_t>{v, g_cpu.open_bus, cart->cpu_access_address, g_cpu.master - before};
    };
    uint32_t answered = 0;
    std::vector<uint64_t> short_way = read(true, &answered);
    if (c.short_way) {
      std::vector<uint64_t> general = read(false, nullptr);
      ASSERT_NE(answered, 0u);
      EXPECT_EQ(short_way[3], 0u) << "the short way leaves the time owed";
      EXPECT_EQ(answered, general[3]) << "it answers the general read's time";
      short_way[3] = general[3];
      EXPECT_TRUE(short_way == general) << "the short way's access is the general read's";
    } else {
      EXPECT_EQ(answered, 0u);
      EXPECT_TRUE((short_way == std::vector<uint64_t>{0, 0x3C, 0, 0})) << "a refused short way changes nothing";
    }
  }
  snes_set_memsel(false);
}

// A title hook on work-RAM writes installed after the inline way was taken
// sees the very next store of every kind (byte, word, split word), and the
// inline way comes back only once the hooks are gone and a general store has
// looked again.
TEST_F(PacedBus, TitleHooksInstalledBetweenStoresSeeTheNext) {
  paced_write8(&g_cpu, 0x7E, 0x0100, 1);  // the watches looked up
  ASSERT_TRUE(g_paced_plain_wram_writes);
  static std::vector<std::pair<uint32_t, uint32_t>>* s_seen;
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  s_seen = &seen;
  TitleHooks hooks{};
  hooks.wram_write8 = [](void*, uint32_t off, uint8_t, uint8_t v) { s_seen->push_back({off, v}); };
  hooks.wram_write16 = [](void*, uint32_t off, uint16_t, uint16_t v) { s_seen->push_back({off, v}); };
  struct Case {
    const char* what;
    void (*store)();
    std::vector<std::pair<uint32_t, uint32_t>> seen;
  };
  const Case cases[] = {
      {"byte", [] { paced_write8(&g_cpu, 0x7E, 0x1234, 0x56); }, {{0x1234, 0x56}}},
      {"word", [] { paced_write16(&g_cpu, 0x7F, 0x0010, 0xA55A); }, {{0x10010, 0xA55A}}},
      {"split word", [] { paced_write_pair(&g_cpu, 0x7EFFFF, 0x7F0000, 0x1234, false); },
       {{0xFFFF, 0x34}, {0x10000, 0x12}}},
      {"high first", [] { paced_write_pair(&g_cpu, 0x000040, 0x000041, 0x1234, true); },
       {{0x41, 0x12}, {0x40, 0x34}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    machine_set_title_hooks(nullptr);
    paced_write8(&g_cpu, 0x7E, 0x0100, 1);  // plain again
    ASSERT_TRUE(g_paced_plain_wram_writes);
    machine_set_title_hooks(&hooks);
    seen.clear();
    c.store();
    EXPECT_EQ(seen, c.seen);
  }
  machine_set_title_hooks(nullptr);
  paced_write8(&g_cpu, 0x7E, 0x0100, 1);
  EXPECT_TRUE(g_paced_plain_wram_writes);
}

TEST_F(PacedBus, WordWriteAtTheEndOfBank7ESplitsAndWraps) {
  bus_write16(&g_cpu, 0x7E, 0xFFFF, 0xBEEF);
  EXPECT_EQ(g_ram[0xFFFF], 0xEF);
  EXPECT_EQ(g_ram[0x0000], 0xBE) << "the high byte lands at $7E:0000, not in bank $7F";
  EXPECT_EQ(g_ram[0x10000], 0x00);
  bus_write16(&g_cpu, 0x7F, 0x1000, 0x1234);
  EXPECT_EQ(g_ram[0x11000], 0x34);
  EXPECT_EQ(g_ram[0x11001], 0x12);
  EXPECT_EQ(bus_read16(&g_cpu, 0x7F, 0x1000), 0x1234);
}

// Words whose bytes are not neighbours: the direct page or stack at $00:FFFF
// wraps to $00:0000, and a read-modify-write stores its high byte first. Both
// bus times go on the clock before either byte moves.
std::vector<uint32_t> g_write_order;
void note_order(uint32_t offset, uint32_t, uint32_t) { g_write_order.push_back(offset); }

TEST_F(PacedBus, SplitWordsTimeBothBytesFirstAndKeepTheirOrder) {
  g_ram[0x0000] = 0x12;
  uint64_t before = g_cpu.master;
  uint16_t v = paced_read_pair(&g_cpu, 0x00FFFF, 0x000000);
  EXPECT_EQ(g_cpu.master - before, 16u);
  EXPECT_EQ(v & 0xFF, routines_rom()[0x7FFF]) << "the low byte is the ROM's last byte of bank 0";
  EXPECT_EQ(v >> 8, 0x12);
  EXPECT_EQ(g_cpu.open_bus, 0x12);

  // The work-RAM window watch sees every byte store in $1E72-$1E79, in order.
  wram_window_watch_set(note_order);
  for (bool high_first : {true, false}) {
    g_write_order.clear();
    before = g_cpu.master;
    paced_write_pair(&g_cpu, 0x7E1E72, 0x7E1E73, 0xA55A, high_first);
    EXPECT_EQ(g_cpu.master - before, 16u);
    EXPECT_EQ(g_ram[0x1E72], 0x5A);
    EXPECT_EQ(g_ram[0x1E73], 0xA5);
    std::vector<uint32_t> want = high_first ? std::vector<uint32_t>{0x1E73, 0x1E72} : std::vector<uint32_t>{0x1E72, 0x1E73};
    EXPECT_EQ(g_write_order, want) << "high first: " << high_first;
    EXPECT_EQ(g_cpu.open_bus, high_first ? 0x5A : 0xA5) << "the last byte written is the open bus";
  }
  wram_window_watch_set(nullptr);
}

TEST_F(PacedBus, UnmappedLoRomWindowReadsOpenBus) {
  g_cpu.open_bus = 0x77;
  EXPECT_EQ(bus_read8(&g_cpu, 0x00, 0x6000), 0x77);
  EXPECT_EQ(bus_read16(&g_cpu, 0x00, 0x6000), 0x7777);
  // ROM reads come from the cartridge.
  EXPECT_EQ(bus_read8(&g_cpu, 0x00, 0x8000), routines_rom()[0]);
}

TEST_F(PacedBus, SramWordWritesAndTheirEdges) {
  boot_image(testsupport::RomLayout::LoRom, 3);  // 8 KiB at $70:0000
  Cart* c = snes->cart;
  ASSERT_NE(c->sram, nullptr);
  ASSERT_EQ(cart_sram_offset(0x70, 0x0000), 0);
  EXPECT_EQ(cart_sram_offset(0x70, 0x8000), -1);
  EXPECT_EQ(cart_sram_offset(0xF0, 0x0001), 1);
  bus_write16(&g_cpu, 0x70, 0x0010, 0xA55A);
  EXPECT_EQ(c->sram[0x10], 0x5A);
  EXPECT_EQ(c->sram[0x11], 0xA5);
  EXPECT_EQ(bus_read16(&g_cpu, 0x70, 0x0010), 0xA55A);
  // A word whose first byte is not SRAM ($6F:FFFF is ROM) writes nothing.
  memset(c->sram, 0, c->sram_size);
  bus_write16(&g_cpu, 0x6F, 0xFFFF, 0x1111);
  for (uint32_t k = 0; k < c->sram_size; k++) ASSERT_EQ(c->sram[k], 0) << k;
}

// Compiled code and the machine reach the same battery RAM byte in every bank
// that maps it ($F0-$FF as well as $70-$7D), for bytes and words, both ways.
TEST_F(PacedBus, LoRomBatteryRamBanksAreTheMachines) {
  boot_image(testsupport::RomLayout::LoRom, 3);  // 8 KiB
  Cart* c = snes->cart;
  ASSERT_NE(c->sram, nullptr);
  const uint8_t banks[] = {0x70, 0x7D, 0xF0, 0xFD, 0xFE, 0xFF};
  uint8_t v = 0x11;
  for (uint8_t bank : banks) {
    for (uint16_t addr : {uint16_t(0x0000), uint16_t(0x1FFE), uint16_t(0x7FFE)}) {
      const uint32_t a24 = uint32_t(bank) << 16 | addr;
      bus_write8(&g_cpu, bank, addr, v);
      EXPECT_EQ(snes_read(snes, a24), v) << std::hex << a24;
      snes_write(snes, a24 + 1, uint8_t(v + 1));
      EXPECT_EQ(bus_read8(&g_cpu, bank, uint16_t(addr + 1)), uint8_t(v + 1)) << std::hex << a24;
      EXPECT_EQ(bus_read16(&g_cpu, bank, addr), uint16_t((v + 1) << 8 | v)) << std::hex << a24;
      bus_write16(&g_cpu, bank, addr, 0xA55A);
      EXPECT_EQ(snes_read(snes, a24), 0x5A) << std::hex << a24;
      EXPECT_EQ(snes_read(snes, a24 + 1), 0xA5) << std::hex << a24;
      v = uint8_t(v + 0x13);
    }
  }
}

TEST_F(PacedBus, HiRomSramWindow) {
  boot_image(testsupport::RomLayout::HiRom, 3);
  EXPECT_EQ(cart_sram_offset(0x20, 0x6000), (int)((0x20 << 13) & 0x7E000) & 0x1FFF);
  EXPECT_EQ(cart_sram_offset(0x21, 0x6001), (int)(((0x21 << 13) & 0x7E000) | 1) & 0x1FFF);
  EXPECT_EQ(cart_sram_offset(0x40, 0x6000), -1);
  bus_write8(&g_cpu, 0x30, 0x6005, 0x99);
  EXPECT_EQ(bus_read8(&g_cpu, 0x30, 0x6005), 0x99);
}

uint8_t filter_to_7(uint32_t offset, uint8_t value) {
  (void)offset;
  return value == 0 ? 0 : 7;
}

TEST_F(PacedBus, WramFilterAppliesToBothWidths) {
  set_wram_write_filter(0x0301, filter_to_7);
  bus_write8(&g_cpu, 0x00, 0x0301, 0x55);
  EXPECT_EQ(g_ram[0x301], 7);
  bus_write16(&g_cpu, 0x7E, 0x0300, 0x9988);
  EXPECT_EQ(g_ram[0x300], 0x88);
  EXPECT_EQ(g_ram[0x301], 7);
  bus_write16(&g_cpu, 0x7E, 0x0301, 0x4433);
  EXPECT_EQ(g_ram[0x301], 7);
  EXPECT_EQ(g_ram[0x302], 0x44);
  set_wram_write_filter(0x0301, nullptr);
  bus_write8(&g_cpu, 0x00, 0x0301, 0x55);
  EXPECT_EQ(g_ram[0x301], 0x55);
}

TEST_F(PacedBus, IoAccessesAreCountedAndApuPortsClassified) {
  uint64_t io = g_io_counters.io_accesses, apu = g_io_counters.apu_port_accesses;
  bus_read8(&g_cpu, 0x00, 0x4212);
  bus_write8(&g_cpu, 0x80, 0x2140, 0x00);
  EXPECT_EQ(g_io_counters.io_accesses - io, 512u);
  EXPECT_EQ(g_io_counters.apu_port_accesses - apu, 256u);
  EXPECT_TRUE(bus_is_io(0x00, 0x2000));
  EXPECT_TRUE(bus_is_io(0xBF, 0x5FFF));
  EXPECT_FALSE(bus_is_io(0x40, 0x2100));
  EXPECT_FALSE(bus_is_io(0x00, 0x6000));
  EXPECT_TRUE(bus_is_apu_port(0x80217F));
  EXPECT_FALSE(bus_is_apu_port(0xC02140));
  EXPECT_TRUE(bus_read_is_pollable(0x004212));
  EXPECT_TRUE(bus_read_is_pollable(0x804212));
  EXPECT_FALSE(bus_read_is_pollable(0x004210));  // RDNMI and TIMEUP: reads outside memory
  EXPECT_FALSE(bus_read_is_pollable(0x804211));
  EXPECT_TRUE(bus_read_is_pollable(0x001000));
  EXPECT_FALSE(bus_read_is_pollable(0x004218));
  EXPECT_FALSE(bus_read_is_pollable(0xC00000));
}

TEST_F(PacedBus, RomFastReadServesOnlyRom) {
  uint8_t v = 0;
  EXPECT_TRUE(bus_rom_fast_read(&g_cpu, 0x00, 0x8000, &v));
  EXPECT_EQ(v, routines_rom()[0]);
  EXPECT_EQ(g_cpu.open_bus, v);
  EXPECT_FALSE(bus_rom_fast_read(&g_cpu, 0x7E, 0x8000, &v));
  EXPECT_FALSE(bus_rom_fast_read(&g_cpu, 0x00, 0x2100, &v));
}

// The ROM page cache keeps the last pages looked up. Reads that go back and
// forth between pages (a table of compiled code, the floor's caller, a
// mirror, a page of work RAM or I/O between them) must give the byte the
// image holds there, for the fast read and the peek alike, on both boards.
TEST_F(PacedBus, RomPageCacheAnswersTheImageAcrossPages) {
  struct Board {
    testsupport::RomLayout layout;
    uint8_t sram_code;
    std::vector<uint32_t> rom;      // ROM addresses on different pages (and mirrors)
    std::vector<uint32_t> not_rom;  // work RAM, I/O, unmapped, SRAM
  };
  const Board boards[] = {
      {testsupport::RomLayout::LoRom, 0,
       {0x008000, 0x00AAF4, 0x00BFFF, 0x01C123, 0x81C124, 0x03FFFF, 0x80A001},
       {0x000280, 0x7E9000, 0x002100, 0x006000}},
      {testsupport::RomLayout::LoRom, 3, {0x00E000, 0x02A5A5, 0x82A5A6}, {0x700010, 0x000280}},
      {testsupport::RomLayout::HiRom, 0,
       {0xC00000, 0xC0A653, 0x40A654, 0x00A655, 0xC1F000, 0x81F001},
       {0x000280, 0x7F0000, 0x004210}},
  };
  for (const Board& b : boards) {
    testsupport::RomImage img(b.layout, 0x20000);
    for (size_t k = 0; k < img.data.size(); ++k) img.data[k] = (uint8_t)(k * 7 + (k >> 9) * 13 + 1);
    img.set_reset(0x8000);
    img.sram_size_code = b.sram_code;
    img.cart_type = b.sram_code ? 0x02 : 0x00;
    img.finish();
    boot(img.data);
    std::vector<uint32_t> all = b.rom;
    all.insert(all.end(), b.not_rom.begin(), b.not_rom.end());
    auto check = [&](uint32_t a) {
      uint8_t bank = (uint8_t)(a >> 16), v = 0x5A, peeked = 0x5A;
      uint16_t off = (uint16_t)a;
      bool is_rom = std::find(b.rom.begin(), b.rom.end(), a) != b.rom.end();
      g_cpu.open_bus = 0xEE;
      bool peek = bus_rom_peek(bank, off, &peeked);
      EXPECT_EQ(g_cpu.open_bus, 0xEE) << "a peek leaves the bus alone";
      bool fast = bus_rom_fast_read(&g_cpu, bank, off, &v);
      EXPECT_EQ(fast, is_rom) << std::hex << a;
      EXPECT_EQ(peek, is_rom) << std::hex << a;
      if (!is_rom) return;
      uint8_t want = img.data[img.offset_of(a)];
      EXPECT_EQ(v, want) << std::hex << a;
      EXPECT_EQ(peeked, want) << std::hex << a;
      EXPECT_EQ(g_cpu.open_bus, want) << std::hex << a;
    };
    // Every pair in turn, back and forth, so that each page is met again
    // after one, two and more others.
    for (uint32_t x : all)
      for (uint32_t y : all)
        for (int k = 0; k < 2; ++k) {
          check(x);
          check(y);
        }
    if (HasFailure()) return;
  }
}

// The watch's state suffix reads direct-page values through the bus; the
// guest's open-bus byte stays what the watched write left (the value
// written), so a watched run sees what an unwatched one sees. The watch reads
// its options once per process: the case runs in a fresh one.
TEST_F(PacedBus, AddressWatchStateLeavesTheOpenBusAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string lines = ::testing::TempDir() + "paced_bus_watch_state.txt";
  unlink(lines.c_str());
  const std::string watch = "0300:0310:" + lines;
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WLOG_ADDR", watch.c_str(), 1);
        setenv("LUMENFORGE_WLOG_STATE", "1", 1);
        g_cpu.D = 0;
        g_ram[0x57] = 0xC3;  // the suffix's last byte read
        bus_write8(&g_cpu, 0x7E, 0x0305, 0x5A);
        exit(g_cpu.open_bus == 0x5A ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::string text;
  ASSERT_TRUE(take_text_file(lines, &text));
  EXPECT_NE(text.find("7E:0305=5A w1 "), std::string::npos) << text;
  EXPECT_NE(text.find(" p57=C3\n"), std::string::npos) << "the suffix was written";
}

// LUMENFORGE_WLOG_ADDR_CAP replaces the watch's line cap whenever it is set:
// an empty value reads as 0, and the watch writes no lines.
TEST_F(PacedBus, AnEmptyLineCapWritesNoWatchLines) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string lines = ::testing::TempDir() + "paced_bus_watch_cap.txt";
  unlink(lines.c_str());
  const std::string watch = "0300:0310:" + lines;
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WLOG_ADDR", watch.c_str(), 1);
        setenv("LUMENFORGE_WLOG_ADDR_CAP", "", 1);
        bus_write8(&g_cpu, 0x7E, 0x0305, 0x5A);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  std::string text;
  take_text_file(lines, &text);
  EXPECT_EQ(text.find("7E:0305"), std::string::npos) << text;
}

// A word written to ROM is dropped, yet it is watched as one word and leaves
// its high byte on the open bus, as the byte writes of the interpreter do.
TEST_F(PacedBus, AWordDroppedOnRomIsStillWatched) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string lines = ::testing::TempDir() + "paced_bus_rom_word.txt";
  unlink(lines.c_str());
  const std::string watch = "8000:8010:" + lines;
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WLOG_ADDR", watch.c_str(), 1);
        const uint16_t before = bus_read16(&g_cpu, 0x00, 0x8004);
        bus_write16(&g_cpu, 0x00, 0x8004, 0xBEEF);
        exit(g_cpu.open_bus == 0xBE && bus_read16(&g_cpu, 0x00, 0x8004) == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::string text;
  ASSERT_TRUE(take_text_file(lines, &text));
  EXPECT_NE(text.find(" 00:8004=BEEF w2 "), std::string::npos) << text;
}

// The address watch halts the program (status 42) when a watched byte gets a
// value at or above the threshold, also when it is the high byte of a word.
TEST_F(PacedBus, AddressWatchHaltsOnTheHighByteOfAWord) {
  // The watch reads its options once per process: run the case in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The watch's lines go to a regular file (a device such as /dev/null is refused).
  const std::string lines = ::testing::TempDir() + "paced_bus_watch_" + std::to_string(getpid()) + ".txt";
  const std::string watch = "0300:0310:" + lines;
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WLOG_ADDR", watch.c_str(), 1);
        setenv("LUMENFORGE_WLOG_ADDR_HALT", "0305:80", 1);
        bus_write16(&g_cpu, 0x7E, 0x0303, 0xFFFF);  // lands on $303/$304: no halt
        bus_write16(&g_cpu, 0x7E, 0x0304, 0x7F01);  // high byte $7F on $305: below the threshold
        bus_write16(&g_cpu, 0x7E, 0x0304, 0x8001);  // high byte $80 on $305: halt
        exit(0);
      },
      ::testing::ExitedWithCode(42), "HALT: write of 80 to g_ram\\[0305\\]");
  unlink(lines.c_str());
}

// A watch line that cannot be written ends the lines, not the halt.
TEST_F(PacedBus, AddressWatchStillHaltsAfterALineCannotBeWritten) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_WLOG_ADDR", "0300:0310:/dev/full", 1);
        setenv("LUMENFORGE_WLOG_ADDR_HALT", "0305:80", 1);
        bus_write16(&g_cpu, 0x7E, 0x0300, 0x0001);  // its line fails on the full device
        bus_write16(&g_cpu, 0x7E, 0x0304, 0x8001);  // high byte $80 on $305: halt
        exit(0);
      },
      ::testing::ExitedWithCode(42), "HALT: write of 80 to g_ram\\[0305\\]");
}

}  // namespace
