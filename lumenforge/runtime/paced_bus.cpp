// The bus of compiled code: routing to work RAM, the I/O bridge and the
// cartridge board; the paced accessors that time each access; hooks, the
// work-RAM write filter, the write log and the address watch.
#include "lumenforge/runtime/paced_bus.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/cpu/interp_trace.h"

namespace {

// The instruction hook, the work-RAM write filter and the ROM page cache: the
// machine's.
constexpr PacedBusRecord& s_bus = g_machine.runtime.paced;

// Write log.
struct WriteLog {
  FILE* file;
  int enabled;  // -1 not read
  int max_calls;
  int calls;
  const char* prefix;  // the whole text, however long
  size_t prefix_len;
  bool armed, header_pending, wrote;
  uint16_t a, x, y;
  uint8_t m, xf, db, pb;
  char name[80];
};

// Address watch.
struct AddrWatch {
  int enabled;  // -1 not read
  uint32_t lo, hi;
  FILE* file;
  uint64_t cap, lines;
  bool state;
  long halt_offset;
  uint8_t halt_threshold;
  bool lines_lost;  // a line could not be written: no more lines, the halt stays
};

// The write log, the address watch and the window watch, with their switches
// read once from the environment: one log per process.
struct PacedDiag {
  WriteLog wlog = {nullptr, -1, 3, 0, nullptr, 0, false, false, false, 0, 0, 0, 0, 0, 0, 0, {0}};
  bool prefix_read = false;
  AddrWatch watch = {-1, 0, 0xFFFF, nullptr, 2000000, 0, false, -1, 0, false};
  WramWindowWatchFn window_watch = nullptr;
  // The address-watch halt prints the interpreter's rings before it exits.
  void (*halt_dump)(int, FILE*) = interp_dump_all;
  // Where the write log and the address watch go, for their reports.
  const char* wlog_path = "";  // whole, as given
  char watch_path[512] = "";
};
constinit PacedDiag s_diag;

bool pacelog_on() {
  if (g_paced_log < 0) g_paced_log = env_raw("LUMENFORGE_PACELOG") ? 1 : 0;
  return g_paced_log == 1;
}

inline Cart* current_cart() { return g_snes ? g_snes->cart : nullptr; }

inline void note_access(uint8_t bank, uint16_t addr) {
  Cart* c = current_cart();
  if (c) cart_note_access(c, bank, addr);
}

inline bool is_cx4_window(const Cart* c, uint8_t bank, uint16_t addr) {
  return c->type == CART_CX4 && addr >= 0x6000 && addr <= 0x7FFF && !(bank & 0x40);
}
// What a CX4 board's reads take through the cartridge: the chip's window, and
// the vector page of banks $00 and $80, which the chip's registers answer
// while it is busy.
inline bool is_cx4_read(const Cart* c, uint8_t bank, uint16_t addr) {
  return c->type == CART_CX4 && !(bank & 0x40) && (addr >= 0xFFC0 ? !(bank & 0x7F) : addr >= 0x6000 && addr <= 0x7FFF);
}
inline bool is_dsp1_window(const Cart* c, uint8_t bank, uint16_t addr) {
  return (c->type == CART_DSP1 || c->type == CART_DSP1_HIROM) && addr >= 0x6000 && addr <= 0x7FFF &&
         (bank & 0x60) == 0;
}
inline bool is_gsu_or_sa1(const Cart* c) { return c->type == CART_SUPERFX || c->type == CART_SA1; }
// S-DD1 banks $C0-$FF: the chip's ROM window (its bank map, and a
// decompression stream that may answer the address), read through the cartridge.
inline bool is_sdd1_rom_window(const Cart* c, uint8_t bank) { return c->type == CART_SDD1 && c->sdd1 && bank >= 0xC0; }

inline void count_io(uint16_t addr) {
  g_io_counters.io_accesses += 256;
  if (addr >= 0x2140 && addr <= 0x217F) g_io_counters.apu_port_accesses += 256;
}

// WRAM offset of bank:addr, or -1.
inline long wram_offset(uint8_t bank, uint16_t addr) {
  if (bank == 0x7E) return addr;
  if (bank == 0x7F) return 0x10000L + addr;
  if (!(bank & 0x40) && addr <= 0x1FFF) return addr;
  return -1;
}

__attribute__((noinline, cold)) void wlog_data_line_armed(uint8_t bank, uint16_t addr, uint32_t value, int size) {
  if (s_diag.wlog.header_pending) {
    fprintf(s_diag.wlog.file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", s_diag.wlog.calls, s_diag.wlog.name,
            s_diag.wlog.a, s_diag.wlog.x, s_diag.wlog.y, s_diag.wlog.m, s_diag.wlog.xf, s_diag.wlog.db, s_diag.wlog.pb);
    s_diag.wlog.header_pending = false;
  }
  fprintf(s_diag.wlog.file, "%02X:%04X=%0*X w%d\n", bank, addr, size * 2, value, size);
  s_diag.wlog.wrote = true;
}
// The write log's line of a store (every store asks: the test in place).
inline void wlog_data_line(uint8_t bank, uint16_t addr, uint32_t value, int size) {
  if (__builtin_expect(s_diag.wlog.armed && s_diag.wlog.file, 0)) wlog_data_line_armed(bank, addr, value, size);
}

void watch_write(uint8_t bank, uint16_t addr, uint32_t value, int size) {
  if (s_diag.watch.enabled < 0) wlog_addr_init();
  if (s_diag.watch.enabled == 1) wlog_addr(bank, addr, value, size, nullptr);
}

// The work-RAM write filter, which every guest store of the CPU asks (compiled
// code and the interpreter floor both write through this bus): the byte
// stored is the one it returns for its offset. With none installed a store
// pays one load and one predictable branch.
inline uint8_t wram_write_filtered(uint32_t offset, uint8_t value) {
  if (__builtin_expect(s_bus.filter != nullptr, 0) && int(offset) == s_bus.filter_offset) return s_bus.filter(offset, value);
  return value;
}

void wram_store8(uint32_t off, uint8_t value) {
  uint8_t* ram = g_cpu.ram ? g_cpu.ram : g_ram;
  value = wram_write_filtered(off, value);
  uint8_t old = ram[off];
  ram[off] = value;
  if (s_diag.window_watch && off >= 0x1E72 && off <= 0x1E79) s_diag.window_watch(off, g_interp_pc, off - 0x1E72);
  game_hook_wram_write8(off, old, value);
}

}  // namespace


