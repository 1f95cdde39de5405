/*
 * Connects the launcher's screens to the netplay service, whose functions are fetched by slot
 * number and tested before they are called. Results end up in the model's ui.net fields, above all
 * the notice line. A match start settles rollback, delay and prediction, calls the service, and
 * then takes a launch record, which passes the game and mod checks before the launcher is asked to
 * exit. The last block list sent is kept at file level, so it goes out again only after a change,
 * a reset or a lost connection.
 */
#include "kestrel-ui/screens/netplay_glue.h"

#include "kestrel-ui/input/debug_script.h"
#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/lobby_view.h"
#include "kestrel-ui/screens/mods_glue.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/start_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
typedef void (*VoidFn)(void*);
typedef int (*IntFn)(void*);
typedef const char* (*TextFn)(void*);
typedef void (*SetTextFn)(void*, const char*);
typedef void (*SetIntFn)(void*, int);
typedef int (*IndexFn)(void*, int, void*);

// The values are positions in the service's table. Changing a number would call a different
// function through the wrong signature, so a slot's cast has to change together with its number.
enum Slot {
  kLobbyUrl = 1, kSetLobbyUrl = 2, kLobbyConnect = 3, kLobbyConnected = 4, kPoll = 5, kSetPlayerName = 6,
  kLocalPlayerName = 7, kRefreshRooms = 8, kRoomInfo = 10, kLocalAddress = 11, kLeaveRoom = 15, kInRoom = 16,
  kIsHost = 17, kMemberCount = 18, kMemberInfo = 19, kSetStartOption = 23, kStartMatch = 24, kLaunchReady = 25,
  kLaunchTaken = 26, kTakeLaunch = 27, kLocalAddressRow = 28, kLastLobbyError = 30, kClearLobbyError = 31,
  kSetInputDelay = 33, kRollback = 39, kSetRollback = 40, kSetPrediction = 42, kLobbyConnecting = 45,
  kRoomModCount = 57, kRoomModInfo = 58, kStartOptionVeto = 59, kNameRejected = 89, kSignInState = 92,
  kAccountName = 93, kSetBlockList = 99, kSetRoomSource = 100, kAutomatchJoin = 104, kMatchmakingMessage = 111,
  kPlayerLimit = 116, kRelayWaiting = 123,
};

template <typename Fn>
Fn slot(const NetplayServiceTable* t, Slot s) {
  return kui_net_slot<Fn>(t, s);
}

// Reads through t, so callers first test t or a function they fetched from it.
void* user(const NetplayServiceTable* t) { return t->user_data; }

KuiNetplayFields& net(LauncherModel* m) { return m->ui.net; }

void notice(LauncherModel* m, const char* text) { kui_copy_str(net(m).notice, sizeof net(m).notice, text); }

// A service without this slot counts as not connected.
bool connected(const NetplayServiceTable* t) {
  auto f = slot<IntFn>(t, kLobbyConnected);
  return f && f(user(t)) != 0;
}

template <size_t N>
void end_text(char (&field)[N]) {
  field[N - 1] = 0;
}

// True while the copy below is what the current connection was given. It drops to false when a
// send finds the lobby disconnected.
bool g_block_sent = false;
char g_block_copy[KUI_BLOCK_LIST_BYTES];

const char kMediaFallback[] = "ROM";
const char* media_noun(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : kMediaFallback; }
}  // namespace

namespace {
// Fetches record i through an indexed slot into a zeroed record; false when the
// slot is absent or refuses.
template <typename Record>
bool fetch(const NetplayServiceTable* t, Slot s, int i, Record* out) {
  // The record is cleared byte by byte, so this template suits plain structs only, not types with
  // constructors or strings of their own.
  memset(out, 0, sizeof *out);
  auto f = slot<IndexFn>(t, s);
  return f && f(user(t), i, out);
}
}  // namespace

