// The SA-1: a second 65816 on the cartridge with 2 KiB of I-RAM, BW-RAM, a ROM
// memory controller, DMA with two character conversions, an arithmetic unit, a
// variable-length bit reader, H/V timers and interrupts both ways.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;
struct InterpCpu;

// The 128-byte register block, saved whole; one-bit fields hold 0 or 1.
struct Sa1Regs {
  uint8_t ccnt_irq, ccnt_wait, ccnt_reset, ccnt_nmi, ccnt_message;  // 0-4
  uint8_t sie_irq, sie_chdma;                                         // 5-6
  uint8_t nmi_delivered;  // 7: the NMI of the current CFR bit 4 setting was taken
  uint16_t crv, cnv, civ;                                             // 8-13
  uint8_t scnt_irq, scnt_irq_vector, scnt_nmi_vector, scnt_message;   // 14-17
  uint8_t cie_irq, cie_timer, cie_dma, cie_nmi;                       // 18-21
  uint16_t snv, siv;                                                  // 22-25
  uint8_t tmc_linear, tmc_ven, tmc_hen;                               // 26-28
  uint8_t reserved29;
  uint16_t hcnt, vcnt;           // 30-33
  uint8_t mmc_bit7[4];           // 34-37
  uint8_t mmc_bank[4];           // 38-41
  uint8_t bmaps, bmap_bitmap, bmap;  // 42-44
  uint8_t sbwe, cbwe, bwpa;      // 45-47
  uint8_t siwp, ciwp;            // 48-49
  uint8_t dma_enable, dma_priority, dma_chardma, dma_type1, dma_dest, dma_source;  // 50-55
  uint8_t cdma_end, cdma_width, cdma_depth;  // 56-58
  uint8_t reserved59;
  uint32_t sda, dda;  // 60-67
  uint16_t dtc;       // 68-69
  uint8_t bbf;        // 70
  uint8_t brf[16];    // 71-86
  uint8_t mcnt_sum, mcnt_div;  // 87-88
  uint8_t reserved89;
  int16_t ma;   // 90
  uint16_t mb;  // 92
  uint16_t reserved94;
  uint64_t mr;  // 96
  uint8_t of;   // 104
  uint8_t vbd_auto, vbd_length, vbd_offset;  // 105-107
  uint32_t vda;                              // 108
  uint8_t sfr_irq, sfr_chdma;                // 112-113
  uint8_t cfr_irq, cfr_timer, cfr_dma, cfr_nmi;  // 114-117
  uint16_t hcr, vcr;                             // 118-121
  uint8_t reserved122[6];
};
static_assert(sizeof(Sa1Regs) == 128, "SA-1 register block is 128 bytes");
static_assert(offsetof(Sa1Regs, crv) == 8 && offsetof(Sa1Regs, hcnt) == 30 && offsetof(Sa1Regs, sda) == 60 &&
                  offsetof(Sa1Regs, brf) == 71 && offsetof(Sa1Regs, ma) == 90 && offsetof(Sa1Regs, mr) == 96 &&
                  offsetof(Sa1Regs, vda) == 108 && offsetof(Sa1Regs, hcr) == 118,
              "SA-1 register block layout");

struct Sa1PcHookEvent {
  uint32_t pc24;
  uint64_t clock;
  uint8_t* iram;
  uint8_t* bwram;
  uint64_t iram_size;
  uint64_t bwram_size;
  uint16_t x;
};
using Sa1PcHook = void (*)(void* user, const Sa1PcHookEvent* event);

// A catch-up the SA-1 holds back (never saved): the run to target with the
// SNES CPU's access address noted, then, when last_bus is not -1, the bus
// value a CPU read left there.
struct Sa1Owed {
  uint64_t target;
  uint32_t cpu_address;
  int32_t last_bus;
};
constexpr int SA1_OWED_MAX = 64;

