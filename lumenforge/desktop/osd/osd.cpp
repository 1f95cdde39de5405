/*
 * Keeps the texts and the volume bar in one global record and rasterises them lazily. Calls such
 * as osd_toast and osd_volume_show store values and deadlines; osd_panel and osd_volume_canvas
 * first retire what has run out, then redraw a canvas if its content has changed. osd_compose
 * fetches both canvases, blends them scaled onto the frame and the overlay layer, and settles the
 * pending clear. Nothing here takes a lock, so callers must keep to one thread or serialise their
 * calls.
 */
#include "lumenforge/desktop/osd/osd.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "lumenforge/desktop/osd/overlay_canvas.h"

namespace {

uint64_t default_ticks_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}
uint64_t default_perf() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

constexpr int kRing = 64;
constexpr int kVolW = 60, kVolH = 160;

struct OsdState {
  char toast[64];
  uint64_t toast_deadline;
  bool toast_active;
  char perf[64];
  bool perf_shown;
  bool turbo_shown;
  float ring[kRing];
  int ring_index;
  // The ring's sum divided by kRing even while the ring is partly filled; shown_fps corrects for
  // that.
  double ring_mean;
  bool ring_full;
  // 0 means that no earlier tick is known, so the next one yields no sample.
  uint64_t prev_counter;
  std::vector<uint32_t> panel;
  int panel_w, panel_h;
  bool panel_dirty;
  bool needs_clear;
  int volume;
  int volume_drawn;  // value + 1 of the drawn bar; 0 = not drawn
  uint64_t volume_deadline;
  bool volume_active;
  uint32_t volume_px[kVolW * kVolH];
  uint32_t* layer;
  int layer_pitch, layer_w, layer_h;
};

OsdState g_osd;
uint64_t (*g_ticks)() = default_ticks_ms;
uint64_t (*g_perf)() = default_perf;
uint64_t g_perf_freq = 1000000000u;
int g_multiplier = 1;  // 2 while the frames are 512-wide hi-res surfaces

// The signed difference stays right when the counter wraps: now 5 against a deadline of 2^64 - 5
// gives 10, which is reached. The two must lie less than 2^63 apart.
bool deadline_reached(uint64_t now, uint64_t deadline) { return (int64_t)(now - deadline) >= 0; }

void expire() {
  uint64_t now = g_ticks();
  if (g_osd.toast_active && deadline_reached(now, g_osd.toast_deadline)) {
    g_osd.toast_active = false;
    g_osd.toast[0] = 0;
    g_osd.needs_clear = true;
    // The toast shares the panel with the performance text, which may remain, so the panel has to
    // be redrawn at its new size. The volume bar has a canvas of its own and needs no such mark.
    g_osd.panel_dirty = true;
  }
  if (g_osd.volume_active && deadline_reached(now, g_osd.volume_deadline)) {
    g_osd.volume_active = false;
    g_osd.needs_clear = true;
  }
}

int ring_samples() { return g_osd.ring_full ? kRing : g_osd.ring_index; }

double shown_fps() {
  int n = ring_samples();
  if (g_osd.ring_full) return g_osd.ring_mean;
  // Undoes the division by the full ring size: after 16 samples of 60 the mean holds 16 * 60 / 64
  // = 15, and 15 * 64 / 16 gives 60 again.
  return n ? g_osd.ring_mean * kRing / n : 0.0;
}

void refresh_perf_text() {
  char t[64];
  int fps = (int)(shown_fps() + 0.5);
  if (g_osd.perf_shown)
    snprintf(t, sizeof t, g_osd.turbo_shown ? "%d FPS  TURBO" : "%d FPS", fps);
  else if (g_osd.turbo_shown)
    snprintf(t, sizeof t, "TURBO");
  else
    t[0] = 0;
  // A steady rate prints the same text each tick, so the panel is rasterised again just when the
  // rounded number or the turbo mark changes. The copy relies on both arrays being 64 bytes.
  if (strcmp(t, g_osd.perf) != 0) {
    bool became_empty = t[0] == 0;
    memcpy(g_osd.perf, t, sizeof t);
    g_osd.panel_dirty = true;
    if (became_empty) g_osd.needs_clear = true;
  }
}

