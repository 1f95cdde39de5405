// The netplay lobby list: its layout widths, the network settings file it
// reads, the rows of lobbies and players, and the chat box's sending rules.
#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/lobby_list.h"
#include "kestrel-ui/screens/netplay_chat.h"
#include "kestrel-ui/screens/netplay_dialogs.h"
#include "fake_services.h"
#include "screens_harness.h"
#include "support/read_fault.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

// Draws the netplay connect page over a fake service whose numbered slots are filled with lambdas;
// a test sets up rooms, players and answers, then reads back the model, the logged text or the
// recorded calls. The slot functions capture nothing and reach the running fixture through the
// static self pointer, so one fixture is live at a time. Tests work inside a temporary current
// directory, where the settings file is written, and the list's own state is reset before and
// after each of them.
class LobbyListTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    dir_ = screens_test::make_temp_dir("lobby_list");
    ASSERT_FALSE(dir_.empty());
    // The old directory has to be noted before the switch, as TearDown returns to it.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    kui_moderation_load(dir_.c_str());
    kui_lobby_list_reset();
    net_.offer_all();
    net_.connected = 1;
    net_.set(9, +[](void* u) { return static_cast<int>(FakeNet::of(u).rooms.size()); });
    net_.set(84, +[](void*) { return static_cast<int>(self->players.size()); });
    // Copies the record as raw bytes into the caller's buffer. An index out of range answers 0 and
    // leaves the buffer untouched.
    net_.set(85, +[](void*, int i, void* out) {
      if (i < 0 || i >= static_cast<int>(self->players.size())) return 0;
      memcpy(out, &self->players[i], sizeof(NetplayOnlinePlayer));
      return 1;
    });
    // Packs slot and argument into one number, slot times ten plus value, so that one vector holds
    // the order across slots: slot 120 called with 1 is logged as 1201, slot 124 with 1 as 1241.
    net_.set(120, +[](void*, int v) { self->switched_on.push_back(120 * 10 + v); });
    net_.set(124, +[](void*, int v) { self->switched_on.push_back(124 * 10 + v); });
    self = this;
    m_ = make_model(&net_.table, nullptr);
    m_->ui.net.lobby_mode = 1;
    snprintf(m_->settings.f.NetplayName, sizeof m_->settings.f.NetplayName, "Me");
  }
  void TearDown() override {
    // Leaves the temporary directory before deleting it; otherwise the process would stand in a
    // removed directory and later relative paths would fail.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    kui_lobby_list_reset();
    self = nullptr;
    Harness::TearDown();
  }
  void write_settings(const std::string& text) {
    std::filesystem::create_directories("saves/netplay");
    std::ofstream(kui_network_settings_path, std::ios::binary) << text;
  }
  // Builds the service's 240-byte room record by offset: the name at 40 in 160 bytes, five 32-bit
  // integers from 200, the two letters at 220 and the estimated flag at 236. The integers go in as
  // players, limit, locked, latency, type, so the last two are swapped against the parameter
  // order. The zero fill ends the texts.
  void add_room(const char* name, int players, int limit, int locked, int type, int latency, int estimated = 0) {
    std::vector<uint8_t> r(240, 0);
    snprintf(reinterpret_cast<char*>(&r[40]), 160, "%s", name);
    int32_t v[] = {players, limit, locked, latency, type};
    memcpy(&r[200], v, sizeof v);
    memcpy(&r[220], "SE", 2);
    memcpy(&r[236], &estimated, 4);
    net_.rooms.push_back(r);
  }
  void add_player(const char* name, const char* account, bool local = false, bool hosting = false) {
    NetplayOnlinePlayer p{};
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.account, sizeof p.account, "%s", account);
    p.local = local;
    // A hosting player counts as being in a lobby too, so one argument sets both fields.
    p.in_lobby = p.hosting = hosting;
    players.push_back(p);
  }
  void draw() {
    frame([&] { draw_netplay_connect_page(m_.get(), theme_); });
  }
  static LobbyListTest* self;
  std::vector<NetplayOnlinePlayer> players;
  std::vector<int> switched_on;
  std::string dir_;
  std::filesystem::path old_;
  FakeNet net_;
  std::unique_ptr<LauncherModel> m_;
};
LobbyListTest* LobbyListTest::self = nullptr;

