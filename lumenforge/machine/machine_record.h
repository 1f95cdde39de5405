// The machine record: the state of the one emulated machine that the layers
// above the hardware share, in one record at a fixed address (g_machine):
//
//   ram        work RAM, 128 KiB: bank $7E at $00000, bank $7F at $10000
//   cpu        the guest CPU's register record, which every compiled entry,
//              the paced bus and the interpreter bridge work on
//   snes       the console (null before it is created)
//   game_info  the bound game's operations record (null before a title binds one)
//   frame      frames completed since the last reset
//   resets     machine resets since start-up
//   runtime    the compiled-code runtime's state of this machine (runtime_record.h)
//   apu_clock  the CPU side of the APU clock: timing sources, the frame's APU
//              share, the step budget, the port hooks, the overclock
//   console    the console's clock hooks, beam switches, MEMSEL, the loaded
//              state's version and the APU settle counts
//   port_reads APU port reads made ahead
//   io         the I/O bridge's counters and settle marks
//   dma, open_bus, pads   the last HDMAEN and the DMA observers, the unmapped-ROM page, the joypads
//              (hardware_record.h)
//   seams      what the layers above install into the machine (seams_record.h)
//
// The names the code has always used (g_ram, g_cpu, g_snes, g_game_info,
// g_frame) are aliases of these fields: each read is still one load from a
// fixed address.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/cpu_state.h"
#include "lumenforge/machine/hardware_record.h"
#include "lumenforge/machine/runtime_record.h"
#include "lumenforge/machine/seams_record.h"

struct Snes;
struct GameInfo;

constexpr uint32_t MACHINE_WRAM_BYTES = 131072;

struct MachineRecord {
  alignas(64) uint8_t ram[MACHINE_WRAM_BYTES];
  CpuState cpu;
  Snes* snes;
  GameInfo* game_info;
  uint32_t frame;
  uint64_t resets;
  Runtime runtime;
  ApuClockRecord apu_clock;
  ConsoleRecord console;
  ApuPortReadsRecord port_reads;
  IoBridgeRecord io;
  DmaRecord dma;
  CartOpenBus open_bus;
  JoypadBlock pads;
  MachineSeams seams;
};

extern MachineRecord g_machine;

inline constexpr uint8_t (&g_ram)[MACHINE_WRAM_BYTES] = g_machine.ram;
inline constexpr CpuState& g_cpu = g_machine.cpu;
inline constexpr Snes*& g_snes = g_machine.snes;
inline constexpr GameInfo*& g_game_info = g_machine.game_info;
inline constexpr uint32_t& g_frame = g_machine.frame;

uint64_t machine_reset_count();
void machine_reset_count_set(uint64_t count);  // snapshot loads
