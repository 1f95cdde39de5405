// The netplay dialogs the launcher frame draws over every view: automatch
// queues and offers, the player name with sign-in, the moderation list and
// reporting a chat line.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <cstdint>

struct LauncherModel;

// The dialogs' requests and the report being written.
struct KuiNetplayDialogState {
  bool automatch_open, match_found_opened, moderation_open, report_open;
  char report_line[40];
  char report_sender[64];
  int32_t report_reason;
  char report_note[512];
  char report_error[128];
};
extern KuiNetplayDialogState kui_netplay_dialogs;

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
// The four dialogs in the frame's order.
void draw_netplay_player_dialogs(LauncherModel* m, const LauncherTheme& theme);
