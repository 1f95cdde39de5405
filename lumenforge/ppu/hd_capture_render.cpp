// The HD picture of a captured field drawn on the CPU: what every record
// means, pixel for pixel. The GPU renderer of the host gives the same picture.
#include <cmath>
#include <cstring>

#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/hd_capture_frame.h"

double snes_hd_canonical(double v) {
  // Snaps a value lying a rounding error away from an integer onto it, so that a following floor
  // does not pick the texel before. Up to 1048576 the tolerance is about 1.9e-9, so 4.999999999
  // becomes 5; above that it grows with the value.
  double n = std::floor(v + 0.5);
  double lim = std::fmax(1048576.0, std::fabs(v)) * 1.7763568394002505e-15;
  return std::fabs(v - n) <= lim ? n : v;
}

int64_t hd_floor_div(int64_t n, int64_t d) {
  // Rounds towards minus infinity where plain division rounds towards zero, for positive d: -1 /
  // 256 gives -1 and -257 / 256 gives -2. Adding 1 before negating keeps the lowest int64_t from
  // overflowing.
  if (n >= 0) return n / d;
  return -1 - ((-(n + 1)) / d);
}

namespace {

// The two-bit selector m means 0 never, 1 outside the window, 2 inside it, 3 always.
inline bool window_cond(int m, bool inside) { return m == 3 || (m == 1 && !inside) || (m == 2 && inside); }

inline uint16_t vram_word(const HdCaptureFrame* f, const HdCaptureLine& r, unsigned a) {
  const uint8_t* b = f->snapshots[r.snapshot] + 8 + 2 * (a & 0x7FFF);
  return uint16_t(b[0] | b[1] << 8);
}

// The BG1 colour index of the mode 7 plane at texel (tx, ty).
int mode7_index(const HdCaptureFrame* f, const HdCaptureLine& r, int64_t tx, int64_t ty) {
  bool outside = tx < 0 || tx > 1023 || ty < 0 || ty > 1023;
  bool edge = outside && (r.m7sel & 0x80);
  // Beyond 0..1023 the plane wraps when bit 7 of m7sel is clear. With bit 7 set it is transparent,
  // or filled with tile 0 when bit 6 is set too.
  if (edge && !(r.m7sel & 0x40)) return 0;
  int px = int(tx & 1023), py = int(ty & 1023);
  int tile = edge ? 0 : vram_word(f, r, unsigned((py >> 3) * 128 + (px >> 3))) & 0xFF;
  // A replacement tilemap is looked up with the unwrapped texel, so it can be larger than the 128
  // by 128 map in VRAM. Its width and height must be powers of two for the masks to wrap.
  if (r.tilemap && r.tilemap <= f->tilemap_count && !edge) {
    const HdCaptureTilemap* t = f->tilemaps[r.tilemap - 1];
    int64_t cx = ((tx + r.tilemap_x) >> 3) & (t->width - 1);
    int64_t cy = ((ty + r.tilemap_y) >> 3) & (t->height - 1);
    tile = t->tiles[size_t(cy) * t->width + size_t(cx)];
  }
  // The tile number sits in the low byte of a word and the pixel in the high byte. Tile 2, column
  // 3, row 1 reads word 128 + 8 + 3 = 139.
  return vram_word(f, r, unsigned(tile * 64 + (py & 7) * 8 + (px & 7))) >> 8;
}

uint16_t code_colour(const HdCaptureLine& r, uint16_t code, int column) {
  int layer = (code >> 8) & 15;
  // Direct colour: the index itself holds three bits of red, three of green and two of blue. Index
  // 255 gives red 28, green 28, blue 24.
  if (layer == 0 && (r.flags & 1)) {
    int i = code & 255;
    return uint16_t(((i & 7) << 2) | ((i & 56) << 4) | ((i & 192) << 7));
  }
  if (layer == 4 || layer == 6) return r.sprite_colour[column];
  return r.palette[code & 255];
}

// One composited pixel of record column j with BG1 colour index `index`.
uint32_t compose(const HdCaptureLine& r, int j, int index) {
  uint8_t mask = r.layer_mask[j];
  uint16_t bg = index ? uint16_t(0x5000 + index) : uint16_t(0x500);
  uint16_t main = (mask & HD_MASK_BG1_MAIN) ? bg : 0x500;
  uint16_t sub = (mask & HD_MASK_BG1_SUB) ? bg : 0x500;
  // The second layer takes its priority from bit 7 of the index. Index 0x85 gives 0x9105 and beats
  // BG1's 0x5085, while 0x05 gives 0x1105 and loses to 0x5005.
  if ((r.flags & 2) && (index & 127)) {
    uint16_t ext = uint16_t(((index & 128) ? 0x9100 : 0x1100) + (index & 127));
    if ((mask & HD_MASK_BG2_MAIN) && ext > main) main = ext;
    if ((mask & HD_MASK_BG2_SUB) && ext > sub) sub = ext;
  }
  uint16_t obj = r.sprite_entry[j];
  if ((mask & HD_MASK_OBJ_MAIN) && obj > main) main = obj;
  if ((mask & HD_MASK_OBJ_SUB) && obj > sub) sub = obj;
  bool inside = (mask & HD_MASK_WINDOW) != 0;
  bool clip = window_cond((r.cgwsel >> 6) & 3, inside);
  int mlayer = (main >> 8) & 15;
  // Layer code 6, sprite palettes 0-3, never takes part in colour math.
  bool math = mlayer < 6 && !window_cond((r.cgwsel >> 4) & 3, inside) && ((r.cgadsub >> mlayer) & 1);
  uint16_t v = code_colour(r, main, j);
  uint16_t other = r.fixed_colour;
  bool halve = math && (r.cgadsub & 0x40) && !clip;
  // Where the subscreen shows nothing, the fixed colour stays the operand and the result is not
  // halved.
  if (math && (r.cgwsel & 2)) {
    if (sub & 255)
      other = code_colour(r, sub, j);
    else
      halve = false;
  }
  uint32_t out = 0;
  for (int c = 0; c < 3; c++) {
    int q = clip ? 0 : (v >> (5 * c)) & 31;
    if (math) {
      int s = (other >> (5 * c)) & 31;
      q = (r.cgadsub & 0x80) ? (q - s < 0 ? 0 : q - s) : q + s;
      // Halving must come before the limit: 30 + 20 gives 25, not 15.
      if (halve) q /= 2;
      if (q > 31) q = 31;
    }
    int lv = (2 * q * r.brightness + 15) / 30;
    uint32_t ch = uint32_t((lv << 3) | (lv >> 2)) & 255;
    out |= ch << (16 - 8 * c);
  }
  uint32_t ov = r.overlay[j];
  uint32_t a8 = ov >> 24;
  if (a8) {
    uint32_t blended = 0;
    for (int c = 0; c < 3; c++) {
      uint32_t cc = (out >> (8 * c)) & 255, oc = (ov >> (8 * c)) & 255;
      // The overlay colour is added in full and only the picture is scaled by its alpha, so
      // overlay pixels count as premultiplied; the clamp catches sums above 255.
      uint32_t q = (cc * (255 - a8) + oc * 255 + 127) / 255;
      blended |= (q > 255 ? 255 : q) << (8 * c);
    }
    out = blended;
  }
  return out;
}

}  // namespace

