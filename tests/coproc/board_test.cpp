// The coprocessors on their boards in the machine: detection and creation, the
// cartridge's state section and snapshot records, catch-up, the IRQ line,
// refused states and headers naming chips this build does not model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/coproc/cx4.h"
#include "lumenforge/coproc/dsp1.h"
#include "lumenforge/coproc/gsu.h"
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/coproc/sdd1.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/mod_runtime_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/bridge_bus.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/state/save_state.h"
#include "support/board_machine.h"
#include "support/testdata.h"

namespace {

std::vector<uint8_t> rom(const char* name) {
  std::string bytes;
  EXPECT_TRUE(testsupport::read_file(testsupport::test_rom_path(name), &bytes)) << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class Board : public testsupport::BoardMachine {
 protected:
  uint64_t cart_section_bytes(Cart* c) {
    StateStream m{};
    state_stream_init_mem(&m, nullptr, 0, true);
    cart_transfer_state(c, &m);
    return m.cursor - c->sram_size;
  }
};

TEST_F(Board, EachBoardGetsItsChipAndItsStateSection) {
  struct Case {
    const char* rom;
    uint8_t type;
    uint64_t section;  // the chip's bytes in the cartridge's state section
    uint64_t snapshot_extra;
  };
  const Case cases[] = {
      {"coproc_board_lorom", CART_LOROM, 0, 0},
      {"coproc_board_superfx", CART_SUPERFX, GSU_STATE_BYTES, 0},
      {"coproc_board_sa1", CART_SA1, 4 + SA1_STATE_BYTES, 0},
      {"coproc_board_cx4", CART_CX4, CX4_STATE_BYTES, 8},
      {"coproc_board_dsp1", CART_DSP1, DSP1_STATE_BYTES, 8},
      {"coproc_board_sdd1", CART_SDD1, SDD1_STATE_BYTES, 0},
  };
  uint64_t plain_snapshot = 0;
  for (const Case& c : cases) {
    Cart* cart = boot(c.rom);
    ASSERT_NE(cart, nullptr) << c.rom;
    EXPECT_EQ(cart->type, c.type) << c.rom;
    const int chips = !!cart->gsu + !!cart->cx4 + !!cart->dsp1 + !!cart->sa1 + !!cart->sdd1;
    EXPECT_EQ(chips, c.type == CART_LOROM ? 0 : 1) << c.rom;
    EXPECT_EQ(cart_section_bytes(cart), c.section) << c.rom;
    StateStream m{};
    state_stream_init_mem(&m, nullptr, 0, true);
    machine_snapshot_write(&m);
    if (c.type == CART_LOROM) plain_snapshot = m.cursor;
    EXPECT_EQ(m.cursor, plain_snapshot + c.snapshot_extra) << c.rom;
    const auto state = save();
    EXPECT_EQ(std::string(state.begin(), state.begin() + 4), c.type == CART_DSP1 ? "SHP1" : "SLTR") << c.rom;
    machine_destroy();
  }
}

TEST_F(Board, SuperFxBlockNeedsVersionAboveEight) {
  Cart* cart = boot("coproc_board_superfx");
  ASSERT_NE(cart, nullptr);
  snes_state_version_set(8);
  EXPECT_EQ(cart_section_bytes(cart), 0u);
  snes_state_version_set(0);
  EXPECT_EQ(cart_section_bytes(cart), GSU_STATE_BYTES);
}

TEST_F(Board, Sa1BlockFollowsTheCpuAccessAddress) {
  Cart* cart = boot("coproc_board_sa1");
  ASSERT_NE(cart, nullptr);
  cart->cpu_access_address = 0x12ABCD;
  std::vector<uint8_t> buf(cart->sram_size + 4 + SA1_STATE_BYTES);
  StateStream s{};
  state_stream_init_mem(&s, buf.data(), buf.size(), true);
  cart_transfer_state(cart, &s);
  uint32_t address = 0;
  std::memcpy(&address, &buf[cart->sram_size], 4);
  EXPECT_EQ(address, 0x12ABCDu);
}

TEST_F(Board, LoadingAnotherBoardFreesTheOldChip) {
  Cart* cart = boot("coproc_board_sa1");
  ASSERT_NE(cart, nullptr);
  ASSERT_NE(cart->sa1, nullptr);
  const auto image = rom("coproc_board_superfx");
  testing::internal::CaptureStdout();
  ASSERT_EQ(snes_load(g_snes, image.data(), image.size()), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cart->sa1, nullptr);
  EXPECT_NE(cart->gsu, nullptr);
  EXPECT_EQ(cart->type, CART_SUPERFX);
}

TEST_F(Board, Sa1RaisesTheCpuIrqUntilAcknowledged) {
  Cart* cart = boot("coproc_board_sa1");
  ASSERT_NE(cart, nullptr);
  snes_write(g_snes, 0x002201, 0x80);  // SIE: IRQ to the SNES enabled
  snes_write(g_snes, 0x002203, 0x10);
  snes_write(g_snes, 0x002204, 0x80);  // CRV = $8010
  snes_write(g_snes, 0x002200, 0x00);  // start the SA-1
  EXPECT_FALSE(machine_irq_line());
  cart_sync_coprocessors(cart, cart_clock_now(cart) + 2000);
  EXPECT_TRUE(machine_irq_line());
  const uint64_t instructions = sa1_instruction_count(cart->sa1);
  cart_sync_coprocessors(cart, cart_clock_now(cart) + 20000);
  EXPECT_GT(sa1_instruction_count(cart->sa1), instructions);
  EXPECT_TRUE(machine_irq_line());  // it keeps running and keeps the line up
  // The same master cycle twice runs nothing the second time.
  const uint64_t t = cart_clock_now(cart) + 30000;
  cart_sync_coprocessors(cart, t);
  const uint64_t clock = sa1_clock(cart->sa1);
  cart_sync_coprocessors(cart, t);
  EXPECT_EQ(sa1_clock(cart->sa1), clock);
  snes_write(g_snes, 0x002202, 0x80);
  EXPECT_FALSE(machine_irq_line());
}

// The SA-1's IRQ input follows its sources. A program that acknowledges the
// SNES's IRQ while its interrupts are masked and then unmasks takes nothing:
// an input left raised after the acknowledge would be taken with no source
// behind it, and so through the ROM's own vector instead of CIV. An IRQ still
// pending when the program unmasks is taken, through CIV. Both with the
// catch-up's short steps allowed and with a PC hook, which makes it take the
// full step at every instruction.
TEST_F(Board, Sa1IrqAcknowledgedWhileMaskedIsNotTakenLater) {
  for (const bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "with a PC hook" : "short steps allowed");
    Cart* cart = boot("coproc_sa1_irq_ack");
    ASSERT_NE(cart, nullptr);
    ASSERT_NE(cart->sa1, nullptr);
    if (hooked) {
      const uint32_t never[1] = {0x7E0000};  // an address the SA-1 never runs
      ASSERT_EQ(sa1_set_pc_hooks(cart->sa1, never, 1, [](void*, const Sa1PcHookEvent*) {}, nullptr), 1);
    }
    const uint8_t* iram = cart->sa1->iram;
    for (int f = 0; f < 10 && iram[0] != 3; f++) machine_run_frame(0);
    EXPECT_EQ(iram[0], 3);  // both phases ran to their end
    EXPECT_EQ(iram[1], 1);  // the unmasked one, through CIV
    EXPECT_EQ(iram[2], 0);  // none through the ROM's vector
    machine_destroy();
  }
}

// The SNES CPU's reads of cartridge addresses on an SA-1 board, through the
// interpreter's bus and the paced bus, leave the machine as the front end's
// own steps do: the access noted, the chip caught up to the master cycle, then
// the chip's read. Plain ROM takes a shorter path there; the vector page, the
// chip's RAM and registers and work RAM do not.
TEST_F(Board, Sa1ReadsLeaveTheMachineAsTheFrontEndsSteps) {
  Cart* cart = boot("coproc_board_sa1");
  ASSERT_NE(cart, nullptr);
  Sa1* sa1 = cart->sa1;
  ASSERT_NE(sa1, nullptr);
  const uint64_t* clock = cart->clock_source;
  uint64_t now = cart_clock_now(cart);
  cart_set_clock_source(cart, &now);
  snes_write(g_snes, 0x002203, 0x10);
  snes_write(g_snes, 0x002204, 0x80);
  snes_write(g_snes, 0x002200, 0x00);  // the SA-1 counts in I-RAM
  snes_write(g_snes, 0x002223, 0x81);  // block F from ROM block 1, LoROM banks $A0-$BF too
  sa1->reg.scnt_irq_vector = 1;        // $00:FFEE/$FFEF answer SIV
  sa1->reg.siv = 0x4321;
  enum Kind { PLAIN_ROM, CART, ELSEWHERE };  // ELSEWHERE: I/O pages and work RAM
  struct Row {
    uint8_t bank;
    uint16_t offset;
    Kind kind;
  };
  const Row rows[] = {
      {0x00, 0x8000, PLAIN_ROM}, {0x00, 0x8012, PLAIN_ROM}, {0x80, 0x9234, PLAIN_ROM}, {0xC0, 0x1234, PLAIN_ROM},
      {0xF0, 0x0003, PLAIN_ROM}, {0xA0, 0x8001, PLAIN_ROM}, {0x00, 0xF000, CART},      {0x00, 0xFFEE, CART},
      {0x80, 0xFFEF, CART},      {0x40, 0x0010, CART},      {0x00, 0x6002, CART},      {0x70, 0x0000, CART},
      {0x00, 0x3000, ELSEWHERE}, {0x00, 0x2300, ELSEWHERE}, {0x7E, 0x0005, ELSEWHERE}, {0x00, 0x0100, ELSEWHERE},
  };
  for (const Row& r : rows) {
    const uint32_t address = uint32_t(r.bank) << 16 | r.offset;
    SCOPED_TRACE(testing::Message() << std::hex << address);
    now += 4000;  // a catch-up is owed at every read
    const auto before = save();
    uint8_t fast = 0;
    const bool served = bus_rom_fast_read(&g_cpu, r.bank, r.offset, &fast);
    EXPECT_EQ(served, r.kind == PLAIN_ROM);
    if (!served) {
      EXPECT_EQ(save(), before);
    }
    if (r.kind == ELSEWHERE) continue;
    ASSERT_TRUE(save_state_deserialize(before.data(), before.size()));
    // The front end's steps.
    cart_note_access(cart, r.bank, r.offset);
    sa1_note_cpu_address(sa1, cart->cpu_access_address);
    sa1_run_to(sa1, now);
    const uint8_t want = sa1_read(sa1, r.bank, r.offset, 0xFF);
    g_cpu.open_bus = want;
    EXPECT_GE(sa1_clock(sa1), now);
    const auto stepped = save();
    if (served) {
      EXPECT_EQ(fast, want);
    }
    ASSERT_TRUE(save_state_deserialize(before.data(), before.size()));
    const uint64_t nonmem = g_bridge_poll.nonmem_reads;
    EXPECT_EQ(bridge_read8(&g_cpu, address), want);
    EXPECT_EQ(g_cpu.open_bus, want);
    EXPECT_EQ(save(), stepped);
    if (served) {
      EXPECT_EQ(g_bridge_poll.nonmem_reads, nonmem);  // plain ROM is memory
    }
    ASSERT_TRUE(save_state_deserialize(before.data(), before.size()));
    EXPECT_EQ(bus_read8(&g_cpu, r.bank, r.offset), want);
    EXPECT_EQ(save(), stepped);
    ASSERT_TRUE(save_state_deserialize(stepped.data(), stepped.size()));
  }
  cart_set_clock_source(cart, clock);
}

// An SA-1 board's opcode peek through the cartridge (cart_sa1_peek, and the
// interpreter loop's snes_peek_chip_board) leaves the machine as snes_peek does
// there (value, the chip caught up, its bus value, its note of the CPU's
// address: the whole save state), and leaves the work RAM, the I/O pages and
// the other boards to snes_peek.
TEST_F(Board, Sa1PeeksLeaveTheMachineAsSnesPeek) {
  Cart* cart = boot("coproc_board_sa1");
  ASSERT_NE(cart, nullptr);
  Sa1* sa1 = cart->sa1;
  ASSERT_NE(sa1, nullptr);
  const uint64_t* clock = cart->clock_source;
  uint64_t now = cart_clock_now(cart);
  cart_set_clock_source(cart, &now);
  snes_write(g_snes, 0x002203, 0x10);
  snes_write(g_snes, 0x002204, 0x80);
  snes_write(g_snes, 0x002200, 0x00);  // the SA-1 counts in I-RAM
  sa1->reg.scnt_nmi_vector = 1;        // $00:FFEA/$FFEB answer SNV
  sa1->reg.snv = 0x1234;
  struct Row {
    uint32_t address;
    bool cartridge;
  };
  const Row rows[] = {
      {0x008000, true},  {0x00FFEA, true},  {0x80FFEB, true},  {0xC01234, true},  {0x406000, true},
      {0x7D0010, true},  {0x006000, true},  {0x3F7FFF, true},  {0xFF0003, true},  {0x005FFF, false},
      {0x003000, false}, {0x002300, false}, {0x001000, false}, {0x7E0005, false}, {0x7F8000, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.address);
    cart_note_access(cart, uint8_t(r.address >> 16) ^ 0x80, 0x8000);  // the last access elsewhere
    now += 3000;  // a catch-up is owed at every peek
    const auto before = save();
    const uint8_t want = snes_peek(uint8_t(r.address >> 16), uint16_t(r.address));
    const auto peeked = save();
    ASSERT_TRUE(save_state_deserialize(before.data(), before.size()));
    uint8_t got = 0;
    EXPECT_EQ(cart_sa1_peek(cart, uint8_t(r.address >> 16), uint16_t(r.address), &got), r.cartridge);
    if (r.cartridge) {
      EXPECT_EQ(got, want);
      EXPECT_EQ(save(), peeked);
    } else {
      EXPECT_EQ(save(), before);
    }
    // The interpreter loop's peek, either way.
    ASSERT_TRUE(save_state_deserialize(before.data(), before.size()));
    EXPECT_EQ(snes_peek_chip_board(uint8_t(r.address >> 16), uint16_t(r.address)), want);
    EXPECT_EQ(save(), peeked);
    ASSERT_TRUE(save_state_deserialize(peeked.data(), peeked.size()));
  }
  cart_set_clock_source(cart, clock);
  Cart* plain = boot("coproc_board_lorom");
  ASSERT_NE(plain, nullptr);
  uint8_t got = 0;
  EXPECT_FALSE(cart_sa1_peek(plain, 0x00, 0x8000, &got));
}

// The SNES CPU's reads of a SuperFX board's ROM through the interpreter's bus
// leave the machine as the front end's own steps do (the access noted, the
// chip's view of its ROM, the open bus, one read outside memory counted; none
// for a peek), with the GSU stopped and running with the ROM bus; its RAM and
// the banks without ROM keep the full path and the same count.
TEST_F(Board, GsuRomReadsLeaveTheMachineAsTheFrontEndsSteps) {
  Cart* cart = boot("coproc_board_superfx");
  ASSERT_NE(cart, nullptr);
  ASSERT_NE(cart->gsu, nullptr);
  for (uint32_t i = 0; i < cart->rom_size; i++) cart->rom[i] = uint8_t(i * 7 + (i >> 9));
  cart->gsu->ram[0x0123] = 0x5C;
  struct Row {
    uint8_t bank;
    uint16_t offset;
  };
  const Row rows[] = {{0x00, 0x8000}, {0x00, 0xFFFC}, {0x3F, 0x9235}, {0x80, 0x8001}, {0xBF, 0xC00E},
                      {0x40, 0x0000}, {0x5F, 0x7FFF}, {0xC0, 0x1234}, {0xDF, 0xFFFF}, {0x00, 0x6123},
                      {0x01, 0x7FFF}, {0x70, 0x0123}, {0xF0, 0x0123}, {0x60, 0x8000}, {0xE0, 0x8000}};
  for (const bool ron : {false, true}) {
    gsu_write_register(cart->gsu, 0x303A, ron ? 0x11 : 0x01);
    gsu_write_register(cart->gsu, 0x3030, ron ? GSU_SFR_GO : 0);
    for (const Row& r : rows) {
      const uint32_t address = uint32_t(r.bank) << 16 | r.offset;
      SCOPED_TRACE(testing::Message() << std::hex << address << " ron " << ron);
      g_cpu.open_bus = 0xA5;
      const auto before = save();
      // The front end's steps.
      cart_note_access(cart, r.bank, r.offset);
      const uint8_t want = cart_read(cart, r.bank, r.offset);
      g_cpu.open_bus = want;
      const auto stepped = save();
      for (const bool peek : {false, true}) {
        ASSERT_TRUE(save_state_deserialize(before.data(), before.size()));
        g_cpu.open_bus = 0xA5;
        cart->cpu_access_address = 0;
        const uint64_t nonmem = g_bridge_poll.nonmem_reads;
        EXPECT_EQ(peek ? bridge_peek8(&g_cpu, address) : bridge_read8(&g_cpu, address), want);
        EXPECT_EQ(g_cpu.open_bus, want);
        EXPECT_EQ(cart->cpu_access_address, address);
        EXPECT_EQ(save(), stepped);
        EXPECT_EQ(g_bridge_poll.nonmem_reads, nonmem + (peek ? 0 : 1));  // no plain memory here
      }
      ASSERT_TRUE(save_state_deserialize(stepped.data(), stepped.size()));
    }
  }
}

// A SuperFX board's ROM and game-pak RAM have no host pointers: the frame
// driver's HDMA walker reads an indirect table from the ROM and its bytes from
// the game-pak RAM through the cartridge, as the beam's HDMA does, not the ROM
// start that stands for an address without a pointer.
TEST_F(Board, HdmaWalkerReadsTheSuperFxBoardsRomAndRam) {
  Cart* cart = boot("coproc_board_superfx");
  ASSERT_NE(cart, nullptr);
  ASSERT_NE(cart->gsu, nullptr);
  ASSERT_GE(cart->rom_size, 0x10000u);
  memset(cart->rom, 0, 16);
  const uint8_t table[] = {0x01, 0x10, 0x00, 0x01, 0x11, 0x00, 0x00};  // two entries, then the end
  memcpy(cart->rom + 0x8000, table, sizeof table);                      // $01:8000
  cart->sram[0x10] = 0x07;
  cart->sram[0x11] = 0x03;
  // Channel 1: indirect, mode 0 to BGMODE ($2105), table $01:8000, bytes in bank $70.
  const uint8_t regs[] = {0x40, 0x05, 0x00, 0x80, 0x01, 0x00, 0x00, 0x70};
  for (int r = 0; r < 8; r++) snes_write(g_snes, 0x004310 + r, regs[r]);
  snes_write(g_snes, 0x00420C, 0x02);
  HdmaWalker w;
  hdma_walker_start(&w, 1);
  hdma_walker_step(&w);
  EXPECT_EQ(g_snes->ppu->r.bgmode, 7);
  hdma_walker_step(&w);
  EXPECT_EQ(g_snes->ppu->r.bgmode, 3);
  hdma_walker_step(&w);  // the end of the table
  EXPECT_EQ(w.source, nullptr);
}

// The battery RAM of a LoROM chip board lies outside the chip's windows, at
// banks $70-$7D below $8000 as on a plain LoROM board: every way the CPU
// reaches it (the interpreter's bus, the paced bus, the machine's own write)
// lands in the RAM that the battery save stores.
TEST_F(Board, LoromChipBoardsReachTheirBatteryRam) {
  struct Row {
    const char* rom;
    uint8_t bank;
    uint16_t offset;
  };
  const Row rows[] = {
      {"coproc_board_sdd1_sram", 0x70, 0x0000}, {"coproc_board_sdd1_sram", 0x7D, 0x1FFE},
      {"coproc_board_dsp1_sram", 0x70, 0x0000}, {"coproc_board_dsp1_sram", 0x71, 0x0FFE},
      {"coproc_board_dsp1_sram", 0xF0, 0x0100},
  };
  for (const Row& r : rows) {
    const uint32_t address = uint32_t(r.bank) << 16 | r.offset;
    SCOPED_TRACE(testing::Message() << r.rom << " " << std::hex << address);
    Cart* cart = boot(r.rom);
    ASSERT_NE(cart, nullptr);
    uint8_t* ram = nullptr;
    uint32_t size = 0;
    machine_battery_ram(&ram, &size);
    ASSERT_EQ(size, 8192u);
    const uint32_t index = ((uint32_t(r.bank & 0xF) << 15) | r.offset) & (size - 1);
    bridge_write8(&g_cpu, address, 0x5A);
    EXPECT_EQ(ram[index], 0x5A);
    bus_write16(&g_cpu, r.bank, r.offset, 0xC3A5);
    EXPECT_EQ(ram[index], 0xA5);
    EXPECT_EQ(ram[index + 1], 0xC3);
    snes_write(g_snes, address + 1, 0x3C);
    EXPECT_EQ(bus_read8(&g_cpu, r.bank, r.offset), 0xA5);
    EXPECT_EQ(bridge_read8(&g_cpu, address + 1), 0x3C);
    EXPECT_EQ(bus_read16(&g_cpu, r.bank, r.offset), 0x3CA5);
    EXPECT_EQ(paced_read8_bus(&g_cpu, r.bank, r.offset), 0xA5);
    EXPECT_EQ(cart_read(cart, r.bank, r.offset), 0xA5);
    machine_destroy();
  }
}

// A word read at $xx:FFFF on a chip board: the low byte is the ROM's, the
// high byte the bus's at $xx:0000 -- the work RAM of a system bank, as on a
// plain board, or a CX4 board's battery RAM in banks $70-$7D / $F0-$FD (the
// size the mods runtime asks for), which the board's ROM pointer also
// covers. Compiled code reads what the interpreter reads.
TEST_F(Board, ChipBoardsWordAtTheBanksEndTakesItsHighByteFromTheBus) {
  struct Row {
    const char* rom;
    uint8_t bank;
    uint32_t sram_request;  // the mods runtime's battery RAM request (0: none)
  };
  const Row rows[] = {
      {"coproc_board_dsp1", 0x01, 0},       {"coproc_board_sdd1", 0x01, 0},
      {"coproc_board_cx4", 0x01, 0},        {"coproc_board_cx4", 0x70, 8192},
      {"coproc_board_cx4", 0xFD, 8192},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rom << " $" << std::hex << int(r.bank));
    uint32_t request = r.sram_request;
    const ModRuntimeHooks mods = {&request, [](void* user) { return *static_cast<uint32_t*>(user); }, nullptr,
                                  nullptr};
    machine_set_mod_runtime_hooks(&mods);
    Cart* cart = boot(r.rom);
    machine_set_mod_runtime_hooks(nullptr);
    ASSERT_NE(cart, nullptr);
    ASSERT_EQ(cart->sram_size, r.sram_request);
    const uint8_t* low = cart_rom_pointer(cart, r.bank, 0xFFFF);
    ASSERT_NE(low, nullptr);
    const uint32_t edge = uint32_t(r.bank) << 16;
    const uint8_t* under = cart_rom_pointer(cart, r.bank, 0x0000);  // the ROM a wrong read would give
    const uint8_t high = under && *under == 0xA7 ? 0x5C : 0xA7;
    snes_write(g_snes, edge, high);
    ASSERT_EQ(bridge_read8(&g_cpu, edge), high);
    const uint16_t floor = uint16_t(bridge_read8(&g_cpu, edge | 0xFFFF) | high << 8);
    EXPECT_EQ(floor, uint16_t(high << 8 | *low));
    EXPECT_EQ(bus_read16(&g_cpu, r.bank, 0xFFFF), floor);
    EXPECT_EQ(paced_read16(&g_cpu, r.bank, 0xFFFF), floor);
    machine_destroy();
  }
}

