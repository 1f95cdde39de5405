// The cartridge coprocessors on arbitrary inputs: the first byte picks a chip,
// the rest is its program image and a script of SNES-side accesses and
// catch-ups. Every access must stay inside the chip's buffers (under the
// address and undefined-behaviour checkers when fuzzing).
#include <cstring>
#include <vector>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/cx4.h"
#include "lumenforge/coproc/dsp1.h"
#include "lumenforge/coproc/gsu.h"
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/coproc/sdd1.h"

namespace {

// A script reader over the input's tail.
struct Script {
  // Borrowed from the input, not owned. The pointer moves only while bytes remain, so it stops at
  // the input's end.
  const uint8_t* p;
  size_t n;
  // Past the end it gives 0 without moving, so a step begun on the last byte still completes with
  // zero operands; the loops ask more() only between steps.
  uint8_t byte() { return n ? (n--, *p++) : 0; }
  uint16_t word() { return uint16_t(byte() | byte() << 8); }
  bool more() const { return n > 0; }
};

template <typename Chip, typename Transfer>
void round_trip(Chip* chip, Transfer transfer) {
  // The first pass has no buffer and only moves the cursor, which gives the size to allocate. The
  // second fills a buffer of exactly that size, so an overrun shows under the checkers, and the
  // third reads it back into the same chip.
  StateStream m{};
  state_stream_init_mem(&m, nullptr, 0, true);
  transfer(chip, &m);
  std::vector<uint8_t> buf(size_t(m.cursor));
  StateStream s{};
  state_stream_init_mem(&s, buf.data(), buf.size(), true);
  transfer(chip, &s);
  state_stream_init_mem(&s, buf.data(), buf.size(), false);
  transfer(chip, &s);
}

void fuzz_gsu(std::vector<uint8_t>& rom, std::vector<uint8_t>& ram, Script& sc) {
  GsuState* g = gsu_new(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  uint64_t t = 0;
  while (sc.more()) {
    const uint8_t op = sc.byte();
    // Keeps the register within 0x3000 to 0x33FF: a script word of 0x1234 becomes 0x3234.
    const uint16_t reg = uint16_t(0x3000 | (sc.word() & 0x3FF));
    if (op & 1) gsu_write_register(g, reg, sc.byte());
    else gsu_read_register(g, reg);
    if (op & 2) gsu_ram_write(g, sc.word(), sc.byte());
    // Reaches 0xFFFF0 in steps of 16, well beyond the 0x20000 bytes of the image, so the chip's
    // own bounding is put to work.
    gsu_rom_read(g, uint32_t(sc.word()) << 4);
    gsu_ram_read(g, sc.word(), 0);
    // Time never runs backwards: a step adds 0 to 24735, and an op of 0 asks for the same moment
    // again.
    t += op * 97u;
    gsu_run_to(g, t);
  }
  round_trip(g, gsu_transfer_state);
  gsu_free(g);
}

void fuzz_sa1(std::vector<uint8_t>& rom, std::vector<uint8_t>& ram, Script& sc) {
  Sa1* s = sa1_new(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  // The start address 0x8000 goes in, low byte first, before the control write of 0 lets the
  // processor run; the other way round it could start from an address not yet set.
  sa1_write(s, 0, 0x2203, 0x00);
  sa1_write(s, 0, 0x2204, 0x80);
  sa1_write(s, 0, 0x2200, 0x00);
  uint64_t t = 0;
  while (sc.more()) {
    const uint8_t op = sc.byte();
    const uint8_t bank = sc.byte();
    const uint16_t off = sc.word();
    if (op & 1) sa1_write(s, bank, off, sc.byte());
    else sa1_read(s, bank, off, 0xFF);
    if (op & 2) sa1_bus_write(s, 0x2200u + (sc.byte() & 0x7F), sc.byte());
    if (op & 4) sa1_rom_pointer(s, bank, off);
    sa1_note_cpu_address(s, uint32_t(bank) << 16 | off);
    t += op * 31u;
    sa1_run_to(s, t);
  }
  round_trip(s, sa1_transfer_state);
  sa1_free(s);
}

void fuzz_cx4(std::vector<uint8_t>& rom, std::vector<uint8_t>& ram, Script& sc) {
  Cx4* c = cx4_new(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()));
  cx4_synthesize_data_rom(c);
  uint64_t t = 0;
  while (sc.more()) {
    const uint8_t op = sc.byte();
    const uint16_t a = uint16_t(0x6000 | (sc.word() & 0x1FFF));
    if (op & 1) cx4_write(c, a, sc.byte());
    else cx4_read(c, a);
    // A random address hits this one register once in 8192 values, so bit 1 of the op aims at it
    // directly.
    if (op & 2) cx4_write(c, 0x7F4F, sc.byte());
    cx4_read_vector(c, sc.word());
    t += op * 53u;
    cx4_execute(c, t);
  }
  round_trip(c, cx4_transfer_state);
  cx4_free(c);
}

void fuzz_dsp1(Script& sc) {
  Dsp1* d = dsp1_new();
  uint64_t t = 0;
  while (sc.more()) {
    const uint8_t op = sc.byte();
    if (op & 1) dsp1_write(d, 0, sc.byte());
    else dsp1_read(d, op & 2 ? 1 : 0);
    t += op & 0x3F;
    dsp1_run_to(d, t);
  }
  round_trip(d, dsp1_transfer_state);
  dsp1_free(d);
}

void fuzz_sdd1(std::vector<uint8_t>& rom, Script& sc) {
  Sdd1* s = sdd1_new(rom.data(), uint32_t(rom.size()), nullptr, 0);
  sdd1_reset(s);
  while (sc.more()) {
    const uint8_t op = sc.byte();
    const int ch = op & 7;
    // The low three bits of the op are the channel, the next three the action: 0x1A is channel 2,
    // action 3.
    switch ((op >> 3) & 7) {
      case 0: sdd1_write_register(s, uint16_t(0x4800 + (sc.byte() & 15)), sc.byte()); break;
      case 1: sdd1_note_dma_register(s, uint16_t(0x4300 + (sc.byte() & 0x7F)), sc.byte()); break;
      case 2: sdd1_arm_dma(s, ch, 0xC00000u | sc.word() << 4, sc.word() & 0x3FF); break;
      case 3:
        // At most 64 bytes a step, while a transfer may be armed with up to 1023, so other actions
        // can fall in the middle of one.
        for (int i = 0; i < 64 && sdd1_dma_armed(s, ch); i++) sdd1_dma_byte(s, ch);
        break;
      case 4: {
        uint8_t b;
        const uint32_t a = 0xC00000u | uint32_t(sc.byte()) << 16 | sc.word();
        for (int i = 0; i < 64; i++) sdd1_cpu_read(s, a, &b);
        break;
      }
      case 5: sdd1_map_address(s, 0xC00000u | uint32_t(sc.byte()) << 16 | sc.word()); break;
      // Saves and reloads in mid-script, perhaps with a transfer still armed; the following steps
      // run on the reloaded state.
      case 6: round_trip(s, sdd1_transfer_state); break;
      default: sdd1_rom_read(s, 0xC00000u | uint32_t(sc.byte()) << 16 | sc.word()); break;
    }
  }
  round_trip(s, sdd1_transfer_state);
  sdd1_free(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One byte would pick a chip but leave nothing for its script.
  if (size < 2) return 0;
  const uint8_t chip = data[0] % 5;
  // The first half of the rest fills the start of the ROM (a program for the
  // chips that run one), the second half is the script.
  const size_t half = (size - 1) / 2;
  std::vector<uint8_t> rom(1u << 17, 0), ram(chip == 3 ? 0 : 8192, 0);
  // With 101 bytes of input, 50 go to the ROM and 50 to the script; an odd byte left over goes to
  // the script. Input beyond the ROM's size is dropped, and whatever lands at 0x8000 to 0xFFFF is
  // replaced by the mirror below.
  std::memcpy(rom.data(), data + 1, half < rom.size() ? half : rom.size());
  // Mirror the program to where each chip starts.
  std::memcpy(rom.data() + 0x8000, rom.data(), 0x8000);
  Script sc{data + 1 + half, size - 1 - half};
  switch (chip) {
    case 0: fuzz_gsu(rom, ram, sc); break;
    case 1: fuzz_sa1(rom, ram, sc); break;
    case 2: fuzz_cx4(rom, ram, sc); break;
    case 3: fuzz_dsp1(sc); break;
    default: fuzz_sdd1(rom, sc); break;
  }
  return 0;
}