struct Sa1 {
  uint8_t* rom;
  uint32_t rom_size;
  uint8_t* bwram;
  uint32_t bwram_size;
  uint8_t iram[2048];
  InterpCpu* core;
  Sa1Regs reg;
  uint64_t clock;
  uint64_t instructions;
  uint32_t timer_h;
  uint16_t timer_v;
  uint8_t type2_row;
  uint8_t type1_active;
  uint8_t last_bus;
  uint8_t taking;  // 0 none, 1 NMI, 2 IRQ
  uint32_t extra_cycles;
  uint32_t cpu_address;
  Sa1PcHook hook;
  void* hook_user;
  uint32_t hook_addresses[4];
  int hook_count;
  // Derived, never saved: the ROM bytes behind each 4 KiB page of the 24-bit
  // space as the ROM controller maps them now (null where a read is not a
  // plain ROM byte), and the controller setting they were built for.
  uint8_t* rom_pages[4096];
  uint64_t rom_pages_key;
  // Derived from cpu_address: the SNES CPU is on the ROM bus (its access is
  // in the ROM area), so the SA-1's own ROM accesses wait a cycle.
  uint8_t cpu_on_rom;
  // Never saved: set by the SA-1's own writes that can make an interrupt
  // source active or change the timers' mode (CIE, CIC, TMC, a DMA's end), so
  // the catch-up's quiet loop hands the next step back to the full one.
  uint8_t quiet_break;
  // Never saved: the catch-ups held back since the last operation that can
  // see or change the chip (sa1_sync_later, sa1_rom_read_now), in order, and
  // the access address the newest note gave. Every other operation makes
  // them first (sa1_settle).
  int owed_count;
  uint32_t owed_cpu_address;
  Sa1Owed owed[SA1_OWED_MAX];
};

// The ROM area: offsets from $8000 in banks with bit 6 clear, and banks $C0-$FF.
inline bool sa1_rom_area(uint32_t address24) {
  const uint8_t bank = uint8_t(address24 >> 16);
  return ((address24 & 0xFFFF) >= 0x8000 && !(bank & 0x40)) || bank >= 0xC0;
}
inline void sa1_set_cpu_address(Sa1* s, uint32_t address24) {
  s->cpu_address = address24 & 0xFFFFFF;
  s->cpu_on_rom = sa1_rom_area(s->cpu_address);
}

constexpr size_t SA1_STATE_BYTES = 2238;

