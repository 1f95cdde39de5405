// The inside of one captured field (the HD capture modules share it; readers
// outside go through hd_capture_export).
#pragma once
#include <cstdint>

#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu_render.h"

// What a line's layer mask row is built from: the cleared column range, the
// layers shown on each screen and their span lists, and the colour window's.
struct HdMaskKey {
  int16_t lo, hi;
  uint8_t on[2];
  PpuSpanList lists[7];
};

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
  // The layer mask row of the last captured mode 7 line (by picture column +
  // 544) and what it was built from.
  uint8_t mask_row_valid;
  HdMaskKey mask_key;
  uint8_t mask_row[PPU_LINE_COLUMNS];
};
