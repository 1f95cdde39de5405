// CX4: SNES-side window and registers, the chip's bus with its wait states,
// program cache, DMA, suspend, halting and IRQ, and the catch-up loop.
#include "lumenforge/coproc/cx4.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One diagnostic per process: the guard's failure is told once.
bool g_guard_reported = false;

// The registers fill the top 1 KiB of each 4 KiB half, from $6C00 and from $7C00. RAM addresses
// masked with 0xFFF therefore stay below 0xC00, the size of the array.
inline bool window_is_ram(uint16_t address) { return (address & 0x0C00) != 0x0C00; }

enum class Region { Rom, CartRam, DataRam, Registers, None };

// The chip's view of the cartridge. Mapping 0, the LoROM map, is the one the
// front end creates; mapping 1 is the HiROM map: ROM offsets are the address
// itself, cartridge RAM sits at $6000-$7FFF of banks $30-$3F and $B0-$BF, and
// those banks leave the data RAM window and the register area out.
inline bool hirom_map(const Cx4* c) { return c->mapping != 0; }

// Sorts a 24-bit address by testing in order: ROM first, then the mapping's cartridge RAM, then
// the window, which needs bank bit 6 clear. In mapping 0, $00:6000 is data RAM, $00:7F50 a
// register and $70:0000 cartridge RAM.
Region decode(const Cx4* c, uint32_t a) {
  const uint8_t bank = uint8_t(a >> 16);
  const uint16_t off = uint16_t(a);
  const bool window = off >= 0x6000 && off < 0x8000;
  if (((bank & 0x40) == 0 && off >= 0x8000) || bank >= 0xC0) return Region::Rom;
  if (hirom_map(c)) {
    if ((bank & 0x70) == 0x30 && window) return Region::CartRam;
    if ((bank & 0x30) == 0x30) return Region::None;
  } else if (bank >= 0x70 && bank <= 0x77 && off < 0x8000) {
    return Region::CartRam;
  }
  if ((bank & 0x40) == 0 && window) return window_is_ram(off) ? Region::DataRam : Region::Registers;
  return Region::None;
}

inline uint32_t rom_offset(const Cx4* c, uint32_t a) {
  return hirom_map(c) ? a & 0x3FFFFF : (((a >> 16) & 0x3F) << 15) | (a & 0x7FFF);
}
// Mapping 0 gives each bank 32 KiB, so $71:0010 becomes 0x8010; mapping 1 gives 8 KiB, so $31:6004
// becomes 0x2004.
inline uint32_t cart_ram_offset(const Cx4* c, uint32_t a) {
  return hirom_map(c) ? (((a >> 16) & 0xF) << 13) | (a & 0x1FFF) : (((a >> 16) & 7) << 15) | (a & 0x7FFF);
}

void add_start(Cx4* c) {
  Cx4StartRecord& r = c->starts[c->start_count % CX4_START_RING];
  r.sequence = c->start_count;
  r.page = c->start_page;
  r.pc = c->start_pc;
  r.base = c->program_base;
  c->start_count++;
}

uint8_t register_read(Cx4* c, unsigned reg) {
  if (reg >= 0x3C0 && reg < 0x3F0) reg -= 0x40;  // a second view of R0-R15
  if (reg >= 0x380 && reg < 0x3B0) {
    const unsigned i = reg - 0x380;
    // Three bytes to a register, low byte first: 0x385 is i = 5, the top byte of R1.
    return uint8_t(c->r[i / 3] >> (8 * (i % 3)));
  }
  if (reg >= 0x360 && reg < 0x380) return c->vectors[reg - 0x360];
  switch (reg) {
    case 0x340: return uint8_t(c->dma_source);
    case 0x341: return uint8_t(c->dma_source >> 8);
    case 0x342: return uint8_t(c->dma_source >> 16);
    case 0x343: return uint8_t(c->dma_length);
    case 0x344: return uint8_t(c->dma_length >> 8);
    case 0x345: return uint8_t(c->dma_dest);
    case 0x346: return uint8_t(c->dma_dest >> 8);
    case 0x347: return uint8_t(c->dma_dest >> 16);
    case 0x348: return c->page_select;
    case 0x349: return uint8_t(c->program_base);
    case 0x34A: return uint8_t(c->program_base >> 8);
    case 0x34B: return uint8_t(c->program_base >> 16);
    case 0x34C: return uint8_t(c->lock[0] | c->lock[1] << 1);
    case 0x34D: return uint8_t(c->start_page);
    case 0x34E: return uint8_t(c->start_page >> 8);
    case 0x34F: return c->start_pc;
    case 0x350: return uint8_t(c->rom_wait << 4 | c->ram_wait);
    case 0x351: return c->irq_disable;
    case 0x352: return c->r7f52;
    case 0x358:
    case 0x35A: return 0;
    default: return reg >= 0x353 && reg <= 0x35F ? cx4_status(c) : 0;
  }
}

