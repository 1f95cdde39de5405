// The interpreter bridge's bus callbacks, the in-instruction access timing,
// the pending-cycle account of the APU catch-up and the "SRBI" snapshot block.
#include "lumenforge/runtime/bridge_bus.h"

#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/cpu/interp_exec.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/runtime/idle_rewrite_replay.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/title_hooks.h"

namespace {

// The poll cache, the handed-over read, the fetch page and the APU deferral:
// the machine's.
constexpr BridgeBusRecord& s_bus = g_machine.runtime.bridge_bus;

// The APU port diagnostics' counts, the deferred settles counted and the
// flush threshold as read from the options: one set per process.
struct BridgeBusDiag {
  uint32_t port_diag_writes = 0;       // "[apu_port] write" lines so far
  uint32_t port_diag_word_writes = 0;  // "[apu_port] writew" lines so far
  uint32_t port_diag_reads = 0;
  uint16_t port_diag_last = 0xFFFF;
  bool port_diag_last_valid = false;
  uint64_t deferred_settles = 0;
  uint64_t flush_threshold = 0;
  bool flush_threshold_read = false;
};
constinit BridgeBusDiag s_diag;

inline uint8_t bank_of(uint32_t a) { return (uint8_t)(a >> 16); }
inline uint16_t off_of(uint32_t a) { return (uint16_t)a; }
inline bool system_bank(uint8_t b) { return b < 0x40 || (b >= 0x80 && b < 0xC0); }

inline uint32_t access_time(uint32_t a) { return bus_access_speed(a & 0xFFFFFF); }

// A word access (low, then high = low + 1) inside an instruction, the
// bytes' access times sl and sh: both bytes' time and transfers, and the
// place of each byte inside the instruction.
__attribute__((always_inline)) inline void account_word_of(uint32_t low, uint32_t sl, uint32_t sh) {
  g_bridge_bus.bus_transfers += 2;
  g_bridge_bus.bus_master += sl + sh;
  g_bridge_bus.timing_addr = off_of(low);
  const uint64_t t = g_bridge_bus.bus_master + 2 - sl - sh;
  g_bridge_bus.timing_first = (uint32_t)t;
  g_bridge_bus.timing_second = (uint32_t)(t + sl);
}
// The same anywhere, each access time looked up once.
inline void account_word(uint32_t low, uint32_t high) {
  if (!g_bridge_bus.in_instruction) {
    g_bridge_bus.timing_addr = 0;
    return;
  }
  const uint32_t sl = access_time(low), sh = access_time(high);
  account_word_of(low, sl, sh);
}

// A one-byte access: its time and transfer and its place inside the
// instruction, with the access time looked up once.
// (s: the access time where the caller knows it already.)
__attribute__((always_inline)) inline void account_byte_of(uint32_t address, uint32_t s) {
  if (!g_bridge_bus.in_instruction) {
    g_bridge_bus.timing_addr = 0;
    return;
  }
  g_bridge_bus.bus_transfers++;
  g_bridge_bus.bus_master += s;
  g_bridge_bus.timing_addr = off_of(address);
  uint64_t t = g_bridge_bus.bus_master + 2 - s;
  g_bridge_bus.timing_first = (uint32_t)t;
  g_bridge_bus.timing_second = (uint32_t)(t + s);
}
// The same for a byte of work RAM or plain ROM: its time and transfer only.
// The place inside the instruction is read (interp_access_time_offset, the
// idle detectors' live reads) by the registers an access reaches, and each
// access that can reach one (every way but these short ones) notes its own
// place first; a memory byte's place is never read.
__attribute__((always_inline)) inline void account_memory_byte(uint32_t s) {
  if (!g_bridge_bus.in_instruction) {
    g_bridge_bus.timing_addr = 0;
    return;
  }
  g_bridge_bus.bus_transfers++;
  g_bridge_bus.bus_master += s;
}
// A byte of the instruction's page (which is set only inside an instruction,
// bridge_bus_instruction_begin to _end): its time and transfer, and the
// board's note of the address.
__attribute__((always_inline)) inline void account_page_byte(uint8_t bank, uint16_t offset) {
  g_bridge_bus.bus_transfers++;
  g_bridge_bus.bus_master += s_bus.fetch_page.speed;
  s_bus.fetch_page.cart->cpu_access_address = uint32_t(bank) << 16 | offset;
}
__attribute__((always_inline)) inline void account_byte(uint32_t address) {
  if (!g_bridge_bus.in_instruction) {
    g_bridge_bus.timing_addr = 0;
    return;
  }
  account_byte_of(address, access_time(address));
}


bool is_wram(uint32_t a) {
  uint8_t b = bank_of(a);
  return b == 0x7E || b == 0x7F || (system_bank(b) && off_of(a) <= 0x1FFF);
}

bool is_mapped_rom(uint32_t a) {
  Cart* c = g_snes ? g_snes->cart : nullptr;
  if (!c) return false;
  uint8_t b = bank_of(a);
  if (c->type == CART_SDD1 && b >= 0xC0) return false;
  if (is_wram(a)) return false;
  if (system_bank(b) && off_of(a) >= 0x2000 && off_of(a) <= 0x5FFF) return false;
  if (cart_sram_offset(b, off_of(a)) >= 0) return false;
  return cart_rom_pointer(c, b, off_of(a)) != nullptr;
}

inline uint32_t cache_index(uint32_t a) { return (a ^ (a >> 8) ^ (a >> 16)) & 0x3F; }

void cache_update(uint32_t a, uint8_t v) {
  PollCacheEntry& e = s_bus.poll_cache[cache_index(a)];
  if (e.valid && e.address == a && e.value == v) return;
  e.address = a;
  e.value = v;
  e.valid = 1;
  g_bridge_poll.poll_changes++;
}

void port_sync_locked() {
  if (!g_snes || !g_snes->apu) return;
  machine_lock();
  apu_port_sync();
  machine_unlock();
}


inline bool is_hvbjoy(uint32_t a) { return system_bank(bank_of(a)) && off_of(a) == 0x4212; }

// Everything but plain ROM (the access is accounted already).
// Whether an access can look at the APU: an APU port, or a write that starts
// a DMA (which may reach the ports). The other registers are the PPU's, the
// CPU's own and the cartridge's; their beam catch-up inside an instruction
// has nothing to run (the run loop brought the beam to the instruction's
// start), and the APU's deferred cycles wait (bridge_apu_catch_up_deferring).
inline bool apu_visible_access(uint32_t address, bool write) {
  if (!system_bank(bank_of(address))) return false;
  const uint16_t o = off_of(address);
  return (o >= 0x2140 && o <= 0x217F) || (write && o == 0x420B);
}

__attribute__((noinline)) uint8_t read8_other(CpuState* cpu, uint32_t address, bool count_nonmem) {
  if (apu_visible_access(address, false)) bridge_apu_settle_flush();
  // A SuperFX board's ROM is neither a poll, a port nor plain memory (it has
  // no page of its own): only the count of reads outside memory and the
  // cartridge's read are left of the steps below.
  if (address & 0x408000) {
    Cart* c = g_snes ? g_snes->cart : nullptr;
    uint8_t v;
    if (c && cart_gsu_rom_read(c, bank_of(address), off_of(address), &v)) {
      if (count_nonmem) g_bridge_poll.nonmem_reads++;
      cpu->open_bus = v;
      return v;
    }
  }
  if (count_nonmem && !is_wram(address) && !is_mapped_rom(address)) g_bridge_poll.nonmem_reads++;
  bool poll = bus_read_is_pollable(address);
  if (poll) {
    g_bridge_poll.poll_reads++;
    if (!watch_in_list()) g_bridge_poll.poll_reads_unwatched++;
  }
  const bool port = bus_is_apu_port(address);
  if (port) {
    g_bridge_poll.apu_port_reads++;
  } else if (system_bank(bank_of(address))) {
    if (off_of(address) == 0x4210) g_bridge_poll.nmi_flag_reads++;
    else if (off_of(address) == 0x4212) g_bridge_poll.hvbjoy_reads++;
  }
  const bool live = port || is_hvbjoy(address);
  uint8_t v = 0;
  bool served = false;
  if (live && s_bus.hand_over.armed) {
    s_bus.hand_over.armed = false;
    served = s_bus.hand_over.address == address && s_bus.hand_over.master == cpu->master;
    if (served) {
      v = s_bus.hand_over.value;
      cpu->open_bus = v;
    }
  }
  if (!served) {
    if (port) {
      // The catch-up and the port read under one hold of the machine mutex
      // (the inner levels only count).
      machine_lock();
      bridge_apu_catch_up(cpu);
      v = bus_read8(cpu, bank_of(address), off_of(address));
      machine_unlock();
    } else {
      v = bus_read8(cpu, bank_of(address), off_of(address));
    }
  }
  if (live) {
    g_bridge_bus.live_reads++;
    g_bridge_bus.live_addr = address;
    g_bridge_bus.live_value = v;
    g_bridge_bus.live_timing = g_bridge_bus.timing_first;
  }
  if (poll) cache_update(address, v);
  return v;
}

// A work-RAM byte as bus_read8 reads it: the board notes the access, the
// byte becomes the open bus (the paced bus's short read, which has no pace
// log to answer to here).
inline uint8_t wram_byte(CpuState* cpu, uint32_t address, uint32_t offset) {
  paced_note_wram(bank_of(address), off_of(address));
  const uint8_t v = (cpu->ram ? cpu->ram : g_ram)[offset];
  cpu->open_bus = v;
  return v;
}

// Everything but work RAM (its short ways need no call: they stay leaves).
__attribute__((noinline)) uint8_t read8_outside_wram(CpuState* cpu, uint32_t address, bool count_nonmem) {
  account_byte(address);
  // Plain ROM: neither a poll nor outside memory (the fast read serves plain
  // ROM boards only, where no poll address is ROM).
  uint8_t v;
  if ((address & 0x408000) && bus_rom_fast_read(cpu, bank_of(address), off_of(address), &v)) return v;
  // The registers' area of a system bank but its poll addresses other than
  // $3000-$32FF ($2134-$217F with the APU ports, the joypad ports and
  // HVBJOY, where the live and handed-over reads are) and RDNMI (whose reads
  // the NMI-flag wait counts), one call less:
  // read8_other's counts and bus_read8's notes (the board's access address,
  // the I/O count, the closed step gate) around the register's read.
  // $2200-$3FFF of a plain ROM board holds no register, port or coprocessor:
  // the open bus answers there. $3000-$32FF is a poll address.
  const uint16_t o = off_of(address);
  if (o >= 0x2000 && o <= 0x5FFF && system_bank(bank_of(address)) && g_snes) {
    const bool poll = o >= 0x3000 && o <= 0x32FF;
    if (poll || (!bus_read_is_pollable(address) && o != 0x4210)) {
      Cart* c = g_snes->cart;
      if (count_nonmem) g_bridge_poll.nonmem_reads++;
      if (poll) {
        g_bridge_poll.poll_reads++;
        if (!watch_in_list()) g_bridge_poll.poll_reads_unwatched++;
      }
      if (c) cart_note_access(c, bank_of(address), o);
      step_gate_close();
      g_io_counters.io_accesses += 256;
      if (c && (c->type == CART_LOROM || c->type == CART_HIROM) && o >= 0x2200 && o <= 0x3FFF) {
        v = cpu->open_bus;
      } else {
        v = io_read(o, cpu->open_bus);
        cpu->open_bus = v;
      }
      if (poll) cache_update(address, v);
      return v;
    }
  }
  return read8_other(cpu, address, count_nonmem);
}

inline uint8_t read8_impl(CpuState* cpu, uint32_t address, bool count_nonmem) {
  address &= 0xFFFFFF;
  const uint8_t b = bank_of(address);
  // Work RAM, as read8_other reads it (8 clocks): banks $7E/$7F are neither
  // a poll nor outside memory; the low mirror of the system banks is a poll
  // address.
  if ((b & 0xFE) == 0x7E) {
    account_memory_byte(8);
    return wram_byte(cpu, address, address & 0x1FFFF);
  }
  if (system_bank(b) && off_of(address) <= 0x1FFF) {
    account_memory_byte(8);
    g_bridge_poll.poll_reads++;
    if (!watch_in_list()) g_bridge_poll.poll_reads_unwatched++;
    const uint8_t v = wram_byte(cpu, address, off_of(address));
    cache_update(address, v);
    return v;
  }
  return read8_outside_wram(cpu, address, count_nonmem);
}

__attribute__((always_inline)) inline bool word_range(uint32_t low, uint32_t high) {
  low &= 0xFFFFFF;
  high &= 0xFFFFFF;
  if (high != low + 1) return false;
  uint16_t o = off_of(low);
  return system_bank(bank_of(low)) && o >= 0x2000 && o <= 0x5FFE;
}

}  // namespace

