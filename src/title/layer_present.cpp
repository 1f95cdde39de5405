// Layered presentation (see layer_present.h): the current slot turned into the
// compositor's layer list, at an in-between position t of the field.
#include "src/title/layer_present.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/video/gpu_layers.h"
#include "src/title/layer_build.h"
#include "src/title/layer_builder.h"
#include "src/title/layer_present_list.h"
#include "src/title/layer_state.h"
#include "src/title/recorders.h"
#include "src/title/screen_modes.h"

namespace {
int g_scale = 0;
GpuLayer g_layers[4 + 4 + title::kSpriteGroups + 4];
GpuLayerFrame g_frame;
GpuMode7View g_view;

// Still softening.
bool g_soft_read = false;
int g_soft_percent = 0, g_soft_radius = 1;

// Calm battle start: the colour table darkened for the hold count.
uint32_t g_dark[32768];
int g_dark_count = -1;
uint64_t g_dark_key = 0;

// The airship view drawn on the CPU.
LayerEntry g_m7_cpu[kPictureH][kPictureW];
uint64_t g_m7_cpu_generation = 1ull << 40;
int g_air_gpu = -1;

double round_half_away(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

void read_soft() {
  if (g_soft_read) return;
  g_soft_read = true;
  const char* v = getenv("SWS_STILL_SOFT");
  long p = v && *v ? strtol(v, nullptr, 10) : 0;
  g_soft_percent = p < 0 ? 0 : (p > 100 ? 100 : int(p));
  const char* r = getenv("SWS_STILL_SOFT_RADIUS");
  long rr = r && *r ? strtol(r, nullptr, 10) : 1;
  g_soft_radius = rr < 1 ? 1 : (rr > 4 ? 4 : int(rr));
  fprintf(stderr, "[sws_layers] still softening %d%% (radius %d px; SWS_STILL_SOFT=0..100, SWS_STILL_SOFT_RADIUS=1..4)\n",
          g_soft_percent, g_soft_radius);
}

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
}  // namespace

void layers_soft_reread() { g_soft_read = false; }

int to_output_pixels(double v, int scale) { return int(round_half_away(v * scale)); }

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
    if (layers_builder_threaded()) layer_builder_wait();
    *t = 1;
    return layers_current_slot();
  }
  if (!layers_builder_threaded()) {
    if (!set->glide) {
      *t = 1;
    } else {
      const double x = round_half_away((phase + f) / f) * f;
      *t = std::fmax(f, std::fmin(1.0, x));
    }
    return layers_current_slot();
  }
  double x = round_half_away(phase / f) * f;
  if (x > 1 - f) x = 1 - f;
  const double tt = std::fmax(0.0, x);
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
  const double m = (p.steady_active || p.m7.airship) ? std::fmin(1.0, double(p.max_move)) : 0.0;
  const int n = layers_start_hold();
  const double k = n == 0 ? 1.0 : (n > 7 ? 0.0 : 1.0 - n / 8.0);
  return float((1 - m * k) * g_soft_percent / 100.0);
}