void instruction_boundary_hook(CpuState* cpu) {
  if (s_bus.instruction_hook) s_bus.instruction_hook(cpu);
}


void paced_set_instruction_hook(InstructionHookFn fn) {
  if (fn != s_bus.instruction_hook) step_gate_close();
  s_bus.instruction_hook = fn;
}
void paced_set_cycle_hook(CycleHookFn fn) {
  if (fn != g_paced_cycle_hook) step_gate_close();
  g_paced_cycle_hook = fn;
}
InstructionHookFn paced_instruction_hook() { return s_bus.instruction_hook; }
CycleHookFn paced_cycle_hook() { return g_paced_cycle_hook; }

static inline uint8_t read_with_flag(CpuState* cpu, uint8_t bank, uint16_t addr) {
  if (g_snes && bus_is_io(bank, addr)) {
    uint8_t prev = g_snes->paced_access;
    g_snes->paced_access = 1;
    uint8_t v = bus_read8(cpu, bank, addr);
    g_snes->paced_access = prev;
    return v;
  }
  return bus_read8(cpu, bank, addr);
}

// The paced-bus write log switch, looked up once per process.
int g_paced_log = -1;

// One access of the pace log.
__attribute__((cold, noinline)) static void pace_line(const char* tag, uint8_t bank, uint16_t addr, uint32_t s) {
  fprintf(stderr, "[pace] f=%d %s b=$%02X a=$%04X sp=%u\n", (int)g_frame, tag, bank, addr, s);
}

uint8_t paced_read8_bus(CpuState* cpu, uint8_t bank, uint16_t addr) {
  uint32_t s = bus_access_speed((uint32_t)bank << 16 | addr);
  // The whole access's time is on the clock before the access, so a register
  // that the machine times by the clock sees the clock past its own bus cycle:
  // SLHV latches the H/V counters there, four clocks (a dot) after the
  // interpreter's latch of the same read, which it times two clocks into the
  // cycle by its access offset.
  add_master_cycles(cpu, s);
  if (pacelog_on()) pace_line("r8", bank, addr, s);
  // Plain ROM of a LoROM or HiROM board: the page cache's byte, as the
  // interpreter floor reads it (never I/O, work RAM or SRAM).
  uint8_t v;
  if (bus_rom_fast_read(cpu, bank, addr, &v)) return v;
  return read_with_flag(cpu, bank, addr);
}

uint16_t paced_read16_bus(CpuState* cpu, uint8_t bank, uint16_t addr) {
  const uint32_t s = bus_access_speed((uint32_t)bank << 16 | addr) +
                     bus_access_speed((uint32_t)bank << 16 | (uint16_t)(addr + 1));
  // Both bytes' time before either byte is read.
  add_master_cycles(cpu, s);
  if (pacelog_on()) pace_line("r16", bank, addr, s);
  if (g_snes && bus_is_io(bank, addr)) {
    uint8_t prev = g_snes->paced_access;
    g_snes->paced_access = 1;
    uint16_t v = bus_read16(cpu, bank, addr);
    g_snes->paced_access = prev;
    return v;
  }
  return bus_read16(cpu, bank, addr);
}

// Nothing watches work-RAM stores now: the next ones may take the inline way
// until a filter, watch, log or title hook is installed or armed. The pace
// log has been looked up by the store that asks.
static inline void note_plain_wram_writes() {
  g_paced_plain_wram_writes = !s_bus.filter && !s_diag.window_watch && !s_diag.wlog.armed && s_diag.watch.enabled == 0 &&
                              g_paced_log == 0 && !g_title_hooks.wram_write8 && !g_title_hooks.wram_write16;
}