// The samples and their mean must be cleared together, because osd_frame_tick subtracts the slot
// it replaces from the mean.
void reset_ring() {
  g_osd.prev_counter = 0;
  g_osd.ring_index = 0;
  g_osd.ring_mean = 0;
  g_osd.ring_full = false;
  for (float& s : g_osd.ring) s = 0;
}

void draw_text_2x(uint32_t* px, int w, int h, int x, int y, const char* text) {
  // The cast keeps bytes above 127 from becoming negative codes. Glyphs of 8 pixels at scale 2
  // advance by 16.
  for (int k = 0; text[k] && k < 64; ++k) canvas_draw_glyph(px, w, h, x + 16 * k, y, (unsigned char)text[k], 0xFFFFFFFFu, 2);
}

bool panel_shown() { return g_osd.perf[0] || g_osd.toast_active; }

void redraw_panel() {
  const char* lines[2];
  int n = 0;
  if (g_osd.perf[0]) lines[n++] = g_osd.perf;
  if (g_osd.toast_active) lines[n++] = g_osd.toast;
  size_t longest = 0;
  for (int k = 0; k < n; ++k) longest = strlen(lines[k]) > longest ? strlen(lines[k]) : longest;
  if (longest > 64) longest = 64;
  g_osd.panel_w = 16 * (int)longest + 8;
  // Two lines take 4 + 16 + 2 + 16 + 4 = 42 rows, which puts the second line at y 22; one line
  // takes 24. The width leaves 4 pixels each side, so "60 FPS" is 6 * 16 + 8 = 104 wide.
  g_osd.panel_h = n == 2 ? 42 : 2 * (8 * n + 4);
  g_osd.panel.assign((size_t)g_osd.panel_w * g_osd.panel_h, 0xFF202020u);
  for (int k = 0; k < n; ++k)
    draw_text_2x(g_osd.panel.data(), g_osd.panel_w, g_osd.panel_h, 4, k == 0 ? 4 : 22, lines[k]);
  g_osd.panel_dirty = false;
}

void redraw_volume() {
  uint32_t* px = g_osd.volume_px;
  memset(px, 0, sizeof g_osd.volume_px);
  canvas_fill_rect(px, kVolW, kVolH, 0, 0, kVolW, kVolH, 0xC0202020u);
  canvas_fill_rect(px, kVolW, kVolH, 22, 4, 16, 128, 0xFF505050u);
  // Maps 0..100 to 0..64 steps of two pixels, rounded. Volume 50 gives 1625 / 50 = 32, a bar 64
  // high from y 68 down to 132; volume 100 gives 64 and fills the track from y 4.
  int level = (g_osd.volume * 32 + 25) / 50;
  canvas_fill_rect(px, kVolW, kVolH, 22, 132 - 2 * level, 16, 2 * level, g_osd.volume == 0 ? 0xFF808080u : 0xFFFFFFFFu);
  for (int y : {36, 68, 100}) {
    canvas_fill_rect(px, kVolW, kVolH, 20, y, 2, 2, 0xFFC0C0C0u);
    canvas_fill_rect(px, kVolW, kVolH, 38, y, 2, 2, 0xFFC0C0C0u);
  }
  char t[16];
  snprintf(t, sizeof t, "%d%%", g_osd.volume);
  int len = (int)strlen(t);
  // Centres the text: "50%" starts at x 6 and is 48 wide. "100%" is 64 wide on a 60-pixel canvas,
  // so it starts at -2 and relies on the glyph drawing to clip.
  draw_text_2x(px, kVolW, kVolH, 2 * ((30 - 8 * len) >> 1), 138, t);
  // The extra 1 lets a zeroed record mean "not drawn" even when the volume is 0.
  g_osd.volume_drawn = g_osd.volume + 1;
}

