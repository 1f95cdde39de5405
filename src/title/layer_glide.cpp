// Per-field glide and camera state: how far each layer's shown position lags
// its real one, the steady camera's eased offset, and the calm-shake passes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/title/layer_build.h"
#include "src/title/layer_glide.h"

namespace {
// One BG's state, carried from field to field. While tied is set the BG is expected to take the
// camera's step, and its lag counts only the difference.
struct BgGlide {
  int tied, still, hold;
  float prev_lag_x, prev_lag_y, lag_x, lag_y;
  float speed_x, speed_y;
  int64_t last_step_x, last_step_y;
  int interval_x, interval_y, rhythm_x, rhythm_y;
};
BgGlide g_bg[4];

// x and y are how far the steady picture is off the real camera, in pixels. Only last_u0 outlives
// a break in the scrolling.
struct Camera {
  double prev_x, prev_y, x, y;
  double vx, vy;
  double remembered_x, remembered_y;
  int active;
  double accel;
  double last_u0;
};
Camera g_cam;

void reset_bg(BgGlide& g) {
  g = BgGlide{};
  g.tied = 1;
  // The far-off last step makes the first measured interval too long to pass for a rhythm.
  g.last_step_x = g.last_step_y = -1000;
}
}  // namespace

void layers_glide_reset() {
  for (BgGlide& g : g_bg) reset_bg(g);
  g_cam = Camera{};
  g_cam.last_u0 = 1.0 / 12;
}

double glide_clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// One axis of the steady camera at easing levels 1 and 2 (see layer_glide.h).
void glide_camera_axis(double* c, double* w, double s, double a, bool stepped, double L) {
  const double F = *c - s, G = std::fabs(F);
  double e;
  // The fastest speed that can fall by a each field and still land on 0: with G = 3 and a = 1 it
  // is 2, since 2 + 1 = 3. a must not be 0.
  if (stepped) e = (std::sqrt(8 * G / a + 1) - 1) * a / 2;
  else e = G <= 1e-6 ? 0 : std::sqrt(2 * a * G);
  if (F > 0) e = -e;
  const double limit = (e * *w < 0) ? 4 * a : a;
  *w += glide_clamp(e - *w, -limit, limit);
  // Within one step of the goal the velocity is set to land on 0 exactly instead of overshooting.
  if (stepped && a >= G && a * 1.001 >= std::fabs(*w)) *w = -F;
  double n = glide_clamp(F + *w, -L, L);
  if (std::fabs(n) < 1.0 / 64 && a * 1.001 > std::fabs(*w)) *w = 0, n = 0;
  *c = n;
}

// One axis of a BG's lag (see layer_glide.h).
float glide_bg_axis(float L, int m, int o, bool hold, bool own_rule, int64_t frame, int64_t* last_step, int* interval,
                    int* rhythm, float* speed) {
  float d = L - float(m - o);
  if (hold) return std::fabs(d) <= title::kMaxStep ? d : 0.0f;
  float v;
  if (!own_rule) {
    d = L;
    v = *speed > 0 ? *speed : 1.0f;
  } else {
    const int64_t n = frame - *last_step;
    const int size = std::abs(m - o);
    // Two equal intervals in a row make a rhythm, and the step is spread over it: 1 pixel every 4
    // fields gives 0.25 a field, so the lag runs -0.75, -0.5, -0.25, 0 before the next step.
    if (n >= 2 && n <= 8 && n == *interval) {
      *rhythm = int(n);
      v = float(size) / float(n);
    } else if (*rhythm && n >= 2 && n <= 9 && n >= *rhythm - 1 && n <= *rhythm + 1) {
      v = float(size) / float(n);
    } else {
      // Without a rhythm the speed exceeds the step, so the step shows at once and older lag still
      // shrinks.
      v = float(size) + 0.25f;
    }
    *interval = int(n);
    *last_step = frame;
    *speed = v;
  }
  if (std::fabs(d) <= v) return 0.0f;
  d += d > 0 ? -v : v;
  return std::fabs(d) > title::kMaxStep ? 0.0f : d;
}

