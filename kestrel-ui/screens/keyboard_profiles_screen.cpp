/*
 * Draws the profile row and its three dialogs from one global screen state. The row rebuilds the
 * profile list and selection when the player or the fingerprint of the keys has changed, or when
 * the state is stale; setting a status marks it stale, so the draw after an action sees the new
 * list. The row's buttons set flags that open the dialogs. Save and Rename share one text field,
 * whose verdict enables or disables their confirm button.
 */
#include "kestrel-ui/screens/keyboard_profiles_screen.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>

KuiProfileScreenState kui_profile_screen;

namespace {
KuiProfileScreenState& S() { return kui_profile_screen; }

bool is_default(const char* name) { return kui_text_equal_nocase(name, "Default"); }

// Opens a dialog's modal while its flag is set; the modal's close button
// clears the flag.
bool begin_dialog(const char* title, uint8_t& flag) {
  if (flag) ImGui::OpenPopup(title);
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  bool open = true;
  bool shown = ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize);
  // Without this the next frame would open the dialog again. The dialogs' own buttons clear the
  // flag for the same reason.
  if (!open) flag = 0;
  return shown;
}

}  // namespace

bool kui_text_equal_nocase(const char* a, const char* b) {
  // A null never matches, not even another null.
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
  // The loop stops at the end of the shorter text, so both must end there: "Ann" and "Anna" leave
  // a terminator against an "a" and differ.
  return *a == *b;
}

const char* kui_profile_list_find(const KuiProfileScreenState& s, const char* name) {
  // The result is the list's own spelling and points into s.names, so it must not be used after
  // the list is rebuilt.
  for (int i = 0; i < s.name_count; ++i)
    if (kui_text_equal_nocase(s.names[i], name)) return s.names[i];
  return nullptr;
}

// Here p counts from 0, while the profile calls take player numbers from 1, hence p + 1
// throughout.
void kui_keyboard_profile_select(LauncherModel* m, int p) {
  KuiProfileScreenState& s = S();
  s.name_count = kui_keyboard_profiles_list_current(&m->input, s.names, 64);
  // Later loops trust name_count as a bound for the 64 names, so a negative or larger result is
  // clamped here.
  if (s.name_count < 0) s.name_count = 0;
  if (s.name_count > 64) s.name_count = 64;
  kui_keyboard_profile_current_name(&m->input, p + 1, s.matching, sizeof s.matching);
  // The selection survives a rebuild only for the same player and while the list still has it.
  // Otherwise the profile that matches the keys in use is taken, then Default. After the selected
  // profile is deleted and no other matches the keys, the combo falls back to Default.
  const char* keep = p == s.shown_player ? kui_profile_list_find(s, s.selected) : nullptr;
  char chosen[KUI_PROFILE_NAME];
  kui_copy_str(chosen, sizeof chosen, keep ? keep : s.matching[0] ? s.matching : "Default");
  kui_copy_str(s.selected, sizeof s.selected, chosen);
  s.shown_player = p;
  s.fingerprint = kui_keyboard_profile_fingerprint(&m->input, p + 1);
  s.stale = 0;
  s.built = 1;
}

const char* const kNotReadOrWritten = "The profile could not be read or written.";

// Code 0 is success and the only case that shows the action and the name; the other codes have
// fixed messages.
void kui_profile_status_set(int code, const char* action, const char* name) {
  KuiProfileScreenState& s = S();
  switch (code) {
    case 0: snprintf(s.status, sizeof s.status, "%s: %s", kui_nonnull_str(action), kui_nonnull_str(name)); break;
    case 1: kui_copy_str(s.status, sizeof s.status, "Not a profile name."); break;
    case 2:
      kui_copy_str(s.status, sizeof s.status, "Default is built in. It cannot be replaced, renamed or deleted.");
      break;
    case 3: kui_copy_str(s.status, sizeof s.status, "A profile of that name exists."); break;
    case 4: kui_copy_str(s.status, sizeof s.status, "That profile is no longer in the folder."); break;
    case 5: kui_copy_str(s.status, sizeof s.status, "That file holds no keys; keys unchanged."); break;
    default: kui_copy_str(s.status, sizeof s.status, kNotReadOrWritten); break;
  }
  s.status_is_error = code != 0;
  // ImGui's clock needs a context. Without one the message's end is set as if the time were 0.
  s.status_until = ImGui::GetCurrentContext() ? ImGui::GetTime() + 3 : 3;
  // Failures mark the list stale as well: code 4, for example, means that it still shows a profile
  // that is gone.
  s.stale = 1;
}

