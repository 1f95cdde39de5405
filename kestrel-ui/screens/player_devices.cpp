#include "kestrel-ui/screens/player_devices.h"

#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

namespace {
bool is(const LauncherModel* m, const char* id) {
  return m && m->row && m->row->platform_id && !strcmp(m->row->platform_id, id);
}

void assign(LauncherModel* m, int p, int source, const DeviceChoiceEntry* e) {
  kui_assign_input_source(&m->input, p + 1, source, e ? static_cast<uint32_t>(e->instance) : 0, e ? e->name : nullptr,
                          e ? e->id : nullptr);
}
}  // namespace

int kui_device_choice_entries(const LauncherModel* m, DeviceChoiceEntry* out, int capacity) {
  int count = 0, n = 0;
  const KuiGamepadRow* pads = kui_connected_gamepads(&count);
  for (int i = 0; i < count && n < capacity && n < 32; ++i) {
    if (!pads[i].guid[0]) continue;
    int same = 0;
    for (int j = 0; j < i; ++j) same += !strcmp(pads[j].guid, pads[i].guid);
    DeviceChoiceEntry& e = out[n++];
    kui_copy_str(e.id, sizeof e.id, pads[i].guid);
    const char* name = pads[i].name[0] && strcmp(pads[i].name, "Gamepad") ? pads[i].name : "Controller";
    if (same)
      snprintf(e.name, sizeof e.name, "%s (%d)", name, same + 1);
    else
      kui_copy_str(e.name, sizeof e.name, name);
    e.instance = static_cast<int>(pads[i].instance);
    e.connected = true;
  }
  (void)m;
  return n;
}

bool kui_device_held_by(const LauncherModel* m, int j, const DeviceChoiceEntry& e) {
  if (kui_input_source(&m->input, j) != 2) return false;
  int remembered = m->settings.words[KUI_WORD_INSTANCE + j];
  const char* guid = kui_player_device_id(&m->input, j);
  bool guid_match = guid[0] && !strcmp(guid, e.id);
  if (is(m, "snes")) return e.connected ? remembered == e.instance + 1 : guid_match;
  if (e.connected && remembered != 0) return remembered == e.instance + 1;
  return guid_match;
}

void draw_player_device_choice(LauncherModel* m, int p) {
  bool snes = is(m, "snes");
  int source = kui_input_source(&m->input, p);
  if (ImGui::Selectable("None", source == 0)) assign(m, p, 0, nullptr);
  if (ImGui::Selectable("Keyboard", source == 1)) assign(m, p, 1, nullptr);
  DeviceChoiceEntry entries[32];
  int n = kui_device_choice_entries(m, entries, 32);
  if (n == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable("(no gamepad connected)", false);
    ImGui::EndDisabled();
    return;
  }
  int players = kui_player_count(m);
  for (int i = 0; i < n; ++i) {
    const DeviceChoiceEntry& e = entries[i];
    bool held = false;
    for (int j = 0; j < players && !held; ++j) held = j != p && kui_device_held_by(m, j, e);
    bool selected = source == 2 && kui_device_held_by(m, p, e);
    char label[96];
    if (e.connected)
      kui_copy_str(label, sizeof label, e.name);
    else
      snprintf(label, sizeof label, "%s %s", e.name, "(disconnected)");
    bool disabled = held && !(snes && e.connected);
    ImGui::PushID(i);
    ImGui::BeginDisabled(disabled);
    bool clicked = ImGui::Selectable(label, selected);
    ImGui::EndDisabled();
    if (held && !disabled && ImGui::IsItemHovered())
      ImGui::SetTooltip("Move this controller to this player. Its current player will be unassigned.");
    if (clicked && !disabled) {
      assign(m, p, 2, &e);
      if (snes) {
        kui_snes_controller_load(&m->input, p + 1);
        kui_input_refresh_labels(&m->input);
      }
    }
    ImGui::PopID();
  }
}

LauncherTexture kui_pad_textures[3];
LauncherTexture kui_controller_row_textures[12];

void kui_controller_type_apply(LauncherModel* m, int p, int index) {
  int before = kui_port_pointer_device(m, p);
  kui_set_controller_type(m, p, index);
  if (is(m, "psx") && (before || kui_port_pointer_device(m, p))) kui_input_refresh_labels(&m->input);
}

void draw_pad_type_combo(LauncherModel* m, int p, float width) {
  KuiControllerTypeEntry rows[12];
  int n = kui_controller_types(m, p, rows, 12);
  int c = kui_controller_type_index(m, p);
  int shown = n < 12 ? n : 12;
  auto combo = [&] {
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo("##padtype", kui_controller_type_name(m, p))) return;
    for (int i = 0; i < shown; ++i) {
      const char* refusal = kui_controller_type_refusal(m, p, i);
      ImGui::PushID(i);
      ImGui::BeginDisabled(refusal != nullptr);
      if (ImGui::Selectable(rows[i].name, i == c) && !refusal) kui_controller_type_apply(m, p, i);
      if (i == c) ImGui::SetItemDefaultFocus();
      ImGui::EndDisabled();
      kui_item_tooltip(rows[i].help, refusal);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  };
  if (n > 1) {
    combo();
    return;
  }
  if (m->host.game_controller_row_count > 0 && c == 0 && n == 1) {
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, ImGui::GetFrameHeight()));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + ImGui::GetStyle().FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), rows[0].name);
    kui_item_tooltip(rows[0].help, nullptr);
    return;
  }
  ImGui::BeginDisabled();
  combo();
  ImGui::EndDisabled();
  if (c >= 0 && c < shown) kui_item_tooltip(rows[c].help, nullptr);
}

const LauncherTexture* kui_player_device_image(const LauncherModel* m, int p) {
  const KuiGameControllerRow* rows = m->host.game_controller_rows;
  for (int i = 0; rows && i < m->host.game_controller_row_count && i < 12; ++i)
    if ((rows[i].player_mask >> p & 1) && rows[i].type_id == m->settings.f.ControllerTypeP[p] &&
        kui_controller_row_textures[i].name)
      return &kui_controller_row_textures[i];
  if (m->row && m->row->pad_art_analog) {
    bool keyboard = kui_input_source(&m->input, p) == 1;
    if (keyboard && m->row->controller_type_count == 0) return &kui_pad_textures[2];
    return m->settings.f.ControllerTypeP[p] == 2 ? &kui_pad_textures[2] : &kui_pad_textures[1];
  }
  return &kui_pad_textures[0];
}