// Only the last byte of a group acts: 0x347 for DMA, 0x348 for a cache load, 0x34F for a start,
// and just while the chip is halted. The transfers themselves wait for step(), so the other
// registers must be written first.
void register_write(Cx4* c, unsigned reg, uint8_t v) {
  if (reg >= 0x3C0 && reg < 0x3F0) reg -= 0x40;
  if (reg >= 0x380 && reg < 0x3B0) {
    const unsigned i = reg - 0x380;
    c->r[i / 3] = hg51b_set_byte(c->r[i / 3], int(i % 3), v);
    return;
  }
  if (reg >= 0x360 && reg < 0x380) {
    c->vectors[reg - 0x360] = v;
    return;
  }
  auto set_byte = [v](uint32_t& field, int byte) { field = hg51b_set_byte(field, byte, v); };
  switch (reg) {
    case 0x340: set_byte(c->dma_source, 0); break;
    case 0x341: set_byte(c->dma_source, 1); break;
    case 0x342: set_byte(c->dma_source, 2); break;
    case 0x343: c->dma_length = uint16_t((c->dma_length & 0xFF00) | v); break;
    case 0x344: c->dma_length = uint16_t((c->dma_length & 0x00FF) | v << 8); break;
    case 0x345: set_byte(c->dma_dest, 0); break;
    case 0x346: set_byte(c->dma_dest, 1); break;
    case 0x347:
      set_byte(c->dma_dest, 2);
      if (c->halted) c->dma_pending = 1;
      break;
    case 0x348:
      c->page_select = v & 1;
      if (c->halted) c->cache_pending = 1;
      break;
    case 0x349: set_byte(c->program_base, 0); break;
    case 0x34A: set_byte(c->program_base, 1); break;
    case 0x34B: set_byte(c->program_base, 2); break;
    case 0x34C:
      c->lock[0] = v & 1;
      c->lock[1] = (v >> 1) & 1;
      break;
    case 0x34D: c->start_page = uint16_t((c->start_page & 0x7F00) | v); break;
    case 0x34E: c->start_page = uint16_t((c->start_page & 0x00FF) | (v & 0x7F) << 8); break;
    case 0x34F:
      c->start_pc = v;
      if (c->halted) {
        c->halted = 0;
        c->pb = c->start_page;
        c->pc = v;
        add_start(c);
      }
      break;
    case 0x350:
      c->ram_wait = v & 7;
      c->rom_wait = (v >> 4) & 7;
      break;
    case 0x351:
      c->irq_disable = v & 1;
      if (v & 1) c->irq_flag = c->irq_line = 0;
      break;
    case 0x352: c->r7f52 = v & 1; break;
    case 0x353:
      c->dma_conflict = 0;
      c->halted = 1;
      break;
    case 0x355:
    case 0x356:
    case 0x357:
    case 0x358:
    case 0x359:
    case 0x35A:
    case 0x35B:
    case 0x35C:
      c->suspended = 1;
      // 0x355 gives 0, which suspends until 0x35D is written; 0x356 gives 32 cycles and 0x35C
      // gives 224.
      c->suspend_time = uint8_t((reg - 0x355) * 32);
      break;
    case 0x35D: c->suspended = 0; break;
    case 0x35E: c->irq_flag = 0; break;
    default: break;
  }
}

