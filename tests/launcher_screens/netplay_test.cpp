// The netplay glue, match settings, launch, lobby errors and the three room
// dialogs, over a fake service table and over none.
#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/network.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/netplay_dialogs.h"
#include "kestrel-ui/screens/lobby_save_drop.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

// Lays out one 128-byte address record: the address from byte 0 and the label from byte 64. The
// zero fill and the 63-byte limit keep a terminator in both halves, so a row with no terminator,
// as the cut test needs, has to be built by hand.
std::vector<uint8_t> address_row(const char* address, const char* label) {
  std::vector<uint8_t> r(128, 0);
  strncpy(reinterpret_cast<char*>(&r[0]), address, 63);
  strncpy(reinterpret_cast<char*>(&r[64]), label, 63);
  return r;
}

// A port text is digits only with a value from 1 to 65535. Leading zeros are fine ("00080" is 80),
// while a leading blank, which strtol would skip, is refused. The twenty nines don't fit in 64
// bits, so the check must not wrap around into a valid value, and a null text is simply invalid.
TEST(NetplayGlueTest, PortTexts) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"", false}, {"0", false}, {"65536", false}, {"80a", false}, {" 80", false}, {nullptr, false},
               {"00080", true}, {"65535", true}, {"7777", true}, {"99999999999999999999", false}};
  for (const Case& c : cases) EXPECT_EQ(kui_port_text_valid(c.text), c.ok) << (c.text ? c.text : "(null)");
}

// A launcher with netplay unavailable still calls these functions, so each must accept a missing
// table. The calls without an expectation of their own are covered by the last two lines: none may
// leave a notice or ask the launcher to exit. The local member index falls back to 0 and the
// display name comes from the settings.
TEST(NetplayGlueTest, WithoutATableEverythingIsQuiet) {
  auto m = make_model(nullptr, nullptr);
  EXPECT_EQ(kui_netplay_service(m.get()), nullptr);
  strcpy(m->settings.f.NetplayName, "Ann");
  EXPECT_STREQ(kui_netplay_display_name(m.get()), "Ann");
  EXPECT_EQ(kui_netplay_local_member_index(m.get()), 0);
  EXPECT_FALSE(kui_netplay_in_room(m.get(), nullptr));
  kui_netplay_lobby_connect(m.get());
  kui_netplay_send_block_list(m.get());
  kui_netplay_list_local_addresses(m.get());
  kui_netplay_launch_check(m.get());
  kui_netplay_lobby_error_text(m.get(), nullptr);
  EXPECT_EQ(m->ui.net.notice[0], 0);
  EXPECT_EQ(m->exit_request, 0);
}

TEST(NetplayGlueTest, AddressesAreListedOnceAndTheChoiceKept) {
  FakeNet net;
  net.offer_all();
  net.address_rows = {address_row("192.168.1.5", "eth0"), address_row("192.168.1.5", "wlan0"),
                      address_row("10.0.0.2", "")};
  auto m = make_model(&net.table, nullptr);
  strcpy(m->ui.net.preferred_address, "10.0.0.2");
  kui_netplay_list_local_addresses(m.get());
  ASSERT_EQ(m->ui.net.address_count, 2);
  char text[144];
  // A labelled row reads "label (address)" and an unlabelled one is the bare address. The casts
  // rely on the model's stored rows having the same layout as NetplayAddressRow. The buffer has
  // room to spare: two texts of 63 characters, a blank, two brackets and the terminator take 130
  // of its 144 bytes.
  kui_format_address_row(reinterpret_cast<const NetplayAddressRow*>(&m->ui.net.addresses[0]), text, sizeof text);
  EXPECT_STREQ(text, "eth0 (192.168.1.5)");
  kui_format_address_row(reinterpret_cast<const NetplayAddressRow*>(&m->ui.net.addresses[1]), text, sizeof text);
  EXPECT_STREQ(text, "10.0.0.2");
  EXPECT_STREQ(m->ui.net.host_address, "10.0.0.2");
  // The fallback also overwrites the preference, so the vanished address is forgotten and does not
  // come back by itself if the adapter returns.
  strcpy(m->ui.net.preferred_address, "172.16.0.9");  // gone: row 0 is taken
  kui_netplay_list_local_addresses(m.get());
  EXPECT_STREQ(m->ui.net.host_address, "192.168.1.5");
  EXPECT_STREQ(m->ui.net.preferred_address, "192.168.1.5");
  // With no rows the host address holds the word "Unavailable", so a reader of that field can't
  // assume that it is an address.
  net.address_rows.clear();
  kui_netplay_list_local_addresses(m.get());
  EXPECT_STREQ(m->ui.net.host_address, "Unavailable");
}