void paced_write8_bus(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  uint32_t s = bus_access_speed((uint32_t)bank << 16 | addr);
  add_master_cycles(cpu, s);
  if (pacelog_on()) pace_line("w8", bank, addr, s);
  bus_write8(cpu, bank, addr, value);
  note_plain_wram_writes();
}

void paced_write16_bus(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  uint32_t s = bus_access_speed((uint32_t)bank << 16 | addr) +
               bus_access_speed((uint32_t)bank << 16 | (uint16_t)(addr + 1));
  add_master_cycles(cpu, s);
  if (pacelog_on()) pace_line("w16", bank, addr, s);
  bus_write16(cpu, bank, addr, value);
  note_plain_wram_writes();
}

uint16_t paced_read_pair(CpuState* cpu, uint32_t lo, uint32_t hi) {
  const uint32_t s = bus_access_speed(lo) + bus_access_speed(hi);
  add_master_cycles(cpu, s);
  if (pacelog_on()) pace_line("r16", (uint8_t)(lo >> 16), (uint16_t)lo, s);
  uint8_t l = bus_read8(cpu, (uint8_t)(lo >> 16), (uint16_t)lo);
  uint8_t h = bus_read8(cpu, (uint8_t)(hi >> 16), (uint16_t)hi);
  return (uint16_t)(l | h << 8);
}

void paced_write_pair_bus(CpuState* cpu, uint32_t lo, uint32_t hi, uint16_t v, bool high_first) {
  const uint32_t s = bus_access_speed(lo) + bus_access_speed(hi);
  add_master_cycles(cpu, s);
  if (pacelog_on()) pace_line("w16", (uint8_t)(lo >> 16), (uint16_t)lo, s);
  if (high_first) bus_write8(cpu, (uint8_t)(hi >> 16), (uint16_t)hi, (uint8_t)(v >> 8));
  bus_write8(cpu, (uint8_t)(lo >> 16), (uint16_t)lo, (uint8_t)v);
  if (!high_first) bus_write8(cpu, (uint8_t)(hi >> 16), (uint16_t)hi, (uint8_t)(v >> 8));
  note_plain_wram_writes();
}

// ---- Untimed accessors ----
uint8_t bus_read8(CpuState* cpu, uint8_t bank, uint16_t addr) {
  note_access(bank, addr);
  uint8_t* ram = cpu->ram ? cpu->ram : g_ram;
  uint8_t v;
  if (bank == 0x7E) {
    v = ram[addr];
  } else if (bank == 0x7F) {
    v = ram[0x10000 + addr];
  } else if (!(bank & 0x40) && addr <= 0x1FFF) {
    v = ram[addr];
  } else if (bus_is_io(bank, addr)) {
    step_gate_close();
    count_io(addr);
    v = io_read(addr, cpu->open_bus);
  } else {
    Cart* c = current_cart();
    if (c && g_snes) {
      if (is_gsu_or_sa1(c) || is_cx4_read(c, bank, addr) || is_dsp1_window(c, bank, addr) ||
          is_sdd1_rom_window(c, bank)) {
        v = cart_read(c, bank, addr);
      } else {
        int so = cart_sram_offset(bank, addr);
        if (so >= 0) {
          v = c->sram[so];
        } else if (c->type == CART_LOROM && !(bank & 0x40) && addr >= 0x6000 && addr <= 0x7FFF) {
          v = cpu->open_bus;
        } else {
          v = *guest_rom_pointer((uint32_t)bank << 16 | addr);
        }
      }
    } else {
      v = *guest_rom_pointer((uint32_t)bank << 16 | addr);
    }
  }
  cpu->open_bus = v;
  return v;
}

namespace {
uint8_t* rom_fast_pointer(Cart* c, uint8_t bank, uint16_t addr);
}

