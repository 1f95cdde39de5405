// The interpreter's byte reads of work RAM take a short way past the general
// read; whatever they leave (value, open bus, the board's noted address, the
// bus account, the poll counters and the poll cache, the time a register
// access after them sees) must equal the long way. (A memory byte's own
// place inside the instruction is read by nothing: the short way leaves it.)
#include <vector>

#include "runtime_fixture.h"
#include "support/rom_image.h"

using namespace rttest;

namespace {

struct ReadCase {
  const char* what;
  uint32_t address;
  bool watched;  // the instruction's PC is in the watch list
};

struct ReadsLeft {
  std::vector<uint8_t> values, open_bus;
  std::vector<uint32_t> noted;
  BridgeBusAccount bus;
  uint32_t register_time;  // a register read's place after the three
  BridgePollCounters poll;
  std::vector<uint8_t> block;  // the bridge's snapshot block: the poll cache
};

class BridgeRead : public RuntimeTest {
 protected:
  // Three reads of the address inside one instruction: the byte as it is,
  // again unchanged, and once more after it changed.
  ReadsLeft run(const ReadCase& c, bool long_way) {
    boot();
    for (uint32_t k = 0; k < sizeof g_ram; k++) g_ram[k] = uint8_t(k * 7 + (k >> 8));
    bridge_poll_counters_reset();
    watch_in_list_set(c.watched);
    bridge_bus_instruction_begin();
    ReadsLeft r;
    for (int pass = 0; pass < 3; pass++) {
      if (pass == 2) {
        for (uint32_t k = 0; k < sizeof g_ram; k++) g_ram[k] ^= 0x5A;
      }
      g_cpu.open_bus = 0xEE;
      r.values.push_back(long_way ? bridge_read8_long_way(&g_cpu, c.address) : bridge_read8(&g_cpu, c.address));
      r.open_bus.push_back(g_cpu.open_bus);
      r.noted.push_back(g_snes->cart->cpu_access_address);
    }
    r.bus = g_bridge_bus;
    watch_in_list_set(false);
    r.poll = g_bridge_poll;
    r.block.resize(bridge_snapshot_size());
    bridge_snapshot_capture(r.block.data());
    bridge_read8(&g_cpu, 0x004210);
    r.register_time = interp_access_time_offset(0x004210, ~0u);
    bridge_bus_instruction_end();
    return r;
  }
};

TEST_F(BridgeRead, WorkRamReadsEqualTheLongWay) {
  const ReadCase cases[] = {
      {"bank $7E, first byte", 0x7E0000, false},
      {"bank $7E, above the mirror", 0x7E2000, false},
      {"bank $7F, last byte", 0x7FFFFF, false},
      {"low mirror in bank $00", 0x000280, false},
      {"low mirror, its last byte", 0x001FFF, false},
      {"low mirror, watched", 0x0001F0, true},
      {"low mirror in bank $3F", 0x3F1234, false},
      {"low mirror in bank $80", 0x800042, true},
      {"low mirror in bank $BF", 0xBF1FFF, false},
      {"above the mirror in bank $00", 0x002000, false},
      {"bank $40, no mirror", 0x400100, false},
      {"bank $7D, no mirror", 0x7D0100, false},
      {"bank $C0, no mirror", 0xC00100, false},
      {"address above 24 bits", 0x017E0010, false},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadsLeft got = run(c, false);
    const ReadsLeft want = run(c, true);
    EXPECT_EQ(got.values, want.values);
    EXPECT_EQ(got.open_bus, want.open_bus);
    EXPECT_EQ(got.noted, want.noted);
    EXPECT_EQ(got.bus.bus_transfers, want.bus.bus_transfers);
    EXPECT_EQ(got.bus.bus_master, want.bus.bus_master);
    EXPECT_EQ(got.register_time, want.register_time);
    EXPECT_NE(got.register_time, ~0u);
    EXPECT_EQ(got.bus.live_reads, want.bus.live_reads);
    EXPECT_EQ(got.poll.nonmem_reads, want.poll.nonmem_reads);
    EXPECT_EQ(got.poll.poll_reads, want.poll.poll_reads);
    EXPECT_EQ(got.poll.poll_reads_unwatched, want.poll.poll_reads_unwatched);
    EXPECT_EQ(got.poll.poll_changes, want.poll.poll_changes);
    EXPECT_EQ(got.block, want.block);
  }
}

// The cases above are not all alike: the mirror counts as a poll, the upper
// banks do not.
TEST_F(BridgeRead, MirrorReadsArePollsAndUpperBankReadsAreNot) {
  const ReadsLeft mirror = run({"mirror", 0x000280, false}, false);
  EXPECT_EQ(mirror.poll.poll_reads, 3u);
  EXPECT_EQ(mirror.poll.poll_reads_unwatched, 3u);
  EXPECT_EQ(mirror.poll.poll_changes, 2u);
  EXPECT_EQ(mirror.values[0], uint8_t(0x280 * 7 + 2));
  EXPECT_EQ(mirror.values[2], uint8_t((0x280 * 7 + 2) ^ 0x5A));
  const ReadsLeft upper = run({"upper", 0x7F0280, false}, false);
  EXPECT_EQ(upper.poll.poll_reads, 0u);
  EXPECT_EQ(upper.poll.poll_changes, 0u);
  EXPECT_EQ(upper.values[0], uint8_t(0x10280 * 7 + 0x102));
  EXPECT_EQ(upper.noted[0], 0x7F0280u);
}

// Code the CPU runs from outside work RAM and ROM (battery RAM here) is no
// read outside memory: the run loop fetches opcodes and operands without
// that count, while the data reads of the same code still count.
TEST_F(BridgeRead, CodeFetchesOutsideMemoryAreNotCountedAsSuch) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;  // at $70:0000, ending in RTS
    uint64_t nonmem_reads;
  };
  const Case cases[] = {
      {"LDA #$12; STA $7E0010", {0xA9, 0x12, 0x8F, 0x10, 0x00, 0x7E, 0x60}, 0},
      {"LDA $700020; STA $7E0010", {0xAF, 0x20, 0x00, 0x70, 0x8F, 0x10, 0x00, 0x7E, 0x60}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::RomImage img(testsupport::RomLayout::LoRom, 0x20000);
    img.put(0x008000, {0xDB});
    img.set_reset(0x8000);
    img.sram_size_code = 3;
    img.cart_type = 0x02;
    img.finish();
    boot(img.data);
    Cart* cart = g_snes->cart;
    ASSERT_GE(cart->sram_size, 0x40u);
    std::copy(c.code.begin(), c.code.end(), cart->sram);
    cart->sram[0x20] = 0x12;
    bridge_poll_counters_reset();
    call(0x700000);
    EXPECT_EQ(g_ram[0x10], 0x12);
    EXPECT_EQ(g_bridge_poll.nonmem_reads, c.nonmem_reads);
  }
}

