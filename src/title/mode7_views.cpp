// Mode 7 fields: the flat world map as a single-scroll BG1, and the airship
// view (a per-line scale, no rotation) drawn line by line.
#include <cmath>
#include <cstring>

#include "src/title/layer_build.h"

namespace {
int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
int m7clip(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

inline uint8_t m7_pixel(const uint16_t* vram, int X, int Y) {
  const int tile = vram[((Y >> 11) & 0x7F) * 128 + ((X >> 11) & 0x7F)] & 0xFF;
  return uint8_t(vram[(tile * 64 + ((Y >> 8) & 7) * 8 + ((X >> 8) & 7)) & 0x7FFF] >> 8);
}

// The previous mode 7 field's per-line scales.
float g_prev_scales[224];
int g_prev_mode7 = 0;

uint16_t fixed_math(const PpuLineRecord& l, uint16_t colour) {
  const bool fixed = (l.cgadsub & 1) && ((l.cgwsel >> 4) & 3) != 3 && !(l.cgwsel & 2);
  return fixed ? layers_colour_math(l.cgadsub, colour, l.fixed_colour, (l.cgadsub & 0x40) != 0) : uint16_t(colour | 0x8000);
}
}  // namespace

void mode7_reset() {
  g_prev_mode7 = 0;
  memset(g_prev_scales, 0, sizeof g_prev_scales);
}

void mode7_render_line(const uint16_t* vram, const uint16_t* cgram, int line, int scale, int hofs, int vofs, int cx, int cy,
                       int sub_x, int sub_y, LayerEntry* row) {
  const int A = scale;
  const int h = m7clip(sext13(hofs) - sext13(cx)), v = m7clip(sext13(vofs) - sext13(cy));
  const int y = ((line & 0xFF) * A & ~63) + (sext13(cy) << 8) + ((A * v) & ~63) + sub_y;
  int x = ((A * h) & ~63) + (sext13(cx) << 8) + sub_x;
  for (int i = 0; i < kPictureW; i++, x += A) {
    const uint8_t pix = m7_pixel(vram, x, y);
    row[i] = pix ? LayerEntry{uint16_t(cgram[pix] | 0x8000), 0x3FFF} : LayerEntry{0, 0};
  }
}

void layers_build_mode7(BuildContext* b) {
  const PpuFieldRecord* rec = b->rec;
  LayerSlot* slot = b->slot;
  BgFieldState& st = b->now->bg[0];
  const PpuLineRecord& f = rec->lines[b->first];
  bool flat = true;
  for (int i = 0; i < kPictureH; i++)
    if (line_visible(rec->lines[i]) && rec->lines[i].m7[0] != 256) flat = false;
  SlotPresent& p = slot->present;
  bool any = false;
  if (flat) {
    st.single = 1;
    st.h = f.m7[6] & 0x3FF;
    st.v = f.m7[7] & 0x3FF;
    st.map_w = st.map_h = 1024;
    st.key = 0x7F000000u;  // flat mode 7 marker
    for (int r = 0; r < kPlaneH; r++) {
      const int y = r - kMargin;
      const int line = y < 0 ? 0 : (y > kPictureH - 1 ? kPictureH - 1 : y);
      const PpuLineRecord& l = rec->lines[line];
      if (!(f.tm & 1)) break;
      const int Y = (st.v + y + 1) << 8;
      LayerEntry* row = slot->bg[0].e[r];
      for (int c = 0; c < kPlaneW; c++) {
        const uint8_t pix = m7_pixel(rec->vram, (st.h + c - kMargin) << 8, Y);
        if (!pix) continue;
        row[c] = LayerEntry{uint16_t(fixed_math(l, rec->cgram[pix] & 0x7FFF) | 0x8000), 0x3FFF};
        any = true;
      }
    }
    g_layer_counters.flat_mode7++;
    g_prev_mode7 = 0;
  } else {
    st.single = 0;
    st.key = 0x7E000000u;  // airship marker
    p.m7.airship = 1;
    p.m7.prev_airship = g_prev_mode7;
    p.m7.hofs = sext13(f.m7[6]);
    p.m7.vofs = sext13(f.m7[7]);
    p.m7.cx = sext13(f.m7[4]);
    p.m7.cy = sext13(f.m7[5]);
    bool uniform = true;
    for (int i = 0; i < kPictureH; i++) {
      const PpuLineRecord& l = rec->lines[i];
      const bool on = line_visible(l) && (l.tm & 1);
      p.m7.scale_raw[i] = p.m7.scale_now[i] = on ? float(l.m7[0]) : 0;
      if (on && l.m7[0] != f.m7[0]) uniform = false;
      p.m7.scale_prev[i] = g_prev_mode7 ? g_prev_scales[i] : p.m7.scale_now[i];
      if (!on) continue;
      LayerEntry* row = slot->bg[0].e[i + kMargin] + kMargin;
      mode7_render_line(rec->vram, rec->cgram, i + 1, l.m7[0], l.m7[6], l.m7[7], l.m7[4], l.m7[5], 0, 0, row);
      for (int x = 0; x < kPictureW; x++)
        if (row[x].colour) row[x].colour = uint16_t(fixed_math(l, row[x].colour & 0x7FFF) | 0x8000), any = true;
    }
    p.m7.uniform = uniform;
    memcpy(slot->m7_vram, rec->vram, sizeof slot->m7_vram);
    memcpy(slot->m7_cgram, rec->cgram, sizeof slot->m7_cgram);
    for (int i = 0; i < 256; i++) {
      const float now = i < 224 ? p.m7.scale_now[i] : 0, prev = i < 224 ? p.m7.scale_prev[i] : 0;
      slot->m7_scales[0][i] = uint16_t(std::fmin(65535.0, std::floor(now * 16 + 0.5)));
      slot->m7_scales[1][i] = uint16_t(std::fmin(65535.0, std::floor(prev * 16 + 0.5)));
    }
    memcpy(g_prev_scales, p.m7.scale_now, sizeof g_prev_scales);
    g_prev_mode7 = 1;
    g_layer_counters.airship++;
  }
  if (any) p.plane_mask |= 1;
}