// As in the three fetches below, the text fields are terminated only on success, so a caller must
// not read the record after a false return.
bool kui_net_member_info(const NetplayServiceTable* t, int i, NetplayMemberInfo* out) {
  if (!fetch(t, kMemberInfo, i, out)) return false;
  end_text(out->name);
  end_text(out->file_keys);
  return true;
}

bool kui_net_address_row(const NetplayServiceTable* t, int i, NetplayAddressRow* out) {
  if (!fetch(t, kLocalAddressRow, i, out)) return false;
  end_text(out->address);
  end_text(out->label);
  return true;
}

bool kui_net_room_info(const NetplayServiceTable* t, int i, NetplayRoomInfo* out) {
  if (!fetch(t, kRoomInfo, i, out)) return false;
  end_text(out->room);
  return true;
}

bool kui_net_mod_offer(const NetplayServiceTable* t, int i, NetplayModOffer* out) {
  if (!fetch(t, kRoomModInfo, i, out)) return false;
  end_text(out->feature);
  end_text(out->mod_name);
  end_text(out->resources);
  return true;
}

// Turns null into an empty string and stops at max bytes even without a terminator: "lobby" with a
// max of 4 gives "lobb".
std::string kui_net_text(const char* text, size_t max) { return text ? std::string(text, strnlen(text, max)) : ""; }

// An absent slot gives 0, which the caller cannot tell from a real 0.
int kui_net_call_int(const NetplayServiceTable* t, int slot) {
  auto f = kui_net_slot<int (*)(void*)>(t, slot);
  return f ? f(t->user_data) : 0;
}

std::string kui_net_call_text(const NetplayServiceTable* t, int slot, size_t max) {
  auto f = kui_net_slot<const char* (*)(void*)>(t, slot);
  return f ? kui_net_text(f(t->user_data), max) : std::string();
}

// The service's answer decides when it has one. Otherwise the local_room flag, set by joining or
// creating, stands in for it.
bool kui_netplay_in_room(LauncherModel* m, NetplayServiceTable* t) {
  if (!t) return false;
  auto f = slot<IntFn>(t, kInRoom);
  if (!f) return m && net(m).local_room;
  return f(user(t)) != 0;
}

// Prefers the account name while signed in (state 2), then the name in the settings. The account
// name sits in one static buffer, so the next call may overwrite a pointer still held; copy it to
// keep it.
const char* kui_netplay_display_name(LauncherModel* m) {
  if (!m) return "";
  NetplayServiceTable* t = kui_netplay_service(m);
  auto state = slot<IntFn>(t, kSignInState);
  auto account = slot<TextFn>(t, kAccountName);
  if (state && account && state(user(t)) == 2) {
    static char name[128];
    kui_copy_str(name, sizeof name, kui_net_text(account(user(t)), sizeof name - 1).c_str());
    if (name[0]) return name;
  }
  return m->settings.f.NetplayName;
}

// Returns -1 when the selected row is not a psx game. It returns 0 when the first card slot is
// off, or when its card file was examined and found not ok. Otherwise it returns 1, which includes
// a path that has not been examined yet.
int kui_psx_netplay_card_state(LauncherModel* m) {
  if (!m || !m->row || !m->row->platform_id || strcmp(m->row->platform_id, "psx")) return -1;
  if (!m->settings.f.MemcardSlot[0]) return 0;
  if (m->settings.f.MemcardPath[0][0] && m->memcard_synced[0]) return m->memcard_info[0].ok ? 1 : 0;
  return 1;
}

bool kui_netplay_signed_in(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  auto state = slot<IntFn>(t, kSignInState);
  return state && state(user(t)) == 2;
}

// An empty name is not rejected, and neither is any name when the service has no such check.
bool kui_netplay_name_rejected(LauncherModel* m, const char* name) {
  NetplayServiceTable* t = kui_netplay_service(m);
  auto f = slot<int (*)(void*, const char*)>(t, kNameRejected);
  if (!f || !name || !*name) return false;
  return f(user(t), name) != 0;
}

