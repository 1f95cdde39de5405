// The layer builder (see layer_builder.h): whether layers are on, the field's
// build into the slot that is not shown, its self-check, the helper thread,
// the calm gates and the exit report.
#include "src/title/layer_builder.h"

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/decimal_text.h"
#include "lumenforge/machine/snes.h"
#include "src/title/airship_log.h"
#include "src/title/field_record.h"
#include "src/title/layer_build.h"
#include "src/title/layer_glide_log.h"
#include "src/title/layer_state.h"
#include "src/title/screen_modes.h"
#include "src/title/title_exit.h"
#include "src/title/title_ops.h"

// Turns captured PPU fields into layer planes that can be drawn at in-between positions, and lets
// a field through only if the planes put together again give the PPU's picture pixel for pixel.
// The main thread enters at layer_builder_start, which adopts the previous job, reads work RAM,
// asks the two calm gates and then builds into the slot not shown, on a helper thread or directly.
// layers_build_field does the build and marks the slot valid as its last act; layer_builder_wait
// then makes that slot current, or none. Steps between fields rest on the state of the last exact
// field, which drop_previous invalidates whenever the chain breaks. The main thread must wait for
// a pending job before it touches that state.
LayerCounters g_layer_counters;

namespace {
LayerSlot g_slots[2];
// Index of the slot on show, -1 for none. Held fields leave it alone, which is how the older
// layers stay on screen.
int g_current = -1;

// -1 means not decided yet; layers_mode settles it once at 0 or 1.
int g_mode = -1;
int g_nosubmit = 0;

// Settings decided at the first built field; some are re-read after a comfort change.
bool g_settings_read = false;
LayerSettings g_settings;
int g_calm_flash = -1, g_calm_start = -1;

// Field state of the current and the previous exact field.
FieldLayerState g_fields[2];
// g_fields[g_prev_index] may be used only while this is set. The other entry is scratch space for
// the build under way.
int g_prev_valid = 0;
int g_prev_index = 0;
// The field state the last build (exact or WRONG) filled: the glide log's BG1 scroll.
int g_last_built_index = 0;
uint16_t g_zoom_table[224];  // the last zoom table copied from work RAM (zeros before the first)
int g_last_exact_slot = -1;    // the slot holding the previous exact field's planes
MenuBox g_prev_boxes[4];       // the previous exact field's menu boxes
PpuFieldRecord g_kept;          // the previous field, for sprites shown one field later
bool g_kept_valid = false;
int g_mist = 0;                 // BG2 is a see-through layer over BG1
uint64_t g_generation = 0;

// The builder: its helper thread and the job posted to it, one field at a time.
struct LayerBuilder {
  // While pending is set, the job fields, the target slot and the record belong to the helper. The
  // two semaphores hand them over and back, so no lock is needed.
  int state = 0;  // 0 not created, 1 running, -1 main thread
  pthread_t thread;
  sem_t layers_job_posted, layers_job_done;
  volatile int quit = 0;
  int pending = 0;
  int slot = 0;
  const PpuFieldRecord* record = nullptr;
  LayerSettings settings;
  LayerGameState game;
};
LayerBuilder g_builder;

// Calm gates.
struct FlashState {
  // The reference is the last field let through, not the last one seen. A held field does not
  // replace it, so a flash lasting several fields is still measured against the picture before it.
  double mean;
  uint16_t colours[128];
  uint32_t key;
  int held;
  bool have;
} g_flash = {-1, {}, 0, 0, false};
// g_start_hold is 0 when no battle start is held, otherwise the number of fields held so far.
int g_start_hold = 0, g_prev_battle = 0;

double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Unset means on, and only the exact text "0" switches off; "00" or "off" leave the switch on.
bool env_on(const char* name) {
  const char* v = getenv(name);
  return !(v && strcmp(v, "0") == 0);
}

// Only the first character counts: "1x" gives 1, while "7", an empty value or an unset one gives
// 2.
int env_ease() {
  const char* v = getenv("SWS_CAMERA_EASE");
  return v && (v[0] == '0' || v[0] == '1' || v[0] == '2') ? v[0] - '0' : 2;
}

// Calm shake is off only for a whole decimal number that is 0 ("0", "00",
// "-0"); any other value, " 0" and "0x" too, leaves it on.
bool env_calm_shake() {
  long long n = 0;
  return !(parse_decimal(getenv("SWS_CALM_SHAKE"), &n) && n == 0);
}

// The settings the comfort menu changes while the game runs (read again after
// each change).
void read_comfort_settings() {
  g_settings.ease = env_ease();
  // Rhythm depends on glide, so glide must have been read before this runs.
  g_settings.rhythm = g_settings.glide && env_on("SWS_RHYTHM_GLIDE");
  g_settings.calm_shake = env_calm_shake();
}

// Runs on the main thread before the first build. Only the comfort settings are read again later;
// glide, steady camera, sprite delay and menu glide stay as first read until a test reset.
void read_settings() {
  if (g_settings_read) return;
  g_settings_read = true;
  g_settings.glide = env_on("SWS_GLIDE");
  fprintf(stderr, "[sws_layers] glide (in-between positions) %s\n", g_settings.glide ? "ON (SWS_GLIDE=0 = off)" : "off");
  g_settings.steady = g_settings.glide && env_on("SWS_STEADY_CAMERA");
  read_comfort_settings();
  fprintf(stderr,
          "[sws_layers] steady camera %s (eased level %d: SWS_CAMERA_EASE=0 minimal, 1 gentle, 2 soft), rhythm glide %s\n",
          g_settings.steady ? "ON (SWS_STEADY_CAMERA=0 = off)" : "off", g_settings.ease,
          g_settings.rhythm ? "ON (SWS_RHYTHM_GLIDE=0 = off)" : "off");
  const char* delay = getenv("SWS_SPRITE_DELAY");
  g_settings.sprite_delay = delay && strcmp(delay, "1") == 0;
  fprintf(stderr, "[sws_layers] sprites shown one field later, with the backgrounds they belong to: %s\n",
          g_settings.sprite_delay ? "ON (SWS_SPRITE_DELAY=1)" : "off (SWS_SPRITE_DELAY=1 = on, experiment)");
  g_settings.menu_glide = env_on("SWS_MENU_GLIDE");
  fprintf(stderr, "[sws_layers] calm shake (battle screen shake not shown) %s (SWS_CALM_SHAKE=0 = show it)\n",
          g_settings.calm_shake ? "ON" : "off");
  glide_log_choose();
  airship_log_choose();
}

void colour_table(LayerSlot* slot, int brightness) {
  // Filling 32768 entries is costly, so the table is kept per slot until the brightness changes. A
  // slot's brightness of -1 matches no real value and forces the first fill.
  if (slot->brightness == brightness) return;
  slot->brightness = brightness;
  uint8_t v[32];
  for (int c = 0; c < 32; c++) {
    // n / 30 is c * brightness / 15 rounded to nearest, and n / 120 is that result divided by 4,
    // which fills the low three bits. Colour 16 at brightness 8 gives n = 271, so 9 and 2, and the
    // value 74; colour 31 at brightness 15 gives 945, so 31 and 7, and the full 255.
    const int n = c * 2 * brightness + 15;
    v[c] = uint8_t(((n / 30) << 3) | (n / 120));
  }
  // The index is a 15-bit console colour with red in its low five bits; red ends up in bits 16 to
  // 23 of the result.
  for (uint32_t i = 0; i < 32768; i++)
    slot->colours[i] = 0xFF000000u | uint32_t(v[i & 31]) << 16 | uint32_t(v[(i >> 5) & 31]) << 8 | v[(i >> 10) & 31];
  slot->colour_generation++;
}

// The overlay: forced-blank lines black, clipped pixels black, window-hidden
// pixels from the PPU's picture.
void build_overlay(BuildContext* b) {
  // Zero in the overlay means that the layers show through. Black is therefore written with its
  // alpha bits set, or a blanked pixel would count as no overlay.
  const PpuFieldRecord* rec = b->rec;
  LayerSlot* slot = b->slot;
  bool used = false;
  for (int i = 0; i < kPictureH; i++) {
    const PpuLineRecord& l = rec->lines[i];
    uint32_t* row = slot->overlay[i];
    if (!line_visible(l)) {
      for (int x = 0; x < kPictureW; x++) row[x] = 0xFF000000u;
      used = true;
      continue;
    }
    memset(row, 0, sizeof slot->overlay[i]);
    // The two top bits choose where the main screen turns black: 1 outside the colour window, 2
    // inside it, 3 everywhere. 0 leaves the line unclipped.
    const int clip = (l.cgwsel >> 6) & 3;
    if (clip)
      for (int x = 0; x < kPictureW; x++) {
        const int in = layers_window_inside(l, 5, x);
        if (clip == 3 || (clip == 1 && !in) || (clip == 2 && in)) row[x] = 0xFF000000u, used = true;
      }
    // Looks only at BG1 to BG3 and sprites that are both shown and windowed on the main screen.
    // Pixels already black from the clip keep that value, because the loop fills empty overlay
    // entries only.
    if ((l.tm & l.tmw & 0x17) && rec->picture) {
      uint8_t hidden[kPictureW];
      layers_window_mask(rec, i, l.tm, hidden);
      const uint32_t* pic = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(rec->picture) + size_t(i) * rec->pitch);
      for (int x = 0; x < kPictureW; x++)
        if (hidden[x] && !row[x]) row[x] = 0xFF000000u | (pic[x] & 0xFFFFFF), used = true;
    }
  }
  slot->present.overlay_used = used;
}