// Slot 100 is the list's room source, named again on every frame the list is drawn
// (1 the LAN and direct-IP rooms, 2 the lobby server's); it never leaves a room.
TEST_F(LobbyListTest, EveryFrameNamesTheRoomSource) {
  // Static because the slot function can't capture; it is cleared so that a repeated run in the
  // same process starts empty.
  static std::vector<int> sources;
  sources.clear();
  net_.set(100, +[](void*, int source) { sources.push_back(source); });
  net_.set(92, +[](void*) { return 2; });  // signed in, so the lobby server's list is drawn
  // Each mode comes twice in a row, so a list that named its source only on a change of mode would
  // fail on the second frame.
  for (int mode : {1, 1, 2, 2}) {
    m_->ui.net.lobby_mode = mode;
    size_t before = sources.size();
    draw();
    ASSERT_GT(sources.size(), before) << mode;
    EXPECT_EQ(sources.back(), mode) << mode;
  }
  EXPECT_EQ(std::count(net_.calls.begin(), net_.calls.end(), "leave"), 0);
}

TEST_F(LobbyListTest, LayoutWidthsAndHeights) {
  m_->ui.net.lobby_mode = 2;
  net_.set(86, +[](void*, const char*) { return 0; });
  net_.set(87, +[](void*) { return 0; });
  net_.set(88, +[](void*, int, void*) { return 0; });
  const float g = 10;  // max(2 x 4, 10) with an item spacing of 4
  // Where the players pane shows, the lobby list gives up 320 of the width: 880 leaves 560 and
  // 1000 leaves 680. At 879 the pane goes and the list gets the full 879. With chat, a height of
  // 431 leaves 431 - 230 - 10 - 2 = 189, while 430 gives 0, the same value as mode 1 without chat.
  struct Case {
    int mode;
    float w, h;
    bool players, chat;
    float lobby_w, lobby_h;
  } cases[] = {
      {2, 880, 600, true, true, 560, 600 - 230 - g - 2},
      {2, 879, 600, false, true, 879, 600 - 230 - g - 2},
      {2, 1000, 430, true, true, 680, 0},
      {2, 1000, 431, true, true, 680, 431 - 230 - g - 2},
      {1, 1000, 600, false, false, 1000, 0},
  };
  for (const Case& c : cases) {
    m_->ui.net.lobby_mode = c.mode;
    LobbyListLayout l = kui_lobby_list_layout(m_.get(), &net_.table, c.w, c.h, 4);
    EXPECT_EQ(l.players_pane, c.players) << c.w << "x" << c.h;
    EXPECT_EQ(l.chat_pane, c.chat) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(l.lobby_width, c.lobby_w) << c.w;
    EXPECT_FLOAT_EQ(l.lobby_height, c.lobby_h) << c.h;
  }
  // Size and mode would both allow the chat pane here; the lost connection alone takes it away.
  net_.connected = 0;
  m_->ui.net.lobby_mode = 2;
  EXPECT_FALSE(kui_lobby_list_layout(m_.get(), &net_.table, 1000, 600, 4).chat_pane);
}

