// The "save" page: host-managed card slots, launcher-managed card files, or
// the game's own battery save with its password row. Clearing or replacing
// the battery save asks first and keeps the old file beside the save.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

void draw_save_page(LauncherModel* m, const LauncherTheme& theme);
void draw_host_card_slot(LauncherModel* m, const LauncherTheme& theme, int slot);
void draw_memory_card_slot(LauncherModel* m, const LauncherTheme& theme, int slot);
void memcard_browse_new(LauncherModel* m, const LauncherTheme& theme, int slot, float width, float height);
// The password row and the battery-save row (with their confirmations).
void draw_save_row(LauncherModel* m, const LauncherTheme& theme);

// The battery-save row's confirmations: "Clear" asks before the save is
// removed, an imported file asks before it replaces an existing save. The
// dialogs' buttons call the confirm and cancel steps.
struct KuiSaveRowState {
  bool clear_asked;
  bool import_asked;
  std::string import_source;
};
const KuiSaveRowState& kui_save_row_state();
void kui_save_row_request_clear(LauncherModel* m);
void kui_save_row_import_picked(LauncherModel* m, const char* path);
void kui_save_row_confirm(LauncherModel* m);
void kui_save_row_cancel();
// The file name cut from its end to fit max_width, ending in "…" (only "…"
// when no character fits).
std::string kui_cut_name_right(const std::string& name, float max_width);