uint8_t bridge_read8(CpuState* cpu, uint32_t address) { return read8_impl(cpu, address, true); }
uint8_t bridge_read8_long_way(CpuState* cpu, uint32_t address) {
  address &= 0xFFFFFF;
  account_byte(address);
  return read8_other(cpu, address, true);
}
uint8_t bridge_peek8(CpuState* cpu, uint32_t address) { return read8_impl(cpu, address, false); }

namespace {
__attribute__((noinline)) void write8_long_way(CpuState* cpu, uint32_t address, uint8_t value) {
  if (apu_visible_access(address, true) || (g_title_hooks.wram_write8 && is_wram(address))) bridge_apu_settle_flush();
  uint16_t o = off_of(address);
  bool regdiag = o >= 0x2100 && o <= 0x43FF && interp_opt_regwrite_diag();
  if (regdiag) fprintf(stderr, "[regwrite] -> $%04X = %02X\n", o, value);
  account_byte(address);
  g_bridge_poll.write_count++;
  g_bridge_poll.long_writes++;
  idle_rewrite_bus_write(address, value, false);
  if (bus_is_apu_port(address)) {
    if (interp_opt_apu_port_diag() && s_diag.port_diag_writes < 131072) {
      s_diag.port_diag_writes++;
      fprintf(stderr, "[apu_port] write $%04X=%02X master=%llu\n", o, value, (unsigned long long)cpu->master);
    }
    machine_lock();
    bridge_apu_catch_up(cpu);
    bus_write8(cpu, bank_of(address), o, value);
    port_sync_locked();
    machine_unlock();
  } else {
    bus_write8(cpu, bank_of(address), o, value);
  }
  if (regdiag) fprintf(stderr, "[regwrite]    $%04X done\n", o);
}

__attribute__((always_inline)) inline void write8_wram_first(CpuState* cpu, uint32_t address, uint8_t value) {
  address &= 0xFFFFFF;
  // Work RAM while nothing watches its stores: the store's inline way (no
  // title hook on work-RAM writes, so nothing to settle first; the register
  // diagnostic's offsets only in banks $7E/$7F, which go the long way there).
  const uint16_t wo = off_of(address);
  if ((wo < 0x2100 || wo > 0x43FF) && paced_write8_owed(cpu, bank_of(address), wo, value)) {
    account_memory_byte(8);
    g_bridge_poll.write_count++;
    return;
  }
  write8_long_way(cpu, address, value);
}
}  // namespace
void bridge_write8(CpuState* cpu, uint32_t address, uint8_t value) { write8_wram_first(cpu, address, value); }