struct CheckResult {
  long wrong;
  int first_x, first_y;
};

// Composes each pixel from the slot and compares it with the PPU's picture, without the alpha
// byte. The result holds the number of differing pixels and the first one in reading order, or
// -1,-1 if there is none.
CheckResult self_check(const BuildContext* b) {
  const PpuFieldRecord* rec = b->rec;
  const LayerSlot* s = b->slot;
  CheckResult r = {0, -1, -1};
  // BG4 takes part only in menu fields; elsewhere its plane is ignored here.
  const int nbg = b->menu ? 4 : 3;
  for (int y = 0; y < kPictureH; y++) {
    const uint32_t* pic = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(rec->picture) + size_t(y) * rec->pitch);
    for (int x = 0; x < kPictureW; x++) {
      uint32_t got;
      if (s->overlay[y][x]) {
        got = s->overlay[y][x];
      } else {
        LayerEntry best = s->backdrop[y][x];
        for (int bg = 0; bg < nbg; bg++) {
          // Planes carry a margin on all sides, so screen pixel 0,0 lies at kMargin,kMargin. The
          // strict comparison keeps the lower-numbered BG when two keys are equal.
          const LayerEntry& e = s->bg[bg].e[y + kMargin][x + kMargin];
          if ((e.colour & 0x8000) && e.key > best.key) best = e;
        }
        const LayerEntry& sp = s->sprites.e[y + kMargin][x + kMargin];
        // The top four bits of a sprite's key are its level, and within that level it beats BG
        // keys below 0xFFE. A sprite with key 0x5012 compares as 0x5FFE: it covers a BG at 0x5800
        // but not one at 0x6000.
        if ((sp.colour & 0x8000) && best.key < ((sp.key & 0xF000) | 0xFFE)) best = sp;
        got = s->colours[best.colour & 0x7FFF];
      }
      if ((got & 0xFFFFFF) != (pic[x] & 0xFFFFFF)) {
        if (!r.wrong) r.first_x = x, r.first_y = y;
        r.wrong++;
      }
    }
  }
  return r;
}

