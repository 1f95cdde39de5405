// Layered presentation (see layer_present.h): the current slot turned into the
// compositor's layer list, at an in-between position t of the field.
#include "src/title/layer_present.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/env_switch.h"
#include "lumenforge/desktop/video/gpu_layers.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_present_list.h"
#include "src/title/layer_state.h"
#include "src/title/recorders.h"
#include "src/title/screen_modes.h"

namespace {
// Turns a built slot into a list of GPU layers (backdrop, airship view, BG planes, sprite groups,
// overlay) and submits it to the compositor. Both sws_ entry points first call layers_present,
// which sets the output scale, then layers_pick_slot for the slot and t, then layers_present_slot
// to compose and submit. At t = 1 the field stands as built; at t = 0 it stands where the previous
// field was, and a = 1 - t is the share of the step still to go. The frame, its layer array and
// the redrawn planes are static and overwritten by the next compose, so one frame must be
// submitted before another is composed.
int g_scale = 0;
// At most six entries besides the groups are filled: backdrop, four for the BGs (the airship view
// replaces BG 0) and the overlay. group_count must stay within kSpriteGroups.
GpuLayer g_layers[4 + 4 + title::kSpriteGroups + 4];
GpuLayerFrame g_frame;
GpuMode7View g_view;

// Still softening.
bool g_soft_read = false;
int g_soft_percent = 0, g_soft_radius = 1;

// Calm battle start: the colour table darkened for the hold count.
uint32_t g_dark[32768];
// -1 matches no hold count that darkens, so the table is made again at the next one.
int g_dark_count = -1;
const LayerSlot* g_dark_slot = nullptr;
uint64_t g_dark_generation = 0, g_dark_key = 0, g_dark_made = 0;

// Planes whose menu box is drawn at eased edges.
LayerPlane g_box_copy[4];
// Box copies change with t while the slot's generation does not, so each copy takes a fresh key.
// The high start keeps these keys apart from slot generations.
uint64_t g_box_generation = 1ull << 50;

// The box's plane with its edges at (previous - new) x a from the new ones.
const LayerPlane* eased_box_plane(const LayerSlot* slot, int bg, double a) {
  const MenuBox& box = slot->present.box[bg];
  // One copy per BG, because the layer list keeps pointers to them until the frame is submitted.
  LayerPlane& out = g_box_copy[bg];
  out = slot->bg[bg];
  // a = 1 gives the previous edge, a = 0 the new one. With now 40, previous 56 and a = 0.5 the
  // edge is 40 + 8 = 48, and columns 40 to 47 are cleared below.
  auto ease = [&](int now, int prev) { return now + int(std::floor((prev - now) * a + 0.5)); };
  const int l = ease(box.left, box.pleft), t = ease(box.top, box.ptop), r = ease(box.right, box.pright),
            b = ease(box.bottom, box.pbottom);
  for (int y = box.top; y < box.bottom; y++)
    for (int x = box.left; x < box.right; x++) {
      const int py = y + kMargin, px = x + kMargin;
      if (py < 0 || py >= kPlaneH || px < 0 || px >= kPlaneW) continue;
      if (x < l || x >= r || y < t || y >= b) out.e[py][px] = LayerEntry{0, 0};
    }
  // The eased rectangle's frame: corners at the corners, edge samples every 8 pixels.
  for (int y = t; y < b; y++)
    for (int x = l; x < r; x++) {
      const bool edge_x = x < l + 8 || x >= r - 8, edge_y = y < t + 8 || y >= b - 8;
      // Inside the frame the copied plane stays untouched, so the box's contents keep their place
      // while the edges move.
      if (!edge_x && !edge_y) continue;
      // Picks the frame column: 0-7 left, 8-15 repeated along the middle, 16-23 right. With l = 40
      // and r = 100, x = 95 gives 16 + (95 - 92) = 19 and x = 60 gives 8 + 20 % 8 = 12.
      const int fx = x < l + 8 ? x - l : (x >= r - 8 ? 16 + (x - (r - 8)) : 8 + (x - l) % 8);
      const int fy = y < t + 8 ? y - t : (y >= b - 8 ? 16 + (y - (b - 8)) : 8 + (y - t) % 8);
      const int py = y + kMargin, px = x + kMargin;
      if (py >= 0 && py < kPlaneH && px >= 0 && px < kPlaneW) out.e[py][px] = box.frame[fy][fx];
    }
  return &out;
}

// The airship view drawn on the CPU.
LayerEntry g_m7_cpu[kPictureH][kPictureW];
uint64_t g_m7_cpu_generation = 1ull << 40;
// -1 = not decided, 0 = CPU, 1 = graphics card. Decided at the first airship picture and then kept
// until the reset.
int g_air_gpu = -1;

// Symmetrical about zero (2.5 gives 3, -2.5 gives -3), so equal moves to either side round alike.
double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

void read_soft() {
  if (g_soft_read) return;
  g_soft_read = true;
  // Whole decimal numbers, clamped however large; anything else is the
  // default (0% and 1 px).
  long long p = 0, rr = 1;
  if (!parse_decimal_saturated(getenv("SWS_STILL_SOFT"), &p)) p = 0;
  if (!parse_decimal_saturated(getenv("SWS_STILL_SOFT_RADIUS"), &rr)) rr = 1;
  // Clamped while still long long, so a huge value cannot wrap when narrowed to int.
  g_soft_percent = p < 0 ? 0 : (p > 100 ? 100 : int(p));
  g_soft_radius = rr < 1 ? 1 : (rr > 4 ? 4 : int(rr));
  fprintf(stderr, "[sws_layers] still softening %d%% (radius %d px; SWS_STILL_SOFT=0..100, SWS_STILL_SOFT_RADIUS=1..4)\n",
          g_soft_percent, g_soft_radius);
}

// Keeps only a pointer to the pixels, which must outlive the submission. The row length starts as
// the width; a layer cut from a wider plane has to set it afterwards.
GpuLayer plane_layer(const void* pixels, int w, int h, int slot_id, uint64_t key, int kind, int ox, int oy) {
  GpuLayer l{};
  l.pixels = pixels;
  l.width = w;
  l.height = h;
  l.row_length = w;
  l.slot = uint32_t(slot_id);
  l.key = key;
  l.kind = kind;
  l.origin_x = ox;
  l.origin_y = oy;
  return l;
}
// The airship camera's offset at t.
void air_offset(const Mode7Present& m, double a, double t, double* x, double* y) {
  *x = m.offset_x, *y = m.offset_y;
  // A centre step above 64 on either axis is a jump, not a movement, and is not eased. Otherwise a
  // step of 4 at t = 0.5 puts the camera 2 back, and at t = 1 just the current offset is left.
  if (m.prev_airship && std::abs(m.step_x) <= 64 && std::abs(m.step_y) <= 64) {
    *x = -m.step_x * a + m.prev_offset_x * a + m.offset_x * t;
    *y = -m.step_y * a + m.prev_offset_y * a + m.offset_y * t;
  }
}

// A line's scale: on the CPU view the line's own M7A, else raw, or the
// previous and the eased scale at t.
double airship_line_scale(const Mode7Present& m, int line, bool raw, double t) {
  line = line < 0 ? 0 : (line > 223 ? 223 : line);
  // Sprites must stand on the ground as drawn, and the CPU view takes whole-number scales from
  // this table when nothing is eased.
  if (g_air_gpu == 0) return m.m7a[line];
  if (raw) return m.scale_raw[line];
  return m.scale_prev[line] * (1 - t) + m.scale_now[line] * t;
}
double airship_scale_at(const Mode7Present& m, bool raw, double y, double t) {
  const double s = airship_line_scale(m, int(std::floor(y + 0.5)), raw, t);
  // Lines without mode 7 hold 0; 256 (one to one) stands in, so that callers can divide by the
  // result.
  return s > 0 ? s : 256;
}
// The map row shown at screen line y (between two neighbouring lines).
double airship_map_row(const Mode7Present& m, int v, bool raw, double y, double t) {
  const double ly = y < 0 ? 0 : (y > 222 ? 222 : y);
  const int l0 = int(std::floor(ly));
  // The line pair is clamped to the picture but f is not, so rows above and below it are extended
  // in a straight line: y = -10 gives l0 = 0 and f = -10.
  const double f = y - l0;
  const double r0 = (v + l0 + 1) * airship_scale_at(m, raw, l0, t) / 256,
               r1 = (v + l0 + 2) * airship_scale_at(m, raw, l0 + 1, t) / 256;
  return r0 + (r1 - r0) * f;
}

// Finds the map point under the group's centre in the field as built, then the screen position
// where the view at t shows that same point, so the sprite stays fixed to the ground while camera
// and scale ease.
bool air_group_layer(LayerSlot* slot, const SlotPresent& p, const GroupPresent& G, int g, double a, double t, double ox,
                     double oy, int scale, uint64_t key, GpuLayer* out) {
  const Mode7Present& m = p.m7;
  (void)a;
  const int v = m.vofs - m.cy, h = m.hofs - m.cx;
  const double S = airship_map_row(m, v, true, G.cy, 1.0);
  double lo = -32, hi = 256;
  // Bisection for the line that shows row S - oy; it relies on map rows increasing down the
  // screen. Forty halvings of 288 lines leave far less than an output pixel, and a row out of
  // range ends at -32 or 256.
  for (int k = 0; k < 40; k++) {
    const double mid = (lo + hi) / 2;
    if (airship_map_row(m, v, false, mid, t) < S - oy) lo = mid;
    else hi = mid;
  }
  const double D = (lo + hi) / 2;
  const double U = airship_scale_at(m, true, G.cy, 1.0), V = airship_scale_at(m, false, D, t);
  // Screen to map with the old scale U, less the camera offset, and back with the new scale V.
  // With cx + h = 100, h = -28, U = 512, V = 256 and ox = 0: 200 on the map, x = 228.
  const double x = ((G.cx + h) * U / 256 - ox) * 256 / V - h;
  float zoom = 1.0f;
  if (g_air_gpu && G.size == 8) {
    bool alone = true;
    for (int k = 0; k < p.group_count && alone; k++) {
      const GroupPresent& o = p.group[k];
      if (k == g || !o.airship) continue;
      const double dx = std::fabs(o.cx - G.cx), dy = std::fabs(o.cy - G.cy);
      // A neighbour exactly 0 or 8 pixels away on both axes is taken as part of the same larger
      // sprite. Zooming such pieces one by one would make them overlap or come apart, so they keep
      // zoom 1.
      if (dx <= 8 && dy <= 8 && std::fmod(dx, 8) == 0 && std::fmod(dy, 8) == 0) alone = false;
    }
    // Scale 512 shows the sprite at its own size, 256 at double and 1024 at half.
    if (alone) zoom = float(512.0 / V);
  }
  *out = plane_layer(slot->group[g].e, G.size, G.size, 8 + g, key, GPU_LAYER_INDEX,
                     to_output_pixels(x - G.size * zoom / 2.0, scale), to_output_pixels(D - G.size * zoom / 2.0, scale));
  // The group's picture fills the top left G.size square of its plane, without the margin, but its
  // rows are still kPlaneW entries apart.
  out->row_length = kPlaneW;
  out->zoom = zoom;
  return true;
}
}  // namespace

