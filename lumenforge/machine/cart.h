// The cartridge: ROM image (power-of-two buffer, mirrored), battery RAM, board
// mapping and the optional coprocessor; ROM loading with header scoring.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/coprocessor_ops.h"

struct Snes;
struct StateStream;

enum CartType : uint8_t {
  CART_UNKNOWN = 0,
  CART_LOROM = 1,
  CART_HIROM = 2,
  CART_SUPERFX = 3,
  CART_CX4 = 4,
  CART_DSP1 = 5,
  CART_DSP1_HIROM = 6,
  CART_SA1 = 7,
  CART_SDD1 = 8,
};
const char* cart_type_name(int type);  // "unknown", "lorom", "hirom", ...

struct Cart {
  Snes* snes;
  uint8_t type;
  uint8_t* rom;
  uint32_t rom_size;    // buffer size (snes_load makes it a power of two >= 32 KiB)
  uint32_t rom_length;  // loaded length (file less copier header)
  bool rom_odd_size;    // rom_size is not a power of two: ROM addresses wrap by modulo
  uint8_t* sram;
  uint32_t sram_size;
  const uint64_t* clock_source;
  uint32_t cpu_access_address;  // bank << 16 | offset
  GsuState* gsu;
  Cx4* cx4;
  Dsp1* dsp1;
  Sa1* sa1;
  Sdd1* sdd1;
  CoprocessorTable ops;  // the chip's operations, chosen at load
};

struct CartHeader {
  uint8_t kind;  // 0 not parsed, 1 plain, 2 sub-type read, 3 extended
  char name[22];
  uint8_t map_mode;
  uint8_t map_high, map_low;
  uint8_t cart_type;
  uint8_t coproc, chips;
  uint32_t rom_size;   // 1024 << byte
  uint32_t sram_size;  // 1024 << byte (0 when the byte is 22 or more)
  uint8_t rom_size_byte, sram_size_byte;
  uint8_t region, maker, version;
  uint16_t complement, checksum;
  uint16_t reset_vector;
  char maker_code[3];
  char game_code[5];
  uint32_t exp_flash_size, exp_ram_size;
  uint8_t special_version, sub_type;
  uint8_t pal;
  uint8_t map_guess;  // 1 LoROM, 2 HiROM
  int16_t score;
};

// Header places in the file: $7FC0, $81C0 (copier), $FFC0, $101C0 (copier).
extern const uint32_t CART_HEADER_PLACES[4];
// Largest image whose buffer, grown to a power of two in 32 bits, can be made
// (a copier header comes on top of it); snes_load refuses a longer one. The
// 24-bit bus reaches at most the first 16 MiB of any image.
inline constexpr size_t CART_ROM_IMAGE_MAX = size_t(1) << 31;
// Parses and scores the candidate at place (index 0..3); false when the image is
// too short for that place (then the candidate scores -50).
bool cart_parse_header(const uint8_t* image, size_t length, int place_index, CartHeader* out);

// Loads the user's image: 1 loaded, 0 refused (message on stdout).
int snes_load(Snes* snes, const uint8_t* image, size_t length);

Cart* cart_new(Snes* snes);
void cart_free(Cart* cart);
void cart_reset(Cart* cart);
// Copies rom (size bytes; a size that is not a power of two mirrors by
// modulo), allocates zeroed SRAM.
// False when memory could not be had (the cartridge is then empty).
bool cart_load(Cart* cart, int type, const uint8_t* rom, uint32_t size, uint32_t sram_size);