// The CPU's reads of an S-DD1 board's banks $C0-$FF take the chip's bank map
// byte by byte, also where it points beyond the ROM (no byte there).
TEST_F(Board, Sdd1HighBanksReadThroughTheChip) {
  Cart* cart = boot("coproc_board_sdd1");
  ASSERT_NE(cart, nullptr);
  ASSERT_NE(cart->sdd1, nullptr);
  cart->rom[0] = 0xA7;
  cart->rom[0x1234] = 0x42;
  cart->rom[0x1235] = 0x24;
  struct Row {
    uint8_t bank;
    uint16_t offset;
    uint16_t word;
  };
  const Row rows[] = {{0xC0, 0x1234, 0x2442}, {0xC2, 0x0000, 0x0000}, {0xCF, 0x8000, 0x0000}};
  for (const Row& r : rows) {
    const uint32_t address = uint32_t(r.bank) << 16 | r.offset;
    SCOPED_TRACE(testing::Message() << std::hex << address);
    EXPECT_EQ(bus_read8(&g_cpu, r.bank, r.offset), uint8_t(r.word));
    EXPECT_EQ(bridge_read8(&g_cpu, address), uint8_t(r.word));
    EXPECT_EQ(bus_read16(&g_cpu, r.bank, r.offset), r.word);
    EXPECT_EQ(paced_read8_bus(&g_cpu, r.bank, r.offset), uint8_t(r.word));
  }
}

