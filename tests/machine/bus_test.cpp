// The system bus: WRAM and its low mirror, the WRAM data port, register
// decoding, access speeds and the side-effect-free readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/machine_links.h"
#include "machine_fixture.h"

using namespace machinetest;

namespace {

struct Watched {
  uint32_t address;
  uint8_t value;
  std::string name;
};
std::vector<Watched> g_watched;
void watch(uint32_t a, uint8_t v, const char* name) { g_watched.push_back({a, v, name}); }

class BusTest : public MachineTest {
 protected:
  void SetUp() override {
    boot(lorom_image(0x20000, 3, 0x02).data);
    g_watched.clear();
    snes_set_write_watch(watch);
  }
};

}  // namespace

TEST_F(BusTest, LowMirrorAndBanks7E7F) {
  wr(0x001234, 0x11);
  EXPECT_EQ(g_ram[0x1234], 0x11);
  EXPECT_EQ(rd(0x7E1234), 0x11);
  EXPECT_EQ(rd(0xBF1234), 0x11);
  wr(0x7F0010, 0x22);
  EXPECT_EQ(g_ram[0x10010], 0x22);
  wr(0x7E3000, 0x33);
  EXPECT_EQ(rd(0x003000), 0x00);  // above the 8 KiB mirror: not WRAM
  ASSERT_EQ(g_watched.size(), 3u);
  EXPECT_EQ(g_watched[0].name, "snes_write_mirror");
  EXPECT_EQ(g_watched[0].address, 0x1234u);
  EXPECT_EQ(g_watched[1].name, "snes_write");
  EXPECT_EQ(g_watched[1].address, 0x10010u);
}

// A loaded state keeps the WRAM port word as it was saved; every use of the
// port stays within work RAM.
TEST_F(BusTest, ALoadedWramPortIsKeptAsSaved) {
  snes->wram_port = 0x32345u;  // bits above the port's 17
  std::vector<uint8_t> state(1 << 20);
  StateStream st;
  state_stream_init_mem(&st, state.data(), state.size(), true);
  snes_transfer_state(snes, &st);
  ASSERT_FALSE(st.failed);
  snes->wram_port = 0;
  state_stream_init_mem(&st, state.data(), state.size(), false);
  snes_transfer_state(snes, &st);
  ASSERT_FALSE(st.failed);
  EXPECT_EQ(snes->wram_port, 0x32345u);
  g_ram[0x12345] = 0xA5;
  EXPECT_EQ(rd(0x002180), 0xA5);
  EXPECT_EQ(snes->wram_port, 0x12346u);
}

TEST_F(BusTest, WramDataPort) {
  g_ram[0x10010] = 0x5A;
  wr(0x002183, 0x01);
  wr(0x002182, 0x00);
  wr(0x002181, 0x10);
  EXPECT_EQ(snes->wram_port, 0x10010u);
  EXPECT_EQ(rd(0x002180), 0x5A);
  EXPECT_EQ(snes->wram_port, 0x10011u);
  wr(0x002183, 0x01);
  wr(0x002182, 0xFF);
  wr(0x002181, 0xFF);
  wr(0x002180, 0x77);
  EXPECT_EQ(g_ram[0x1FFFF], 0x77);
  EXPECT_EQ(snes->wram_port, 0u);  // wraps at $20000
  ASSERT_FALSE(g_watched.empty());
  EXPECT_EQ(g_watched.back().name, "wmdata");
  EXPECT_EQ(g_watched.back().address, 0x1FFFFu);
  EXPECT_EQ(rd(0x002181), 0);  // the address registers read 0
  EXPECT_EQ(rd(0x002184), 0);
}

TEST_F(BusTest, RegistersGoToTheirOwners) {
  wr(0x004302, 0x34);
  wr(0x804303, 0x12);
  EXPECT_EQ(snes->dma->ch[0].a1t, 0x1234);
  EXPECT_EQ(rd(0x004303), 0x12);
  EXPECT_EQ(rd(0x00430C), 0);  // unused DMA register
  EXPECT_EQ(rd(0x004200), 0);  // write-only CPU register
  wr(0x804200, 0x81);          // the $80 mirror reaches the CPU registers
  EXPECT_EQ(snes->nmi_enable, 1);
  EXPECT_EQ(snes->auto_joypad_enable, 1);
  wr(0x700005, 0x99);  // LoROM SRAM through the cartridge
  EXPECT_EQ(rd(0x700005), 0x99);
}

TEST_F(BusTest, AccessSpeeds) {
  struct Case {
    uint8_t bank;
    uint16_t offset;
    bool memsel;
    uint32_t clocks;
  };
  const Case cases[] = {
      {0x00, 0x0000, false, 8},  {0x00, 0x2100, false, 6}, {0x00, 0x4016, false, 12}, {0x00, 0x4200, false, 6},
      {0x00, 0x6000, false, 8},  {0x00, 0x8000, true, 8},  {0x80, 0x8000, false, 8},  {0x80, 0x8000, true, 6},
      {0x7E, 0x0000, true, 8},   {0x40, 0x0000, true, 8},  {0xC0, 0x0000, false, 8}, {0xC0, 0x0000, true, 6},
      {0xBF, 0xFFFF, true, 6},   {0x80, 0x41FF, true, 12},
  };
  for (const Case& c : cases) {
    snes_set_memsel(c.memsel);
    EXPECT_EQ(snes_access_speed(c.bank, c.offset), c.clocks) << std::hex << int(c.bank) << ":" << c.offset;
  }
  snes_set_memsel(false);
  // MEMSEL comes from the CPU's own writes (the I/O write bridge); a machine
  // bus write to $420D (a DMA from the B-bus, a boot poke) leaves it.
  io_write(0x420D, 0x01);
  EXPECT_EQ(snes_access_speed(0x80, 0x8000), 6u);
  wr(0x00420D, 0x00);
  EXPECT_EQ(snes_access_speed(0x80, 0x8000), 6u);
  io_write(0x420D, 0x00);
  EXPECT_EQ(snes_access_speed(0x80, 0x8000), 8u);
  wr(0x00420D, 0x01);
  EXPECT_EQ(snes_access_speed(0x80, 0x8000), 8u);
}

