// The netplay player dialogs and the chat log: reports, the player name,
// "Match found" per offer, and ignored players' lines.
#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/netplay_chat.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/launcher_frame.h"
#include "kestrel-ui/screens/netplay_player_dialogs.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <filesystem>

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

// Runs the player dialogs and the lobby chat over a FakeNet whose numbered slots answer from one
// Service object, then checks return values, model fields and what was drawn. The slots are
// function pointers without captures, so they reach the test's data through Service::self, which
// SetUp points at the fixture's s_. A test changes s_ to choose the service's next answer and
// reads from it what the launcher sent. Popups need a frame to open before their content can be
// checked, so several draws come in pairs.
struct Service {
  // For report_answer, rejected and account_refuses, 0 means accepted and 1 refused. automatch is
  // 0 without an offer, 2 while an offer waits for an answer, and 3 while the other player is
  // still to accept.
  int report_answer = 0, reports = 0, automatch = 0, rejected = 0, account_refuses = 0, signed_in = 0;
  std::string reason, note, line, name_set;
  std::vector<NetplayChatMessage> chat;
  std::vector<std::string> sent;  // chat lines sent, once sends_recorded()
  static Service* self;
};
Service* Service::self = nullptr;

class PlayerDialogsTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    Service::self = &s_;
    dir_ = screens_test::make_temp_dir("player_dialogs");
    // The moderation list is not part of the model, so entries would carry over between tests.
    // Loading from a new folder starts it empty: EmptyModerationListIsMuted needs that after
    // another test has ignored Troll.
    kui_moderation_load(dir_.c_str());
    net_.offer_all();
    net_.set(6, +[](void*, const char* n) { Service::self->name_set = n; });
    net_.set(89, +[](void*, const char*) { return Service::self->rejected; });
    net_.set(92, +[](void*) { return Service::self->signed_in ? 2 : 0; });
    net_.set(93, +[](void*) -> const char* { return "Account Name"; });
    net_.set(97, +[](void*, const char*) { return Service::self->account_refuses; });
    net_.set(98, +[](void*, const char* const* lines, int n, const char* reason, const char* note) {
      Service& s = *Service::self;
      ++s.reports;
      // A report with any other number of lines is recorded as an empty line, so the later check
      // for "line-7" would fail.
      s.line = n == 1 ? lines[0] : "";
      s.reason = reason;
      s.note = note;
      return s.report_answer;
    });
    net_.set(106, +[](void*) { return Service::self->automatch; });
    net_.set(81, +[](void*) { return static_cast<int>(Service::self->chat.size()); });
    net_.set(82, +[](void*, int i, void* out) {
      // Copies raw bytes into the caller's buffer, so NetplayChatMessage must stay trivially
      // copyable and the caller's struct must have the same layout. The index is expected to be
      // below the count slot 81 gives.
      memcpy(out, &Service::self->chat[i], sizeof(NetplayChatMessage));
      return 1;
    });
    // Accepts a chat line and drops it. Tests that look at sent lines call sends_recorded(), which
    // puts a recording function in this slot.
    net_.set(80, +[](void*, const char*) { return 0; });
    m_ = make_model(&net_.table, nullptr);
    m_->ui.net.lobby_mode = 2;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    Harness::TearDown();
  }
  // snprintf cuts texts that are too long for their fields. A system line carries no sender or
  // account.
  void add_line(const char* sender, const char* account, const char* text, int serial, bool system = false) {
    NetplayChatMessage msg{};
    snprintf(msg.sender, sizeof msg.sender, "%s", sender);
    snprintf(msg.account, sizeof msg.account, "%s", account);
    snprintf(msg.text, sizeof msg.text, "%s", text);
    msg.system = system;
    msg.serial = serial;
    s_.chat.push_back(msg);
  }
  void sends_recorded() {
    net_.set(80, +[](void*, const char* text) {
      Service::self->sent.push_back(text);
      return 0;
    });
  }
  // With draw showing the room chat: its input field's id, and its place in *at.
  ImGuiID chat_field(const std::function<void()>& draw, ImVec2* at) {
    draw();
    ImGuiWindow* w = ImGui::FindWindowByName("harness");
    // Rebuilds Dear ImGui's id by hand: the window's id seeds the hash of "lobby_chat", and that
    // seeds "##chat_edit". Moving the field into another child window or id scope breaks this
    // lookup. The draw beforehand is needed too, as the window does not exist until it has been
    // drawn once.
    ImGuiID field = ImHashStr("##chat_edit", 0, ImHashStr("lobby_chat", 0, w->ID));
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(find_item_id("harness", field, draw, at));
    return field;
  }
  // Press and release go into separate frames, so the field sees the key go down and a later press
  // counts as a new one.
  static void press_enter(const std::function<void()>& draw) {
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
    draw();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
    draw();
  }
  Service s_;
  std::string dir_;
  FakeNet net_;
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(PlayerDialogsTest, Reports) {
  KuiNetplayDialogState& d = m_->ui.net.dialogs;
  // An empty line is turned down before the service is asked, so there is no code to compare.
  // Reason 9 is outside the list and falls back to "harassment", while 4 is "spam". The second
  // row's answer of 1 makes the service refuse, which sets the error and keeps the dialog open.
  struct Case {
    const char* line;
    int reason, answer;
    bool sent;
    const char* code;
    const char* error;
  } cases[] = {
      {"", 0, 0, false, nullptr, ""},
      {"line-7", 9, 1, false, "harassment", "Could not send the report. Are you still connected?"},
      {"line-7", 4, 0, true, "spam", ""},
  };
  for (const Case& c : cases) {
    // d is a reference, so this clears the model's own dialog state, including the error of the
    // previous case.
    d = KuiNetplayDialogState{};
    d.report_open = true;
    snprintf(d.report_line, sizeof d.report_line, "%s", c.line);
    snprintf(d.report_note, sizeof d.report_note, "rude");
    d.report_reason = c.reason;
    s_.report_answer = c.answer;
    EXPECT_EQ(kui_report_send(m_.get()), c.sent) << c.line << c.reason;
    EXPECT_STREQ(d.report_error, c.error);
    EXPECT_EQ(d.report_open, !c.sent);
    if (c.code) EXPECT_EQ(s_.reason, c.code);
  }
  // Three cases but two reports, since the empty line never reached slot 98.
  EXPECT_EQ(s_.reports, 2);
  EXPECT_EQ(s_.line, "line-7");
  EXPECT_EQ(s_.note, "rude");
  EXPECT_STREQ(m_->ui.net.notice, "Report sent to the moderation queue.");
}

