// Who plays with what: for one to eight players their sources (keyboard, gamepad
// or both), the key and gamepad control of each of up to 24 buttons, and which
// connected gamepad each holds, matched by path or stable id.
#pragma once
#include <cstddef>
#include <cstdint>

// One connected gamepad at one moment. The three texts need an ending zero, or
// kui_input_map_set_devices drops the pad.
struct GamepadSnapshot {
  int32_t instance_id;
  // Bit b is gamepad control code b + 1.
  uint32_t buttons;
  char name[64];
  char stable_id[40];
  char path[128];
  // Axis a is code 100 + 2a below centre and 101 + 2a above it.
  int16_t axes[6];
  uint8_t reserved[8];
};

struct PlayerBindingRecord {
  uint32_t sources;    // bit 0 keyboard, bit 1 gamepad
  uint32_t threshold;  // stick threshold, percent
  // 0 leaves the button without a gamepad control.
  int32_t pad_codes[24];
  // Index into PlayerInputMap::keys; 0 is unbound.
  uint16_t key_codes[24];
  char stable_id[40];
  char path[128];
  char display_name[64];
  // Nonzero keeps display_name from being replaced by the pad's own name on a match.
  uint32_t custom_name;
};

// records has players entries and may live on the caller's stack, so a callback must copy what it
// wants to keep.
typedef int (*PlayerInputCommit)(void* user, const PlayerBindingRecord* records, int players);

struct PlayerInputMap {
  int players, buttons;
  PlayerInputCommit commit;
  void* user;
  PlayerBindingRecord records[8];
  GamepadSnapshot pads[8];
  int pad_count;
  // Means something only while matched is true for the same player.
  int32_t matched_instance[8];
  bool matched[8];
  // 0 off, 1 waiting for the pad to be let go, 2 ready to report the next control.
  int capture[8];
  uint8_t keys[512];
  bool paused;
};

PlayerInputMap* kui_input_map_create(int players, int buttons, PlayerInputCommit commit, void* user);
void kui_input_map_destroy(PlayerInputMap* map);
void kui_input_map_set_devices(PlayerInputMap* map, const GamepadSnapshot* pads, int count, const uint8_t* keys,
                               size_t key_size);
int kui_input_map_get_pads(const PlayerInputMap* map, GamepadSnapshot* out, int max);
const GamepadSnapshot* kui_input_map_find_pad(const PlayerInputMap* map, int32_t id);
bool kui_input_map_pad_label(const PlayerInputMap* map, int32_t id, char* buffer, size_t size);
bool kui_input_map_get_player(const PlayerInputMap* map, int player, PlayerBindingRecord* out);
bool kui_input_map_set_player(PlayerInputMap* map, int player, const PlayerBindingRecord* record);
bool kui_input_map_set_all(PlayerInputMap* map, const PlayerBindingRecord* records, int count);
bool kui_input_map_assign(PlayerInputMap* map, int player, uint32_t sources, int32_t pad_id);
bool kui_input_map_player_connected(const PlayerInputMap* map, int player);
const char* kui_input_map_device_label(const PlayerInputMap* map, int player);
uint32_t kui_input_map_player_buttons(const PlayerInputMap* map, int player);
void kui_input_map_set_paused(PlayerInputMap* map, bool paused);
void kui_input_map_begin_capture(PlayerInputMap* map, int player);
// Gives 0 while there is no control to report, otherwise a code fit for pad_codes.
int kui_input_map_poll_capture(PlayerInputMap* map, int player);
bool kui_input_map_pad_idle(const PlayerInputMap* map, int player);
bool kui_input_map_commit(PlayerInputMap* map, const PlayerBindingRecord* records);
bool kui_pad_control_active(const GamepadSnapshot* pad, int32_t code, int threshold);
bool kui_input_map_validate(const PlayerInputMap* map, const PlayerBindingRecord* record);
