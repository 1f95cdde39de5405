// The cartridge coprocessors as the machine core drives them: one operations
// table per chip (SuperFX, CX4, DSP-1, SA-1, S-DD1), filled by the chip's own
// library with its functions (gsu_new, gsu_run_to, ...), installed once with
// cart_set_coprocessor_ops and copied into the Cart by cart_load for the board
// it loads.
//
// With no table installed for a board's chip, or a table without a create slot,
// the cartridge runs without its chip, as it does when the chip's allocation
// fails. Every other slot may be null too: the installed copy stands in a
// no-op (reads 0, pointers null, mapping -1, lines low) for each empty slot,
// so the machine calls a chosen table's slots without testing them.
#pragma once
#include <cstdint>

struct StateStream;
struct GsuState;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

struct GsuRunRecord;

struct GsuOps {
  GsuState* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);  // gsu_new
  void (*free)(GsuState* gsu);
  void (*reset)(GsuState* gsu);
  void (*run_to)(GsuState* gsu, uint64_t master_time);
  uint8_t (*read_register)(GsuState* gsu, uint16_t offset);  // $3000-$32FF
  void (*write_register)(GsuState* gsu, uint16_t offset, uint8_t value);
  uint8_t (*rom_read)(GsuState* gsu, uint32_t rom_address);
  // Game-pak RAM; while the GSU owns it the SNES reads the default.
  uint8_t (*ram_read)(GsuState* gsu, uint32_t ram_address, uint8_t default_value);
  void (*ram_write)(GsuState* gsu, uint32_t ram_address, uint8_t value);
  void (*transfer_state)(GsuState* gsu, StateStream* stream);
  bool (*irq_line)(GsuState* gsu);  // the GSU's IRQ byte
  // The newest run-log records, oldest first (at most max); their count.
  int (*recent_runs)(GsuRunRecord* out, int max);
  // True when the chip's clock, as a state left it, lies further than slack
  // from the CPU's master clock (the loader refuses such a state).
  bool (*clock_outside)(GsuState* gsu, uint64_t cpu_master, uint64_t slack);
};

struct Cx4Ops {
  Cx4* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);  // cx4_new
  void (*load_firmware)(Cx4* cx4, const char* path);  // once after create, with no path
  void (*free)(Cx4* cx4);
  void (*reset)(Cx4* cx4);
  void (*execute)(Cx4* cx4, uint64_t master_time);
  uint8_t (*read)(Cx4* cx4, uint16_t offset);  // $6000-$7FFF
  void (*write)(Cx4* cx4, uint16_t offset, uint8_t value);
  uint8_t* (*ram_pointer)(Cx4* cx4, uint32_t address24);
  bool (*busy)(Cx4* cx4);
  uint8_t (*read_vector)(Cx4* cx4, uint16_t offset);  // $FFC0-$FFFF while busy
  void (*transfer_state)(Cx4* cx4, StateStream* stream);
  void (*transfer_clock)(Cx4* cx4, StateStream* stream);
  bool (*irq_line)(Cx4* cx4);
  // True when the chip's clock, as a state left it, lies further than slack
  // from the CPU's master clock (the loader refuses such a state).
  bool (*clock_outside)(Cx4* cx4, uint64_t cpu_master, uint64_t slack);
};

struct Dsp1Ops {
  Dsp1* (*create)();  // dsp1_new
  void (*configure)(Dsp1* dsp1, int implementation);  // once after create, with 0
  void (*free)(Dsp1* dsp1);
  void (*reset)(Dsp1* dsp1);
  void (*run_to)(Dsp1* dsp1, uint64_t master_time);
  uint8_t (*read)(Dsp1* dsp1, int reg);  // 0 = data, 1 = status
  void (*write)(Dsp1* dsp1, int reg, uint8_t value);
  void (*transfer_state)(Dsp1* dsp1, StateStream* stream);
  void (*transfer_clock)(Dsp1* dsp1, StateStream* stream);
};

