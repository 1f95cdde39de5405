// The netplay operations without a transport: no session, every request refused.
#include "lumenforge/desktop/netplay/netplay.h"

#include <atomic>

// The answers down to the overlay flag are constants that touch no state, so these functions may
// be called in any order, before any setup and from any thread.
int netplay_active(void) { return 0; }
int netplay_is_host(void) { return 0; }
int netplay_request_pause(void) { return 0; }
int netplay_pause_active(void) { return 0; }
int netplay_pause_synced(void) { return 0; }
void netplay_share_menu_slot(int) {}
int netplay_request_state_save(int) { return 0; }
int netplay_request_state_load(int) { return 0; }
int netplay_request_resume(void) { return 0; }
void netplay_note_timing(const char*, int) {}

// The record is not read, so null is accepted and nothing in it changes a later answer.
int netplay_start(const NetplaySettings*) { return 0; }
void netplay_stop(void) {}
void netplay_poll(void) {}
int netplay_transport_ready(void) { return 0; }
// A string literal: it lives as long as the program and must not be freed.
const char* netplay_transport_name(void) { return "none"; }
int netplay_session_id(void) { return 0; }

int netplay_local_slot(void) { return 0; }
// Tied by hand to slot_count in netplay_config_defaults. With SNES_NET_SLOTS=4 the record holds 4
// and this still answers 2, so change both places together.
int netplay_slot_count(void) { return 2; }
int netplay_local_player(void) { return -1; }
int netplay_peer_count(void) { return 0; }
int netplay_peer_connected(int) { return 0; }
int netplay_peer_ping_ms(int) { return 0; }
void netplay_drop_peer(int) {}
int netplay_send_chat(const char*) { return 0; }

void netplay_begin_frame(uint32_t) {}
void netplay_end_frame(uint32_t) {}
void netplay_submit_local_input(uint32_t, uint32_t) {}
int netplay_input_ready(uint32_t) { return 0; }
uint32_t netplay_remote_input(uint32_t, int) { return 0; }
// Also a hand-kept copy of a default, input_delay. The setter below drops its argument, so the
// answer stays 2 after any call to it.
int netplay_input_delay(void) { return 2; }
void netplay_set_input_delay(int) {}
int netplay_frames_ahead(void) { return 0; }

int netplay_rollback_mode(void) { return 1; }
int netplay_rollback_pending(void) { return 0; }
int netplay_rollback_target_frame(void) { return 0; }
int netplay_rollback_count(void) { return 0; }
int netplay_confirmed_frame(void) { return 0; }
void netplay_rollback_done(uint32_t) {}

int netplay_send_state(const uint8_t*, uint32_t) { return 0; }
int netplay_request_reset(void) { return 0; }
int netplay_desync_detected(void) { return 0; }
// Not 0, which would read as a desync found at frame 0.
int netplay_first_desync_frame(void) { return -1; }
void netplay_note_state_hash(uint32_t, uint32_t) {}

int netplay_stats_bytes_sent(void) { return 0; }
int netplay_stats_bytes_received(void) { return 0; }
int netplay_stats_packets_lost(void) { return 0; }
void netplay_stats_reset(void) {}
void netplay_stats_print(void) {}

namespace {
// The one piece of state among these operations. Being atomic, it can be switched on one thread
// and read on another without a lock.
std::atomic<int> stats_overlay{0};
}
void netplay_set_stats_overlay(void) { stats_overlay = 1; }
int netplay_stats_overlay(void) { return stats_overlay; }
void netplay_clear_stats_overlay(void) { stats_overlay = 0; }
