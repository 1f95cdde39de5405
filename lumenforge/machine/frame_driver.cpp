/*
 * Accepts the frame driver's calls without running a frame or keeping state; queries answer null
 * or zero.
 */
#include "lumenforge/machine/frame_driver.h"

GameInfo* frame_driver_game_info(const char*) { return nullptr; }
void frame_driver_set_boot_policy(const BootPolicy*) {}
const BootPolicy* frame_driver_boot_policy() { return nullptr; }
void frame_driver_reset() {}
void frame_driver_run_frame() {}
void frame_driver_hdma_pass() {}
uint16_t frame_driver_read16(uint32_t) { return 0; }
void frame_driver_interrupt(uint32_t, uint64_t) {}
uint32_t frame_driver_resume_pc() { return 0; }
Snes* frame_driver_machine_create(const uint8_t*, size_t, const char*) { return nullptr; }
uint32_t frame_driver_run_frames(uint32_t, uint32_t) { return 0; }
// The three int outputs are left unwritten, so test the result for null before reading them.
const uint32_t* frame_driver_picture(int*, int*, int*) { return nullptr; }