// Records come from other players, so a text may fill its whole field with no terminator. The
// readers have to keep the last byte for one: the 104-byte name yields 103 characters and the
// 256-byte key list 255. Without that, strlen would run on into the neighbouring field.
TEST(NetplayGlueTest, PeerTextsAreCutInsideTheirFields) {
  FakeNet net;
  net.offer_all();
  net.add_member(1, "x", false, 40);
  memset(&net.members[0][4], 'A', 104);      // a name with no end
  memset(&net.members[0][168], 'k', 256);    // file keys with no end
  // All 128 bytes are '9', so neither the address nor the label ends inside its own half; both
  // must come out as 63 characters.
  net.address_rows = {std::vector<uint8_t>(128, '9')};
  NetplayMemberInfo info;
  ASSERT_TRUE(kui_net_member_info(&net.table, 0, &info));
  EXPECT_EQ(strlen(info.name), 103u);
  EXPECT_EQ(strlen(info.file_keys), 255u);
  NetplayAddressRow row;
  ASSERT_TRUE(kui_net_address_row(&net.table, 0, &row));
  EXPECT_EQ(strlen(row.address), 63u);
  EXPECT_EQ(strlen(row.label), 63u);
  // The room text occupies bytes 0 to 203, directly before the integer at 204, hence 203
  // characters and a terminator.
  std::vector<uint8_t> room(240, 'r');
  net.rooms = {room};
  NetplayRoomInfo ri;
  ASSERT_TRUE(kui_net_room_info(&net.table, 0, &ri));
  EXPECT_EQ(strlen(ri.room), 203u);
}

// The local index is the member's seat when there is one and the row in the member list otherwise.
// "Me" has seat -1 and sits in row 2, which gives 2; once the leading integer of the record is 5,
// the answer is 5.
TEST(NetplayGlueTest, LocalSeatAndPeerRoundTrip) {
  FakeNet net;
  net.offer_all();
  net.add_member(0, "Host", false, 120, true, true);
  net.add_member(3, "Bea", false, -1);
  net.add_member(-1, "Me", true, 0);
  auto m = make_model(&net.table, nullptr);
  EXPECT_EQ(kui_netplay_local_member_index(m.get()), 2);
  memcpy(&net.members[2][0], "\x05\x00\x00\x00", 4);
  EXPECT_EQ(kui_netplay_local_member_index(m.get()), 5);
  // The largest round trip counts. Bea's -1 means not yet known and must not displace the host's
  // 120.
  EXPECT_EQ(kui_netplay_max_peer_rtt(m.get(), &net.table), 120);
  // Nobody flagged: the local player's name decides.
  int zero = 0;
  // The integer at byte 120 is the flag that marks the local member. With it cleared, the name
  // "Bea" matches row 1, and the answer is her seat 3, not the row.
  memcpy(&net.members[2][120], &zero, 4);
  strcpy(m->settings.f.NetplayName, "Bea");
  EXPECT_EQ(kui_netplay_local_member_index(m.get()), 3);
}

// The whole list has to travel in one send, and it is sent again only after the connection was
// lost. Each id is "player-" and 32 digits, 39 characters, so 400 ids with 399 separators come to
// 15,999 bytes.
TEST(NetplayGlueTest, BlockListCarriesEveryBlockedPlayerOncePerConnection) {
  char folder[] = "/tmp/screens_moderation_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  kui_moderation_load(folder);
  // 400 ids of 39 characters: far past what a 10,496-byte list could carry.
  for (int i = 0; i < 400; ++i) {
    // 39 characters and the terminator fill this array exactly; a longer prefix or a wider number
    // would be cut by snprintf, and ids could then collide.
    char id[40];
    snprintf(id, sizeof id, "player-%032d", i);
    ASSERT_TRUE(kui_moderation_set(id, "x", KUI_MODERATION_BLOCKED));
  }
  FakeNet net;
  net.offer_all();
  net.connected = 1;
  auto m = make_model(&net.table, nullptr);
  // The memory of what was last sent lives outside the model, so a new model doesn't clear it.
  // Without the reset, an earlier send in this process could suppress the first one here.
  kui_netplay_block_list_reset();
  kui_netplay_send_block_list(m.get());
  ASSERT_EQ(net.block_list_sends, 1);
  // Names are separated by ';' with none at the end, so the count starts at one and 399 separators
  // make 400.
  size_t names = 1;
  for (char c : net.block_list) names += c == ';';
  EXPECT_EQ(names, 400u);
  EXPECT_NE(net.block_list.find("player-00000000000000000000000000000399"), std::string::npos);
  kui_netplay_send_block_list(m.get());
  EXPECT_EQ(net.block_list_sends, 1);  // unchanged while connected
  net.connected = 0;
  // This call lets the glue notice that the connection is down. It sends nothing itself: the total
  // after the reconnection is 2, not 3.
  kui_netplay_send_block_list(m.get());
  net.connected = 1;
  kui_netplay_send_block_list(m.get());
  EXPECT_EQ(net.block_list_sends, 2);  // again after a reconnection
  std::filesystem::remove_all(folder);
}

