/*
 * Keeps the modal open while the model has an import armed, and fetches the pending source and its
 * save entry again on each frame rather than holding copies. Cancel, the confirm button and a
 * source that can no longer be fetched all clear the pending import and close the popup together.
 */
#include "kestrel-ui/screens/import_save_dialog.h"

#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"

#include <imgui.h>

void draw_import_save_dialog(LauncherModel* m) {
  if (m->save_import_armed) ImGui::OpenPopup("Import save?");
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(430, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Import save?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  int index = m->save_import_pending_index;
  KestrelLauncherCGameSource source{};
  SaveImportEntry entry{};
  // The armed state, the source or the entry can go away while the popup is up. EndPopup is still
  // due on this path because BeginPopupModal returned true.
  if (!m->save_import_armed || !kui_rom_source_get(m, index, &source) || !kui_save_import_get(m, index, &entry)) {
    kui_save_import_clear_pending(m);
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  // An index outside 0 to 7 has no stored choice and reads as 0.
  int chosen = index >= 0 && index < 8 ? m->save_import_slot[index] : 0;
  if (entry.slot_count > 1) {
    for (int i = 0; i < entry.slot_count; ++i) {
      const SaveImportSlot& s = entry.slots[i];
      // The slot id scopes the radio button, so two saves with the same name do not share an
      // identity.
      ImGui::PushID(s.id);
      ImGui::BeginDisabled(!s.enabled);
      char label[160];
      if (s.name[0])
        kui_copy_str(label, sizeof label, s.name);
      else
        snprintf(label, sizeof label, "Save %d", s.id);
      if (ImGui::RadioButton(label, chosen == s.id)) kui_save_import_choose_slot(m, index, s.id);
      ImGui::EndDisabled();
      if (s.text[0]) ImGui::TextWrapped("%s", s.text);
      ImGui::PopID();
    }
    ImGui::Spacing();
  }
  const char* game = source.name[0] ? source.name : "this game";
  // This is not the flag that keeps the dialog open: the confirm button stays disabled until a
  // slot is armed.
  bool armed = m->save_import_armed_slot != 0;
  if (armed)
    ImGui::TextWrapped("Use this save for %s?", game);
  else
    ImGui::TextWrapped("Choose a saved file for %s.", game);
  // The entry record carries no replaces flag of its own: an entry that lists
  // destination slots (kind 2) replaces the one chosen.
  bool replaces = entry.kind == 2;
  ImGui::TextWrapped("%s", replaces ? "This replaces the selected destination save. Other saved progress is preserved."
                                    : "Other saved progress is preserved.");
  ImGui::Spacing();
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    kui_save_import_clear_pending(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!armed);
  if (ImGui::Button(replaces ? "Replace Save" : "Import Save", ImVec2(150, 0))) {
    // On failure only the message remains to tell the user. The pending import is cleared either
    // way, so another attempt starts from the source file.
    if (!kui_save_import_confirm(m, index))
      kui_copy_str(m->save_import_message, sizeof m->save_import_message,
                   "The save preview changed. Choose the source file again.");
    kui_save_import_clear_pending(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}
