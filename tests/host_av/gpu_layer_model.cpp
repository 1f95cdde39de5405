/*
 * Works out on the CPU, in doubles, the picture a GPU layer frame should give, and counts the
 * pixels where a rendered picture differs from it. model_compose runs the passes in a fixed order
 * over one LayerModel, whose colour and depth planes they share. Index layers first compete among
 * themselves in separate planes (ic, iz, idepth), and the winners then enter the colour planes as
 * one layer. RGBA layers go over that, and softening comes last.
 */
#include "gpu_layer_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "lumenforge/desktop/video/gpu_layers.h"

namespace hostav {
namespace {

double chan(uint32_t c, int shift) { return ((c >> shift) & 255) / 255.0; }

// Tests the pixel's centre against a half-open rectangle: origin 10, width 4 and scale 2 cover
// pixels 10 to 17. A clip rectangle that is empty on either axis means no clipping.
bool covered(const GpuLayer& l, int scale, float z, int x, int y) {
  double x1 = l.origin_x + (double)l.width * scale * z, y1 = l.origin_y + (double)l.height * scale * z;
  double cx = x + 0.5, cy = y + 0.5;
  if (!(cx >= l.origin_x && cx < x1 && cy >= l.origin_y && cy < y1)) return false;
  if (l.clip_x0 < l.clip_x1 && l.clip_y0 < l.clip_y1)
    return x >= l.clip_x0 && x < l.clip_x1 && y >= l.clip_y0 && y < l.clip_y1;
  return true;
}

// Integer truncating division as GLSL does it.
int tdiv(int a, int b) { return a / b; }

// Each texel is two words, colour then depth; a colour without bit 15 is transparent. In composite
// mode the layer is the merged index picture, already placed and clipped, so coverage is not
// tested again.
void model_colour_layer(LayerModel* m, const GpuLayer& l, int scale, const uint16_t* words, bool composite) {
  for (int y = 0; y < m->H; y++)
    for (int x = 0; x < m->W; x++) {
      if (!composite && !covered(l, scale, 1.0f, x, y)) continue;
      int tx = tdiv(x - l.origin_x, scale), ty = tdiv(y - l.origin_y, scale);
      if (tx < 0 || ty < 0 || tx >= l.width || ty >= l.height) continue;
      uint16_t c = words[((size_t)ty * l.row_length + tx) * 2], z = words[((size_t)ty * l.row_length + tx) * 2 + 1];
      if (!(c & 0x8000)) continue;
      // Keeps only the top four bits of the depth: 0x3012 becomes 0x3FFE, which beats colour
      // layers up to 0x3FFE and loses to 0x3FFF.
      if (composite) z = (uint16_t)((z & 0xF000) | 0x0FFE);
      // Depth 0 still lands above the cleared 0.0, and 0xFFFF stays below the 1.0 that RGBA layers
      // write.
      double d = (z + 1.0) / 65537.0;
      size_t i = (size_t)y * m->W + x;
      // Larger is nearer here, and on a tie the later layer wins.
      if (d >= m->depth[i]) {
        uint32_t col = m->pal[c & 0x7FFF];
        m->r[i] = chan(col, 16), m->g[i] = chan(col, 8), m->b[i] = chan(col, 0);
        m->depth[i] = d;
      }
    }
}

void model_index_layer(LayerModel* m, const GpuLayer& l, int scale, const uint16_t* words) {
  float z = l.zoom > 0 ? l.zoom : 1.0f;
  for (int y = 0; y < m->H; y++)
    for (int x = 0; x < m->W; x++) {
      if (!covered(l, scale, z, x, y)) continue;
      int tx, ty;
      // A zoomed texel need not span whole pixels, so the pixel centre is sampled: with scale 2,
      // zoom 2 and origin 0, x = 5 gives floor(5.5 / 4) = 1.
      if (l.zoom > 0 && l.zoom != 1.0f) {
        tx = (int)floor((x + 0.5 - l.origin_x) / (scale * (double)l.zoom));
        ty = (int)floor((y + 0.5 - l.origin_y) / (scale * (double)l.zoom));
      } else {
        tx = tdiv(x - l.origin_x, scale), ty = tdiv(y - l.origin_y, scale);
      }
      if (tx < 0 || ty < 0 || tx >= l.width || ty >= l.height) continue;
      uint16_t c = words[((size_t)ty * l.row_length + tx) * 2], zw = words[((size_t)ty * l.row_length + tx) * 2 + 1];
      if (!(c & 0x8000)) continue;
      // Only the low 12 bits order index layers among themselves; the top four stay in iz for the
      // composite step.
      double d = ((zw & 0xFFF) + 0.5) / 4096.0;
      size_t i = (size_t)y * m->W + x;
      // Smaller wins here, the reverse of the colour planes, and on a tie the earlier layer stays.
      // The start value 1.0 loses to every opaque texel.
      if (d < m->idepth[i]) m->ic[i] = c, m->iz[i] = zw, m->idepth[i] = d;
    }
}

void model_rgba_layer(LayerModel* m, const GpuLayer& l, int scale, const uint32_t* px) {
  for (int y = 0; y < m->H; y++)
    for (int x = 0; x < m->W; x++) {
      if (!covered(l, scale, 1.0f, x, y)) continue;
      int tx = tdiv(x - l.origin_x, scale), ty = tdiv(y - l.origin_y, scale);
      if (tx < 0 || ty < 0 || tx >= l.width || ty >= l.height) continue;
      uint32_t c = px[(size_t)ty * l.row_length + tx];
      // Alpha is a cut-off, not a blend: 128 and above replaces the pixel whatever its depth, so
      // later RGBA layers cover earlier ones.
      if ((c >> 24) < 128) continue;
      size_t i = (size_t)y * m->W + x;
      m->r[i] = chan(c, 16), m->g[i] = chan(c, 8), m->b[i] = chan(c, 0);
      m->depth[i] = 1.0;
    }
}

// Splits the index into rows of 128 word pairs, which comes back to w[i]: 515 gives 512 + 1 * 2 +
// 1.
uint16_t m7word(const uint16_t* w, int i) { return w[(size_t)(i >> 8) * 256 + (size_t)(((i >> 1) & 127) * 2 + (i & 1))]; }

// Zoom of one line, blended from the previous value to the current one by t: 4096 and 8192 at t =
// 0.5 give 1.5. A current value of 0 means the line is not drawn; a previous value of 0 means
// there is nothing to blend from.
double m7zoom(const uint16_t* w, int y, double t) {
  uint16_t cur = m7word(w, 0x8100 + y);
  if (!cur) return 0;
  uint16_t prev = m7word(w, 0x8200 + y);
  double z = prev ? prev + (cur - (double)prev) * t : cur;
  return z / 4096.0;
}

void model_mode7(LayerModel* m, const uint16_t* words, const GpuMode7View& v) {
  for (int y = 0; y < m->H; y++)
    for (int x = 0; x < m->W; x++) {
      double cx = (x + 0.5) / m->scale, cy = (y + 0.5) / m->scale, px = cx - 0.5, py = cy - 0.5;
      int fy = (int)floor(cy);
      if (fy >= v.lines || m7zoom(words, fy, v.t) == 0) continue;
      int y0 = (int)floor(py);
      // Keeps y0 + 1 on a valid line. At the borders f leaves 0..1 and the slope is extended: at
      // scale 2, output row 0 has py = -0.25, so y0 = 0 and f = -0.25.
      y0 = y0 < 0 ? 0 : (y0 > v.lines - 2 ? v.lines - 2 : y0);
      double f = py - y0, a0 = m7zoom(words, y0, v.t), a1 = m7zoom(words, y0 + 1, v.t);
      // Next to an undrawn line, the drawn neighbour's zoom serves for both, so the edge does not
      // shrink towards zero.
      if (a0 == 0) a0 = a1;
      if (a1 == 0) a1 = a0;
      double m0 = a0 * (y0 + 1 + v.center_y), m1 = a1 * (y0 + 2 + v.center_y), a = a0 + (a1 - a0) * f;
      double mx = a * (px + v.center_x) + 0.5 + v.origin_x, my = m0 + (m1 - m0) * f + 0.5 + v.origin_y;
      // Size of one output pixel on the map. The upper limit of 2 means it touches at most three
      // texels per axis, which the 3 x 3 loop relies on; the lower limit keeps the division by wx
      // * wy away from zero.
      double wx = std::min(std::max(a / m->scale, 0.001), 2.0), wy = std::min(std::max(fabs(m1 - m0) / m->scale, 0.001), 2.0);
      double lox = mx - wx / 2, loy = my - wy / 2, hix = lox + wx, hiy = loy + wy;
      int ix = (int)floor(lox), iy = (int)floor(loy);
      double sr = 0, sg = 0, sb = 0;
      bool drawn = false;
      for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) {
          double ox = std::min(hix, (double)ix + i + 1) - std::max(lox, (double)ix + i);
          double oy = std::min(hiy, (double)iy + j + 1) - std::max(loy, (double)iy + j);
          if (ox <= 0 || oy <= 0) continue;
          // The 1024 x 1024 map repeats in both directions.
          int qx = (ix + i) & 1023, qy = (iy + j) & 1023;
          int tile = m7word(words, (qy >> 3) * 128 + (qx >> 3)) & 255;
          int index = m7word(words, tile * 64 + (qy & 7) * 8 + (qx & 7)) >> 8;
          // One texel with a nonzero index is enough to draw the pixel; index 0 texels then still
          // add palette entry 0 by their share of the area.
          if (index) drawn = true;
          uint32_t col = m->pal[m7word(words, 0x8000 + index) & 0x7FFF];
          sr += ox * oy * chan(col, 16), sg += ox * oy * chan(col, 8), sb += ox * oy * chan(col, 0);
        }
      if (!drawn) continue;
      double d = (v.depth + 1.0) / 65537.0;
      size_t k = (size_t)y * m->W + x;
      if (d >= m->depth[k]) {
        m->r[k] = sr / (wx * wy), m->g[k] = sg / (wx * wy), m->b[k] = sb / (wx * wy);
        m->depth[k] = d;
      }
    }
}

void model_soften(LayerModel* m, float amount_in, int radius_in) {
  double amount = amount_in > 1 ? 1 : amount_in;
  int radius = radius_in < 1 ? 1 : (radius_in > 4 ? 4 : radius_in);
  // The taps must read unsoftened colours, so they come from a copy.
  LayerModel src = *m;
  for (int y = 0; y < m->H; y++)
    for (int x = 0; x < m->W; x++) {
      double s[3] = {0, 0, 0};
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          // Weights 1 2 1, 2 4 2, 1 2 1 add up to the 16 divided by below. Taps lie radius pixels
          // apart and are clamped to the picture's edge.
          double w = (2 - abs(dx)) * (2 - abs(dy));
          int qx = std::min(std::max(x + dx * radius, 0), m->W - 1), qy = std::min(std::max(y + dy * radius, 0), m->H - 1);
          size_t q = (size_t)qy * m->W + qx;
          s[0] += w * src.r[q], s[1] += w * src.g[q], s[2] += w * src.b[q];
        }
      size_t i = (size_t)y * m->W + x;
      m->r[i] = src.r[i] + (s[0] / 16 - src.r[i]) * amount;
      m->g[i] = src.g[i] + (s[1] / 16 - src.g[i]) * amount;
      m->b[i] = src.b[i] + (s[2] / 16 - src.b[i]) * amount;
    }
}

}  // namespace