// The bridge counts as polls what the bus classifies as pollable: the
// joypad ports and HVBJOY, not RDNMI or TIMEUP (reads outside memory).
TEST_F(BridgeRead, PollsAreWhatTheBusCallsPollable) {
  struct Case {
    uint32_t address;
    bool poll;
  };
  const Case cases[] = {{0x004016, true},  {0x804017, true},  {0x004212, true},  {0x00213F, true},
                        {0x004210, false}, {0x804211, false}, {0x004218, false}, {0x002133, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    boot();
    bridge_poll_counters_reset();
    bridge_bus_instruction_begin();
    bridge_read8(&g_cpu, c.address);
    bridge_bus_instruction_end();
    EXPECT_EQ(bus_read_is_pollable(c.address), c.poll);
    EXPECT_EQ(g_bridge_poll.poll_reads, c.poll ? 1u : 0u);
    EXPECT_EQ(g_bridge_poll.nonmem_reads, 1u);
  }
}

// RDNMI's bits 4-6 are the open bus: the high byte of an absolute operand
// ($42), the bank byte of a long one ($00). The read clears the flag.
TEST_F(BridgeRead, NmiFlagReadCarriesTheOpenBus) {
  // LDA $4210; STA $7E0020; LDA $004210; STA $7E0021; RTS (run from $00:8100)
  const std::vector<uint8_t> code = {0xAD, 0x10, 0x42, 0x8F, 0x20, 0x00, 0x7E,
                                     0xAF, 0x10, 0x42, 0x00, 0x8F, 0x21, 0x00, 0x7E, 0x60};
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 0x20000);
  img.put(0x008000, {0xDB});
  img.put(0x008100, code);
  img.set_reset(0x8000);
  img.finish();
  boot(img.data);
  g_snes->nmi_flag = 1;
  call(0x008100);
  EXPECT_EQ(g_ram[0x20], 0xC2);
  EXPECT_EQ(g_ram[0x21], 0x02);

  // The same value by the compiled code's bus and the interpreter's.
  for (const uint8_t ob : {uint8_t(0x42), uint8_t(0x00), uint8_t(0xFF)}) {
    SCOPED_TRACE(unsigned(ob));
    const uint8_t want = uint8_t((ob & 0x70) | 0x02);
    g_cpu.open_bus = ob;
    EXPECT_EQ(bus_read8(&g_cpu, 0x00, 0x4210), want);
    g_cpu.open_bus = ob;
    bridge_bus_instruction_begin();
    EXPECT_EQ(bridge_read8(&g_cpu, 0x804210), want);
    bridge_bus_instruction_end();
  }
}

}  // namespace