const GpuLayerFrame* layers_compose_list(int slot_index, double t, int scale) {
  LayerSlot* slot = layer_slot(slot_index);
  const SlotPresent& p = slot->present;
  const double a = 1 - t;
  const double cx = p.steady_active ? p.cam_prev_x * a + p.cam_x * t : 0;
  const double cy = p.steady_active ? p.cam_prev_y * a + p.cam_y * t : 0;
  uint32_t n = 0;
  bool offset_seen = false;
  const uint64_t key = p.generation;
  g_layers[n++] = plane_layer(slot->backdrop, kPictureW, kPictureH, 0, key, GPU_LAYER_COLOUR, 0, 0);
  const bool airship = p.m7.airship != 0;
  if (airship) {
    if (g_air_gpu < 0) {
      const char* v = getenv("SWS_AIR_GPU");
      g_air_gpu = !(v && v[0] == '0') && gpu_layers_mode7_ready();
      fprintf(stderr, "[sws_layers] airship view drawn %s (SWS_AIR_GPU=0 = native size, as before Dec 15)\n",
              g_air_gpu ? "at output resolution on the graphics card" : "at native size on the CPU");
    }
    const int h = ((p.m7.hofs - p.m7.cx) & 0x2000) ? ((p.m7.hofs - p.m7.cx) | ~0x3FF) : ((p.m7.hofs - p.m7.cx) & 0x3FF);
    const int v = ((p.m7.vofs - p.m7.cy) & 0x2000) ? ((p.m7.vofs - p.m7.cy) | ~0x3FF) : ((p.m7.vofs - p.m7.cy) & 0x3FF);
    if (g_air_gpu) {
      g_view = GpuMode7View{h, v, float((p.m7.cx & 0x3FF) + p.m7.offset_x), float((p.m7.cy & 0x3FF) + p.m7.offset_y),
                            float(t), kPictureH, 0x3FFF};
      GpuLayer l = plane_layer(slot->m7_vram, 128, 131, 6, key, GPU_LAYER_MODE7, 0, 0);
      l.view = &g_view;
      g_layers[n++] = l;
      g_layer_counters.airship_gpu++;
    } else {
      for (int i = 0; i < kPictureH; i++) {
        const float now = p.m7.scale_now[i], prev = p.m7.scale_prev[i];
        if (now == 0) {
          memset(g_m7_cpu[i], 0, sizeof g_m7_cpu[i]);
          continue;
        }
        const int scale_line = (t < 1 && prev != 0) ? int(round_half_away(prev * a + now * t)) : int(now);
        mode7_render_line(slot->m7_vram, slot->m7_cgram, i + 1, scale_line, p.m7.hofs, p.m7.vofs, p.m7.cx, p.m7.cy,
                          int(round_half_away(p.m7.offset_x * 256)), int(round_half_away(p.m7.offset_y * 256)), g_m7_cpu[i]);
      }
      g_layers[n++] = plane_layer(g_m7_cpu, kPictureW, kPictureH, 1, ++g_m7_cpu_generation, GPU_LAYER_COLOUR, 0, 0);
    }
    if (t < 1 && p.m7.prev_airship) offset_seen = true;
  }
  for (int bg = 0; bg < 4; bg++) {
    if (!(p.plane_mask & (1u << bg)) || (bg == 0 && airship)) continue;
    const BgPresent& b = p.bg[bg];
    double x = b.dx * a - (b.prev_lag_x * a + b.lag_x * t), y = b.dy * a - (b.prev_lag_y * a + b.lag_y * t);
    if (b.camera_tied) x -= cx, y -= cy;
    if (bg == 1 && p.parallax) {
      const BgPresent& b1 = p.bg[0];
      x = std::fmax(-16, std::fmin(16, p.parallax_fx * (b1.dx * a - cx) - p.parallax_frac_x));
      y = std::fmax(-16, std::fmin(16, p.parallax_fy * (b1.dy * a - cy) - p.parallax_frac_y));
    }
    const int ox = to_output_pixels(x, scale), oy = to_output_pixels(y, scale);
    offset_seen |= ox != 0 || oy != 0;
    g_layers[n++] = plane_layer(slot->bg[bg].e, kPlaneW, kPlaneH, 1 + bg, key, GPU_LAYER_COLOUR, ox - kMargin * scale,
                                oy - kMargin * scale);
  }
  for (int g = 0; g < p.group_count; g++) {
    const GroupPresent& G = p.group[g];
    double x = -a * G.dx, y = -a * G.dy;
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
  if (hold >= title::kStartFadeFrom) {
    if (hold != g_dark_count) {
      g_dark_count = hold;
      const int k = hold >= title::kStartFadeTo ? 0 : int(round_half_away(256.0 * (title::kStartFadeTo - hold) / 24.0));
      for (int i = 0; i < 32768; i++) {
        const uint32_t c = slot->colours[i];
        g_dark[i] = 0xFF000000u | (((c >> 16 & 255) * k / 256) << 16) | (((c >> 8 & 255) * k / 256) << 8) | ((c & 255) * k / 256);
      }
      g_dark_key = (1ull << 62) + uint64_t(hold);
    }
    g_frame.palette = g_dark;
    g_frame.palette_key = g_dark_key;
  }
  g_frame.layer_count = n;
  g_frame.layers = g_layers;
  g_frame.soften_amount = layers_soft_amount(p);
  g_frame.soften_radius = g_soft_radius;
  g_layer_counters.pictures++;
  if (offset_seen) g_layer_counters.inbetween++;
  return &g_frame;
}

float layers_present_slot(int slot, double t) {
  const GpuLayerFrame* frame = layers_compose_list(slot, t, g_scale);
  gpu_layers_submit_frame(frame);
  return frame->soften_amount;
}

int sws_present_layers(uint32_t*, int, const uint32_t*, int width, int height, float phase) {
  if (phase < 0) return 0;
  late_log_picture();
  if (!layers_present(width, height)) return 0;
  double t = 1;
  const int slot = layers_pick_slot(&t, phase);
  if (slot >= 0) layers_present_slot(slot, t);
  return 0;
}

bool sws_present_layers_lines(uint32_t* target, int pitch, const uint32_t* lines, int width, int height, float phase) {
  late_log_picture();
  if (!layers_present(width, height)) return false;
  double t = 1;
  const int slot = layers_pick_slot(&t, phase < 0 ? 1.0f : phase);
  if (slot < 0) return false;
  for (int y = 0; y < height; y++)
    memcpy(reinterpret_cast<uint8_t*>(target) + size_t(y) * size_t(pitch), lines + size_t(y) * size_t(width), size_t(width) * 4);
  layers_present_slot(slot, t);
  return true;
}

void layers_present_reset_for_test() {
  g_soft_read = false;
  g_dark_count = -1;
  g_air_gpu = -1;
  g_scale = 0;
}