TEST_F(BusTest, PeekHasNoSideEffects) {
  wr(0x004207, 1);
  wr(0x004208, 0);
  wr(0x004200, 0x10);
  run(1000);
  ASSERT_EQ(snes->irq_flag, 1);
  EXPECT_EQ(snes_peek(0x00, 0x4211), 0);  // no TIMEUP read
  EXPECT_EQ(snes->irq_flag, 1);
  EXPECT_EQ(snes_peek(0x00, 0x2140), 0);  // no APU access
  EXPECT_EQ(snes_peek(0x00, 0x8000), 0x78);
  g_ram[0x1FFFF] = 0xAB;
  g_ram[0x10000] = 0xCD;
  EXPECT_EQ(snes_peek16(0x7F, 0xFFFF), 0xCDAB);  // the second byte wraps inside the bank
}

TEST_F(BusTest, HostPointers) {
  EXPECT_EQ(guest_host_pointer(0x7E0123), g_ram + 0x123);
  EXPECT_EQ(guest_host_pointer(0x7F0123), g_ram + 0x10123);
  EXPECT_EQ(guest_host_pointer(0x801FFF), g_ram + 0x1FFF);
  EXPECT_EQ(guest_host_pointer(0x008000), snes->cart->rom);
  EXPECT_EQ(guest_host_pointer(0x002000), snes->cart->rom);  // registers map no memory: the ROM's start
}

TEST_F(BusTest, LastAccessSpeedOfAnInstruction) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;  // at $7E:0100
    bool memsel;
    uint32_t clocks;
  };
  // D = 0, DB = 0, X = Y = 0, S = $01FF (the CPU state's reset values).
  const Case cases[] = {
      {"NOP: internal cycle", {0xEA}, false, 6},
      {"LDA #imm: operand fetch in WRAM", {0xA9, 0x01}, false, 8},
      {"LDA $2100: the register", {0xAD, 0x00, 0x21}, false, 6},
      {"STA $4016: joypad port", {0x8D, 0x16, 0x40}, false, 12},
      {"LDA $80 (direct, WRAM)", {0xA5, 0x80}, false, 8},
      {"LDA long $80:8000 with MEMSEL", {0xAF, 0x00, 0x80, 0x80}, true, 6},
      {"LDA long $80:8000 without MEMSEL", {0xAF, 0x00, 0x80, 0x80}, false, 8},
      {"PHA: stack", {0x48}, false, 8},
      {"BRK: vector", {0x00}, false, 8},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.code.size(); i++) g_ram[0x100 + i] = c.code[i];
    snes_set_memsel(c.memsel);
    EXPECT_EQ(snes_last_access_speed(0x7E0100, 0x7E0100 + uint32_t(c.code.size())), c.clocks) << c.what;
  }
  // A taken branch ends on an internal cycle; a branch not taken on its operand.
  g_ram[0x100] = 0xD0;
  g_ram[0x101] = 0x10;
  EXPECT_EQ(snes_last_access_speed(0x7E0100, 0x7E0102), 8u);
  EXPECT_EQ(snes_last_access_speed(0x7E0100, 0x7E0112), 6u);
  snes_set_memsel(false);
}

TEST(BusWriteWatch, WorkRamWritesOfTheMachineReachTheAddressWatch) {
  // The machine built by SnesInit hands its work-RAM writes (banks $7E/$7F,
  // the low mirror, the data port) to the compiled code's address watch.
  char path[] = "/tmp/bus_watch_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("LUMENFORGE_WLOG_ADDR", (std::string("1200:1300:") + path).c_str(), 1);
  const std::vector<uint8_t> rom = lorom_image().data;
  Snes* s = SnesInit(rom.data(), rom.size());
  ASSERT_NE(s, nullptr);
  snes_write(s, 0x7E1234, 0x5A);
  snes_write(s, 0x001235, 0x6B);
  snes_write(s, 0x002181, 0x36);
  snes_write(s, 0x002182, 0x12);
  snes_write(s, 0x002183, 0x00);
  snes_write(s, 0x002180, 0x7C);
  snes_write(s, 0x7E4000, 0x01);  // outside the watched range
  machine_destroy();
  unsetenv("LUMENFORGE_WLOG_ADDR");
  std::string text;
  FILE* f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  while (fgets(line, sizeof line, f)) text += line;
  fclose(f);
  remove(path);
  EXPECT_NE(text.find("7E:1234=5A w1 (none) via=snes_write\n"), std::string::npos) << text;
  EXPECT_NE(text.find("7E:1235=6B w1 (none) via=snes_write_mirror\n"), std::string::npos) << text;
  EXPECT_NE(text.find("7E:1236=7C w1 (none) via=wmdata\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("4000"), std::string::npos) << text;
}