// Moves the whole block in one step, charging the source's wait and then the destination's for
// each byte; with rom_wait 3, ROM to data RAM costs 4 + 1 = 5 cycles a byte. The balance may end
// far below zero, and later calls to cx4_execute pay it back.
bool run_dma(Cx4* c) {
  for (uint32_t i = 0; i < c->dma_length; i++) {
    const uint32_t s = (c->dma_source + i) & 0xFFFFFF, d = (c->dma_dest + i) & 0xFFFFFF;
    const Region rs = decode(c, s), rd = decode(c, d);
    // Source and destination may not both be ROM or both be cartridge RAM. The test runs per byte,
    // so bytes before the clash have been copied, and dma_pending stays set.
    if ((rs == Region::Rom && rd == Region::Rom) || (rs == Region::CartRam && rd == Region::CartRam)) {
      c->dma_conflict = 1;
      return false;
    }
    cx4_step_cycles(c, cx4_bus_wait(c, s));
    const uint8_t b = cx4_bus_read(c, s);
    cx4_step_cycles(c, cx4_bus_wait(c, d));
    cx4_bus_write(c, d, b);
  }
  c->dma_pending = 0;
  return true;
}

// With nothing left to do, cx4_execute can drop the balance instead of stepping through it cycle
// by cycle.
bool idle(const Cx4* c) {
  return c->halted && !c->cache_pending && !c->dma_pending && !c->bus_pending && !c->dma_conflict && !c->suspended;
}

// Does the first thing that applies, so the order is the priority: a conflict or a suspend holds
// back cache loads, DMA and the program, and a pending load or DMA runs even while halted.
void step(Cx4* c) {
  if (c->dma_conflict) {
    cx4_step_cycles(c, 1);
  } else if (c->suspended) {
    if (c->suspend_time) {
      cx4_step_cycles(c, c->suspend_time);
      c->suspended = 0;
    } else {
      cx4_step_cycles(c, 1);
    }
  } else if (c->cache_pending) {
    cx4_cache_load(c);
  } else if (c->dma_pending) {
    run_dma(c);
  } else if (c->halted) {
    cx4_step_cycles(c, 1);
  } else {
    const uint32_t page = (uint32_t(c->pb) * 512u + c->program_base) & 0xFFFFFF;
    // The load may select the other page, so page_select is read again below. It fails only when
    // both pages are locked.
    if (c->tag[c->page_select] != page && !cx4_cache_load(c)) {
      cx4_halt(c);
      return;
    }
    // Opcode and address are taken before the advance, which at the end of a page can switch pages
    // or overwrite this one.
    const uint16_t op = c->cache[c->page_select][c->pc];
    c->instruction_address = (c->tag[c->page_select] + 2u * c->pc) & 0xFFFFFF;
    cx4_pc_advance(c);
    cx4_step_cycles(c, 1);
    c->instructions++;
    hg51b_execute(c, op);
  }
}

}  // namespace

// The buffers stay the caller's and must outlive the chip. A null buffer gets size 0, which the
// bus functions test before taking a modulo. The data ROM is left at zero until cx4_load_firmware
// or cx4_synthesize_data_rom fills it.
Cx4* cx4_new(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
  Cx4* c = static_cast<Cx4*>(calloc(1, sizeof(Cx4)));
  if (!c) return nullptr;
  c->rom = rom;
  c->rom_size = rom ? rom_size : 0;
  c->cart_ram = ram;
  c->cart_ram_size = ram ? ram_size : 0;
  c->mapping = 0;
  cx4_reset(c);
  return c;
}

void cx4_free(Cx4* c) { free(c); }

