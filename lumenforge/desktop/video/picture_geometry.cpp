// Presentation geometry and the hi-res composition.
#include "lumenforge/desktop/video/picture_geometry.h"

#include <cmath>
#include <cstring>

#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/present_rect.h"

void present_dest_rect(int units, int h, int out_w, int out_h, int aspect, bool ignore, DesktopRect* r) {
  // The picture sits where the presentation rectangle puts it, without whole
  // pixels, fill or a presenter's hook; centred, so either edge may be y's origin.
  const PresentRect p = present_fit(units, h, out_w, out_h, ignore, aspect, false, false);
  r->x = p.x, r->y = p.y, r->w = p.width, r->h = p.height;
}

// Doubles each source pixel across: the left half comes from the sub screen on flagged lines,
// otherwise from the main screen, and the right half always from the main screen. A narrower
// source is centred between zeroed margins: with W 288 and S 256, start is 16, so source pixel 0
// lands in output pixels 32 and 33.
bool hires_compose_from(const PpuPictureSet* s, int W, int H, uint32_t* out, size_t out_pitch) {
  if (!s || !s->line_flags || !s->main || !s->sub || !out) return false;
  int S = s->source_width;
  if (W >= 0x10000000 || W < S || H < 1 || H > 240 || (W - S) % 2 != 0) return false;
  if (out_pitch < (size_t)8 * (size_t)W || s->main_pitch < (size_t)4 * S || s->sub_pitch < (size_t)4 * S)
    return false;
  const uint8_t* m = (const uint8_t*)s->main;
  const uint8_t* b = (const uint8_t*)s->sub;
  uint8_t* o = (uint8_t*)out;
  int start = (W - S) / 2;
  for (int n = 1; n <= H; n++) {
    uint32_t* row = (uint32_t*)o;
    memset(row, 0, (size_t)8 * (size_t)W);
    const uint32_t* mp = (const uint32_t*)m;
    const uint32_t* sp = (const uint32_t*)b;
    bool hires = s->line_flags[n % 240] != 0;
    for (int j = 0; j < S; j++) {
      row[2 * (start + j)] = hires ? sp[j] : mp[j];
      row[2 * (start + j) + 1] = mp[j];
    }
    m += s->main_pitch;
    b += s->sub_pitch;
    o += out_pitch;
  }
  return true;
}

void hires_average(const uint32_t* wide, size_t wide_pitch, int width, int height, uint32_t* out, size_t out_pitch) {
  for (int y = 0; y < height; y++) {
    const uint32_t* w = (const uint32_t*)((const uint8_t*)wide + (size_t)y * wide_pitch);
    uint32_t* o = (uint32_t*)((uint8_t*)out + (size_t)y * out_pitch);
    for (int i = 0; i < width; i++) {
      uint32_t a = w[2 * i], b = w[2 * i + 1];
      // Halving before adding keeps a channel from carrying into its neighbour, and the masks drop
      // bits shifted across. The last term restores the one lost when both values are odd: 5 and 3
      // give 2 + 1 + 1 = 4. The top byte comes out zero.
      o[i] = (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F) + (a & b & 0x010101)) & 0xFFFFFF;
    }
  }
}
