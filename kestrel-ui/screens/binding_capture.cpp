#include "kestrel-ui/screens/binding_capture.h"

#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/hotkeys.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

BindingFieldCapture kui_binding_field_capture;

namespace {
std::vector<KuiGamepadRow> g_pads;

KuiCaptureFields& cap(LauncherModel* m) { return m->ui.capture; }

const char* platform_id(const LauncherModel* m) { return m && m->row && m->row->platform_id ? m->row->platform_id : ""; }
bool is(const LauncherModel* m, const char* id) { return strcmp(platform_id(m), id) == 0; }
bool two_slot(const LauncherModel* m) { return is(m, "psx") || is(m, "gb") || is(m, "gbc"); }
bool managed(const LauncherModel* m) { return m->input.host_managed_input && !is(m, "psx"); }
bool wii_like(const LauncherModel* m) {
  const char* id = platform_id(m);
  return !strcasecmp(id, "wii") || !strcasecmp(id, "nintendowii") || !strcasecmp(id, "gamecube") ||
         !strcasecmp(id, "gcn");
}
int player(const LauncherModel* m) { return m->selected_player + 1; }

int control_limit(const LauncherModel* m) {
  int n = m->row ? m->input.platform->control_count + m->extra_binding_count : 12;
  return n < 24 ? n : 24;
}

void finish(LauncherModel* m) {
  if (cap(m).map_all)
    kui_map_all_next(m);
  else
    kui_cancel_capture(m);
}

void store_key(LauncherModel* m, int k) {
  KuiCaptureFields& c = cap(m);
  if (c.assist || managed(m)) {
    kui_store_captured_key(m, k);
    if (c.assist) kui_hotkey_set_key(&m->input, c.target, k);
  } else if (!m->row || !two_slot(m)) {
    kui_input_bind_captured_key(&m->input, player(m), c.target, k);
  } else if (is(m, "n64")) {
    kui_n64_bind_set(&m->input, player(m), c.target, c.slot, 1, k);
  } else {
    kui_input_bind_key(&m->input, player(m), c.target, c.slot, k);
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
  KuiCaptureFields& c = cap(m);
  if (e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    int b = e->gbutton.button;
    uint32_t mask = kui_gamepad_buttons(e->gbutton.which) | (1u << b);
    if (mask & (mask - 1)) {
      kui_store_captured_button(m, 1000 + static_cast<int>(mask));
      kui_cancel_capture(m);
      return;
    }
    if (!strcmp(kui_gamepad_button_name(b), "select") && c.target != m->ui.combination_action) return;
    kui_store_captured_button(m, kui_assist_button_code(m, c.target, b));
    kui_cancel_capture(m);
  } else if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    int v = e->gaxis.value;
    if (v >= -19999 && v <= 19999) return;
    kui_store_captured_button(m, 100 + 2 * e->gaxis.axis + (v > 0 ? 1 : 0));
    kui_cancel_capture(m);
  }
}

void player_pad(LauncherModel* m, const SDL_Event* e) {
  KuiCaptureFields& c = cap(m);
  if (!pad_event(e)) return;
  int gid = kui_player_gamepad_id(m);
  uint32_t inst = pad_instance(e);
  if (gid != 0 && static_cast<uint32_t>(gid - 1) != inst) return;
  if (gid == 0 && (is(m, "psx") || wii_like(m) || is(m, "n64") || is(m, "gba"))) return;
  if (e->type == SDL_EVENT_GAMEPAD_BUTTON_UP) {
    if (c.wait_release && kui_gamepad_is_idle(inst)) c.wait_release = 0;
    return;
  }
  if (c.wait_release) {
    if (kui_gamepad_is_idle(inst)) c.wait_release = 0;
    return;
  }
  if (e->type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    int v = e->gaxis.value, axis = e->gaxis.axis;
    if (v >= -19999 && v <= 19999) return;
    if (is(m, "psx") && axis <= 3 && !(c.target >= 16 && c.target <= 23)) return;
    if (managed(m))
      kui_store_captured_button(m, 100 + 2 * axis + (v > 0 ? 1 : 0));
    else
      kui_gba_pad_bind_set(&m->input, player(m), c.target, c.slot, 2, axis, v > 0 ? 1 : -1);
    finish(m);
    return;
  }
  int b = e->gbutton.button;
  if (is(m, "psx")) {
    bool dpad = b >= 11 && b <= 14;
    if (c.target >= 0 && c.target <= 3 ? b != 11 + c.target : dpad) return;
  }
  if (managed(m))
    kui_store_captured_button(m, b + 1);
  else
    kui_gba_pad_bind_set(&m->input, player(m), c.target, c.slot, 1, b, 0);
  finish(m);
}

void key_capture(LauncherModel* m, const SDL_Event* e) {
  KuiCaptureFields& c = cap(m);
  if (e->type == SDL_EVENT_KEY_DOWN) {
    if (c.map_all && e->key.repeat) return;
    store_key(m, e->key.scancode);
    finish(m);
  } else if (e->type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
    const bool allows = true;  // this program's host always takes mouse buttons as key bindings
    if (!two_slot(m) && !allows) return;
    if (!c.mouse_allowed || (e->button.which == SDL_TOUCH_MOUSEID && allows)) return;
    int b = e->button.button;
    if (b < 1 || b > 5) return;
    int code = 512 + b;
    if (c.assist) {
      kui_store_captured_key(m, code);
      kui_hotkey_set_key(&m->input, c.target, code);
    } else if (two_slot(m)) {
      kui_input_bind_key(&m->input, player(m), c.target, c.slot, code);
    } else {
      kui_input_bind_captured_key(&m->input, player(m), c.target, code);
    }
    finish(m);
  }
}
}  // namespace