uint16_t bus_read16(CpuState* cpu, uint8_t bank, uint16_t addr) {
  uint16_t hi_addr = (uint16_t)(addr + 1);
  uint8_t* ram = cpu->ram ? cpu->ram : g_ram;
  if (bank == 0x7E || bank == 0x7F) {
    note_access(bank, addr);
    uint32_t base = bank == 0x7F ? 0x10000 : 0;
    uint8_t lo = ram[base + addr];
    uint8_t hi = ram[base + hi_addr];
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  if (!(bank & 0x40) && addr <= 0x1FFF) {
    note_access(bank, addr);
    uint8_t lo = ram[addr];
    cpu->open_bus = lo;
    uint8_t hi;
    if (addr + 1 <= 0x1FFF) {
      hi = ram[addr + 1];
      cpu->open_bus = hi;
    } else {
      hi = bus_read8(cpu, bank, hi_addr);
    }
    return (uint16_t)(lo | hi << 8);
  }
  if (bus_is_io(bank, addr)) {
    step_gate_close();
    note_access(bank, addr);
    g_io_counters.io_accesses += 256;
    if (addr >= 0x2140 && addr <= 0x217F) {
      g_io_counters.apu_port_accesses += 256;
      uint16_t v = io_read16(addr);
      cpu->open_bus = (uint8_t)(v >> 8);
      return v;
    }
    uint8_t lo = io_read(addr, cpu->open_bus);
    uint8_t hi = io_read(hi_addr, lo);
    cpu->open_bus = hi;
    return (uint16_t)(lo | hi << 8);
  }
  Cart* c = current_cart();
  if (c && g_snes) {
    if (is_gsu_or_sa1(c)) {
      note_access(bank, addr);
      uint8_t lo = cart_read(c, bank, addr);
      note_access(bank, hi_addr);
      uint8_t hi = cart_read(c, bank, hi_addr);
      cpu->open_bus = hi;
      return (uint16_t)(lo | hi << 8);
    }
    // (A word read at $FFBF takes its high byte from the vector page.)
    bool cx4 = is_cx4_read(c, bank, addr) || is_cx4_read(c, bank, hi_addr), dsp = is_dsp1_window(c, bank, addr);
    bool sdd1 = is_sdd1_rom_window(c, bank);
    if (cx4 || dsp || sdd1) {
      note_access(bank, addr);
      uint8_t lo = cart_read(c, bank, addr);
      cpu->open_bus = lo;
      uint8_t hi;
      if ((cx4 && is_cx4_read(c, bank, hi_addr)) || (dsp && is_dsp1_window(c, bank, hi_addr)) ||
          sdd1) {
        note_access(bank, hi_addr);
        hi = cart_read(c, bank, hi_addr);
        cpu->open_bus = hi;
      } else {
        hi = bus_read8(cpu, bank, hi_addr);
      }
      return (uint16_t)(lo | hi << 8);
    }
    int so = cart_sram_offset(bank, addr);
    if (so >= 0) {
      note_access(bank, addr);
      uint8_t lo = c->sram[so];
      cpu->open_bus = lo;
      int so2 = cart_sram_offset(bank, hi_addr);
      uint8_t hi;
      if (so2 >= 0) {
        hi = c->sram[so2];
        cpu->open_bus = hi;
      } else {
        hi = bus_read8(cpu, bank, hi_addr);
      }
      return (uint16_t)(lo | hi << 8);
    }
    if (c->type == CART_LOROM && !(bank & 0x40) && addr >= 0x6000 && addr <= 0x7FFF) {
      uint8_t lo = bus_read8(cpu, bank, addr);
      uint8_t hi = bus_read8(cpu, bank, hi_addr);
      return (uint16_t)(lo | hi << 8);
    }
  }
  note_access(bank, addr);
  // Two consecutive bytes of the mapped ROM: the second one is looked up on
  // its own, so a read across the end of a mapped region stays correct.
  if (c && (c->type == CART_LOROM || c->type == CART_HIROM)) {
    const uint8_t* p = rom_fast_pointer(c, bank, addr);
    const uint8_t* q = p ? rom_fast_pointer(c, bank, hi_addr) : nullptr;
    if (q) {
      cpu->open_bus = *q;
      return (uint16_t)(*p | *q << 8);
    }
    if (p) {
      // The high byte has left ROM: $xx:FFFF of a system bank wraps to the
      // work-RAM mirror at $xx:0000, a LoROM bank $70-$7D to its battery RAM.
      // The bus's own byte there.
      cpu->open_bus = *p;
      uint8_t hi = bus_read8(cpu, bank, hi_addr);
      return (uint16_t)(*p | hi << 8);
    }
  }
  uint8_t lo = *guest_rom_pointer((uint32_t)bank << 16 | addr);
  if (c && cart_rom_pointer(c, bank, addr) &&
      (!cart_rom_pointer(c, bank, hi_addr) || (hi_addr == 0 && cart_sram_offset(bank, hi_addr) >= 0))) {
    // The same edge on every other board: the high byte has left the ROM
    // (work RAM at $xx:0000, or the battery RAM of a CX4 board's $70-$7D and
    // $F0-$FF, which its ROM pointer still covers), and the bus gives it.
    cpu->open_bus = lo;
    uint8_t hi = bus_read8(cpu, bank, hi_addr);
    return (uint16_t)(lo | hi << 8);
  }
  uint8_t hi = *guest_rom_pointer((uint32_t)bank << 16 | hi_addr);
  cpu->open_bus = hi;
  return (uint16_t)(lo | hi << 8);
}

void bus_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  note_access(bank, addr);
  cpu->open_bus = value;
  wlog_data_line(bank, addr, value, 1);
  watch_write(bank, addr, value, 1);
  long wo = wram_offset(bank, addr);
  if (wo >= 0) {
    wram_store8((uint32_t)wo, value);
    // Whether the next work-RAM stores may take the inline way, as the timed
    // stores tell it (the interpreter's stores come here).
    pacelog_on();
    note_plain_wram_writes();
    return;
  }
  if (bus_is_io(bank, addr)) {
    step_gate_close();
    count_io(addr);
    io_write(addr, value);
    return;
  }
  Cart* c = current_cart();
  if (!c || !g_snes) return;
  if (is_gsu_or_sa1(c) || is_cx4_window(c, bank, addr) || is_dsp1_window(c, bank, addr)) {
    cart_write(c, bank, addr, value);
    return;
  }
  int so = cart_sram_offset(bank, addr);
  if (so >= 0) c->sram[so] = value;
}

