// The room summary, PLAY's refusals and the debug script's netplay commands.
#include "kestrel-ui/screens/netplay_room.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/transfer_pak.h"
#include "fake_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using screens_test::FakeNet;
using screens_test::make_model;

namespace {

void set_int(FakeNet& net, size_t member, size_t offset, int value) {
  memcpy(&net.members[member][offset], &value, 4);
}

TEST(RoomSummaryTest, SeatsSpectatorsAndWaiting) {
  FakeNet net;
  net.offer_all();
  net.set(72, +[](void*) { return 1; });
  net.set(73, +[](void*) { return 4; });
  net.set(76, +[](void*, int) { return 10; });
  net.add_member(0, "Host", true, 0, true, true);
  net.add_member(1, "Ann", false, 30, false);
  net.add_member(1, "Bea", false, 30, true);  // the later member with seat 1 wins
  net.add_member(11, "Watcher", false, 30);
  set_int(net, 3, 136, 1);
  net.add_member(14, "TooFar", false, 30);  // spectator row 4 with capacity 4: not shown
  set_int(net, 4, 136, 1);
  auto m = make_model(&net.table, nullptr);
  m->ui.net.local_room = 1;
  RoomSummary s;
  kui_netplay_room_summary(m.get(), &net.table, &s);
  EXPECT_EQ(s.seat_count, 2);
  EXPECT_STREQ(s.seats[1].name, "Bea");
  EXPECT_EQ(s.seated, 2);
  EXPECT_EQ(s.spectator_capacity, 4);
  EXPECT_TRUE(s.spectator_present[1]);
  EXPECT_STREQ(s.spectators[1].name, "Watcher");
  EXPECT_EQ(s.waiting_count, 0);  // the host is never waited for
  EXPECT_EQ(kui_room_play_refusal(s), nullptr);
}

TEST(RoomSummaryTest, PlaysFiveRefusals) {
  struct Case {
    const char* what;
    void (*setup)(FakeNet&, LauncherModel*);
    const char* refusal;
  } cases[] = {
      {"alone", [](FakeNet& n, LauncherModel*) { n.members.pop_back(); }, "Waiting for another player to join"},
      {"no image", [](FakeNet&, LauncherModel* m) { m->image_selected = false; }, "Select your copy of the game first"},
      {"room files",
       [](FakeNet& n, LauncherModel*) { n.offer_file_needing_mod("pkg.feature"); },
       "Select the files this lobby's mods need first"},
      {"guest not ready", [](FakeNet& n, LauncherModel*) { set_int(n, 1, 108, 0); },
       "Waiting for every player to be ready (their copy of the game, or this lobby's mods)"},
      {"guest files",
       [](FakeNet& n, LauncherModel*) {
         set_int(n, 1, 156, 1);
         set_int(n, 1, 164, 2);
         strcpy(reinterpret_cast<char*>(&n.members[1][168]), "pkg.feature/rom;pkg.feature/rom");
       },
       "Waiting for every player to select the files this lobby's mods need"},
  };
  for (const Case& c : cases) {
    FakeNet net;
    net.offer_all();
    net.add_member(0, "Host", true, 0, true, true);
    net.add_member(1, "Guest", false, 20);
    // A provider whose "rom" resource of the feature still wants a file.
    static KestrelLauncherCModProvider mods{};
    mods.feature_resource_count = +[](void*, const char*, const char*) { return 1; };
    mods.feature_resource_get = +[](void*, const char*, const char*, int, KestrelLauncherCModResource* r) {
      strcpy(r->label, "Original ROM");
      r->required = 1;
      return 1;
    };
    auto m = make_model(&net.table, &mods);
    c.setup(net, m.get());
    RoomSummary s;
    kui_netplay_room_summary(m.get(), &net.table, &s);
    EXPECT_STREQ(kui_room_play_refusal(s), c.refusal) << c.what;
    if (!strcmp(c.what, "guest files")) EXPECT_STREQ(s.files_text, "Guest (Original ROM)");
  }
}

// One file key at a time: the provider's needed resources by label, the
// resource text when it knows none, nothing for a key without '/', each name once.
TEST(RoomSummaryTest, FileKeysResolveToNamesOnce) {
  static KestrelLauncherCModProvider mods{};
  mods.feature_resource_count = +[](void*, const char* feature, const char*) { return strcmp(feature, "pkg.f") ? 0 : 2; };
  mods.feature_resource_get = +[](void*, const char*, const char*, int j, KestrelLauncherCModResource* r) {
    strcpy(r->label, j == 0 ? "Original ROM" : "Optional art");
    r->required = j == 0;
    return 1;
  };
  KuiFileKeyNames ctx{&mods, {}};
  for (const char* key : {"nokey", "pkg.f/rom", "pkg.x/bios", "pkg.f/rom"}) kui_netplay_resolve_file_key(&ctx, key);
  EXPECT_EQ(ctx.names, (std::vector<std::string>{"Original ROM", "bios"}));
  KuiFileKeyNames bare{nullptr, {}};
  kui_netplay_resolve_file_key(&bare, "pkg.f/rom");
  EXPECT_EQ(bare.names, (std::vector<std::string>{"rom"}));
}

TEST(DebugNetplayTest, CommandsAnswerDoneWaitOrRefused) {
  FakeNet net;
  net.offer_all();
  net.set(16, +[](void*) { return 1; });
  net.is_host = 1;
  auto m = make_model(&net.table, nullptr);
  struct Case {
    const char* command;
    int result;
  } cases[] = {{"wait-players=5", -1}, {"wait-players=1", -1}, {"wait-players=2", 0}, {"wait-rtt=abc", -1},
               {"wait-rtt=0", 0},      {"join=,0.0.0.0:7790", -1}, {"join=10.0.0.5", -1}, {"play", 0},
               {"wait-start", 0},      {"chat=hello", -1},        {"panel=chat", -1},   {"frobnicate", -1},
               {"wait-players= 2", -1}, {"wait-players=+2", -1},  {"wait-rtt=-0", 0},  {"wait-rtt=0 ", -1},
               {nullptr, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(kui_debug_script_netplay_command(m.get(), c.command), c.result) << (c.command ? c.command : "(null)");
  // A peer whose round trip is still unknown keeps "wait-rtt=0" waiting.
  net.add_member(0, "Me", true, 0, true, true);
  net.add_member(1, "Peer", false, -1);
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "wait-rtt=0"), 0);
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "wait-players=2"), 1);
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "join=10.0.0.5,0.0.0.0:7790"), 1);
  EXPECT_EQ(net.joined_room, "lan:10.0.0.5");
  EXPECT_EQ(net.joined_bind, "0.0.0.0:7790");
  EXPECT_STREQ(m->ui.net.room_address, "10.0.0.5");
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "play"), 1);
  net.is_host = 0;
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "play"), -1);
  auto off = make_model(nullptr, nullptr);
  EXPECT_EQ(kui_debug_script_netplay_command(off.get(), "leave"), -1);
}

