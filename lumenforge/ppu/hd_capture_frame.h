// The inside of one captured field (the HD capture modules share it; readers
// outside go through hd_capture_export).
#pragma once
#include <cstdint>

#include "lumenforge/ppu/hd_capture.h"

struct HdCaptureFrame {
  uint32_t width;
  uint32_t lines;
  uint32_t snapshot_count;
  uint32_t scale;
  uint8_t sealed;
  uint8_t overflow;
  HdCaptureLine* records;
  uint8_t* snapshots[HD_CAPTURE_MAX_SNAPSHOTS];
  uint32_t tilemap_count;
  HdCaptureTilemap* tilemaps[HD_CAPTURE_MAX_TILEMAPS];
  // The last snapshot taken, so that an unchanged VRAM is not hashed again.
  const uint16_t* vram_source;
  uint32_t vram_generation;
  int last_snapshot;
  // Overlay or keep flags were written into some record (by a loader, a
  // stored record or a copy); until then they are all zero.
  uint8_t extras_written;
  // The snapshot block (hash, then VRAM) the previous field of the same
  // capture ended with: a VRAM equal to it byte for byte shares that block
  // instead of hashing and copying again. Set when the frame is taken at a field's first
  // mode 7 line and used at once; null otherwise.
  const uint8_t* hint_block;
};