namespace {
// A word write to I/O, before the registers': the closed step gate, the
// access note, the low byte on the open bus, the diagnostics' looks and the
// I/O count.
__attribute__((always_inline)) inline void io_word_notes(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  step_gate_close();
  note_access(bank, addr);
  cpu->open_bus = uint8_t(value);
  wlog_data_line(bank, addr, value, 2);
  watch_write(bank, addr, value, 2);
  g_io_counters.io_accesses += 256;
}
}  // namespace

void bus_write_ppu(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value, bool wide) {
  const uint8_t lo = uint8_t(value);
  if (!wide) {
    note_access(bank, addr);
    cpu->open_bus = lo;
    wlog_data_line(bank, addr, value, 1);
    watch_write(bank, addr, value, 1);
    step_gate_close();
    count_io(addr);
    io_write_ppu(addr, lo);
    return;
  }
  // (VRAM's one-step word write: io_write16's own way.)
  if (addr == 0x2118 && io_vram_word_shortcut()) {
    bus_write16(cpu, bank, addr, value);
    return;
  }
  io_word_notes(cpu, bank, addr, value);
  io_write_ppu(addr, lo);
  io_write_ppu(uint16_t(addr + 1), uint8_t(value >> 8));
  cpu->open_bus = uint8_t(value >> 8);
}

void bus_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  uint16_t hi_addr = (uint16_t)(addr + 1);
  uint8_t lo = (uint8_t)value, hi = (uint8_t)(value >> 8);
  long wo = wram_offset(bank, addr);
  if (wo >= 0) {
    bool mirror = bank != 0x7E && bank != 0x7F;
    if ((!mirror && addr == 0xFFFF) || (mirror && addr == 0x1FFF)) {
      bus_write8(cpu, bank, addr, lo);
      bus_write8(cpu, bank, hi_addr, hi);
      return;
    }
    note_access(bank, addr);
    cpu->open_bus = lo;
    wlog_data_line(bank, addr, value, 2);
    watch_write(bank, addr, value, 2);
    uint8_t* ram = cpu->ram ? cpu->ram : g_ram;
    uint32_t o = (uint32_t)wo;
    lo = wram_write_filtered(o, lo);
    hi = wram_write_filtered(o + 1, hi);
    uint16_t old = (uint16_t)(ram[o] | ram[o + 1] << 8);
    ram[o] = lo;
    ram[o + 1] = hi;
    if (s_diag.window_watch && o + 1 >= 0x1E72 && o <= 0x1E79) {
      uint32_t w = o >= 0x1E72 ? o : o + 1;
      s_diag.window_watch(w, g_interp_pc, w - 0x1E72);
    }
    game_hook_wram_write16(o, old, (uint16_t)(lo | hi << 8));
    cpu->open_bus = hi;
    return;
  }
  if (bus_is_io(bank, addr)) {
    io_word_notes(cpu, bank, addr, value);
    if (addr >= 0x2140 && addr <= 0x217F) g_io_counters.apu_port_accesses += 256;
    io_write16(addr, value);
    cpu->open_bus = hi;
    return;
  }
  // Cartridge space: the write is noted, logged and watched as a word before
  // the board takes it, also where the board drops it (ROM, unmapped space,
  // no cartridge), as two byte writes would be.
  note_access(bank, addr);
  cpu->open_bus = lo;
  wlog_data_line(bank, addr, value, 2);
  watch_write(bank, addr, value, 2);
  Cart* c = current_cart();
  if (!c || !g_snes) {
    cpu->open_bus = hi;
    return;
  }
  if (is_gsu_or_sa1(c)) {
    cart_write(c, bank, addr, lo);
    note_access(bank, hi_addr);
    cart_write(c, bank, hi_addr, hi);
    cpu->open_bus = hi;
    return;
  }
  bool cx4 = is_cx4_window(c, bank, addr), dsp = is_dsp1_window(c, bank, addr);
  if (cx4 || dsp) {
    cart_write(c, bank, addr, lo);
    if ((cx4 && is_cx4_window(c, bank, hi_addr)) || (dsp && is_dsp1_window(c, bank, hi_addr))) {
      cart_write(c, bank, hi_addr, hi);
      cpu->open_bus = hi;
    } else {
      bus_write8(cpu, bank, hi_addr, hi);
    }
    return;
  }
  int so = cart_sram_offset(bank, addr);
  if (so < 0) {  // ROM or unmapped: the whole write is dropped
    cpu->open_bus = hi;
    return;
  }
  c->sram[so] = lo;
  int so2 = cart_sram_offset(bank, hi_addr);
  if (so2 >= 0) {
    c->sram[so2] = hi;
    cpu->open_bus = hi;
  } else {
    bus_write8(cpu, bank, hi_addr, hi);
  }
}

