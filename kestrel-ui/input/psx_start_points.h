// The PS1 front end's start points: save-state slots and recorded replays found in
// the saves folder, checked and labelled, and the two launch variables that hand
// the chosen one to the game (PSX_LOAD_SLOT, PSX_REPLAY_FILE).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StartPoint {
  int32_t kind;  // 1 save-state slot, 2 replay
  int32_t slot;
  int32_t disc;
  int32_t build_match;  // 0 unknown, 1 this build, 2 another build
  int32_t power_on;
  int32_t frame_count;
  int64_t mtime;
  char label[96];
  char path[512];
  char thumb_path[512];
  uint32_t thumb_offset, thumb_width, thumb_height;
  uint32_t reserved;
};
static_assert(sizeof(StartPoint) == 1168, "StartPoint record size");

struct StartPointScanInfo {
  int32_t build_hash_known;
  int32_t states_skipped;
  int32_t states_left_out;
  int32_t replays_left_out;
};

struct PsxLaunchEnv {
  const char* names[2];  // "PSX_LOAD_SLOT", "PSX_REPLAY_FILE"
  char values[2][520];
};

// What the launcher model supplies (null slots: start points not offered).
struct KuiStartPointHost {
  void* user;
  bool (*supported)(void* user, void* model);
  void (*set_start_points)(void* user, void* model, const StartPoint* points, int count,
                           const StartPointScanInfo* info);
  // The model's selected start point: 1 a save-state slot (*slot), 2 a replay
  // (*path), 0 none.
  int (*current)(void* user, void* model, int* slot, const char** path);
};
// Installed by the launcher model (its start-point operations); null: none.
void kui_start_points_set_host(const KuiStartPointHost* host);

void kui_load_start_points(void* model, const char* base, const char* saves);
int kui_scan_start_points(const char* saves, const char* base, StartPoint* out, int capacity,
                          StartPointScanInfo* info);
bool kui_find_codegen_hash(const char* base, uint32_t* hash);
// The names of the regular files in a folder, links followed; an entry that
// cannot be looked at ends the list there.
std::vector<std::string> kui_list_file_names(const char* folder);
void kui_psx_launch_env(void* model, int clear, PsxLaunchEnv* env);
void kui_psx_launch_env_apply(void* model, int clear);
// Newer first; equal times by path in byte order.
bool kui_start_point_newer(const StartPoint& a, const StartPoint& b);
