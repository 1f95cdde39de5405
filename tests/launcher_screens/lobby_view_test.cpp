// The lobby view: seat drops by the host and by players, the side pane's
// width rule, the chat tab's unread mark, the swap question's automatic
// declines and the room's rows over a stand-in service.
#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/lobby_view.h"
#include "kestrel-ui/screens/netplay_chat.h"
#include "kestrel-ui/screens/transfer_pak.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstdlib>
#include <filesystem>

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

struct Room {
  std::vector<std::pair<int, int>> moves;
  std::vector<int> seat_asks, swap_asks, answers;
  int move_answer = 0, seat_answer = 0, swap_answer = 0, host_spectates = 0;
  int swap_pending = 0;
  std::vector<NetplayChatMessage> chat;
  static Room* self;
};
Room* Room::self = nullptr;

NetplayMemberInfo member(int seat, const char* name, bool self = false, bool host = false) {
  NetplayMemberInfo e{};
  e.seat = seat;
  snprintf(e.name, 64, "%s", name);
  e.self = self;
  e.host = host;
  e.ready = 1;
  return e;
}

class LobbyViewTest : public Harness {
 protected:
  // The lobby view of a room of two whose one mod needs the files named in
  // room_files (through room_file_mods, or the provider given).
  std::unique_ptr<LauncherModel> room_with_file_mods(KestrelLauncherCModProvider* given = nullptr);
  void draw_twice(LauncherModel* m) {
    frame([&] { draw_lobby_view(m, theme_); });
    frame([&] { draw_lobby_view(m, theme_); });
  }
  void SetUp() override {
    Harness::SetUp();
    Room::self = &room_;
    kui_lobby_view_reset();
    dir_ = screens_test::make_temp_dir("lobby_view");
    kui_moderation_load(dir_.c_str());
    net_.offer_all();
    net_.set(20, +[](void*, int from, int to) {
      Room::self->moves.push_back({from, to});
      return Room::self->move_answer;
    });
    net_.set(64, +[](void*, int seat) {
      Room::self->seat_asks.push_back(seat);
      return Room::self->seat_answer;
    });
    net_.set(65, +[](void*, int seat) {
      Room::self->swap_asks.push_back(seat);
      return Room::self->swap_answer;
    });
    net_.set(83, +[](void*) { return Room::self->host_spectates; });
    m_ = make_model(&net_.table, nullptr);
    // P1 host, P2 me, P3 free; S1 Sam, S2 free (spectator base 8).
    players_[0] = member(0, "Hana", false, true);
    players_[1] = member(1, "Me", true);
    players_[2] = member(2, "");
    spectators_[0] = member(8, "Sam");
    spectators_[1] = member(9, "");
    tables_[0] = {players_, taken_, 3, 0, false, "P"};
    tables_[1] = {spectators_, spectating_, 2, 8, true, "S"};
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    kui_lobby_view_reset();
    Harness::TearDown();
  }
  void drop(int to_table, int row, int from, bool host) {
    kui_lobby_seat_drop(m_.get(), &net_.table, tables_, 2, tables_[to_table], row, from, host);
  }
  Room room_;
  FakeNet net_;
  std::string dir_;
  std::unique_ptr<LauncherModel> m_;
  NetplayMemberInfo players_[3], spectators_[2];
  bool taken_[3] = {true, true, false}, spectating_[2] = {true, false};
  SeatTable tables_[2];
};

