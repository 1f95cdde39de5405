// The saves library inside the desktop host: its log, toasts and canvas, the
// picture copy for slot thumbnails, the per-picture feed, the battery save at
// start-up and shutdown, and what the key commands and input scripts save and
// load.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/netplay/netplay.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/osd/overlay_canvas.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/video/picture_geometry.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/saves/battery_save.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/mods/mod_runtime_api.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/saves/machine_link.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/runahead.h"
#include "lumenforge/saves/save_folder_lock.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/saves/state_slots.h"

namespace {
void sh_log(void*, const char* text) { host_log("%s", text); }
void sh_toast(void*, const char* text, int ms) { osd_toast(text, ms); }
bool sh_next_to_app(void*, const char* name, char* out, size_t size) { return path_next_to_app(name, out, size); }
void sh_toast_slot(void*, int kind, int shown) {
  if (kind == 0) osd_toast_slot_saved(shown);
  else if (kind == 1) osd_toast_slot_loaded(shown);
  else osd_toast_slot_empty(shown);
}

// The replay recorder's view of the mods runtime: its feature registers a
// reset callback and a presentation plugin, and its header hashes the
// effective mod set.
bool sh_register_feature(void*, const char* name, void (*on_reset)(void), void (*on_activate)(void)) {
  const bool reset = snes_mod_register_reset_callback(on_reset) == 1;
  const bool plugin = snes_mod_register_presentation_plugin(name, on_activate) == 1;
  return reset && plugin;
}
const char* sh_effective_mod_set(void*) {
  static std::string text;
  char small[1024];
  const int n = snes_mod_runtime_effective_set_c(small, sizeof small);
  if (n <= 0) return "";
  if (n < (int)sizeof small) return text.assign(small, (size_t)n), text.c_str();
  std::vector<char> big((size_t)n + 1);
  const int m = snes_mod_runtime_effective_set_c(big.data(), n + 1);
  text.assign(big.data(), m > 0 && m <= n ? (size_t)m : 0);
  return text.c_str();
}

void coverage_save_path(int slot, char* out, size_t cap) {
  if (slot < 0) battery_save_path(out, cap);
  else save_slot_path(slot, out, cap);
}

// Grows the HiresBuffer to 3 x W x H pixels; false (the buffer as it was) when
// it cannot grow.
bool hires_buffer_ensure(void) {
  const size_t need = (size_t)3 * g_desktop.pic_w * g_desktop.pic_h;
  if (g_desktop.hires_buffer.size() >= need) return true;
  try {
    g_desktop.hires_buffer.resize(need);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// The field's hi-res picture at normal width: each pixel the average of its
// pair in the 512-wide composition.
bool hires_averaged(uint32_t* out) {
  const int w = g_desktop.pic_w, h = g_desktop.pic_h;
  if (!hires_buffer_ensure()) return false;
  uint32_t* wide = g_desktop.hires_buffer.data();
  if (!hires_compose(wide, (size_t)8 * w)) return false;
  hires_average(wide, (size_t)8 * w, w, h, out, (size_t)4 * w);
  return true;
}

}  // namespace

// The field's picture at normal width, as the thumbnails take it: a hi-res
// field averaged back to normal width, else the title's own picture of the
// field when it drew one, else the title's present hook drawing the PPU's main
// picture (nothing without the hook, or when it draws none).
int picture_for_capture(uint32_t* out, int capacity, int* width, int* height) {
  const int w = g_desktop.pic_w, h = g_desktop.pic_h;
  if (w <= 0 || h <= 0 || capacity < w * h) return 0;
  const DesktopDescriptor* d = g_desktop.d;
  const EnhancedPicture& e = g_desktop.enhanced;
  if (hires_available()) {
    if (!hires_averaged(out)) return 0;
  } else if (e.ready && e.width == w && e.height == h) {
    memcpy(out, e.pixels.data(), (size_t)w * h * 4);
  } else if (!(d && d->present_hook && d->present_hook(out, w * 4, g_desktop.frame_buffer.data(), w, h, 1.0f))) {
    return 0;
  }
  *width = w;
  *height = h;
  return 1;
}

namespace {
// The netplay session the browser asks about: the host's operations, which
// answer that none runs.
bool np_active(void*) { return netplay_active() != 0; }
bool np_is_host(void*) { return netplay_is_host() != 0; }
bool np_request_pause(void*) { return netplay_request_pause() != 0; }
bool np_pause_active(void*) { return netplay_pause_active() != 0; }
bool np_pause_synced(void*) { return netplay_pause_synced() != 0; }
void np_share_menu_slot(void*, int slot) { netplay_share_menu_slot(slot); }
bool np_request_state_save(void*, int slot) { return netplay_request_state_save(slot) != 0; }
bool np_request_state_load(void*, int slot) { return netplay_request_state_load(slot) != 0; }
bool np_request_resume(void*) { return netplay_request_resume() != 0; }
void np_note_timing(void*, const char* name, int ms) { netplay_note_timing(name, ms); }
}  // namespace

void install_saves_host(void) {
  SavesHost h{};
  h.log = sh_log;
  h.toast = sh_toast;
  h.toast_slot = sh_toast_slot;
  h.netplay_active = np_active;
  h.netplay_is_host = np_is_host;
  h.netplay_request_pause = np_request_pause;
  h.netplay_pause_active = np_pause_active;
  h.netplay_pause_synced = np_pause_synced;
  h.netplay_share_menu_slot = np_share_menu_slot;
  h.netplay_request_state_save = np_request_state_save;
  h.netplay_request_state_load = np_request_state_load;
  h.netplay_request_resume = np_request_resume;
  h.netplay_note_timing = np_note_timing;
  h.path_next_to_app = sh_next_to_app;
  h.register_feature = sh_register_feature;
  h.effective_mod_set = sh_effective_mod_set;
  h.fill_rect = canvas_fill_rect;
  h.draw_rect = canvas_draw_rect;
  h.draw_text = canvas_draw_text;
  h.draw_button = canvas_draw_button;
  saves_set_host(&h);
  coverage_bundle_set_save_paths(coverage_save_path);
  saves_install_machine_link();
}

bool apply_application_save_folder(const char* folder) {
  if (!save_set_application_folder(folder)) return false;
  snprintf(g_desktop.saves_folder, sizeof g_desktop.saves_folder, "%s", save_application_folder());
  return true;
}

void load_battery_save(void) {
  const DesktopDescriptor* d = g_desktop.d;
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->rom && cart->rom_length) save_use_rom_folder(cart->rom, cart->rom_length, d ? d->rom_sha256 : nullptr);
  save_make_folders();
  save_folder_lock_take();
  if (d && d->battery_load_gate && !d->battery_load_gate()) return;
  battery_save_load();
}

void store_battery_save(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (d && d->battery_store_gate && !d->battery_store_gate()) return;
  battery_save_store();
}

namespace {
int g_runahead_setting = -1;  // the RunAhead setting last handed to run-ahead

// A hidden frame's field work runs without drawing; the shown frame's picture
// is handed over here, before run-ahead rolls the machine back, so that the
// title's picture hooks see the machine that drew it.
void runahead_frame_capture(void*, int flag) {
  if (flag == 0) {
    GameInfo* gi = g_game_info;
    if (!gi || !gi->on_field_done) return;
    bool was = ppu_set_render_enabled(false);
    gi->on_field_done();
    ppu_set_render_enabled(was);
  } else {
    picture_handoff(g_desktop.frames + 1);
  }
}
}  // namespace

void set_runahead_frames(void) {
  runahead_set_allowed(!(g_desktop.d && g_desktop.d->runahead_unsupported));
  g_runahead_setting = hotkey_run_ahead_frames();
  runahead_set_frames(g_runahead_setting);
  runahead_read_env();
}

void start_runahead(void) {
  runahead_set_frame_capture(runahead_frame_capture, nullptr);
  // Pad actions (quick save and load) count only while the game window has
  // the keyboard, and wait while a saves menu is open and during run-ahead's
  // hidden frames; their keyboard bindings are read from SDL's key state.
  PadActionHost pads{};
  pads.window_focused = [] { return window_has_input_focus(desktop_window()); };
  pads.key_state = [] { return reinterpret_cast<const uint8_t*>(SDL_GetKeyboardState(nullptr)); };
  pads.state_menu_open = state_menu_is_open;
  pads.rewind_active = rewind_menu_is_open;
  pads.hidden_run_ahead = runahead_frame_hidden;
  pad_actions_set_host(&pads);
}

bool run_frame_ahead(uint32_t pad) {
  if (hotkey_run_ahead_frames() != g_runahead_setting) {
    g_runahead_setting = hotkey_run_ahead_frames();
    runahead_set_frames(g_runahead_setting);
  }
  return !hotkey_turbo() && runahead_run_frame(pad);
}

void register_picture_capture(void) { state_menu_set_capture(picture_for_capture); }

void start_rewind(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (d && d->rewind_supported)
    rewind_configure(g_config.rewind_enabled != 0, g_config.rewind_depth, g_config.rewind_interval);
  snes_rewind_init();
}

void picture_feed(void) {
  const int w = g_desktop.pic_w, h = g_desktop.pic_h;
  const DesktopDescriptor* d = g_desktop.d;
  const uint32_t* picture = nullptr;
  int picture_w = 0;
  const EnhancedPicture& e = g_desktop.enhanced;
  // The PPU's main picture (or the title's own of the field), 256 wide unless
  // the title's picture is wider; a hi-res field averaged to normal width.
  if (w > 0 && h > 0 && g_snes && g_snes->ppu && !g_desktop.frame_buffer.empty()) {
    if (e.ready && e.width == w && e.height == h) {
      picture = e.pixels.data();
      picture_w = w;
    } else {
      picture = g_desktop.frame_buffer.data();
      picture_w = d && d->wide_picture && w > 256 ? w : 256;
      if (g_desktop.frame_buffer.size() < (size_t)picture_w * h) picture = nullptr;
    }
    // Without the buffer the field's own picture stands.
    if (hires_available() && hires_buffer_ensure()) {
      uint32_t* averaged = g_desktop.hires_buffer.data() + (size_t)2 * w * h;
      if (hires_averaged(averaged)) picture = averaged, picture_w = w;
    }
  }
  if (picture) {
    state_thumbnail_capture(picture, picture_w, h);
    rewind_capture_thumbnail(picture, picture_w, h);
  }
  rewind_tick();
}

// What a hotkey, a pad action or a script saves and loads. The outcome is
// what the slot commands print; the script's run ends as failed on false.
bool host_load_slot(int slot) { return save_slot_command(2, slot); }

bool host_save_slot(int slot) { return state_slot_save(slot); }
