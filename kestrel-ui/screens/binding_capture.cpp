/*
 * Turns SDL events into stored bindings while one of the model's captures is active, and
 * separately edits the text binding of a mod option. For a capture, the event handler deals with
 * Escape, Backspace and the camera and hotkey cases first, then passes the event to the key,
 * assist or player pad path, which stores a value and ends or advances the capture. The option
 * field works across frames: a click arms the shared record, the event routing writes text into
 * it, and the field's next draw consumes it. The gamepad list has to be handed in before a
 * remembered pad can be matched.
 */
#include "kestrel-ui/screens/binding_capture.h"

#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/hotkeys.h"
#include "kestrel-ui/input/key_names.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/binding_tables.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

BindingFieldCapture kui_binding_field_capture;

namespace {
std::vector<KuiGamepadInfo> g_pads;


// Falls back to an empty string when there is no model, row or id, so the comparisons below can
// use the result without a null check of their own.
const char* platform_id(const LauncherModel* m) { return m && m->row && m->row->platform_id ? m->row->platform_id : ""; }
bool is(const LauncherModel* m, const char* id) { return strcmp(platform_id(m), id) == 0; }
bool two_slot(const LauncherModel* m) { return is(m, "psx") || is(m, "gb") || is(m, "gbc"); }
// PSX keeps its own binding path even when the host manages input, which is why it is excluded
// here.
bool managed(const LauncherModel* m) { return m->input.host_managed_input && !is(m, "psx"); }
bool wii_like(const LauncherModel* m) {
  const char* id = platform_id(m);
  return !strcasecmp(id, "wii") || !strcasecmp(id, "nintendowii") || !strcasecmp(id, "gamecube") ||
         !strcasecmp(id, "gcn");
}
int player(const LauncherModel* m) { return m->selected_player + 1; }

int slot(const LauncherModel* m) { return m->capture_alt_slot ? 1 : 0; }

// Ends a completed binding; during "Map All Bindings" the next control's pad
// step waits for the gamepad to be let go first.
void finish(LauncherModel* m) {
  if (!m->map_all_active) {
    kui_cancel_capture(m);
    return;
  }
  kui_map_all_next(m);
  // Both flags are read after the advance, so they describe the control that comes next and not
  // the one just bound.
  m->ui.capture_wait_release = m->map_all_active && m->capture_pad;
}

void store_key(LauncherModel* m, int k) {
  if (m->capture_assist || managed(m)) {
    kui_store_captured_key(m, k);
    if (m->capture_assist) kui_hotkey_set_key(&m->input, m->capture_target, k);
  } else if (!m->row || !two_slot(m)) {
    kui_input_bind_captured_key(&m->input, player(m), m->capture_target, k);
  } else if (is(m, "n64")) {
    kui_n64_bind_set(&m->input, player(m), m->capture_target, slot(m), 1, k);
  } else {
    kui_input_bind_key(&m->input, player(m), m->capture_target, slot(m), k);
  }
}

bool pad_event(const SDL_Event* e) {
  return e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e->type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
         e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION;
}
uint32_t pad_instance(const SDL_Event* e) {
  return e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION ? e->gaxis.which : e->gbutton.which;
}

void assist_pad(LauncherModel* m, const SDL_Event* e) {
  if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    int b = e->gbutton.button;
    // The new button is added to those already held. Clearing the lowest set bit leaves something
    // only if two or more are down, and such a chord is stored as 1000 plus the mask: buttons 0
    // and 1 give mask 3 and code 1003.
    uint32_t mask = kui_gamepad_buttons(e->gbutton.which) | (1u << b);
    if (mask & (mask - 1)) {
      kui_store_captured_button(m, 1000 + static_cast<int>(mask));
      kui_cancel_capture(m);
      return;
    }
    // Select on its own keeps the capture open, so it can be held as the first half of a chord;
    // the combo action is the one target that takes it alone.
    if (!strcmp(kui_gamepad_button_name(b), "select") && m->capture_target != m->assist_combo_action) return;
    kui_store_captured_button(m, kui_assist_button_code(m, m->capture_target, b));
    kui_cancel_capture(m);
  } else if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    int v = e->gaxis.value;
    if (v >= -19999 && v <= 19999) return;
    // Two codes per axis, the odd one for the positive direction: axis 1 pushed positive gives
    // 103, pushed negative 102. The dead zone above keeps stick drift from being bound.
    kui_store_captured_button(m, 100 + 2 * e->gaxis.axis + (v > 0 ? 1 : 0));
    kui_cancel_capture(m);
  }
}

