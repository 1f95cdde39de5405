// Views, start points and the play request: when Play is possible, the
// request the run loop steps once per frame and the commit of the selection.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

void kui_set_view(LauncherModel* m, LauncherView view);
void kui_select_player(LauncherModel* m, int player);
bool kui_start_points_supported(const LauncherModel* m);
void kui_set_start_points(LauncherModel* m, const KuiStartPoint* records, int count, const uint8_t* tag);
int kui_start_point_count(const LauncherModel* m);
const KuiStartPoint* kui_start_point_get(const LauncherModel* m, int index);
int kui_selected_start_point(const LauncherModel* m);
void kui_select_start_point(LauncherModel* m, int index);
int kui_current_start_point(const LauncherModel* m, int* slot, const char** path);
bool kui_replay_recording_offered(const LauncherModel* m);
// The host's help text for the replay checkbox; null when it gives none.
const char* kui_replay_recording_help(const LauncherModel* m);
void kui_toggle_replay_recording(LauncherModel* m);
// Recording a replay starts the game from the beginning: no start point.
void kui_start_point_clear_for_replay(LauncherModel* m);
bool kui_can_play(const LauncherModel* m);
bool kui_game_image_settled(const LauncherModel* m);
bool kui_netplay_ready(const LauncherModel* m);
void kui_request_play(LauncherModel* m);
bool kui_play_requested(const LauncherModel* m);
bool kui_play_request_step(LauncherModel* m);
void kui_set_play_request(LauncherModel* m, bool go);
void kui_commit_selection(LauncherModel* m);