// The rows sit on both sides of each step. Without rollback they fit the round trip in 60 Hz
// frames, rounded up, plus 3, held between 4 and 20: 16 ms is 1 frame and gives 4, 17 ms is 2 and
// gives 5, 267 ms is 17 and gives 20. With rollback the delay steps up at 50 ms and at 200 ms.
TEST(NetplayMatchTest, AutomaticInputDelayAndPrediction) {
  struct Case {
    bool rollback;
    int rtt;
    int delay;
  } cases[] = {{true, 49, 4},   {true, 50, 5},   {true, 199, 9},  {true, 200, 10}, {true, 0, 4},
               {false, 0, 4},   {false, 16, 4},  {false, 17, 5}, {false, 100, 9}, {false, 266, 19},
               {false, 267, 20}, {false, 90000, 20}};
  // A service without the delay slot keeps the model's delay, and the rollback
  // window follows that delay.
  for (bool delay_slot : {true, false}) {
    for (const Case& c : cases) {
      FakeNet net;
      net.offer_all();
      // The cast gives the null pointer the function type of the delay slot, so the slot is
      // emptied and the glue must test it before calling.
      if (!delay_slot) net.set(33, static_cast<void (*)(void*, int)>(nullptr));
      net.rollback_answer = c.rollback ? 1 : 0;
      net.add_member(0, "Me", true, 0);
      net.add_member(1, "Peer", false, c.rtt);
      auto m = make_model(&net.table, nullptr);
      m->ui.net.rollback = c.rollback;
      // 15 is a delay that none of the rows produces, so a value left alone can be told from a
      // computed one.
      m->ui.net.input_delay = 15;
      EXPECT_TRUE(kui_netplay_apply_match_settings(m.get(), &net.table));
      const int delay = delay_slot ? c.delay : 15;
      EXPECT_EQ(m->ui.net.input_delay, delay) << delay_slot << " " << c.rollback << " " << c.rtt;
      EXPECT_EQ(net.input_delay, delay_slot ? c.delay : -1);
      // The window is the delay, taken as at least 2, plus 4, and at most 16: a delay of 4 gives
      // 8, 10 gives 14, and the kept 15 would give 19 and is capped at 16. Without rollback no
      // window is sent and the fake still holds its -1.
      EXPECT_EQ(net.prediction, c.rollback ? std::min(std::max(delay, 2) + 4, 16) : -1)
          << delay_slot << " " << c.rtt;
      EXPECT_EQ(net.start_option, 1);
      EXPECT_STREQ(m->ui.net.notice, "Starting match\xE2\x80\xA6");
    }
  }
  // A manual delay keeps its value and still sets the prediction from it.
  for (int manual : {2, 15}) {
    // In manual mode the delay slot isn't called, so the fake keeps -1, yet the window is still
    // pushed: 2 + 4 is 6, and 15 + 4 is capped at 16.
    FakeNet net;
    net.offer_all();
    auto m = make_model(&net.table, nullptr);
    m->ui.net.rollback = 1;
    m->ui.net.manual_delay = 1;
    m->ui.net.input_delay = manual;
    kui_netplay_apply_match_settings(m.get(), &net.table);
    EXPECT_EQ(net.input_delay, -1);
    EXPECT_EQ(net.prediction, manual == 2 ? 6 : 16);
  }
  FakeNet refused;
  refused.offer_all();
  // Any answer but zero from the start call is a refusal. The function then returns false and
  // replaces the "Starting match" notice with the reason.
  refused.start_result = 5;
  auto m = make_model(&refused.table, nullptr);
  EXPECT_FALSE(kui_netplay_apply_match_settings(m.get(), &refused.table));
  EXPECT_STREQ(m->ui.net.notice, "Could not start lobby (need at least two players, or server rejected start).");
}