// Full "over" composition into a layer that has its own alpha.
void blend_into_layer(uint32_t* dst, int pitch, int dw, int dh, const uint32_t* src, int sw, int sh, int x, int y,
                      int w, int h) {
  if (!dst || w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return;
  for (int i = 0; i < h; ++i) {
    int dy = y + i;
    if (dy < 0 || dy >= dh) continue;
    uint32_t* row = (uint32_t*)((uint8_t*)dst + (size_t)dy * pitch);
    const uint32_t* srow = src + (size_t)((int64_t)i * sh / h) * sw;
    for (int j = 0; j < w; ++j) {
      int dx = x + j;
      if (dx < 0 || dx >= dw) continue;
      uint32_t s = srow[(int64_t)j * sw / w], d = row[dx];
      uint32_t a = s >> 24, la = d >> 24;
      // The source covers its share and the layer's alpha shows through the rest. Over an empty
      // pixel, white at alpha 128 is stored with alpha 128 and colour 128, so the stored colour is
      // already weighted by alpha.
      uint32_t oa = a + la * (255 - a) / 255;
      uint32_t r = (((s >> 16) & 0xFF) * a + ((d >> 16) & 0xFF) * (255 - a)) / 255;
      uint32_t g = (((s >> 8) & 0xFF) * a + ((d >> 8) & 0xFF) * (255 - a)) / 255;
      uint32_t b = ((s & 0xFF) * a + (d & 0xFF) * (255 - a)) / 255;
      row[dx] = oa << 24 | r << 16 | g << 8 | b;
    }
  }
}

}  // namespace

// Each null or zero argument falls back to its default on its own. Deadlines already stored are
// not converted, so change the source before anything is shown, or call osd_reset.
void osd_set_time_source(uint64_t (*ticks_ms)(), uint64_t (*perf_counter)(), uint64_t perf_frequency) {
  g_ticks = ticks_ms ? ticks_ms : default_ticks_ms;
  g_perf = perf_counter ? perf_counter : default_perf;
  g_perf_freq = perf_frequency ? perf_frequency : 1000000000u;
}

void osd_reset() {
  // Also detaches the overlay layer, which lives in the record. The time sources and the
  // horizontal multiplier lie outside it and keep their values.
  g_osd = OsdState{};
}

void osd_toast(const char* text, int duration_ms) {
  if (!text || !*text) return;
  snprintf(g_osd.toast, sizeof g_osd.toast, "%s", text);  // at most 63 characters
  g_osd.toast_deadline = g_ticks() + (uint64_t)(duration_ms > 0 ? duration_ms : 2000);
  g_osd.toast_active = true;
  g_osd.panel_dirty = true;
  // An active toast makes osd_active true by itself, so the pending extra draw is no longer
  // needed.
  g_osd.needs_clear = false;
}

static void slot_toast(const char* fmt, int slot) {
  char t[64];
  snprintf(t, sizeof t, fmt, slot);
  osd_toast(t, 2000);
}
void osd_toast_slot_saved(int slot) { slot_toast("Slot %d saved", slot); }
void osd_toast_slot_loaded(int slot) { slot_toast("Slot %d loaded", slot); }
void osd_toast_slot_empty(int slot) { slot_toast("Slot %d empty", slot); }

void osd_perf_set(bool on) {
  // Just the change from off to on restarts the average; repeating the call with true keeps the
  // samples.
  if (on && !g_osd.perf_shown) reset_ring();
  g_osd.perf_shown = on;
  refresh_perf_text();
}
void osd_perf_toggle() { osd_perf_set(!g_osd.perf_shown); }
bool osd_perf_shown() { return g_osd.perf_shown; }
void osd_turbo_set(bool on) {
  g_osd.turbo_shown = on;
  refresh_perf_text();
}
bool osd_turbo_shown() { return g_osd.turbo_shown; }