namespace {

// On LoROM and HiROM boards whether an address reads ROM, and where, is the
// same for every byte of an 8 KiB page (all the map's boundaries are 8 KiB
// aligned and the ROM buffer is a power of two of at least that size), so the
// answer for the last ROM page read is kept. It belongs to one board layout: any
// change of the cart, its ROM or its SRAM looks the page up again.

uint8_t* rom_area_pointer(Cart* c, uint8_t bank, uint16_t addr) {
  bool area = addr >= 0x8000 || ((bank & 0x40) && cart_sram_offset(bank, addr) < 0);
  return area ? cart_rom_pointer(c, bank, addr) : nullptr;
}

uint8_t* rom_fast_pointer(Cart* c, uint8_t bank, uint16_t addr) {
  uint32_t page = (uint32_t)bank << 3 | addr >> 13;
  RomPageCache& k = s_bus.rom_page;
  if (k.page == page && k.cart == c && k.rom == c->rom && k.rom_size == c->rom_size && k.sram == c->sram &&
      k.sram_size == c->sram_size && k.type == c->type)
    return k.base ? k.base + (addr & 0x1FFF) : nullptr;
  uint8_t* p = rom_area_pointer(c, bank, addr);
  bool paged = c->rom_size >= 0x2000 && (c->rom_size & (c->rom_size - 1)) == 0;
  if (!paged) {
    k.page = ~0u;
    return p;
  }
  // Only ROM pages are kept: looking up work RAM, I/O or SRAM between two ROM
  // reads (the floor fetching its caller's code in work RAM while compiled
  // code reads a ROM table) leaves the ROM page in place.
  if (!p) return nullptr;
  k.cart = c;
  k.rom = c->rom;
  k.rom_size = c->rom_size;
  k.sram = c->sram;
  k.sram_size = c->sram_size;
  k.type = c->type;
  k.page = page;
  k.base = p ? p - (addr & 0x1FFF) : nullptr;
  return p;
}

}  // namespace

namespace {

__attribute__((noinline)) bool rom_fast_read_full(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t* out) {
  Cart* c = current_cart();
  if (!c || !g_snes) return false;
  if (c->type == CART_SA1) {
    // Plain ROM of an SA-1 board: the chip's own page table, after its
    // catch-up, with nothing of the full path left out (plain ROM is neither
    // a poll nor outside memory there either).
    uint8_t v;
    if (!cart_sa1_rom_read(c, bank, addr, &v)) return false;
    cpu->open_bus = v;
    if (out) *out = v;
    return true;
  }
  if (c->type != CART_LOROM && c->type != CART_HIROM) return false;
  if (bank == 0x7E || bank == 0x7F) return false;
  uint8_t* p = rom_fast_pointer(c, bank, addr);
  if (!p) return false;
  cart_note_access(c, bank, addr);
  cpu->open_bus = *p;
  if (out) *out = *p;
  return true;
}

__attribute__((noinline)) bool rom_peek_full(uint8_t bank, uint16_t addr, uint8_t* out) {
  Cart* c = current_cart();
  if (!c || (c->type != CART_LOROM && c->type != CART_HIROM)) return false;
  if (bank == 0x7E || bank == 0x7F) return false;
  uint8_t* p = rom_fast_pointer(c, bank, addr);
  if (!p) return false;
  *out = *p;
  return true;
}

}  // namespace

bool bus_rom_fast_read(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t* out) {
  if (g_snes) {
    Cart* c = g_snes->cart;
    if (const uint8_t* p = c ? paced_rom_page_hit(c, bank, addr) : nullptr) {
      cart_note_access(c, bank, addr);
      cpu->open_bus = *p;
      if (out) *out = *p;
      return true;
    }
  }
  return rom_fast_read_full(cpu, bank, addr, out);
}

const uint8_t* bus_rom_page_base(uint8_t bank, uint16_t addr) {
  Cart* c = current_cart();
  if (!c) return nullptr;
  if (const uint8_t* p = paced_rom_page_hit(c, bank, addr)) return p - (addr & 0x1FFF);
  // Work RAM and the system banks below $8000 are no ROM on any board (the
  // interpreter asks here for each page its code enters, work RAM included).
  if ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && addr < 0x8000)) return nullptr;
  if (c->type != CART_LOROM && c->type != CART_HIROM) return nullptr;
  // Only a paged ROM buffer answers alike for the whole page.
  if (c->rom_size < 0x2000 || (c->rom_size & (c->rom_size - 1)) != 0) return nullptr;
  const uint8_t* p = rom_fast_pointer(c, bank, addr);
  return p ? p - (addr & 0x1FFF) : nullptr;
}

bool bus_rom_peek(uint8_t bank, uint16_t addr, uint8_t* out) {
  const Cart* c = current_cart();
  if (const uint8_t* p = c ? paced_rom_page_hit(c, bank, addr) : nullptr) {
    *out = *p;
    return true;
  }
  return rom_peek_full(bank, addr, out);
}

uint8_t* paced_guest_rom_pointer(uint32_t addr24) { return guest_rom_pointer(addr24); }

void set_wram_write_filter(int offset, WramWriteFilterFn fn) {
  g_paced_plain_wram_writes = false;
  s_bus.filter = fn;
  s_bus.filter_offset = fn ? offset : -1;
}

void wram_window_watch_set(WramWindowWatchFn fn) {
  g_paced_plain_wram_writes = false;
  s_diag.window_watch = fn;
}

