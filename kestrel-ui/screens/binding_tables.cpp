/*
 * Draws the selected player's controls as buttons that start a key or pad capture, and can run a
 * sequence that captures them one after another. On each frame draw_binding_section clamps the
 * player, then either hands over to draw_psx_form or fills a Form that draw_cell reads for every
 * control. A started capture lives in the LauncherModel, and listening() reads it back on later
 * frames to mark the waiting button. The sequence keeps its progress in g_auto and moves on only
 * while its own player's section is drawn. Labels come from caches in m->input, which have to be
 * refreshed before they are read.
 */
#include "kestrel-ui/screens/binding_tables.h"

#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/input/input_model.h"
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

// Layout tables list the controls column by column.
constexpr int32_t kSnesLayout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// D-pad, A and B; Z, Start and the stick; the C buttons, L and R.
constexpr int32_t kN64Layout[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// A row without a layout keeps the null pointer and zero sizes, which the lookups take as plain
// reading order. A layout must hold columns * rows entries, since it is indexed up to that
// product.
struct TraitRow {
  const char* id;
  // Zero is allowed; draw_binding_section raises it to one before drawing.
  int slots;
  bool pad;
  const int32_t* layout = nullptr;
  int columns = 0, rows = 0;
};
// Slots per control, pad bindings and the layout of the rows the binding
// screens serve.
constexpr TraitRow kTraits[] = {
    {"saturn", 0, false}, {"smsgg", 1, true},    {"3do", 0, false},   {"cdi", 1, true},      {"vb", 1, true},
    {"xbox", 0, false},   {"dreamcast", 0, false}, {"3ds", 0, false}, {"wii", 1, true},      {"gamecube", 0, false},
    {"nds", 0, false},    {"gbc", 2, false},     {"gb", 2, false},    {"genesis", 1, true},  {"nes", 0, false},
    {"n64", 1, true, kN64Layout, 3, 6}, {"gba", 1, true}, {"psvita", 1, false}, {"psp", 0, false},
    {"ps2", 1, false},    {"psx", 2, false},     {"snes", 1, true, kSnesLayout, 3, 4},
};

// There is one sequence for all players: step is the index of the next control to capture, and
// player is its owner. Starting it for another player replaces the run in progress.
KuiAutoMapState g_auto{-1, -1};
int (*g_idle)(uint32_t) = nullptr;

bool gamepad_idle(uint32_t id) { return g_idle ? g_idle(id) != 0 : kui_gamepad_is_idle(id) != 0; }

bool platform_is(const LauncherModel* m, const char* id) {
  return m->row && m->row->platform_id && strcmp(m->row->platform_id, id) == 0;
}

void stop_auto_map() { g_auto = KuiAutoMapState{-1, -1}; }

// What the general form decides once per frame and draw_cell then reads for each control. With
// slots above 1 a cell shows keys whatever pad_mode says; two_slots can also be set while slots is
// 1, for the gba pad buttons.
struct Form {
  int player;
  bool managed;
  bool pad_mode;
  bool two_slots;
  int slots;
  int count;
};

// A capture for a control of the player (not a shortcut's) that targets this
// control; slot and kind (0 key, 1 pad) must match unless given as -1.
constexpr int kAny = -1;
// The target alone is not enough, because one control can wait for a key or a pad input and in
// either slot. Slot 1 with kind kAny matches an alternate capture of both kinds, while slot kAny
// with kind 0 matches key captures in both slots.
bool listening(const LauncherModel* m, int control, int slot, int pad) {
  return m->capture_active && !m->capture_assist && m->capture_target == control &&
         (slot == kAny || (m->capture_alt_slot ? 1 : 0) == slot) && (pad == kAny || (m->capture_pad ? 1 : 0) == pad);
}

// A control outside the cached range gives an empty string. The player is used as an index
// directly, so callers must pass one within 0..KUI_PLAYERS-1, as the clamp in draw_binding_section
// provides.
std::string cached(const char (&labels)[KUI_PLAYERS][KUI_LABEL_CONTROLS][KUI_LABEL_TEXT], int p, int c) {
  if (c < 0 || c >= KUI_LABEL_CONTROLS) return std::string();
  return kui_fixed_text(labels[p][c]);
}

// ImGui does not draw the ##slot suffix, but it gives the button a non-empty id even when the
// label is empty. The colour is pushed and popped under the same flag, which keeps the style stack
// balanced.
bool slot_button(const LauncherTheme& t, const std::string& label, bool listen, const char* listen_text, float w) {
  if (listen) ImGui::PushStyleColor(ImGuiCol_Text, kui_vec4(t.accent));
  std::string text = (listen ? std::string(listen_text) : label) + "##slot";
  bool pressed = ImGui::Button(text.c_str(), ImVec2(w, 0));
  if (listen) ImGui::PopStyleColor();
  return pressed;
}

// Chooses between three kinds of button: cached key labels when there are several slots, pad
// bindings in pad mode, and otherwise a single key. Managed input takes its labels from the
// settings, the rest from the label caches.
void draw_cell(LauncherModel* m, const LauncherTheme& t, const Form& f, int control, float name_col, float bw) {
  ImGui::PushID(control);
  kui_text_at_column(kui_binding_name(m, control), t.text_muted, name_col, 6);
  const int p = f.player;
  const int shown = f.two_slots ? 2 : 1;
  for (int k = 0; k < shown; ++k) {
    if (k) ImGui::SameLine(0, 6);
    // Ids nest as control, then slot, so buttons with equal text stay distinct, such as two
    // controls that both read (unbound).
    ImGui::PushID(k);
    if (f.slots > 1) {
      std::string label = cached(k ? m->input.alt_key_labels : m->input.key_labels, p, control);
      if (slot_button(t, label, listening(m, control, k, kAny), "[ press a key... ]", bw))
        kui_begin_binding_capture(m, control, k);
    } else if (f.pad_mode) {
      std::string label;
      if (f.managed) {
        char buf[48];
        // The settings array is read only for controls below 24; a higher one shows the label of
        // code 0.
        int code = control < 24 ? m->settings.f.PadBindings[p][control] : 0;
        kui_pad_binding_label(code, buf, sizeof buf);
        label = kui_fixed_text(buf);
      } else {
        label = cached(k ? m->input.alt_pad_labels : m->input.pad_labels, p, control);
      }
      if (label.empty()) label = "(unbound)";
      if (slot_button(t, label, listening(m, control, k, 1), "[ press a button... ]", bw)) {
        kui_capture_pad_binding(m, control);
        // Set after the capture has been started, so that listening() marks the alternate button
        // and not the primary one from the next frame on.
        m->capture_alt_slot = k == 1;
      }
      if (f.two_slots && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s binding. Both inputs can be used independently.", k ? "Alternate" : "Primary");
    } else {
      std::string label = f.managed ? kui_fixed_text(kui_key_label(control < 24 ? m->settings.f.KeyBindings[p][control]
                                                                                 : 0), 64)
                                    : cached(m->input.key_labels, p, control);
      const char* asking = m->host.mouse_bindings_allowed ? "Press key or click" : "[ press a key... ]";
      if (slot_button(t, label, listening(m, control, kAny, 0), asking, bw))
        kui_capture_key_binding(m, control);
    }
    ImGui::PopID();
  }
  ImGui::PopID();
}

// The control the auto map captures at a step.
int auto_map_control(const LauncherModel* m, int count, int step) {
  // Steps follow the layout as stored, down each column, while table cells run across. On n64 step
  // 1 captures layout[1], control 5, although the second cell of the top line shows control 2.
  // Without a fitting layout the step itself is the control.
  KuiBindingTraits tr = kui_binding_traits(m->row);
  bool table = tr.layout && tr.columns > 0 && tr.rows > 0 && tr.columns * tr.rows == count;
  return table ? tr.layout[step] : step;
}


// The PS1 tables: three columns of eight in the PS1 order.
constexpr int kPsxColumns[3][8] = {{0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23},
                                   {8, 9, 10, 11, 14, 15, 12, 13}};
// ImGui time until which the saved notice stays up, 2.5 seconds after the press. It is shared by
// all players, and the initial zero keeps the notice hidden.
double g_psx_saved_until = 0;

int psx_cell_control(int cell) { return kPsxColumns[cell % 3][cell / 3]; }

// The question mark covers every control outside 0..23, so the prompts can pass capture_target
// without testing it.
const char* psx_name(const LauncherModel* m, int control) {
  return control >= 0 && control <= 23 ? kui_binding_name(m, control) : "?";
}

// The player's bound gamepad: its instance id, or else the stored gamepad
// index (instance + 1); 0 none.
uint32_t bound_gamepad(const LauncherModel* m, int p) {
  int32_t instance = m->input.player_gamepad_instance[p];
  if (instance > 0) return static_cast<uint32_t>(instance);
  // The stored 3 stands for gamepad 2, while 0 and 1 both count as no gamepad.
  int32_t index = m->settings.words[KUI_WORD_INSTANCE + p];
  return index > 1 ? static_cast<uint32_t>(index - 1) : 0;
}

// A player without a bound gamepad is not busy, so a capture does not wait for a release that
// could never come.
bool pad_busy(const LauncherModel* m, int p) {
  uint32_t pad = bound_gamepad(m, p);
  return pad != 0 && !gamepad_idle(pad);
}

// Has to run after the capture was started, as it does nothing unless capture_active is set. The
// flag records that a button was still held at that moment and switches the prompts to their
// release text.
void release_check(LauncherModel* m, int p) {
  if (m->capture_active && pad_busy(m, p)) m->ui.capture_wait_release = 1;
}

// An empty cache entry and the literal text (unbound) both mean that there is no binding.
bool bound_label(const std::string& s) { return !s.empty() && s != "(unbound)"; }

// The other controls and slots that carry the label, joined within 160 characters.
std::string also_bound(const LauncherModel* m, int p, int control, int slot, const std::string& label) {
  // Only the slot asked about is skipped, so a control that holds the label in both slots is
  // listed as well. The list ends at the first name that would take it past 160 characters;
  // shorter names after that are not tried.
  std::string out;
  for (int c = 0; c < 24; ++c)
    for (int k = 0; k < 2; ++k) {
      if (c == control && k == slot) continue;
      if (cached(k ? m->input.alt_key_labels : m->input.key_labels, p, c) != label) continue;
      std::string name = psx_name(m, c);
      std::string next = out.empty() ? name : out + ", " + name;
      if (next.size() > 160) return out;
      out = next;
    }
  return out;
}

// The asking slot is counted too, so a result above 1 means the label is shared. An empty label
// would match every unfilled slot, which is why the caller tests bound_label first.
int label_uses(const LauncherModel* m, int p, const std::string& label) {
  int n = 0;
  for (int c = 0; c < 24; ++c)
    for (int k = 0; k < 2; ++k)
      if (cached(k ? m->input.alt_key_labels : m->input.key_labels, p, c) == label) ++n;
  return n;
}

// Draws one pad button per control, then the buttons that act on the whole player, then the
// capture prompt. The reset and save calls are given p + 1 while the label caches are indexed with
// p, and the two must not be mixed.
void draw_psx_pad_table(LauncherModel* m, const LauncherTheme& t, int p, float name_col) {
  char title[64];
  snprintf(title, sizeof title, "GAMEPAD BINDINGS - PLAYER %d", p + 1);
  ImGui::TextColored(kui_vec4(t.accent2), "%s", title);
  ImGui::Spacing();
  if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, name_col + 140 + 16);
    for (int i = 0; i < 24; ++i) {
      ImGui::TableNextColumn();
      int control = psx_cell_control(i);
      ImGui::PushID(control);
      kui_text_at_column(psx_name(m, control), t.text_muted, name_col, 6);
      bool listen = listening(m, control, kAny, 1);
      std::string label = cached(m->input.pad_labels, p, control);
      if (label.empty()) label = "(unbound)";
      const char* listen_text = m->ui.capture_wait_release ? "[ release button... ]" : "[ press a button... ]";
      if (slot_button(t, label, listen, listen_text, 140)) {
        // Picking a single control drops the Map All flag and any earlier release wait before the
        // new capture begins; release_check then sets the wait again if the pad is held right now.
        m->map_all_active = false;
        m->ui.capture_wait_release = 0;
        kui_capture_pad_binding(m, control);
        release_check(m, p);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button("Map All Bindings")) {
    kui_map_all_bindings(m);
    release_check(m, p);
  }
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) kui_input_reset_player(&m->input, p + 1);
  ImGui::SameLine();
  float x = ImGui::GetWindowContentRegionMax().x - 120;
  // The button is moved only to the right. In a narrow window the cursor is already past x, and
  // the button then simply follows the one before it.
  if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
  if (ImGui::Button("Save Profile", ImVec2(120, 0))) {
    kui_psx_gamepad_register_named(&m->input, p + 1);
    g_psx_saved_until = ImGui::GetTime() + 2.5;
  }
  if (m->capture_active && m->capture_pad && !m->capture_assist) {
    const char* tail = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    if (m->ui.capture_wait_release)
      ImGui::TextColored(kui_vec4(t.warn), "Release Button (Esc cancels, Backspace unbinds)%s", tail);
    else
      ImGui::TextColored(kui_vec4(t.warn), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                         psx_name(m, m->capture_target), tail);
  }
  if (ImGui::GetTime() < g_psx_saved_until) ImGui::TextColored(kui_vec4(t.accent2), "Input Profile Saved!");
}

// Text and colour of every button are worked out anew on each frame from the label cache, so a
// finished capture, a clear or a reset needs no further step here to become visible.
void draw_psx_key_table(LauncherModel* m, const LauncherTheme& t, int p, float name_col) {
  char title[64];
  snprintf(title, sizeof title, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
  ImGui::TextColored(kui_vec4(t.accent2), "%s", title);
  ImGui::SameLine();
  ImGui::TextColored(kui_vec4(t.text_muted), "%s",
                     "  (click to rebind, right-click to clear; yellow = bound more than once)");
  ImGui::Spacing();
  if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    // The column holds the name, two buttons of 112, the gap of 6 between them and 16 to spare;
    // changing the button width means changing the 224 here as well.
    for (int c = 0; c < 3; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, name_col + 224 + 6 + 16);
    for (int i = 0; i < 24; ++i) {
      ImGui::TableNextColumn();
      int control = psx_cell_control(i);
      ImGui::PushID(control);
      kui_text_at_column(psx_name(m, control), t.text_muted, name_col, 6);
      const std::string primary = cached(m->input.key_labels, p, control);
      for (int k = 0; k < 2; ++k) {
        if (k) ImGui::SameLine(0, 6);
        ImGui::PushID(k);
        std::string label = cached(k ? m->input.alt_key_labels : m->input.key_labels, p, control);
        const bool listen = listening(m, control, k, 0);
        std::string shown = label;
        bool muted_text = false;
        if (k == 0 && !bound_label(label)) shown = "(unbound)";
        // An empty alternate depends on the primary: next to a bound primary it reads (unbound),
        // next to an unbound one it is only a dash. An alternate stored as (unbound) is a dash in
        // both cases. The text is muted each time.
        if (k == 1 && (label == "(unbound)" || (label.empty() && !bound_label(primary)))) {
          shown = "-";
          muted_text = true;
        } else if (k == 1 && label.empty()) {
          shown = "(unbound)";
          muted_text = true;
        }
        const bool bound = bound_label(label);
        // Judged by the stored label and not the shown text, so placeholders such as the dash
        // never count as duplicates.
        const bool twice = bound && label_uses(m, p, label) > 1;
        // Listening comes before the duplicate warning, and the warning before the muted colour.
        ImVec4 colour = listen ? kui_vec4(t.accent) : twice ? kui_vec4(t.warn) : muted_text ? kui_vec4(t.text_muted)
                                                                                              : ImGui::GetStyleColorVec4(ImGuiCol_Text);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        bool pressed = ImGui::Button(((listen ? std::string("[ press... ]") : shown) + "##slot").c_str(), ImVec2(112, 0));
        ImGui::PopStyleColor();
        if (pressed) {
          m->map_all_active = false;
          kui_begin_binding_capture(m, control, k);
        }
        // Binding key 0 clears the slot. This is held back while a capture runs, because a mouse
        // button may then be the very input being bound.
        if (ImGui::IsItemHovered() && bound && !m->capture_active && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
          kui_input_bind_key(&m->input, p + 1, control, k, 0);
        if (ImGui::IsItemHovered() && !listen) {
          const char* which = k ? "Alternate" : "Primary";
          if (twice)
            ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to "
                              "clear",
                              which, shown.c_str(), also_bound(m, p, control, k, label).c_str());
          else
            ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", which,
                              shown.c_str());
        }
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::Spacing();
  if (ImGui::Button("Map All Bindings")) kui_map_all_bindings(m);
  ImGui::SameLine();
  if (ImGui::Button("Reset to Defaults")) kui_input_reset_player(&m->input, p + 1);
  draw_keyboard_profiles(m, t, p);
  // Must directly follow the profile widgets, because it continues their line with SameLine.
  draw_kb_load_file_button(m, p);
  if (m->capture_active && !m->capture_pad && !m->capture_assist)
    ImGui::TextColored(kui_vec4(t.warn), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                       m->capture_alt_slot ? "an alternate key / mouse button" : "a key", psx_name(m, m->capture_target),
                       m->map_all_active ? " \xE2\x80\x94 Map All" : "");
  kui_load_keyboard_profile_result(t);
}

void draw_psx_form(LauncherModel* m, const LauncherTheme& t, int p) {
  // Both tables read the cached labels, so the refresh comes before either is drawn.
  kui_input_refresh_labels(&m->input);
  float widest = 0;
  for (int c = 0; c < 24; ++c) widest = std::max(widest, ImGui::CalcTextSize(psx_name(m, c)).x);
  // The name column is never narrower than 90: a widest name of 60 still gives 90, one of 100
  // gives 120.
  const float name_col = std::max(90.0f, widest + 20);
  // Source 2 is the gamepad. A player set to it without a device id gets the keyboard table.
  const bool pad = kui_input_source(&m->input, p) == 2 &&
                   !kui_fixed_text(kui_player_device_id(&m->input, p), 40).empty();
  if (pad)
    draw_psx_pad_table(m, t, p, name_col);
  else
    draw_psx_key_table(m, t, p, name_col);
}

}  // namespace

// A null row, a null id and an id not in kTraits all give one slot, no pad bindings and no layout,
// so callers need no test for an unknown platform. The layout pointer refers to static data and is
// not to be freed.
KuiBindingTraits kui_binding_traits(const KuiPlatformRow* row) {
  KuiBindingTraits t{1, false, nullptr, 0, 0};
  const char* id = row ? row->platform_id : nullptr;
  if (!id) return t;
  for (const TraitRow& r : kTraits)
    if (strcmp(r.id, id) == 0) t = KuiBindingTraits{r.slots, r.pad, r.layout, r.columns, r.rows};
  return t;
}

// Turns a cell counted across into an index counted down. On snes, with 3 columns of 4, cell 1
// reads layout[0 + 1 * 4], control 4, and cell 3 reads layout[1], control 1. The count and range
// tests keep the index inside the layout; if they fail, the cell number itself is returned.
int kui_binding_cell_control(const KuiPlatformRow* row, int count, int cell) {
  KuiBindingTraits t = kui_binding_traits(row);
  if (t.layout && t.columns > 0 && t.rows > 0 && t.columns * t.rows == count && cell >= 0 && cell < count)
    return t.layout[cell / t.columns + (cell % t.columns) * t.rows];
  return cell;
}

KuiAutoMapState kui_auto_map_state() { return g_auto; }
void kui_auto_map_reset() { stop_auto_map(); }
void kui_auto_map_escape(const LauncherModel* m) {
  // The player is clamped just as in draw_binding_section, so the test is against the one being
  // drawn.
  if (m && g_auto.step >= 0 && g_auto.player == std::clamp(m->selected_player, 0, KUI_PLAYERS - 1)) stop_auto_map();
}
void kui_set_gamepad_idle_query(int (*idle)(uint32_t)) { g_idle = idle; }

void draw_kb_load_file_button(LauncherModel* m, int player) {
  if (!m) return;
  ImGui::SameLine();
  float x = ImGui::GetWindowContentRegionMax().x - 140;
  // If the widgets before it already reach past the right-aligned position, the button takes a new
  // line instead of overlapping them.
  if (x < ImGui::GetCursorPosX()) ImGui::NewLine();
  ImGui::SetCursorPosX(x);
  // The callback keeps the raw model pointer and the player at the time of the press. The model
  // must therefore still exist when it runs, and switching players meanwhile does not redirect the
  // import. A null or empty path imports nothing.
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
    if (platform_is(m, "psx") || (platform_is(m, "ps2") && tr.pad_bindings)) {
      draw_psx_form(m, t, p);
      // This path leaves before the shared EndChild at the bottom, so it has to close the section
      // itself.
      ImGui::EndChild();
      return;
    }
    f.managed = m->input.host_managed_input && !platform_is(m, "psx");
    const char* heading;
    // Managed input has a single slot and shows pad buttons whenever the source is the gamepad,
    // whatever the platform's traits say. Its labels come from the settings, so only the other
    // branch refreshes the cache.
    if (f.managed) {
      f.slots = 1;
      f.pad_mode = gamepad;
      heading = "INPUT BINDINGS - PLAYER %d";
    } else {
      kui_input_refresh_labels(&m->input);
      // A platform listed with 0 slots, such as nes, still gets one button per control.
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
    // Outside managed input, gba in pad mode shows two buttons although its slot count is 1.
    f.two_slots = f.slots > 1 || (f.pad_mode && platform_is(m, "gba") && !f.managed);
    // With a name column of 70, a cell with two buttons is 70 + 118 + 6 + 118 + 16 = 328 wide and
    // one with a single button 246, so a free width of 1000 holds 3 or 4 columns.
    const float cell = f.two_slots ? name_col + 118 + 6 + 118 + 16 : name_col + 160 + 16;
    const float bw = f.two_slots ? 118 : 160;
    bool table = tr.layout && tr.columns > 0 && tr.rows > 0 && tr.columns * tr.rows == f.count;
    // A fitting layout dictates the number of columns, since its cells make sense only in that
    // shape. Otherwise the width decides, with at least one column however narrow the window is.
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
    // A run that belongs to another player is left as it is and resumes once that player is shown
    // again.
    bool active = g_auto.step >= 0 && g_auto.player == p;
    // The next capture waits until the last one has ended and, in pad mode with a known instance,
    // until the pad is at rest, so that a button still held for one control is not taken for the
    // next.
    if (active) {
      if (ImGui::IsKeyPressed(ImGuiKey_Escape, true)) {
        stop_auto_map();
      } else if (!m->capture_active && (!f.pad_mode || !pad_bound || gamepad_idle(static_cast<uint32_t>(instance)))) {
        // step counts the captures already started. Reaching N with no capture active means the
        // last one is over, so the run ends; with no controls at all it ends on its first pass.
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
      // Only arms the run. The first capture starts on the next frame, when active is found true
      // above.
      g_auto = KuiAutoMapState{0, p};
    }
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults")) {
      // The reset follows the same split as the labels, and the two calls number the player
      // differently: p for managed input, p + 1 for the input library.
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
    // Read again, because the buttons above may have started or stopped the run within this frame.
    active = g_auto.step >= 0 && g_auto.player == p;
    if (active) {
      if (f.pad_mode && pad_bound && !m->capture_active && !gamepad_idle(static_cast<uint32_t>(instance))) {
        ImGui::TextColored(kui_vec4(t.warn), "Auto Map - release the controller to continue");
      } else {
        int number = g_auto.step;
        // step is already one past the control being captured. On snes the first capture leaves
        // step at 1, so the line reads 1/12 and names control 0. The range test keeps step 0 from
        // looking up the layout at -1.
        int control = number >= 1 && number <= N ? auto_map_control(m, f.count, number - 1) : 0;
        ImGui::TextColored(kui_vec4(t.accent), "Auto Map %d/%d - press %s%s", number, N, kui_binding_name(m, control),
                           f.pad_mode ? " on the controller" : "");
      }
    } else if (m->capture_active) {
      ImGui::TextColored(kui_vec4(t.warn), "Listening... (Esc cancels, Backspace unbinds)");
    }
    if (profiles) kui_load_keyboard_profile_result(t);
  }
  // Stays outside the if, because ImGui wants EndChild after a child was begun even when its
  // contents are not drawn.
  ImGui::EndChild();
}