KuiProfileNameVerdict kui_profile_name_verdict(const char* typed, const KuiProfileScreenState& s,
                                               const char* exists_message, bool overwrite) {
  KuiProfileNameVerdict v{};
  kui_copy_trimmed(v.name, sizeof v.name, kui_nonnull_str(typed));
  // The name is kept whatever the verdict: the Save dialog names its button
  // from it ("Replace" for a name the list has, "Default" among them).
  auto refuse = [&](const char* message) {
    v.usable = false;
    v.message = message;
    v.warn = true;
    return v;
  };
  // The blank message still draws a line of text, so the dialog keeps its height while the user
  // types.
  if (!v.name[0]) return refuse(" ");
  int check = kui_keyboard_profile_name_check(v.name);
  if (check == 2) return refuse("Default is built in and cannot be replaced.");
  if (check != 0) return refuse("Use letters, digits, spaces and - _ . ( ) +  (32 at most).");
  const char* found = kui_profile_list_find(s, v.name);
  // When saving, any listed name collides but stays usable, as a replacement. When renaming, the
  // selected profile's own name does not collide, so "arcade" can become "Arcade", while the name
  // of another profile is refused.
  bool collides = found && (overwrite || !kui_text_equal_nocase(found, s.selected));
  if (collides) {
    v.usable = overwrite;
    v.message = exists_message;
    v.warn = !overwrite;
    return v;
  }
  v.usable = true;
  v.message = " ";
  v.warn = false;
  return v;
}

bool draw_profile_name_popup(const LauncherTheme& t, const char* id, char* out, size_t out_size,
                             const char* exists_message, bool overwrite) {
  KuiProfileScreenState& s = S();
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(320);
  ImGui::InputText(id, s.entry, sizeof s.entry);
  KuiProfileNameVerdict v = kui_profile_name_verdict(s.entry, s, exists_message, overwrite);
  // The name is handed out even when it is refused, because the Save dialog looks it up to label
  // its button. Callers must go by the return value before using it.
  kui_copy_str(out, out_size, v.name);
  ImGui::TextColored(kui_vec4(v.warn ? t.warn : t.text_muted), "%s", v.message);
  return v.usable;
}

