#include "kestrel-ui/screens/netplay_player_dialogs.h"

KuiNetplayDialogState kui_netplay_dialogs;
const KuiReportReason kui_report_reasons[7] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"}};
void draw_automatch_popup(LauncherModel*, const LauncherTheme&) {}
void draw_player_name_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_moderation_dialog(LauncherModel*, const LauncherTheme&) {}
void draw_report_message_dialog(LauncherModel*, const LauncherTheme&) {}
bool kui_player_name_save(LauncherModel*) { return false; }
