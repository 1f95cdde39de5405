// The netplay mode chooser and the sign-in view: the online card's states, the
// two waiting timers and the player-name button, over a stand-in service and
// over none.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/launcher_frame.h"
#include "kestrel-ui/screens/match_settings.h"
#include "kestrel-ui/screens/netplay_mode_page.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

struct SignIn {
  int configured = 1, state = 0, starts = 0;
  std::string error, account = "Ada";
  static SignIn* self;
};
SignIn* SignIn::self = nullptr;

class NetplayModePageTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    SignIn::self = &sign_;
    kui_sign_in_timers_reset();
    net_.offer_all();
    net_.set(90, +[](void*) { return SignIn::self->configured; });
    net_.set(91, +[](void*) {
      ++SignIn::self->starts;
      return 0;
    });
    net_.set(92, +[](void*) { return SignIn::self->state; });
    net_.set(93, +[](void*) -> const char* { return SignIn::self->account.c_str(); });
    net_.set(95, +[](void*) -> const char* { return SignIn::self->error.c_str(); });
    m_ = make_model(&net_.table, nullptr);
    m_->view = KUI_VIEW_NETPLAY_MODE;
  }
  void TearDown() override {
    kui_sign_in_timers_reset();
    Harness::TearDown();
  }
  void mode() { frame([&] { draw_netplay_mode_page(model(), theme_); }); }
  void sign_in() { frame([&] { draw_sign_in_page(model(), theme_); }); }
  LauncherModel* model() { return other_ ? other_.get() : m_.get(); }
  // The card tile's button of a card id.
  static ImGuiID card(const char* id) {
    ImGuiWindow* w = ImGui::FindWindowByName("harness");
    return ImHashStr("##card", 0, ImHashStr(id, 0, w->ID));
  }
  int card_state(const char* id) {
    mode();
    mode();
    ImVec2 at;
    bool disabled = false;
    if (find_item_id("harness", card(id), [&] { mode(); }, &at, &disabled)) return 2;
    return disabled ? 1 : 0;
  }
  bool click_item_id(ImGuiID id) {
    mode();
    mode();
    ImVec2 at;
    if (!find_item_id("harness", id, [&] { mode(); }, &at)) return false;
    click_at(at, [&] { mode(); });
    return true;
  }
  SignIn sign_;
  FakeNet net_;
  std::unique_ptr<LauncherModel> m_, other_;
};

TEST_F(NetplayModePageTest, WithoutAServiceOnlineIsUnavailable) {
  other_ = make_model(nullptr, nullptr);
  EXPECT_EQ(card_state("lan"), 2);
  EXPECT_EQ(card_state("online"), 1);
  EXPECT_STREQ(kui_netplay_online_card(other_.get()).body, "Online play is not available in this build.");
  sign_in();
  EXPECT_TRUE(logged("SIGN IN"));
  ASSERT_TRUE(click_item("harness", "Sign in with Discord", [&] { sign_in(); }));
  EXPECT_EQ(sign_.starts, 0);
  ASSERT_TRUE(click_item("harness", "Back", [&] { sign_in(); }));
  EXPECT_EQ(other_->view, 8);
}

TEST_F(NetplayModePageTest, OnlineCardStates) {
  struct Case {
    int configured, state;
    int card;  // 1 disabled, 2 enabled
    const char* body;
    const char* status;  // null: no status line
  } cases[] = {
      {0, 0, 2, "Online play requires Discord sign-in. Sign-in is currently unavailable.", nullptr},
      {1, 1, 1, "Checking your saved sign-in\xE2\x80\xA6", "Checking your saved sign-in\xE2\x80\xA6"},
      {1, 2, 2, "Find players on the lobby server.", "Signed in as"},
      {1, 3, 2, "Find players on the lobby server.", "Not signed in"},
  };
  for (const Case& c : cases) {
    kui_sign_in_timers_reset();
    sign_.configured = c.configured;
    sign_.state = c.state;
    frame([] {});
    KuiOnlineCard k = kui_netplay_online_card(m_.get());
    EXPECT_EQ(k.enabled, c.card == 2) << c.state;
    EXPECT_EQ(std::string(k.body).rfind(c.body, 0), 0u) << c.state << ": " << k.body;
    mode();
    if (c.status) EXPECT_TRUE(logged(c.status)) << c.state << "\n" << log_;
    if (c.card == 2) EXPECT_EQ(card_state("online"), 2) << c.state;
  }
  // The account name is converted whole: a long one with emoji sequences
  // keeps its glyphs and its end in the 128 bytes.
  {
    screens_test::SolidEmojiInstalled emoji;
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string glyph = "\xF3\xB0\x80\x80";
    sign_.account = std::string(100, 'a') + family + family + family + "end";
    const int was = sign_.state;
    sign_.state = 2;
    mode();
    EXPECT_TRUE(logged(std::string(100, 'a') + glyph + glyph + glyph + "end")) << log_;
    sign_.account = "Ada";
    sign_.state = was;
  }
  EXPECT_FALSE(logged("Not signed in \xE2\x80\x94")) << "no reason, no dash";
  sign_.error = "Token expired";
  mode();
  EXPECT_TRUE(logged("Not signed in \xE2\x80\x94 Token expired")) << log_;
  sign_.error = std::string(700, 'e') + " end";
  mode();
  EXPECT_TRUE(logged("Not signed in \xE2\x80\x94 " + sign_.error)) << "the reason is shown whole";
  sign_.error = "Token expired";
  // Clicking while signed in goes to the lobby list, else to the sign-in view.
  sign_.state = 3;
  ASSERT_TRUE(click_item_id(card("online")));
  EXPECT_EQ(m_->view, 9);
  sign_.state = 2;
  m_->view = KUI_VIEW_NETPLAY_MODE;
  ASSERT_TRUE(click_item_id(card("online")));
  EXPECT_EQ(m_->view, 3);
  EXPECT_EQ(m_->ui.net.lobby_mode, 2);
}