namespace {
// bridge_read16 / bridge_write16 past their range test (a word of the
// registers' area, whose bytes the bus reads or writes as one).
__attribute__((noinline)) void read16_in_range(CpuState* cpu, uint32_t low, uint32_t high, uint16_t* out);
__attribute__((noinline)) void write16_in_range(CpuState* cpu, uint32_t low, uint32_t high, uint16_t value);
}  // namespace

bool bridge_read16(CpuState* cpu, uint32_t low, uint32_t high, uint16_t* out) {
  if (!word_range(low, high)) return false;
  read16_in_range(cpu, low, high, out);
  return true;
}

bool bridge_write16(CpuState* cpu, uint32_t low, uint32_t high, uint16_t value, bool high_first) {
  if (high_first || !word_range(low, high)) return false;
  write16_in_range(cpu, low, high, value);
  return true;
}

namespace {
void read16_in_range(CpuState* cpu, uint32_t low, uint32_t high, uint16_t* out) {
  if (apu_visible_access(low, false) || apu_visible_access(high, false)) bridge_apu_settle_flush();
  low &= 0xFFFFFF;
  high &= 0xFFFFFF;
  account_word(low, high);
  g_bridge_poll.nonmem_reads++;
  bool poll_lo = bus_read_is_pollable(low), poll_hi = bus_read_is_pollable(high);
  if (poll_lo || poll_hi) g_bridge_poll.poll_reads++;
  if (bus_is_apu_port(low) || bus_is_apu_port(high)) bridge_apu_catch_up(cpu);
  uint16_t v = bus_read16(cpu, bank_of(low), off_of(low));
  if (off_of(low) == 0x2140 && interp_opt_apu_port_diag() && s_diag.port_diag_reads < 256 &&
      (!s_diag.port_diag_last_valid || v != s_diag.port_diag_last)) {
    s_diag.port_diag_reads++;
    s_diag.port_diag_last = v;
    s_diag.port_diag_last_valid = true;
    fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", v, (unsigned long long)cpu->master,
            (unsigned long long)g_bridge.pending_cycles);
  }
  if (poll_lo) cache_update(low, (uint8_t)v);
  if (poll_hi) cache_update(high, (uint8_t)(v >> 8));
  if (out) *out = v;
}