void kui_set_connected_gamepads(const KuiGamepadRow* rows, int count) {
  g_pads.assign(rows, rows + (count > 0 ? count : 0));
}

const KuiGamepadRow* kui_connected_gamepads(int* count) {
  *count = static_cast<int>(g_pads.size());
  return g_pads.data();
}

void kui_begin_binding_capture(LauncherModel* m, int control, int slot) {
  if (!m || control < 0 || control >= control_limit(m)) return;
  KuiCaptureFields& c = cap(m);
  c.hotkey = c.camera = 0;
  c.active = 1;
  c.target = control;
  c.slot = slot == 1;
  c.mouse_allowed = 1;
  c.pad = c.assist = 0;
}

void kui_capture_pad_binding(LauncherModel* m, int control) {
  kui_begin_binding_capture(m, control, 0);
  if (m && cap(m).active && cap(m).target == control) cap(m).pad = 1;
}

void kui_begin_assist_capture(LauncherModel* m, int action, bool pad) {
  if (!m || action < 0 || action >= m->input.assist_action_count) return;
  if (!pad && (m->ui.assist_keys_locked || (m->ui.key_locked_bits >> action) & 1)) return;
  KuiCaptureFields& c = cap(m);
  c.hotkey = 0;
  c.active = c.assist = c.mouse_allowed = 1;
  c.pad = pad;
  c.target = action;
  c.slot = 0;
}

void kui_begin_hotkey_capture(LauncherModel* m, int index) {
  if (!m || index < 0 || index > 20) return;
  kui_cancel_capture(m);
  cap(m).camera = 0;
  cap(m).hotkey = 1;
  cap(m).hotkey_index = index;
}

void kui_begin_camera_capture(LauncherModel* m, int index) {
  if (!m || index < 0 || index > 11) return;
  kui_cancel_capture(m);
  cap(m).hotkey = 0;
  cap(m).camera = 1;
  cap(m).camera_index = static_cast<uint32_t>(index);
}