TEST_F(LobbyViewTest, SeatDrops) {
  struct Case {
    const char* what;
    bool host;
    int from, to_table, row;
    int move_answer, seat_answer, swap_answer, host_spectates;
    std::vector<std::pair<int, int>> moves;
    std::vector<int> seat_asks, swap_asks;
    const char* notice;
  } cases[] = {
      {"onto itself", false, 1, 0, 1, 0, 0, 0, 0, {}, {}, {}, ""},
      {"from an empty seat", true, 2, 0, 0, 0, 0, 0, 0, {}, {}, {}, ""},
      {"a player onto a free seat", false, 1, 0, 2, 0, 0, 0, 0, {}, {2}, {}, ""},
      {"a player onto a free spectator seat", false, 1, 1, 1, 0, 0, 0, 0, {}, {9}, {}, ""},
      {"a refused seat", false, 1, 0, 2, 0, 1, 0, 0, {}, {2}, {}, "Could not move to P3 (seat refused by the host)."},
      {"a player onto a taken seat asks to swap", false, 1, 1, 0, 0, 0, 0, 0, {}, {}, {8}, ""},
      {"a failed swap ask", false, 1, 1, 0, 0, 0, 1, 0, {}, {}, {8}, "Could not ask Sam to swap seats."},
      {"a player dragging another does nothing", false, 8, 0, 2, 0, 0, 0, 0, {}, {}, {}, ""},
      {"the host moves a member", true, 8, 0, 2, 0, 0, 0, 0, {{8, 2}}, {}, {}, ""},
      {"a refused host move", true, 8, 0, 2, 1, 0, 0, 0, {{8, 2}}, {}, {}, "Could not move Sam to P3."},
      {"the host into the spectators, not allowed", true, 0, 1, 1, 0, 0, 0, 0, {}, {}, {},
       "This room cannot run the match with the host in the spectator table."},
      {"the host into the spectators, allowed", true, 0, 1, 1, 0, 0, 0, 1, {{0, 9}}, {}, {}, ""},
  };
  for (const Case& c : cases) {
    room_ = Room{};
    Room::self = &room_;
    room_.move_answer = c.move_answer;
    room_.seat_answer = c.seat_answer;
    room_.swap_answer = c.swap_answer;
    room_.host_spectates = c.host_spectates;
    players_[0].self = c.host;
    players_[1].self = !c.host;
    m_->ui.net.notice[0] = 0;
    drop(c.to_table, c.row, c.from, c.host);
    EXPECT_EQ(room_.moves, c.moves) << c.what;
    EXPECT_EQ(room_.seat_asks, c.seat_asks) << c.what;
    EXPECT_EQ(room_.swap_asks, c.swap_asks) << c.what;
    EXPECT_STREQ(m_->ui.net.notice, c.notice) << c.what;
  }
  // Without the swap slot a taken seat is only named.
  players_[0].self = false;
  players_[1].self = true;
  net_.set(65, static_cast<int (*)(void*, int)>(nullptr));
  drop(0, 0, 1, false);
  EXPECT_STREQ(m_->ui.net.notice, "P1 is taken.");
}

// "Later" holds for the rest of the run, also in the next room, until the
// player is ready once more; the question comes back when they are not.
TEST_F(LobbyViewTest, LaterHoldsUntilThePlayerIsReadyAgain) {
  m_->image_selected = false;
  m_->ui.net.local_room = 1;
  auto draw = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  auto asked = [] { return ImGui::IsPopupOpen("Game ROM needed", ImGuiPopupFlags_AnyPopupId); };
  draw();
  ASSERT_TRUE(asked());
  ASSERT_TRUE(click_item("Game ROM needed", "Later", draw));
  draw();
  EXPECT_FALSE(asked());
  kui_netplay_leave_room(m_.get(), &net_.table);
  m_->ui.net.local_room = 1;  // the next room
  draw();
  draw();
  EXPECT_FALSE(asked());
  m_->image_selected = true;  // ready
  draw();
  m_->image_selected = false;
  draw();
  EXPECT_TRUE(asked());
}

// A kick the player cannot make is a framed box with the boot in the disabled
// text colour, not a faded button; hovering it says why.
TEST_F(LobbyViewTest, KickThatCannotBeMadeIsAFramedBox) {
  net_.add_member(0, "Hana", false, 20, true, true);
  net_.add_member(1, "Me", true, 0);
  m_->ui.net.local_room = 1;
  auto draw = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  draw();
  draw();
  const ImRect* box = item_box("##kick");
  ASSERT_NE(box, nullptr);
  EXPECT_FLOAT_EQ(box->GetWidth(), 34);
  ImRect frame_box;
  EXPECT_TRUE(shape_box(ImGui::GetColorU32(ImGuiCol_FrameBg), *box, &frame_box));
  const ImU32 disabled = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  bool glyph = false;
  ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      glyph = glyph || (v.col == disabled && (v.uv.x != white.x || v.uv.y != white.y) && box->Contains(v.pos));
  EXPECT_TRUE(glyph);
  const ImVec2 at = box->GetCenter();
  mouse(at.x, at.y);
  draw();
  EXPECT_TRUE(logged("Only the host can kick")) << log_;
  mouse(-100, -100);
}