TEST_F(PlayerDialogsTest, PlayerNames) {
  KuiNetplayFields& n = m_->ui.net;
  // The player name is the settings' one: what the identity page edits is the
  // name the dialog starts from, and a saved name is what the settings keep.
  snprintf(m_->settings.f.NetplayName, sizeof m_->settings.f.NetplayName, "Old");
  EXPECT_STREQ(kui_netplay_display_name(m_.get()), "Old");
  // This is exactly the old name plus "'s Lobby", the form that is recognised as following the
  // player name.
  snprintf(n.lobby_name, sizeof n.lobby_name, "Old's Lobby");
  n.name_editor_open = 1;
  snprintf(n.name_edit, sizeof n.name_edit, "Bad Word");
  s_.rejected = 1;
  EXPECT_FALSE(kui_player_name_save(m_.get()));
  EXPECT_STREQ(n.name_editor_message, "That name can't be used. Please pick another one.");
  EXPECT_EQ(n.name_editor_open, 1);
  s_.rejected = 0;
  snprintf(n.name_edit, sizeof n.name_edit, "Nova");
  EXPECT_TRUE(kui_player_name_save(m_.get()));
  EXPECT_STREQ(m_->settings.f.NetplayName, "Nova");
  EXPECT_STREQ(n.lobby_name, "Nova's Lobby") << "a lobby name that followed the old name follows the new one";
  EXPECT_EQ(s_.name_set, "Nova");
  EXPECT_EQ(n.name_editor_open, 0);
  // A lobby name of the player's own choosing stays.
  snprintf(n.lobby_name, sizeof n.lobby_name, "Friday Night");
  snprintf(n.name_edit, sizeof n.name_edit, "Vega");
  EXPECT_TRUE(kui_player_name_save(m_.get()));
  EXPECT_STREQ(n.lobby_name, "Friday Night");
  // Signed in, the account's display name is set, and a refusal keeps the dialog.
  s_.signed_in = 1;
  // The name check in slot 89 accepts again, so the refusal that follows comes from the account in
  // slot 97.
  s_.account_refuses = 1;
  snprintf(n.name_edit, sizeof n.name_edit, "Taken");
  EXPECT_FALSE(kui_player_name_save(m_.get()));
  // The old name is still there, so a refused name must not have been left in the settings.
  EXPECT_STREQ(m_->settings.f.NetplayName, "Vega");
  // The account's refusal reads like the name check's: one message for a name the
  // player has to change, whoever refused it.
  EXPECT_STREQ(n.name_editor_message, "That name can't be used. Please pick another one.");
}