// Leaves the data ROM, the buffers, the watch, the start ring and the counters as they are. The
// chip comes up halted, with wait fields of 3 that make ROM and cartridge RAM cost 4 cycles.
void cx4_reset(Cx4* c) {
  if (!c) return;
  std::memset(c->cache, 0, sizeof c->cache);
  std::memset(c->ram, 0, sizeof c->ram);
  c->pb = 0;
  c->pc = 0;
  c->n = c->z = c->c = c->v = 0;
  c->irq_flag = 0;
  c->a = 0;
  c->p = 0;
  c->mul = 0;
  c->mdr = c->rom_data = c->ram_data = c->mar = c->dpr = 0;
  std::memset(c->r, 0, sizeof c->r);
  c->dma_conflict = 0;
  c->irq_disable = 0;
  std::memset(c->vectors, 0, sizeof c->vectors);
  c->suspended = c->suspend_time = 0;
  c->cache_pending = 0;
  c->page_select = 0;
  c->lock[0] = c->lock[1] = 0;
  c->tag[0] = c->tag[1] = 0;
  c->program_base = 0;
  c->start_page = 0;
  c->start_pc = 0;
  c->dma_pending = 0;
  c->dma_source = c->dma_dest = 0;
  c->dma_length = 0;
  c->bus_pending = c->bus_read = c->bus_write = c->bus_wait = 0;
  c->bus_address = 0;
  std::memset(c->stack, 0, sizeof c->stack);
  c->halted = 1;
  c->r7f52 = 1;
  c->rom_wait = c->ram_wait = 3;
  c->irq_line = 0;
  c->balance = 0;
  c->remainder = 0;
  c->last_sync = 0;
}

// Bit 7 is a transfer in progress, bit 6 a transfer or a running program, bit 1 the IRQ flag, bit
// 0 a suspend. A running program with no transfer reads 0x40; a halted chip with its IRQ flag up
// reads 0x02.
uint8_t cx4_status(const Cx4* c) {
  if (c->cache_pending || c->dma_pending) return uint8_t(0xC0 | c->irq_flag << 1 | c->suspended);
  return uint8_t((c->bus_pending ? 0x80 : 0) | (c->bus_pending || !c->halted ? 0x40 : 0) | c->irq_flag << 1 |
                 c->suspended);
}

// Answers from the present state without running the chip, so a caller wanting the value at a
// given cycle calls cx4_execute first.
uint8_t cx4_read(Cx4* c, uint16_t address) {
  if (!c || address < 0x6000 || address >= 0x8000) return 0;
  if (window_is_ram(address)) return c->ram[address & 0xFFF];
  return register_read(c, address & 0x3FF);
}

void cx4_write(Cx4* c, uint16_t address, uint8_t value) {
  if (!c || address < 0x6000 || address >= 0x8000) return;
  if (window_is_ram(address)) {
    const uint32_t off = address & 0xFFF;
    c->ram[off] = value;
    if (c->watch) c->watch(c->watch_user, 0xFFFFFFFFu, off, 0, value);
    return;
  }
  register_write(c, address & 0x3FF, value);
}

uint8_t* cx4_ram_pointer(Cx4* c, uint32_t address24) {
  if (!c) return nullptr;
  const uint16_t off = uint16_t(address24);
  if ((address24 >> 16) & 0x40 || off < 0x6000 || off >= 0x8000 || !window_is_ram(off)) return nullptr;
  return &c->ram[off & 0xFFF];
}

bool cx4_busy(Cx4* c) { return c && (c->cache_pending || c->dma_pending || c->bus_pending); }

// The low six bits pick registers 0x340-0x37F: $FFEE gives 0x36E, which is vectors[14].
uint8_t cx4_read_vector(Cx4* c, uint16_t address) {
  if (!c) return 0;
  return register_read(c, 0x340 + (address & 0x3F));
}

bool cx4_irq_line(Cx4* c) { return c && c->irq_line; }