// Slot 59 is the start-option veto: asked with the user data and 1 when the match
// settings are pushed; a nonzero answer sends 0 as the start option.
TEST(NetplayMatchTest, TheStartOptionVetoIsAskedWithOne) {
  // Slots are plain function pointers, so their lambdas can't capture anything; what they record
  // has to go through statics, which are reset for each round.
  static void* asked_with;
  static int asked_arg;
  // -1 stands for a service that doesn't answer the veto: nothing is recorded and the start option
  // stays 1. With 0 the question is asked but changes nothing, and only 1 turns the option into 0.
  for (int veto : {-1, 0, 1}) {
    FakeNet net;
    net.offer_all();
    asked_with = nullptr;
    asked_arg = -1;
    if (veto == 0) net.set(59, +[](void* u, int a) { asked_with = u, asked_arg = a; return 0; });
    if (veto == 1) net.set(59, +[](void* u, int a) { asked_with = u, asked_arg = a; return 1; });
    auto m = make_model(&net.table, nullptr);
    EXPECT_TRUE(kui_netplay_apply_match_settings(m.get(), &net.table));
    EXPECT_EQ(net.start_option, veto == 1 ? 0 : 1) << veto;
    EXPECT_EQ(asked_with, veto < 0 ? nullptr : &net) << veto;
    EXPECT_EQ(asked_arg, veto < 0 ? -1 : 1) << veto;
  }
}

// Slot 104 takes the queue id as its one text ("" for the server's only queue).
TEST(NetplayGlueTest, AutomatchJoinHandsOverTheQueueId) {
  // Static because the slot's lambda can't capture. The list is cleared first so that a repeated
  // run of the test in one process starts empty.
  static std::vector<std::string> joined;
  static int answer;
  joined.clear();
  FakeNet net;
  net.offer_all();
  net.set(104, +[](void*, const char* queue) {
    joined.push_back(queue);
    return answer;
  });
  auto m = make_model(&net.table, nullptr);
  // The old notice is there to show that a successful join clears it, so a stale error doesn't
  // stay beside a running search.
  snprintf(m->ui.net.notice, sizeof m->ui.net.notice, "old");
  answer = 0;
  kui_netplay_automatch_join(m.get(), "ranked");
  EXPECT_STREQ(m->ui.net.notice, "");
  answer = 1;
  // A null queue id must reach the service as an empty text, since the slot builds a std::string
  // from its argument and a null pointer there is undefined behaviour.
  kui_netplay_automatch_join(m.get(), nullptr);
  EXPECT_STREQ(m->ui.net.notice, "Could not join the automatch queue.");
  EXPECT_EQ(joined, (std::vector<std::string>{"ranked", ""}));
}

// A provider whose room-mods word answers as told.
struct RoomMods {
  // Static because the provider's callbacks are plain function pointers. The launch test sets the
  // count, the answer and the text anew for each row, so nothing carries over from the row before.
  static int calls;
  static int answer;
  static int prepare(void*, const char*) {
    ++calls;
    return answer;
  }
  static const char* error_text;
  static const char* error(void*) { return error_text; }
};
int RoomMods::calls = 0;
int RoomMods::answer = 1;
const char* RoomMods::error_text = "";

// A launch record has three outcomes. Without a ROM it is acknowledged but the launcher stays
// open. When the provider refuses the room's mods it is neither acknowledged nor launched.
// Otherwise it is acknowledged, kept in the model, and an exit is requested. The mods are applied
// once, inside the launch check itself.
TEST(NetplayMatchTest, LaunchAppliesTheRoomModsAtOnce) {
  struct Case {
    bool provider;
    bool image;
    int answer;  // the provider's answer to the room's mod set
    const char* error;
    int calls;
    int exit_request;
    const char* notice;
    int taken;
  } cases[] = {
      {false, false, 1, "", 0, 0, "Cannot start: select your ROM first.", 1},
      {false, true, 1, "", 0, 1, "", 1},
      {true, true, 1, "", 1, 1, "", 1},
      {true, true, 0, "Missing the widescreen mod.", 1, 0, "Cannot start: Missing the widescreen mod.", 0},
      // Without a text of the provider's, the refusal takes the mods status text's own
      // fallback, as every refused mod operation does.
      {true, true, 0, "", 1, 0, "Cannot start: The mod operation failed.", 0},
  };
  for (const Case& c : cases) {
    FakeNet net;
    net.offer_all();
    // The record is 248 bytes. The integer at byte 0 enables it, and the one at byte 144 is the
    // input delay.
    net.launch.assign(248, 0);
    int one = 1, delay = 6;
    memcpy(&net.launch[0], &one, 4);
    memcpy(&net.launch[144], &delay, 4);
    KestrelLauncherCModProvider mods{};
    mods.apply_lobby = RoomMods::prepare;
    mods.last_error = RoomMods::error;
    RoomMods::calls = 0;
    RoomMods::answer = c.answer;
    RoomMods::error_text = c.error;
    auto m = make_model(&net.table, c.provider ? &mods : nullptr, c.image);
    kui_netplay_launch_check(m.get());
    EXPECT_EQ(RoomMods::calls, c.calls);
    EXPECT_EQ(m->exit_request, c.exit_request);
    EXPECT_STREQ(m->ui.net.notice, c.notice);
    EXPECT_EQ(net.launch_taken, c.taken);
    if (c.exit_request == 1) {
      // The record has to be copied into the model because the launch is carried out from there
      // after the check returns; the delay of 6 shows that the bytes arrived in place.
      int d;
      memcpy(&d, &m->ui.net.launch_record[144], 4);
      EXPECT_EQ(d, 6);
    }
  }
  // A record that is not enabled is ignored without acknowledging it.
  FakeNet idle;
  idle.offer_all();
  idle.launch.assign(248, 0);
  auto m = make_model(&idle.table, nullptr);
  kui_netplay_launch_check(m.get());
  EXPECT_EQ(idle.launch_taken, 0);
}