// Starts the editor with the name shown at present and without the message of an earlier
// rejection.
void kui_identity_edit_begin(LauncherModel* m) {
  if (!m) return;
  kui_copy_str(net(m).name_edit, sizeof net(m).name_edit, kui_netplay_display_name(m));
  net(m).name_editor_message[0] = 0;
  net(m).name_editor_open = 1;
}

// Returns the slowest round trip among the other members: 40 and 85 give 85. It returns 0 when
// there is no one else, which the delay calculation treats as not measured.
int kui_netplay_max_peer_rtt(LauncherModel*, NetplayServiceTable* t) {
  auto count = slot<IntFn>(t, kMemberCount);
  if (!t || !count || !slot<IndexFn>(t, kMemberInfo)) return 0;
  int n = count(user(t)), best = 0;
  for (int i = 0; i < n; ++i) {
    NetplayMemberInfo info;
    if (!kui_net_member_info(t, i, &info) || info.self) continue;
    best = std::max(best, info.rtt_ms);
  }
  return best;
}

// Looks first for the member the service marks as self, and then for one with the same name. A
// member's seat is returned when it has one; a negative seat falls back to the position in the
// list.
int kui_netplay_local_member_index(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return 0;
  auto count = slot<IntFn>(t, kMemberCount);
  bool members = count && slot<IndexFn>(t, kMemberInfo);
  if (members) {
    int n = count(user(t));
    for (int i = 0; i < n; ++i) {
      NetplayMemberInfo info;
      if (kui_net_member_info(t, i, &info) && info.self) return info.seat >= 0 ? info.seat : i;
    }
  }
  std::string name = m->settings.f.NetplayName;
  auto local = slot<TextFn>(t, kLocalPlayerName);
  // The name in the settings wins. The service's own name for the player is asked for only when
  // that one is empty.
  if (name.empty() && local) name = kui_net_text(local(user(t)));
  if (!name.empty() && members) {
    int n = count(user(t));
    for (int i = 0; i < n; ++i) {
      NetplayMemberInfo info;
      if (kui_net_member_info(t, i, &info) && info.name[0] && name == info.name) return info.seat >= 0 ? info.seat : i;
    }
  }
  auto host = slot<IntFn>(t, kIsHost);
  return host ? host(user(t)) : 0;
}

// May be called repeatedly: a live or pending connection is not started again, while the room list
// is refreshed each time.
void kui_netplay_lobby_connect(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  auto set_name = slot<SetTextFn>(t, kSetPlayerName);
  // The name goes first, so the service has it before the connection starts.
  if (set_name && m->settings.f.NetplayName[0]) set_name(user(t), m->settings.f.NetplayName);
  // Read before connecting, because the notice at the end depends on whether there was a
  // connection when the call began.
  bool was_connected = connected(t);
  auto connecting = slot<IntFn>(t, kLobbyConnecting);
  bool busy = connecting && connecting(user(t)) != 0;
  auto connect = slot<VoidFn>(t, kLobbyConnect);
  if (connect && !was_connected && !busy) connect(user(t));
  if (auto refresh = slot<VoidFn>(t, kRefreshRooms)) refresh(user(t));
  net(m).lobby_requested = 1;
  if (!was_connected) notice(m, "Connecting to lobby server\xE2\x80\xA6");
}

// In mode 1 there is no connect call; the room source is set and the list refreshed. Other modes
// take the full connect path.
void kui_netplay_lobby_reconnect(LauncherModel* m) {
  if (!m) return;
  if (net(m).lobby_mode == 1) {
    if (NetplayServiceTable* t = kui_netplay_service(m)) {
      if (auto source = slot<SetIntFn>(t, kSetRoomSource)) source(user(t), 1);
      if (auto refresh = slot<VoidFn>(t, kRefreshRooms)) refresh(user(t));
    }
    net(m).lobby_requested = 1;
    net(m).notice[0] = 0;
  } else {
    kui_netplay_lobby_connect(m);
  }
  // The selection is an index into the list being refreshed, where it could point at another room.
  net(m).selected_room = -1;
}

