// Frame blending: each picture shown as the average of itself and the picture before.
#pragma once
#include <cstdint>

struct FrameBlendHistory {
  uint32_t* pixels;    // the last remembered picture, unblended, rows packed
  int64_t capacity;    // in pixels; grows only
  int32_t width, height;
  int32_t has_previous;
};

FrameBlendHistory* frame_blend_create();
void frame_blend_destroy(FrameBlendHistory* h);
void frame_blend_reset(FrameBlendHistory* h);
// Blends in place with the remembered picture and remembers the unblended one.
bool frame_blend_apply(FrameBlendHistory* h, uint32_t* pixels, int width, int height, int pitch_bytes);
// Blends in place without remembering (a guest frame presented a second time).
bool frame_blend_apply_peek(FrameBlendHistory* h, uint32_t* pixels, int width, int height, int pitch_bytes);
// The shared core; true when the picture was blended.
bool frame_blend_process(FrameBlendHistory* h, uint32_t* pixels, int width, int height, int pitch_bytes, bool peek);
