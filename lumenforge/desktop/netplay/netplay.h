// Netplay: the settings record with its defaults and environment overrides,
// and the operations the save-state browser and the replay code call. This
// program has no transport, so every operation answers that no session runs
// and the callers take their local paths.
#pragma once
#include <cstdint>

struct NetplaySettings {
  uint32_t enabled;             // SNES_NETPLAY
  uint32_t local_slot;          // SNES_NET_SLOT
  uint32_t slot_count;          // SNES_NET_SLOTS
  uint32_t reserved_a[2];
  int32_t input_player;         // SNES_NET_INPUT_PLAYER
  uint32_t input_delay;         // SNES_NET_DELAY, in frames
  uint32_t rollback_prediction; // SNES_RB_PREDICTION
  uint32_t rollback_mode;       // SNES_NET_MODE: 1 rollback
  uint32_t session_id;          // SNES_NET_SESSION_ID
  char bind_address[64];        // SNES_NET_BIND, address:port
  char peer_address[64];        // SNES_NET_PEER, address:port
  uint32_t transport;           // SNES_NET_TRANSPORT: 1 ice, 2 lan
  uint8_t reserved_b[16];
};
static_assert(sizeof(NetplaySettings) == 188, "the netplay settings record is 188 bytes");

// Zeroes the record and sets the defaults (null is ignored).
void netplay_config_defaults(NetplaySettings* s);
// Applies the environment variables that are set and not empty (null is ignored).
void netplay_config_from_env(NetplaySettings* s);

int netplay_active(void);
int netplay_is_host(void);
int netplay_request_pause(void);
int netplay_pause_active(void);
int netplay_pause_synced(void);
void netplay_share_menu_slot(int slot);
int netplay_request_state_save(int slot);
int netplay_request_state_load(int slot);
int netplay_request_resume(void);
void netplay_note_timing(const char* name, int milliseconds);
