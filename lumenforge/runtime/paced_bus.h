// The bus of compiled code: untimed accessors that route an address to work
// RAM, the I/O bridge or the cartridge board, and paced accessors in front of
// them that put the access's bus time on CpuState.master first. Also the bus
// timing table, the two per-instruction hooks, the work-RAM write filter, the
// write log, the address watch (exit 42) and the address classifiers.
#pragma once
#include <cstdint>
#include <cstdio>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/runtime/cpu_state.h"

// InstructionHookFn and WramWriteFilterFn are in the runtime record, with the
// hooks of the machine's bus (g_machine.runtime.paced).
typedef void (*WramWindowWatchFn)(uint32_t offset, uint32_t pc, uint32_t index);

// The accessors below run at every data access of compiled code: always
// inline them, however long the compiled entry that calls them is (the
// compiler gives up inlining plain `inline` functions into very long ones).
#define PACED_INLINE inline __attribute__((always_inline))

// ---- Used by every compiled entry ----
// Master clocks of one access at addr24: the machine's table.
inline uint32_t bus_access_speed(uint32_t addr24) {
  return snes_access_speed((uint8_t)(addr24 >> 16), (uint16_t)addr24);
}
// Called in every prologue; does nothing in this system.
inline void recomp_entry_trace(const char* name) { (void)name; }
void instruction_boundary_hook(CpuState* cpu);
// Bus time goes on the master clock, and to the cycle hook (the bridge's
// count of clocks the APU has not seen yet). While the step gate is open the
// hook's answer is known in advance: the clocks go straight to its counter
// (the sink), or nowhere when the hook would not count them.
PACED_INLINE void add_master_cycles(CpuState* cpu, uint64_t n) {
  cpu->master += n;
  if (g_paced_cycle_sink)
    *g_paced_cycle_sink += n;
  else if (g_paced_cycle_hook)
    g_paced_cycle_hook(cpu, n);
}
// The general reads: any address, the pace log included.
uint8_t paced_read8_bus(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t paced_read16_bus(CpuState* cpu, uint8_t bank, uint16_t addr);
// Work-RAM reads, the most frequent access of compiled code, take a short
// way inline: the bus time (8 clocks a byte), the cartridge's note of the
// address, the bytes and the open bus, exactly as the general reads leave
// them. Everything else, and every read while the pace log is on (or not
// yet looked up), goes the general way.
// The pace log's switch (LUMENFORGE_PACELOG): read once, the same for every
// machine.
extern int g_paced_log;  // -1 not looked up yet, 0 off, 1 on
PACED_INLINE long paced_wram_offset(uint8_t bank, uint16_t addr) {
  if (bank == 0x7E) return addr;
  if (bank == 0x7F) return 0x10000L + addr;
  if (!(bank & 0x40) && addr <= 0x1FFF) return addr;
  return -1;
}
// The cartridge's note of the address (cart_note_access).
PACED_INLINE void paced_note_wram(uint8_t bank, uint16_t addr) {
  Cart* c = g_snes ? g_snes->cart : nullptr;
  if (c) c->cpu_access_address = uint32_t(bank) << 16 | addr;
}
// The short ways without their bus time ("owed"): each makes the access
// and answers true where the short way applies, and the caller puts the
// access's bus time (8 clocks a byte) on the master clock before anything
// else can look at it; false: nothing was done, the general way must run.
// Compiled entries use them to add the time of a whole straight run of
// instructions in one step (see recomp_ops.h); the paced accessors below are
// each one short way and its time.
#define PACED_OWED_SHORT_WAYS 1
// The work RAM a read of cpu's takes its bytes from, and the cartridge whose
// note the short ways set (null: none), looked up once by a caller that makes
// many accesses while neither can change (a compiled entry's run: the machine
// and its work RAM stay while guest code runs).
PACED_INLINE const uint8_t* paced_read_ram(const CpuState* cpu) { return cpu->ram ? cpu->ram : g_ram; }
PACED_INLINE Cart* paced_note_cart() { return g_snes ? g_snes->cart : nullptr; }
PACED_INLINE void paced_note_in(Cart* c, uint8_t bank, uint16_t addr) {
  if (c) c->cpu_access_address = uint32_t(bank) << 16 | addr;
}
// The short ways with the work RAM and the cartridge looked up already.
PACED_INLINE bool paced_read8_owed_in(CpuState* cpu, const uint8_t* ram, Cart* cart, uint8_t bank, uint16_t addr,
                                      uint8_t* out) {
  long off = paced_wram_offset(bank, addr);
  if (off < 0 || g_paced_log != 0) return false;
  paced_note_in(cart, bank, addr);
  uint8_t v = ram[off];
  cpu->open_bus = v;
  *out = v;
  return true;
}
PACED_INLINE bool paced_read16_owed_in(CpuState* cpu, const uint8_t* ram, Cart* cart, uint8_t bank, uint16_t addr,
                                       uint16_t* out) {
  long off = paced_wram_offset(bank, addr);
  // A word of the low mirror at $1FFF reads its high byte from $2000.
  if (off < 0 || g_paced_log != 0 || (bank != 0x7E && bank != 0x7F && addr == 0x1FFF)) return false;
  paced_note_in(cart, bank, addr);
  uint8_t lo = ram[off];
  uint8_t hi = ram[(off & 0x10000) | (uint16_t)(off + 1)];
  cpu->open_bus = hi;
  *out = (uint16_t)(lo | hi << 8);
  return true;
}
// The page cache's answer for a LoROM or HiROM board's ROM read outside work
// RAM, when it holds the page (the page of the last ROM byte looked up): the
// byte's pointer, or null (not cached, or not ROM: the full path decides).
PACED_INLINE const uint8_t* paced_rom_page_hit(const Cart* c, uint8_t bank, uint16_t addr) {
  const RomPageCache& k = g_machine.runtime.paced.rom_page;
  if (k.page != ((uint32_t)bank << 3 | addr >> 13) || k.cart != c || !k.base) return nullptr;
  if (k.rom != c->rom || k.rom_size != c->rom_size || k.sram != c->sram || k.sram_size != c->sram_size ||
      k.type != c->type || (c->type != CART_LOROM && c->type != CART_HIROM) || bank == 0x7E || bank == 0x7F)
    return nullptr;
  return k.base + (addr & 0x1FFF);
}
// A cached ROM page lies at $8000 and up of the system banks or in banks
// $40-$7D and $C0-$FF: its bytes take the ROM speed in banks $80 and up
// (MEMSEL), else 8 clocks (bus_access_speed there).
PACED_INLINE uint32_t paced_rom_page_speed(uint8_t bank) { return (bank & 0x80) && g_machine.console.memsel ? 6 : 8; }
// ROM tables read by compiled code take a short way too where the page
// cache holds their page: the cartridge's note of the address, the byte and
// the open bus, as the general read leaves them; the answer is the access's
// bus time, owed by the caller (0: nothing was done, the general way must
// run). A word takes it where both bytes lie in the page (the general word
// read notes the low address and leaves the high byte on the bus).
PACED_INLINE uint32_t paced_rom_read8_owed_in(CpuState* cpu, Cart* cart, uint8_t bank, uint16_t addr, uint8_t* out) {
  const uint8_t* p = cart ? paced_rom_page_hit(cart, bank, addr) : nullptr;
  if (!p || g_paced_log != 0) return 0;
  cart_note_access(cart, bank, addr);
  cpu->open_bus = *p;
  *out = *p;
  return paced_rom_page_speed(bank);
}
PACED_INLINE uint32_t paced_rom_read16_owed_in(CpuState* cpu, Cart* cart, uint8_t bank, uint16_t addr,
                                               uint16_t* out) {
  const uint8_t* p = cart && (addr & 0x1FFF) != 0x1FFF ? paced_rom_page_hit(cart, bank, addr) : nullptr;
  if (!p || g_paced_log != 0) return 0;
  cart_note_access(cart, bank, addr);
  cpu->open_bus = p[1];
  *out = (uint16_t)(p[0] | p[1] << 8);
  return 2 * paced_rom_page_speed(bank);
}
PACED_INLINE bool paced_read8_owed(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t* out) {
  return paced_read8_owed_in(cpu, paced_read_ram(cpu), paced_note_cart(), bank, addr, out);
}
PACED_INLINE bool paced_read16_owed(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t* out) {
  return paced_read16_owed_in(cpu, paced_read_ram(cpu), paced_note_cart(), bank, addr, out);
}
PACED_INLINE uint8_t paced_read8(CpuState* cpu, uint8_t bank, uint16_t addr) {
  uint8_t v;
  if (!paced_read8_owed(cpu, bank, addr, &v)) return paced_read8_bus(cpu, bank, addr);
  add_master_cycles(cpu, 8);
  return v;
}
PACED_INLINE uint16_t paced_read16(CpuState* cpu, uint8_t bank, uint16_t addr) {
  uint16_t v;
  if (!paced_read16_owed(cpu, bank, addr, &v)) return paced_read16_bus(cpu, bank, addr);
  add_master_cycles(cpu, 16);
  return v;
}
// The general byte store: any address, every watch and log.
void paced_write8_bus(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
// Byte stores to work RAM take an inline way while nothing watches them (no
// write filter, window watch, write log or address watch, no title hook on
// work-RAM writes, the pace log off): the bus time, the cartridge's note of
// the address, the open bus and the byte, as the general store leaves them.
// The general store tells whether the next ones may, in one flag
// (g_paced_plain_wram_writes, in the hot state).
// True while a store to work RAM may take the inline way.
PACED_INLINE bool paced_plain_wram_store() { return g_paced_plain_wram_writes; }
// The work RAM stores land in: the general store's (wram_store8's) choice.
PACED_INLINE uint8_t* paced_store_ram() { return g_cpu.ram ? g_cpu.ram : g_ram; }
PACED_INLINE bool paced_write8_owed_in(CpuState* cpu, uint8_t* ram, Cart* cart, uint8_t bank, uint16_t addr,
                                       uint8_t value) {
  long off = paced_wram_offset(bank, addr);
  if (off < 0 || !paced_plain_wram_store()) return false;
  paced_note_in(cart, bank, addr);
  cpu->open_bus = value;
  ram[off] = value;
  return true;
}
PACED_INLINE bool paced_write8_owed(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  return paced_write8_owed_in(cpu, paced_store_ram(), paced_note_cart(), bank, addr, value);
}
PACED_INLINE void paced_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value) {
  if (!paced_write8_owed(cpu, bank, addr, value)) {
    paced_write8_bus(cpu, bank, addr, value);
    return;
  }
  add_master_cycles(cpu, 8);
}
// The general word store: any address, every watch and log.
void paced_write16_bus(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);
// Word stores to work RAM whose high byte follows in the same area (not the
// last byte of bank $7E/$7F or of the low mirror) take the inline way under
// the byte stores' rule (which covers the title hook on word writes): the
// bus time (8 clocks a byte), the cartridge's note of the low address, both
// bytes, and the high byte left on the bus, as the general store leaves them.
PACED_INLINE bool paced_write16_owed_in(CpuState* cpu, uint8_t* ram, Cart* cart, uint8_t bank, uint16_t addr,
                                        uint16_t value) {
  long off = paced_wram_offset(bank, addr);
  bool edge = (bank == 0x7E || bank == 0x7F) ? addr == 0xFFFF : addr == 0x1FFF;
  if (off < 0 || edge || !paced_plain_wram_store()) return false;
  paced_note_in(cart, bank, addr);
  ram[off] = (uint8_t)value;
  ram[off + 1] = (uint8_t)(value >> 8);
  cpu->open_bus = (uint8_t)(value >> 8);
  return true;
}
PACED_INLINE bool paced_write16_owed(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  return paced_write16_owed_in(cpu, paced_store_ram(), paced_note_cart(), bank, addr, value);
}
PACED_INLINE void paced_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value) {
  if (!paced_write16_owed(cpu, bank, addr, value)) {
    paced_write16_bus(cpu, bank, addr, value);
    return;
  }
  add_master_cycles(cpu, 16);
}
// A word whose bytes are not neighbours in one bank (a direct-page or stack
// word at $00:FFFF wraps to $00:0000, a long word at $xx:FFFF goes on in the
// next bank), or a store that writes the high byte first (read-modify-write):
// both bus times go on the clock first, then the two bytes move.
uint16_t paced_read_pair(CpuState* cpu, uint32_t lo24, uint32_t hi24);
void paced_write_pair_bus(CpuState* cpu, uint32_t lo24, uint32_t hi24, uint16_t value, bool high_first);
// Both bytes in work RAM: the two byte stores of the general way, inline
// under the byte stores' rule (8 clocks each, the cartridge's note and the
// bus left by the byte written last).
PACED_INLINE bool paced_write_pair_owed_in(CpuState* cpu, uint8_t* ram, Cart* cart, uint32_t lo24, uint32_t hi24,
                                           uint16_t value, bool high_first) {
  long lo = paced_wram_offset((uint8_t)(lo24 >> 16), (uint16_t)lo24);
  long hi = paced_wram_offset((uint8_t)(hi24 >> 16), (uint16_t)hi24);
  if (lo < 0 || hi < 0 || !paced_plain_wram_store()) return false;
  uint32_t last = high_first ? lo24 : hi24;
  ram[hi] = (uint8_t)(value >> 8);
  ram[lo] = (uint8_t)value;
  paced_note_in(cart, (uint8_t)(last >> 16), (uint16_t)last);
  cpu->open_bus = (uint8_t)(high_first ? value : value >> 8);
  return true;
}
PACED_INLINE bool paced_write_pair_owed(CpuState* cpu, uint32_t lo24, uint32_t hi24, uint16_t value,
                                        bool high_first) {
  return paced_write_pair_owed_in(cpu, paced_store_ram(), paced_note_cart(), lo24, hi24, value, high_first);
}
PACED_INLINE void paced_write_pair(CpuState* cpu, uint32_t lo24, uint32_t hi24, uint16_t value, bool high_first) {
  if (!paced_write_pair_owed(cpu, lo24, hi24, value, high_first)) {
    paced_write_pair_bus(cpu, lo24, hi24, value, high_first);
    return;
  }
  add_master_cycles(cpu, 16);
}