void player_pad(LauncherModel* m, const SDL_Event* e) {
  uint8_t& wait_release = m->ui.capture_wait_release;
  const int target = m->capture_target;
  if (!pad_event(e)) return;
  int gid = kui_player_gamepad_id(m);
  uint32_t inst = pad_instance(e);
  // The id is the instance plus 1, so 1 is taken off before comparing. With no gamepad resolved,
  // input from any pad is accepted, except on the platforms in the next check.
  if (gid != 0 && static_cast<uint32_t>(gid - 1) != inst) return;
  if (gid == 0 && (is(m, "psx") || wii_like(m) || is(m, "n64") || is(m, "gba"))) return;
  if (e->type == SDL_EVENT_GAMEPAD_BUTTON_UP) {
    if (wait_release && kui_gamepad_is_idle(inst)) wait_release = 0;
    return;
  }
  // The event that finds the pad idle again is still dropped; binding starts with the one after
  // it. Without the wait, the press that bound the last control could also fill this one.
  if (wait_release) {
    if (kui_gamepad_is_idle(inst)) wait_release = 0;
    return;
  }
  if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    int v = e->gaxis.value, axis = e->gaxis.axis;
    if (v >= -19999 && v <= 19999) return;
    // On PSX the four stick axes may bind only targets 16 to 23; axes from 4 up, the triggers, may
    // bind any target.
    if (is(m, "psx") && axis <= 3 && !(target >= 16 && target <= 23)) return;
    if (managed(m))
      kui_store_captured_button(m, 100 + 2 * axis + (v > 0 ? 1 : 0));
    else
      kui_gba_pad_bind_set(&m->input, player(m), target, slot(m), 2, axis, v > 0 ? 1 : -1);
    finish(m);
    return;
  }
  int b = e->gbutton.button;
  if (is(m, "psx")) {
    bool dpad = b >= 11 && b <= 14;
    // PSX targets 0 to 3 each accept one d-pad button, so target 2 takes button 13 and nothing
    // else. Other targets refuse the d-pad and take the remaining buttons. A refused press leaves
    // the capture waiting.
    if (target >= 0 && target <= 3 ? b != 11 + target : dpad) return;
  }
  // Stored one higher than SDL's number because 0 means unbound; button 0 becomes code 1.
  if (managed(m))
    kui_store_captured_button(m, b + 1);
  else
    kui_gba_pad_bind_set(&m->input, player(m), target, slot(m), 1, b, 0);
  finish(m);
}

void key_capture(LauncherModel* m, const SDL_Event* e) {
  if (e->type == SDL_EVENT_KEY_DOWN) {
    // A key still held from the previous control keeps sending repeats, which would otherwise fill
    // the following controls as well.
    if (m->map_all_active && e->key.repeat) return;
    store_key(m, e->key.scancode);
    finish(m);
  } else if (e->type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
    const bool allows = m->host.mouse_bindings_allowed != 0;
    if (!two_slot(m) && !allows) return;
    // Every capture start allows the mouse; only a touch-made click is refused.
    if (e->button.which == SDL_TOUCH_MOUSEID && allows) return;
    int b = e->button.button;
    if (b < 1 || b > 5) return;
    // Mouse buttons sit above the keyboard scancodes, which end at 511: the left button becomes
    // 513 and the fifth 517.
    int code = 512 + b;
    if (m->capture_assist) {
      kui_store_captured_key(m, code);
      kui_hotkey_set_key(&m->input, m->capture_target, code);
    } else if (two_slot(m)) {
      kui_input_bind_key(&m->input, player(m), m->capture_target, slot(m), code);
    } else {
      kui_input_bind_captured_key(&m->input, player(m), m->capture_target, code);
    }
    finish(m);
  }
}
}  // namespace

// Null rows or a negative count empty the list. The previous rows are replaced, so a pointer from
// kui_connected_gamepads must not be kept across this call.
void kui_set_connected_gamepads(const KuiGamepadInfo* rows, int count) {
  int n = count < 0 || !rows ? 0 : count > KUI_GAMEPAD_SLOTS ? KUI_GAMEPAD_SLOTS : count;
  g_pads.assign(rows, rows + n);
}

