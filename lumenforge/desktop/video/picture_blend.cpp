/*
 * Copies a capture view's overlay rows into one packed buffer, or zeroes the buffer for a title
 * that blends without a view. Each feed drops validity first and restores it last, so a refused
 * feed can leave old pixels in place but marked invalid.
 */
#include "lumenforge/desktop/video/picture_blend.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/hd_capture.h"

namespace {
bool ensure(PictureBlendBuffer* b, int w, int h) {
  const size_t need = (size_t)w * (size_t)h;
  if (need <= b->capacity) return true;
  // The result is held apart because a failed realloc leaves the old block allocated; pixels and
  // capacity then still match.
  uint32_t* grown = (uint32_t*)realloc(b->pixels, need * 4);
  if (!grown) return false;
  b->pixels = grown;
  b->capacity = need;
  return true;
}
}  // namespace

bool picture_blend_feed(PictureBlendBuffer* b, const PictureBlendFeed& f) {
  b->valid = false;
  if (!f.hd_mode7 || f.frame_blending || f.width <= 0 || f.height <= 0) return false;
  if (!f.view && !f.title_blends) return false;
  if (f.view && (f.view->width != (uint32_t)f.width || f.view->lines != (uint32_t)f.height || !f.view->records))
    return false;
  if (!ensure(b, f.width, f.height)) return false;
  b->width = f.width;
  b->height = f.height;
  const size_t row = (size_t)f.width;
  if (f.view) {
    for (int y = 0; y < f.height; y++) memcpy(b->pixels + (size_t)y * row, f.view->records[y].overlay, row * 4);
  } else {
    memset(b->pixels, 0, row * (size_t)f.height * 4);
  }
  b->valid = true;
  return true;
}

void picture_blend_free(PictureBlendBuffer* b) {
  free(b->pixels);
  *b = PictureBlendBuffer{};
}