void write16_in_range(CpuState* cpu, uint32_t low, uint32_t high, uint16_t value) {
  if (apu_visible_access(low, true) || apu_visible_access(high, true)) bridge_apu_settle_flush();
  low &= 0xFFFFFF;
  high &= 0xFFFFFF;
  account_word(low, high);
  g_bridge_poll.write_count++;
  g_bridge_poll.long_writes++;
  idle_rewrite_bus_write(low, value, true);
  bool port = bus_is_apu_port(low) || bus_is_apu_port(high);
  if (port) {
    if (interp_opt_apu_port_diag() && s_diag.port_diag_word_writes < 131072) {
      s_diag.port_diag_word_writes++;
      fprintf(stderr, "[apu_port] writew $%04X=%04X master=%llu\n", off_of(low), value,
              (unsigned long long)cpu->master);
    }
    bridge_apu_catch_up(cpu);
  }
  bus_write16(cpu, bank_of(low), off_of(low), value);
  if (port) port_sync_locked();
}
}  // namespace

void bridge_write_ppu(CpuState* cpu, uint32_t address, uint16_t value, bool wide) {
  // A PPU register ($2100-$2133 of a system bank) is a fast I/O byte.
  constexpr uint32_t kPpuRegisterTime = 6;
  if (!g_bridge_bus.in_instruction) g_bridge_bus.timing_addr = 0;
  else if (wide) account_word_of(address, kPpuRegisterTime, kPpuRegisterTime);
  else account_byte_of(address, kPpuRegisterTime);
  g_bridge_poll.write_count++;
  g_bridge_poll.long_writes++;
  idle_rewrite_bus_write(address, value, wide);
  bus_write_ppu(cpu, bank_of(address), off_of(address), value, wide);
}

namespace {
__attribute__((noinline)) uint8_t read8_cb_other(CpuState* cpu, uint32_t address) {
  return read8_impl(cpu, address, true);
}
// A code byte off the instruction's page: bridge_peek8 (no count of a read
// outside memory: code run from battery RAM or a decompression bank is no
// sign of a poll).
__attribute__((noinline)) uint8_t fetch8_other(CpuState* cpu, uint32_t address) { return bridge_peek8(cpu, address); }
}  // namespace

// The instruction's own ROM page (its opcode's) first: the access's time, the
// byte, the board's access note and the open bus, as account_byte and
// bus_rom_fast_read make them (the page's speed: bridge_bus_fetch_page_take).
namespace {
template <bool kCode = false>
__attribute__((always_inline)) inline uint8_t read8_page_first(CpuState* cpu, uint32_t address) {
  address &= 0xFFFFFF;
  if ((address >> 13) != s_bus.fetch_page.page)
    return kCode ? fetch8_other(cpu, address) : read8_cb_other(cpu, address);
  account_page_byte(bank_of(address), off_of(address));
  const uint8_t v = s_bus.fetch_page.base[address & 0x1FFF];
  cpu->open_bus = v;
  return v;
}
}  // namespace
uint8_t bridge_cb_read8(void* owner, uint32_t address) { return read8_page_first((CpuState*)owner, address); }
uint8_t bridge_cb_fetch8(void* owner, uint32_t address) { return read8_page_first<true>((CpuState*)owner, address); }
void bridge_cb_write8(void* owner, uint32_t address, uint8_t value) { bridge_write8((CpuState*)owner, address, value); }
bool bridge_cb_read16(void* owner, uint32_t low, uint32_t high, uint16_t* out) {
  return bridge_read16((CpuState*)owner, low, high, out);
}
bool bridge_cb_write16(void* owner, uint32_t low, uint32_t high, uint16_t value, bool high_first) {
  return bridge_write16((CpuState*)owner, low, high, value, high_first);
}