uint8_t cx4_bus_read(Cx4* c, uint32_t a) {
  a &= 0xFFFFFF;
  switch (decode(c, a)) {
    case Region::Rom: return c->rom_size ? c->rom[rom_offset(c, a) % c->rom_size] : 0;
    case Region::CartRam: return c->cart_ram_size ? c->cart_ram[cart_ram_offset(c, a) % c->cart_ram_size] : 0;
    case Region::DataRam: return c->ram[a & 0xFFF];
    case Region::Registers: return register_read(c, a & 0x3FF);
    default: return 0;
  }
}

void cx4_bus_write(Cx4* c, uint32_t a, uint8_t value) {
  a &= 0xFFFFFF;
  switch (decode(c, a)) {
    case Region::CartRam:
      if (c->cart_ram_size) c->cart_ram[cart_ram_offset(c, a) % c->cart_ram_size] = value;
      break;
    case Region::DataRam: cx4_ram_store(c, a & 0xFFF, value, 0, value); break;
    case Region::Registers: register_write(c, a & 0x3FF, value); break;
    default: break;
  }
}

unsigned cx4_bus_wait(const Cx4* c, uint32_t a) {
  switch (decode(c, a & 0xFFFFFF)) {
    case Region::Rom: return c->rom_wait + 1u;
    case Region::CartRam: return c->ram_wait + 1u;
    default: return 1;
  }
}

// Spends cycles and completes the outstanding bus access once its wait has run out: with bus_wait
// 4, a step of 1 leaves 3 and a further step of 3 finishes it. Chip time must pass through here,
// or a pending read never reaches mdr.
void cx4_step_cycles(Cx4* c, int64_t n) {
  c->balance -= n;
  if (!c->bus_pending) return;
  if (n < c->bus_wait) {
    c->bus_wait = uint8_t(c->bus_wait - n);
    return;
  }
  c->bus_pending = 0;
  c->bus_wait = 0;
  if (c->bus_read) c->mdr = cx4_bus_read(c, c->bus_address);
  else if (c->bus_write) cx4_bus_write(c, c->bus_address, uint8_t(c->mdr));
}

// Finds the page at pb * 512 + program_base, so pb 3 on base 0x8000 is 0x8600. A hit in either
// page costs nothing; a miss fills the page not selected, or the selected one if the other is
// locked. False means both are locked and neither was replaced.
bool cx4_cache_load(Cx4* c) {
  c->cache_pending = 0;
  uint32_t address = (uint32_t(c->pb) * 512u + c->program_base) & 0xFFFFFF;
  const int sel = c->page_select, other = sel ^ 1;
  if (c->tag[sel] == address) return true;
  if (c->tag[other] == address) {
    c->page_select = uint8_t(other);
    return true;
  }
  int page = other;
  if (c->lock[other]) {
    if (c->lock[sel]) return false;
    page = sel;
  }
  c->page_select = uint8_t(page);
  c->tag[page] = address;
  for (int i = 0; i < 256; i++) {
    // One wait is charged per 16-bit word, so a load from ROM with rom_wait 3 takes 256 * 4 =
    // 1,024 cycles.
    cx4_step_cycles(c, cx4_bus_wait(c, address));
    const uint8_t lo = cx4_bus_read(c, address);
    const uint8_t hi = cx4_bus_read(c, (address + 1) & 0xFFFFFF);
    c->cache[page][i] = uint16_t(lo | hi << 8);
    address = (address + 2) & 0xFFFFFF;
  }
  return true;
}

// Within a page this only counts up. Passing word 255 of page 0 moves on to the program page named
// by p, unless page 1 is locked; passing the end of page 1 halts.
void cx4_pc_advance(Cx4* c) {
  c->pc = uint8_t(c->pc + 1);
  if (c->pc != 0) return;
  if (c->page_select == 1) {
    cx4_halt(c);
    return;
  }
  c->page_select = 1;
  if (c->lock[1]) {
    cx4_halt(c);
    return;
  }
  c->pb = c->p;
  if (!cx4_cache_load(c)) cx4_halt(c);
}

void cx4_halt(Cx4* c) {
  c->halted = 1;
  if (!c->irq_disable) c->irq_flag = c->irq_line = 1;
}

