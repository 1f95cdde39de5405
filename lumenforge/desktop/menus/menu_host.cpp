// Frozen-guest menu glue between the main loop, the presenter and the menu loops.
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/menus/pad_selftest.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/menus/saves_menu_service.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/osd/overlay_canvas.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"

namespace {
MenuHostGlue g_glue;
const GameMenuOps* g_game = nullptr;
uint32_t g_held_mask = 0;  // buttons held when a menu closed
PadGesture* g_rewind_gesture = nullptr;

uint32_t blend(uint32_t dst, uint32_t src) {
  uint32_t a = src >> 24;
  if (a == 255) return src | 0xFF000000u;
  if (a == 0) return dst;
  uint32_t out = 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    uint32_t d = (dst >> s) & 0xFF, c = (src >> s) & 0xFF;
    out |= ((c * a + d * (255 - a) + 127) / 255) << s;
  }
  return out;
}

// The picture on top: the game menu's while it is open and gives one, else the
// SAVE STATES browser's.
bool menu_picture(const uint32_t** px, int* w, int* h) {
  if (g_game && g_game->is_open && g_game->is_open() && g_game->picture && g_game->picture(px, w, h) && *px)
    return *w > 0 && *h > 0;
  const SavesMenuService* s = frozen_menus_saves();
  if (s && s->browser_is_open && s->browser_is_open() && s->browser_picture && s->browser_picture(px, w, h) && *px)
    return *w > 0 && *h > 0;
  return false;
}

void host_audio_pause(bool on) {
  if (g_glue.audio_pause) g_glue.audio_pause(on);
}
void host_audio_flush() {
  if (g_glue.audio_flush) g_glue.audio_flush();
}
void host_after_load() {
  if (g_glue.after_load) g_glue.after_load();
}
void host_pacing_reset() {
  if (g_glue.pacing_reset) g_glue.pacing_reset();
}

// The buttons down as a menu closes stay masked until released; those let go
// inside the menu are not.
void menu_closed() { g_held_mask = frozen_menus_pad_word(); }

// OVERLAY_DUMP (a menu on top) and REWIND_DUMP (the filmstrip): the first such
// frame after menu_host_install is written to the setting's path as a binary
// PPM. The two settings are read on the first overlay after the install.
struct OverlayDumps {
  bool read = false;
  const char* path[2] = {nullptr, nullptr};
  bool dumped[2] = {false, false};
};
OverlayDumps g_dumps;

void dump_overlay(int kind, const void* pixels, int pitch, int w, int h) {
  static const char* const kSettings[2] = {"OVERLAY_DUMP", "REWIND_DUMP"};
  static const char* const kWhat[2] = {"save-state browser", "rewind filmstrip"};
  if (!g_dumps.read) {
    g_dumps.read = true;
    for (int k = 0; k < 2; k++) g_dumps.path[k] = desktop_getenv(kSettings[k]);
  }
  if (g_dumps.dumped[kind]) return;
  const char* path = g_dumps.path[kind];
  if (!path || !path[0]) return;
  g_dumps.dumped[kind] = true;
  FILE* f = output_file_open(path);
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row((size_t)w * 3);
  bool ok = true;
  for (int y = 0; y < h && ok; y++) {
    const uint32_t* src = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * (size_t)pitch);
    for (int x = 0; x < w; x++) {
      row[(size_t)x * 3] = (uint8_t)(src[x] >> 16);
      row[(size_t)x * 3 + 1] = (uint8_t)(src[x] >> 8);
      row[(size_t)x * 3 + 2] = (uint8_t)src[x];
    }
    ok = fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  // A dump that did not land whole is never told as written.
  if (!output_file_close(f) || !ok) return;
  fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h, kWhat[kind]);
}
}  // namespace

void menu_overlay_compose(uint32_t* frame, int pitch_bytes, int frame_w, int frame_h, const uint32_t* last, int last_w,
                          int last_h, const uint32_t* menu, int menu_w, int menu_h) {
  if (!frame || frame_w <= 0 || frame_h <= 0 || pitch_bytes < frame_w * 4) return;
  for (int y = 0; y < frame_h; y++) {
    uint32_t* row = (uint32_t*)((uint8_t*)frame + (size_t)y * (size_t)pitch_bytes);
    const int sy = (int)((int64_t)y * last_h / frame_h);
    for (int x = 0; x < frame_w; x++) {
      const int sx = (int)((int64_t)x * last_w / frame_w);
      uint32_t p = 0xFF000000u;
      if (last && sx < last_w && sy < last_h) p = last[(size_t)sy * (size_t)last_w + sx] | 0xFF000000u;
      if (menu && menu_w > 0 && menu_h > 0) {
        int mx = (int)((int64_t)x * menu_w / frame_w), my = (int)((int64_t)y * menu_h / frame_h);
        p = blend(p, menu[(size_t)my * (size_t)menu_w + mx]);
      }
      row[x] = p;
    }
  }
}

void menu_overlay_compose_strip(uint32_t* frame, int pitch_bytes, int frame_w, int frame_h, int picture_h,
                                const uint32_t* strip, int strip_w, int strip_h) {
  if (!frame || !strip || frame_w <= 0 || frame_h <= 0 || strip_w <= 0 || strip_h <= 0) return;
  int h = strip_h <= picture_h ? strip_h : frame_h / 3;
  if (h > frame_h) h = frame_h;
  canvas_blend_scaled(frame, pitch_bytes, frame_w, frame_h, strip, strip_w, strip_h, 0, frame_h - h, frame_w, h);
}