// ---- Classifiers ----
bool bus_is_io(uint8_t bank, uint16_t addr) { return addr >= 0x2000 && addr <= 0x5FFF && !(bank & 0x40); }

int cart_sram_offset(uint8_t bank, uint16_t addr) {
  Cart* c = current_cart();
  if (!g_snes || !c || c->sram_size == 0 || !c->sram) return -1;
  uint32_t mask = c->sram_size - 1;
  // The cartridge's own LoROM battery RAM rule, which the chip boards built
  // on LoROM keep outside their chip's windows: compiled code and the machine
  // reach the same byte at every bank, $FE and $FF too.
  auto lorom = [&]() -> int { return lorom_sram_mapped(c, bank, addr) ? (int)lorom_sram_index(c, bank, addr) : -1; };
  switch (c->type) {
    case CART_LOROM:
    case CART_CX4:
      return lorom();
    case CART_SDD1:
      // Banks $C0-$FF are the chip's ROM window.
      return bank >= 0xC0 && c->sdd1 ? -1 : lorom();
    case CART_DSP1:
    case CART_DSP1_HIROM:
      if (addr >= 0x6000 && addr <= 0x7FFF && (bank & 0x60) == 0x20) return (int)((addr & 0x1FFF) & mask);
      return c->type == CART_DSP1 ? lorom() : -1;
    case CART_HIROM:
      return hirom_sram_mapped(c, bank, addr) ? (int)hirom_sram_index(c, bank, addr) : -1;
    default:
      return -1;
  }
}