TEST_F(LobbyViewTest, SettingsPortLabelAndPlayerNamesLineUp) {
  net_.add_member(0, "Hana", false, 20, true, true);
  net_.add_member(1, "Me", true, 0);
  m_->ui.net.local_room = 1;
  snprintf(m_->ui.net.room_address, sizeof m_->ui.net.room_address, "192.168.1.5:7790");
  auto draw = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  draw();
  // The player's name sits in the middle of its 42-pixel row.
  draw();
  const ImRect* row = item_box("##member_row_drop");
  ImRect name;
  ASSERT_TRUE(row);
  ASSERT_TRUE(text_box("Hana", &name)) << log_;
  EXPECT_NEAR(name.GetCenter().y, row->GetCenter().y, 2.0f);
  // The room settings: "Port" stands over its field, 96 pixels from the right.
  m_->ui.net.settings_open = 1;
  draw();
  draw();
  const ImRect* port = item_box("##lobby_port");
  ImRect label;
  ASSERT_TRUE(port && text_box("Port", &label));
  EXPECT_NEAR(label.Min.x, port->Min.x, 1.5f);
  // The room's fields are the themed read-only ones: a darkened control frame.
  const LauncherColor& c = theme_.control;
  ImU32 framed = ImGui::GetColorU32(ImVec4(c.r * 0.65f, c.g * 0.65f, c.b * 0.65f, c.a));
  ImRect box;
  for (const char* field : {"##lobby_ip", "##lobby_port", "##lobby_public_ip"}) {
    const ImRect* f = item_box(field);
    ASSERT_TRUE(f) << field;
    EXPECT_TRUE(shape_box(framed, *f, &box)) << field;
  }
}

TEST_F(LobbyViewTest, ThePublicAddressIsAskedOncePerRoom) {
  static int asks;
  asks = 0;
  net_.set(12, +[](void*, char* out, int size) {
    ++asks;
    snprintf(out, size, "203.0.113.7");
    return 1;
  });
  net_.add_member(0, "Me", true, 0, true, true);
  m_->ui.net.local_room = 1;
  snprintf(m_->ui.net.room_address, sizeof m_->ui.net.room_address, "192.168.1.5:7790");
  auto draw = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  for (int open = 0; open < 2; ++open) {  // opened, closed and opened again
    m_->ui.net.settings_open = 1;
    draw();
    draw();
    m_->ui.net.settings_open = 0;
    draw();
  }
  EXPECT_EQ(asks, 1);
  EXPECT_STREQ(m_->lobby_public_address, "203.0.113.7");
  kui_netplay_leave_room(m_.get(), &net_.table);
  m_->ui.net.local_room = 1;  // the next room, at the same address
  m_->ui.net.settings_open = 1;
  draw();
  draw();
  EXPECT_EQ(asks, 2);
  // A launcher model built again holds its own flag: it asks for the room it is in.
  auto again = make_model(&net_.table, nullptr);
  again->ui.net.local_room = 1;
  snprintf(again->ui.net.room_address, sizeof again->ui.net.room_address, "192.168.1.5:7790");
  again->ui.net.settings_open = 1;
  frame([&] { draw_lobby_view(again.get(), theme_); });
  frame([&] { draw_lobby_view(again.get(), theme_); });
  EXPECT_EQ(asks, 3);
  EXPECT_STREQ(again->lobby_public_address, "203.0.113.7");
}

TEST_F(LobbyViewTest, PlayStationRoomMemoryCardOfP2) {
  static std::vector<std::pair<int, int>> reports;
  static std::vector<int> allows;
  reports.clear();
  allows.clear();
  net_.set(77, +[](void*, int state, int offer) { reports.push_back({state, offer}); });
  net_.set(78, +[](void*) { return 1; });
  net_.set(79, +[](void*, int allow) { allows.push_back(allow); });
  net_.is_host = 1;
  net_.add_member(0, "Hana", true, 0, true, true);
  net_.add_member(1, "Ann", false, 30);
  int one = 1;
  for (size_t at : {140, 144, 148, 124}) memcpy(&net_.members[1][at], &one, 4);  // can, has, offers; BIOS info
  KuiPlatformRow row = *m_->row;
  row.platform_id = "psx";
  m_->row = &row;
  m_->ui.net.local_room = 1;
  auto draw = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  draw();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(1, -1));  // slot 1 on, no path: the card state is 1, the offer unchanged
  EXPECT_TRUE(logged("P2 (Ann) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.")) << log_;
  // The host turns the guest's card off from P2's button.
  const ImRect* card = item_box("##p2_memcard");
  ASSERT_TRUE(card);
  click_at(card->GetCenter(), draw);
  EXPECT_EQ(allows, (std::vector<int>{0}));
  // Ann's status tells her BIOS.
  ImRect status;
  ASSERT_TRUE(text_box("Connected", &status));
  mouse(status.GetCenter().x, status.GetCenter().y);
  draw();
  draw();
  EXPECT_TRUE(logged("BIOS: SCPH-1001 (no SCPH dump)")) << log_;
}

