// The saves library inside the desktop host: its log, toasts and canvas, the
// picture copy for slot thumbnails, the per-picture feed, the battery save at
// start-up and shutdown, and what the key commands and input scripts save and
// load.
#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/netplay/netplay.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/osd/overlay_canvas.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/saves/battery_save.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/saves/machine_link.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/runahead.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/saves/state_slots.h"
#include "lumenforge/state/save_state.h"

namespace {
void sh_log(void*, const char* text) { host_log("%s", text); }
void sh_toast(void*, const char* text, int ms) { osd_toast(text, ms); }
bool sh_next_to_app(void*, const char* name, char* out, size_t size) { return path_next_to_app(name, out, size); }
void sh_toast_slot(void*, int kind, int shown) {
  if (kind == 0) osd_toast_slot_saved(shown);
  else if (kind == 1) osd_toast_slot_loaded(shown);
  else osd_toast_slot_empty(shown);
}

void coverage_save_path(int slot, char* out, size_t cap) {
  if (slot < 0) battery_save_path(out, cap);
  else save_slot_path(slot, out, cap);
}

// The picture shown now, as the thumbnails take it: the presented picture.
int picture_for_capture(uint32_t* out, int capacity, int* width, int* height) {
  const int w = g_desktop.pic_w, h = g_desktop.pic_h;
  if (w <= 0 || h <= 0 || capacity < w * h || g_desktop.last_picture.size() < (size_t)w * h) return 0;
  memcpy(out, g_desktop.last_picture.data(), (size_t)w * h * 4);
  *width = w;
  *height = h;
  return 1;
}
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
  h.path_next_to_app = sh_next_to_app;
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
  save_make_folders();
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

// A hidden frame's field work runs without drawing; the shown frame's field
// work runs as usual and the main loop presents it after the pass.
void runahead_capture(void*, int flag) {
  GameInfo* gi = g_game_info;
  if (!gi || !gi->on_field_done) return;
  if (flag == 0) {
    bool was = ppu_set_render_enabled(false);
    gi->on_field_done();
    ppu_set_render_enabled(was);
  } else {
    gi->on_field_done();
  }
}
}  // namespace

void start_runahead(void) {
  runahead_set_allowed(!(g_desktop.d && g_desktop.d->runahead_unsupported));
  g_runahead_setting = hotkey_run_ahead_frames();
  runahead_set_frames(g_runahead_setting);
  runahead_read_env();
  runahead_set_frame_capture(runahead_capture, nullptr);
  // Pad actions (quick save and load) wait while a saves menu is open and
  // during run-ahead's hidden frames.
  PadActionHost pads{};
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
  if (w > 0 && h > 0 && g_desktop.last_picture.size() >= (size_t)w * h) {
    state_thumbnail_capture(g_desktop.last_picture.data(), w, h);
    rewind_capture_thumbnail(g_desktop.last_picture.data(), w, h);
  }
  rewind_tick();
}

bool host_load_slot(int slot) {
  if (save_slot_command(2, slot)) return true;
  host_log("savestate load of slot %d FAILED: %s", slot, save_state_last_error());
  char text[64];
  snprintf(text, sizeof text, "Slot %d load failed", slot == SAVE_QUICK_SLOT ? 0 : slot + 1);
  osd_toast(slot == SAVE_QUICK_SLOT ? "Quick load failed" : text, 0);
  return false;
}

bool host_save_slot(int slot) {
  if (state_slot_save(slot)) return true;
  host_log("savestate save of slot %d FAILED: %s", slot, save_state_last_error());
  char text[64];
  snprintf(text, sizeof text, "Slot %d save failed", slot + 1);
  osd_toast(slot == SAVE_QUICK_SLOT ? "Quick save failed" : text, 0);
  return false;
}