const KuiGamepadInfo* kui_connected_gamepads(int* count) {
  *count = static_cast<int>(g_pads.size());
  return g_pads.data();
}

// Tries the assigned instance first. Without one, and only if the player's input source is 2, it
// looks among the connected pads for the remembered id, then for the device GUID. Of two pads with
// the same GUID the earlier row wins. Instance 3 is returned as 4.
int kui_player_gamepad_id(const LauncherModel* m) {
  if (!m) return 0;
  int p = m->selected_player;
  if (p < 0 || p >= KUI_PLAYERS) return 0;
  int current = m->input.player_gamepad_instance[p];
  if (current != 0) return current + 1;
  if (kui_input_source(&m->input, p) != 2) return 0;
  int remembered = m->settings.words[KUI_WORD_INSTANCE + p];
  if (remembered != 0)
    for (const KuiGamepadInfo& r : g_pads)
      if (static_cast<int>(r.instance_id) + 1 == remembered) return remembered;
  const char* guid = kui_player_device_id(&m->input, p);
  if (guid[0])
    for (const KuiGamepadInfo& r : g_pads)
      if (!strcmp(r.guid, guid)) return static_cast<int>(r.instance_id) + 1;
  return 0;
}

bool kui_capture_handle_event(LauncherModel* m, const SDL_Event* e) {
  if (!m || !e) return false;
  if (!m->capture_active && !m->hotkey_capture_active && !m->camera_capture_active) return false;
  if (e->type == SDL_EVENT_KEY_DOWN) {
    // Escape is tested before anything else, so it cannot itself be bound here, and it ends all
    // three kinds of capture at once.
    if (e->key.key == SDLK_ESCAPE) {
      kui_cancel_capture(m);
      kui_end_hotkey_capture(m);
      kui_end_camera_capture(m);
      kui_auto_map_escape(m);
      return true;
    }
    // Backspace clears the binding instead of being bound. Repeats are excluded, so holding it
    // during "Map All Bindings" clears one control and not the ones after it.
    if (e->key.key == SDLK_BACKSPACE && !e->key.repeat) {
      if (m->camera_capture_active) {
        kui_nes_camera_key_set(&m->input, m->camera_capture_index, 0);
        kui_end_camera_capture(m);
        return true;
      }
      if (m->hotkey_capture_active) {
        kui_host_hotkey_set(&m->input, m->hotkey_capture_index, 0, 0);
        kui_end_hotkey_capture(m);
        return true;
      }
      if (!m->capture_active) return true;
      const int target = m->capture_target;
      if (m->capture_pad) {
        if (m->capture_assist || managed(m))
          kui_store_captured_button(m, 0);
        else
          kui_gba_pad_bind_set(&m->input, player(m), target, slot(m), 0, 0, 0);
      } else if (m->capture_assist || managed(m)) {
        kui_store_captured_key(m, 0);
        if (m->capture_assist) kui_hotkey_set_key(&m->input, target, 0);
      } else if (two_slot(m)) {
        if (is(m, "n64"))
          kui_n64_bind_set(&m->input, player(m), target, slot(m), 0, -1);
        else
          kui_input_bind_key(&m->input, player(m), target, slot(m), 0);
      } else {
        kui_input_bind_captured_key(&m->input, player(m), target, 0);
      }
      finish(m);
      return true;
    }
    if (m->camera_capture_active) {
      kui_nes_camera_key_set(&m->input, m->camera_capture_index, e->key.scancode);
      kui_end_camera_capture(m);
      return true;
    }
    if (m->hotkey_capture_active && !m->capture_active) {
      // Scancodes 224 to 231 are the modifier keys. They are swallowed without ending the capture,
      // so that Ctrl+S is stored as S with its modifier state when S arrives.
      if (e->key.scancode >= 224 && e->key.scancode <= 231) return true;
      kui_host_hotkey_set(&m->input, m->hotkey_capture_index, e->key.key, e->key.mod);
      kui_end_hotkey_capture(m);
      return true;
    }
  }
  if (!m->capture_active) return true;  // a camera or hotkey capture swallows everything else
  if (!m->capture_pad)
    key_capture(m, e);
  else if (m->capture_assist)
    assist_pad(m, e);
  else
    player_pad(m, e);
  return true;
}

