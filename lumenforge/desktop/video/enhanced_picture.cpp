/*
 * Pads one field's picture to the presented size and passes it to a callback as a record pointing
 * into the reused buffer.
 */
#include "lumenforge/desktop/video/enhanced_picture.h"

#include <algorithm>
#include <cstring>

bool enhanced_picture_offer(EnhancedPicture* e, const EnhancedPictureSource& s, int (*offer)(const void*)) {
  e->ready = false;
  if (!offer || !s.frame || s.width <= 0 || s.height <= 0 || s.source_width <= 0) return false;
  const size_t w = (size_t)s.width, h = (size_t)s.height;
  e->pixels.assign(w * h, 0);
  e->width = s.width;
  e->height = s.height;
  const size_t copy = std::min((size_t)s.source_width, w);
  const size_t row = s.frame_pitch / 4;
  // A 256-pixel source in a 352-pixel picture starts at column 48; a source wider than the picture
  // loses its right side.
  const size_t left = (w - copy) / 2;
  for (size_t y = 0; y < h; y++) {
    if (y * row + copy > s.frame_pixels) break;
    memcpy(&e->pixels[y * w + left], s.frame + y * row, copy * 4);
  }
  FieldPictureRecord r{e->pixels.data(), (uint64_t)w * 4, (uint32_t)w, (uint32_t)h, s.render_flags, s.margin, 1};
  e->ready = offer(&r) == 1;
  return e->ready;
}