// Below bank $C0 an S-DD1 board reads the chip's LoROM map on every path:
// while bit 7 of $4805 / $4807 is set, banks $20-$3F / $A0-$BF show the first
// MiB, for the interpreter's and the machine's reads as for the compiled
// code's direct pointers.
TEST_F(Board, Sdd1LowBanksReadTheChipsMapOnEveryPath) {
  std::string bytes;
  ASSERT_TRUE(testsupport::read_file(testsupport::test_rom_path("coproc_board_sdd1"), &bytes));
  bytes.resize(0x200000, '\0');  // 2 MiB: banks $20 and up lie past the first MiB
  Cart* cart = boot_image(bytes);
  ASSERT_NE(cart, nullptr);
  ASSERT_NE(cart->sdd1, nullptr);
  ASSERT_EQ(cart->rom_size, 0x200000u);
  cart->rom[0x009000] = 0x11;  // $01:9000, and $21:9000 / $A1:9000 folded
  cart->rom[0x109000] = 0x22;  // $21:9000 / $A1:9000 as plain LoROM
  struct Row {
    uint16_t reg;
    uint8_t value;
    uint8_t bank;
    uint8_t want;
  };
  const Row rows[] = {
      {0x4805, 0x00, 0x21, 0x22}, {0x4805, 0x80, 0x21, 0x11}, {0x4805, 0x80, 0xA1, 0x22},
      {0x4807, 0x80, 0xA1, 0x11}, {0x4807, 0x00, 0xA1, 0x22}, {0x4805, 0x00, 0x21, 0x22},
  };
  for (const Row& r : rows) {
    snes_write(g_snes, r.reg, r.value);
    const uint32_t address = uint32_t(r.bank) << 16 | 0x9000;
    SCOPED_TRACE(testing::Message() << std::hex << "$" << r.reg << "=" << int(r.value) << " at " << address);
    EXPECT_EQ(cart_read(cart, r.bank, 0x9000), r.want);
    EXPECT_EQ(snes_read(g_snes, address), r.want);
    EXPECT_EQ(bridge_read8(&g_cpu, address), r.want);
    EXPECT_EQ(bus_read8(&g_cpu, r.bank, 0x9000), r.want);
    EXPECT_EQ(paced_read8_bus(&g_cpu, r.bank, 0x9000), r.want);
  }
}

