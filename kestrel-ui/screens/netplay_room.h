// The joined room: the per-frame summary of seats, spectators and who the
// host waits for, the files the room's mods still need here, the room panel's
// buttons with PLAY, and the launcher debug script's netplay commands.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/screens/netplay_glue.h"

#include <string>
#include <vector>

struct RoomSummary {
  NetplayMemberInfo seats[8];
  bool seat_taken[8];
  NetplayMemberInfo spectators[4];
  bool spectator_present[4];
  int32_t seat_count, spectator_capacity, spectator_base, seated;
  int32_t waiting_count;
  char waiting_names[160];
  int32_t files_count;
  char files_text[256];
  int32_t mod_file_count;
  char mod_files_text[160];
  bool local_not_ready, is_host, link;
};

struct RoomModFileNeed {
  std::string feature, resource, mod_name;
  KestrelLauncherCModResource record;
};

void kui_netplay_room_summary(LauncherModel* m, NetplayServiceTable* t, RoomSummary* out);
std::vector<RoomModFileNeed> kui_netplay_room_mod_files(LauncherModel* m, NetplayServiceTable* t);
// The display names gathered from a member's file keys ("feature/resource"), in
// the order found, each once; the provider may be null.
struct KuiFileKeyNames {
  const KestrelLauncherCModProvider* provider;
  std::vector<std::string> names;
};
// Appends the names of one key: the labels of the provider's needed resources
// under it, or the resource text itself when there are none.
void kui_netplay_resolve_file_key(KuiFileKeyNames* ctx, const std::string& key);
std::string kui_netplay_missing_files_text(LauncherModel* m, const char* keys);
// Why the host's PLAY is disabled, null when it is enabled.
const char* kui_room_play_refusal(const RoomSummary& s);
void draw_room_panel(LauncherModel* m, const LauncherTheme& theme, float x, float y, float h, float w);
int kui_debug_script_netplay_command(LauncherModel* m, const char* command);