namespace {
// The bus of the run loop's own steps: the four callbacks above, called
// directly (an interp_run instance installs all four), the instruction's own
// page read and the work-RAM store in place.
struct BridgeBus {
  static inline __attribute__((always_inline)) uint8_t read8(InterpCpu* c, uint32_t a) {
    return read8_page_first((CpuState*)c->owner, a);
  }
  static inline __attribute__((always_inline)) void write8(InterpCpu* c, uint32_t a, uint8_t v) {
    write8_wram_first((CpuState*)c->owner, a, v);
  }
  // Opcode and operand bytes: the instruction's page, else bridge_peek8.
  static inline __attribute__((always_inline)) uint8_t fetch8(InterpCpu* c, uint32_t a) {
    return read8_page_first<true>((CpuState*)c->owner, a);
  }
  // Both operand bytes in the instruction's page: the two fetches' reads as
  // read8 makes them, one after the other.
  static inline __attribute__((always_inline)) bool fetch16(InterpCpu* c, uint16_t* out) {
    const uint16_t pc = c->PC;
    const uint32_t address = (uint32_t)c->PB << 16 | pc;
    if ((address >> 13) != s_bus.fetch_page.page || (pc & 0x1FFF) == 0x1FFF) return false;
    g_bridge_bus.bus_transfers += 2;
    g_bridge_bus.bus_master += 2 * s_bus.fetch_page.speed;
    s_bus.fetch_page.cart->cpu_access_address = uint32_t(c->PB) << 16 | (uint16_t)(pc + 1);
    const uint8_t lo = s_bus.fetch_page.base[address & 0x1FFF];
    const uint8_t hi = s_bus.fetch_page.base[(address + 1) & 0x1FFF];
    ((CpuState*)c->owner)->open_bus = hi;
    c->PC = (uint16_t)(pc + 2);
    *out = (uint16_t)(lo | hi << 8);
    return true;
  }
  static inline __attribute__((always_inline)) bool has_read16(InterpCpu*) { return true; }
  static inline __attribute__((always_inline)) bool has_write16(InterpCpu*) { return true; }
  // (The range test in place: most words are memory, read or written byte by byte.)
  static inline __attribute__((always_inline)) bool read16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    if (!word_range(lo, hi)) return false;
    read16_in_range((CpuState*)c->owner, lo, hi, out);
    return true;
  }
  static inline __attribute__((always_inline)) bool write16(InterpCpu* c, uint32_t lo, uint32_t hi, uint16_t v,
                                                            bool high_first) {
    if (high_first || !word_range(lo, hi)) return false;
    write16_in_range((CpuState*)c->owner, lo, hi, v);
    return true;
  }
};
}  // namespace

uint32_t bridge_bus_step(InterpCpu* cpu) { return interp_core::Exec<BridgeBus>::step(cpu); }

uint8_t bridge_live_read_again(CpuState* cpu, uint32_t address, uint32_t timing) {
  address &= 0xFFFFFF;
  bridge_apu_settle_flush();
  const bool port = bus_is_apu_port(address);
  // A port's catch-up and read under one hold of the machine mutex.
  if (port) {
    machine_lock();
    bridge_apu_catch_up(cpu);
  }
  // The read's place inside its instruction, as the interpreter notes it.
  const BridgeBusAccount saved = g_bridge_bus;
  g_bridge_bus.in_instruction = true;
  g_bridge_bus.timing_addr = off_of(address);
  g_bridge_bus.timing_first = timing;
  g_bridge_bus.timing_second = timing + access_time(address);
  const uint8_t v = bus_read8(cpu, bank_of(address), off_of(address));
  g_bridge_bus = saved;
  if (port) machine_unlock();
  return v;
}

void bridge_live_read_count(uint32_t address, uint8_t value, uint64_t times) {
  address &= 0xFFFFFF;
  g_bridge_poll.nonmem_reads += times;
  g_bridge_poll.poll_reads += times;
  if (!watch_in_list()) g_bridge_poll.poll_reads_unwatched += times;
  if (bus_is_apu_port(address)) g_bridge_poll.apu_port_reads += times;
  else g_bridge_poll.hvbjoy_reads += times;
  cache_update(address, value);
}

void bridge_live_read_hand_over(uint32_t address, uint8_t value, uint64_t master) {
  s_bus.hand_over = {true, address & 0xFFFFFF, value, master};
}

uint32_t interp_access_time_offset(uint32_t address, uint32_t fallback) {
  if (!g_bridge_bus.in_instruction || g_bridge_bus.timing_addr == 0) return fallback;
  uint16_t o = off_of(address);
  if (o == g_bridge_bus.timing_addr) return g_bridge_bus.timing_first;
  if (o == (uint16_t)(g_bridge_bus.timing_addr + 1)) return g_bridge_bus.timing_second;
  return fallback;
}

uint64_t bridge_apu_flush_threshold() {
  long t = interp_opt_apu_flush_thresh();
  return t < 0 ? 0 : (uint64_t)t;
}

namespace {
inline uint64_t flush_threshold() {
  if (__builtin_expect(!s_diag.flush_threshold_read, 0)) bridge_flush_threshold_refresh();
  return s_diag.flush_threshold;
}
}  // namespace

void bridge_flush_threshold_refresh() {
  s_diag.flush_threshold = bridge_apu_flush_threshold();
  s_diag.flush_threshold_read = true;
  // (The step gate keeps the flush point it found when it opened.)
  step_gate_close();
}