// SDL gives null for a number it does not know, which becomes "button". Code that compares names
// must use the replaced ones: assist_pad tests for "select", not "back".
const char* kui_gamepad_button_name(int button) {
  const char* n = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
  if (!n) return "button";
  static const char* const kSwap[][2] = {{"back", "select"},
                                          {"leftstick", "l3"},
                                          {"rightstick", "r3"},
                                          {"leftshoulder", "l1"},
                                          {"rightshoulder", "r1"}};
  for (const auto& s : kSwap)
    if (!strcmp(n, s[0])) return s[1];
  return n;
}

// Reads back the code ranges written by the capture: 1 to 99 a button plus 1, 100 to 999 an axis
// direction, from 1000 a button mask. So 103 shows as "lefty+" and 1003 as "a + b". Zero, negative
// codes and an empty mask stay "(unbound)".
void kui_pad_binding_label(int code, char* buf, size_t size) {
  if (!buf || !size) return;
  char label[96] = "(unbound)";
  if (code >= 1 && code <= 99) {
    kui_copy_str(label, sizeof label, kui_gamepad_button_name(code - 1));
  } else if (code >= 100 && code <= 999) {
    const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>((code - 100) / 2));
    snprintf(label, sizeof label, "%s%c", axis ? axis : "axis", (code & 1) ? '+' : '-');
  } else if (code >= 1000) {
    std::string joined;
    unsigned bits = static_cast<unsigned>(code - 1000);
    for (int b = 0; b < 32; ++b)
      if (bits & (1u << b)) {
        if (!joined.empty()) joined += " + ";
        joined += kui_gamepad_button_name(b);
      }
    if (!joined.empty()) kui_copy_str(label, sizeof label, joined.substr(0, 95).c_str());
  }
  snprintf(buf, size, "%s", label);
}

// Chords from 1000 up already name all their buttons, so only single buttons and axes get the
// prefix.
bool kui_shortcut_needs_select(const LauncherModel* m, int code) { return is(m, "psx") && code >= 1 && code <= 999; }

void kui_shortcut_label(const LauncherModel* m, int code, char* buf, size_t size) {
  if (!buf || !size) return;
  char pad[96];
  kui_pad_binding_label(code, pad, sizeof pad);
  if (kui_shortcut_needs_select(m, code))
    snprintf(buf, size, "select + %s", pad);
  else
    snprintf(buf, size, "%s", pad);
}

const char* kui_key_label(int code) { return kui_key_code_name(code); }

namespace {
KuiKeyboardFocus g_focus;

bool keyboard_focus() { return g_focus.has_focus ? g_focus.has_focus(g_focus.user) : SDL_GetKeyboardFocus() != nullptr; }

void stop_listening() { kui_binding_field_capture = BindingFieldCapture(); }

// Listening ends once the listening field was not drawn in the frame before
// frame, or the launcher window has lost the keyboard.
void stop_stale_listening(int frame) {
  const BindingFieldCapture& c = kui_binding_field_capture;
  if (c.listening && (frame > c.last_frame + 1 || !keyboard_focus())) stop_listening();
}

// Text that matches no known form, or whose number is out of range, is returned unchanged, so an
// unusual value stays visible to the player.
std::string part_caption(const std::string& p) {
  if (p.empty() || p == "none") return "Add...";
  if (p == "wheel:up") return "Wheel up";
  if (p == "wheel:down") return "Wheel down";
  // "key:" and "mouse:" are followed by the decimal number as the field
  // writes it; "key: 4" or "mouse:+2" are shown as their text.
  auto number = [&](size_t at, int lo, int hi, int* out) {
    return p.size() > at && kui_parse_digits(p.c_str() + at, lo, hi, out);
  };
  int v = 0;
  if (p.rfind("mouse:", 0) == 0 && number(6, 1, 5, &v)) {
    static const char* const kNames[5] = {"Left mouse", "Middle mouse", "Right mouse", "Mouse X1", "Mouse X2"};
    return kNames[v - 1];
  }
  if (p.rfind("key:", 0) == 0 && number(4, 1, 511, &v)) return SDL_GetScancodeName(static_cast<SDL_Scancode>(v));
  return p;
}
}  // namespace