// Clears lobby_requested, which the connect functions set to 1 once they have asked for the list.
void kui_netplay_set_lobby_state(LauncherModel* m, int mode) {
  if (!m) return;
  net(m).lobby_mode = mode;
  net(m).lobby_requested = 0;
  if (mode == 2)
    notice(m, "Connecting to lobby server\xE2\x80\xA6");
  else
    net(m).notice[0] = 0;
  kui_set_view(m, KUI_VIEW_NETPLAY);
}

void kui_netplay_leave_room(LauncherModel* m, NetplayServiceTable* t) {
  if (!m) return;
  m->lobby_public_asked = false;  // the next room asks for its own
  // Cleared here, not left to the service, because kui_netplay_in_room relies on this flag when
  // the service cannot answer.
  net(m).local_room = 0;
  net(m).settings_open = net(m).mods_open = 0;
  net(m).room_players = 0;
  if (auto leave = slot<VoidFn>(t, kLeaveRoom)) leave(user(t));
  kui_set_view(m, KUI_VIEW_NETPLAY);
  net(m).lobby_requested = 0;
}

// Queues for a match; a null mode is sent as empty text. On refusal the service's own message is
// shown, with a fixed sentence if it has none.
void kui_netplay_automatch_join(LauncherModel* m, const char* mode) {
  NetplayServiceTable* t = kui_netplay_service(m);
  auto join = slot<int (*)(void*, const char*)>(t, kAutomatchJoin);
  if (!join) return;
  if (join(user(t), mode ? mode : "") == 0) {
    net(m).notice[0] = 0;
    return;
  }
  auto msg = slot<TextFn>(t, kMatchmakingMessage);
  std::string text = msg ? kui_net_text(msg(user(t))) : "";
  notice(m, text.empty() ? "Could not join the automatch queue." : text.c_str());
}

// The moderation list holds up to 512 names of up to 39 characters: the joined
// list gets room for all of them, so no blocked name is dropped.
void kui_netplay_send_block_list(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  auto send = slot<SetTextFn>(t, kSetBlockList);
  if (!send) return;
  // Static because the buffer is sized for the full list and would take a lot of stack.
  static char list[KUI_BLOCK_LIST_BYTES];
  kui_moderation_blocked_joined(list, sizeof list);
  if (slot<IntFn>(t, kLobbyConnected) && connected(t)) {
    // An unchanged list is not sent twice on one connection. After a disconnected call has cleared
    // the flag, the same list is sent again, since the new connection has not had it.
    if (g_block_sent && strcmp(list, g_block_copy) == 0) return;
    g_block_sent = true;
    kui_copy_str(g_block_copy, sizeof g_block_copy, list);
    send(user(t), list);
    return;
  }
  g_block_sent = false;
}

// Forgets the copy as well as the flag, so the next connected call sends the list even if it is
// unchanged.
void kui_netplay_block_list_reset() {
  g_block_sent = false;
  g_block_copy[0] = 0;
}

const char* kui_netplay_block_list_sent() { return g_block_copy; }