Sa1* sa1_new(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
void sa1_free(Sa1* sa1);
void sa1_reset(Sa1* sa1);
void sa1_note_cpu_address(Sa1* sa1, uint32_t address24);
void sa1_run_to(Sa1* sa1, uint64_t master_cycle);
// The catch-up proper, for a chip that owes time (its clock below the target).
void sa1_run_owed(Sa1* sa1, uint64_t master_cycle);
inline void sa1_catch_up(Sa1* sa1, uint64_t master_cycle) {
  if (sa1->clock < master_cycle) sa1_run_owed(sa1, master_cycle);
}
bool sa1_irq_line(Sa1* sa1);
void sa1_transfer_state(Sa1* sa1, StateStream* stream);
// True when the chip's clock (loaded from a state) lies further than slack
// from the CPU's master clock: its next catch-up would run the whole gap.
bool sa1_clock_outside(Sa1* sa1, uint64_t cpu_master, uint64_t slack);
uint64_t sa1_clock(Sa1* sa1);
uint64_t sa1_instruction_count(Sa1* sa1);
int sa1_set_pc_hooks(Sa1* sa1, const uint32_t* addresses, int count, Sa1PcHook callback, void* user);

// SNES side.
uint8_t sa1_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_write(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t* sa1_rom_pointer(Sa1* sa1, uint8_t bank, uint16_t offset);
// The SNES CPU's accesses as the cartridge front end makes them: the CPU's
// access address noted, the catch-up to the master cycle, then the access.
uint8_t sa1_read_synced(Sa1* sa1, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t master_cycle);
void sa1_write_synced(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value, uint32_t cpu_address,
                      uint64_t master_cycle);
// sa1_read_synced for an address that holds a plain ROM byte (the bulk of the
// SNES CPU's reads); false, with nothing done, for any other address.
bool sa1_rom_read_synced(Sa1* sa1, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t master_cycle,
                         uint8_t* out);
// sa1_note_cpu_address then sa1_run_to.
void sa1_sync(Sa1* sa1, uint32_t cpu_address, uint64_t master_cycle);
// sa1_sync, which the chip may hold back until the next operation that can
// see or change it: the CPU can observe the SA-1 only through the chip's
// operations (its reads and writes, the IRQ line, state, pointers), each of
// which makes the held-back catch-ups first, in order, exactly as they would
// have run. A plain ROM read (sa1_rom_read_now) changes nothing but the note
// and the bus value, which are held back with them.
void sa1_sync_later(Sa1* sa1, uint32_t cpu_address, uint64_t master_cycle);
// False while the interpreter's cost records are on (their order with the
// CPU's records stays as immediate catch-ups make it) or a PC hook is set (the
// hook runs inside the CPU's instruction).
bool sa1_may_hold_back(const Sa1* sa1);
// Makes the held-back catch-ups (nothing when there are none).
void sa1_settle_owed(Sa1* sa1);
inline void sa1_settle(Sa1* sa1) {
  if (sa1 && sa1->owed_count) sa1_settle_owed(sa1);
}
// sa1_read_synced for an address that holds a plain ROM byte, with any
// SNES CPU access address: the byte, or -1, with nothing done, for any other
// address.
int sa1_rom_read_now(Sa1* sa1, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t master_cycle);

// SA-1 side (the core's bus).
uint8_t sa1_bus_read(void* sa1, uint32_t address24);
void sa1_bus_write(void* sa1, uint32_t address24, uint8_t value);

// Shared pieces (sa1_units.cpp).
uint32_t sa1_wrap(uint32_t offset, uint32_t size);
uint8_t sa1_bwram_read(Sa1* s, uint32_t offset);
void sa1_bwram_write(Sa1* s, uint32_t offset, uint8_t value);
bool sa1_bwram_writable(const Sa1* s, uint32_t offset);
uint8_t sa1_bitmap_read(Sa1* s, uint32_t pixel);
void sa1_bitmap_write(Sa1* s, uint32_t pixel, uint8_t value);
// Mapped ROM byte for a ROM address; false when the address is not ROM.
bool sa1_rom_offset(const Sa1* s, uint8_t bank, uint16_t offset, uint32_t* rom_offset);
bool sa1_vector_override(const Sa1* s, uint8_t bank, uint16_t offset, uint8_t* value);
// The controller setting the page table depends on: MMC bit 7 and bank of C-F.
inline uint64_t sa1_rom_pages_key(const Sa1* s) {
  uint64_t k;
  static_assert(offsetof(Sa1Regs, mmc_bank) == offsetof(Sa1Regs, mmc_bit7) + 4, "MMC bytes are adjacent");
  __builtin_memcpy(&k, s->reg.mmc_bit7, sizeof k);
  return k | 1;  // never 0, the key of a table not built yet
}
void sa1_rom_pages_build(Sa1* s);
// The plain ROM bytes of the page holding address24, or null where the read
// takes the full path (registers, RAM, the vector pages of banks $00/$80).
inline void sa1_rom_pages_ready(Sa1* s) {
  if (__builtin_expect(s->rom_pages_key != sa1_rom_pages_key(s), 0)) sa1_rom_pages_build(s);
}
inline uint8_t* sa1_rom_page(Sa1* s, uint32_t address24) {
  sa1_rom_pages_ready(s);
  return s->rom_pages[(address24 >> 12) & 0xFFF];
}
uint8_t sa1_rom_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t fallback);
void sa1_write_dma_register(Sa1* s, uint16_t address, uint8_t value);
void sa1_dma(Sa1* s);
void sa1_type1_convert(Sa1* s, uint32_t offset);
uint8_t sa1_bwram_read_converted(Sa1* s, uint32_t offset);
void sa1_type2_convert(Sa1* s);
void sa1_arithmetic(Sa1* s);
uint32_t sa1_bit_reader_peek(Sa1* s);
void sa1_bit_reader_advance(Sa1* s, unsigned length);
void sa1_timers_advance(Sa1* s, uint64_t ticks);
// Sets up a core for the SA-1's program; the interpreter rules of the process apply to it.
void sa1_core_prepare(InterpCpu* core);