TEST_F(LobbyListTest, TheSettingsFileIsReadOnceLineByLine) {
  struct Case {
    const char* what;
    std::string file;
    std::string url;  // the field afterwards (empty: the value written)
  } cases[] = {
      {"an https URL", "lobby_url=https://lobby.example/a\n", "https://lobby.example/a"},
      {"an empty value keeps the field", "lobby_url=\n", "wss://kept"},
      {"any non-empty value is taken", "lobby_url=lobby.example:9000 b\n", "lobby.example:9000 b"},
      {"a 255-character URL fits", "lobby_url=https://" + std::string(247, 'a') + "\n", ""},
      {"a longer URL is cut to the 256-byte field", "lobby_url=https://" + std::string(300, 'a') + "\n",
       "https://" + std::string(247, 'a')},
      {"an overlong line is read in pieces of 319 characters",
       "note=" + std::string(314, 'x') + "lobby_url=https://next.example\n", "https://next.example"},
  };
  for (const Case& c : cases) {
    write_settings(c.file);
    // Every case starts from a known value, so a field that was left alone can be told from one
    // that was written.
    snprintf(m_->ui.net.lobby_url, sizeof m_->ui.net.lobby_url, "wss://kept");
    net_.lobby_url.clear();
    kui_network_settings_load(m_.get());
    // For an empty url the expected value is cut out of the file text: 10 characters of
    // "lobby_url=" are skipped, and the 11 taken off the length are those plus the newline.
    std::string want = !c.url.empty() ? c.url : c.file.substr(10, c.file.size() - 11);
    EXPECT_EQ(std::string(m_->ui.net.lobby_url), want) << c.what;
  }
  // A read that fails part-way keeps what was read before it, the URL
  // handed to the service as well.
  write_settings("lobby_url=wss://partway\npreferred_port=7001\n");
  // The first line with its newline is 24 bytes long, so the fault strikes after the URL line and
  // before the port.
  ASSERT_TRUE(testsupport::arm_read_fault(kui_network_settings_path, 24));
  net_.lobby_url.clear();
  kui_network_settings_load(m_.get());
  // The fault is global state and has to be disarmed before the page reads the same file below.
  testsupport::g_read_fault = {};
  EXPECT_EQ(std::string(m_->ui.net.lobby_url), "wss://partway");
  EXPECT_EQ(net_.lobby_url, "wss://partway");
  // The page reads it on its first frame only, and switches 124 and 120 on once,
  // before it lists the local addresses.
  static std::vector<int>* calls;
  // Slot 28 writes into the same vector as slots 120 and 124, which is what makes their relative
  // order visible.
  calls = &switched_on;
  net_.set(28, +[](void*, int, void*) {
    calls->push_back(280);
    return 0;
  });
  write_settings("lobby_url=wss://first\npreferred_ip=10.0.0.9\npreferred_port=7001\n");
  m_->ui.net.lobby_url[0] = 0;
  draw();
  EXPECT_STREQ(m_->ui.net.lobby_url, "wss://first");
  EXPECT_EQ(net_.lobby_url, "wss://first");
  EXPECT_STREQ(m_->ui.net.preferred_address, "10.0.0.9");
  EXPECT_STREQ(m_->ui.net.host_port, "7001");
  // The file now holds another URL, so a second read in the two frames below would show up in the
  // field.
  write_settings("lobby_url=wss://second\n");
  draw();
  draw();
  EXPECT_STREQ(m_->ui.net.lobby_url, "wss://first");
  // Has to stop the test on failure, because the next line takes three elements from the front of
  // the vector.
  ASSERT_GE(switched_on.size(), 3u);
  EXPECT_EQ(std::vector<int>(switched_on.begin(), switched_on.begin() + 3), (std::vector<int>{1241, 1201, 280}));
  EXPECT_EQ(std::count(switched_on.begin(), switched_on.end(), 1241), 1);
  EXPECT_EQ(std::count(switched_on.begin(), switched_on.end(), 1201), 1);
}

TEST_F(LobbyListTest, LobbyRowsAndPlayers) {
  // An oracle that knows no flags makes the row fall back to the country letters, hence the "[SE]"
  // expected below.
  KuiFlagOracle no_flags{nullptr, [](void*, char, char) { return false; }};
  kui_set_flag_oracle(&no_flags);
  // The three rooms cover the label variants: a locked one with a plain 42 ms, one without a name
  // whose type 1 adds a tag, and one whose estimated flag turns 80 ms into "~80 ms".
  add_room("Alpha", 1, 2, 1, 0, 42);
  add_room("", 2, 4, 1, 1, -1);
  add_room("Gamma", 3, 4, 0, 0, 80, 1);
  m_->ui.net.lobby_mode = 2;
  add_player("Me", "acct-me", true);
  add_player("Bad", "acct-bad");
  add_player("Quiet", "acct-quiet", false, true);
  // Moderation goes by account, not by the shown name. Blocking removes the row, while ignoring
  // keeps it and adds a mark.
  ASSERT_TRUE(kui_moderation_set("acct-bad", "Bad", KUI_MODERATION_BLOCKED));
  ASSERT_TRUE(kui_moderation_set("acct-quiet", "Quiet", KUI_MODERATION_IGNORED));
  net_.set(92, +[](void*) { return 2; });  // signed in
  net_.set(90, +[](void*) { return 1; });
  draw();
  draw();
  EXPECT_EQ(m_->view, 0) << "signed in: the page stays";
  for (const char* s : {"[SE]", "Alpha  [locked]", "Unnamed lobby  [ZOR-Aror] [locked]", "1/2", "42 ms", "~80 ms",
                        "PLAYERS ONLINE", "(you)", "Quiet", "(ignored)", "Hosting"})
    EXPECT_TRUE(logged(s)) << s << "\n" << log_;
  EXPECT_FALSE(logged("Bad")) << "a blocked player gets no row";
  kui_set_flag_oracle(nullptr);
}

