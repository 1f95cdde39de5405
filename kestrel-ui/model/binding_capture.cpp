// Binding capture, Map All Bindings and the controller area's names.
#include "kestrel-ui/model/binding_capture.h"

#include "kestrel-ui/model/controller_types.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Arms and ends the captures that wait for a key or pad button, and writes the resulting code into
// the settings. A begin call sets an active flag and a target in the model; a store call reads
// these back and does nothing when the kind of input does not match. Storing does not end a
// capture. Map All repeats this over the 24 controls in the order below, each listed once, with
// one capture step per call of kui_map_all_next.
const int kMapAllOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// The platform's buttons (12 without a row) and the host's extra controls,
// whatever a player's controller type binds.
int capture_limit(const LauncherModel* m) {
  // With 16 row buttons and 10 extra controls the sum of 26 is cut to 24, so valid controls end at
  // 23.
  return std::clamp((m->row ? m->row->button_count : 12) + m->extra_binding_count, 0, 24);
}

// Action 3 is locked by mask bit 8. The test against 32 comes first because a shift by 32 or more
// is undefined; such actions can be locked only by assist_all_locked.
bool assist_locked(const LauncherModel* m, int action) {
  return m->assist_all_locked || (action < 32 && (m->assist_lock_mask & (1u << action)));
}

int player(const LauncherModel* m) { return std::clamp(m->selected_player, 0, 7); }

// A pad is used only when the player's source is a gamepad and a GUID is stored for it; otherwise
// the walk captures keys.
bool capture_by_pad(const LauncherModel* m) {
  int p = player(m);
  return m->settings.f.SourceP[p] == KUI_SOURCE_GAMEPAD && m->settings.f.GuidP[p][0];
}

void capture_step(LauncherModel* m, int control) {
  // Decided afresh at each step, so a change of the player's source takes effect at the next
  // control.
  m->map_all_by_pad = capture_by_pad(m);
  kui_begin_binding_capture(m, control, 0);
  if (m->map_all_by_pad) kui_capture_pad_binding(m, control);
}

// "Map All Bindings" walks the 24 DualShock controls: on "psx" always, on
// "ps2" only when its row gives the pad bindings of its own (row_flag_b).
bool map_all_offered(const LauncherModel* m) {
  const char* id = m->row ? m->row->platform_id : nullptr;
  if (!id) return false;
  return strcmp(id, "psx") == 0 || (strcmp(id, "ps2") == 0 && m->row->row_flag_b);
}

}  // namespace

// A refused control also answers false, so false does not tell a refusal from slot 0. On refusal
// the previous capture state stays as it was.
bool kui_begin_binding_capture(LauncherModel* m, int control, int slot) {
  if (!m || control < 0 || control >= capture_limit(m)) return false;
  m->hotkey_capture_active = m->camera_capture_active = false;
  m->capture_active = true;
  m->capture_target = control;
  m->capture_alt_slot = slot == 1;
  m->capture_just_started = true;
  // Beginning resets the capture to a plain key binding, so pad mode has to be set after this
  // call.
  m->capture_pad = m->capture_assist = false;
  return slot == 1;
}

void kui_capture_key_binding(LauncherModel* m, int control) { kui_begin_binding_capture(m, control, 0); }

void kui_capture_pad_binding(LauncherModel* m, int control) {
  kui_begin_binding_capture(m, control, 0);
  // If the begin call refused the control, an older capture may still be active; comparing the
  // target keeps it from being switched to pad mode.
  if (m && m->capture_active && m->capture_just_started && m->capture_target == control) m->capture_pad = true;
}

void kui_map_all_bindings(LauncherModel* m) {
  if (!m || !map_all_offered(m)) return;
  m->map_all_active = true;
  m->map_all_step = 0;
  capture_step(m, kMapAllOrder[0]);
}

void kui_map_all_next(LauncherModel* m) {
  if (!m || !m->map_all_active) return;
  // Step 23 is the last control; the call after it reaches 24, ends the walk and resets the step
  // for the next one.
  if (++m->map_all_step >= 24) {
    m->map_all_active = m->map_all_by_pad = false;
    m->map_all_step = 0;
    m->capture_active = m->capture_pad = false;
    return;
  }
  capture_step(m, kMapAllOrder[m->map_all_step]);
}