// ---- Write log ----
void wlog_init() {
  if (s_diag.wlog.enabled >= 0) return;
  s_diag.wlog.enabled = 0;
  const char* path = env_raw("LUMENFORGE_WLOG");
  if (path && *path) {
    char* copy = strdup(path);
    s_diag.wlog_path = copy ? copy : path;
    // A log that cannot be opened (or a FIFO nobody reads at its name)
    // leaves the log off, silently.
    s_diag.wlog.file = output_file_open(path);
    if (s_diag.wlog.file) s_diag.wlog.enabled = 1;
  }
  const char* mc = env_raw("LUMENFORGE_WLOG_MAXCALLS");
  // A whole decimal number, else the maximum stays.
  if (long long n = 0; parse_decimal(mc, &n)) s_diag.wlog.max_calls = int(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool wlog_can_arm() {
  if (s_diag.wlog.enabled < 0) wlog_init();
  return s_diag.wlog.enabled == 1 && s_diag.wlog.calls < s_diag.wlog.max_calls;
}

const char* wlog_func_prefix() {
  if (!s_diag.prefix_read) {
    s_diag.prefix_read = true;
    const char* p = env_raw("LUMENFORGE_WLOG_FUNC_PREFIX");
    if (!p || !*p) p = "vram_payload_handler_M";
    // A copy: the environment's text may go with a later change to it.
    char* copy = strdup(p);
    s_diag.wlog.prefix = copy ? copy : p;
    s_diag.wlog.prefix_len = strlen(s_diag.wlog.prefix);
  }
  return s_diag.wlog.prefix;
}

void wlog_call_begin(const char* name) {
  if (s_diag.wlog.calls >= s_diag.wlog.max_calls) {
    s_diag.wlog.armed = false;
    return;
  }
  s_diag.wlog.a = g_cpu.A;
  s_diag.wlog.x = g_cpu.X;
  s_diag.wlog.y = g_cpu.Y;
  s_diag.wlog.m = g_cpu.m & 1;
  s_diag.wlog.xf = g_cpu.x & 1;
  s_diag.wlog.db = g_cpu.DB;
  s_diag.wlog.pb = g_cpu.PB;
  snprintf(s_diag.wlog.name, sizeof s_diag.wlog.name, "%s", name ? name : "?");
  s_diag.wlog.header_pending = true;
  s_diag.wlog.armed = true;
  g_paced_plain_wram_writes = false;
  s_diag.wlog.wrote = false;
}

void wlog_call_end() {
  bool was = s_diag.wlog.armed;
  s_diag.wlog.armed = false;
  s_diag.wlog.header_pending = false;
  if (was && s_diag.wlog.wrote && s_diag.wlog.file) {
    fprintf(s_diag.wlog.file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_diag.wlog.calls, g_cpu.A, g_cpu.X,
            g_cpu.Y, g_cpu.m, g_cpu.x, g_cpu.DB);
    s_diag.wlog.calls++;
    // A write that failed ends the log there, once said: a log cut short
    // would read as whole.
    int err = 0;
    if (!output_file_flush(&s_diag.wlog.file, &err)) {
      output_write_failure_report("[LUMENFORGE_WLOG]", s_diag.wlog_path, err);
      s_diag.wlog.enabled = 0;
    }
  }
  s_diag.wlog.wrote = false;
}

// ---- Address watch ----
void wlog_addr_init() {
  if (s_diag.watch.enabled >= 0) return;
  s_diag.watch.enabled = 0;
  const char* v = env_raw("LUMENFORGE_WLOG_ADDR");
  unsigned lo = 0, hi = 0;
  char path[512] = {0};
  if (v && sscanf(v, "%x:%x:%511[^\n]", &lo, &hi, path) == 3 && path[0]) {
    s_diag.watch.lo = lo;
    s_diag.watch.hi = hi;
    snprintf(s_diag.watch_path, sizeof s_diag.watch_path, "%s", path);
    s_diag.watch.file = output_file_open(s_diag.watch_path);  // off in silence when refused, as above
    if (s_diag.watch.file) {
      setvbuf(s_diag.watch.file, nullptr, _IONBF, 0);
      s_diag.watch.enabled = 1;
      g_paced_plain_wram_writes = false;
    }
  }
  const char* cap = env_raw("LUMENFORGE_WLOG_ADDR_CAP");
  if (cap) s_diag.watch.cap = strtoull(cap, nullptr, 0);  // set replaces the cap, an empty value with 0
  s_diag.watch.state = interp_opt_wlog_state();
  const char* halt = env_raw("LUMENFORGE_WLOG_ADDR_HALT");
  unsigned ho = 0, ht = 0;
  if (halt && sscanf(halt, "%x:%x", &ho, &ht) == 2) {
    s_diag.watch.halt_offset = (long)ho;
    s_diag.watch.halt_threshold = (uint8_t)ht;
  }
}

void wlog_set_halt_dump(void (*fn)(int, FILE*)) { s_diag.halt_dump = fn; }

namespace {
void wlog_addr_line(uint8_t bank, uint16_t addr, uint32_t value, int size, const char* via);
void wlog_addr_halt(uint8_t bank, uint16_t addr, uint32_t value, int size);
}  // namespace

void wlog_addr(uint8_t bank, uint16_t addr, uint32_t value, int size, const char* via) {
  if (addr < s_diag.watch.lo || addr > s_diag.watch.hi) return;
  uint64_t before = s_diag.watch.lines++;
  if (before >= s_diag.watch.cap) return;
  if (!s_diag.watch.lines_lost) wlog_addr_line(bank, addr, value, size, via);
  wlog_addr_halt(bank, addr, value, size);
}

namespace {

void wlog_addr_line(uint8_t bank, uint16_t addr, uint32_t value, int size, const char* via) {
  FILE* f = s_diag.watch.file ? s_diag.watch.file : stderr;
  uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
  fprintf(f, "f%-6d %02X:%04X=%0*X w%d %s%s%s", (int)g_frame, bank, addr, 2 * size, value & mask, size,
          g_current_function ? g_current_function : "?", via ? " via=" : "", via ? via : "");
  if (s_diag.watch.state) {
    CpuState* c = &g_cpu;
    uint16_t d = c->D;
    auto b8 = [&](int o) { return bus_read8(c, 0, (uint16_t)(d + o)); };
    auto b16 = [&](int o) { return bus_read16(c, 0, (uint16_t)(d + o)); };
    // The reads below go through the bus; the guest's open-bus byte is put
    // back after them, so that a watched run sees what an unwatched one sees.
    uint8_t ob = c->open_bus;
    fprintf(f,
            " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X "
            "p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
            c->A, c->X, c->Y, c->S, c->D, c->DB, c->m, c->x, g_interp_pc, b8(0x36), b16(0x34), b16(0x38), b16(0x3C),
            b16(0x3E), b8(0x42), b8(0x46), b8(0x4A), b8(0x4E), b8(0x52), b8(0x53), b16(0x54), b8(0x56), b8(0x57));
    c->open_bus = ob;
  }
  fputc('\n', f);
  if (f != stderr && ferror(f)) {
    // A line that cannot be written ends the watch's lines there, once said.
    int err = 0;
    output_file_close(f, &err);
    output_write_failure_report("[LUMENFORGE_WLOG_ADDR]", s_diag.watch_path, err);
    s_diag.watch.file = nullptr;
    s_diag.watch.lines_lost = true;
  }
}

void wlog_addr_halt(uint8_t bank, uint16_t addr, uint32_t value, int size) {
  if (s_diag.watch.halt_offset >= 0) {
    long wo = wram_offset(bank, addr);
    if (wo < 0) return;
    bool hit = false;
    uint8_t landed = 0;
    if (wo == s_diag.watch.halt_offset) {
      hit = true;
      landed = (uint8_t)value;
    } else if (size == 2 && wo + 1 == s_diag.watch.halt_offset) {
      hit = true;
      landed = (uint8_t)(value >> 8);
    }
    if (hit && landed >= s_diag.watch.halt_threshold) {
      fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
              landed, s_diag.watch.halt_offset, (int)g_frame, g_current_function ? g_current_function : "?", g_interp_pc);
      if (s_diag.halt_dump) s_diag.halt_dump(512, stderr);
      fflush(nullptr);
      exit(42);
    }
  }
}

}  // namespace

void wlog_addr_wram_port(uint32_t wram_offset_value, uint8_t value, const char* via) {
  if (s_diag.watch.enabled < 0) wlog_addr_init();
  if (s_diag.watch.enabled != 1) return;
  wlog_addr((wram_offset_value & 0x10000) ? 0x7F : 0x7E, (uint16_t)wram_offset_value, value, 1, via);
}