namespace {
// Deferred cycles are run once this many are owed (the S-DSP makes a sample
// every 32).
constexpr uint64_t kDeferredRunAt = 2048;

// What both forms in which a catch-up's settle may be deferred ask: the
// machine's APU (the one the CPU's timing refers to, unless a test or tool
// bound another), no SA-1, no CPU write queued, no step budget, no port log.
inline bool deferral_plain(const Snes* s) {
  const Apu* apu = s->apu;
  const Apu* bound = g_machine.apu_clock.bound_apu;
  if (!apu || (bound && bound != apu)) return false;
  const Cart* c = s->cart;
  if (c && c->type == CART_SA1) return false;
  return apu->port_queue.read_index == apu->port_queue.write_index && !step_budget_active() &&
         !apu_port_log_enabled();
}

// The form in which a catch-up's settle may be deferred in a frame (see the
// header).
inline bool settle_deferrable(const Snes* s) {
  if (!deferral_plain(s)) return false;
  // With the share scaled to the frame's length and the bases set, a
  // catch-up is the port synchronisation alone (no settle). Without the
  // bases it is the settle and a port synchronisation that runs nothing,
  // whatever the share, and neither reads the frame position. (The bases
  // are set only by a port write, which runs the deferred cycles first.)
  bool scaling;
  return apu_frame_guest_clock_plain(&scaling) && !(scaling && s->apu->bases_valid);
}
}  // namespace

uint64_t bridge_apu_deferred_settles() { return s_diag.deferred_settles; }

void bridge_apu_deferral_enable(bool on) {
  bridge_apu_settle_flush();
  s_bus.deferral_on = on;
}

// The settles' cycles as snes_apu_settle runs them (the CPU's thread produces).
void bridge_apu_settle_flush_slow() {
  machine_lock();
  const uint64_t n = s_bus.apu_deferred;
  s_bus.apu_deferred = 0;
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  if (apu && n) {
    const int tag = audio_stats_swap_producer(1);
    apu_run_cycles(apu, n);
    if (tag != 1) audio_stats_set_producer(tag);
  }
  machine_unlock();
}

namespace {
void catch_up(CpuState* cpu, bool noapu);

// A deferring catch-up in the deferrable form, with cycles pending, first
// step: the settle (snes_apu_settle), what is owed and its whole cycles
// counted, which it returns. (The CPU's thread alone keeps these.)
inline uint64_t settle_deferred(Snes* s) {
  s->apu_owed_cycles += snes_apu_owed_for(g_bridge.pending_cycles);
  g_bridge.pending_cycles = 0;
  const uint64_t whole = snes_apu_settle_take(&s->apu_owed_cycles);
  if (whole) {
    s_bus.apu_deferred += whole;
    snes_apu_settles_count(1, whole);
  }
  return whole;
}

// ... then the port synchronisation (apu_port_sync in a frame), settled when
// the APU, with the deferred cycles run, stands at or past the catch-up
// target (apu_catch_up_settled, whose queue condition holds with the queue
// empty); without the bases (no CPU write has reached the APU yet) it is.
// A settled one leaves the deferred cycles waiting up to kDeferredRunAt.
// (The form asks for the plain frame position, which only reads the clock.)
inline void settled_deferred(uint64_t whole) {
  if (whole) s_diag.deferred_settles++;
  if (s_bus.apu_deferred >= kDeferredRunAt) bridge_apu_settle_flush_slow();
}
inline void sync_deferred(Apu* apu, uint64_t whole) {
  if (apu->bases_valid) {
    machine_lock();
    const uint64_t position = apu_frame_position();
    if (int64_t(position) >= apu->cpu_base) {
      const int64_t mapped = int64_t(position) + apu->apu_base - apu->cpu_base;
      uint64_t target = mapped > 0 ? uint64_t(mapped) : 0;
      if (apu->latest_event_time > target) target = apu->latest_event_time;
      if (apu->cycle_counter + s_bus.apu_deferred < target) {
        bridge_apu_settle_flush_slow();
        apu_port_sync();
        machine_unlock();
        return;
      }
      apu->catch_up_target = target;
      apu->catching_up = 0;
      apu->stopped = 0;
    }
    machine_unlock();
  }
  settled_deferred(whole);
}

__attribute__((noinline)) void sync_deferred_out_of_line(Apu* apu, uint64_t whole) { sync_deferred(apu, whole); }

// Outside a frame, in the guest-clock form, while the interpreter runs, a
// catch-up is the settle alone: catch_up leaves the port synchronisation out
// there (it would be apu_settle, which credits nothing while the interpreter
// runs, and a second settle with less than a cycle owed), so it reads neither
// the frame position nor the ports, and its whole cycles can be counted and
// run later just as in a frame. While compiled code runs (a bounce included)
// the synchronisation is made, and apu_settle's wall-clock credit looks at
// the S-DSP ring's write index, which stands elsewhere while the cycles wait:
// not deferrable there. With the timing bases
// set the frame form's catch-up (which a later catch-up takes while cycles
// wait) would read the frame position: not deferred either (the bases are
// set only by a port write, which runs the deferred cycles first).
inline bool settle_deferrable_outside_frame(const Snes* s) {
  return deferral_plain(s) && !s->apu->bases_valid && !apu_master_clock_mode() && machine_interpreter_running();
}

// A deferring catch-up with no cycles deferred: the form is asked for; with
// outside, the form outside a frame too (compiled code's boundary flush).
// (On the machine's own CPU record, whose clock the registers' beam
// catch-ups read.)
template <bool kOutside>
__attribute__((noinline)) void catch_up_deferring_asking(CpuState* cpu, Snes* s) {
  if (!s_bus.deferral_on || g_bridge.pending_cycles == 0 || !s || cpu != &g_cpu) {
    bridge_apu_catch_up(cpu);
    return;
  }
  const bool noapu = interp_opt_noapu();
  if (!noapu && settle_deferrable(s)) {
    const uint64_t whole = settle_deferred(s);
    sync_deferred(s->apu, whole);
    return;
  }
  if (kOutside && !noapu && !frame_in_progress() && settle_deferrable_outside_frame(s)) {
    settled_deferred(settle_deferred(s));
    return;
  }
  catch_up(cpu, noapu);
}

}  // namespace