void layers_soft_reread() { g_soft_read = false; }

// Rounds after scaling, which keeps moves smaller than a source pixel: 0.4 at scale 4 becomes 2
// output pixels.
int to_output_pixels(double v, int scale) { return int(round_half_away(v * scale)); }

// Has to succeed before layers_present_slot, which composes with the scale stored here. A scale of
// 1 or less counts as no layered output.
bool layers_present(int width, int height) {
  if (!layers_mode() || layers_nosubmit() || width != kPictureW || height != kPictureH) return false;
  g_scale = gpu_layers_begin(kPictureW, kPictureH);
  return g_scale > 1;
}

int layers_pick_slot(double* t, double phase) {
  const double f = sws_glide_step();
  const LayerSettings* set = layers_settings();
  if (layers_start_hold() > 0 || layers_flash_held() > 0) {
    *t = 1;
    return layers_current_slot();
  }
  if (f >= 0.999999999) {
    // The wait comes before the slot is read, so the slot returned is that of the finished build.
    if (layers_builder_threaded()) layer_builder_wait();
    *t = 1;
    return layers_current_slot();
  }
  if (!layers_builder_threaded()) {
    if (!set->glide) {
      *t = 1;
    } else {
      // Snaps to whole glide steps, so an uneven phase does not show, and ends the field at t = 1.
      // With f = 0.5, phase 0 gives 0.5 and phase 0.52 gives 1.
      const double x = round_half_away((phase + f) / f) * f;
      *t = std::fmax(f, std::fmin(1.0, x));
    }
    return layers_current_slot();
  }
  // With the threaded builder t runs one step behind, from 0 to 1 - f: with f = 0.5, phase 0.52
  // gives 0.5, and 0.98 is capped to 0.5 too.
  double x = round_half_away(phase / f) * f;
  if (x > 1 - f) x = 1 - f;
  const double tt = std::fmax(0.0, x);
  // The new field at t = 0 stands where the last one ended, so the first picture can show the
  // current slot at t = 1 instead of waiting for the build.
  if (layers_build_pending() && tt < 1e-9) {
    *t = 1;
    return layers_current_slot();
  }
  layer_builder_wait();
  const int slot = layers_current_slot();
  *t = (slot >= 0 && !layer_slot(slot)->present.glide) ? 1.0 : tt;
  return slot;
}