// Both moderation dialogs keep their width on every frame, not only on the
// one they open on.
TEST_F(PlayerDialogsTest, ModerationDialogsStay520Wide) {
  KuiNetplayDialogState& d = m_->ui.net.dialogs;
  d.report_open = d.moderation_open = true;
  snprintf(d.report_sender, sizeof d.report_sender, "Troll");
  snprintf(d.report_line, sizeof d.report_line, "line-7");
  const struct {
    // Must equal the title the dialog opens under, because FindWindowByName looks the window up by
    // it.
    const char* window;
    void (*draw)(LauncherModel*, const LauncherTheme&);
  } dialogs[] = {{"Ignored & Blocked", draw_moderation_dialog}, {"Report Message", draw_report_message_dialog}};
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog.window);
    for (int f = 0; f < 5; f++) {
      frame([&] { dialog.draw(m_.get(), theme_); });
      ImGuiWindow* w = ImGui::FindWindowByName(dialog.window);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->Size.x, 520.0f) << "frame " << f + 1;
    }
  }
}

TEST_F(PlayerDialogsTest, MatchFoundOpensOncePerOffer) {
  auto draw = [&] { frame([&] { draw_automatch_popup(m_.get(), theme_); }); };
  // Filled in after the first draw, once the window exists. The open lambda captures it by
  // reference and so sees the later value.
  ImGuiID id = 0;
  auto open = [&] { return ImGui::IsPopupOpen(id, 0); };
  draw();
  id = item_id("harness", "Match found");
  EXPECT_FALSE(open());
  s_.automatch = 2;
  draw();
  draw();
  EXPECT_TRUE(open());
  EXPECT_TRUE(logged("An opponent is ready.")) << log_;
  // This flag marks the current offer as already shown, so later frames do not open the popup
  // again for it.
  EXPECT_TRUE(m_->ui.net.dialogs.match_found_opened);
  s_.automatch = 3;
  draw();
  EXPECT_TRUE(logged("Waiting for the other player to accept...")) << log_;
  // With the offer gone the popup closes and the flag is cleared; without that, the next offer
  // would stay hidden.
  s_.automatch = 0;
  draw();
  draw();
  EXPECT_FALSE(open());
  EXPECT_FALSE(m_->ui.net.dialogs.match_found_opened);
  s_.automatch = 2;
  draw();
  draw();
  EXPECT_TRUE(open()) << "a new offer opens it again";
}

TEST_F(PlayerDialogsTest, IgnoredPlayersLinesVanish) {
  add_line("Ann", "acct-ann", "hello all", 1);
  add_line("Troll", "acct-troll", "spam spam", 2);
  add_line("", "", "Bob joined", 3, true);
  // The list goes by account id, and the name is passed along with it. The line with a different
  // account and the system line with none both stay visible.
  ASSERT_TRUE(kui_moderation_set("acct-troll", "Troll", KUI_MODERATION_IGNORED));
  m_->ui.net.room_chat = KuiChatInput{};
  frame([&] { draw_lobby_chat(m_.get(), theme_, &net_.table, false); });
  EXPECT_TRUE(logged("hello all"));
  EXPECT_TRUE(logged("Bob joined"));
  EXPECT_FALSE(logged("spam spam"));
  EXPECT_EQ(m_->ui.net.room_chat.last_serial, 3);
  // No slot is offered here, unlike net_, so the chat has to explain itself instead of calling a
  // missing function.
  FakeNet bare;
  frame([&] { draw_lobby_chat(m_.get(), theme_, &bare.table, false); });
  EXPECT_TRUE(logged("This build does not have lobby chat."));
}

TEST_F(PlayerDialogsTest, EnterSendsAndKeepsTheFieldFocused) {
  sends_recorded();
  const std::vector<std::string>& sent = s_.sent;
  m_->ui.net.room_chat = KuiChatInput{};
  auto d = [&] { frame([&] { draw_lobby_chat(m_.get(), theme_, &net_.table, false); }); };
  ImVec2 at;
  const ImGuiID field = chat_field(d, &at);
  click_at(at, d);
  // The spaces at both ends are dropped on sending, the one in the middle stays: "  gg wp  " goes
  // out as "gg wp".
  ImGui::GetIO().AddInputCharactersUTF8("  gg wp  ");
  d();
  press_enter(d);
  d();
  EXPECT_EQ(sent, std::vector<std::string>{"gg wp"});
  EXPECT_STREQ(m_->ui.net.room_chat.buffer, "");
  EXPECT_EQ(GImGui->ActiveId, field) << "the field keeps the keyboard after sending";
}

