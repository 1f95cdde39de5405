// In-memory snapshot buffers for rewind and run-ahead:
//   [save state as save_state_serialize writes it][game block, b bytes]
//   [b as a 32-bit word][MachineSnapshot, 18,608 bytes]
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t SNAPSHOT_BUFFER_TAIL = 18612;  // the word and the record

// Length written, or 0.
uint64_t snapshot_buffer_save(uint8_t* buffer, uint64_t capacity);
// True when applied; the reset count is left as it was.
bool snapshot_buffer_load(const uint8_t* buffer, uint64_t length);
uint64_t snapshot_buffer_capacity_for(uint64_t size);
// The same with the S-DSP output ring set aside before and put back after.
uint64_t snapshot_buffer_save_keep_audio(uint8_t* buffer, uint64_t capacity);
bool save_state_write_file_keep_audio(const char* path);
bool snapshot_save_in_progress();
bool snapshot_load_in_progress();
