#include "kestrel-ui/screens/memcard_manager.h"

namespace card_manager_ui {
void draw(LauncherModel*) {}
void draw_card_pane(LauncherModel*, int32_t, ImVec2) {}
void dialogs() {}
void draw_save_details() {}
int icon_frame_at(double, int) { return -1; }
}  // namespace card_manager_ui
