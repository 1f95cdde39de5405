// The memory-card manager's window: backup folders, the two card panes with
// their saves, the status line, the save-details popup and the confirmations.
#pragma once
#include "kestrel-ui/screens/memcard_service.h"

#include <imgui.h>

namespace card_manager_ui {

void draw(LauncherModel* m);
void draw_card_pane(LauncherModel* m, int32_t slot, ImVec2 size);
void dialogs();
void draw_save_details();
// The icon frame shown at a time, -1 without frames.
int icon_frame_at(double seconds, int frame_count);

}  // namespace card_manager_ui