// A DSP-1 board whose chip could not be made saves no DSP-1 block, so its
// states carry the plain head and a state of the board with its chip is
// refused there.
TEST_F(Board, Dsp1BoardWithoutItsChipSavesThePlainHead) {
  ASSERT_NE(boot("coproc_board_dsp1"), nullptr);
  const auto with_chip = save();
  ASSERT_EQ(std::string(with_chip.begin(), with_chip.begin() + 4), "SHP1");
  machine_destroy();
  static const Dsp1Ops failing = {[]() -> Dsp1* { return nullptr; }};
  CoprocessorOps chips{};
  chips.dsp1 = &failing;
  cart_set_coprocessor_ops(&chips);
  Cart* cart = boot("coproc_board_dsp1");
  ASSERT_NE(cart, nullptr);
  ASSERT_EQ(cart->type, CART_DSP1);
  ASSERT_EQ(cart->dsp1, nullptr);
  const auto without = save();
  EXPECT_EQ(std::string(without.begin(), without.begin() + 4), "SLTR");
  EXPECT_FALSE(save_state_deserialize(with_chip.data(), with_chip.size()));
  EXPECT_EQ(save(), without);
  EXPECT_TRUE(save_state_deserialize(without.data(), without.size()));
}

TEST_F(Board, StateOfAnotherBoardIsRefused) {
  ASSERT_NE(boot("coproc_board_sa1"), nullptr);
  const auto sa1_state = save();
  machine_destroy();
  ASSERT_NE(boot("coproc_board_cx4"), nullptr);
  machine_run_frame(0);
  const auto before = save();
  EXPECT_FALSE(save_state_deserialize(sa1_state.data(), sa1_state.size()));
  EXPECT_EQ(save(), before);
}