// Called when a field is refused, WRONG, held or without a picture. The next build then gets no
// previous field, so it takes no steps and copies no margins; g_last_exact_slot can stay as it is
// because it is read only together with a valid previous field.
void drop_previous() {
  g_prev_valid = 0;
  mode7_drop_previous();
}

// Sums the differences of the three 5-bit channels and ignores bit 15: 0x0000 against 0x7FFF gives
// 93.
int channel_difference(uint16_t a, uint16_t b) {
  int d = 0;
  for (int s = 0; s < 15; s += 5) d += std::abs(int((a >> s) & 31) - int((b >> s) & 31));
  return d;
}

// A BG2 with sub-screen math over a busy BG1 is a see-through layer (mist): it
// keeps in step with the map.
void see_through_mist(BuildContext* b) {
  BgFieldState& b1 = b->now->bg[0];
  BgFieldState& b2 = b->now->bg[1];
  // The finding lasts from field to field, even when the map below becomes plainer, until BG2's
  // configuration changes or the chain of exact fields breaks.
  if (!b->prev || b2.key != b->prev->bg[1].key) g_mist = 0;
  bool sub_math = false;
  int pairs = 0;
  const LayerPlane& p1 = b->slot->bg[0];
  const LayerPlane& p2 = b->slot->bg[1];
  for (int line = 0; line < kPictureH; line++) {
    if (!line_visible(b->rec->lines[line]) || !layers_line_sub_math(b->rec, line, 1)) continue;
    sub_math = true;
    const LayerEntry* r1 = p1.e[line + kMargin] + kMargin;
    const LayerEntry* r2 = p2.e[line + kMargin] + kMargin;
    // Counts places where two neighbouring BG1 pixels under an opaque BG2 pixel differ clearly. A
    // flat BG1 yields few of them, so BG2 keeps its own step there.
    for (int x = 0; x + 1 < kPictureW; x++)
      if ((r2[x].colour & 0x8000) && (r1[x].colour & 0x8000) && (r1[x + 1].colour & 0x8000) &&
          channel_difference(r1[x].colour, r1[x + 1].colour) > 3)
        pairs++;
  }
  if (pairs > title::kMistPairs) g_mist = 1;
  if (g_mist && sub_math && b1.single && b2.single) {
    // BG2's own step is replaced, so this has to come after the trailing edges, which need the
    // real one, and before the camera pass.
    b2.dx = b1.dx, b2.dy = b1.dy, b2.stepped = b1.stepped;
    g_layer_counters.mist++;
  }
}

// dx and dy are the new scroll minus the old one, so what is now at column c was at c + dx: with
// dx = 3, column 0 takes the old column 3. A positive dx refills the left margin, a negative one
// the right, and 0 both; rows work the same way. Cells whose source lies outside the old plane
// become transparent. The two planes must be different ones.
void copy_trailing_edges(LayerPlane* now, const LayerPlane& prev, int dx, int dy) {
  auto take = [&](int r, int c0, int c1) {
    const int pr = r + dy;
    for (int c = c0; c < c1; c++) {
      const int pc = c + dx;
      now->e[r][c] = (pr >= 0 && pr < kPlaneH && pc >= 0 && pc < kPlaneW) ? prev.e[pr][pc] : LayerEntry{0, 0};
    }
  };
  for (int r = 0; r < kPlaneH; r++) {
    if ((dy >= 0 && r < kMargin) || (dy <= 0 && r >= kPlaneH - kMargin)) {
      take(r, 0, kPlaneW);
      continue;
    }
    if (dx >= 0) take(r, 0, kMargin);
    if (dx <= 0) take(r, kPlaneW - kMargin, kPlaneW);
  }
  g_layer_counters.trailing_edges++;
}

double ms_since(double t0) { return (monotonic_seconds() - t0) * 1000.0; }
}  // namespace

// The index is not checked: it must be 0 or 1, so a caller passing layers_current_slot has to rule
// out -1 first.
LayerSlot* layer_slot(int index) { return &g_slots[index]; }

