// I/O bridges of the compiled code: byte/word reads and writes of I/O space that
// catch the machine up to the CPU's clock first, route the register to its
// owner and keep the CPU-APU ports in step; host pointers for guest addresses.
#pragma once
#include <cstdint>

#include "lumenforge/machine/machine_record.h"

struct Snes;

// Counters and marks (kept in machine snapshots; IoBridgeCounters:
// hardware_record.h).
inline constexpr IoBridgeCounters& g_io_counters = g_machine.io.counters;

uint8_t io_read(uint16_t offset, uint8_t open_bus);
uint8_t io_read_open_bus(uint16_t offset);
uint16_t io_read16(uint16_t offset);
void io_write(uint16_t offset, uint8_t value);
// For $2118 with LUMENFORGE_VRAM_WORD_SHORTCUT set to "1" (read once) the
// word goes to VRAM in one step (ppu_vram_word_write, which keeps the byte
// pair where VMAIN increments after the low byte); otherwise $2118 then $2119
// as two byte writes.
void io_write16(uint16_t offset, uint16_t value);
bool io_vram_word_shortcut();
// io_write of a PPU register ($2100-$213F).
void io_write_ppu(uint16_t offset, uint8_t value);
// Forgets the once-read switches of the bridge (tests).
void io_bridge_options_forget();

uint8_t* guest_host_pointer(uint32_t address24);
uint8_t* guest_indexed_pointer(uint32_t base24, uint16_t index);

void apu_port_write(uint16_t address, uint8_t value);
void apu_port_sync();
void apu_port_sync_at(uint16_t address);
void apu_settle();
void apu_port_log(uint16_t address, char kind, uint8_t value);
// The APU port address being synchronised (0 when none).
uint16_t apu_port_sync_address();

int unreachable_report();
bool unreachable_reported();