// The local P2 withdraws an offered card also while the host keeps guest
// cards off, and offers one only with a capable launcher and a card in slot 1.
TEST_F(LobbyViewTest, TheLocalP2OffersOrWithdrawsTheirCard) {
  static std::vector<int> offers;
  static int brings;
  net_.set(77, +[](void*, int, int offer) {
    if (offer != -1) offers.push_back(offer);
  });
  net_.set(78, +[](void*) { return brings; });
  net_.set(79, +[](void*, int) {});
  KuiPlatformRow row = *m_->row;
  row.platform_id = "psx";
  m_->row = &row;
  m_->ui.net.local_room = 1;
  const struct {
    const char* what;
    int capable, present, offered, brings;
    std::vector<int> offers;
  } cases[] = {
      {"offered and in: withdrawn", 1, 1, 1, 1, {0}},
      {"offered, guest cards off: withdrawn", 1, 1, 1, 0, {0}},
      {"a card not offered: offered", 1, 1, 0, 1, {1}},
      {"no card in slot 1: nothing", 1, 0, 0, 1, {}},
      {"an older launcher: nothing", 0, 1, 0, 1, {}},
  };
  for (const auto& c : cases) {
    offers.clear();
    brings = c.brings;
    net_.members.clear();
    net_.add_member(0, "Hana", false, 30, true, true);
    net_.add_member(1, "Me", true, 0);
    for (auto [at, on] : {std::pair{140, c.capable}, {144, c.present}, {148, c.offered}})
      memcpy(&net_.members[1][at], &on, 4);
    auto draw = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
    draw();
    const ImRect* card = item_box("##p2_memcard");
    ASSERT_TRUE(card) << c.what;
    click_at(card->GetCenter(), draw);
    EXPECT_EQ(offers, c.offers) << c.what;
  }
}

TEST_F(LobbyViewTest, ReadyStateJoinsTheCartridgeLibrarysReadyTest) {
  static std::vector<int> readies;
  static int library_ready;
  readies.clear();
  net_.set(122, +[](void*, int ready) { readies.push_back(ready); });
  KestrelLauncherCCartridgeLibrary lib{};
  lib.busy = [](void*) { return 1; };  // busy says nothing about readiness
  kui_set_cartridge_library(m_.get(), &lib);
  auto draw = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  draw();
  lib.word8 = reinterpret_cast<void*>(+[](void*, int arg) { return arg == 0 ? library_ready : -1; });
  library_ready = 0;
  draw();
  library_ready = 1;
  draw();
  kui_set_cartridge_library(m_.get(), nullptr);
  EXPECT_EQ(readies, (std::vector<int>{1, 0, 1}));
}

TEST(PsxCardStateTest, ByPlatformSlotAndProbe) {
  auto m = screens_test::make_model(nullptr, nullptr);
  EXPECT_EQ(kui_psx_netplay_card_state(m.get()), -1);  // snes
  KuiPlatformRow row = *m->row;
  row.platform_id = "psx";
  m->row = &row;
  m->settings.f.MemcardSlot[0] = 1;
  EXPECT_EQ(kui_psx_netplay_card_state(m.get()), 1);  // no path
  snprintf(m->settings.f.MemcardPath[0], 512, "/cards/a.mcd");
  EXPECT_EQ(kui_psx_netplay_card_state(m.get()), 1);  // not probed yet
  m->memcard_synced[0] = true;
  m->memcard_info[0].ok = 0;
  EXPECT_EQ(kui_psx_netplay_card_state(m.get()), 0);
  m->memcard_info[0].ok = 1;
  EXPECT_EQ(kui_psx_netplay_card_state(m.get()), 1);
  m->settings.f.MemcardSlot[0] = 0;
  EXPECT_EQ(kui_psx_netplay_card_state(m.get()), 0);
}

TEST_F(LobbyViewTest, SidePaneWidth) {
  EXPECT_TRUE(kui_lobby_side_pane_right(920));
  EXPECT_FALSE(kui_lobby_side_pane_right(919));
}