void kui_set_keyboard_focus_query(const KuiKeyboardFocus* query) { g_focus = query ? *query : KuiKeyboardFocus{}; }

// Writes to out only when it returns true. The ImGui id comes from a fixed label, so the caller's
// id stack must differ between options; otherwise two fields would listen together.
bool draw_key_binding_field(const KestrelLauncherCModOption& option, char* out, size_t out_size) {
  BindingFieldCapture& cap_rec = kui_binding_field_capture;
  int frame = ImGui::GetFrameCount();
  stop_stale_listening(frame);
  ImGuiID id = ImGui::GetID("##binding");
  std::string parts[3] = {"none", "none", "none"};
  {
    std::string v = option.value;
    size_t start = 0;
    // Missing parts stay "none" and anything after a third comma-separated part is dropped.
    for (int i = 0; i < 3; ++i) {
      size_t comma = v.find(',', start);
      parts[i] = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  bool changed = false;
  if (cap_rec.listening == id) {
    cap_rec.last_frame = frame;
    if (!cap_rec.captured.empty()) {
      // The captured text has to be taken before listening stops, because stopping resets the
      // whole record, slot included.
      parts[cap_rec.slot] = cap_rec.captured;
      stop_listening();
      changed = true;
    }
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(260);
  int32_t wheel_word = 0;  // the option's wheel flag: the second word after read_only
  memcpy(&wheel_word, option.reserved + 4, sizeof wheel_word);
  bool wheel = wheel_word != 0;
  for (int i = 0; i < 3; ++i) {
    if (i) ImGui::SameLine();
    // Captions serve as button labels and can be equal, such as two "Add..." slots, so the index
    // keeps their ids apart.
    ImGui::PushID(i);
    bool listening_here = cap_rec.listening == id && cap_rec.slot == i;
    std::string caption = listening_here ? "Press..." : part_caption(parts[i]);
    if (ImGui::Button(caption.c_str(), ImVec2(120, 0))) {
      cap_rec.captured.clear();
      cap_rec.listening = id;
      cap_rec.slot = i;
      cap_rec.wheel_allowed = wheel;
      cap_rec.last_frame = frame;
    }
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s\nClick to rebind; right-click to clear. Escape cancels.%s", caption.c_str(),
                        wheel ? " Wheel input is allowed." : "");
      if (!listening_here && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        parts[i] = "none";
        changed = true;
      }
    }
    ImGui::PopID();
  }
  ImGui::SameLine();
  if (ImGui::SmallButton("Reset")) {
    stop_listening();
    kui_copy_str(out, out_size, option.default_value);
    return true;
  }
  if (!changed) return false;
  // Trailing "none" parts are left out but earlier ones hold their place: clearing the first slot
  // of "key:4,mouse:1" gives "none,mouse:1", clearing the second gives "key:4".
  std::string v = parts[0];
  if (parts[1] != "none" || parts[2] != "none") v += "," + parts[1];
  if (parts[2] != "none") v += "," + parts[2];
  kui_copy_str(out, out_size, v.c_str());
  return true;
}

bool kui_binding_field_event(const SDL_Event* e) {
  BindingFieldCapture& c = kui_binding_field_capture;
  // Events come before the next frame begins: a field that left the screens
  // (a view changed with the gamepad while it listened) takes none of them.
  stop_stale_listening(ImGui::GetFrameCount() + 1);
  if (!c.listening || !e) return false;
  switch (e->type) {
    case SDL_EVENT_KEY_DOWN:
      if (e->key.repeat) return false;  // a held key goes on to the screens
      if (e->key.key == SDLK_ESCAPE) {
        stop_listening();
      } else if (e->key.scancode >= 1 && e->key.scancode <= 511) {
        c.captured = "key:" + std::to_string(e->key.scancode);
      }
      return true;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      if (e->button.button >= 1 && e->button.button <= 5) c.captured = "mouse:" + std::to_string(e->button.button);
      return true;
    case SDL_EVENT_MOUSE_WHEEL: {
      // While a field listens the wheel never scrolls the screens, captured or not.
      float y = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
      if (e->wheel.y != 0 && c.wheel_allowed) c.captured = y > 0 ? "wheel:up" : "wheel:down";
      return true;
    }
    // Releases are swallowed too while the field listens, so the screens do not see the end of a
    // press they were not given.
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      return true;
    default:
      return false;
  }
}