// Decides on the first call and returns the stored answer afterwards. Layers need a reason (more
// than 60 pictures per second, or TV layers) and the right ROM; a value starting with "0", or
// "gl", rules them out first. The first call that turns them on also registers the exit report and
// the stopper.
int layers_mode() {
  if (g_mode >= 0) return g_mode;
  const char* v = sws_layers_switch();
  const char* off = "off (used above 60 pictures/s and in TV mode; SWS_TV_LAYERS=0 = off in TV)";
  if (v && strcmp(v, "gl") == 0) {
    g_mode = 0;
    off = "off (SWS_LAYERS=gl: OpenGL presenter only)";
  } else if (v && v[0] == '0') {
    g_mode = 0;
  } else {
    const bool wanted = sws_pictures_per_second() > 60 || sws_tv_layers_wanted();
    g_mode = wanted && sws_title_rom() ? 1 : 0;
    if (wanted && !g_mode) off = "off (this ROM is not the title's image)";
    g_nosubmit = g_mode && v && strcmp(v, "nosubmit") == 0;
  }
  fprintf(stderr, "[sws_layers] GPU layers %s\n",
          !g_mode ? off
          : g_nosubmit ? "BUILD + SELF-CHECK ONLY (SWS_LAYERS=nosubmit: never shown)"
                       : "ON (field positions, self-checked every field; SWS_LAYERS=0 = off)");
  if (g_mode) {
    g_slots[0].brightness = g_slots[1].brightness = -1;
    layers_glide_reset();
    title_exit_register(layers_exit_report);
    title_exit_set_stopper(layer_builder_stop);
    if (sws_tv_mode()) fprintf(stderr, "[sws_layers] TV mode: one picture per field (the field itself, t = 1); still softening off\n");
  }
  return g_mode;
}

int layers_nosubmit() { return g_nosubmit; }
int layers_builder_threaded() { return g_builder.state == 1; }
// Reports the last field that was built, exact or WRONG, so the values may be newer than the state
// used for steps.
void layers_last_bg1_scroll(int* h, int* v) {
  const BgFieldState& b = g_fields[g_last_built_index].bg[0];
  *h = b.h, *v = b.v;
}
int layers_current_slot() { return g_current; }
int layers_build_pending() { return g_builder.pending; }
const LayerSettings* layers_settings() { return &g_settings; }
int layers_start_hold() { return g_start_hold; }
int layers_flash_held() { return g_flash.held; }