void kui_cancel_capture(LauncherModel* m) {
  if (!m) return;
  KuiCaptureFields& c = cap(m);
  c.active = c.pad = c.assist = c.map_all = c.wait_release = 0;
  c.map_position = 0;
}

void kui_end_hotkey_capture(LauncherModel* m) {
  if (m) cap(m).hotkey = 0;
}
void kui_end_camera_capture(LauncherModel* m) {
  if (m) cap(m).camera = 0;
}

void kui_store_captured_key(LauncherModel* m, int code) {
  if (!m) return;
  KuiCaptureFields& c = cap(m);
  if (c.assist) {
    if (c.target < 0 || c.target >= 16 || m->ui.assist_keys_locked || (m->ui.key_locked_bits >> c.target) & 1) return;
    m->ui.assist_keys[c.target] = code;
    return;
  }
  if (c.target >= 0 && c.target < 24)
    m->settings.words[KUI_WORD_HOST_KEYS + 24 * m->selected_player + c.target] = code;
}

void kui_store_captured_button(LauncherModel* m, int code) {
  if (!m || !cap(m).pad) return;
  KuiCaptureFields& c = cap(m);
  if (c.assist) {
    if (c.target < 0 || c.target >= 16) return;
    bool locked = m->ui.assist_keys_locked || (m->ui.key_locked_bits >> c.target) & 1;
    m->ui.assist_pads[c.target] = code == 0 && locked ? -1 : code;
    return;
  }
  if (c.target >= 0 && c.target < 24)
    m->settings.words[KUI_WORD_HOST_PADS + 24 * m->selected_player + c.target] = code;
}

int kui_assist_button_code(const LauncherModel* m, int action, int button) {
  if (button >= 32) return 0;
  if (m && action == m->ui.combination_action) return (1 << button) + 1000;
  return button + 1;
}

void kui_map_all_next(LauncherModel* m) {
  static const int kOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  if (!m || !cap(m).map_all) return;
  KuiCaptureFields& c = cap(m);
  if (++c.map_position >= 24) {
    kui_cancel_capture(m);
    return;
  }
  int control = kOrder[c.map_position];
  int pos = c.map_position;
  bool pad = kui_input_source(&m->input, m->selected_player) == 2 &&
             kui_player_device_id(&m->input, m->selected_player)[0];
  kui_begin_binding_capture(m, control, 0);
  c.map_all = 1;
  c.map_position = pos;
  c.pad = pad;
  c.wait_release = pad;
}

int kui_player_gamepad_id(const LauncherModel* m) {
  if (!m) return 0;
  int p = m->selected_player;
  if (p < 0 || p >= KUI_PLAYERS) return 0;
  int current = m->input.player_gamepad_instance[p];
  if (current != 0) return current + 1;
  if (kui_input_source(&m->input, p) != 2) return 0;
  int remembered = m->settings.words[KUI_WORD_INSTANCE + p];
  if (remembered != 0)
    for (const KuiGamepadRow& r : g_pads)
      if (static_cast<int>(r.instance) + 1 == remembered) return remembered;
  const char* guid = kui_player_device_id(&m->input, p);
  if (guid[0])
    for (const KuiGamepadRow& r : g_pads)
      if (!strcmp(r.guid, guid)) return static_cast<int>(r.instance) + 1;
  return 0;
}