bool hd_capture_render_cpu(const HdCaptureFrame* f, uint32_t a, uint32_t* out, size_t pitch) {
  if (!f || !f->sealed || f->overflow || !out || a < 1 || a > 64) return false;
  uint32_t S = f->scale ? f->scale : 1;
  // K is the number of sample steps across one source pixel. With a = 4 and S = 2 it is 8, and
  // output column 5 samples steps 2 and 3 of source column 1.
  uint64_t K = uint64_t(a) * S;
  uint32_t ow = a * f->width, oh = a * f->lines;
  if (pitch < size_t(ow) * 4) return false;
  uint32_t n = S * S;
  for (uint32_t y = 0; y < oh; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(y) * pitch);
    const HdCaptureLine& r = f->records[y / a];
    for (uint32_t x = 0; x < ow; x++) {
      uint32_t j = x / a;
      // These pixels come straight from the stored picture, without compositing or overlay.
      if (a == 1 || r.kind == HD_KIND_PICTURE || r.keep[j]) {
        row[x] = r.picture[j] & 0xFFFFFF;
        continue;
      }
      int screen = r.first_column + int(j);
      if (screen < r.left_limit || screen >= r.right_limit) {
        row[x] = 0;
        continue;
      }
      bool bg = (r.layer_mask[j] & (HD_MASK_BG1_MAIN | HD_MASK_BG1_SUB | HD_MASK_BG2_MAIN | HD_MASK_BG2_SUB)) != 0;
      uint32_t sum[3] = {0, 0, 0};
      for (uint32_t sj = 0; sj < S; sj++) {
        uint64_t ry = uint64_t(y) * S + sj;
        uint64_t sy = ry % K;
        double tr[4] = {0, 0, 0, 0};
        bool affine = r.kind == HD_KIND_EXPLICIT || r.kind == HD_KIND_MODE7;
        if (affine && bg) hd_capture_line_mode7(f, y / a, tr, double(sy) / double(K));
        for (uint32_t si = 0; si < S; si++) {
          uint64_t rx = uint64_t(x) * S + si;
          uint64_t sx = rx % K;
          int index = 0;
          if (bg) {
            int64_t tx, ty;
            if (affine) {
              double px = double(screen) + double(sx) / double(K);
              tx = int64_t(std::floor(snes_hd_canonical((tr[0] + px * tr[2]) / 256)));
              ty = int64_t(std::floor(snes_hd_canonical((tr[1] + px * tr[3]) / 256)));
            } else {
              int64_t k = int64_t(K);
              auto coord = [&](int64_t o, int64_t step, int64_t rowstep) {
                // Splitting off the whole texel first leaves a remainder of 0..255, which keeps
                // the scaled product small and the result exact. With o = 0, step 128, screen 3, k
                // = 8, sx = 4 and no row step, q = 384 gives b = 1 and 1536 / 2048 adds 0: texel
                // 1.
                int64_t q = o + int64_t(screen) * step;
                int64_t b = hd_floor_div(q, 256);
                return b + hd_floor_div((q - 256 * b) * k + int64_t(sx) * step + int64_t(sy) * rowstep, 256 * k);
              };
              tx = coord(r.fixed[0], r.fixed[2], r.fixed[4]);
              ty = coord(r.fixed[1], r.fixed[3], r.fixed[5]);
            }
            index = mode7_index(f, r, tx, ty);
          }
          uint32_t c = compose(r, int(j), index);
          sum[0] += c & 255;
          sum[1] += (c >> 8) & 255;
          sum[2] += (c >> 16) & 255;
        }
      }
      // Samples are averaged as finished colours, after colour math and overlay, and rounded to
      // nearest.
      row[x] = ((sum[2] + n / 2) / n) << 16 | ((sum[1] + n / 2) / n) << 8 | ((sum[0] + n / 2) / n);
    }
  }
  return true;
}