// Runs on the helper thread or on the main thread and gives its verdict only through
// present.valid. That is cleared first and set last, so each early return leaves a slot that will
// not be shown.
void layers_build_field(int slot_index, const PpuFieldRecord* rec, const LayerSettings& set, const LayerGameState& game) {
  LayerSlot* slot = &g_slots[slot_index];
  slot->present.valid = 0;
  if (!rec) return;
  if (!rec->picture) {
    // Nothing to build from: the next field has no steps and no glide.
    drop_previous();
    return;
  }
  g_layer_counters.fields++;
  const int reason = layers_refusal(rec, set.menu_glide);
  if (reason != REFUSE_COUNT) {
    g_layer_counters.refused[reason]++;
    glide_log_write(rec->frame, kRefusalText[reason], 0, nullptr);
    drop_previous();
    return;
  }
  const double t0 = monotonic_seconds();
  layers_colour_tables_reset();
  mode7_begin_field();
  BuildContext b{};
  b.rec = rec;
  b.slot = slot;
  b.set = set;
  b.game = game;
  b.first = first_visible_line(rec);
  const PpuLineRecord& f = rec->lines[b.first];
  b.menu = set.menu_glide && (f.bgmode & 7) == 0;
  b.mode7 = (f.bgmode & 7) == 7;
  // The new state goes into the entry the previous field does not use. g_prev_index moves only
  // after an exact check, so a WRONG build is simply overwritten by the next one.
  const int now_index = g_prev_index ^ 1;
  b.now = &g_fields[now_index];
  b.prev = g_prev_valid ? &g_fields[g_prev_index] : nullptr;
  SlotPresent& p = slot->present;
  // The generation has to survive the clearing of the slot's figures; a field that passes the
  // check gets a new one at the end.
  const uint64_t generation = p.generation;
  p = SlotPresent{};
  p.generation = generation;
  p.glide = set.glide;
  p.menu = b.menu;
  // All four BGs come first because the steps below need their scroll, map size and configuration
  // key.
  for (int bg = 0; bg < 4; bg++) layers_build_bg(&b, bg);
  // Steps of the BGs that keep one scroll with the same configuration.
  for (int bg = 0; bg < 4; bg++) {
    BgFieldState& s = b.now->bg[bg];
    s.dx = s.dy = s.stepped = 0;
    // A step has meaning only if both fields used one scroll for the whole BG and the
    // configuration is unchanged; otherwise it stays 0.
    if (!set.glide || !b.prev || !s.single || !b.prev->bg[bg].single || s.key != b.prev->bg[bg].key) continue;
    // The map size goes along because scrolls wrap: from 510 to 2 on a map 512 wide the raw
    // difference is -508, although the map moved by 4.
    const int dx = wrap_delta(s.h - b.prev->bg[bg].h, s.map_w), dy = wrap_delta(s.v - b.prev->bg[bg].v, s.map_h);
    // Both axes must be within the limit. A larger move counts as a jump, and neither axis is
    // kept.
    if (std::abs(dx) <= title::kMaxStep && std::abs(dy) <= title::kMaxStep) s.dx = dx, s.dy = dy, s.stepped = 1;
  }
  // Trailing map edges: the margin the map moves away from is already
  // overwritten in VRAM, so it comes from the previous field's plane.
  if (b.prev && g_last_exact_slot >= 0 && g_last_exact_slot != slot_index)
    for (int bg = 0; bg < 4; bg++)
      if (b.now->bg[bg].stepped && (p.plane_mask & (1u << bg)))
        copy_trailing_edges(&slot->bg[bg], g_slots[g_last_exact_slot].bg[bg], b.now->bg[bg].dx, b.now->bg[bg].dy);
  // Outside menus, BG4 on the main screen in a mode other than 7 is taken as the sign of a battle
  // screen.
  b.battle_or_menu = b.menu || ((f.tm & 0x08) && !b.mode7);
  b.prev_boxes = b.prev ? g_prev_boxes : nullptr;
  if (b.menu) layers_find_boxes(&b);
  see_through_mist(&b);
  layers_glide_camera(&b);
  layers_check_parallax(&b);
  // The kept field must be the one directly before: refused and held fields are not kept, so the
  // frame numbers can have a gap.
  if (set.sprite_delay && g_kept_valid && g_kept.frame + 1 == rec->frame) {
    // The sprites shown one field later: the groups and their planes from the
    // kept field, the self-check's plane from this one.
    BuildContext kept = b;
    kept.rec = &g_kept;
    layers_group_sprites(&kept);
    layers_build_sprites(&kept, 2);
    layers_build_sprites(&b, 1);
  } else {
    layers_group_sprites(&b);
    layers_build_sprites(&b, 3);
    layers_wading(&b);
  }
  if (set.sprite_delay) {
    // This must follow the sprite build, which still needs the older field. The picture pointer is
    // cleared because the frame it points to does not stay unchanged until the next build.
    memcpy(&g_kept, rec, sizeof g_kept);
    g_kept.picture = nullptr;
    g_kept_valid = true;
  }
  if (p.m7.airship) airship_log_field(&b);
  // The set top bit marks the colour as present, and key 0 lets a layer pixel with a higher key
  // cover it.
  const uint16_t backdrop = uint16_t(rec->cgram[0] | 0x8000);
  for (int y = 0; y < kPictureH; y++)
    for (int x = 0; x < kPictureW; x++) slot->backdrop[y][x] = LayerEntry{backdrop, 0};
  build_overlay(&b);
  // The last visible line sets the brightness for the whole slot; with no visible line it is 15.
  int brightness = 15;
  for (int i = kPictureH - 1; i >= 0; i--)
    if (line_visible(rec->lines[i])) {
      brightness = rec->lines[i].inidisp & 15;
      break;
    }
  colour_table(slot, brightness);
  const double t1 = monotonic_seconds();
  const CheckResult check = self_check(&b);
  const double build_ms = (t1 - t0) * 1000.0, check_ms = ms_since(t1);
  g_layer_counters.built++;
  g_last_built_index = now_index;
  g_layer_counters.build_ms += build_ms;
  g_layer_counters.check_ms += check_ms;
  if (build_ms + check_ms > g_layer_counters.max_ms) g_layer_counters.max_ms = build_ms + check_ms;
  // The slot stays invalid, so the plain picture is shown. Printing stops after kWrongReports
  // fields while the count goes on.
  if (check.wrong) {
    if (g_layer_counters.wrong++ < uint64_t(title::kWrongReports))
      fprintf(stderr, "[sws_layers] field %u: self-check WRONG, %ld pixels (first at %d,%d) -> plain picture\n", rec->frame,
              check.wrong, check.first_x, check.first_y);
    glide_log_write(rec->frame, "WRONG", build_ms + check_ms, &p);
    drop_previous();
    return;
  }
  g_layer_counters.exact++;
  // Runs only on a battle field in mode 1 that has already passed the check.
  if (set.calm_shake && b.battle_or_menu && !b.menu && (f.bgmode & 7) == 1) layers_calm_shake_pass(&b);
  // From here the field becomes the previous one for the next build. State index, slot and menu
  // boxes must move together, or steps and margins would mix two different fields.
  b.now->valid = 1;
  g_prev_index = now_index;
  g_prev_valid = 1;
  mode7_keep_field();
  glide_log_write(rec->frame, "ok", build_ms + check_ms, &p);
  g_last_exact_slot = slot_index;
  memcpy(g_prev_boxes, p.box, sizeof g_prev_boxes);
  // A menu moves with its BGs and boxes; its sprites (cursors and the like) do not count.
  bool moving = !b.menu && p.group_count > 1;
  // In a menu, a box that is present counts as moving even if no BG stepped.
  for (int bg = 0; bg < 4; bg++) moving |= b.now->bg[bg].dx || b.now->bg[bg].dy || (b.menu && p.box[bg].present);
  if (b.menu) {
    g_layer_counters.menu_fields++;
    if (moving) g_layer_counters.menu_moving++;
  }
  if (moving) {
    g_layer_counters.moving++;
    g_layer_counters.moving_groups += uint64_t(p.group_count);
  }
  // Numbers are never reused between the two slots, so a changed generation means new planes.
  // valid comes after all other figures.
  p.generation = ++g_generation;
  p.colour_generation = slot->colour_generation;
  p.valid = 1;
}

