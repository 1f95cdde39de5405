// The machine's outer interface towards the host: creating the machine from the
// ROM bytes, resetting it, and running one guest frame inside the watchdog; the
// DRAM refresh charge of compiled code; the frame-end trace files.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct Snes;

// Frames completed since the last reset.
extern uint32_t g_frame;
// Jump point of the watchdog: the frame runner sets it before the game's
// run-frame operation; a tripped watchdog long-jumps here.
extern jmp_buf g_watchdog_env;

// Creates the machine from the ROM bytes (length 0: no cartridge). Null when
// the ROM is refused. The machine is also stored in g_snes. A machine that
// already exists is freed first.
Snes* SnesInit(const uint8_t* rom, size_t length);
// Frees the current machine (tests and tools that load several ROMs).
void machine_destroy();
// flags bit 0 set = soft (battery RAM kept), clear = hard (battery RAM zeroed).
void machine_reset(uint32_t flags);
uint64_t machine_reset_count();
void machine_reset_count_set(uint64_t count);  // snapshot loads
// The host's reset hook (runs under the machine mutex inside machine_reset).
void machine_set_reset_hook(void (*hook)());
// Battery RAM as remembered at machine creation.
void machine_battery_ram(uint8_t** ram, uint32_t* size);
// Runs one guest frame. Pad word: bits 0-11 pad 1, bits 12-23 pad 2. Result 0.
int machine_run_frame(uint32_t pad_word);
// True on the thread that last ran machine_run_frame.
bool machine_on_guest_thread();
// Frame counter 0, APU frame bases cleared, host voices stopped, refresh state
// (0, CpuState.master).
void machine_frame_reset();

// ---- Watchdog ----
// Called before every compiled guest instruction.
void WatchdogCheck();
void watchdog_arm();
void watchdog_disarm();
bool watchdog_tripped();
// Limit in seconds of processor time (5.0; tests may lower it).
void watchdog_set_limit(double seconds);
double watchdog_limit();

// ---- DRAM refresh charge ----
void refresh_catch_up();
void refresh_mark();
void refresh_state_get(uint64_t* pending, uint64_t* last);
void refresh_state_set(uint64_t pending, uint64_t last);

// ---- Frame-end callbacks and diagnostics hooks ----
typedef void (*FrameDumpCallback)(uint32_t frame, const uint8_t* wram);
void machine_set_frame_dump_callback(FrameDumpCallback fn);
// Diagnostics hooks (empty in this program).
void diag_dma_event(int channel, uint8_t b_address, uint8_t bank, uint16_t address, uint32_t size);
void diag_frame_end(uint32_t frame);
void diag_interrupt_delivery(uint8_t nmi_flag);
uint32_t diag_ppu_frame_count();
uint32_t diag_wram_probe_count();
uint32_t diag_dma_event_count();
uint32_t diag_flags();
// DMA event ring reader for the state dump: 0 events, 0 evicted.
int diag_dma_events_read(void* out, int capacity, int* evicted);
// The post-mortem lines of the disabled diagnostics; returns the length
// written, or 0 when it does not fit.
size_t diag_disabled_write_json(char* buffer, size_t capacity);
