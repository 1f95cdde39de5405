// Netplay: the settings record with its defaults and environment overrides,
// the operations the save-state browser and the replay code call, and the rest
// of the service's interface, which nothing in this program calls. This program
// has no transport, so every operation answers that no session runs and the
// callers take their local paths.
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

// The rest of the interface. Nothing calls these yet; each answers as a service
// with no session would.

// Session and transport: a session never starts, so there is nothing to stop or
// pump, and the transport is named "none".
int netplay_start(const NetplaySettings* settings);  // 0: not started
void netplay_stop(void);
void netplay_poll(void);
int netplay_transport_ready(void);
const char* netplay_transport_name(void);
int netplay_session_id(void);  // 0: no session

// Peers: none is connected.
int netplay_local_slot(void);
int netplay_slot_count(void);    // the default two slots
int netplay_local_player(void);  // -1: no player's input is sent
int netplay_peer_count(void);
int netplay_peer_connected(int peer);
int netplay_peer_ping_ms(int peer);
void netplay_drop_peer(int peer);
int netplay_send_chat(const char* text);  // 0: not sent

// Input exchange: the local pads are the only input; nothing waits for a peer.
void netplay_begin_frame(uint32_t frame);
void netplay_end_frame(uint32_t frame);
void netplay_submit_local_input(uint32_t frame, uint32_t pad);
int netplay_input_ready(uint32_t frame);
uint32_t netplay_remote_input(uint32_t frame, int slot);
int netplay_input_delay(void);  // the default two frames
void netplay_set_input_delay(int frames);
int netplay_frames_ahead(void);

// Rollback: nothing is ever predicted, so nothing is rolled back.
int netplay_rollback_mode(void);  // 1: rollback, the default mode
int netplay_rollback_pending(void);
int netplay_rollback_target_frame(void);
int netplay_rollback_count(void);
int netplay_confirmed_frame(void);
void netplay_rollback_done(uint32_t frame);

// Shared state: no peer to send a state to, no desync to find.
int netplay_send_state(const uint8_t* bytes, uint32_t size);  // 0: refused
int netplay_request_reset(void);                              // 0: refused
int netplay_desync_detected(void);
int netplay_first_desync_frame(void);  // -1: none
void netplay_note_state_hash(uint32_t frame, uint32_t hash);

// Statistics: no traffic.
int netplay_stats_bytes_sent(void);
int netplay_stats_bytes_received(void);
int netplay_stats_packets_lost(void);
void netplay_stats_reset(void);
void netplay_stats_print(void);

// The statistics overlay's switch: a flag of its own, kept even without a session.
void netplay_set_stats_overlay(void);
int netplay_stats_overlay(void);
void netplay_clear_stats_overlay(void);