void layers_glide_camera(BuildContext* b) {
  SlotPresent& p = b->slot->present;
  g_cam.prev_x = g_cam.x;
  g_cam.prev_y = g_cam.y;
  const BgFieldState& b1 = b->now->bg[0];
  const BgFieldState* pb1 = b->prev ? &b->prev->bg[0] : nullptr;
  const bool moving = !b->battle_or_menu && b->set.glide && pb1 && b1.single && pb1->single && b1.key == pb1->key && b1.stepped;
  const int cx = moving ? b1.dx : 0, cy = moving ? b1.dy : 0;
  p.cam_step_x = cx;
  p.cam_step_y = cy;
  const bool battle = b->battle_or_menu && !b->menu;
  for (int i = 0; i < 4; i++) {
    BgGlide& g = g_bg[i];
    const BgFieldState& s = b->now->bg[i];
    const BgFieldState* ps = b->prev ? &b->prev->bg[i] : nullptr;
    // With no comparable previous field the lag and rhythm are dropped and the BG shows at its
    // real position.
    if (!(b->set.glide && ps && s.single && ps->single && s.key == ps->key)) {
      reset_bg(g);
      p.bg[i] = BgPresent{s.dx, s.dy, 0, 0, 0, 0, 0};
      continue;
    }
    g.prev_lag_x = g.lag_x;
    g.prev_lag_y = g.lag_y;
    const int sx = s.dx, sy = s.dy;
    // Only fields on which the camera moves are judged: a BG that stands still on three of them
    // running is untied, and one that takes the camera's exact step is tied again.
    if (cx || cy) {
      if (sx == cx && sy == cy) g.tied = 1, g.still = 0;
      else if (sx || sy) g.still = 0;
      else if (++g.still > 2) g.tied = 0;
    }
    if (b->set.calm_shake && battle) {
      if (std::abs(sx) >= 2 || std::abs(sy) >= 2) {
        // Each jolt of 2 pixels or more starts the hold afresh, so it runs out only after a run of
        // quieter fields.
        g.hold = title::kShakeHold;
        g_layer_counters.shakes++;
      } else if (g.hold > 0) {
        g.hold--;
      }
    }
    const bool hold = g.hold > 0 && b->set.calm_shake && battle;
    const int ox = g.tied ? cx : 0, oy = g.tied ? cy : 0;
    const bool bg1_cam = i == 0 && moving;
    // BG1's step is the camera's own, so it never starts a lag here.
    const bool own_x = !(sx == ox || !b->set.rhythm || bg1_cam);
    const bool own_y = !(sy == oy || !b->set.rhythm || bg1_cam);
    g.lag_x = glide_bg_axis(g.prev_lag_x, sx, ox, hold, own_x, b->rec->frame, &g.last_step_x, &g.interval_x, &g.rhythm_x,
                            &g.speed_x);
    g.lag_y = glide_bg_axis(g.prev_lag_y, sy, oy, hold, own_y, b->rec->frame, &g.last_step_y, &g.interval_y, &g.rhythm_y,
                            &g.speed_y);
    p.bg[i] = BgPresent{sx, sy, moving && b->set.steady && g.tied, g.prev_lag_x, g.prev_lag_y, g.lag_x, g.lag_y};
  }
  double max_move = 0;
  if (moving) {
    if (!g_cam.active) g_cam.prev_x = g_cam.prev_y = 0, g_cam.x = g_cam.y = 0;
    g_cam.active = 1;
    if (b->set.steady) {
      const bool before = g_cam.x != 0 || g_cam.y != 0;
      if (b->set.ease == 0) {
        double* c[2] = {&g_cam.x, &g_cam.y};
        double* rem[2] = {&g_cam.remembered_x, &g_cam.remembered_y};
        const int step[2] = {cx, cy};
        for (int a = 0; a < 2; a++) {
          // Level 0 trails by an eighth of the step, up to 1 pixel: a step of 4 gives -0.5, then
          // -1.
          if (step[a]) {
            *c[a] = glide_clamp(*c[a] - step[a] * 0.125, -1, 1);
            *rem[a] = std::abs(step[a]);
          } else {
            const double by = *rem[a] > 0 ? *rem[a] : 1;
            *c[a] = std::fabs(*c[a]) <= by ? 0 : *c[a] - (*c[a] > 0 ? by : -by);
            *rem[a] = 0;
          }
        }
      } else {
        const bool parallax = b->game.parallax_applies && (b->game.parallax_fx > 1 || b->game.parallax_fy > 1);
        double L = b->set.ease == 1 ? 7 : 12, u0 = b->set.ease == 1 ? 0.125 : 0.0625;
        const double h = std::max(std::abs(cx), std::abs(cy));
        if (parallax) {
          L = 6;
          // h * h / 12 is the braking that stops speed h within the 6 pixels of L. It is
          // remembered for the fields on which the camera rests.
          if (h) g_cam.last_u0 = h * h / 12;
          u0 = std::max(u0, g_cam.last_u0);
        }
        // The braking that sheds speed h in L - 1 pixels: h = 4 and L = 7 give 16 / 8 = 2, and 4 +
        // 2 = 6. At rest it is kept until both velocities are 0.
        if (h) g_cam.accel = h * h / (2 * (L - 1) - h);
        else if (g_cam.vx == 0 && g_cam.vy == 0) g_cam.accel = 0;
        const double need = g_cam.accel;
        const bool stepped = need > u0;
        const double a = stepped ? need : u0;
        const bool smooth_x = !stepped || (parallax && b->game.parallax_fx > 1);
        const bool smooth_y = !stepped || (parallax && b->game.parallax_fy > 1);
        glide_camera_axis(&g_cam.x, &g_cam.vx, cx, smooth_x ? u0 : a, !smooth_x, L);
        glide_camera_axis(&g_cam.y, &g_cam.vy, cy, smooth_y ? u0 : a, !smooth_y, L);
      }
      if (before || g_cam.x != 0 || g_cam.y != 0) g_layer_counters.off_camera++;
    }
    // The shown move is the real step plus the change of offset: without parallax, a step of 4
    // from rest at level 1 leaves the offset at -2, so 2 pixels show.
    max_move = std::max(std::fabs(cx + g_cam.x - g_cam.prev_x), std::fabs(cy + g_cam.y - g_cam.prev_y));
  } else {
    g_cam = Camera{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, g_cam.last_u0};
  }
  p.steady_active = g_cam.active && b->set.steady;
  p.cam_prev_x = float(g_cam.prev_x);
  p.cam_prev_y = float(g_cam.prev_y);
  p.cam_x = float(g_cam.x);
  p.cam_y = float(g_cam.y);
  // The airship view's own largest move, set as its plane was built, stands.
  if (!p.m7.airship) p.max_move = float(max_move);
}