uint8_t cx4_ram_byte(const Cx4* c, uint32_t offset) {
  offset &= 0xFFF;
  if (offset >= 0xC00) offset -= 0x400;
  return c->ram[offset];
}

void cx4_ram_store(Cx4* c, uint32_t offset, uint8_t value, int byte_index, uint32_t whole) {
  offset &= 0xFFF;
  if (offset >= 0xC00) offset -= 0x400;
  c->ram[offset] = value;
  if (c->watch) c->watch(c->watch_user, c->instruction_address, offset, byte_index, whole);
}

// Converts master cycles to chip cycles, 21,477,272 to 20,000,000, carrying the fraction: 1,000
// master cycles from a remainder of 0 give 931, with 4,659,768 kept. The balance can start
// negative after a step that overspent, and then nothing runs until it is positive again. A nested
// call, say from the watch callback, returns at once through run_guard.
void cx4_execute(Cx4* c, uint64_t t) {
  if (!c || c->run_guard) return;
  if (t <= c->last_sync) {
    c->last_sync = t;
    return;
  }
  const unsigned __int128 n = (unsigned __int128)(t - c->last_sync) * CX4_CLOCK_HZ + c->remainder;
  c->balance += int64_t(n / 21477272u);
  c->remainder = uint32_t(n % 21477272u);
  c->last_sync = t;
  if (c->balance <= 0) return;
  if (idle(c)) {
    c->balance = 0;
    return;
  }
  c->run_guard = 1;
  // A step can cost nothing, as when a cache load hits, so the steps are bounded as well as the
  // cycles.
  int64_t steps = c->balance + 4096;
  while (c->balance > 0) {
    if (steps-- <= 0) {
      if (!g_guard_reported) {
        g_guard_reported = true;
        fprintf(stderr, "[cx4] sync guard tripped \u2014 DSP is not converging\n");
      }
      c->balance = 0;
      break;
    }
    step(c);
  }
  c->run_guard = 0;
}

void cx4_set_ram_watch(Cx4* c, Cx4RamWatch callback, void* user) {
  if (!c) return;
  c->watch = callback;
  c->watch_user = user;
}
void cx4_clear_irq(Cx4* c) {
  if (c) c->irq_flag = c->irq_line = 0;
}
uint32_t cx4_start_count(Cx4* c) { return c ? c->start_count : 0; }
// Copies the newest k starts, oldest first, with k limited by n, the ring and the starts so far.
// After 5,000 starts, n = 2 reads slots 902 and 903.
int cx4_recent_starts(Cx4* c, Cx4StartRecord* out, int n) {
  if (!c || !out || n <= 0) return 0;
  uint32_t k = uint32_t(n);
  if (k > CX4_START_RING) k = CX4_START_RING;
  if (k > c->start_count) k = c->start_count;
  for (uint32_t i = 0; i < k; i++) out[i] = c->starts[(c->start_count - k + i) % CX4_START_RING];
  return int(k);
}
uint64_t cx4_instruction_count(Cx4* c) { return c ? c->instructions : 0; }
uint64_t cx4_rdrom_count(Cx4* c) { return c ? c->rdrom_count : 0; }
uint64_t cx4_rdrom_quarter_count(Cx4* c, int q) { return c && q >= 0 && q < 4 ? c->rdrom_quarter[q] : 0; }
// Counts the set bits in the 1,024-bit map cx4_rdrom keeps, one bit per index.
int cx4_rdrom_distinct(Cx4* c) {
  if (!c) return 0;
  int n = 0;
  for (uint64_t w : c->rdrom_map) n += __builtin_popcountll(w);
  return n;
}
void cx4_rdrom_range(Cx4* c, uint16_t* low, uint16_t* high) {
  const bool v = c && c->rdrom_range_valid;
  if (low) *low = v ? c->rdrom_low : 0;
  if (high) *high = v ? c->rdrom_high : 0;
}
bool cx4_dma_conflict(Cx4* c) { return c && c->dma_conflict; }