// The frame's player-name button on the netplay views: at most 96 bytes of the
// signed-in name, its emoji drawn as glyphs; no button while netplay is off.
TEST_F(NetplayModePageTest, PlayerNameButtonShowsTheNameCutWithItsEmoji) {
  screens_test::SolidEmojiInstalled emoji;
  char smile[5] = {}, glyph[5] = {};
  kui_utf8_encode(0x1F642, smile);
  kui_utf8_encode(0xF0000, glyph);  // the first code point the glyph table gives out
  sign_.state = 2;
  sign_.account = std::string(smile) + std::string(110, 'x');
  auto d = [&] { frame([&] { draw_launcher_frame(m_.get(), theme_, 1000, 700); }); };
  d();
  d();
  // The button: 4 + 92 bytes of the name (the log shows a button as "[ label ]").
  EXPECT_TRUE(logged("[ " + std::string(glyph) + std::string(92, 'x') + " ]")) << log_;
  EXPECT_FALSE(logged(smile)) << log_;
  m_->netplay_on = false;
  d();
  EXPECT_FALSE(logged(std::string(92, 'x') + " ]")) << log_;
  EXPECT_FALSE(logged("Set player name")) << log_;
}

// The frame follows the room into the lobby view and out of it; each switch
// lets the host's match settings be read from the service again.
TEST_F(NetplayModePageTest, EnteringOrLeavingARoomReadsTheMatchSettingsAgain) {
  auto d = [&] { frame([&] { draw_launcher_frame(m_.get(), theme_, 1000, 700); }); };
  m_->view = KUI_VIEW_NETPLAY;
  m_->ui.net.local_room = 1;
  kui_match_settings_synced = true;
  d();
  EXPECT_EQ(m_->view, 7);
  EXPECT_FALSE(kui_match_settings_synced);
  kui_match_settings_synced = true;
  m_->ui.net.room_players = 3;
  m_->ui.net.settings_open = 1;
  m_->ui.net.mods_open = 1;
  m_->ui.net.local_room = 0;
  d();
  EXPECT_EQ(m_->view, 3);
  EXPECT_FALSE(kui_match_settings_synced);
  EXPECT_EQ(m_->ui.net.room_players, 3);  // the lobby state is the flags only
  EXPECT_FALSE(m_->ui.net.settings_open);  // the room panel's flags
  EXPECT_FALSE(m_->ui.net.mods_open);
}

TEST_F(NetplayModePageTest, ASavedSignInCheckGoesLateAfterFiveSeconds) {
  sign_.state = 1;
  ImGui::GetIO().DeltaTime = 1.0f;
  mode();
  EXPECT_TRUE(logged("Checking your saved sign-in\xE2\x80\xA6"));
  EXPECT_FALSE(kui_netplay_online_card(m_.get()).enabled);
  for (int i = 0; i < 4; ++i) mode();
  EXPECT_FALSE(logged("Still checking"));
  mode();
  mode();
  EXPECT_TRUE(logged("Still checking your saved sign-in. Online play requires sign-in.")) << log_;
  EXPECT_TRUE(kui_netplay_online_card(m_.get()).enabled);
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  EXPECT_EQ(card_state("online"), 2);
}

TEST_F(NetplayModePageTest, RetryAppearsAfterTenSecondsOfWaiting) {
  sign_.state = 1;
  ImGui::GetIO().DeltaTime = 1.0f;
  for (int i = 0; i < 10; ++i) sign_in();
  EXPECT_TRUE(logged("Waiting for Discord"));
  EXPECT_FALSE(logged("Retry Discord Sign In"));
  sign_in();
  sign_in();
  EXPECT_TRUE(logged("Retry Discord Sign In")) << log_;
  ImGui::GetIO().DeltaTime = 1.0f / 60;
  ASSERT_TRUE(click_item("harness", "Retry Discord Sign In", [&] { sign_in(); }));
  EXPECT_EQ(sign_.starts, 1);
  sign_in();
  EXPECT_FALSE(logged("Retry Discord Sign In")) << "the count starts again";
  sign_.state = 2;
  sign_in();
  EXPECT_EQ(m_->view, 3);
  EXPECT_EQ(m_->ui.net.lobby_mode, 2);
}

}  // namespace
