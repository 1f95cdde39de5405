// The emulated hardware's state of one machine beside the Snes struct, held by
// the machine record (g_machine, machine_record.h) as its members apu_clock,
// console, port_reads, io, dma, open_bus and pads: the CPU side of the APU
// clock, the console's clock hooks and beam switches, the APU port reads made
// ahead, the I/O bridge's counters and marks, the last HDMAEN, the
// cartridge's open bus and the joypads. Each file of lumenforge/machine works
// on its own part. Plain data with constant initialisers, so the machine
// record is initialised before any code runs.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct Apu;
struct Snes;

// ---- The CPU side of the APU clock (apu_clock.cpp) ----

typedef int (*ApuPortReadHook)(uint16_t address, uint8_t* value);
typedef int (*ApuPortWriteHook)(uint16_t address, uint8_t value);

// The frame accounting of the APU's share.
struct ApuFrameShare {
  bool in_progress = false;
  uint64_t start_master = 0;       // the CPU master clock at the frame's start
  bool scaling = false;            // the share follows the frame's length
  uint64_t scaled_frame_start = 0;
  uint64_t scaled_base = 0;        // APU cycles at the frame's start (scaling)
  uint64_t next_scaled_base = 0;   // ... at the next frame's start
  uint64_t last_share = 0;         // APU cycles of the last frame (scaling)
  bool in_frame_end = false;       // the frame-end catch-up is running
  double phase_ms_total = 0;       // time in frame-end catch-ups (LUMENFORGE_PHASE_MS)
  uint64_t phase_ms_count = 0;
};

// The speculative step budget: steps left, and where the last one jumps to.
struct StepBudget {
  bool armed = false;
  int32_t steps = 0;
  jmp_buf* jump_back = nullptr;
};

// The installed APU port hooks, in the order added.
struct ApuPortHooks {
  ApuPortReadHook reads[8] = {};
  int read_count = 0;
  ApuPortWriteHook writes[8] = {};
  int write_count = 0;
};

// The CPU overclock: the percentage, the fold mark and its statistics, and
// the clocks folding lowers (null: the CPU record's and the bridge's).
struct Overclock {
  uint32_t percent = 100;
  uint64_t mark = 0;
  uint64_t gained = 0;             // master clocks folded away this frame
  uint64_t frames = 0, boosted_frames = 0, total_gained = 0;
  uint64_t* master = nullptr;
  uint64_t* insn_master = nullptr;
  uint64_t* last_apu_touch = nullptr;
  void (*install)(bool on) = nullptr;
};

struct ApuClockRecord {
  uint64_t (*clock_hook)() = nullptr;                     // null: CpuState.master
  bool (*lead_hook)(uint16_t address, int64_t* lead) = nullptr;
  Apu* bound_apu = nullptr;        // null: the machine's APU
  uint8_t port_accesses = 0;       // CPU port accesses in progress
  int64_t master_offset = 0;       // master ticks / 2 - APU cycles, re-aligned after a jump
  ApuFrameShare frame;
  StepBudget budget;
  ApuPortHooks port_hooks;
  Overclock overclock;
};

// ---- The console's clock hooks and beam switches (snes.cpp, bus.cpp) ----

typedef void (*SnesAdvanceHook)(Snes* snes, uint64_t clocks);
typedef uint64_t (*SnesClockScaleHook)(uint64_t target, uint64_t unscaled);
typedef void (*SnesWriteWatch)(uint32_t address, uint8_t value, const char* watch_name);

// The APU settle counts (settles and the cycles they ran) stand apart: side
// by side, the compiler adds the pair as one vector, which costs a settle
// more instructions than two adds.
struct ConsoleRecord {
  Snes* beam_snes = nullptr;       // the machine that the PPU callbacks ask
  SnesAdvanceHook advance_hook = nullptr;
  SnesClockScaleHook clock_scale_hook = nullptr;
  SnesWriteWatch write_watch = nullptr;
  uint64_t settles = 0;
  uint64_t dma_charge_clocks = 0;  // statistics
  uint64_t settle_cycles = 0;
  bool clock_frozen = false;
  bool beam_irq = true;            // the beam raises H/V IRQs
  bool nmi_flag_raise = true;      // V-blank raises the NMI flag
  bool memsel = false;             // MEMSEL bit 0: fast ROM
  uint32_t state_version = 0;      // of the loaded state; 0 means 15
};

// ---- APU port reads made ahead (apu_port_reads.cpp) ----

struct ApuPortReadsRecord {
  bool on = true;
  uint64_t reads = 0, caught_up = 0;  // statistics
  // The APU cycle before which no reads are made ahead (the SPC700 met a
  // port on the first read's way).
  uint64_t port_busy_until = 0;
};

// ---- The I/O bridge (io_bridge.cpp) ----

// Counters and marks (kept in machine snapshots).
struct IoBridgeCounters {
  uint64_t io_accesses;        // +256 per access (counted by the paced bus)
  uint64_t apu_port_accesses;  // +256 per access
  uint64_t apu_port_at_settle;
  uint64_t master_at_settle;
};

struct IoBridgeRecord {
  IoBridgeCounters counters = {0, 0, 0, 0};
  uint16_t sync_address = 0;       // the APU port being synchronised (0: none)
  bool unreachable = false;        // unreachable_report ran
  // Wall-clock marks of the settle credit.
  bool settle_marks_valid = false;
  uint32_t last_ring_index = 0;
  uint64_t ring_changed_ms = 0;
  uint64_t last_settle_ms = 0;
};

// ---- The joypads (joypad.cpp) ----

// The joypad block (58 bytes as saved).
struct JoypadBlock {
  uint16_t pads[8];
  uint8_t present[8];
  uint8_t multitap[2];
  uint8_t io_line[2];  // WRIO bit 6, bit 7
  uint16_t latched[8];
  uint8_t counters[4];  // port 1 pair 1, port 1 pair 2, port 2 pair 1, port 2 pair 2
  uint16_t auto_result[4];  // port 1 line 0, port 2 line 0, port 1 line 1, port 2 line 1
  uint8_t auto_done;
  uint8_t spare;
};
static_assert(sizeof(JoypadBlock) == 58, "joypad block is 58 bytes");

// ---- DMA (dma.cpp) and the cartridge's open bus (cart.cpp) ----

// Observers of general DMA and the diagnostics' DMA-event hook (dma.h).
typedef void (*DmaVramObserver)(int channel, uint32_t source24, uint32_t bytes);
typedef void (*DmaOamObserver)(int channel, uint8_t value);
typedef void (*DmaEventHook)(int channel, uint8_t b_address, uint8_t bank, uint16_t address, uint32_t size);

struct DmaRecord {
  uint8_t last_hdmaen = 0;         // the last value written to HDMAEN
  DmaVramObserver vram_observer = nullptr;
  DmaOamObserver oam_observer = nullptr;
  DmaEventHook event_hook = nullptr;
};

// The page of zeros handed out for ROM pointers that map nowhere while no
// ROM is loaded (with one they get the start of the ROM).
struct CartOpenBus {
  uint8_t page[512] = {};
};
