// The netplay screens' layer over the host's NetplayServiceTable: identity and
// sign-in, the lobby connection, addresses, the block list, the local seat,
// the match settings and the launch, and the lobby's error codes. No transport
// stands behind the table in this program; every call tests its slot first.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_model.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// A slot of the table by its word position (word 0 is the user data); null
// when the host does not offer it, and for a slot past the end of this
// program's table.
template <typename Fn>
Fn kui_net_slot(const NetplayServiceTable* t, int slot) {
  void* word = nullptr;
  constexpr int kSlots = static_cast<int>(sizeof(NetplayServiceTable) / sizeof(void*));
  if (t && slot > 0 && slot < kSlots) memcpy(&word, reinterpret_cast<const char*>(t) + slot * sizeof(void*), sizeof word);
  return reinterpret_cast<Fn>(word);
}

// Records the table fills into zeroed buffers; every text field is forced to end
// inside its width after each fetch, whatever the peer sent.
struct NetplayMemberInfo {
  int32_t seat;
  char name[104];
  int32_t ready, host, rtt_ms, self;
  uint8_t pad0[12];
  int32_t spectator;
  uint8_t pad1[16];
  int32_t mods_known, missing_mods, missing_files;
  char file_keys[256];
};
static_assert(sizeof(NetplayMemberInfo) == 424 && offsetof(NetplayMemberInfo, spectator) == 136 &&
              offsetof(NetplayMemberInfo, mods_known) == 156 && offsetof(NetplayMemberInfo, file_keys) == 168);

struct NetplayAddressRow {
  char address[64];
  char label[64];
};
static_assert(sizeof(NetplayAddressRow) == 128);

struct NetplayRoomInfo {
  char room[204];
  int32_t max_players;
  int32_t password_required;
  uint8_t rest[28];
};
static_assert(sizeof(NetplayRoomInfo) == 240 && offsetof(NetplayRoomInfo, max_players) == 204);

struct NetplayLaunchRecord {
  int32_t enabled;
  int32_t slot;
  uint8_t service_a[136];
  int32_t input_delay;
  uint8_t service_b[100];
};
static_assert(sizeof(NetplayLaunchRecord) == 248 && offsetof(NetplayLaunchRecord, input_delay) == 144);

struct NetplayModOffer {
  char feature[128];
  char mod_name[64];
  int32_t needs_files;
  uint8_t pad[296];
  char resources[192];
};
static_assert(sizeof(NetplayModOffer) == 684 && offsetof(NetplayModOffer, needs_files) == 192 &&
              offsetof(NetplayModOffer, resources) == 492);

// Fetches that end every text field inside its width.
bool kui_net_member_info(const NetplayServiceTable* t, int i, NetplayMemberInfo* out);
bool kui_net_address_row(const NetplayServiceTable* t, int i, NetplayAddressRow* out);
bool kui_net_room_info(const NetplayServiceTable* t, int i, NetplayRoomInfo* out);
bool kui_net_mod_offer(const NetplayServiceTable* t, int i, NetplayModOffer* out);
// A text the table returns, whole or read at most max bytes far (empty for
// null).
std::string kui_net_text(const char* text, size_t max = SIZE_MAX);
// A slot taking only the user data: its number (0 when not offered), or its
// text, whole or its first max bytes where it goes into a field of that size
// (empty when not offered).
int kui_net_call_int(const NetplayServiceTable* t, int slot);
std::string kui_net_call_text(const NetplayServiceTable* t, int slot, size_t max = SIZE_MAX);

enum { KUI_BLOCK_LIST_BYTES = 512 * 40 };

bool kui_netplay_in_room(LauncherModel* m, NetplayServiceTable* t);
const char* kui_netplay_display_name(LauncherModel* m);
// The local player's memory-card state for the lobby: -1 off "psx"; there 0 when
// card slot 1 is off, its last probe's answer when it has a path and was probed,
// else 1.
int kui_psx_netplay_card_state(LauncherModel* m);
bool kui_netplay_signed_in(LauncherModel* m);
bool kui_netplay_name_rejected(LauncherModel* m, const char* name);
void kui_identity_edit_begin(LauncherModel* m);
int kui_netplay_max_peer_rtt(LauncherModel* m, NetplayServiceTable* t);
int kui_netplay_local_member_index(LauncherModel* m);
void kui_netplay_lobby_connect(LauncherModel* m);
void kui_netplay_lobby_reconnect(LauncherModel* m);
void kui_netplay_set_lobby_state(LauncherModel* m, int mode);
void kui_netplay_leave_room(LauncherModel* m, NetplayServiceTable* t);
void kui_netplay_automatch_join(LauncherModel* m, const char* mode);
void kui_netplay_send_block_list(LauncherModel* m);
void kui_netplay_list_local_addresses(LauncherModel* m);
void kui_format_address_row(const NetplayAddressRow* row, char* out, size_t size);
bool kui_port_text_valid(const char* text);
// Forgets what the block list last sent (tests).
void kui_netplay_block_list_reset();
// The last list handed to set_block_list.
const char* kui_netplay_block_list_sent();

int kui_player_limit_for(LauncherModel* m, bool lan);
int kui_netplay_clamp_max_players(LauncherModel* m);
bool kui_netplay_apply_match_settings(LauncherModel* m, NetplayServiceTable* t);
// Hands the model's rollback, prediction and input delay to the table before a
// room is created.
void kui_netplay_push_match_settings(LauncherModel* m, NetplayServiceTable* t);
void kui_netplay_launch_check(LauncherModel* m);
void kui_netplay_lobby_error_text(LauncherModel* m, NetplayServiceTable* t);
