// Operations tables of the cartridge coprocessors: one table per chip, filled
// by the chip's own fill function and chosen when the cartridge loads. Every
// slot accepts a null chip (then it does nothing and answers 0, false or null).
#pragma once
#include <cstdint>

// Declarations suffice here because the tables handle chips and streams only through pointers.
struct StateStream;
struct GsuState;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

// The slots have no default values, so a local table declared without an initialiser holds
// indeterminate pointers until gsu_fill_ops has run.
struct GsuOps {
  GsuState* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
  void (*destroy)(GsuState* gsu);
  void (*reset)(GsuState* gsu);
  void (*run_to)(GsuState* gsu, uint64_t master_cycle);
  uint8_t (*read_register)(GsuState* gsu, uint16_t offset);
  void (*write_register)(GsuState* gsu, uint16_t offset, uint8_t value);
  uint8_t (*rom_read)(GsuState* gsu, uint32_t rom_address);
  // Unlike rom_read, this takes a side_effects argument, so each caller has to choose.
  uint8_t (*ram_read)(GsuState* gsu, uint32_t ram_address, int side_effects);
  void (*ram_write)(GsuState* gsu, uint32_t ram_address, uint8_t value);
  bool (*irq_line)(GsuState* gsu);
  // One slot serves both saving and loading, as the stream's own direction decides which way the
  // bytes go.
  void (*transfer_state)(GsuState* gsu, StateStream* stream);
};

struct Cx4Ops {
  Cx4* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
  void (*load_firmware)(Cx4* cx4, const char* rom_path);
  void (*destroy)(Cx4* cx4);
  void (*reset)(Cx4* cx4);
  void (*execute)(Cx4* cx4, uint64_t master_cycle);
  uint8_t (*read)(Cx4* cx4, uint16_t offset);
  void (*write)(Cx4* cx4, uint16_t offset, uint8_t value);
  // Hands out a pointer instead of a byte, and null for a null chip, so check the result before
  // using it.
  uint8_t* (*ram_pointer)(Cx4* cx4, uint32_t address24);
  bool (*busy)(Cx4* cx4);
  uint8_t (*read_vector)(Cx4* cx4, uint16_t offset);
  bool (*irq_line)(Cx4* cx4);
  void (*transfer_state)(Cx4* cx4, StateStream* stream);
  // Separate from transfer_state, so a caller that stores both must call them in the same order
  // when saving and loading, or the bytes land in the wrong fields.
  void (*transfer_clock)(Cx4* cx4, StateStream* stream);
};

struct Dsp1Ops {
  // Takes no ROM or RAM, unlike the other create slots; the implementation is passed separately
  // through configure.
  Dsp1* (*create)();
  void (*configure)(Dsp1* dsp1, int implementation);
  void (*destroy)(Dsp1* dsp1);
  void (*reset)(Dsp1* dsp1);
  void (*run_to)(Dsp1* dsp1, uint64_t master_cycle);
  uint8_t (*read)(Dsp1* dsp1, int status);  // 0 data register, 1 status register
  void (*write)(Dsp1* dsp1, int status, uint8_t value);
  void (*transfer_state)(Dsp1* dsp1, StateStream* stream);
  void (*transfer_clock)(Dsp1* dsp1, StateStream* stream);
};

struct Sa1Ops {
  Sa1* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
  void (*destroy)(Sa1* sa1);
  void (*reset)(Sa1* sa1);
  void (*note_cpu_address)(Sa1* sa1, uint32_t address24);
  void (*run_to)(Sa1* sa1, uint64_t master_cycle);
  // A null chip answers 0 here, not open_bus, so a caller wanting the open-bus value without a
  // chip must supply it itself.
  uint8_t (*read)(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
  void (*write)(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
  uint8_t* (*rom_pointer)(Sa1* sa1, uint8_t bank, uint16_t offset);
  bool (*irq_line)(Sa1* sa1);
  void (*transfer_state)(Sa1* sa1, StateStream* stream);
};

struct Sdd1Ops {
  Sdd1* (*create)(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
  void (*destroy)(Sdd1* sdd1);
  void (*reset)(Sdd1* sdd1);
  void (*run_to)(Sdd1* sdd1, uint64_t master_cycle);
  uint8_t (*read_register)(Sdd1* sdd1, uint16_t address);
  void (*write_register)(Sdd1* sdd1, uint16_t address, uint8_t value);
  // The signed 64-bit result can hold any 32-bit offset as well as negative values, so don't
  // narrow it before testing it. A null chip gives 0, which can't be told from an offset of 0.
  int64_t (*map_address)(Sdd1* sdd1, uint32_t address24);
  int64_t (*map_lorom)(Sdd1* sdd1, uint8_t bank, uint16_t address16);
  uint8_t (*rom_read)(Sdd1* sdd1, uint32_t address24);
  // The result says whether a byte was supplied; with a null chip it is false and byte is left as
  // it was.
  bool (*cpu_read)(Sdd1* sdd1, uint32_t address24, uint8_t* byte);
  void (*note_dma_register)(Sdd1* sdd1, uint16_t address, uint8_t value);
  void (*arm_dma)(Sdd1* sdd1, int channel, uint32_t source24, uint32_t size);
  bool (*dma_armed)(Sdd1* sdd1, int channel);
  uint8_t (*dma_byte)(Sdd1* sdd1, int channel);
  void (*transfer_state)(Sdd1* sdd1, StateStream* stream);
};

// Each fill function accepts only its own chip's table type, so a mismatched pair doesn't compile.
void gsu_fill_ops(GsuOps* ops);
void cx4_fill_ops(Cx4Ops* ops);
void dsp1_fill_ops(Dsp1Ops* ops);
void sa1_fill_ops(Sa1Ops* ops);
void sdd1_fill_ops(Sdd1Ops* ops);