// ---- Untimed ----
uint8_t bus_read8(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t bus_read16(CpuState* cpu, uint8_t bank, uint16_t addr);
void bus_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
void bus_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);
// bus_write8 (or, wide, bus_write16) of PPU registers ($2100-$2133 of a
// system bank, both bytes when wide): the same effects in the same order,
// without the tests for the other areas.
void bus_write_ppu(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value, bool wide);
bool bus_rom_fast_read(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t* out);
// The ROM byte at bank:addr on a LoROM or HiROM board, without touching the
// bus (no open bus, no access note); false where the address is not plain ROM.
bool bus_rom_peek(uint8_t bank, uint16_t addr, uint8_t* out);
// The 8 KiB page of plain ROM that holds bank:addr on a LoROM or HiROM board
// whose ROM buffer is paged: the host byte of the page's first offset (the
// page's bytes follow it), which bus_rom_peek and bus_rom_fast_read answer
// for every address of the page while the board stays as it is; null where
// the address is not such ROM.
const uint8_t* bus_rom_page_base(uint8_t bank, uint16_t addr);
uint8_t* paced_guest_rom_pointer(uint32_t addr24);

// ---- Hooks ----
void paced_set_instruction_hook(InstructionHookFn fn);
void paced_set_cycle_hook(CycleHookFn fn);
InstructionHookFn paced_instruction_hook();
CycleHookFn paced_cycle_hook();
// The one work-RAM write filter (null removes it): every store of this bus to
// the work-RAM offset (compiled code and the interpreter floor) stores the
// byte it returns. The machine's own stores (DMA, WMDATA) do not ask it.
void set_wram_write_filter(int offset, WramWriteFilterFn fn);
void wram_window_watch_set(WramWindowWatchFn fn);