TEST_F(Board, StateMidJobResumesLikeAnUninterruptedRun) {
  Cart* cart = boot("coproc_board_sa1");
  ASSERT_NE(cart, nullptr);
  snes_write(g_snes, 0x002203, 0x10);
  snes_write(g_snes, 0x002204, 0x80);
  snes_write(g_snes, 0x002200, 0x00);
  for (int i = 0; i < 3; i++) machine_run_frame(0);
  const auto middle = save();
  for (int i = 0; i < 3; i++) machine_run_frame(0);
  const auto straight = save();
  ASSERT_TRUE(save_state_deserialize(middle.data(), middle.size()));
  for (int i = 0; i < 3; i++) machine_run_frame(0);
  EXPECT_EQ(save(), straight);
  EXPECT_GT(g_snes->cart->sa1->iram[0] | g_snes->cart->sa1->iram[1], 0);
}

// A CX4 board's CPU reads of the vector page in banks $00 and $80 answer with
// the chip's registers while the chip is busy, through the CPU's own bus: word
// reads, a long byte read and the BRK vector fetch of a running program.
TEST_F(Board, Cx4BusyAnswersTheCpusVectorReads) {
  ASSERT_NE(boot("coproc_cx4_vectors"), nullptr);
  testing::internal::CaptureStderr();  // the interpreter tells of the BRK
  for (int f = 0; f < 3; f++) machine_run_frame(0);
  testing::internal::GetCapturedStderr();
  const uint8_t* ram = g_snes->ram;
  const std::vector<uint8_t> image = rom("coproc_cx4_vectors");
  const size_t vector = 0x7FEA;  // $00:FFEA in the LoROM image
  EXPECT_EQ(ram[0x100] | ram[0x101] << 8, image[vector] | image[vector + 1] << 8);  // idle: the ROM's
  EXPECT_EQ(ram[0x102] | ram[0x103] << 8, 0x1234);  // busy: $7F6A-$7F6B
  EXPECT_EQ(ram[0x104], 0xCD);                      // $80:FFFF: $7F7F
  EXPECT_EQ(ram[0x105], 0x5A);                      // BRK went where $7F66 points
  EXPECT_EQ(ram[0x106], image[0x7FBF]);             // a word at $FFBF: ROM, then $7F40
  EXPECT_EQ(ram[0x107], 0x00);
  ASSERT_NE(image[0x7FC0], 0x00);
}