void layers_calm_shake_pass(BuildContext* b) {
  const PpuFieldRecord* rec = b->rec;
  int offsets[224];
  int count = 0;
  for (int i = 0; i < kPictureH; i++) {
    const int raw = rec->lines[i].hofs[1] & 0x3FF;
    const int o = raw >= 512 ? raw - 1024 : raw;
    offsets[i] = (o != 0 && std::abs(o) <= title::kMaxStep) ? o : 0;  // forced-blank lines count too
    if (offsets[i]) count++;
  }
  if (count <= 63) return;
  g_layer_counters.shake_fields++;
  for (int i = 0; i < kPictureH; i++) {
    const int o = offsets[i];
    if (!o) continue;
    for (int bg = 0; bg < 2; bg++) {
      if (b->now->bg[bg].single) continue;
      // BG1's row moves only if its low scroll byte holds the same offset: -1 is matched by 255.
      if (bg == 0) {
        const int low = rec->lines[i].hofs[0] & 0xFF;
        if (!(low == o || (o < 0 && low == o + 256))) continue;
      }
      LayerEntry* row = b->slot->bg[bg].e[i + kMargin];
      LayerEntry tmp[kPlaneW];
      for (int c = 0; c < kPlaneW; c++) {
        // A scroll of o shows map column c at c - o, so reading there puts it back at c.
        const int from = c - o;
        tmp[c] = (from >= 0 && from < kPlaneW) ? row[from] : LayerEntry{0, 0};
      }
      memcpy(row, tmp, sizeof tmp);
    }
  }
}