// Join while the game image does not suit netplay: the notice says why, in
// the words the identification left.
TEST_F(LobbyListTest, JoinWhileNotReadyShowsTheIdentitysNote) {
  add_room("Alpha", 1, 2, 0, 0, 42);
  // The model is pointed at a changed copy, so the platform row it had before keeps its values.
  KuiPlatformRow disc_row = *m_->row;
  disc_row.disc_identity = 1;  // a disc whose identity is not read yet
  m_->row = &disc_row;
  // The second case has an empty note, which brings up the general wording instead.
  struct Case {
    const char* note;
    const char* notice;
  } cases[] = {
      {"The tracks differ from the host's.", "The tracks differ from the host's."},
      {"", "Mount the supported .cue dump before joining."},
  };
  for (const Case& c : cases) {
    snprintf(m_->netplay_note, sizeof m_->netplay_note, "%s", c.note);
    // Cleared each time, or the notice of the previous case could satisfy this one.
    m_->ui.net.notice[0] = 0;
    draw();
    draw();
    // The click needs the button's place on screen, which is known only once the page has been
    // drawn.
    const ImRect* join = item_box("Join");
    ASSERT_NE(join, nullptr);
    click_at(join->GetCenter(), [&] { draw(); });
    EXPECT_STREQ(m_->ui.net.notice, c.notice) << c.note;
  }
}

// Slot 92 isn't set to answer 2 here as it is in the signed-in tests, so drawing the page in mode
// 2 moves the model to view 9.
TEST_F(LobbyListTest, OnlineWithoutSignInGoesToSignIn) {
  m_->ui.net.lobby_mode = 2;
  draw();
  EXPECT_EQ(m_->view, 9);
}

// An answer of 0 means the service took the line: the input is emptied and the call reports true.
// Any other answer keeps the text for another try and puts the given sentence in the notice.
// Surrounding blanks are trimmed from what is sent, so "  hi there  " arrives as "hi there", while
// input of blanks alone is not sent and stays as typed.
TEST_F(LobbyListTest, ChatSendingRules) {
  struct Sent {
    std::vector<std::string> lines;
    int answer = 0;
  } sent;
  ChatSource s{&sent, [](void* u, const char* text) {
                 Sent* x = static_cast<Sent*>(u);
                 x->lines.push_back(text);
                 return x->answer;
               },
               nullptr, nullptr};
  struct Case {
    const char* input;
    int answer;
    bool went;
    const char* left;  // the input afterwards
    const char* line;  // what the service got, null: nothing
  } cases[] = {
      {"   ", 0, false, "   ", nullptr},
      {"", 0, false, "", nullptr},
      {"  hi there  ", 0, true, "", "hi there"},
      {"refused", 1, false, "refused", "refused"},
  };
  for (const Case& c : cases) {
    // A fresh writable buffer for each case, since sending empties it in place.
    char input[256];
    snprintf(input, sizeof input, "%s", c.input);
    sent.lines.clear();
    sent.answer = c.answer;
    m_->ui.net.notice[0] = 0;
    EXPECT_EQ(kui_chat_send(m_.get(), s, input, sizeof input, "Chat is not available in this room."), c.went)
        << c.input;
    EXPECT_STREQ(input, c.left) << c.input;
    if (c.line) {
      ASSERT_EQ(sent.lines.size(), 1u) << c.input;
      EXPECT_EQ(sent.lines[0], c.line);
    } else {
      EXPECT_TRUE(sent.lines.empty()) << c.input;
    }
    EXPECT_STREQ(m_->ui.net.notice, c.answer ? "Chat is not available in this room." : "") << c.input;
  }
}

}  // namespace