// The LoROM battery RAM: banks $70-$7D and $F0-$FF below $8000, on the LoROM
// board and on the chip boards built on it.
inline bool lorom_sram_mapped(const Cart* c, uint8_t bank, uint16_t offset) {
  return c->sram_size && offset < 0x8000 && ((bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0);
}
inline uint32_t lorom_sram_index(const Cart* c, uint8_t bank, uint16_t offset) {
  return ((uint32_t(bank & 0xF) << 15) | offset) & (c->sram_size - 1);
}
// The HiROM battery RAM: $6000-$7FFF of the banks with bit 6 clear.
inline bool hirom_sram_mapped(const Cart* c, uint8_t bank, uint16_t offset) {
  return c->sram_size && !(bank & 0x40) && offset >= 0x6000 && offset < 0x8000;
}
inline uint32_t hirom_sram_index(const Cart* c, uint8_t bank, uint16_t offset) {
  return (((uint32_t(bank) << 13) & 0xFFFFF) | (offset & 0x1FFF)) & (c->sram_size - 1);
}

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t* cart_rom_pointer(Cart* cart, uint8_t bank, uint16_t offset);
void cart_transfer_state(Cart* cart, StateStream* stream);
void cart_sync_coprocessors(Cart* cart, uint64_t time);
// True when the board carries a chip that cart_sync_coprocessors runs.
inline bool cart_has_coprocessor(const Cart* cart) {
  return cart && (cart->gsu || cart->cx4 || cart->dsp1 || cart->sdd1 || cart->sa1);
}
// The sync after each instruction the interpreter runs: an SA-1 may hold it
// back until the CPU next reaches the chip (every operation of the chip, the
// IRQ line and the state make the held-back catch-ups first); the other chips
// are synced at once.
inline void cart_sync_after_instruction(Cart* cart, uint64_t time) {
  if (cart->type == CART_SA1 && cart->sa1 && cart->ops.sa1.sync_later)
    cart->ops.sa1.sync_later(cart->sa1, cart->cpu_access_address, time);
  else
    cart_sync_coprocessors(cart, time);
}
// Makes the catch-ups a chip held back (cart_sync_after_instruction).
void cart_settle_coprocessors(Cart* cart);
// The attached chip's interrupt line to the CPU (SuperFX IRQ byte, CX4, SA-1).
bool cart_irq_line(Cart* cart);
// False on boards whose chip runs beside the CPU (SuperFX, CX4, SA-1): the
// CPU's polling loops must run there, not be skipped.
bool cart_allows_poll_skip(const Cart* cart);
uint64_t cart_clock_now(Cart* cart);
void cart_set_clock_source(Cart* cart, const uint64_t* clock);
inline void cart_note_access(Cart* cart, uint8_t bank, uint16_t offset) {
  if (cart) cart->cpu_access_address = uint32_t(bank) << 16 | offset;
}
// An SA-1 board's read of a plain ROM byte as cart_read makes it after the
// access is noted (the chip caught up first); false, with nothing done, on
// other boards and for addresses that hold no plain ROM byte.
inline bool cart_sa1_rom_read(Cart* cart, uint8_t bank, uint16_t offset, uint8_t* out) {
  if (cart->type != CART_SA1 || !cart->sa1) return false;
  const uint32_t address = uint32_t(bank) << 16 | offset;
  const uint64_t now = cart->clock_source ? *cart->clock_source : 0;
  if (cart->ops.sa1.rom_read_now) {
    const int v = cart->ops.sa1.rom_read_now(cart->sa1, bank, offset, address, now);
    if (v < 0) return false;
    *out = uint8_t(v);
  } else if (!cart->ops.sa1.rom_read_synced || !cart->ops.sa1.rom_read_synced(cart->sa1, bank, offset, address, now, out)) {
    return false;
  }
  cart->cpu_access_address = address;
  return true;
}

// snes_peek of an address an SA-1 board's cartridge answers (banks $40-$7D and
// $C0-$FF, offsets from $6000 in the others) as snes_read makes it there: the
// cartridge's read with the chip caught up first; false, with nothing done, on
// other boards and addresses.
inline bool cart_sa1_peek(Cart* cart, uint8_t bank, uint16_t offset, uint8_t* out) {
  if (cart->type != CART_SA1 || !cart->sa1 || !cart->ops.sa1.read_synced) return false;
  if ((bank & 0x40) ? (bank & 0xFE) == 0x7E : offset < 0x6000) return false;
  const uint64_t now = cart->clock_source ? *cart->clock_source : 0;
  if (cart->ops.sa1.rom_read_now) {
    const int v = cart->ops.sa1.rom_read_now(cart->sa1, bank, offset, cart->cpu_access_address, now);
    if (v >= 0) {
      *out = uint8_t(v);
      return true;
    }
  }
  *out = cart->ops.sa1.read_synced(cart->sa1, bank, offset, cart->cpu_access_address, now);
  return true;
}

// A LoROM board's ROM address: 32 KB pages from $8000, 4 MB at most.
inline uint32_t cart_lorom_address(uint8_t bank, uint16_t offset) {
  return ((uint32_t(bank) << 15) | (offset & 0x7FFF)) & 0x3FFFFF;
}
// The chip's ROM address behind a SuperFX board's two ROM windows: banks
// $00-$3F and $80-$BF from $8000 (32 KB pages) and banks $40-$5F and $C0-$DF
// (whole); false elsewhere (registers, the chip's RAM, banks $60-$7F).
inline bool cart_gsu_rom_window(uint8_t bank, uint16_t offset, uint32_t* rom_address) {
  if (!(bank & 0x40)) {
    if (offset < 0x8000) return false;
    *rom_address = cart_lorom_address(bank, offset);
    return true;
  }
  if ((bank & 0x7F) >= 0x60) return false;
  *rom_address = uint32_t((bank & 0x7F) - 0x40) << 16 | offset;
  return true;
}
// A SuperFX board's read of its ROM windows as cart_read makes it after the
// access is noted: the chip's view of its ROM, which needs no catch-up;
// false, with nothing done, on other boards and addresses.
inline bool cart_gsu_rom_read(Cart* cart, uint8_t bank, uint16_t offset, uint8_t* out) {
  uint32_t rom_address;
  if (cart->type != CART_SUPERFX || !cart->gsu || !cart_gsu_rom_window(bank, offset, &rom_address)) return false;
  cart_note_access(cart, bank, offset);
  *out = cart->ops.gsu.rom_read(cart->gsu, rom_address);
  return true;
}

// Host pointer for any guest ROM address; never null. An address that maps
// nowhere yields the start of the ROM (a page of zeros when there is none).
uint8_t* guest_rom_pointer(uint32_t address24);
// Counts the off-rails report of guest_rom_pointer as made: later unmapped
// reads print nothing (a refused field has said already that the guest is
// off the rails).
void guest_rom_offrails_mark();
// True when length bytes from the pointer lie inside WRAM or the ROM buffer.
bool guest_pointer_valid(const void* pointer, size_t length);