// The dialogs' requests, the report being written and the chat inputs belong
// to the launcher's model: a launcher opened again starts without them.
TEST_F(PlayerDialogsTest, AReopenedLauncherStartsWithoutTheOldDialogsAndChatText) {
  sends_recorded();
  const std::vector<std::string>& sent = s_.sent;
  // d reads this pointer through a reference, so pointing it at the new model later makes the same
  // lambda draw that one.
  LauncherModel* shown = m_.get();
  auto d = [&] { frame([&] { draw_lobby_chat(shown, theme_, &net_.table, false); }); };
  ImVec2 at;
  chat_field(d, &at);
  click_at(at, d);
  ImGui::GetIO().AddInputCharactersUTF8("gg");
  d();
  d();
  ASSERT_STREQ(m_->ui.net.room_chat.buffer, "gg");
  KuiNetplayDialogState& old = m_->ui.net.dialogs;
  old.report_open = old.automatch_open = old.moderation_open = true;
  snprintf(old.report_sender, sizeof old.report_sender, "Troll");
  // An active text field keeps its text in Dear ImGui's own state, apart from the model's buffer.
  // Without this release, "gg" could live on there and hide what the new model really holds.
  ImGui::ClearActiveID();
  d();
  // The launcher closes and opens again over a fresh model.
  auto reopened = make_model(&net_.table, nullptr);
  reopened->ui.net.lobby_mode = 2;
  shown = reopened.get();
  bool open = false;
  for (int f = 0; f < 2; f++) {
    frame([&] {
      draw_launcher_frame(shown, theme_, 1000, 700);
      // Asked inside the frame, because IsPopupOpen with a name hashes it with the id of the
      // window being drawn.
      open = ImGui::IsPopupOpen("Report Message") || ImGui::IsPopupOpen("Ignored & Blocked");
    });
  }
  EXPECT_FALSE(open);
  EXPECT_FALSE(logged("Reporting a message from")) << log_;
  // The new model's chat is at the same place, so the old position still hits its field. Enter on
  // an empty buffer must send nothing.
  click_at(at, d);
  press_enter(d);
  EXPECT_TRUE(sent.empty()) << "the old launcher's unsent text stays with it";
}

// The chat field ends 8 + 72 pixels before the column's right edge, so
// "Send" ends on that edge, in a narrow column as in a wide one.
TEST_F(PlayerDialogsTest, ChatFieldLeavesTheColumnsLastEightyPixelsToSend) {
  for (float window : {110.0f, 300.0f}) {
    m_->ui.net.room_chat = KuiChatInput{};
    float column = 0, left = 0;
    frame(
        [&] {
          // Width and left edge are read before the chat is drawn, as drawing moves the cursor.
          column = ImGui::GetContentRegionAvail().x;
          left = ImGui::GetCursorScreenPos().x;
          draw_lobby_chat(m_.get(), theme_, &net_.table, true);
        },
        ImVec2(window, 400));
    const ImRect* field = item_box("##chat_edit");
    const ImRect* send = item_box("Send");
    ASSERT_TRUE(field && send) << window;
    // In a column of 284 pixels, for example, the field is 204 wide, 8 are left as a gap and
    // "Send" takes the last 72.
    EXPECT_FLOAT_EQ(field->GetWidth(), column - 80) << window;
    EXPECT_FLOAT_EQ(send->Max.x, left + column) << window;
  }
}

// The account's handle and the sign-in's failure text show whole, however long.
TEST_F(PlayerDialogsTest, SignInTextsShowWhole) {
  // Static because the slot functions cannot capture; they read these at each call, so changing
  // state between cases changes the next answer.
  static std::string handle, why;
  static int state;
  handle = std::string(150, 'h') + "end";
  why = std::string(600, 'w') + " end";
  net_.set(90, +[](void*) { return 1; });
  net_.set(92, +[](void*) { return state; });
  net_.set(94, +[](void*) -> const char* { return handle.c_str(); });
  net_.set(95, +[](void*) -> const char* { return why.c_str(); });
  m_->ui.net.name_editor_open = 1;
  const struct {
    int state;
    std::string shown;
  } cases[] = {{2, "@" + handle}, {3, why}};
  for (const auto& c : cases) {
    state = c.state;
    for (int f = 0; f < 2; f++) frame([&] { draw_player_name_dialog(m_.get(), theme_); });
    EXPECT_TRUE(logged(c.shown)) << "state " << c.state << ": " << log_;
  }
}

