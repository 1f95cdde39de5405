// The CX4: an HG51B processor with 3 KiB of data RAM, a 1,024-entry data ROM,
// a two-page program cache and a DMA unit, loaded and started by the SNES
// through its window at $6000-$7FFF.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

struct Cx4StartRecord {
  uint32_t sequence;
  uint16_t page;
  uint16_t pc;
  uint32_t base;
};

// Called for every data RAM write: instruction bus address (0xFFFFFFFF for the
// SNES), RAM offset, byte index and the value written (the whole RAM data
// register for the chip's writes).
using Cx4RamWatch = void (*)(void* user, uint32_t instruction_address, uint32_t offset, int byte_index,
                             uint32_t value);

constexpr int CX4_START_RING = 4096;
constexpr size_t CX4_STATE_BYTES = 4337;
constexpr uint32_t CX4_CLOCK_HZ = 20000000;

struct Cx4 {
  uint16_t cache[2][256];
  uint32_t data_rom[1024];
  uint8_t ram[3072];
  // Execution registers.
  uint16_t pb;
  uint8_t pc;
  uint8_t n, z, c, v;
  uint8_t irq_flag;
  uint32_t a;
  uint16_t p;
  uint64_t mul;  // 48 bits
  uint32_t mdr, rom_data, ram_data, mar, dpr;
  uint32_t r[16];
  // Control registers.
  uint8_t dma_conflict;
  uint8_t halted;
  uint8_t irq_disable;
  uint8_t r7f52;
  uint8_t vectors[32];  // $7F60-$7F7F
  uint8_t rom_wait, ram_wait;
  uint8_t suspended;
  uint8_t suspend_time;
  uint8_t cache_pending;
  uint8_t page_select;
  uint8_t lock[2];
  uint32_t tag[2];
  uint32_t program_base;
  uint16_t start_page;
  uint8_t start_pc;
  uint8_t dma_pending;
  uint32_t dma_source, dma_dest;
  uint16_t dma_length;
  uint8_t bus_pending, bus_read, bus_write, bus_wait;
  uint32_t bus_address;
  uint32_t stack[8];  // top first
  // Cartridge buffers (borrowed).
  uint8_t* rom;
  uint32_t rom_size;
  uint8_t* cart_ram;
  uint32_t cart_ram_size;
  uint8_t mapping;  // 0: the LoROM map (the one the front end creates); 1: the HiROM map
  uint8_t irq_line;
  uint8_t data_rom_ready;
  // Clock.
  uint64_t last_sync;
  int64_t balance;
  uint32_t remainder;
  uint8_t run_guard;
  // Data RAM watch.
  Cx4RamWatch watch;
  void* watch_user;
  uint32_t instruction_address;
  // Start ring and diagnostics.
  Cx4StartRecord starts[CX4_START_RING];
  uint32_t start_count;
  uint64_t instructions;
  uint64_t rdrom_count;
  uint8_t rdrom_warned;
  uint64_t rdrom_map[16];
  uint64_t rdrom_quarter[4];
  uint16_t rdrom_low, rdrom_high;
  uint8_t rdrom_range_valid;
};

Cx4* cx4_new(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void cx4_free(Cx4* cx4);
void cx4_reset(Cx4* cx4);
void cx4_execute(Cx4* cx4, uint64_t master_cycle);
uint8_t cx4_read(Cx4* cx4, uint16_t address);
void cx4_write(Cx4* cx4, uint16_t address, uint8_t value);
uint8_t* cx4_ram_pointer(Cx4* cx4, uint32_t address24);
bool cx4_busy(Cx4* cx4);
uint8_t cx4_read_vector(Cx4* cx4, uint16_t address);
bool cx4_irq_line(Cx4* cx4);
void cx4_transfer_state(Cx4* cx4, StateStream* stream);
void cx4_transfer_clock(Cx4* cx4, StateStream* stream);
// True when the last synchronised cycle (loaded from a state) lies further
// than slack from the CPU's master clock, the owed cycles beyond slack, or the
// clock remainder past a whole cycle.
bool cx4_clock_outside(Cx4* cx4, uint64_t cpu_master, uint64_t slack);

// Data ROM (cx4_data_rom.cpp).
int cx4_load_firmware(Cx4* cx4, const char* rom_path);
void cx4_synthesize_data_rom(Cx4* cx4);
int cx4_verify_data_rom(Cx4* cx4, const char* path);
void cx4_rdrom(Cx4* cx4, uint32_t index);
bool cx4_data_rom_ready(Cx4* cx4);

// Diagnostics.
void cx4_set_ram_watch(Cx4* cx4, Cx4RamWatch callback, void* user);
void cx4_clear_irq(Cx4* cx4);
uint32_t cx4_start_count(Cx4* cx4);
int cx4_recent_starts(Cx4* cx4, Cx4StartRecord* out, int n);
uint64_t cx4_instruction_count(Cx4* cx4);
uint64_t cx4_rdrom_count(Cx4* cx4);
uint64_t cx4_rdrom_quarter_count(Cx4* cx4, int quarter);
int cx4_rdrom_distinct(Cx4* cx4);
void cx4_rdrom_range(Cx4* cx4, uint16_t* low, uint16_t* high);
bool cx4_dma_conflict(Cx4* cx4);

// The chip's side (cx4.cpp), used by the instruction set.
uint8_t cx4_status(const Cx4* cx4);
uint8_t cx4_bus_read(Cx4* cx4, uint32_t address24);
void cx4_bus_write(Cx4* cx4, uint32_t address24, uint8_t value);
unsigned cx4_bus_wait(const Cx4* cx4, uint32_t address24);
void cx4_step_cycles(Cx4* cx4, int64_t n);
bool cx4_cache_load(Cx4* cx4);
void cx4_pc_advance(Cx4* cx4);
void cx4_halt(Cx4* cx4);
// Data RAM by chip offset (0xC00-0xFFF fold onto 0x800-0xBFF).
uint8_t cx4_ram_byte(const Cx4* cx4, uint32_t offset);
void cx4_ram_store(Cx4* cx4, uint32_t offset, uint8_t value, int byte_index, uint32_t whole);

// HG51B (hg51b.cpp).
void hg51b_execute(Cx4* cx4, uint16_t opcode);
uint32_t hg51b_read_special(Cx4* cx4, unsigned n);
void hg51b_write_special(Cx4* cx4, unsigned n, uint32_t value);
uint32_t hg51b_add(Cx4* cx4, uint32_t a, uint32_t b);
uint32_t hg51b_sub(Cx4* cx4, uint32_t a, uint32_t b);
uint32_t hg51b_set_nz(Cx4* cx4, uint32_t v);
uint32_t hg51b_ror24(Cx4* cx4, uint32_t a, unsigned q);
uint32_t hg51b_asr24(uint32_t a, unsigned k);
uint64_t hg51b_mul(uint32_t a, uint32_t b);
uint32_t hg51b_set_byte(uint32_t reg, int byte_index, uint8_t value);