void bridge_apu_catch_up_deferring(CpuState* cpu) {
  Snes* s = g_snes;
  // Cycles deferred and not run: a catch-up since the last run found the
  // deferrable form, and nothing that could leave it has happened since
  // (everything that can flushes first: the ports, a DMA, hooks,
  // beam events, the run's end; the options are read once). A catch-up
  // with nothing pending has nothing to settle, and the deferred cycles'
  // run may wait for what looks at the APU. (Cycles deferred outside a
  // frame were deferred without the timing bases, which only a port write,
  // running them first, sets.)
  if (s_bus.apu_deferred != 0 && s && cpu == &g_cpu && !step_budget_active()) {
    if (g_bridge.pending_cycles == 0) return;
    const uint64_t whole = settle_deferred(s);
    Apu* apu = s->apu;
    if (__builtin_expect(apu->bases_valid, 0))
      sync_deferred_out_of_line(apu, whole);
    else
      settled_deferred(whole);
    return;
  }
  catch_up_deferring_asking<false>(cpu, s);
}

namespace {
// In a frame, a catch-up is the port synchronisation alone on a board with
// an SA-1, and with the APU's share scaled to the frame's length once the
// timing bases are set.
inline bool frame_catch_up_is_port_sync(const Snes* s) {
  const Cart* c = s->cart;
  if (c && c->type == CART_SA1) return true;
  return apu_frame_scaling_enabled() && s->apu && s->apu->bases_valid;
}

// The catch-up with no cycles deferred.
inline void catch_up_now(CpuState* cpu, bool noapu) {
  if (noapu) {
    g_bridge.pending_cycles = 0;
    return;
  }
  if (g_bridge.pending_cycles == 0) return;
  if (!g_snes) {
    g_bridge.pending_cycles = 0;
    return;
  }
  machine_lock();
  // (Running the APU changes neither the frame state nor the timing mode.)
  const bool in_frame = frame_in_progress();
  if (in_frame && frame_catch_up_is_port_sync(g_snes)) {
    apu_port_sync();
  } else {
    g_snes->apu_owed_cycles += snes_apu_owed_for(g_bridge.pending_cycles);
    const bool master_clock = apu_master_clock_mode();
    snes_apu_settle_in(g_snes, master_clock);
    // Outside a frame in the guest-clock form the port synchronisation is
    // apu_settle, which credits nothing while the interpreter runs, and the
    // settle once more, which has less than a cycle owed after the one above
    // (a settle caps what is owed at 10,000 cycles and keeps only the
    // fraction, however much was owed): nothing to do then.
    if (in_frame || master_clock || !machine_interpreter_running()) apu_port_sync();
  }
  (void)cpu;
  machine_unlock();
  g_bridge.pending_cycles = 0;
}

// The catch-up with cycles deferred: they run first. Where the catch-up
// settles in the guest-clock form, its settle's whole cycles join them and
// the APU runs both in one go (one run equals the runs it stands for; the
// settle statistics count the settle as snes_apu_settle_in does), then the
// port synchronisation follows as in catch_up_now.
__attribute__((noinline)) void catch_up_deferred_first(CpuState* cpu, bool noapu) {
  Snes* s = g_snes;
  if (!noapu && g_bridge.pending_cycles != 0 && s && s->apu && !apu_master_clock_mode()) {
    machine_lock();
    const bool in_frame = frame_in_progress();
    if (!(in_frame && frame_catch_up_is_port_sync(s))) {
      settle_deferred(s);
      bridge_apu_settle_flush_slow();
      if (in_frame || !machine_interpreter_running()) apu_port_sync();
      machine_unlock();
      return;
    }
    machine_unlock();
  }
  bridge_apu_settle_flush_slow();
  catch_up_now(cpu, noapu);
}

void catch_up(CpuState* cpu, bool noapu) {
  if (__builtin_expect(s_bus.apu_deferred != 0, 0)) {
    catch_up_deferred_first(cpu, noapu);
    return;
  }
  catch_up_now(cpu, noapu);
}
}  // namespace

void bridge_apu_catch_up(CpuState* cpu) { catch_up(cpu, interp_opt_noapu()); }

void bridge_apu_flush_pending(CpuState* cpu) {
  for (int k = 0; k < 64 && g_bridge.pending_cycles > 0; k++) {
    uint64_t chunk = g_bridge.pending_cycles > 188220 ? 188220 : g_bridge.pending_cycles;
    uint64_t rest = g_bridge.pending_cycles - chunk;
    g_bridge.pending_cycles = chunk;
    bridge_apu_catch_up(cpu);
    g_bridge.pending_cycles = rest;
  }
}

void bridge_apu_pass_time(CpuState* cpu, uint64_t clocks) {
  Cart* c = g_snes ? g_snes->cart : nullptr;
  if (!apu_frame_scaling_enabled() && c && c->type == CART_SA1 && frame_in_progress()) return;
  g_bridge.pending_cycles += clocks;
  bridge_apu_flush_pending(cpu);
}

uint64_t* bridge_cycle_sink() {
  // Outside a bridge level, and on an SA-1 board during a frame (whose APU
  // keeps its own time), the clocks are not counted.
  static uint64_t s_uncounted = 0;
  if (g_bridge.depth <= 0 || !g_snes) return &s_uncounted;
  Cart* c = g_snes->cart;
  if (c && c->type == CART_SA1 && !apu_frame_scaling_enabled() && frame_in_progress()) return &s_uncounted;
  return &g_bridge.pending_cycles;
}