// Rebuilds the address list from the service's rows, or from its single address when the rows give
// nothing, and then chooses which one to advertise.
void kui_netplay_list_local_addresses(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t) return;
  KuiNetplayFields& n = net(m);
  n.address_count = 0;
  bool rows = slot<IndexFn>(t, kLocalAddressRow) != nullptr;
  auto single = slot<int (*)(void*, char*, int)>(t, kLocalAddress);
  if (rows) {
    for (int i = 0; i < 8; ++i) {
      NetplayAddressRow row;
      // The first refused row ends the list, while a blank or repeated address is merely skipped.
      // Eight rows are asked for at most.
      if (!kui_net_address_row(t, i, &row)) break;
      if (!row.address[0]) continue;
      bool seen = false;
      for (int j = 0; j < n.address_count && !seen; ++j) seen = strcmp(n.addresses[j].address, row.address) == 0;
      if (seen) continue;
      // Copies the raw row, so the model's entry type must keep the same layout and size as
      // NetplayAddressRow.
      memcpy(&n.addresses[n.address_count++], &row, sizeof row);
    }
  }
  if (n.address_count == 0 && single) {
    NetplayAddressRow row{};
    if (single(user(t), row.address, sizeof row.address) && row.address[0]) {
      end_text(row.address);
      snprintf(row.label, sizeof row.label, "Local network");
      memcpy(&n.addresses[n.address_count++], &row, sizeof row);
    }
  }
  if (n.address_count == 0) {
    // The host dialog compares against this exact word to disable creation. The preferred address
    // is left alone, so the player's choice survives being offline.
    snprintf(n.host_address, sizeof n.host_address, "Unavailable");
    return;
  }
  const char* wanted = n.preferred_address[0] ? n.preferred_address : n.host_address;
  // Index 0 stands when the wanted address is no longer on the machine. The first address then
  // replaces the preferred one as well.
  int pick = 0;
  for (int i = 0; i < n.address_count; ++i)
    if (strcmp(n.addresses[i].address, wanted) == 0) {
      pick = i;
      break;
    }
  char chosen[64];
  kui_copy_str(chosen, sizeof chosen, n.addresses[pick].address);
  kui_copy_str(n.host_address, sizeof n.host_address, chosen);
  kui_copy_str(n.preferred_address, sizeof n.preferred_address, chosen);
}

// With a label the row reads "Local network (address)"; without one it is the bare address.
void kui_format_address_row(const NetplayAddressRow* row, char* out, size_t size) {
  if (!row || !out || !size) return;
  if (row->label[0])
    snprintf(out, size, "%s (%s)", row->label, row->address);
  else
    snprintf(out, size, "%s", row->address);
}

// Accepts digits with a value from 1 to 65535, so "0" and "+80" fail while "0080" passes as 80.
bool kui_port_text_valid(const char* text) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Tested after every digit, so a long run of digits is refused before the number can overflow.
    if (v > 65535) return false;
  }
  return v != 0;
}

int kui_player_limit_for(LauncherModel* m, bool lan) { return kui_player_limit(m, lan); }

// Keeps the count between 2 and 8, then applies the room's limit, and stores the result: 12 with a
// limit of 4 becomes 8 and then 4. A limit below 2 would win over the minimum.
int kui_netplay_clamp_max_players(LauncherModel* m) {
  int limit = kui_player_limit_for(m, net(m).host_as_lan);
  int v = std::min(std::max(net(m).max_players, 2), 8);
  v = std::min(v, limit);
  net(m).max_players = v;
  return v;
}

// Sends the values as they stand in the model, without adapting them to the round trip as the
// start of a match does.
void kui_netplay_push_match_settings(LauncherModel* m, NetplayServiceTable* t) {
  KuiNetplayFields& n = net(m);
  if (auto set = slot<SetIntFn>(t, kSetRollback)) set(user(t), n.rollback);
  if (auto set = slot<SetIntFn>(t, kSetPrediction)) set(user(t), n.prediction);
  if (auto set = slot<SetIntFn>(t, kSetInputDelay)) set(user(t), n.input_delay);
}