void present_menu_overlay(void) {
  const RendererOps* ops = g_glue.renderer ? g_glue.renderer() : nullptr;
  if (!ops || !ops->begin_frame || !ops->end_frame) return;
  // The base size: the last picture's, at normal width for a hi-res one.
  const uint32_t* last = nullptr;
  int last_w = 0, lh = 0, last_factor = 1;
  if (!g_glue.last_picture || !g_glue.last_picture(&last, &last_w, &lh, &last_factor) || last_w <= 0 || lh <= 0) {
    last = nullptr;
    last_w = 256;
    lh = 224;
  }
  if (last_factor < 1) last_factor = 1;
  const int lw = last_w / last_factor > 0 ? last_w / last_factor : last_w;
  const uint32_t* menu = nullptr;
  int mw = 0, mh = 0;
  if (!menu_picture(&menu, &mw, &mh)) menu = nullptr;
  const uint32_t* strip = nullptr;
  int sw = 0, sh = 0;
  const SavesMenuService* s = frozen_menus_saves();
  if (!menu && s && s->rewind_picture && !(s->rewind_picture(&strip, &sw, &sh) && strip && sw > 0 && sh > 0))
    strip = nullptr;
  void* pixels = nullptr;
  int pitch = 0;
  // The doubled frame is no hi-res picture, whatever the last field was.
  const int factor = presenter_hires_factor();
  presenter_set_hires_factor(1);
  presenter_set_frame_number(presenter_frame_number());
  ops->begin_frame(2 * lw, 2 * lh, &pixels, &pitch);
  if (pixels) {
    menu_overlay_compose((uint32_t*)pixels, pitch, 2 * lw, 2 * lh, last, last_w, lh, menu, mw, mh);
    if (strip) menu_overlay_compose_strip((uint32_t*)pixels, pitch, 2 * lw, 2 * lh, lh, strip, sw, sh);
    if (!capture_active() || menu || strip)
      osd_compose((uint32_t*)pixels, pitch, 2 * lw, 2 * lh, 2 * lw < 511 ? 2 : 1);
    if (menu || strip) dump_overlay(menu ? 0 : 1, pixels, pitch, 2 * lw, 2 * lh);
  }
  ops->end_frame();
  presenter_set_hires_factor(factor);
}

void menu_host_install(const MenuHostGlue* glue) {
  if (glue)
    g_glue = *glue;
  else
    memset(&g_glue, 0, sizeof g_glue);
  g_held_mask = 0;
  g_dumps = OverlayDumps();
  frozen_menus_set_saves(saves_menu_service());
  FrozenMenuHost h = {};
  h.present_menu_overlay = present_menu_overlay;
  h.audio_pause = host_audio_pause;
  h.audio_flush = host_audio_flush;
  h.after_load = host_after_load;
  h.pacing_reset = host_pacing_reset;
  h.pad_word = g_glue.pad_word;
  h.note_reset_count = g_glue.note_reset_count;
  h.state_binding_poll = state_menu_pad_poll;
  h.state_binding_fired = state_menu_pad_requested;
  h.selftest_pump = pad_selftest_pump;
  frozen_menus_set_host(&h);
}

void menu_host_set_rewind_gesture(PadGesture* gesture) { g_rewind_gesture = gesture; }

void menu_host_hold_buttons(uint32_t pad) { g_held_mask = pad; }

uint32_t menu_host_mask_held(uint32_t pad) {
  g_held_mask &= pad;  // a released button is no longer masked
  uint32_t out = pad & ~g_held_mask;
  // The browser keeps back what was held when it closed (the B that closed it).
  const SavesMenuService* s = frozen_menus_saves();
  if (s && s->browser_filter_pad) out &= s->browser_filter_pad(pad);
  return out;
}

bool menu_host_pass(const GameMenuOps* game_menu, uint32_t pad, bool* running) {
  g_game = game_menu;
  uint32_t fresh = menu_host_mask_held(pad);
  // The rewind filmstrip (Rewind or its pad gesture); it needs two snapshots.
  bool gesture = g_rewind_gesture && pad_gesture_pressed(g_rewind_gesture);
  if (hotkey_take_request(HOTKEY_REQ_REWIND) || gesture) {
    if (rewind_menu_loop(running)) {
      menu_closed();
      return true;
    }
  }
  // The SAVE STATES browser (its pad binding polled by the pass already). It
  // opens on the fresh word, as the game menu does: a button held over the
  // last close counts only once it has been let go and pressed again.
  if (state_menu_open_check(fresh, pad)) {
    state_menu_loop(running);
    host_after_load();
    menu_closed();
    return true;
  }
  // The title's game menu.
  if (game_menu) {
    game_menu_chord_check(game_menu, fresh);  // sets the GameMenu request on the chord
    const SavesMenuService* s = frozen_menus_saves();
    bool browser_open = s && s->browser_is_open && s->browser_is_open();
    if (!browser_open && hotkey_take_request(HOTKEY_REQ_GAME_MENU)) {
      if (game_menu->open) game_menu->open();
      game_menu_loop(game_menu, running);
      menu_closed();
      return true;
    }
  } else {
    hotkey_take_request(HOTKEY_REQ_GAME_MENU);
  }
  return false;
}