// ---- Classifiers ----
bool bus_is_io(uint8_t bank, uint16_t addr);
// An APU port: $2140-$217F of a bank with bit 6 clear.
inline bool bus_is_apu_port(uint32_t addr24) {
  const uint16_t off = (uint16_t)addr24;
  return off >= 0x2140 && off <= 0x217F && !((addr24 >> 16) & 0x40);
}
// A read whose answer can change while the CPU waits for it (what the idle
// detectors count as a poll): the low work RAM, the PPU's and APU's read
// ports, the coprocessor window, the joypad ports and HVBJOY; in the banks
// with bit 6 set, an S-DD1 board's whole space (its decompression stream).
// (RDNMI and TIMEUP count as reads outside memory.)
inline bool bus_read_is_pollable(uint32_t addr24) {
  const uint16_t off = (uint16_t)addr24;
  if ((addr24 >> 16) & 0x40) {
    const Cart* c = g_snes ? g_snes->cart : nullptr;
    return c && c->type == CART_SDD1;
  }
  return off < 0x2000 || (off >= 0x2134 && off <= 0x217F) || (off >= 0x3000 && off <= 0x32FF) || off == 0x4016 ||
         off == 0x4017 || off == 0x4212;
}
int cart_sram_offset(uint8_t bank, uint16_t addr);

// ---- Write log and address watch ----
void wlog_init();
bool wlog_can_arm();
const char* wlog_func_prefix();
void wlog_call_begin(const char* name);
void wlog_call_end();
void wlog_addr_init();
void wlog_addr(uint8_t bank, uint16_t addr, uint32_t value, int size, const char* via);
void wlog_addr_wram_port(uint32_t wram_offset, uint8_t value, const char* via);
// Post-mortem callback of the address-watch halt (the interpreter's dump).
void wlog_set_halt_dump(void (*fn)(int lines, FILE* f));
