/*
 * Blends each picture in place with the one before it, keeping an unblended copy in a history
 * buffer. Apply and peek share one core and differ only in whether the history is updated.
 */
#include "lumenforge/desktop/video/frame_blend.h"

#include <cstdlib>

FrameBlendHistory* frame_blend_create() {
  return static_cast<FrameBlendHistory*>(calloc(1, sizeof(FrameBlendHistory)));
}

void frame_blend_destroy(FrameBlendHistory* h) {
  if (!h) return;
  free(h->pixels);
  free(h);
}

void frame_blend_reset(FrameBlendHistory* h) {
  if (h) h->has_previous = 0;
}

bool frame_blend_process(FrameBlendHistory* h, uint32_t* pixels, int w, int hgt, int pitch, bool peek) {
  if (!h || !pixels || w < 1 || hgt < 1 || (unsigned)pitch < (uint64_t)w * 4u) return false;
  if (!(w == h->width && hgt == h->height && h->pixels)) {
    int64_t need = (int64_t)w * hgt;
    if (h->capacity < need) {
      uint32_t* grown = static_cast<uint32_t*>(realloc(h->pixels, (size_t)need * sizeof(uint32_t)));
      // A failed realloc leaves the old buffer allocated, and the history still describes it
      // correctly.
      if (!grown) return false;
      h->pixels = grown;
      h->capacity = need;
    }
    h->width = w;
    h->height = hgt;
    // Remembered pixels do not line up with rows of a new size, so the next picture is only
    // stored, not blended.
    h->has_previous = 0;
    if (peek) return false;
  } else if (peek && !h->has_previous) {
    return false;
  }
  const bool had = h->has_previous != 0;
  for (int y = 0; y < hgt; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + (size_t)y * (unsigned)pitch);
    uint32_t* mem = h->pixels + (size_t)y * w;
    for (int x = 0; x < w; ++x) {
      // Both values are read before either is written, so the history gets the unblended pixel and
      // old pictures do not pile up. A byte of 5 over a remembered 2 gives (7 >> 1) + 0 = 3.
      uint32_t v = row[x], r = mem[x];
      // Per-byte average rounded down, with no carry between bytes.
      if (had) row[x] = (((v ^ r) >> 1) & 0x7F7F7F7Fu) + (v & r);
      if (!peek) mem[x] = v;
    }
  }
  if (!peek) h->has_previous = 1;
  return had;
}

bool frame_blend_apply(FrameBlendHistory* h, uint32_t* pixels, int width, int height, int pitch_bytes) {
  return frame_blend_process(h, pixels, width, height, pitch_bytes, false);
}

bool frame_blend_apply_peek(FrameBlendHistory* h, uint32_t* pixels, int width, int height, int pitch_bytes) {
  return frame_blend_process(h, pixels, width, height, pitch_bytes, true);
}