void osd_frame_tick() {
  uint64_t now = g_perf();
  // The first tick merely records the counter. An unchanged counter is skipped because it would
  // divide by zero.
  if (g_osd.prev_counter && now != g_osd.prev_counter) {
    double sample = (double)g_perf_freq / (double)(now - g_osd.prev_counter);
    // Swaps the oldest sample's share of the mean for the new one, so it must run before the slot
    // is overwritten on the next line.
    g_osd.ring_mean += (sample - g_osd.ring[g_osd.ring_index]) / kRing;
    g_osd.ring[g_osd.ring_index] = (float)sample;
    if (g_osd.ring_index == kRing - 1) g_osd.ring_full = true;
    g_osd.ring_index = (g_osd.ring_index + 1) % kRing;
    refresh_perf_text();
  }
  g_osd.prev_counter = now;
}

void osd_volume_show(int value) {
  if (value < 0) value = 0;
  if (value > 100) value = 100;
  g_osd.volume = value;
  g_osd.volume_active = true;
  g_osd.volume_deadline = g_ticks() + 1500;
}

bool osd_needs_clear() { return g_osd.needs_clear; }

bool osd_active() {
  // Expiry raises needs_clear, so the call that retires a toast still answers true, and goes on
  // doing so until osd_compose or osd_clear_done lowers it.
  expire();
  return g_osd.toast_active || g_osd.perf[0] || g_osd.volume_active || g_osd.needs_clear;
}

// The pointer leads into the record's own vector: do not free it, and fetch it again after any
// change, since a redraw may move the storage.
bool osd_panel(uint32_t** px, int* w, int* h) {
  expire();
  if (!panel_shown()) {
    *px = nullptr;
    *w = *h = 0;
    return false;
  }
  if (g_osd.panel_dirty || g_osd.panel.empty()) redraw_panel();
  *px = g_osd.panel.data();
  *w = g_osd.panel_w;
  *h = g_osd.panel_h;
  return true;
}

bool osd_volume_canvas(uint32_t** px, int* w, int* h) {
  expire();
  if (!g_osd.volume_active) {
    *px = nullptr;
    *w = *h = 0;
    return false;
  }
  if (g_osd.volume_drawn != g_osd.volume + 1) redraw_volume();
  *px = g_osd.volume_px;
  *w = kVolW;
  *h = kVolH;
  return true;
}

void osd_clear_done() { g_osd.needs_clear = false; }

void osd_set_horizontal_multiplier(int m) { g_multiplier = m == 2 ? 2 : 1; }

void osd_set_overlay_layer(uint32_t* px, int pitch_bytes, int width, int height) {
  g_osd.layer = px;
  g_osd.layer_pitch = pitch_bytes;
  g_osd.layer_w = width;
  g_osd.layer_h = height;
}

void osd_compose(uint32_t* frame, int pitch_bytes, int width, int height, int divisor) {
  if ((!frame && !g_osd.layer) || divisor <= 0) return;
  // A hi-res surface (512 wide at picture height) is twice as wide as it looks.
  const int m = g_multiplier;
  uint32_t* px;
  int w, h;
  if (osd_panel(&px, &w, &h)) {
    // At divisor 2 a 104 x 24 panel becomes 52 x 12 at (2, 2). With multiplier 2 the horizontal
    // values double, to x 4 and width 104, while the vertical ones stay.
    int x = 4 * m / divisor, y = 4 / divisor, dw = m * w / divisor, dh = h / divisor;
    // A null frame passes through here harmlessly, as canvas_blend_scaled returns at once on a
    // null destination; the layer is then the sole target.
    canvas_blend_scaled(frame, pitch_bytes, width, height, px, w, h, x, y, dw, dh);
    if (g_osd.layer)
      blend_into_layer(g_osd.layer, g_osd.layer_pitch, g_osd.layer_w, g_osd.layer_h, px, w, h, x, y, dw, dh);
  }
  if (osd_volume_canvas(&px, &w, &h)) {
    int dw = m * kVolW / divisor, dh = kVolH / divisor;
    int x = width - dw - 4 * m / divisor, y = (height - dh) / 2;
    canvas_blend_scaled(frame, pitch_bytes, width, height, px, w, h, x, y, dw, dh);
    if (g_osd.layer)
      blend_into_layer(g_osd.layer, g_osd.layer_pitch, g_osd.layer_w, g_osd.layer_h, px, w, h, x, y, dw, dh);
  }
  g_osd.needs_clear = false;
}
