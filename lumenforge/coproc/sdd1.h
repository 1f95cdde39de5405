// The S-DD1: MMC banking of up to 16 MiB of ROM into $C0-$FF, the LoROM area,
// and decompression on the fly for DMA channels and fixed-address CPU reads.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

struct Sdd1DmaChannel {
  uint8_t armed;
  uint32_t source;    // 24-bit address the channel was armed with
  uint32_t position;  // decoder input position (24 bits)
  uint32_t remaining;
  uint8_t block_decoded;
  uint8_t* buffer;
  uint32_t buffer_length;
  uint32_t buffer_position;
};

struct Sdd1CpuStream {
  uint32_t shadow_source;  // $43x2-$43x4
  uint16_t shadow_size;    // $43x5-$43x6
  uint8_t active;
  uint8_t* buffer;
  uint32_t buffer_length;
  uint32_t buffer_position;
};

struct Sdd1 {
  uint8_t dma_enable;     // $4800
  uint8_t decomp_enable;  // $4801
  uint8_t mmc[4];         // $4804-$4807, masked with $8F
  uint8_t* rom;
  uint32_t rom_size;
  Sdd1DmaChannel channel[8];
  Sdd1CpuStream stream[8];
};

// Bytes of the state chunk: the registers and each DMA channel's arming. The
// decoded blocks, the DMA register shadows and the CPU streams stay as the chip
// holds them when a state is loaded.
constexpr size_t SDD1_STATE_BYTES = 118;

Sdd1* sdd1_new(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void sdd1_free(Sdd1* sdd1);
void sdd1_reset(Sdd1* sdd1);
void sdd1_run_to(Sdd1* sdd1, uint64_t master_cycle);
uint8_t sdd1_read_register(Sdd1* sdd1, uint16_t address);
void sdd1_write_register(Sdd1* sdd1, uint16_t address, uint8_t value);
// ROM offset of a $C0-$FF address through the MMC, or -1.
int64_t sdd1_mmc_offset(Sdd1* sdd1, uint32_t address24);
int64_t sdd1_map_address(Sdd1* sdd1, uint32_t address24);
int64_t sdd1_map_lorom(Sdd1* sdd1, uint8_t bank, uint16_t address16);
uint8_t sdd1_rom_read(Sdd1* sdd1, uint32_t address24);
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address24, uint8_t* byte);
void sdd1_note_dma_register(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_arm_dma(Sdd1* sdd1, int channel, uint32_t source24, uint32_t size);
bool sdd1_dma_armed(Sdd1* sdd1, int channel);
uint8_t sdd1_dma_byte(Sdd1* sdd1, int channel);
uint32_t sdd1_channel_source(Sdd1* sdd1, int channel);
void sdd1_transfer_state(Sdd1* sdd1, StateStream* stream);

// Decompresses from a 24-bit address: n = min(length, capacity), decodes
// min(n, 65,535) bytes into out and returns n (0 for a zero or null argument or
// no ROM). The first reads through the MMC, the copy form from a copy of the
// ROM bytes the address maps to.
uint32_t sdd1_decompress_rom(Sdd1* sdd1, uint32_t address24, uint32_t capacity, uint8_t* out, uint32_t length);
uint32_t sdd1_decompress_rom_copy(Sdd1* sdd1, uint32_t address24, uint32_t capacity, uint8_t* out, uint32_t length);

// Decodes one block of length bytes (0 = 65,536) from address24 into out;
// returns the input position where decoding stopped.
uint32_t sdd1_decode_from_rom(Sdd1* sdd1, uint32_t address24, uint8_t* out, uint32_t length);