void draw_keyboard_profiles(LauncherModel* m, const LauncherTheme& t, int p) {
  if (!kui_keyboard_profiles_offered(&m->input, p + 1)) return;
  KuiProfileScreenState& s = S();
  // A key changed elsewhere on the screen shows up as a different fingerprint, which updates the
  // "Keys in use" text without any call from there.
  if (!s.built || s.stale || s.shown_player != p || s.fingerprint != kui_keyboard_profile_fingerprint(&m->input, p + 1))
    kui_keyboard_profile_select(m, p);
  bool builtin = is_default(s.selected);
  const ImGuiStyle& st = ImGui::GetStyle();
  // The width of the whole row: the label, the combo of 220, the gaps between the six items, and
  // then each button's text with padding on both sides. If that does not fit beside the previous
  // item, the row starts on a new line.
  float need = ImGui::CalcTextSize("Profile").x + 220 + 5 * st.ItemSpacing.x;
  for (const char* b : {"Load", "Save as...", "Rename", "Delete"}) need += ImGui::CalcTextSize(b).x + 2 * st.FramePadding.x;
  ImGui::SameLine(0, 18);
  if (ImGui::GetContentRegionAvail().x < need) ImGui::NewLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(kui_vec4(t.text_muted), "Profile");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##kb_profile", s.selected)) {
    // The list is read again on the frame the combo opens, before the loop below walks the names.
    if (ImGui::IsWindowAppearing()) {
      kui_keyboard_profiles_touch();
      kui_keyboard_profile_select(m, p);
    }
    for (int i = 0; i < s.name_count; ++i)
      if (ImGui::Selectable(s.names[i], strcmp(s.names[i], s.selected) == 0))
        kui_copy_str(s.selected, sizeof s.selected, s.names[i]);
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  if (ImGui::Button("Load")) {
    char name[KUI_PROFILE_NAME];
    kui_copy_str(name, sizeof name, s.selected);
    kui_profile_status_set(kui_keyboard_profile_load(&m->input, p + 1, name), "Profile loaded", name);
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Put the keys of \"%s\" on Player %d.", s.selected, p + 1);
  ImGui::SameLine();
  if (ImGui::Button("Save as...")) {
    // Default cannot be replaced, so the field starts empty instead of offering a name that would
    // be refused.
    kui_copy_str(s.entry, sizeof s.entry, builtin ? "" : s.selected);
    s.save_open = 1;
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Save Player %d's keys under a name. Every game lists it.\n%s", p + 1,
                      kui_keyboard_profiles_dir_current(&m->input));
  ImGui::SameLine();
  ImGui::BeginDisabled(builtin);
  if (ImGui::Button("Rename")) {
    kui_copy_str(s.entry, sizeof s.entry, s.selected);
    s.rename_open = 1;
  }
  ImGui::SameLine();
  if (ImGui::Button("Delete")) s.delete_open = 1;
  ImGui::EndDisabled();
  // The test applies to Delete, the last item drawn. ImGui reports no hover for a disabled item
  // unless the flag asks for it.
  if (builtin && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("Default is built in. It cannot be renamed or deleted.");
  char keys[96];
  // This names the profile that matches the current keys, which can differ from the one selected
  // in the combo.
  snprintf(keys, sizeof keys, "Keys in use: %s", s.matching[0] ? s.matching : "not saved as a profile");
  ImGui::SameLine(0, 18);
  if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(keys).x) ImGui::NewLine();
  ImGui::TextColored(kui_vec4(t.text_muted), "%s", keys);

  char name[KUI_PROFILE_NAME];
  if (begin_dialog("Save keyboard profile", s.save_open)) {
    ImGui::Text("Save Player %d's keys as a profile. Every game lists it.", p + 1);
    bool ok = draw_profile_name_popup(t, "##kb_profile_save", name, sizeof name,
                                      "A profile of that name exists. Saving replaces its keys.", true);
    // The lookup ignores case and gives the stored spelling, so typing "arcade" over an existing
    // "Arcade" turns the button into Replace and leaves "Arcade" selected.
    const char* existing = kui_profile_list_find(s, name);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
      s.save_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button(existing ? "Replace" : "Save", ImVec2(120, 0))) {
      int r = kui_keyboard_profile_save_as(&m->input, p + 1, name, existing != nullptr);
      // The selection changes only on success and before the status is set, so the message names
      // the saved profile and the rebuild on the next draw can keep it.
      if (r == 0) kui_copy_str(s.selected, sizeof s.selected, existing ? existing : name);
      kui_profile_status_set(r, "Profile saved", s.selected);
      s.save_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
  }
  if (begin_dialog("Rename keyboard profile", s.rename_open)) {
    ImGui::Text("New name for the profile \"%s\":", s.selected);
    bool ok = draw_profile_name_popup(t, "##kb_profile_rename", name, sizeof name, "A profile of that name exists.",
                                      false);
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
      s.rename_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button("Rename", ImVec2(120, 0))) {
      int r = kui_keyboard_profile_rename_current(&m->input, s.selected, name);
      // The old name is needed for the rename itself, so the selection takes the new one only
      // afterwards; on failure it stays.
      if (r == 0) kui_copy_str(s.selected, sizeof s.selected, name);
      kui_profile_status_set(r, "Profile renamed", s.selected);
      s.rename_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
  }
  if (begin_dialog("Delete keyboard profile?", s.delete_open)) {
    ImGui::Text("Delete the profile \"%s\"? Every game loses it.", s.selected);
    ImGui::TextColored(kui_vec4(t.text_muted), "The keys in use do not change.");
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
      s.delete_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Delete", ImVec2(120, 0))) {
      char copy[KUI_PROFILE_NAME];
      kui_copy_str(copy, sizeof copy, s.selected);
      // The selection still holds the deleted name here. The status marks the list stale, and the
      // rebuild on the next draw picks another.
      kui_profile_status_set(kui_keyboard_profile_delete_current(&m->input, copy), "Profile deleted", copy);
      s.delete_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

void kui_load_keyboard_profile_result(const LauncherTheme& t) {
  const KuiProfileScreenState& s = S();
  double now = ImGui::GetTime();
  // Actions and imports have separate end times, so both lines can show at once. With the end
  // times still at 0, neither is drawn.
  if (now < s.status_until) ImGui::TextColored(kui_vec4(s.status_is_error ? t.warn : t.accent2), "%s", s.status);
  if (now < s.import_until) {
    if (s.import_result != 0)
      ImGui::TextColored(kui_vec4(t.accent2), "Input Profile Loaded!");
    else
      ImGui::TextColored(kui_vec4(t.warn), "Not a keybinds profile; keys unchanged.");
  }
}

void kui_keyboard_profile_import_done(LauncherModel* m, int player, const char* path) {
  // A null path leaves the last result and its timer untouched.
  if (!m || !path) return;
  // Unlike the status codes, where 0 is success, a non-zero import result means the profile was
  // loaded.
  kui_profile_screen.import_result = kui_keyboard_profile_import(&m->input, player + 1, path);
  kui_profile_screen.import_until = ImGui::GetTime() + 3;
}
