#include "kestrel-ui/screens/binding_tables.h"

#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/keyboard_profiles.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/controller_page.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/hotkeys_page.h"
#include "kestrel-ui/screens/keyboard_profiles_screen.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kSnesLayout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

struct TraitRow {
  const char* id;
  int slots;
  bool pad;
};
// Slots per control and pad bindings of the rows the binding screens serve.
constexpr TraitRow kTraits[] = {
    {"saturn", 0, false}, {"smsgg", 1, true},    {"3do", 0, false},   {"cdi", 1, true},      {"vb", 1, true},
    {"xbox", 0, false},   {"dreamcast", 0, false}, {"3ds", 0, false}, {"wii", 1, true},      {"gamecube", 0, false},
    {"nds", 0, false},    {"gbc", 2, false},     {"gb", 2, false},    {"genesis", 1, true},  {"nes", 0, false},
    {"n64", 1, true},     {"gba", 1, true},      {"psvita", 1, false}, {"psp", 0, false},    {"ps2", 1, false},
    {"psx", 2, false},    {"snes", 1, true},
};

KuiAutoMapState g_auto{-1, -1};
int (*g_idle)(uint32_t) = nullptr;

bool gamepad_idle(uint32_t id) { return g_idle ? g_idle(id) != 0 : kui_gamepad_is_idle(id) != 0; }

bool platform_is(const LauncherModel* m, const char* id) {
  return m->row && m->row->platform_id && strcmp(m->row->platform_id, id) == 0;
}

void stop_auto_map() { g_auto = KuiAutoMapState{-1, -1}; }

struct Form {
  int player;
  bool managed;
  bool pad_mode;
  bool two_slots;
  int slots;
  int count;
};

bool listening(const LauncherModel* m, int control, int slot, bool pad) {
  return m->capture_active && !m->capture_assist && m->capture_target == control &&
         (m->capture_alt_slot ? 1 : 0) == slot && m->capture_pad == pad;
}

std::string cached(const char (&labels)[KUI_PLAYERS][KUI_LABEL_CONTROLS][KUI_LABEL_TEXT], int p, int c) {
  if (c < 0 || c >= KUI_LABEL_CONTROLS) return std::string();
  return kui_fixed_text(labels[p][c]);
}

bool slot_button(const LauncherTheme& t, const std::string& label, bool listen, const char* listen_text, float w) {
  if (listen) ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.accent));
  std::string text = (listen ? std::string(listen_text) : label) + "##slot";
  bool pressed = ImGui::Button(text.c_str(), ImVec2(w, 0));
  if (listen) ImGui::PopStyleColor();
  return pressed;
}

void draw_cell(LauncherModel* m, const LauncherTheme& t, const Form& f, int control, float name_col, float bw) {
  ImGui::PushID(control);
  kui_text_at_column(kui_binding_name(m, control), t.text_muted, name_col, 6);
  const int p = f.player;
  const int shown = f.two_slots ? 2 : 1;
  for (int k = 0; k < shown; ++k) {
    if (k) ImGui::SameLine(0, 6);
    ImGui::PushID(k);
    if (f.slots > 1) {
      std::string label = cached(k ? m->input.alt_key_labels : m->input.key_labels, p, control);
      if (slot_button(t, label, listening(m, control, k, false), "[ press a key... ]", bw))
        kui_begin_binding_capture(m, control, k);
    } else if (f.pad_mode) {
      std::string label;
      if (f.managed) {
        char buf[48];
        int code = control < 24 ? m->settings.f.PadBindings[p][control] : 0;
        kui_pad_binding_label(code, buf, sizeof buf);
        label = kui_fixed_text(buf);
      } else {
        label = cached(k ? m->input.alt_pad_labels : m->input.pad_labels, p, control);
      }
      if (label.empty()) label = "(unbound)";
      if (slot_button(t, label, listening(m, control, k, true), "[ press a button... ]", bw)) {
        kui_capture_pad_binding(m, control);
        m->capture_alt_slot = k == 1;
      }
      if (f.two_slots && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s binding. Both inputs can be used independently.", k ? "Alternate" : "Primary");
    } else {
      std::string label = f.managed ? kui_fixed_text(kui_key_label(control < 24 ? m->settings.f.KeyBindings[p][control]
                                                                                 : 0), 64)
                                    : cached(m->input.key_labels, p, control);
      // Mouse buttons can always be bound in this program's captures.
      if (slot_button(t, label, listening(m, control, 0, false), "Press key or click", bw))
        kui_capture_key_binding(m, control);
    }
    ImGui::PopID();
  }
  ImGui::PopID();
}

// The control the auto map captures at a step.
int auto_map_control(const LauncherModel* m, int count, int step) {
  KuiBindingTraits tr = kui_binding_traits(m->row);
  bool table = tr.layout && tr.columns > 0 && tr.rows > 0 && tr.columns * tr.rows == count;
  return table ? tr.layout[step] : step;
}

}  // namespace

KuiBindingTraits kui_binding_traits(const KuiPlatformRow* row) {
  KuiBindingTraits t{1, false, nullptr, 0, 0};
  const char* id = row ? row->platform_id : nullptr;
  if (!id) return t;
  for (const TraitRow& r : kTraits)
    if (strcmp(r.id, id) == 0) {
      t.slots = r.slots;
      t.pad_bindings = r.pad;
    }
  if (strcmp(id, "snes") == 0) {
    t.layout = kSnesLayout;
    t.columns = 3;
    t.rows = 4;
  }
  return t;
}