TEST_F(LobbyViewTest, ChatUnreadMark) {
  net_.set(81, +[](void*) { return static_cast<int>(Room::self->chat.size()); });
  net_.set(82, +[](void*, int i, void* out) {
    memcpy(out, &Room::self->chat[i], sizeof(NetplayChatMessage));
    return 1;
  });
  auto line = [&](int serial, bool own = false, bool system = false, const char* account = "acct") {
    NetplayChatMessage msg{};
    snprintf(msg.text, sizeof msg.text, "line %d", serial);
    snprintf(msg.account, sizeof msg.account, "%s", account);
    msg.serial = serial;
    msg.own = own;
    msg.system = system;
    room_.chat.push_back(msg);
  };
  EXPECT_FALSE(kui_lobby_chat_unread(m_.get(), &net_.table));
  line(1);
  EXPECT_TRUE(kui_lobby_chat_unread(m_.get(), &net_.table));
  m_->ui.net.room_chat.last_serial = 1;  // the chat box showed it
  EXPECT_FALSE(kui_lobby_chat_unread(m_.get(), &net_.table));
  line(2, true);
  line(3, false, true);
  ASSERT_TRUE(kui_moderation_set("acct-ign", "Ign", KUI_MODERATION_IGNORED));
  line(4, false, false, "acct-ign");
  EXPECT_FALSE(kui_lobby_chat_unread(m_.get(), &net_.table)) << "own, system and ignored lines do not count";
  line(5);
  EXPECT_TRUE(kui_lobby_chat_unread(m_.get(), &net_.table));
  // The chat restarted: serials lower than before clear the mark.
  room_.chat.clear();
  line(1);
  m_->ui.net.room_chat.last_serial = 5;
  EXPECT_FALSE(kui_lobby_chat_unread(m_.get(), &net_.table));
  EXPECT_EQ(m_->ui.net.room_chat.last_serial, 0);
  // A launcher model built again starts with nothing remembered: a newer room's
  // lower serials still show the mark.
  line(9);
  EXPECT_TRUE(kui_lobby_chat_unread(m_.get(), &net_.table));
  room_.chat.clear();
  line(3);
  auto fresh = make_model(&net_.table, nullptr);
  EXPECT_TRUE(kui_lobby_chat_unread(fresh.get(), &net_.table));
}

// The side tabs mark the selected tab with the blue bar; its outline keeps the
// theme's border colour.
TEST_F(LobbyViewTest, SideTabsTakeTheBlueOnlyForTheBar) {
  plain_geometry();
  net_.set(16, +[](void*) { return 1; });  // in a room
  net_.add_member(0, "Hana", false, 30, true, true);
  KestrelLauncherCCartridgeLibrary lib{};
  lib.transfer_pak = 1;  // the host offers its cartridges: the side pane has tabs
  kui_set_cartridge_library(m_.get(), &lib);
  draw_twice(m_.get());
  kui_set_cartridge_library(m_.get(), nullptr);
  ImRect blue, outline;
  ASSERT_TRUE(shape_box(IM_COL32(64, 144, 255, 255), ImRect(0, 0, 1100, 880), &blue));
  EXPECT_LE(blue.GetHeight(), 3.0f) << "only the bar under the selected tab is blue";
  EXPECT_TRUE(shape_box(kui_color_u32(theme_.border), ImRect(blue.Min.x - 8, blue.Max.y - 40, blue.Max.x + 8, blue.Max.y + 1),
                        &outline));
}

// The page under the side tabs begins a label gap below the bar.
TEST_F(LobbyViewTest, TheSideTabsPageStartsALabelGapBelowTheBar) {
  plain_geometry();
  net_.set(16, +[](void*) { return 1; });  // in a room
  net_.add_member(0, "Hana", false, 30, true, true);
  KestrelLauncherCCartridgeLibrary lib{};
  lib.transfer_pak = 1;
  kui_set_cartridge_library(m_.get(), &lib);
  m_->ui.net.side_tab = 1;  // the chat
  auto gap = [&](float label_gap) {
    theme_.spacing_x = label_gap;
    draw_twice(m_.get());
    ImRect blue, page;
    EXPECT_TRUE(shape_box(IM_COL32(64, 144, 255, 255), ImRect(0, 0, 1100, 880), &blue));
    EXPECT_TRUE(text_box("CHAT", &page)) << log_;
    return page.Min.y - blue.Max.y;
  };
  float near = gap(16), far = gap(56);
  kui_set_cartridge_library(m_.get(), nullptr);
  EXPECT_FLOAT_EQ(far - near, 40.0f);
}