// Each step feeds the next: rollback selects the delay rule, and the delay sets the prediction
// window. True means the service accepted the start, not that the launch has happened.
bool kui_netplay_apply_match_settings(LauncherModel* m, NetplayServiceTable* t) {
  KuiNetplayFields& n = net(m);
  if (auto set = slot<SetIntFn>(t, kSetRollback)) set(user(t), n.rollback);
  // Read back because the service may not have taken the requested value, and the choices below
  // depend on the one in force.
  if (auto get = slot<IntFn>(t, kRollback)) n.rollback = get(user(t)) != 0;
  int rtt = kui_netplay_max_peer_rtt(m, t);
  // The delay follows the round trip unless the player fixed it or the
  // service takes no delay; the rollback window below takes the model's delay.
  auto set_delay = slot<SetIntFn>(t, kSetInputDelay);
  if (!n.manual_delay && set_delay) {
    int delay;
    if (n.rollback) {
      // With rollback the delay rises in steps: 85 ms falls in the band up to 119 and gives 7.
      delay = rtt <= 49 ? 4 : rtt <= 79 ? 5 : rtt <= 119 ? 7 : rtt <= 159 ? 8 : rtt <= 199 ? 9 : 10;
    } else if (rtt <= 0) {
      delay = 4;
    } else {
      // Converts milliseconds to sixtieths of a second, rounded up, and adds 3. For 85 ms, (5100 +
      // 999) / 1000 is 6, so the delay is 9; 300 ms gives 21, held to 20. The limit of 60000 keeps
      // the product within an int.
      int r = std::min(rtt, 60000);
      delay = std::min((r * 60 + 999) / 1000 + 3, 20);
    }
    n.input_delay = delay;
    set_delay(user(t), delay);
  }
  auto set_pred = slot<SetIntFn>(t, kSetPrediction);
  if (n.rollback && !n.manual_prediction && set_pred) {
    // Four more than the delay, counted from at least 2 and held to 16: a delay of 7 gives 11, and
    // 14 gives 16.
    n.prediction = std::min(std::max(n.input_delay, 2) + 4, 16);
    set_pred(user(t), n.prediction);
  }
  if (auto opt = slot<SetIntFn>(t, kSetStartOption)) {
    auto veto = slot<int (*)(void*, int)>(t, kStartOptionVeto);
    // The option is sent as 1 unless the service has a veto function and it objects, in which case
    // 0 is sent.
    opt(user(t), !veto ? 1 : veto(user(t), 1) == 0 ? 1 : 0);
  }
  auto start = slot<int (*)(void*, const LauncherSettings*)>(t, kStartMatch);
  // A service without a start call is treated like a refused start.
  int r = start ? start(user(t), &m->settings) : -1;
  if (r != 0) {
    notice(m, "Could not start lobby (need at least two players, or server rejected start).");
    return false;
  }
  n.notice[0] = 0;
  auto ready = slot<IntFn>(t, kLaunchReady);
  // A launch that is already waiting is taken at once. Otherwise the player sees the notice while
  // the service gets ready.
  if (ready && ready(user(t)))
    kui_netplay_launch_check(m);
  else
    notice(m, "Starting match\xE2\x80\xA6");
  return true;
}

namespace {
// The part of the launch after the player has the room's mod set (or there is
// none to apply): copies the record and leaves the launcher to play.
void finish_launch(LauncherModel* m, NetplayServiceTable* t, const NetplayLaunchRecord& rec) {
  // The record is copied into the model before the service is told it was taken, and the exit
  // request comes last.
  memcpy(net(m).launch_record, &rec, sizeof rec);
  if (kui_debug_script_active())
    fprintf(stderr, "[dbg] netplay-launch delay=%d slot=%d enabled=%d\n", rec.input_delay, rec.slot, rec.enabled);
  if (auto taken = slot<VoidFn>(t, kLaunchTaken)) taken(user(t));
  m->exit_request = 1;
}

// Applies the room's mod set (provider word 24); false, with the reason in the
// notice, when it cannot.
bool apply_room_mods(LauncherModel* m) {
  // Reads the provider without a test, so the caller must first check that it exists and has
  // apply_lobby.
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  if (p->apply_lobby(p->user_data, m->image_path)) return true;
  kui_mod_error_set(m);
  // The notice quotes mods_status, so the provider's error has to be put there first.
  snprintf(net(m).notice, sizeof net(m).notice, "Cannot start: %s", m->mods_status);
  return false;
}

}  // namespace