int kui_binding_cell_control(const KuiPlatformRow* row, int count, int cell) {
  KuiBindingTraits t = kui_binding_traits(row);
  if (t.layout && t.columns > 0 && t.rows > 0 && t.columns * t.rows == count && cell >= 0 && cell < count)
    return t.layout[cell / t.columns + (cell % t.columns) * t.rows];
  return cell;
}

KuiAutoMapState kui_auto_map_state() { return g_auto; }
void kui_auto_map_reset() { stop_auto_map(); }
void kui_set_gamepad_idle_query(int (*idle)(uint32_t)) { g_idle = idle; }

void draw_kb_load_file_button(LauncherModel* m, int player) {
  if (!m) return;
  ImGui::SameLine();
  float x = ImGui::GetWindowContentRegionMax().x - 140;
  if (x < ImGui::GetCursorPosX())
    ImGui::NewLine();
  else
    ImGui::SetCursorPosX(x);
  if (ImGui::Button("Load from file", ImVec2(140, 0)))
    kui_pick_open_file(m, "Load keyboard profile", {"*.ini"}, "Keybinds profile (*.ini)", [m, player](const char* path) {
      if (path && *path) kui_keyboard_profile_import_done(m, player, path);
    });
}

void draw_binding_section(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  if (kui_begin_section("cfg_binds", false, false, 0)) {
    if (platform_is(m, "ps2"))
      ImGui::TextWrapped("Escape opens settings. While rebinding, Escape cancels and Backspace clears the binding.");
    Form f{};
    f.player = std::clamp(m->selected_player, 0, KUI_PLAYERS - 1);
    const int p = f.player;
    const bool gamepad = kui_input_source(&m->input, p) == 2;
    KuiBindingTraits tr = kui_binding_traits(m->row);
    f.managed = m->input.host_managed_input && !platform_is(m, "psx");
    const char* heading;
    if (f.managed) {
      f.slots = 1;
      f.pad_mode = gamepad;
      heading = "INPUT BINDINGS - PLAYER %d";
    } else {
      kui_input_refresh_labels(&m->input);
      f.slots = std::max(1, tr.slots);
      f.pad_mode = tr.pad_bindings && gamepad;
      heading = tr.pad_bindings ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d";
    }
    char title[64];
    snprintf(title, sizeof title, heading, p + 1);
    ImGui::TextColored(kui_vec4(t.accent2), "%s", title);
    ImGui::Spacing();
    f.count = kui_binding_count(m, p);
    float widest = 0;
    for (int i = 0; i < f.count; ++i) widest = std::max(widest, ImGui::CalcTextSize(kui_binding_name(m, i)).x);
    const float name_col = std::max(70.0f, widest + 20);
    f.two_slots = f.slots > 1 || (f.pad_mode && platform_is(m, "gba") && !f.managed);
    const float cell = f.two_slots ? name_col + 118 + 6 + 118 + 16 : name_col + 160 + 16;
    const float bw = f.two_slots ? 118 : 160;
    bool table = tr.layout && tr.columns > 0 && tr.rows > 0 && tr.columns * tr.rows == f.count;
    int columns = table ? tr.columns : std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / cell), 1, 4);
    if (f.count > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
      for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
      for (int i = 0; i < f.count; ++i) {
        ImGui::TableNextColumn();
        draw_cell(m, t, f, kui_binding_cell_control(m->row, f.count, i), name_col, bw);
      }
      ImGui::EndTable();
    }
    ImGui::Spacing();

    // Auto map: one capture per frame at most, while this section is drawn.
    const int N = table ? tr.columns * tr.rows : f.count;
    const int32_t instance = m->input.player_gamepad_instance[p];
    const bool pad_bound = instance > 0;
    bool active = g_auto.step >= 0 && g_auto.player == p;
    if (active) {
      if (ImGui::IsKeyPressed(ImGuiKey_Escape, true)) {
        stop_auto_map();
      } else if (!m->capture_active && (!f.pad_mode || !pad_bound || gamepad_idle(static_cast<uint32_t>(instance)))) {
        if (g_auto.step < N) {
          int control = auto_map_control(m, f.count, g_auto.step);
          if (f.pad_mode)
            kui_capture_pad_binding(m, control);
          else
            kui_capture_key_binding(m, control);
          ++g_auto.step;
        } else {
          stop_auto_map();
        }
      }
      if (ImGui::Button("Cancel Auto Map")) stop_auto_map();
    } else if (ImGui::Button("Auto Map All")) {
      g_auto = KuiAutoMapState{0, p};
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) {
      if (f.managed)
        kui_reset_player_bindings(m, p);
      else
        kui_input_reset_player(&m->input, p + 1);
    }
    const bool profiles = !f.pad_mode && kui_keyboard_profiles_offered(&m->input, p + 1);
    if (profiles) {
      draw_keyboard_profiles(m, t, p);
      draw_kb_load_file_button(m, p);
    }
    active = g_auto.step >= 0 && g_auto.player == p;
    if (active) {
      if (f.pad_mode && pad_bound && !m->capture_active && !gamepad_idle(static_cast<uint32_t>(instance))) {
        ImGui::TextColored(kui_vec4(t.warn), "Auto Map - release the controller to continue");
      } else {
        int number = g_auto.step;
        int control = number >= 1 && number <= N ? auto_map_control(m, f.count, number - 1) : 0;
        ImGui::TextColored(kui_vec4(t.accent), "Auto Map %d/%d - press %s%s", number, N, kui_binding_name(m, control),
                           f.pad_mode ? " on the controller" : "");
      }
    } else if (m->capture_active) {
      ImGui::TextColored(kui_vec4(t.warn), "Listening... (Esc cancels, Backspace unbinds)");
    }
    if (profiles) kui_load_keyboard_profile_result(t);
  }
  ImGui::EndChild();
}
