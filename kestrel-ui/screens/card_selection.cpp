/*
 * Carries one pending card file choice from the memory-card manager to its completion, and offers
 * helpers for naming cards, drawing their blocks and running a save import. The run-loop step
 * takes the shared selection, asks the installed chooser for a path and hands that path to the
 * completion. Refusals and exceptions end up in the manager's status text. The import helpers
 * reach the host through the provider in their job context.
 */
#include "kestrel-ui/screens/card_selection.h"

#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/fixed_text.h"
#include "kestrel-ui/screens/memcard_service.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <imgui.h>

#include <algorithm>

#include <cstdio>
#include <exception>

CardFileSelection kui_card_selection;

namespace {
KuiCardChooser g_chooser;
}

void kui_set_card_chooser(const KuiCardChooser* chooser) { g_chooser = chooser ? *chooser : KuiCardChooser{}; }

void kui_card_file_selection_step() {
  if (!kui_card_selection.pending) return;
  std::string& status = card_manager_ui::status();
  try {
    // The shared slot is emptied before the chooser runs. The move leaves pending set, so without
    // the reset the step would run again; a reset made later would wipe a selection recorded by
    // the completion.
    CardFileSelection taken = std::move(kui_card_selection);
    kui_card_selection = CardFileSelection();
    std::filesystem::path path;
    std::string error;
    if (g_chooser.choose)
      g_chooser.choose(g_chooser.user, taken, &path, &error);
    else
      error = "No writable card service is available on this platform.";
    if (!error.empty())
      status = error;
    else if (!path.empty() && taken.on_chosen)
      taken.on_chosen(path);
  } catch (const std::exception& e) {
    status = e.what();
  } catch (...) {
    status = "The card file could not be chosen.";
  }
}

void kui_card_display_name(const LauncherModel* m, int slot, char* buf, size_t size) {
  if (!buf || !size) return;
  // A null model or a slot other than 0 and 1 counts as no path. Slot 0 without a path becomes
  // "Memory Card 1".
  const std::string path = m && slot >= 0 && slot < 2 ? kui_fixed_text(m->settings.f.MemcardPath[slot]) : std::string();
  const char* name = kui_path_file_name(path.c_str());
  if (*name)
    snprintf(buf, size, "%s", name);
  else
    snprintf(buf, size, "%s %d", "Memory Card", slot + 1);
}

// The 56 is the 14 gaps of 4 pixels between 15 cells: 266 available gives a side of 14, and from
// 326 on it stays at 18.
float kui_card_block_cell(float available) { return std::min((available - 56) / 15, 18.0f); }

void kui_draw_card_blocks(const LauncherTheme& t, uint16_t used) {
  float s = kui_card_block_cell(ImGui::GetContentRegionAvail().x);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 15; ++i) {
    ImVec2 a(p.x + i * (s + 4), p.y), b(a.x + s, a.y + s);
    dl->AddRectFilled(a, b, kui_color_u32((used >> i & 1) ? t.accent : t.control), 3);
    dl->AddRect(a, b, kui_color_u32(t.border), 3, 0, 1);
  }
  ImGui::Dummy(ImVec2(15 * s + 56, s));
}

int kui_save_import_job_run(void* context, const char* path) {
  const KuiSaveImportJobContext* c = static_cast<const KuiSaveImportJobContext*>(context);
  if (!c || !c->provider) return 0;
  // A confirmed job ignores the path and commits into the slot; a missing callback gives 0, as a
  // missing provider does.
  if (c->confirmed)
    return c->provider->import_into_slot ? c->provider->import_into_slot(c->provider->user_data, c->entry, c->slot_id)
                                         : 0;
  return c->provider->import ? c->provider->import(c->provider->user_data, c->entry, path) : 0;
}

// Called on the save-import worker right after its import failed, so the
// host's text is the one about that very call.
const char* kui_save_import_job_error(void* context) {
  const KuiSaveImportJobContext* c = static_cast<const KuiSaveImportJobContext*>(context);
  const char* text = c && c->provider && c->provider->last_error ? c->provider->last_error(c->provider->user_data) : nullptr;
  return text && *text ? text : "The save operation failed.";
}