void kui_begin_assist_capture(LauncherModel* m, int action, bool pad) {
  if (!m || action < 0 || action >= m->shortcut_count) return;
  // A lock blocks only the keyboard side; the pad button of a locked action can still be captured.
  if (!pad && assist_locked(m, action)) return;
  m->capture_active = true;
  m->capture_target = action;
  m->capture_assist = m->capture_just_started = true;
  m->capture_pad = pad;
  m->capture_alt_slot = false;
  m->hotkey_capture_active = false;
}

void kui_store_captured_key(LauncherModel* m, int code) {
  if (!m || !m->capture_active || m->capture_pad) return;
  int t = m->capture_target;
  if (m->capture_assist) {
    // The lock is tested again, since it may have been set after the capture began.
    if (t >= 0 && t < 16 && !assist_locked(m, t)) m->settings.f.ShortcutKeys[t] = code;
  } else if (t >= 0 && t < kui_binding_count(m, player(m))) {
    // The bound here is the player's own binding count, which can be below the capture limit; a
    // control beyond it can be captured but its code is dropped.
    m->settings.f.KeyBindings[player(m)][t] = code;
  }
}

void kui_store_captured_button(LauncherModel* m, int code) {
  if (!m || !m->capture_active || !m->capture_pad) return;
  int t = m->capture_target;
  if (m->capture_assist) {
    // Code 0 on a locked action is stored as -1, while on an unlocked action it stays 0. Other
    // codes are stored unchanged.
    if (t >= 0 && t < m->shortcut_count && t < 16)
      m->settings.f.ShortcutPads[t] = assist_locked(m, t) && code == 0 ? -1 : code;
  } else if (t >= 0 && t < kui_binding_count(m, player(m))) {
    m->settings.f.PadBindings[player(m)][t] = code;
  }
}

int kui_assist_button_code(const LauncherModel* m, int action, int button) {
  if (button >= 32 || button < 0) return 0;
  // For the combo action the button becomes a bit plus 1000, so button 3 gives 8 + 1000 = 1008.
  // For other actions it gives 4, which leaves 0 free for an invalid button.
  if (m && action == m->assist_combo_action) return (1 << button) + 1000;
  return button + 1;
}

void kui_cancel_capture(LauncherModel* m) {
  if (!m) return;
  // Ends a binding or assist capture and the Map All walk together; hotkey and camera captures
  // have their own end calls.
  m->capture_active = m->capture_pad = m->capture_assist = false;
  m->map_all_active = m->map_all_by_pad = false;
  m->map_all_step = 0;
  m->ui.capture_wait_release = 0;  // the next capture does not wait for a release it never asked for
}

void kui_begin_hotkey_capture(LauncherModel* m, int hotkey) {
  // The range 0 to 20 matches the 21 entries of kui_hotkey_name.
  if (!m || hotkey < 0 || hotkey > 20) return;
  m->capture_active = m->camera_capture_active = false;
  m->hotkey_capture_active = true;
  m->hotkey_capture_index = hotkey;
}

void kui_end_hotkey_capture(LauncherModel* m) {
  if (m) m->hotkey_capture_active = false;
}

void kui_begin_camera_capture(LauncherModel* m, int action) {
  if (!m || action < 0 || action > 11) return;
  m->capture_active = m->capture_pad = m->hotkey_capture_active = false;
  m->camera_capture_active = true;
  m->camera_capture_index = action;
}

void kui_end_camera_capture(LauncherModel* m) {
  if (m) m->camera_capture_active = false;
}

const char* kui_hotkey_name(int i) {
  static const char* const names[21] = {"Fullscreen",       "Reset",         "Pause",          "Pause (dimmed)",
                                        "Fast-forward",     "Window bigger", "Window smaller", "Volume up",
                                        "Volume down",      "FPS readout",   "Toggle renderer", "Solar level up",
                                        "Solar level down", "Resume live solar", "Rewind",     "Save states menu",
                                        "Open launcher",    "Fast-forward toggle", "Quick save", "Quick load",
                                        "Screenshot"};
  return i >= 0 && i <= 20 ? names[i] : "?";
}

const char* kui_netplay_start_refusal_text(const char* code, bool relay_flag) {
  if (!code || !*code) return nullptr;
  if (strcmp(code, "ice_not_connected") == 0)
    return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
           "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
  if (strcmp(code, "host_relay_unproven") == 0)
    return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
           "connected, then press Play again.";
  if (strcmp(code, "host_relay_spectators") == 0)
    return "A match carried by the host can't include spectators. Remove them and press Play again.";
  if (strcmp(code, "relay_unavailable") == 0)
    return relay_flag ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                        "to show connected and remove any spectators."
                      : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                        "found. Check port forwarding/UPnP and remove any spectators.";
  return nullptr;
}