// Takes a waiting launch from the service and decides whether it may go ahead. Nothing happens
// when there is none, or when its record is not enabled.
void kui_netplay_launch_check(LauncherModel* m) {
  NetplayServiceTable* t = kui_netplay_service(m);
  auto take = slot<int (*)(void*, void*)>(t, kTakeLaunch);
  if (!take) return;
  NetplayLaunchRecord rec{};
  if (!take(user(t), &rec) || !rec.enabled) return;
  if (!kui_ready_to_start(m)) {
    fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media_noun(m));
    snprintf(net(m).notice, sizeof net(m).notice, "Cannot start: select your %s first.", media_noun(m));
    // A refusal for want of the game still reports the launch as taken. A mod set that fails below
    // does not, so that launch is left unacknowledged.
    if (auto taken = slot<VoidFn>(t, kLaunchTaken)) taken(user(t));
    return;
  }
  // The room's host chooses which installed mods run here: its set is applied
  // at once, and a set that cannot be applied keeps the launch waiting.
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  if (p && p->apply_lobby && !apply_room_mods(m)) return;
  finish_launch(m, t, rec);
}

namespace {
struct ErrorRow {
  const char* code;
  const char* text;
};
// Kept apart from the later rows because the shared refusal text is looked up between the two. A
// code listed here gets this wording even if that lookup has one too.
constexpr ErrorRow kNoticeRows[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};
// Reached only by codes that neither the first rows nor the refusal lookup could explain.
constexpr ErrorRow kLaterRows[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy kestrel-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Name errors come first because they reopen the place where the name is typed instead of using
// the notice. The rest become one line of text, and an unknown code is shown as it is.
void show_error(LauncherModel* m, NetplayServiceTable* t, const std::string& code) {
  KuiNetplayFields& n = net(m);
  if (code == "name_rejected") {
    // The rejected name is erased from the settings, so the next connect does not send it again.
    m->settings.f.NetplayName[0] = 0;
    snprintf(n.name_editor_message, sizeof n.name_editor_message, "That name can't be used. Please pick another one.");
    n.name_editor_prompted = n.name_editor_open = 1;
    return;
  }
  if (code == "lobby_name_rejected") {
    snprintf(n.lobby_name_error, sizeof n.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    n.host_open = 1;
    return;
  }
  for (const ErrorRow& r : kNoticeRows)
    if (code == r.code) return notice(m, r.text);
  // The refusal wording depends on whether the relay is being waited for, so that is asked at the
  // moment of the error.
  auto relay = slot<IntFn>(t, kRelayWaiting);
  if (const char* text = kui_netplay_start_refusal_text(code.c_str(), relay && relay(user(t)) != 0))
    return notice(m, text);
  for (const ErrorRow& r : kLaterRows)
    if (code == r.code) return notice(m, r.text);
  if (code == "cooldown") {
    // The service's message is preferred here, and the fixed words fill in when it is empty.
    auto msg = slot<TextFn>(t, kMatchmakingMessage);
    std::string text = msg ? kui_net_text(msg(user(t))) : "";
    snprintf(n.notice, sizeof n.notice, "Matchmaking: %s", text.empty() ? "Cooldown For Declining" : text.c_str());
    return;
  }
  snprintf(n.notice, sizeof n.notice, "Lobby error: %s", code.c_str());
}
}  // namespace

void kui_netplay_lobby_error_text(LauncherModel* m, NetplayServiceTable* t) {
  if (!m || !t) return;
  auto last = slot<TextFn>(t, kLastLobbyError);
  if (!last) return;
  // The code is copied into a string, so it does not depend on the service's buffer while it is
  // shown and then cleared.
  std::string code = kui_net_text(last(user(t)), 256);
  if (code.empty()) return;
  show_error(m, t, code);
  // Cleared after it has been shown, so the next call does not report the same error again, which
  // for a rejected name would reopen the editor.
  if (auto clear = slot<VoidFn>(t, kClearLobbyError)) clear(user(t));
}