namespace {
void* layer_builder_thread(void*) {
  for (;;) {
    // A signal can interrupt sem_wait, hence the loop; without it a job could run that was never
    // posted.
    while (sem_wait(&g_builder.layers_job_posted) != 0) {
    }
    // Checked after waking, since layer_builder_stop posts the semaphore without a job just to get
    // the thread here.
    if (g_builder.quit) return nullptr;
    layers_build_field(g_builder.slot, g_builder.record, g_builder.settings, g_builder.game);
    sem_post(&g_builder.layers_job_done);
  }
}

void create_builder() {
  if (g_builder.state) return;
  // Assume the main thread first: if a semaphore or the thread cannot be created, this value
  // remains and builds run directly. What was created up to that point is destroyed again.
  g_builder.state = -1;
  const char* v = getenv("SWS_LAYERS_THREAD");
  if (!(v && v[0] == '0') && sem_init(&g_builder.layers_job_posted, 0, 0) == 0) {
    if (sem_init(&g_builder.layers_job_done, 0, 0) == 0) {
      if (pthread_create(&g_builder.thread, nullptr, layer_builder_thread, nullptr) == 0) g_builder.state = 1;
      else sem_destroy(&g_builder.layers_job_done);
    }
    if (g_builder.state != 1) sem_destroy(&g_builder.layers_job_posted);
  }
  fprintf(stderr, "[sws_layers] builder %s\n",
          g_builder.state == 1 ? "on a helper thread (SWS_LAYERS_THREAD=0 = main thread)" : "on the main thread");
}

// Copies what the build needs while the main thread holds the emulation at this field; the helper
// never reads work RAM itself. Without RAM all values stay zero.
void read_game_state(LayerGameState* g) {
  *g = LayerGameState{};
  const uint8_t* ram = g_snes ? g_snes->ram : nullptr;
  if (!ram) return;
  const uint8_t p = ram[title::kWramParallax];
  // The top two bits choose the speed, bits 2 and 1 the axes. 0x46 gives sel 1 and factor 0.5 on
  // both axes; 0x84 gives sel 2 and factor 1 on x only. With sel 0 the factor is 2, but
  // parallax_applies stays 0.
  const int sel = p >> 6;
  const float factor = sel == 1 ? 0.5f : (sel == 2 ? 1.0f : 2.0f);
  g->parallax_fx = (p & 4) ? factor : 0;
  g->parallax_fy = (p & 2) ? factor : 0;
  g->parallax_applies = ram[title::kWramMapType] == title::kMapTypeTown && ram[title::kWramParallaxOff] == 0 && sel != 0 &&
                        (p & 6) != 0;
  g->battle = ram[title::kWramBattle] != 0;
  g->dash_block = ram[title::kWramDashBlock];
  // The game keeps its zoom table up to date on world maps only; elsewhere the
  // last one copied still stands (zeros before the first, which fit as the
  // fixed curve).
  if (ram[title::kWramMapType] != title::kMapTypeTown) {
    // The mask turns a bus address into an offset in the 128 KB of work RAM: 0x7F1234 becomes
    // 0x11234.
    const uint32_t at = (ram[title::kWramDashBlock] == title::kAirshipDashBlock ? title::kZoomTableAirship : title::kZoomTable) & 0x1FFFF;
    for (int i = 0; i < 224; i++) g_zoom_table[i] = uint16_t(ram[at + 2 * i] | ram[at + 2 * i + 1] << 8);
  }
  memcpy(g->zoom, g_zoom_table, sizeof g->zoom);
}

// Calm map flashes: true when the field is held (not built).
bool flash_gate(const PpuFieldRecord* rec) {
  if (g_calm_flash < 0) g_calm_flash = env_on("SWS_CALM_FLASH");
  // Only fully visible map fields can be compared. A fade or a battle clears the reference, so the
  // first field afterwards is never held.
  const bool applies = g_calm_flash && rec->picture && rec->visible_lines == 224 && !(g_snes && g_snes->ram[title::kWramBattle]);
  if (!applies) {
    g_flash.have = false;
    g_flash.held = 0;
    return false;
  }
  uint64_t luma = 0;
  for (int y = 0; y < kPictureH; y++) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(rec->picture) + size_t(y) * rec->pitch);
    for (int x = 0; x < kPictureW; x++) {
      const uint32_t c = row[x];
      // The weights add up to 256, so white gives 255 and the mean stays within 0 to 255; 57344
      // below is 256 x 224 pixels.
      luma += (77 * ((c >> 16) & 255) + 150 * ((c >> 8) & 255) + 29 * (c & 255)) / 256;
    }
  }
  const double mean = double(luma) / 57344.0;
  const PpuLineRecord& k = rec->lines[title::kFlashKeyLine];
  // Packs brightness, colour math and fixed colour of one line into a key. The half-intensity bit
  // is left out, so switching it alone does not count as a change.
  const uint32_t key = uint32_t(k.inidisp) | uint32_t(k.cgadsub & ~0x40) << 8 | uint32_t(k.fixed_colour) << 16;
  bool flash = false;
  if (g_flash.have && g_current >= 0) {
    int changed = 0, diff = 0;
    // The lower 128 colours belong to the backgrounds; sprite palettes lie above them and are not
    // compared.
    for (int i = 0; i < 128; i++) {
      const uint16_t a = rec->cgram[i], b = g_flash.colours[i];
      if (a == b) continue;
      changed++;
      for (int s = 0; s < 15; s += 5) diff += std::abs(int((a >> s) & 31) - int((b >> s) & 31));
    }
    // Either many colours change by a large total, or the mean brightness jumps together with a
    // few colours or the key. A jump in brightness alone is not enough: scrolling to a brighter
    // part of the map does that too.
    flash = (changed >= title::kFlashColours && diff >= title::kFlashColourDiff) ||
            (std::fabs(mean - g_flash.mean) >= title::kFlashLuma && (changed >= title::kFlashLumaColours || key != g_flash.key));
  }
  // The limit keeps a lasting change from freezing the picture: after kFlashHoldMax held fields
  // the next one is let through and becomes the new reference.
  if (flash && g_flash.held < title::kFlashHoldMax) {
    if (g_flash.held++ == 0) g_layer_counters.flashes_held++;
    // The held field is not built, so a step taken across it would cover more than one field.
    drop_previous();
    return true;
  }
  g_flash.held = 0;
  g_flash.have = true;
  g_flash.mean = mean;
  memcpy(g_flash.colours, rec->cgram, sizeof g_flash.colours);
  g_flash.key = key;
  return false;
}

