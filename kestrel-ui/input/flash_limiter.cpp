// The flash limiter.
#include "kestrel-ui/input/flash_limiter.h"

#include <cstdlib>
#include <cstring>

namespace {
// The pitch is in bytes, not pixels, so the row offset is added to a byte pointer.
const uint32_t* row_of(const uint32_t* px, int pitch, int y) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(px) + size_t(pitch) * size_t(y));
}
int iabs(int v) { return v < 0 ? -v : v; }
int channel_step(const int32_t a[3], const int32_t b[3]) {
  int m = 0;
  for (int i = 0; i < 3; i++)
    if (iabs(a[i] - b[i]) > m) m = iabs(a[i] - b[i]);
  return m;
}
void copy_in(FlashLimiter* l, const uint32_t* px, int pitch) {
  for (int y = 0; y < l->height; y++)
    memcpy(l->copy + size_t(y) * size_t(l->width), row_of(px, pitch, y), size_t(l->width) * 4);
}
}  // namespace

FlashLimiter* kui_flash_limiter_create() {
  FlashLimiter* l = static_cast<FlashLimiter*>(calloc(1, sizeof(FlashLimiter)));
  if (l) l->threshold = 12;
  return l;
}

void kui_flash_limiter_destroy(FlashLimiter* l) {
  if (!l) return;
  free(l->copy);
  free(l);
}

void kui_flash_limiter_set_threshold(FlashLimiter* l, int v) {
  if (l) l->threshold = v < 0 ? 0 : v > 255 ? 255 : v;
}
int kui_flash_limiter_threshold(const FlashLimiter* l) { return l ? l->threshold : 0; }

// Forgets the picture history but keeps the threshold and the counters. The next frame then passes
// unchanged and becomes the new starting point.
void kui_flash_limiter_reset(FlashLimiter* l) {
  if (!l) return;
  l->has_previous = 0;
  l->limited_in_a_row = 0;
  l->last_direction = 0;
  l->hold = 0;
}

// Averages the low three bytes of every fourth pixel in every second row: an 8 by 4 picture gives
// 4 samples. Null pixels or an empty size give zeros.
void kui_flash_measure(const uint32_t* px, int width, int height, int pitch, int32_t out[3]) {
  int64_t sum[3] = {0, 0, 0};
  int64_t samples = 0;
  for (int y = 0; px && y < height; y += 2) {
    const uint32_t* row = row_of(px, pitch, y);
    for (int x = 0; x < width; x += 4) {
      uint32_t p = row[x];
      for (int i = 0; i < 3; i++) sum[i] += (p >> (8 * i)) & 0xFF;
      samples++;
    }
  }
  if (samples == 0) samples = 1;
  for (int i = 0; i < 3; i++) out[i] = int32_t(sum[i] / samples);
}

bool kui_flash_limiter_process(FlashLimiter* l, uint32_t* px, int width, int height, int pitch) {
  if (!l || !px || width <= 0 || height <= 0 || pitch < 4 * width || l->threshold == 0) return false;
  // A new size makes the stored picture useless for blending, so history is reset. The buffer only
  // grows, and a failed realloc leaves the old buffer and size valid.
  if (width != l->width || height != l->height || !l->copy) {
    int64_t need = int64_t(width) * height;
    if (need > l->capacity) {
      if (need > INT32_MAX) return false;
      uint32_t* c = static_cast<uint32_t*>(realloc(l->copy, size_t(need) * 4));
      if (!c) return false;
      l->copy = c;
      l->capacity = int32_t(need);
    }
    l->width = width;
    l->height = height;
    kui_flash_limiter_reset(l);
  }
  l->seen++;
  int32_t m[3];
  kui_flash_measure(px, width, height, pitch, m);
  if (!l->has_previous) {
    if (l->hold > 0) l->hold--;
    memcpy(l->reference, m, sizeof m);
    copy_in(l, px, pitch);
    memcpy(l->output_average, m, sizeof m);
    l->has_previous = 1;
    l->limited_in_a_row = 0;
    return false;
  }
  // The reference is the previous frame as it came in, while output_average further down is what
  // was last shown. Flashes are therefore detected on the source even while the output is damped.
  int step = channel_step(m, l->reference);
  int sum = (m[0] - l->reference[0]) + (m[1] - l->reference[1]) + (m[2] - l->reference[2]);
  // Direction follows the summed change: red up 40 and blue down 40 is a step of 40 with no
  // direction, so it cannot count as a reversal.
  int direction = sum > 0 ? 1 : sum < 0 ? -1 : 0;
  if (step > l->largest_step) l->largest_step = step;
  if (step >= l->threshold && direction != 0) {
    if (l->last_direction != 0 && l->last_direction != direction) {
      // A reversal during the hold restarts it without counting another flash.
      if (l->hold == 0) l->flashes++;
      l->hold = 45;
    }
    l->last_direction = direction;
  }
  if (l->hold > 0) l->hold--;
  memcpy(l->reference, m, sizeof m);
  int change = channel_step(m, l->output_average);
  // Outside a hold at most two frames in a row are limited; the third passes, so a lasting scene
  // change gets through. During a hold the limiting goes on.
  if (change <= l->threshold || (l->limited_in_a_row > 1 && l->hold == 0)) {
    l->limited_in_a_row = 0;
    copy_in(l, px, pitch);
    memcpy(l->output_average, m, sizeof m);
    return false;
  }
  // The blend share in 256ths. With threshold 12 and a change of 100 it is 30, so a channel going
  // from 0 to 100 shows 11, and one going from 100 to 0 shows 88.
  int factor = (l->threshold * 256) / change;
  factor = factor < 1 ? 1 : factor > 255 ? 255 : factor;
  for (int y = 0; y < height; y++) {
    uint32_t* row = const_cast<uint32_t*>(row_of(px, pitch, y));
    uint32_t* old_row = l->copy + size_t(y) * size_t(width);
    for (int x = 0; x < width; x++) {
      uint32_t n = row[x], o = old_row[x], out = n & 0xFF000000u;
      for (int i = 0; i < 3; i++) {
        int ov = int((o >> (8 * i)) & 0xFF), nv = int((n >> (8 * i)) & 0xFF);
        int v = ov + ((nv - ov) * factor >> 8);  // arithmetic shift: toward minus infinity
        out |= uint32_t(v & 0xFF) << (8 * i);
      }
      // The blended pixel is also stored, so the next frame is blended from what was shown, not
      // from its source.
      row[x] = old_row[x] = out;
    }
  }
  // Measured again because rounding and differences between pixels move the real average off the
  // computed one.
  kui_flash_measure(px, width, height, pitch, l->output_average);
  l->limited_in_a_row++;
  l->limited++;
  return true;
}

void kui_flash_limiter_stats(const FlashLimiter* l, FlashLimiterStats* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!l) return;
  out->seen = l->seen;
  out->limited = l->limited;
  out->flashes = l->flashes;
  out->largest_step = l->largest_step;
  out->active = l->hold > 0;
}
