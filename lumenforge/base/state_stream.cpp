// State streams over a FILE or a memory buffer.
#include "lumenforge/base/state_stream.h"

#include <cstring>

// Failure is sticky: once failed is set, later transfers return at once, so a caller can move a
// whole record and check once at the end. A zero length succeeds even with null data or no file.
void state_stream_file_transfer(StateStream* s, void* data, size_t length) {
  if (!s || s->failed) return;
  if (length == 0) return;
  if (!s->file || !data) {
    s->failed = 1;
    return;
  }
  size_t n = s->writing ? fwrite(data, 1, length, s->file) : fread(data, 1, length, s->file);
  // A short count fails the stream, but the bytes that did move stay moved, so a failed load can
  // leave data partly overwritten.
  if (n != length) s->failed = 1;
}

void state_stream_mem_transfer(StateStream* s, void* data, size_t length) {
  if (!s || s->failed) return;
  uint64_t end = s->cursor + length;
  if (end < s->cursor) {  // cursor + length overflows
    s->failed = 1;
    return;
  }
  if (s->buffer) {
    if (s->capacity < end) {
      s->failed = 1;
      return;
    }
  } else if (!s->writing) {  // nothing to read from
    s->failed = 1;
    return;
  }
  // The match needs both address and length, since a record and its first field share an address.
  // It runs before the cursor advances, so the block's start is noted, and also while measuring.
  if (s->watch_cursor && s->watch_data && data == s->watch_data && length == s->watch_length)
    *s->watch_cursor = s->cursor;
  if (s->buffer && length) {
    if (!data) {
      s->failed = 1;
      return;
    }
    if (s->writing)
      memcpy(s->buffer + s->cursor, data, length);
    else
      memcpy(data, s->buffer + s->cursor, length);
  }
  // A measuring pass copies nothing but still advances, so the final cursor is the size of the
  // save.
  s->cursor = end;
}

// The offset counts from the cursor, not from the buffer's start. A refused look-ahead returns
// false without marking the stream failed, so loading can go on.
bool state_stream_mem_read_at(StateStream* s, uint64_t offset, void* dst, size_t length) {
  if (!s || s->failed || s->writing || s->kind != STATE_STREAM_MEMORY) return false;
  uint64_t start = s->cursor + offset;
  if (start < s->cursor) return false;
  uint64_t end = start + length;
  if (end < start || end > s->capacity) return false;
  if (length) {
    if (!dst || !s->buffer) return false;
    memcpy(dst, s->buffer + start, length);
  }
  return true;
}

void state_transfer_zeros(StateStream* s, size_t length) {
  if (!s || s->failed) return;
  if (!s->writing) {
    s->failed = 1;
    return;
  }
  // The shortcut needs the stock transfer routine; a stream with a replaced one takes the loop
  // below, so that its routine still receives the bytes.
  if (s->kind == STATE_STREAM_MEMORY && s->transfer == state_stream_mem_transfer) {
    const uint64_t end = s->cursor + length;
    if (end < s->cursor || (s->buffer && s->capacity < end)) {
      s->failed = 1;
      return;
    }
    if (s->buffer) {
      // Only the parts that are not zeros already.
      uint64_t at = s->cursor;
      // With the cursor at 100, length 50 and a known run at 110 of length 20, this clears 100 to
      // 109, jumps to 130, then clears 130 to 149. Runs must ascend, because at only moves
      // forward.
      const StateZeroRuns* known = s->zeros_present;
      for (int i = 0; known && i < known->count && at < end; i++) {
        const StateZeroRun& r = known->run[i];
        const uint64_t r_end = r.offset + r.length;
        if (r_end <= at || r.offset >= end) continue;
        if (r.offset > at) memset(s->buffer + at, 0, size_t(r.offset - at));
        at = r_end;
      }
      if (at < end) memset(s->buffer + at, 0, size_t(end - at));
    }
    if (StateZeroRuns* w = s->zeros_written; w && length && w->count < STATE_ZERO_RUNS)
      w->run[w->count++] = StateZeroRun{s->cursor, length};
    s->cursor = end;
    return;
  }
  // Sharing one static block works because only writing streams get here, and they read from it.
  static uint8_t zeros[4096];
  while (length && !s->failed && s->transfer) {
    const size_t n = length < sizeof zeros ? length : sizeof zeros;
    s->transfer(s, zeros, n);
    length -= n;
  }
}

void state_stream_mark_failed(StateStream* s) {
  if (s) s->failed = 1;
}

int64_t state_stream_bytes_left(StateStream* s) {
  if (!s || s->failed || s->writing) return -1;
  if (s->kind == STATE_STREAM_MEMORY) {
    if (s->cursor > s->capacity) return -1;
    return int64_t(s->capacity - s->cursor);
  }
  if (s->kind == STATE_STREAM_FILE) {
    if (!s->file) return -1;
    long pos = ftell(s->file);
    if (pos < 0) return -1;
    // The size is found by seeking to the end, so the position is put back before returning.
    if (fseek(s->file, 0, SEEK_END) != 0) return -1;
    long end = ftell(s->file);
    fseek(s->file, pos, SEEK_SET);
    if (end < pos) return -1;
    return int64_t(end - pos);
  }
  return -1;
}

void state_stream_init_file(StateStream* s, FILE* f, bool writing) {
  // Clearing everything also drops any watch and zero lists, so attach those after this call.
  memset(s, 0, sizeof *s);
  s->transfer = state_stream_file_transfer;
  s->read_at = nullptr;
  s->kind = STATE_STREAM_FILE;
  s->file = f;
  s->writing = writing ? 1 : 0;
}

void state_stream_init_mem(StateStream* s, void* buffer, uint64_t capacity, bool writing) {
  memset(s, 0, sizeof *s);
  s->transfer = state_stream_mem_transfer;
  s->read_at = state_stream_mem_read_at;
  s->kind = STATE_STREAM_MEMORY;
  s->buffer = static_cast<uint8_t*>(buffer);
  s->capacity = buffer ? capacity : 0;
  s->writing = writing ? 1 : 0;
}

void state_stream_watch(StateStream* s, const void* data, size_t length, uint64_t* cursor_out) {
  if (!s) return;
  s->watch_data = data;
  s->watch_length = length;
  s->watch_cursor = cursor_out;
}