// A number in a command is the whole rest of the command as a whole decimal
// number ("-0" is one); a blank or a '+' is text besides it and the command is
// refused.
TEST(DebugNetplayTest, NumbersAreWholeDecimalNumbers) {
  FakeNet net;
  net.offer_all();
  net.set(16, +[](void*) { return 1; });  // in a room
  net.add_member(0, "Me", true, 0, true, true);
  net.add_member(1, "Peer", false, 30);
  auto m = make_model(&net.table, nullptr);
  struct Case {
    const char* command;
    int result;
  } cases[] = {{"wait-players=2", 1},  {"wait-players=+2", -1}, {"wait-players=02", 1}, {"wait-rtt=0", 1},
               {"wait-rtt=-0", 1},     {"wait-rtt= 0", -1},     {"wait-rtt=0 ", -1},    {"wait-chat=+1", -1},
               {"wait-players=", -1}};
  for (const Case& c : cases) EXPECT_EQ(kui_debug_script_netplay_command(m.get(), c.command), c.result) << c.command;
}

TEST(DebugNetplayTest, PanelPicksTheSideTabWhenTheLobbyHasACartridgePanel) {
  FakeNet net;
  net.offer_all();
  auto m = make_model(&net.table, nullptr);
  KestrelLauncherCCartridgeLibrary lib{};
  kui_set_cartridge_library(m.get(), &lib);
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "panel=chat"), -1);  // the panel is switched off
  lib.transfer_pak = 1;
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "panel=chat"), 1);
  EXPECT_EQ(m->ui.net.side_tab, 1);
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "panel=cartridges"), 1);
  EXPECT_EQ(m->ui.net.side_tab, 0);
  EXPECT_EQ(kui_debug_script_netplay_command(m.get(), "panel=mods"), -1);
  kui_set_cartridge_library(m.get(), nullptr);
}

// The debug script picks its files with its own commands (the host's model
// commands); the netplay commands choose none. A guest without the game,
// whose room panel offers "Select ROM...", is refused by "play" instead of
// being sent to a picker, and a command that names a picker is unknown.
TEST(DebugNetplayTest, NetplayCommandsOpenNoFilePicker) {
  const char* forced = getenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  std::string old_forced = forced ? forced : "";
  setenv("KESTREL_UI_BUILTIN_FILE_PICKER", "1", 1);  // a picker would open the built-in browser
  FakeNet net;
  net.offer_all();
  net.is_host = 0;
  net.add_member(0, "Host", false, 20, true, true);
  net.add_member(1, "Me", true, 0);
  auto m = make_model(&net.table, nullptr);
  m->image_selected = false;
  m->ui.net.local_room = 1;
  kui_builtin_picker_finish(nullptr);
  for (const char* command : {"play", "select-rom", "pick=rom", "browse"}) {
    EXPECT_EQ(kui_debug_script_netplay_command(m.get(), command), -1) << command;
    EXPECT_FALSE(kui_builtin_picker.open) << command;
  }
  if (forced)
    setenv("KESTREL_UI_BUILTIN_FILE_PICKER", old_forced.c_str(), 1);
  else
    unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
}

}  // namespace