TEST_F(LobbyViewTest, SwapRequestsAndTheDeclineWindow) {
  net_.set(16, +[](void*) { return 1; });  // in a room
  net_.set(66, +[](void*, char* name, int* seat) {
    if (!Room::self->swap_pending) return 0;
    snprintf(name, 64, "Sam");
    *seat = 8;
    return 1;
  });
  net_.set(67, +[](void*, int a) {
    Room::self->answers.push_back(a);
    Room::self->swap_pending = 0;
  });
  net_.set(72, +[](void*) { return 1; });
  net_.set(73, +[](void*) { return 2; });
  net_.set(76, +[](void*, int) { return 8; });
  net_.add_member(0, "Hana", false, 30, true, true);
  net_.add_member(1, "Me", true, 0);
  m_->ui.net.room_players = 2;
  m_->view = KUI_VIEW_LOBBY;
  auto d = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  room_.swap_pending = 1;
  d();
  d();
  EXPECT_TRUE(logged("PLAYERS")) << log_;
  EXPECT_TRUE(logged("Hana")) << log_;
  ASSERT_TRUE(click_item("Swap seats?", "Keep my seat", d));
  EXPECT_EQ(room_.answers, std::vector<int>{0});
  room_.swap_pending = 1;
  d();
  EXPECT_EQ(room_.answers, (std::vector<int>{0, 0})) << "declined without asking";
  EXPECT_TRUE(logged("Declining seat requests for another 30 s.")) << log_;
}

// A room whose one mod needs a file from another game for each resource id in
// room_files (label "File <id>", from the game "Game <id>").
std::vector<std::string> room_files;
KestrelLauncherCModProvider room_file_mods() {
  KestrelLauncherCModProvider mods{};
  mods.feature_resource_count = +[](void*, const char*, const char*) { return static_cast<int>(room_files.size()); };
  mods.feature_resource_get = +[](void*, const char*, const char*, int i, KestrelLauncherCModResource* r) {
    if (i < 0 || i >= static_cast<int>(room_files.size())) return 0;
    snprintf(r->key, sizeof r->key, "%s", room_files[i].c_str());
    snprintf(r->label, sizeof r->label, "File %s", room_files[i].c_str());
    snprintf(r->file_description, sizeof r->file_description, "Game %s", room_files[i].c_str());
    r->required = 1;
    return 1;
  };
  return mods;
}
void offer_room_files(FakeNet& net) {
  net.set(16, +[](void*) { return 1; });  // in a room
  net.offer_file_needing_mod("pkg.widescreen");
  net.add_member(0, "Hana", false, 30, true, true);
  net.add_member(1, "Me", true, 0);
}
// Whether "Mod files needed" stands, by name: "Game ROM needed" and "Lobby
// Mods" open popups of their own meanwhile.
bool mod_files_shown() {
  for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
    if (p.Window && std::string(p.Window->Name) == "Mod files needed") return true;
  return false;
}

std::unique_ptr<LauncherModel> LobbyViewTest::room_with_file_mods(KestrelLauncherCModProvider* given) {
  static KestrelLauncherCModProvider mods;
  mods = room_file_mods();
  offer_room_files(net_);
  auto m = make_model(&net_.table, given ? given : &mods);
  m->ui.net.room_players = 2;
  m->view = KUI_VIEW_LOBBY;
  return m;
}

// "Mod files needed" hands the chosen file back under the ids the room's file
// list fetched the resource with.
TEST_F(LobbyViewTest, ModFileChoiceGoesToTheResourceItCameFrom) {
  static std::vector<std::string> set;
  set.clear();
  static KestrelLauncherCModProvider mods;
  mods = room_file_mods();
  room_files = {"source_rom"};
  mods.feature_resource_set_path = +[](void*, const char* package, const char* feature, const char* id,
                                       const char* path) {
    set.push_back(std::string(package) + "|" + feature + "|" + id + "|" + path);
    return 1;
  };
  auto m = room_with_file_mods(&mods);
  const char* forced = getenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  std::string old_forced = forced ? forced : "";
  setenv("KESTREL_UI_BUILTIN_FILE_PICKER", "1", 1);
  auto d = [&] { frame([&] { draw_lobby_view(m.get(), theme_); }); };
  d();
  d();
  bool clicked = click_item("Mod files needed", "Select file", d, 0);
  if (forced) setenv("KESTREL_UI_BUILTIN_FILE_PICKER", old_forced.c_str(), 1);
  else unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  ASSERT_TRUE(clicked) << log_;
  ASSERT_TRUE(kui_builtin_picker.open);
  kui_builtin_picker_finish("/games/original.sfc");
  room_files.clear();
  EXPECT_EQ(set, std::vector<std::string>{"pkg.widescreen|rom|source_rom|/games/original.sfc"});
}