// Calm battle start: true when the field is held.
bool start_gate(const PpuFieldRecord* rec) {
  if (g_calm_start < 0) g_calm_start = env_on("SWS_CALM_START");
  const int battle = g_snes && g_snes->ram[title::kWramBattle] != 0;
  const bool starting = battle && !g_prev_battle;
  g_prev_battle = battle;
  // BG1 must be on the main screen, BG2 may be, and nothing else: tm 0x01 and 0x03 pass, 0x11 with
  // sprites does not. There must also be a slot on show that can be held.
  const bool cond = rec->visible_lines > 0 && battle && (rec->lines[first_visible_line(rec)].tm & 0xFD) == 1 && g_current >= 0;
  if (g_start_hold > 0) {
    // The first held field sets the count to 1, so at most kStartHoldMax - 1 fields are held; a
    // limit of 10 would hold 9.
    if (cond && g_start_hold + 1 < title::kStartHoldMax) {
      g_start_hold++;
      drop_previous();
      return true;
    }
    g_start_hold = 0;
    // The hold ends by taking the old map off the screen; this field is then built as usual.
    g_current = -1;
    return false;
  }
  if (cond && starting && g_calm_start) {
    g_start_hold = 1;
    g_layer_counters.starts_held++;
    drop_previous();
    return true;
  }
  return false;
}
}  // namespace

// Adopts the posted job and does nothing if there is none, so repeated calls are harmless. pending
// makes sure that each done signal is taken exactly once. An invalid slot sets the current one to
// -1 rather than keeping the older layers.
void layer_builder_wait() {
  if (!g_builder.pending) return;
  const double t0 = monotonic_seconds();
  while (sem_wait(&g_builder.layers_job_done) != 0) {
  }
  const double waited = ms_since(t0);
  g_builder.pending = 0;
  g_layer_counters.adopted++;
  if (waited > 0.5) g_layer_counters.waited_long++;
  if (waited > g_layer_counters.longest_wait_ms) g_layer_counters.longest_wait_ms = waited;
  g_current = g_slots[g_builder.slot].present.valid ? g_builder.slot : -1;
}

void layer_builder_finish() {
  if (g_builder.state == 1) layer_builder_wait();
}

void layer_builder_start(PpuFieldRecord* record) {
  if (!layers_mode()) return;
  // The gates read g_current and may drop the previous field's state, which the helper uses during
  // a build, so the job must be finished first.
  if (g_builder.state == 1) layer_builder_wait();
  if (!record) return;
  LayerGameState game;
  read_game_state(&game);
  // A flash is asked about first, and the start gate is not called when the flash gate holds the
  // field. Returning here leaves the current slot on show.
  if (flash_gate(record) || start_gate(record)) {
    // A held field is seen like a built one (the builder is idle here).
    if (record->picture) g_layer_counters.fields++;
    return;
  }
  // Both on the main thread: the helper thread reads no switch (the menu sets them).
  create_builder();
  read_settings();
  // Slot 0 on show means build into 1; 1 or -1 means build into 0. The slot being drawn is never
  // written.
  const int target = g_current == 0 ? 1 : 0;
  if (g_builder.state == 1) {
    layer_builder_wait();
    g_builder.slot = target;
    g_builder.record = record;
    // A copy, so a change in the comfort menu cannot reach a build that is already running.
    g_builder.settings = g_settings;
    g_builder.game = game;
    g_builder.pending = 1;
    // Must be last: the helper may start at once and reads the job fields set above.
    sem_post(&g_builder.layers_job_posted);
  } else {
    layers_build_field(target, record, g_settings, game);
    g_current = g_slots[target].present.valid ? target : -1;
  }
}

// The order matters: finish the job, set quit, wake the thread, join it, and only then destroy the
// semaphores it might still be waiting on. State 0 lets a later start create the thread again.
void layer_builder_stop() {
  if (g_builder.state != 1) return;
  layer_builder_wait();
  g_builder.quit = 1;
  sem_post(&g_builder.layers_job_posted);
  pthread_join(g_builder.thread, nullptr);
  sem_destroy(&g_builder.layers_job_posted);
  sem_destroy(&g_builder.layers_job_done);
  g_builder.state = 0;
  g_builder.quit = 0;
}

void layers_reread_settings() {
  // Before the first build there is nothing to refresh, as read_settings will see the new values
  // itself. The gates read theirs again when next asked.
  if (g_settings_read) read_comfort_settings();
  g_calm_flash = g_calm_start = -1;
  layers_soft_reread();
}