struct Sa1Ops {
  Sa1* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);  // sa1_new
  void (*free)(Sa1* sa1);
  void (*reset)(Sa1* sa1);
  void (*note_cpu_address)(Sa1* sa1, uint32_t address24);
  void (*run_to)(Sa1* sa1, uint64_t master_time);
  uint8_t (*read)(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
  void (*write)(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
  uint8_t* (*rom_pointer)(Sa1* sa1, uint8_t bank, uint16_t offset);
  void (*transfer_state)(Sa1* sa1, StateStream* stream);
  bool (*irq_line)(Sa1* sa1);
  // Optional (left null, the front end makes the three calls itself): the
  // SNES CPU's access with the note of its address and the catch-up first
  // (sa1_read_synced, sa1_write_synced); the plain ROM read that answers false,
  // having done nothing, where the address holds no plain ROM byte.
  uint8_t (*read_synced)(Sa1* sa1, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t master_time);
  void (*write_synced)(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value, uint32_t cpu_address,
                       uint64_t master_time);
  bool (*rom_read_synced)(Sa1* sa1, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t master_time,
                          uint8_t* out);
  // Optional: the note of the CPU's access address and the catch-up in one
  // call (sa1_sync); the plain ROM byte with the note of cpu_address and the
  // catch-up first, or -1, having done nothing, where the address holds no
  // plain ROM byte (sa1_rom_read_now).
  void (*sync)(Sa1* sa1, uint32_t cpu_address, uint64_t master_time);
  int (*rom_read_now)(Sa1* sa1, uint8_t bank, uint16_t offset, uint32_t cpu_address, uint64_t master_time);
  // Optional: sync, which the chip may hold back until its next operation
  // (sa1_sync_later), and the held-back catch-ups made now (sa1_settle).
  void (*sync_later)(Sa1* sa1, uint32_t cpu_address, uint64_t master_time);
  void (*settle)(Sa1* sa1);
  // True when the chip's clock, as a state left it, lies further than slack
  // from the CPU's master clock (the loader refuses such a state).
  bool (*clock_outside)(Sa1* sa1, uint64_t cpu_master, uint64_t slack);
};

struct Sdd1Ops {
  Sdd1* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);  // sdd1_new
  void (*free)(Sdd1* sdd1);
  void (*reset)(Sdd1* sdd1);
  void (*run_to)(Sdd1* sdd1, uint64_t master_time);
  uint8_t (*read_register)(Sdd1* sdd1, uint16_t address);  // $4800-$4807
  void (*write_register)(Sdd1* sdd1, uint16_t offset, uint8_t value);
  int64_t (*map_address)(Sdd1* sdd1, uint32_t address24);
  int64_t (*map_lorom)(Sdd1* sdd1, uint8_t bank, uint16_t offset);
  uint8_t (*rom_read)(Sdd1* sdd1, uint32_t address24);
  void (*note_dma_register)(Sdd1* sdd1, uint16_t address, uint8_t value);
  void (*arm_dma)(Sdd1* sdd1, int channel, uint32_t source24, uint32_t size);
  bool (*dma_armed)(Sdd1* sdd1, int channel);
  uint8_t (*dma_byte)(Sdd1* sdd1, int channel);
  bool (*cpu_read)(Sdd1* sdd1, uint32_t address24, uint8_t* byte);
  void (*transfer_state)(Sdd1* sdd1, StateStream* stream);
};

// The table a loaded cartridge chose, copied into its Cart (the member in use
// is the chip whose slot in the Cart is set).
union CoprocessorTable {
  GsuOps gsu;
  Cx4Ops cx4;
  Dsp1Ops dsp1;
  Sa1Ops sa1;
  Sdd1Ops sdd1;
};

// The chips a build offers; a null table leaves that board without its chip.
struct CoprocessorOps {
  const GsuOps* gsu;
  const Cx4Ops* cx4;
  const Dsp1Ops* dsp1;
  const Sa1Ops* sa1;
  const Sdd1Ops* sdd1;
};

// Installs the tables (null removes them all). Takes effect at the next
// cart_load; a cartridge already loaded keeps the copy it chose.
void cart_set_coprocessor_ops(const CoprocessorOps* ops);

// The installed tables with every empty slot filled; null for a chip the build
// does not offer (or whose table has no create slot).
const GsuOps* coprocessor_gsu_ops();
const Cx4Ops* coprocessor_cx4_ops();
const Dsp1Ops* coprocessor_dsp1_ops();
const Sa1Ops* coprocessor_sa1_ops();
const Sdd1Ops* coprocessor_sdd1_ops();