// Each entry names the game its file comes from, and the dialog comes back
// whenever the list of needed files grows; one file taking another's place
// leaves it closed.
TEST_F(LobbyViewTest, ModFilesNeededNamesTheGameAndOpensWhenTheListGrows) {
  auto m = room_with_file_mods();
  auto d = [&] { frame([&] { draw_lobby_view(m.get(), theme_); }); };
  struct Step {
    std::vector<std::string> files;
    bool opens;
  } steps[] = {
      {{"a"}, true},           // the first list
      {{"b"}, false},          // one file for another, same count
      {{"b", "c"}, true},      // one more
      {{"c"}, false},          // one fewer
      {{"c"}, false},          // unchanged
      {{"long_name"}, false},  // a new one replaces the last
      {{"long_name", "d"}, true},  // one more again
  };
  for (const Step& st : steps) {
    room_files = st.files;
    d();
    d();
    bool open = ImGui::IsPopupOpen("Mod files needed", ImGuiPopupFlags_AnyPopupId);
    EXPECT_EQ(open, st.opens) << st.files.back();
    if (!open) continue;
    std::string name = "File " + st.files.back(), game = "(Game " + st.files.back() + ")";
    EXPECT_TRUE(logged(name) && logged(game)) << log_;
    EXPECT_FALSE(logged("(Widescreen)")) << log_;
    ASSERT_TRUE(click_item("Mod files needed", "Later", d));
    EXPECT_FALSE(ImGui::IsPopupOpen("Mod files needed", ImGuiPopupFlags_AnyPopupId));
  }
  room_files.clear();
}

// "Mod files needed" stands only while the player is ready and "Lobby Mods" is
// not open; it comes back, unanswered, once both hold again.
TEST_F(LobbyViewTest, ModFilesNeededOnlyWhileReadyAndLobbyModsClosed) {
  auto m = room_with_file_mods();
  auto d = [&] { draw_twice(m.get()); };
  auto shown = mod_files_shown;
  room_files = {"a"};
  d();
  ASSERT_TRUE(shown());
  m->image_selected = false;  // no longer ready
  d();
  EXPECT_FALSE(shown());
  m->image_selected = true;
  d();
  EXPECT_TRUE(shown());
  m->ui.net.mods_open = 1;
  d();
  EXPECT_FALSE(shown());
  m->ui.net.mods_open = 0;
  d();
  EXPECT_TRUE(shown());
  room_files.clear();
}

// A file that became needed before the player was ready, or while "Lobby
// Mods" was open, is asked for once both hold.
TEST_F(LobbyViewTest, AFileNeededBeforeThePlayerIsReadyIsAskedOnceReady) {
  auto m = room_with_file_mods();
  auto d = [&] { draw_twice(m.get()); };
  auto shown = mod_files_shown;
  m->image_selected = false;  // not ready yet
  room_files = {"early"};
  d();
  EXPECT_FALSE(shown());
  m->image_selected = true;
  d();
  EXPECT_TRUE(shown());
  room_files.clear();
  d();
  m->ui.net.mods_open = 1;
  room_files = {"later"};
  d();
  EXPECT_FALSE(shown());
  m->ui.net.mods_open = 0;
  d();
  EXPECT_TRUE(shown());
  room_files.clear();
}