float layers_soft_amount(const SlotPresent& p) {
  read_soft();
  if (sws_tv_mode() || p.menu) return 0;
  // Movement takes softening away, and a max_move of 1 or more removes it all. Without a steady
  // camera or airship the picture counts as still.
  const double m = (p.steady_active || p.m7.airship) ? std::fmin(1.0, double(p.max_move)) : 0.0;
  const int n = layers_start_hold();
  // The start hold fades the movement's effect out over eight counts. With n = 4, m = 1 and 60%
  // set, the amount is (1 - 0.5) * 0.6 = 0.3.
  const double k = n == 0 ? 1.0 : (n > 7 ? 0.0 : 1.0 - n / 8.0);
  return float((1 - m * k) * g_soft_percent / 100.0);
}

// slot_index must be a valid slot. The returned frame points into the slot's own arrays, so the
// slot must not be rebuilt before the frame is submitted.
const GpuLayerFrame* layers_compose_frame(int slot_index, double t, int scale) {
  LayerSlot* slot = layer_slot(slot_index);
  const SlotPresent& p = slot->present;
  const double a = 1 - t;
  const double cx = p.steady_active ? p.cam_prev_x * a + p.cam_x * t : 0;
  const double cy = p.steady_active ? p.cam_prev_y * a + p.cam_y * t : 0;
  uint32_t n = 0;
  bool offset_seen = false;
  const uint64_t key = p.generation;
  double air_x = 0, air_y = 0;
  g_layers[n++] = plane_layer(slot->backdrop, kPictureW, kPictureH, 0, key, GPU_LAYER_COLOUR, 0, 0);
  const bool airship = p.m7.airship != 0;
  if (airship) {
    if (g_air_gpu < 0) {
      const char* v = getenv("SWS_AIR_GPU");
      g_air_gpu = !(v && v[0] == '0') && gpu_layers_mode7_ready();
      fprintf(stderr, "[sws_layers] airship view drawn %s (SWS_AIR_GPU=0 = native size, as before Dec 15)\n",
              g_air_gpu ? "at output resolution on the graphics card" : "at native size on the CPU");
    }
    // Scroll minus centre clipped as the console's PPU clips it, so that the lines land where its picture has them.
    const int h = ((p.m7.hofs - p.m7.cx) & 0x2000) ? ((p.m7.hofs - p.m7.cx) | ~0x3FF) : ((p.m7.hofs - p.m7.cx) & 0x3FF);
    // Keeps ten bits and the sign: 1500 becomes 476 and -1500 becomes -476.
    const int v = ((p.m7.vofs - p.m7.cy) & 0x2000) ? ((p.m7.vofs - p.m7.cy) | ~0x3FF) : ((p.m7.vofs - p.m7.cy) & 0x3FF);
    air_offset(p.m7, a, t, &air_x, &air_y);
    if (g_air_gpu) {
      g_view = GpuMode7View{h, v, float((p.m7.cx & 0x3FF) + air_x), float((p.m7.cy & 0x3FF) + air_y), float(t), kPictureH, 0x3FFF};
      // 131 rows = 128 of VRAM, one of CGRAM and two of scales, read as one block. m7_vram,
      // m7_cgram and m7_scales must therefore stay adjacent and in this order in LayerSlot.
      GpuLayer l = plane_layer(slot->m7_vram, 128, 131, 6, key, GPU_LAYER_MODE7, 0, 0);
      l.view = &g_view;
      g_layers[n++] = l;
      g_layer_counters.airship_gpu++;
    } else {
      for (int i = 0; i < kPictureH; i++) {
        const float now = p.m7.scale_now[i], prev = p.m7.scale_prev[i];
        if (now == 0 || p.m7.m7a[i] == 0) {
          // The buffer still holds the last picture, so lines without mode 7 have to be cleared to
          // transparent.
          memset(g_m7_cpu[i], 0, sizeof g_m7_cpu[i]);
          continue;
        }
        // Without a previous scale, or at t = 1, the field's own M7A is used exactly. Otherwise
        // 300 to 340 at t = 0.25 gives 310.
        const int scale_line = (t < 1 && prev != 0) ? int(round_half_away(prev * a + now * t)) : p.m7.m7a[i];
        mode7_render_line(slot->m7_vram, slot->m7_cgram, i + 1, scale_line, p.m7.hofs, p.m7.vofs, p.m7.cx, p.m7.cy,
                          int(round_half_away(air_x * 256)), int(round_half_away(air_y * 256)), g_m7_cpu[i]);
      }
      // Uses compositor slot 1, which is free because BG 0 is skipped in an airship field.
      g_layers[n++] = plane_layer(g_m7_cpu, kPictureW, kPictureH, 1, ++g_m7_cpu_generation, GPU_LAYER_COLOUR, 0, 0);
    }
    if (t < 1 && p.m7.prev_airship) offset_seen = true;
  }
  for (int bg = 0; bg < 4; bg++) {
    if (!(p.plane_mask & (1u << bg)) || (bg == 0 && airship)) continue;
    const BgPresent& b = p.bg[bg];
    // dx is a scroll step, and scrolling moves the picture the other way, so a step of 4 at a =
    // 0.5 shifts the plane by +2. Sprite steps below take the opposite sign.
    double x = b.dx * a - (b.prev_lag_x * a + b.lag_x * t), y = b.dy * a - (b.prev_lag_y * a + b.lag_y * t);
    if (b.camera_tied) x -= cx, y -= cy;
    if (bg == 1 && p.parallax) {
      const BgPresent& b1 = p.bg[0];
      // Replaces the shift above with BG 0's motion times the parallax factor. The limit of 16 is
      // the plane's margin; a larger shift would bring its edge into the picture.
      x = std::fmax(-16, std::fmin(16, p.parallax_fx * (b1.dx * a - cx) - p.parallax_frac_x));
      y = std::fmax(-16, std::fmin(16, p.parallax_fy * (b1.dy * a - cy) - p.parallax_frac_y));
    }
    const int ox = to_output_pixels(x, scale), oy = to_output_pixels(y, scale);
    offset_seen |= ox != 0 || oy != 0;
    // A box that kept its place is drawn from the plane as it is.
    const MenuBox& box = p.box[bg];
    const bool eased_box = box.eased && a > 0 &&
                           (box.pleft != box.left || box.ptop != box.top || box.pright != box.right || box.pbottom != box.bottom);
    const LayerPlane* plane = eased_box ? eased_box_plane(slot, bg, a) : &slot->bg[bg];
    // The origin is moved back by the margin, so plane column 16 lands on picture column 0 when
    // nothing is shifted.
    g_layers[n++] = plane_layer(plane->e, kPlaneW, kPlaneH, 1 + bg, eased_box ? ++g_box_generation : key, GPU_LAYER_COLOUR,
                                ox - kMargin * scale, oy - kMargin * scale);
  }
  for (int g = 0; g < p.group_count; g++) {
    const GroupPresent& G = p.group[g];
    if (G.airship && airship) {
      GpuLayer l;
      if (air_group_layer(slot, p, G, g, a, t, air_x, air_y, scale, key, &l)) g_layers[n++] = l;
      continue;
    }
    double x = -a * G.dx, y = -a * G.dy;
    // HUD groups ease by their own step only; the others also follow the lag and the camera.
    if (!G.hud) x += G.prev_lag_x * a + G.lag_x * t - cx, y += G.prev_lag_y * a + G.lag_y * t - cy;
    const int ox = to_output_pixels(x, scale), oy = to_output_pixels(y, scale);
    offset_seen |= ox != 0 || oy != 0;
    g_layers[n++] = plane_layer(slot->group[g].e, kPlaneW, kPlaneH, 8 + g, key, GPU_LAYER_INDEX, ox - kMargin * scale,
                                oy - kMargin * scale);
  }
  if (p.overlay_used) g_layers[n++] = plane_layer(slot->overlay, kPictureW, kPictureH, 5, key, GPU_LAYER_RGBA, 0, 0);
  g_frame = GpuLayerFrame{};
  g_frame.width = kPictureW;
  g_frame.height = kPictureH;
  g_frame.scale = scale;
  g_frame.palette = slot->colours;
  g_frame.palette_key = slot->colour_generation;
  const int hold = layers_start_hold();
  if (hold < title::kStartFadeFrom) g_dark_count = -1;  // the next hold makes its own copies
  if (hold >= title::kStartFadeFrom) {
    // Made again for each count, and for another held table (a new hold's).
    if (hold != g_dark_count || slot != g_dark_slot || slot->colour_generation != g_dark_generation) {
      g_dark_count = hold;
      g_dark_slot = slot;
      g_dark_generation = slot->colour_generation;
      const int k = hold >= title::kStartFadeTo ? 0 : int(round_half_away(256.0 * (title::kStartFadeTo - hold) / 24.0));
      for (int i = 0; i < 32768; i++) {
        const uint32_t c = slot->colours[i];
        // k is out of 256: at k = 128 a channel of 200 becomes 100, and at 0 the table is black
        // but still opaque.
        g_dark[i] = 0xFF000000u | (((c >> 16 & 255) * k / 256) << 16) | (((c >> 8 & 255) * k / 256) << 8) | ((c & 255) * k / 256);
      }
      // The counter never goes back, so each remade table gets a key not used before.
      g_dark_key = (1ull << 62) + ++g_dark_made;
    }
    g_frame.palette = g_dark;
    g_frame.palette_key = g_dark_key;
  }
  g_frame.layer_count = n;
  g_frame.layers = g_layers;
  // Must come before the radius is read, since this call loads both softening settings on first
  // use.
  g_frame.soften_amount = layers_soft_amount(p);
  g_frame.soften_radius = g_soft_radius;
  g_layer_counters.pictures++;
  if (offset_seen) g_layer_counters.inbetween++;
  return &g_frame;
}

