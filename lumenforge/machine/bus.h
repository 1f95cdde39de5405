// The machine's 24-bit bus and work RAM: bank/offset decoding to WRAM, the
// B-bus (PPU, APU ports, WRAM data port), CPU registers, DMA registers and the
// cartridge; per-region access speed; side-effect-free peeks.
#pragma once
#include <cstdint>

#include "lumenforge/machine/machine_record.h"  // g_ram: bank $7E at $00000, bank $7F at $10000

struct Snes;

uint8_t snes_read(Snes* snes, uint32_t address24);
void snes_write(Snes* snes, uint32_t address24, uint8_t value);
uint8_t bbus_read(Snes* snes, uint16_t address);
void bbus_write(Snes* snes, uint16_t address, uint8_t value);

// Master clocks (6, 8 or 12) of one bus cycle at bank:offset: work RAM and
// slow ROM 8, the I/O window 6 ($4000-$41FF 12), ROM in banks $80-$FF 6 while
// MEMSEL is set. The interpreter's bus and compiled code time every access
// with it: kept inline.
inline uint32_t snes_access_speed(uint8_t bank, uint16_t offset) {
  if (bank & 0x40) return bank >= 0xC0 && g_machine.console.memsel ? 6 : 8;
  if (offset < 0x2000) return 8;
  if (offset < 0x4000) return 6;
  if (offset < 0x4200) return 12;
  if (offset < 0x6000) return 6;
  if (offset < 0x8000) return 8;
  return bank >= 0x80 && g_machine.console.memsel ? 6 : 8;
}
// Reads without I/O side effects ($2000-$5FFF of the system banks read 0).
uint8_t snes_peek(uint8_t bank, uint16_t offset);
// snes_peek as a coprocessor board's interpreter loop makes it: an SA-1
// board's cartridge answers directly (cart_sa1_peek), the rest as snes_peek.
uint8_t snes_peek_chip_board(uint8_t bank, uint16_t offset);
uint16_t snes_peek16(uint8_t bank, uint16_t offset);  // offset+1 wraps in the bank
// Master clocks of the final bus cycle of the instruction at pc24.
uint32_t snes_last_access_speed(uint32_t pc24, uint32_t next_pc24);

// MEMSEL ($420D bit 0): FastROM in banks $80-$FF.
bool snes_memsel();
void snes_set_memsel(bool on);