// A custom chip this build does not model loads (the board runs without the
// chip) but says so; a cartridge type whose chip nibble names no chip of the
// board's kind loads silently as its plain board; an unsupported DSP board is
// refused.
TEST_F(Board, HeadersNamingUnmodelledChips) {
  struct Case {
    const char* rom;
    bool loads;
    const char* message;  // on standard output only; null: no warning on either stream
  };
  const Case cases[] = {
      {"coproc_board_unknown_nibble", true, nullptr},
      {"coproc_board_custom", true, "Warning! Unmodelled custom coprocessor ($FFBF sub-type 01)"},
      {"coproc_board_dsp_refused", false,
       "Failed to load rom: unsupported NEC DSP board (map=20, cartridge type=05)"},
  };
  for (const Case& c : cases) {
    Cart* cart = boot(c.rom);
    EXPECT_EQ(cart != nullptr, c.loads) << c.rom;
    if (c.message) {
      EXPECT_NE(said.find(c.message), std::string::npos) << c.rom << ": " << said;
      EXPECT_EQ(warned.find(c.message), std::string::npos) << c.rom << ": " << warned;
    } else {
      EXPECT_EQ(said.find("Warning!"), std::string::npos) << c.rom << ": " << said;
      EXPECT_EQ(warned.find("Warning!"), std::string::npos) << c.rom << ": " << warned;
    }
    if (cart) machine_run_frame(0);
    machine_destroy();
  }
}