void layers_exit_report() {
  const LayerCounters& c = g_layer_counters;
  if (!c.fields) return;
  uint64_t refused = 0;
  for (uint64_t r : c.refused) refused += r;
  // built is exact plus WRONG. Held fields are counted in fields but neither built nor refused, so
  // those two can add up to less.
  fprintf(stderr, "[sws_layers] fields %llu: built %llu, self-check exact %llu, WRONG %llu, refused %llu; layer pictures %llu\n",
          (unsigned long long)c.fields, (unsigned long long)c.built, (unsigned long long)c.exact,
          (unsigned long long)c.wrong, (unsigned long long)refused, (unsigned long long)c.pictures);
  if (c.built)
    fprintf(stderr, "[sws_layers] main-thread time per built field: build %.3f ms, self-check %.3f ms (mean), max %.3f ms\n",
            c.build_ms / double(c.built), c.check_ms / double(c.built), c.max_ms);
  if (g_settings.glide)
    fprintf(stderr, "[sws_layers] glide: %llu moving fields (sprite groups %.2f mean), %llu pictures drawn at in-between positions\n",
            (unsigned long long)c.moving, c.moving ? double(c.moving_groups) / double(c.moving) : 0.0,
            (unsigned long long)c.inbetween);
  if (g_settings.steady || g_settings.rhythm)
    fprintf(stderr,
            "[sws_layers] steady camera: %llu fields shown off the real camera; rhythm glide: %llu object steps spread over "
            "2-4 fields; trailing map edges kept from the previous field: %llu\n",
            (unsigned long long)c.off_camera, (unsigned long long)c.rhythm_steps, (unsigned long long)c.trailing_edges);
  if (g_settings.calm_shake) fprintf(stderr, "[sws_layers] calm shake: %u battle background shake moves not shown\n", c.shakes);
  fprintf(stderr,
          "[sws_layers] world map (flat mode 7) fields built as BG1: %llu; airship (per-line zoom) fields: %llu (%llu pictures at "
          "output resolution)\n",
          (unsigned long long)c.flat_mode7, (unsigned long long)c.airship, (unsigned long long)c.airship_gpu);
  fprintf(stderr, "[sws_layers] sub-screen colour math (town water) baked into BG2: %llu fields; wading sprites: %llu pixels in %llu fields\n",
          (unsigned long long)c.water, (unsigned long long)c.wading_pixels, (unsigned long long)c.wading_fields);
  if (g_builder.state == 1 || c.adopted)
    fprintf(stderr, "[sws_layers] helper thread: %llu fields adopted, %llu waited > 0.5 ms, longest wait %.3f ms\n",
            (unsigned long long)c.adopted, (unsigned long long)c.waited_long, c.longest_wait_ms);
  if (c.menu_fields)
    fprintf(stderr, "[sws_layers] menus (mode 0) as layers: %llu fields, %llu with something moving, %llu box edges eased\n",
            (unsigned long long)c.menu_fields, (unsigned long long)c.menu_moving, (unsigned long long)c.boxes_eased);
  if (c.parallax)
    fprintf(stderr, "[sws_layers] parallax: BG2 tied to the camera at its own speed in %llu fields\n", (unsigned long long)c.parallax);
  if (c.mist)
    fprintf(stderr, "[sws_layers] see-through layer (mist) kept in step with the map: %llu fields\n", (unsigned long long)c.mist);
  if (c.shake_fields)
    fprintf(stderr, "[sws_layers] calm shake: %llu battle fields with the background put back in place\n",
            (unsigned long long)c.shake_fields);
  if (c.flashes_held) fprintf(stderr, "[sws_layers] calm map flashes: %u flashes not shown\n", c.flashes_held);
  if (c.starts_held)
    fprintf(stderr, "[sws_layers] calm battle start: %u times the map was held still instead of the zoom / mosaic\n", c.starts_held);
  fprintf(stderr, "[sws_layers] refused:");
  for (int r = 0; r < REFUSE_COUNT; r++)
    if (c.refused[r]) fprintf(stderr, " %s %llu,", kRefusalText[r], (unsigned long long)c.refused[r]);
  fprintf(stderr, "\n");
}

void layers_reset_for_test(int mode) {
  // The helper must be gone before the state it works on is cleared.
  layer_builder_stop();
  // A mode of 0 or 1 makes layers_mode skip its decision, and with it the registration, which is
  // why mode 1 registers at the end here. -1 lets it decide again.
  g_mode = mode;
  g_nosubmit = 0;
  g_settings_read = false;
  g_calm_flash = g_calm_start = -1;
  g_current = -1;
  g_prev_valid = 0;
  g_last_built_index = g_prev_index;
  memset(g_zoom_table, 0, sizeof g_zoom_table);
  g_last_exact_slot = -1;
  g_kept_valid = false;
  g_mist = 0;
  g_builder.pending = 0;
  // Also clears -1, so the next start chooses anew between helper and main thread.
  g_builder.state = 0;
  g_flash = FlashState{-1, {}, 0, 0, false};
  g_start_hold = g_prev_battle = 0;
  g_layer_counters = LayerCounters{};
  g_slots[0].brightness = g_slots[1].brightness = -1;
  g_slots[0].present.valid = g_slots[1].present.valid = 0;
  layers_glide_reset();
  sprite_history_reset();
  mode7_reset();
  if (mode == 1) {
    title_exit_register(layers_exit_report);
    title_exit_set_stopper(layer_builder_stop);
  }
}
