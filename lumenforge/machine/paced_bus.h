// The bus of compiled code: untimed accessors that route an address to work
// RAM, the I/O bridge or the cartridge board, and paced accessors in front of
// them that put the access's bus time on CpuState.master first. Also the bus
// timing table, the two per-instruction hooks, the work-RAM write filter, the
// write log, the address watch (exit 42) and the address classifiers.
#pragma once
#include <cstdint>
#include <cstdio>

#include "lumenforge/machine/cpu_state.h"

typedef void (*InstructionHookFn)(CpuState* cpu);
typedef void (*CycleHookFn)(CpuState* cpu, uint64_t clocks);
typedef uint8_t (*WramWriteFilterFn)(uint32_t offset, uint8_t value);
typedef void (*WramWindowWatchFn)(uint32_t offset, uint32_t pc, uint32_t index);

// ---- Used by every compiled entry ----
uint32_t bus_access_speed(uint32_t addr24);
void recomp_entry_trace(const char* name);
void instruction_boundary_hook(CpuState* cpu);
void add_master_cycles(CpuState* cpu, uint64_t n);
uint8_t paced_read8(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t paced_read16(CpuState* cpu, uint8_t bank, uint16_t addr);
void paced_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
void paced_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);

// ---- Untimed ----
uint8_t bus_read8(CpuState* cpu, uint8_t bank, uint16_t addr);
uint16_t bus_read16(CpuState* cpu, uint8_t bank, uint16_t addr);
void bus_write8(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t value);
void bus_write16(CpuState* cpu, uint8_t bank, uint16_t addr, uint16_t value);
bool bus_rom_fast_read(CpuState* cpu, uint8_t bank, uint16_t addr, uint8_t* out);
// The ROM byte at bank:addr on a LoROM or HiROM board, without touching the
// bus (no open bus, no access note); false where the address is not plain ROM.
bool bus_rom_peek(uint8_t bank, uint16_t addr, uint8_t* out);
uint8_t* paced_guest_rom_pointer(uint32_t addr24);

// ---- Hooks ----
void paced_set_instruction_hook(InstructionHookFn fn);
void paced_set_cycle_hook(CycleHookFn fn);
InstructionHookFn paced_instruction_hook();
CycleHookFn paced_cycle_hook();
void set_wram_write_filter(int offset, WramWriteFilterFn fn);
void wram_window_watch_set(WramWindowWatchFn fn);

// ---- Classifiers ----
bool bus_is_io(uint8_t bank, uint16_t addr);
bool bus_is_apu_port(uint32_t addr24);
bool bus_read_is_pollable(uint32_t addr24);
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
