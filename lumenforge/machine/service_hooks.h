// Services that the machine core calls in neighbouring subsystems: the title
// layer's work-RAM and step hooks, the mods runtime's hooks, and the cartridge
// coprocessors' entry points.
//
// The core carries weak no-op defaults for every one of them (service_hooks.cpp)
// so that it links and runs without those subsystems: a coprocessor "new"
// returns null (the board then runs without its chip), hooks do nothing. The
// owning subsystem supplies the real definitions; once it does, the matching
// defaults should be dropped from service_hooks.cpp so that static-archive
// extraction cannot pick the weak default over the real one.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

// ---- Title layer ---------------------------------------------------------
void game_hook_wram_write8(uint32_t offset, uint8_t old_value, uint8_t new_value);
void game_hook_wram_write16(uint32_t offset, uint16_t old_value, uint16_t new_value);
void game_hook_interp_step(uint32_t pc24, uint16_t a);

// ---- Mods runtime ----------------------------------------------------------
// Battery RAM size an installed mod requests (power of two 1 KiB..128 KiB; 0 = none).
uint32_t snes_mod_runtime_sram_size();
// True when a registered APU-write callback consumed the write to $2140-$217F.
bool snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
void snes_mod_runtime_frame_tick_c();

// ---- Cartridge coprocessors -----------------------------------------------
struct Gsu;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

// SuperFX (GSU)
Gsu* gsu_new(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void gsu_free(Gsu* gsu);
void gsu_reset(Gsu* gsu);
void gsu_run_to(Gsu* gsu, uint64_t master_time);
uint8_t gsu_read_register(Gsu* gsu, uint16_t offset);
void gsu_write_register(Gsu* gsu, uint16_t offset, uint8_t value);
uint8_t gsu_rom_read(Gsu* gsu, uint32_t rom_address);
uint8_t gsu_ram_read(Gsu* gsu, uint32_t ram_address);
void gsu_ram_write(Gsu* gsu, uint32_t ram_address, uint8_t value);
void gsu_transfer_state(Gsu* gsu, StateStream* stream);

// CX4
Cx4* cx4_new(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void cx4_load_firmware(Cx4* cx4, const char* path);
void cx4_free(Cx4* cx4);
void cx4_reset(Cx4* cx4);
void cx4_execute(Cx4* cx4, uint64_t master_time);
uint8_t cx4_read(Cx4* cx4, uint16_t offset);
void cx4_write(Cx4* cx4, uint16_t offset, uint8_t value);
uint8_t* cx4_ram_pointer(Cx4* cx4, uint32_t address24);
bool cx4_busy(Cx4* cx4);
uint8_t cx4_read_vector(Cx4* cx4, uint16_t offset);
void cx4_transfer_state(Cx4* cx4, StateStream* stream);
void cx4_transfer_clock(Cx4* cx4, StateStream* stream);
bool cx4_irq_line(Cx4* cx4);

// DSP-1
Dsp1* dsp1_new();
void dsp1_configure(Dsp1* dsp1, int implementation);
void dsp1_free(Dsp1* dsp1);
void dsp1_reset(Dsp1* dsp1);
void dsp1_run_to(Dsp1* dsp1, uint64_t master_time);
uint8_t dsp1_read(Dsp1* dsp1, int reg);  // 0 = data, 1 = status
void dsp1_write(Dsp1* dsp1, int reg, uint8_t value);
void dsp1_transfer_state(Dsp1* dsp1, StateStream* stream);
void dsp1_transfer_clock(Dsp1* dsp1, StateStream* stream);

// SA-1
Sa1* sa1_new(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
void sa1_free(Sa1* sa1);
void sa1_reset(Sa1* sa1);
void sa1_note_cpu_address(Sa1* sa1, uint32_t address24);
void sa1_run_to(Sa1* sa1, uint64_t master_time);
uint8_t sa1_read(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_write(Sa1* sa1, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t* sa1_rom_pointer(Sa1* sa1, uint8_t bank, uint16_t offset);
void sa1_transfer_state(Sa1* sa1, StateStream* stream);
bool sa1_irq_line(Sa1* sa1);

// S-DD1
Sdd1* sdd1_new(uint8_t* rom, uint32_t rom_size);
void sdd1_free(Sdd1* sdd1);
void sdd1_reset(Sdd1* sdd1);
void sdd1_run_to(Sdd1* sdd1, uint64_t master_time);
uint8_t sdd1_read_register(Sdd1* sdd1, int index);
void sdd1_write_register(Sdd1* sdd1, uint16_t offset, uint8_t value);
int64_t sdd1_map_address(Sdd1* sdd1, uint32_t address24);
int64_t sdd1_map_lorom(Sdd1* sdd1, uint8_t bank, uint16_t offset);
uint8_t sdd1_rom_read(Sdd1* sdd1, uint32_t address24);
void sdd1_note_dma_register(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_arm_dma(Sdd1* sdd1, int channel, uint32_t source24, uint32_t size);
bool sdd1_dma_armed(Sdd1* sdd1, int channel);
uint8_t sdd1_dma_byte(Sdd1* sdd1, int channel);
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address24, uint8_t* byte);
void sdd1_transfer_state(Sdd1* sdd1, StateStream* stream);
