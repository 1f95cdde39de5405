// Save states: the machine's sections as one chunk stream ("SLTR", or "SHP1"
// while a DSP-1 is attached, version 15), followed by the game's block, optionally
// inside the CRC-32 guarded envelope the game names. Loads are pre-checked by a
// dry run that copies nothing; a load that still fails part-way puts the machine
// back as it was before the load.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/base/state_stream.h"

struct StateStream;

constexpr uint32_t SAVE_STATE_VERSION = 15;
constexpr uint64_t SAVE_STATE_MAX_BYTES = 16777216;
// The machine's sections without the game's block.
constexpr uint64_t SAVE_STATE_BASE_BOUND = 1067188;

// Length written, or 0. A null buffer only measures.
uint64_t save_state_serialize(uint8_t* buffer, uint64_t capacity);
// The same over a buffer that holds zeros where `present` says (they are not
// written again where the state has zeros too; null: nothing known), noting
// in `written` (or not, when null) the runs of zeros the state wrote there.
uint64_t save_state_serialize_over(uint8_t* buffer, uint64_t capacity, const StateZeroRuns* present,
                                   StateZeroRuns* written);
// Written under a temporary name, flushed and synced, then renamed over path.
bool save_state_write_file(const char* path);
// True when the state was applied. On false the machine is as before the call.
bool save_state_deserialize(const uint8_t* data, uint64_t length);
bool save_state_read_file(const char* path);
// 1,067,188 + the game's extra size (measured from its block when the game has
// a block but no size operation) + the envelope + the host's extra size; all
// ones on overflow.
uint64_t save_state_size_bound();
// The dry run's transfer: copies nothing, fails when fewer than length bytes
// remain, and checks the S-DSP per-clock block.
void state_stream_validate_transfer(StateStream* stream, void* data, size_t length);
// Length of the measured plain stream (head and machine sections) and the
// offset of WRAM in it; 0 when not found.
size_t save_state_wram_offset(uint32_t* version, uint64_t* offset);
size_t save_state_version(uint32_t* version);

// Why the last save or load failed ("" after a success).
const char* save_state_last_error();

// Snapshot-buffer loads keep the audio ring and the host mixer voices.
void save_state_set_snapshot_load(bool on);
bool save_state_snapshot_loading();
// Snapshot-buffer saves.
void save_state_set_snapshot_save(bool on);
bool save_state_snapshot_saving();