// While a file choice stands open in the built-in browser, neither "Game ROM
// needed" nor "Mod files needed" stands over it; both come when the choice is
// over.
TEST_F(LobbyViewTest, AnOpenFileChoiceHoldsTheRoomsQuestions) {
  auto choose = [] {
    FilePickRequest r;
    kui_builtin_picker_open(nullptr, &r);
  };

  // The player has no copy of the game yet.
  m_->image_selected = false;
  m_->ui.net.local_room = 1;
  auto rom = [&] { frame([&] { draw_lobby_view(m_.get(), theme_); }); };
  rom();
  ASSERT_TRUE(ImGui::IsPopupOpen("Game ROM needed", ImGuiPopupFlags_AnyPopupId));
  choose();
  rom();
  EXPECT_FALSE(ImGui::IsPopupOpen("Game ROM needed", ImGuiPopupFlags_AnyPopupId));
  kui_builtin_picker_finish(nullptr);
  rom();
  EXPECT_TRUE(ImGui::IsPopupOpen("Game ROM needed", ImGuiPopupFlags_AnyPopupId));

  // The room's mods come to need a file while the choice is open.
  kui_lobby_view_reset();
  static KestrelLauncherCModProvider mods;
  mods = room_file_mods();
  FakeNet net;
  net.offer_all();
  offer_room_files(net);
  auto ready = make_model(&net.table, &mods);
  ready->ui.net.room_players = 2;
  ready->view = KUI_VIEW_LOBBY;
  auto files = [&] { frame([&] { draw_lobby_view(ready.get(), theme_); }); };
  room_files.clear();
  files();
  choose();
  room_files = {"a"};
  files();
  files();
  bool files_open_meanwhile = ImGui::IsPopupOpen("Mod files needed", ImGuiPopupFlags_AnyPopupId);
  kui_builtin_picker_finish(nullptr);
  files();
  bool files_open_after = ImGui::IsPopupOpen("Mod files needed", ImGuiPopupFlags_AnyPopupId);
  room_files.clear();
  EXPECT_FALSE(files_open_meanwhile);
  EXPECT_TRUE(files_open_after);
}

// The status cell's tooltip: each note stands on its own condition, whatever
// the status reads (the not-ready note only for a member who misses nothing).
TEST(LobbyMemberTip, FilesStillToSelectAndTheNotReadyNote) {
  auto with = [](bool ready, int mods, int files, bool host = false) {
    NetplayMemberInfo e = member(1, "Kai", false, host);
    e.ready = ready;
    e.mods_known = 1;
    e.missing_mods = mods;
    e.missing_files = files;
    snprintf(e.file_keys, sizeof e.file_keys, "%s", "music.pak");
    return e;
  };
  struct Case {
    const char* what;
    NetplayMemberInfo e;
    bool spectators;
    const char* tip;
  } cases[] = {
      {"needs files", with(true, 0, 1), false, "Has to select: music.pak"},
      {"needs mods and files", with(true, 2, 1), false, "Has to select: music.pak"},
      {"needs mods only", with(true, 2, 0), false, ""},
      {"not ready, misses nothing", with(false, 0, 0), false, "Has not selected their copy of the game yet."},
      {"not ready, misses files", with(false, 0, 1), false, "Has to select: music.pak"},
      {"spectator with files to select", with(true, 0, 1), true,
       "Runs the match in sync. Its controllers do not reach the game.\nHas to select: music.pak"},
      {"a ready host", with(true, 0, 0, true), false, ""},
      {"a host not ready", with(false, 0, 0, true), false, "Has not selected their copy of the game yet."},
      {"the host watching", with(true, 0, 0, true), true, "Runs the match in sync. Its controllers do not reach the game."},
      {"a spectator not ready", with(false, 0, 0), true,
       "Runs the match in sync. Its controllers do not reach the game.\nHas not selected their copy of the game yet."},
  };
  for (const Case& c : cases) EXPECT_EQ(kui_lobby_member_tip(c.e, c.spectators), c.tip) << c.what;
}

TEST_F(LobbyViewTest, BiosNotesOfAPlayStationRoom) {
  auto with = [](NetplayMemberInfo e, int info, int retail, int openbios) {
    memcpy(reinterpret_cast<char*>(&e) + 124, &info, 4);
    memcpy(reinterpret_cast<char*>(&e) + 128, &retail, 4);
    memcpy(reinterpret_cast<char*>(&e) + 132, &openbios, 4);
    return e;
  };
  NetplayMemberInfo host = member(0, "Hana", false, true), guest = member(1, "Me", true);
  bool taken[2] = {true, true};
  struct Case {
    const char* what;
    NetplayMemberInfo seats[2];
    int note;
  } cases[] = {
      {"host on OpenBIOS", {with(host, 1, 0, 1), with(guest, 1, 1, 0)}, 1},
      {"host without BIOS information", {with(host, 0, 0, 0), with(guest, 1, 1, 0)}, 1},
      {"everyone retail", {with(host, 1, 1, 0), with(guest, 1, 1, 0)}, 2},
      {"a guest lacks the dump", {with(host, 1, 1, 0), with(guest, 1, 0, 0)}, 3},
      {"a guest without information", {with(host, 1, 1, 0), with(guest, 0, 0, 0)}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(kui_lobby_bios_note(c.seats, taken, 2), c.note) << c.what;
  bool none[2] = {false, true};
  EXPECT_EQ(kui_lobby_bios_note(cases[0].seats, none, 2), 0) << "no host seated";
}

}  // namespace
