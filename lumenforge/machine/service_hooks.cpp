// Weak no-op defaults for the neighbouring services (see service_hooks.h).
#include "lumenforge/machine/service_hooks.h"

// Defines each title, mods and coprocessor function of service_hooks.h with the weak attribute, so
// a strong definition linked into the program wins without a duplicate-symbol error. The bodies
// touch no argument and keep no state, so the null handles that the "new" functions return can be
// passed back to them. Parameter types must match the header exactly, because C++ would otherwise
// take the stub for another overload and leave the declared function undefined.
#define LF_WEAK __attribute__((weak))

LF_WEAK void game_hook_wram_write8(uint32_t, uint8_t, uint8_t) {}
LF_WEAK void game_hook_wram_write16(uint32_t, uint16_t, uint16_t) {}
LF_WEAK void game_hook_interp_step(uint32_t, uint16_t) {}
// Zero is the "no mod asks for battery RAM" answer, not a size.
LF_WEAK uint32_t snes_mod_runtime_sram_size() { return 0; }
// False means the write was not consumed, so it still goes to the APU.
LF_WEAK bool snes_mod_runtime_filter_apu_write_c(uint16_t, uint8_t) { return false; }
LF_WEAK void snes_mod_runtime_frame_tick_c() {}
LF_WEAK Gsu* gsu_new(uint8_t*, uint32_t, uint8_t*, uint32_t) { return nullptr; }
LF_WEAK void gsu_free(Gsu*) {}
LF_WEAK void gsu_reset(Gsu*) {}
LF_WEAK void gsu_run_to(Gsu*, uint64_t) {}
LF_WEAK uint8_t gsu_read_register(Gsu*, uint16_t) { return 0; }
LF_WEAK void gsu_write_register(Gsu*, uint16_t, uint8_t) {}
LF_WEAK uint8_t gsu_rom_read(Gsu*, uint32_t) { return 0; }
LF_WEAK uint8_t gsu_ram_read(Gsu*, uint32_t) { return 0; }
LF_WEAK void gsu_ram_write(Gsu*, uint32_t, uint8_t) {}
// Moves no bytes through the stream, so this stub adds nothing to a save state.
LF_WEAK void gsu_transfer_state(Gsu*, StateStream*) {}
LF_WEAK Cx4* cx4_new(uint8_t*, uint32_t, uint8_t*, uint32_t) { return nullptr; }
LF_WEAK void cx4_load_firmware(Cx4*, const char*) {}
LF_WEAK void cx4_free(Cx4*) {}
LF_WEAK void cx4_reset(Cx4*) {}
LF_WEAK void cx4_execute(Cx4*, uint64_t) {}
LF_WEAK uint8_t cx4_read(Cx4*, uint16_t) { return 0; }
LF_WEAK void cx4_write(Cx4*, uint16_t, uint8_t) {}
LF_WEAK uint8_t* cx4_ram_pointer(Cx4*, uint32_t) { return nullptr; }
// Never busy, so a loop that waits for the chip to finish ends at once.
LF_WEAK bool cx4_busy(Cx4*) { return false; }
LF_WEAK uint8_t cx4_read_vector(Cx4*, uint16_t) { return 0; }
LF_WEAK void cx4_transfer_state(Cx4*, StateStream*) {}
LF_WEAK void cx4_transfer_clock(Cx4*, StateStream*) {}
LF_WEAK bool cx4_irq_line(Cx4*) { return false; }
LF_WEAK Dsp1* dsp1_new() { return nullptr; }
LF_WEAK void dsp1_configure(Dsp1*, int) {}
LF_WEAK void dsp1_free(Dsp1*) {}
LF_WEAK void dsp1_reset(Dsp1*) {}
LF_WEAK void dsp1_run_to(Dsp1*, uint64_t) {}
LF_WEAK void dsp1_write(Dsp1*, int, uint8_t) {}
LF_WEAK void dsp1_transfer_state(Dsp1*, StateStream*) {}
LF_WEAK void dsp1_transfer_clock(Dsp1*, StateStream*) {}
LF_WEAK Sa1* sa1_new(uint8_t*, uint32_t, uint8_t*, uint32_t) { return nullptr; }
LF_WEAK void sa1_free(Sa1*) {}
LF_WEAK void sa1_reset(Sa1*) {}
LF_WEAK void sa1_note_cpu_address(Sa1*, uint32_t) {}
LF_WEAK void sa1_run_to(Sa1*, uint64_t) {}
LF_WEAK uint8_t sa1_read(Sa1*, uint8_t, uint16_t, uint8_t) { return 0; }
LF_WEAK void sa1_write(Sa1*, uint8_t, uint16_t, uint8_t) {}
LF_WEAK uint8_t* sa1_rom_pointer(Sa1*, uint8_t, uint16_t) { return nullptr; }
LF_WEAK void sa1_transfer_state(Sa1*, StateStream*) {}
LF_WEAK bool sa1_irq_line(Sa1*) { return false; }
LF_WEAK Sdd1* sdd1_new(uint8_t*, uint32_t) { return nullptr; }
LF_WEAK void sdd1_free(Sdd1*) {}
LF_WEAK void sdd1_reset(Sdd1*) {}
LF_WEAK void sdd1_run_to(Sdd1*, uint64_t) {}
LF_WEAK uint8_t sdd1_read_register(Sdd1*, int) { return 0; }
LF_WEAK void sdd1_write_register(Sdd1*, uint16_t, uint8_t) {}
// The result is signed and wider than the address so that -1 can stand outside the range of 32-bit
// offsets; 0 would look like the first ROM byte.
LF_WEAK int64_t sdd1_map_address(Sdd1*, uint32_t) { return -1; }
LF_WEAK int64_t sdd1_map_lorom(Sdd1*, uint8_t, uint16_t) { return -1; }
LF_WEAK uint8_t sdd1_rom_read(Sdd1*, uint32_t) { return 0; }
LF_WEAK void sdd1_note_dma_register(Sdd1*, uint16_t, uint8_t) {}
LF_WEAK void sdd1_arm_dma(Sdd1*, int, uint32_t, uint32_t) {}
LF_WEAK bool sdd1_dma_armed(Sdd1*, int) { return false; }
LF_WEAK uint8_t sdd1_dma_byte(Sdd1*, int) { return 0; }
// Returns false without writing *byte, so the caller's byte keeps its earlier value.
LF_WEAK bool sdd1_cpu_read(Sdd1*, uint32_t, uint8_t*) { return false; }
LF_WEAK void sdd1_transfer_state(Sdd1*, StateStream*) {}
LF_WEAK uint8_t dsp1_read(Dsp1*, int) { return 0; }