float layers_present_slot(int slot, double t) {
  const GpuLayerFrame* frame = layers_compose_frame(slot, t, g_scale);
  gpu_layers_submit_frame(frame);
  return frame->soften_amount;
}

// Returns 0 on every path and leaves the target alone; the picture goes out only through the
// compositor.
int sws_present_layers(uint32_t*, int, const uint32_t*, int width, int height, float phase) {
  if (phase < 0) return 0;
  late_log_picture();
  if (!layers_present(width, height)) return 0;
  double t = 1;
  const int slot = layers_pick_slot(&t, phase);
  if (slot >= 0) layers_present_slot(slot, t);
  return 0;
}

// Returns true only when a frame was submitted. A negative phase is taken as the end of the field,
// and on false the target has not been written.
bool sws_present_layers_lines(uint32_t* target, int pitch, const uint32_t* lines, int width, int height, float phase) {
  late_log_picture();
  if (!layers_present(width, height)) return false;
  double t = 1;
  const int slot = layers_pick_slot(&t, phase < 0 ? 1.0f : phase);
  if (slot < 0) return false;
  // pitch is in bytes, while the source lines are packed at width pixels each.
  for (int y = 0; y < height; y++)
    memcpy(reinterpret_cast<uint8_t*>(target) + size_t(y) * size_t(pitch), lines + size_t(y) * size_t(width), size_t(width) * 4);
  layers_present_slot(slot, t);
  return true;
}

// The key counters are left running, so keys from before the reset are not given to new pixels.
void layers_present_reset_for_test() {
  g_soft_read = false;
  g_dark_count = -1;
  g_dark_slot = nullptr;
  g_air_gpu = -1;
  g_scale = 0;
}