// Each known code has a fixed text, and an unknown one is shown after "Lobby error: " so that a
// newer server's codes stay readable. The pair of relay_unavailable rows differs only in what the
// service answers.
TEST(LobbyErrorTest, EveryCodeHasItsText) {
  struct Case {
    const char* code;
    bool relay;
    const char* notice;
  } cases[] = {
      {"password_invalid", false, "That password can't be used. Use a shorter one without control characters."},
      {"need_players", false, "Need two players before starting."},
      {"missing_endpoints", false, "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"ice_not_connected", false, "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
      {"host_relay_unproven", false, "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show connected, then press Play again."},
      {"host_relay_spectators", false, "A match carried by the host can't include spectators. Remove them and press Play again."},
      {"relay_unavailable", true, "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected and remove any spectators."},
      {"relay_unavailable", false, "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port forwarding/UPnP and remove any spectators."},
      {"host_slot_fixed", false, "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", false, "Only the host can start the match."},
      {"not_all_ready", false, "Lobby server is outdated (ready gate). Retry Play, or redeploy kestrel-net-server main."},
      {"connect_timeout_ice", false, "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan", false, "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", false, "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", false, "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", false, "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", false, "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", false, "Game version does not match the lobby."},
      {"game_mismatch", false, "This lobby is for a different game."},
      {"peer_needs_mods", false, "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"peer_not_ready", false, "Cannot start yet: a player has not selected their copy of the game."},
      {"local_not_ready", false, "Cannot start yet: select your copy of the game first."},
      {"peer_needs_files", false, "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
      {"need_mods", false, "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", false, "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"cooldown", false, "Matchmaking: Cooldown For Declining"},
      {"brand_new_code", false, "Lobby error: brand_new_code"},
  };
  for (const Case& c : cases) {
    FakeNet net;
    net.offer_all();
    // Slot 123 answering 1 chooses the first relay_unavailable text; the other rows leave it as
    // the fake offers it.
    if (c.relay) net.set(123, +[](void*) { return 1; });
    net.last_error = c.code;
    auto m = make_model(&net.table, nullptr);
    kui_netplay_lobby_error_text(m.get(), &net.table);
    // A notice holds at most 159 characters and its terminator, so longer texts such as the one
    // for ice_not_connected are expected cut. The error is acknowledged exactly once, or it would
    // be reported again on the next check.
    EXPECT_EQ(std::string(m->ui.net.notice), std::string(c.notice).substr(0, 159)) << c.code;
    EXPECT_EQ(net.cleared, 1) << c.code;
  }
  // The two codes that reopen their dialogs.
  FakeNet net;
  net.offer_all();
  auto m = make_model(&net.table, nullptr);
  // A rejected name is wiped from the settings as well, so it can't be offered to the server
  // again, and the editor opens with the reason beside the field.
  strcpy(m->settings.f.NetplayName, "Bad");
  net.last_error = "name_rejected";
  kui_netplay_lobby_error_text(m.get(), &net.table);
  EXPECT_EQ(m->settings.f.NetplayName[0], 0);
  EXPECT_TRUE(m->ui.net.name_editor_open && m->ui.net.name_editor_prompted);
  EXPECT_STREQ(m->ui.net.name_editor_message, "That name can't be used. Please pick another one.");
  net.last_error = "lobby_name_rejected";
  kui_netplay_lobby_error_text(m.get(), &net.table);
  EXPECT_TRUE(m->ui.net.host_open);
  EXPECT_STREQ(m->ui.net.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  // An empty code changes nothing and acknowledges nothing.
  net.cleared = 0;
  net.last_error.clear();
  kui_netplay_lobby_error_text(m.get(), &net.table);
  EXPECT_EQ(net.cleared, 0);
  // Matchmaking's own message wins over the default.
  net.set(111, +[](void*) -> const char* { return "Wait 30 s"; });
  net.last_error = "cooldown";
  kui_netplay_lobby_error_text(m.get(), &net.table);
  EXPECT_STREQ(m->ui.net.notice, "Matchmaking: Wait 30 s");
}

// Runs the room dialogs in a real ImGui frame loop against the fake service. Each test works
// inside its own temporary folder, so settings written by a relative path land there and can't
// leak into another test.
class NetplayDialogTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    dir_ = screens_test::make_temp_dir("screens_net");
    ASSERT_FALSE(dir_.empty());
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    net_.offer_all();
    model_ = make_model(&net_.table, nullptr);
  }
  // The old working directory is restored before the folder is deleted, because some platforms
  // refuse to remove the current directory and later tests would start in one that no longer
  // exists.
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    Harness::TearDown();
  }
  // The three dialogs are submitted in every frame, and a test chooses one by setting its open
  // flag in the model beforehand.
  void draw() {
    frame([&] {
      draw_join_direct_dialog(model_.get(), theme_);
      draw_host_lobby_dialog(model_.get(), theme_);
      draw_network_settings_dialog(model_.get(), theme_);
    });
  }
  // Clicking takes several frames, so the harness gets the drawing as a callback. False means that
  // the press didn't go through, which the tests use to show that a button is disabled.
  bool press_button(const char* window, const char* label) {
    return click_item(window, label, [&] { draw(); });
  }
  // Declared before the model, which keeps a pointer to its table; members are destroyed in
  // reverse order, so the table outlives the model.
  FakeNet net_;
  std::unique_ptr<LauncherModel> model_;
  std::string dir_;
  std::filesystem::path old_;
};

// Join Direct sizes itself to its contents and opens centred: its help text
// wraps at a fixed width from its start, so the first, measuring frames know
// the dialog's real height. (Wrapped at the dialog's own edge, the text would
// be measured at the dialog's first, narrow width and the dialog would open
// far above the centre.)
TEST_F(NetplayDialogTest, JoinDirectOpensCentred) {
  model_->ui.net.join_open = 1;
  // A window that sizes itself to its contents needs a few frames to measure them and settle, so
  // the position is read after the fourth.
  for (int i = 0; i < 4; ++i) draw();
  ImGuiWindow* w = ImGui::FindWindowByName("Join Direct");
  ASSERT_NE(w, nullptr);
  // ImGui also finds windows that are no longer drawn, so finding the name alone wouldn't show
  // that the dialog is open.
  ASSERT_TRUE(w->Active);
  ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR(w->Pos.x + w->Size.x / 2, display.x / 2, 2.0f);
  EXPECT_NEAR(w->Pos.y + w->Size.y / 2, display.y / 2, 2.0f);
}

// The button works only with a valid port, and the room id is built as "lan:" and the typed
// address and port. Two ports made of digits but out of range, 0 and 70000, must not reach the
// service.
TEST_F(NetplayDialogTest, JoinDirectJoinsTheLanRoom) {
  KuiNetplayFields& n = model_->ui.net;
  n.join_open = 1;
  strcpy(n.join_ip, "10.0.0.5");
  strcpy(n.join_port, "0");
  draw();
  EXPECT_FALSE(press_button("Join Direct", "Join Direct"));  // port 0: the button is disabled
  strcpy(n.join_port, "70000");
  EXPECT_FALSE(press_button("Join Direct", "Join Direct"));
  EXPECT_TRUE(net_.joined_room.empty());
  struct Case {
    int result;
    const char* notice;
    bool joined;
  } cases[] = {{-2, "Incorrect password.", false},
               {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
                    "firewall allows the game port.", false},
               {7, "Could not join (lobby full, already started, or game/version mismatch).", false},
               {0, "", true}};
  // The successful row comes last because success closes the dialog; after each failure it stays
  // open, so the next row can press the same button again.
  for (const Case& c : cases) {
    strcpy(n.join_port, "7790");
    strcpy(n.join_password, "pw");
    net_.join_result = c.result;
    ASSERT_TRUE(press_button("Join Direct", "Join Direct"));
    EXPECT_EQ(net_.joined_room, "lan:10.0.0.5:7790");
    EXPECT_EQ(net_.joined_password, "pw");
    // Searching backwards from position 0 is a starts-with test. Only the address to bind is
    // fixed; the local port may differ from run to run.
    EXPECT_EQ(net_.joined_bind.rfind("0.0.0.0:", 0), 0u);
    EXPECT_EQ(std::string(n.notice), std::string(c.notice).substr(0, 159)) << c.result;
    EXPECT_EQ(n.local_room != 0, c.joined);
    EXPECT_EQ(n.join_open != 0, !c.joined);
  }
  // The stored address drops the "lan:" prefix, and a direct join assumes a room for two, as no
  // room record is at hand to tell the size.
  EXPECT_STREQ(n.room_address, "10.0.0.5:7790");
  EXPECT_EQ(n.room_players, 2);
}

TEST_F(NetplayDialogTest, HostingWithoutAPasswordCreatesAtOnce) {
  KuiNetplayFields& n = model_->ui.net;
  model_->netplay_on = true;
  n.host_open = 1;
  n.host_as_lan = 1;
  strcpy(n.host_address, "192.168.1.5");
  // The port is looked up because a fixed one could be in use on the machine running the test.
  int port = kui_find_free_udp_port(7850, 32);
  ASSERT_GT(port, 0);
  snprintf(n.host_port, sizeof n.host_port, "%d", port);
  draw();
  ASSERT_TRUE(press_button("Host Lobby", "Create Lobby"));
  EXPECT_STREQ(kui_host_lobby_message(), "");
  EXPECT_EQ(net_.created_password, "");
  EXPECT_EQ(net_.created_address, "192.168.1.5:" + std::to_string(port));
  EXPECT_EQ(net_.created_lan, 1);
  EXPECT_EQ(net_.created_players, 2);
  EXPECT_FALSE(n.host_open);
  EXPECT_TRUE(n.local_room);
  // The settings file now remembers the address and the port.
  kui_copy_str(n.host_port, sizeof n.host_port, "1");
  // The fields are spoiled on purpose, so the values checked next can only have come from the file
  // written when the lobby was created.
  n.host_address[0] = n.preferred_address[0] = 0;
  kui_network_settings_load(model_.get());
  EXPECT_STREQ(n.host_port, std::to_string(port).c_str());
  EXPECT_STREQ(n.preferred_address, "192.168.1.5");
  // With a password the first press creates the room.
  net_.created_address.clear();
  n.host_open = 1;
  strcpy(n.host_password, "secret");
  strcpy(n.host_address, "192.168.1.5");
  draw();
  ASSERT_TRUE(press_button("Host Lobby", "Create Lobby"));
  EXPECT_EQ(net_.created_password, "secret");
  EXPECT_FALSE(n.host_open);
}

// A save dropped on the lobby view is offered to the host's hooks only while
// netplay is on: the service table is the room's only while the flag is set.
TEST_F(NetplayDialogTest, ADroppedSaveIsSharedOnlyWhileNetplayIsOn) {
  // Static because the hook is a plain function pointer and can't capture a local counter.
  static int shared;
  shared = 0;
  KestrelLauncherCNetplayHooks hooks = {};
  hooks.share_save = [](void*, const char*) { return ++shared, 1; };
  model_->host.netplay_hooks = &hooks;
  net_.set(16, +[](void*) { return 1; });  // in a room
  model_->view = KUI_VIEW_LOBBY;
  // Off comes first: the count must still be 0 after it, and the same drop with the flag on then
  // raises it to 1.
  for (bool on : {false, true}) {
    model_->netplay_on = on;
    EXPECT_EQ(kui_lobby_offer_dropped_save(model_.get(), "slot.srm"), on) << on;
    EXPECT_EQ(shared, on ? 1 : 0) << on;
  }
  // The hooks are a local of this test while the model lives until the fixture is destroyed, so
  // the pointer is dropped before it would dangle.
  model_->host.netplay_hooks = nullptr;
}

TEST_F(NetplayDialogTest, NetworkSettingsFileRoundTrip) {
  KuiNetplayFields& n = model_->ui.net;
  n.network_open = 1;
  // The URL contains '=' itself, so a line must be split at its first '=' only; splitting at the
  // last would lose "lobby.example/a" from the value.
  strcpy(n.lobby_url, "wss://lobby.example/a=b");
  draw();
  ASSERT_TRUE(press_button("Network Settings", "Save"));
  EXPECT_EQ(net_.lobby_url, "wss://lobby.example/a=b");
  EXPECT_FALSE(n.network_open);
  std::ifstream in(kui_network_settings_path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "lobby_url=wss://lobby.example/a=b\npreferred_ip=\npreferred_port=7777\n");
  // Reading: CR LF endings, an empty value keeps the field, unknown keys are skipped.
  {
    std::ofstream out(kui_network_settings_path, std::ios::binary);
    out << "lobby_url=wss://other/x=y\r\npreferred_port=\r\nnonsense\nwho=me\npreferred_ip=10.1.1.1\r\n";
  }
  // Emptied first so that the URL has to come from the file. The port gets 7000 because the file's
  // port is blank and must leave it alone.
  n.lobby_url[0] = 0;
  strcpy(n.host_port, "7000");
  net_.address_rows = {address_row("10.1.1.1", "eth0"), address_row("10.2.2.2", "")};
  kui_network_settings_load(model_.get());
  EXPECT_STREQ(n.lobby_url, "wss://other/x=y");
  // Loading also hands the URL to the service; filling only the field would leave the service on
  // its former address.
  EXPECT_EQ(net_.lobby_url, "wss://other/x=y");
  EXPECT_STREQ(n.host_port, "7000");
  EXPECT_STREQ(n.host_address, "10.1.1.1");
  // Cancel restores the URL the service uses.
  n.network_open = 1;
  net_.lobby_url_answer = "wss://service";
  draw();
  ASSERT_TRUE(press_button("Network Settings", "Cancel"));
  EXPECT_STREQ(n.lobby_url, "wss://service");
  // Save sits beside Cancel and stays disabled only while the URL is empty;
  // any other address is handed on.
  n.network_open = 1;
  n.lobby_url[0] = 0;
  // The box positions come from frames already drawn, and the reopened dialog gets two of them to
  // lay itself out before it is measured.
  draw();
  draw();
  const ImRect* cancel = item_box("Cancel");
  const ImRect* save = item_box("Save");
  ASSERT_TRUE(cancel && save);
  EXPECT_FLOAT_EQ(save->Min.y, cancel->Min.y);
  EXPECT_GT(save->Min.x, cancel->Max.x);
  EXPECT_FALSE(press_button("Network Settings", "Save"));
  // No scheme is given here: Save checks only that the text isn't empty and leaves judging the
  // address to the service.
  strcpy(n.lobby_url, "lobby.example:9000");
  draw();
  ASSERT_TRUE(press_button("Network Settings", "Save"));
  EXPECT_EQ(net_.lobby_url, "lobby.example:9000");
  EXPECT_FALSE(n.network_open);
}

// Goes through the selection's states in turn: none (-1), a row that the list no longer has, an
// open room, and a locked one. Only the open room may lead to a join.
TEST_F(NetplayDialogTest, JoiningTheSelectedRoom) {
  KuiNetplayFields& n = model_->ui.net;
  n.selected_room = -1;
  kui_netplay_join_selected_room(model_.get());
  EXPECT_STREQ(n.notice, "Select a lobby from the server list.");
  n.selected_room = 0;
  kui_netplay_join_selected_room(model_.get());
  EXPECT_STREQ(n.notice, "Selected lobby is no longer available.");
  std::vector<uint8_t> room(240, 0);
  strcpy(reinterpret_cast<char*>(room.data()), "lan:10.0.0.5:7777");
  int four = 4, one = 1;
  // Byte 204 of a room record holds the number of players it is made for, which becomes the
  // model's room size after joining.
  memcpy(&room[204], &four, 4);
  net_.rooms = {room};
  kui_netplay_join_selected_room(model_.get());
  EXPECT_EQ(net_.joined_room, "lan:10.0.0.5:7777");
  EXPECT_TRUE(n.local_room);
  EXPECT_STREQ(n.room_address, "10.0.0.5:7777");
  EXPECT_EQ(n.room_players, 4);
  // A nonzero integer at byte 208 marks a room with a password. The join is then held back, the
  // prompt opens, and the password left from an earlier attempt is emptied so it isn't sent to
  // this room.
  memcpy(&net_.rooms[0][208], &one, 4);
  strcpy(n.join_password, "old");
  // The earlier join left its room id in the fake; clearing it makes an empty text prove that no
  // second join was sent.
  net_.joined_room.clear();
  kui_netplay_join_selected_room(model_.get());
  EXPECT_TRUE(net_.joined_room.empty());
  EXPECT_TRUE(n.password_prompt_open);
  EXPECT_EQ(n.join_password[0], 0);
}

}  // namespace