LayerModel model_compose(const GpuLayerFrame& f) {
  LayerModel m;
  m.W = f.width * f.scale, m.H = f.height * f.scale, m.scale = f.scale;
  size_t n = (size_t)m.W * m.H;
  m.r.assign(n, 0), m.g.assign(n, 0), m.b.assign(n, 0), m.depth.assign(n, 0);
  m.ic.assign(n, 0), m.iz.assign(n, 0), m.idepth.assign(n, 1.0);
  m.pal = f.palette;
  bool any_index = false;
  for (uint32_t i = 0; i < f.layer_count; i++) {
    const GpuLayer& l = f.layers[i];
    if (l.kind == GPU_LAYER_INDEX) {
      any_index = true;
      model_index_layer(&m, l, f.scale, (const uint16_t*)l.pixels);
    }
  }
  for (uint32_t i = 0; i < f.layer_count; i++) {
    const GpuLayer& l = f.layers[i];
    if (l.kind == GPU_LAYER_COLOUR) model_colour_layer(&m, l, f.scale, (const uint16_t*)l.pixels, false);
    if (l.kind == GPU_LAYER_MODE7 && l.view) model_mode7(&m, (const uint16_t*)l.pixels, *l.view);
  }
  if (any_index) {
    std::vector<uint16_t> words(n * 2);
    for (size_t i = 0; i < n; i++) words[i * 2] = m.ic[i], words[i * 2 + 1] = m.iz[i];
    // The merged picture is already at output size, hence scale 1 and a zero origin.
    GpuLayer whole{};
    whole.width = m.W, whole.height = m.H, whole.row_length = m.W;
    model_colour_layer(&m, whole, 1, words.data(), true);
  }
  for (uint32_t i = 0; i < f.layer_count; i++) {
    const GpuLayer& l = f.layers[i];
    if (l.kind == GPU_LAYER_RGBA) model_rgba_layer(&m, l, f.scale, (const uint32_t*)l.pixels);
  }
  if (f.soften_amount > 0.004f) model_soften(&m, f.soften_amount, f.soften_radius);
  return m;
}

// Expects got as BGRA with rows in the model's order. A pixel counts once however many channels
// are off, and *first is written only when there is a difference.
long model_differences(const LayerModel& m, const uint8_t* got, int tolerance, std::string* first) {
  long bad = 0;
  for (int y = 0; y < m.H; y++)
    for (int x = 0; x < m.W; x++) {
      size_t i = (size_t)y * m.W + x;
      int want[3] = {(int)lround(m.r[i] * 255), (int)lround(m.g[i] * 255), (int)lround(m.b[i] * 255)};
      int have[3] = {got[i * 4 + 2], got[i * 4 + 1], got[i * 4]};
      for (int c = 0; c < 3; c++)
        if (abs(want[c] - have[c]) > tolerance) {
          if (bad == 0) {
            char t[160];
            snprintf(t, sizeof t, "first at (%d, %d): want %d,%d,%d got %d,%d,%d", x, y, want[0], want[1], want[2], have[0],
                     have[1], have[2]);
            *first = t;
          }
          bad++;
          break;
        }
    }
  return bad;
}

}  // namespace hostav
