/*
 * Answers the machine interface with fixed values: no machine is created, no frame runs, and
 * setters drop their argument, so no getter depends on an earlier call.
 */
#include "lumenforge/machine/frame_run.h"

uint32_t g_frame = 0;
// Must be filled by setjmp in a still active function before any longjmp uses it.
jmp_buf g_watchdog_env;

Snes* SnesInit(const uint8_t*, size_t) { return nullptr; }
void machine_destroy() {}
void machine_reset(uint32_t) {}
uint64_t machine_reset_count() { return 0; }
void machine_reset_count_set(uint64_t) {}
void machine_set_reset_hook(void (*)()) {}
// Both pointers must be valid; the null block comes with size 0.
void machine_battery_ram(uint8_t** ram, uint32_t* size) { *ram = nullptr; *size = 0; }
int machine_run_frame(uint32_t) { return 0; }
bool machine_on_guest_thread() { return false; }
void machine_frame_reset() {}
void WatchdogCheck() {}
void watchdog_arm() {}
void watchdog_disarm() {}
bool watchdog_tripped() { return false; }
void watchdog_set_limit(double) {}
double watchdog_limit() { return 5.0; }
void refresh_catch_up() {}
void refresh_mark() {}
void refresh_state_get(uint64_t* pending, uint64_t* last) { *pending = 0; *last = 0; }
void refresh_state_set(uint64_t, uint64_t) {}
void machine_set_frame_dump_callback(FrameDumpCallback) {}
void diag_dma_event(int, uint8_t, uint8_t, uint16_t, uint32_t) {}
void diag_frame_end(uint32_t) {}
void diag_interrupt_delivery(uint8_t) {}
uint32_t diag_ppu_frame_count() { return 0; }
uint32_t diag_wram_probe_count() { return 0; }
uint32_t diag_dma_event_count() { return 0; }
uint32_t diag_flags() { return 0; }
// evicted may be null; out is left untouched, matching the 0 events returned.
int diag_dma_events_read(void*, int, int* evicted) { if (evicted) *evicted = 0; return 0; }
size_t diag_disabled_write_json(char*, size_t) { return 0; }