bool kui_capture_handle_event(LauncherModel* m, const SDL_Event* e) {
  if (!m || !e) return false;
  KuiCaptureFields& c = cap(m);
  if (!c.active && !c.hotkey && !c.camera) return false;
  if (e->type == SDL_EVENT_KEY_DOWN) {
    if (e->key.key == SDLK_ESCAPE) {
      kui_cancel_capture(m);
      kui_end_hotkey_capture(m);
      kui_end_camera_capture(m);
      return true;
    }
    if (e->key.key == SDLK_BACKSPACE && !e->key.repeat) {
      if (c.camera) {
        kui_nes_camera_key_set(&m->input, static_cast<int>(c.camera_index), 0);
        kui_end_camera_capture(m);
        return true;
      }
      if (c.hotkey) {
        kui_host_hotkey_set(&m->input, c.hotkey_index, 0, 0);
        kui_end_hotkey_capture(m);
        return true;
      }
      if (!c.active) return true;
      if (c.pad) {
        if (c.assist || managed(m))
          kui_store_captured_button(m, 0);
        else
          kui_gba_pad_bind_set(&m->input, player(m), c.target, c.slot, 0, 0, 0);
      } else if (c.assist || managed(m)) {
        kui_store_captured_key(m, 0);
        if (c.assist) kui_hotkey_set_key(&m->input, c.target, 0);
      } else if (two_slot(m)) {
        if (is(m, "n64"))
          kui_n64_bind_set(&m->input, player(m), c.target, c.slot, 0, -1);
        else
          kui_input_bind_key(&m->input, player(m), c.target, c.slot, 0);
      } else {
        kui_input_bind_captured_key(&m->input, player(m), c.target, 0);
      }
      finish(m);
      return true;
    }
    if (c.camera) {
      kui_nes_camera_key_set(&m->input, static_cast<int>(c.camera_index), e->key.scancode);
      kui_end_camera_capture(m);
      return true;
    }
    if (c.hotkey && !c.active) {
      if (e->key.scancode >= 224 && e->key.scancode <= 231) return true;
      kui_host_hotkey_set(&m->input, c.hotkey_index, e->key.key, e->key.mod);
      kui_end_hotkey_capture(m);
      return true;
    }
  }
  if (!c.active) return true;  // a camera or hotkey capture swallows everything else
  if (!c.pad)
    key_capture(m, e);
  else if (c.assist)
    assist_pad(m, e);
  else
    player_pad(m, e);
  return true;
}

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

const char* kui_key_label(int code) {
  if (code <= 0) return "(unbound)";
  static const char* const kMouse[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
  if (code >= 513 && code <= 517) return kMouse[code - 513];
  const char* n = code < SDL_SCANCODE_COUNT ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : nullptr;
  return n && *n ? n : "(unbound)";
}

namespace {
void stop_listening() { kui_binding_field_capture = BindingFieldCapture(); }

std::string part_caption(const std::string& p) {
  if (p.empty() || p == "none") return "Add...";
  if (p == "wheel:up") return "Wheel up";
  if (p == "wheel:down") return "Wheel down";
  auto number = [&](size_t at, int lo, int hi, int* out) {
    if (p.size() <= at) return false;
    char* end = nullptr;
    long v = strtol(p.c_str() + at, &end, 10);
    if (*end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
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

bool draw_key_binding_field(const KestrelLauncherCModOption& option, char* out, size_t out_size) {
  BindingFieldCapture& cap_rec = kui_binding_field_capture;
  int frame = ImGui::GetFrameCount();
  if (cap_rec.listening && (frame > cap_rec.last_frame + 1 || !SDL_GetKeyboardFocus())) stop_listening();
  ImGuiID id = ImGui::GetID("##binding");
  std::string parts[3] = {"none", "none", "none"};
  {
    std::string v = option.value;
    size_t start = 0;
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
  std::string v = parts[0];
  if (parts[1] != "none" || parts[2] != "none") v += "," + parts[1];
  if (parts[2] != "none") v += "," + parts[2];
  kui_copy_str(out, out_size, v.c_str());
  return true;
}

bool kui_binding_field_event(const SDL_Event* e) {
  BindingFieldCapture& c = kui_binding_field_capture;
  if (!c.listening || !e) return false;
  switch (e->type) {
    case SDL_EVENT_KEY_DOWN:
      if (e->key.repeat) return true;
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
      float y = e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e->wheel.y : e->wheel.y;
      if (e->wheel.y != 0 && c.wheel_allowed) c.captured = y > 0 ? "wheel:up" : "wheel:down";
      return true;
    }
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      return true;
    default:
      return false;
  }
}
