// The netplay dialogs the launcher frame draws over every view: automatch
// queues and offers, the player name with sign-in, the moderation list and
// reporting a chat line.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/screen_fields.h"

#include <cstdint>

struct LauncherModel;

// The dialogs' requests and the report being written are the model's
// (LauncherModel ui.net.dialogs).

// The report reasons: code sent and label shown.
struct KuiReportReason {
  const char* code;
  const char* label;
};
extern const KuiReportReason kui_report_reasons[7];

void draw_automatch_popup(LauncherModel* m, const LauncherTheme& theme);
void draw_player_name_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_moderation_dialog(LauncherModel* m, const LauncherTheme& theme);
void draw_report_message_dialog(LauncherModel* m, const LauncherTheme& theme);
// "Save" of the name dialog; false (the dialog stays) when the name is refused.
bool kui_player_name_save(LauncherModel* m);
// "Send Report": true when the service took it (the dialog then closes).
bool kui_report_send(LauncherModel* m);