// The interpreter's sync after each instruction is held back on SA-1 boards
// until the CPU next reaches the chip. With the hold-back switched off (every
// sync made at once) the cartridges leave the same whole save state after
// every field.
TEST_F(Board, HeldBackSa1SyncsLeaveTheMachineAsImmediateOnes) {
  for (const char* name : {"coproc_sa1_busy", "coproc_sa1_picture", "coproc_board_sa1"}) {
    SCOPED_TRACE(name);
    Cart* cart = boot(name);
    ASSERT_NE(cart, nullptr);
    const auto sync_later = cart->ops.sa1.sync_later;
    ASSERT_NE(sync_later, nullptr);
    if (std::string(name) == "coproc_board_sa1") {
      snes_write(g_snes, 0x002203, 0x10);
      snes_write(g_snes, 0x002204, 0x80);
      snes_write(g_snes, 0x002200, 0x00);
    }
    machine_run_frame(0);
    const auto start = save();
    std::vector<std::vector<uint8_t>> states[2];
    for (int immediate = 0; immediate < 2; immediate++) {
      ASSERT_TRUE(save_state_deserialize(start.data(), start.size()));
      cart->ops.sa1.sync_later = immediate ? nullptr : sync_later;
      for (int field = 0; field < 12; field++) {
        machine_run_frame(0);
        states[immediate].push_back(save());
      }
    }
    cart->ops.sa1.sync_later = sync_later;
    for (int field = 0; field < 12; field++) ASSERT_TRUE(states[0][field] == states[1][field]) << "field " << field;
  }
}

}  // namespace
