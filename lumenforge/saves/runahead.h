// Run-ahead: after the real frame of a pass the machine is snapshotted in
// memory, up to four further frames run with the same pad word (sound dropped,
// only the last one rendered) and the last one's picture is shown; then the
// machine is rolled back to the snapshot.
#pragma once
#include <cstdint>

// flag 0: a frame whose picture will not be shown was produced (the per-field
// work, without rendering); flag 1: present the current picture now.
typedef void (*RunaheadFrameCapture)(void* user, int flag);

void runahead_set_frames(int frames);
void runahead_set_allowed(bool allowed);
int runahead_frames();
void runahead_set_frame_capture(RunaheadFrameCapture fn, void* user);
void runahead_read_env();
bool runahead_active();
// True when this pass's frame was run here.
bool runahead_run_frame(uint32_t pad);
void runahead_free();
// Set while a hidden frame whose picture will not be shown runs.
bool runahead_frame_hidden();

// Bytes of the snapshot buffer (0 before the first pass).
uint64_t runahead_buffer_bytes();
// Back to the start-up state: allowed, off, no capture, no buffer (tests).
void runahead_reset();
