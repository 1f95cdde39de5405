// The netplay operations without a transport: no session, every request refused.
#include "lumenforge/desktop/netplay/netplay.h"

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
