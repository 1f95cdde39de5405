// State streams: the one byte pipe through which every hardware part saves and
// loads its state. A part's transfer routine calls `transfer` for its fields in
// a fixed order; the stream's direction decides whether bytes leave the part's
// record (saving) or land in it (loading), so both directions share one order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

enum StateStreamKind : uint8_t { STATE_STREAM_FILE = 1, STATE_STREAM_MEMORY = 2 };

// Runs of zero bytes in a memory stream's buffer, by buffer offset, ascending;
// a list that is full takes no more runs (it then names fewer zeros than there
// are, never more).
constexpr int STATE_ZERO_RUNS = 8;
struct StateZeroRun {
  uint64_t offset, length;
};
struct StateZeroRuns {
  int count;
  StateZeroRun run[STATE_ZERO_RUNS];
};

struct StateStream {
  // Copies length bytes out of data (saving) or into data (loading).
  void (*transfer)(StateStream* stream, void* data, size_t length);
  // Bounded look-ahead without moving the cursor, or null.
  bool (*read_at)(StateStream* stream, uint64_t offset, void* dst, size_t length);
  uint8_t kind;
  // FILE kind.
  FILE* file;
  // Memory kind: buffer is null while only measuring.
  uint8_t* buffer;
  uint64_t capacity;
  uint64_t cursor;
  uint8_t writing;
  uint8_t failed;
  // Block watch: when a transfer passes (watch_data, watch_length), *watch_cursor
  // receives the cursor at which that block starts.
  const void* watch_data;
  size_t watch_length;
  uint64_t* watch_cursor;
  // Writing memory streams, both optional: state_transfer_zeros notes its runs
  // in zeros_written, and leaves alone the bytes that zeros_present says the
  // buffer holds as zeros already (the caller vouches for them).
  StateZeroRuns* zeros_written;
  const StateZeroRuns* zeros_present;
};

void state_stream_file_transfer(StateStream* s, void* data, size_t length);
void state_stream_mem_transfer(StateStream* s, void* data, size_t length);
bool state_stream_mem_read_at(StateStream* s, uint64_t offset, void* dst, size_t length);
void state_stream_mark_failed(StateStream* s);
// Saving: length zero bytes, as a transfer of a zeroed block would write them
// (a memory stream fills its buffer in place). A loading stream fails.
void state_transfer_zeros(StateStream* s, size_t length);
// Bytes left to read or room left to write; -1 for a null, failed, writing or unknown stream.
int64_t state_stream_bytes_left(StateStream* s);

// Set-up helpers (the stream owns neither the FILE nor the buffer).
void state_stream_init_file(StateStream* s, FILE* f, bool writing);
// buffer == nullptr with writing == true measures the size of a save.
void state_stream_init_mem(StateStream* s, void* buffer, uint64_t capacity, bool writing);
void state_stream_watch(StateStream* s, const void* data, size_t length, uint64_t* cursor_out);

// Moves length bytes through the stream (does nothing for a null stream).
inline void state_transfer(StateStream* s, void* data, size_t length) {
  if (s && s->transfer) s->transfer(s, data, length);
}
// One field of a record (all stored numbers are little-endian; so is the host).
template <typename T>
inline void state_transfer_value(StateStream* s, T* v) {
  state_transfer(s, v, sizeof(T));
}
inline bool state_stream_loading(const StateStream* s) { return s && !s->writing; }