// The account name is converted whole: emoji sequences shrink to one code
// point each, so a long name still fits, and none is split.
TEST_F(PlayerDialogsTest, LongAccountNameWithEmojiShowsWhole) {
  screens_test::SolidEmojiInstalled solid;
  static std::string account;
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // One family is three 4-byte emoji and two 3-byte joiners, 18 bytes, so the name has 100 + 54 +
  // 3 = 157 bytes. After conversion a family takes 4 bytes and the whole name 115. A cut made
  // before the conversion would lose the end.
  account = std::string(100, 'a') + family + family + family + "end";
  net_.set(90, +[](void*) { return 1; });
  net_.set(93, +[](void*) -> const char* { return account.c_str(); });
  s_.signed_in = 1;
  m_->ui.net.name_editor_open = 1;
  for (int f = 0; f < 2; f++) frame([&] { draw_player_name_dialog(m_.get(), theme_); });
  // UTF-8 for U+F0000. The three families are the same sequence, so they share one code point.
  const std::string glyph = "\xF3\xB0\x80\x80";
  EXPECT_TRUE(logged(std::string(100, 'a') + glyph + glyph + glyph + "end")) << log_;
}

// Every queue's block has its description line, an empty one too, so the
// queues stand evenly apart.
TEST_F(PlayerDialogsTest, AutomatchQueuesKeepTheirDescriptionLine) {
  static const char* const descriptions[] = {"Best of three", "", "Anything goes"};
  net_.set(102, +[](void*) { return 3; });
  // Writes the queue at raw offsets: the id in bytes 0 to 47, the title from 48, and the
  // description from 48 + 64 = 112. These must match the struct the popup reads, 240 bytes in all.
  net_.set(103, +[](void*, int i, void* out) {
    char* q = static_cast<char*>(out);
    snprintf(q, 48, "queue-%d", i);
    snprintf(q + 48, 64, "Queue %d", i);
    snprintf(q + 112, 128, "%s", descriptions[i]);
    return 1;
  });
  m_->ui.net.dialogs.automatch_open = true;
  for (int f = 0; f < 2; f++) frame([&] { draw_automatch_popup(m_.get(), theme_); });
  const ImRect* b[3] = {item_box("Queue 0"), item_box("Queue 1"), item_box("Queue 2")};
  ASSERT_TRUE(b[0] && b[1] && b[2]);
  // The first gap spans a block with a description and the second a block with an empty one.
  // Skipping the empty line would make the second gap smaller.
  EXPECT_FLOAT_EQ(b[2]->Min.y - b[1]->Min.y, b[1]->Min.y - b[0]->Min.y);
}

TEST_F(PlayerDialogsTest, TypedEmojiShowConvertedAndSendAsText) {
  sends_recorded();
  const std::vector<std::string>& sent = s_.sent;
  screens_test::SolidEmojiInstalled emoji;
  m_->ui.net.room_chat = KuiChatInput{};
  auto d = [&] { frame([&] { draw_lobby_chat(m_.get(), theme_, &net_.table, false); }); };
  ImVec2 at;
  chat_field(d, &at);
  click_at(at, d);
  ImGui::GetIO().AddInputCharactersUTF8("hi \xF0\x9F\x99\x82");
  d();
  d();
  EXPECT_STREQ(m_->ui.net.room_chat.buffer, "hi \xF3\xB0\x80\x80") << "the emoji shows as its glyph's code point";
  // The code point in the buffer is a private one that has meaning for this glyph table alone, so
  // it has to be turned back before the text leaves.
  press_enter(d);
  EXPECT_EQ(sent, std::vector<std::string>{"hi \xF0\x9F\x99\x82"}) << "and goes out as the emoji itself";
}

}  // namespace

// With nobody on the list both lines of the moderation dialog are muted.
TEST_F(PlayerDialogsTest, EmptyModerationListIsMuted) {
  m_->ui.net.dialogs.moderation_open = true;
  for (int f = 0; f < 2; f++) frame([&] { draw_moderation_dialog(m_.get(), theme_); });
  // Packed into the form text_box reports, so the two colours can be compared exactly.
  const ImU32 muted = ImGui::ColorConvertFloat4ToU32(kui_vec4(theme_.text_muted));
  for (const char* line : {"Nobody is ignored or blocked.", "Right-click a player's name to add one."}) {
    ImRect box;
    ImU32 colour = 0;
    ASSERT_TRUE(text_box(line, &box, &colour)) << line;
    EXPECT_EQ(colour, muted) << line;
  }
}