void bridge_cycle_hook(CpuState* cpu, uint64_t clocks) {
  (void)cpu;
  *bridge_cycle_sink() += clocks;
}

uint64_t bridge_flush_at() {
  if (g_bridge.depth <= 0 || !g_snes) return 0;
  const uint64_t th = flush_threshold();
  return th > 1 ? th : 1;
}

void bridge_boundary_flush(CpuState* cpu) {
  Snes* s = g_snes;
  snes_catch_up(s, cpu->master);
  // The catch-up of the floor's run loop, which may leave the settle's
  // cycles to the next look at the APU, also outside a frame (cycles
  // deferred there wait in the same way).
  if (s_bus.apu_deferred != 0)
    bridge_apu_catch_up_deferring(cpu);
  else
    catch_up_deferring_asking<true>(cpu, s);
}

void bridge_instruction_hook(CpuState* cpu) {
  if (g_bridge.depth > 0 && g_snes) {
    uint64_t th = flush_threshold();
    if (g_bridge.pending_cycles != 0 && g_bridge.pending_cycles >= th) bridge_boundary_flush(cpu);
  }
  bridge_boundary_note(cpu);
}

void bridge_poll_counters_reset() {
  memset(s_bus.poll_cache, 0, sizeof s_bus.poll_cache);
  g_bridge_poll = {};
}

void bridge_read_block(uint32_t address, uint8_t* buffer512, uint16_t* length_out) {
  uint8_t bank = bank_of(address);
  uint16_t o = off_of(address);
  for (int i = 0; i < 512; i++) buffer512[i] = bus_read8(&g_cpu, bank, (uint16_t)(o + i));
  if (length_out) *length_out = 0;
}

// ---- Snapshot ----
namespace {
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t get64(const uint8_t* p) { return get32(p) | (uint64_t)get32(p + 4) << 32; }
}  // namespace

uint32_t bridge_snapshot_size() { return BRIDGE_SNAPSHOT_BYTES; }

void bridge_snapshot_capture(uint8_t* r) {
  bridge_apu_settle_flush();
  memset(r, 0, BRIDGE_SNAPSHOT_BYTES);
  put32(r, BRIDGE_SNAPSHOT_MAGIC);
  put64(r + 8, g_bridge.pending_cycles);
  put64(r + 16, g_bridge_poll.write_count);
  put64(r + 24, g_bridge_poll.poll_reads);
  put64(r + 32, g_bridge_poll.poll_changes);
  put64(r + 40, g_bridge_bus.bus_master);
  put32(r + 48, g_bridge_bus.bus_transfers);
  put32(r + 52, g_bridge_bus.in_instruction ? 1 : 0);
  put32(r + 56, g_bridge.sched_resume_pc);
  put32(r + 60, g_bridge.wai_flag ? 1 : 0);
  put64(r + 64, g_bridge.deadline);
  for (int i = 0; i < 64; i++) {
    uint8_t* e = r + 72 + i * 8;
    put32(e, s_bus.poll_cache[i].address);
    e[4] = s_bus.poll_cache[i].value;
    e[5] = s_bus.poll_cache[i].valid;
  }
}

bool bridge_snapshot_validate(const uint8_t* r, uint32_t size) {
  if (!r || size != BRIDGE_SNAPSHOT_BYTES) return false;
  if (get32(r) != BRIDGE_SNAPSHOT_MAGIC) return false;
  if (get64(r + 8) >= (1ull << 32)) return false;
  if (get32(r + 48) >= 65536) return false;
  if (get32(r + 52) > 1) return false;
  if (get32(r + 56) > 0xFFFFFF) return false;
  if (get32(r + 60) > 1) return false;
  for (int i = 0; i < 64; i++) {
    const uint8_t* e = r + 72 + i * 8;
    if (e[5] > 1) return false;
    if (e[5] == 1 && get32(e) > 0xFFFFFF) return false;
  }
  return true;
}

void bridge_snapshot_restore(const uint8_t* r) {
  step_gate_close();
  if (!r || get32(r) != BRIDGE_SNAPSHOT_MAGIC) return;
  g_bridge.pending_cycles = get64(r + 8);
  g_bridge_poll.write_count = get64(r + 16);
  g_bridge_poll.long_writes++;  // (the machine may stand elsewhere now)
  g_bridge_poll.poll_reads = get64(r + 24);
  g_bridge_poll.poll_changes = get64(r + 32);
  g_bridge_bus.bus_master = get64(r + 40);
  g_bridge_bus.bus_transfers = get32(r + 48);
  g_bridge_bus.in_instruction = get32(r + 52) != 0;
  uint32_t pc = get32(r + 56);
  if (pc != g_bridge.sched_resume_pc) {
    bridge_resume_ring_write(g_bridge.sched_resume_pc, pc, g_cpu.S, RESUME_ROLLBACK, RESUME_KIND_RESTORE);
    g_bridge.sched_resume_pc = pc;
  }
  g_bridge.wai_flag = get32(r + 60) != 0;
  g_bridge.deadline = get64(r + 64);
  for (int i = 0; i < 64; i++) {
    const uint8_t* e = r + 72 + i * 8;
    s_bus.poll_cache[i].address = get32(e);
    s_bus.poll_cache[i].value = e[4];
    s_bus.poll_cache[i].valid = e[5];
  }
  g_bridge.aot_resume_count = 0;
}
