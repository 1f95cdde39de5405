// The frame's confirmation dialogs: joining a locked lobby (answers of the
// service, a lobby that went away), the FMV offers, the flags that close the
// BIOS dialogs and the import dialog's close button.
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/confirm_dialogs.h"
#include "kestrel-ui/screens/launcher_frame.h"
#include "kestrel-ui/screens/netplay_glue.h"
#include "kestrel-ui/screens/play_action.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <cstring>

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

std::vector<uint8_t> room(const char* id, int32_t players, int32_t locked = 1) {
  std::vector<uint8_t> r(240, 0);
  strncpy(reinterpret_cast<char*>(r.data()), id, 39);
  memcpy(&r[204], &players, 4);
  memcpy(&r[208], &locked, 4);
  return r;
}

class ConfirmDialogsTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    net_.offer_all();
    m_ = make_model(&net_.table, nullptr);
    m_->ui.net.selected_room = 0;
    m_->ui.net.password_prompt_open = 1;
    snprintf(m_->ui.net.join_password, sizeof m_->ui.net.join_password, "secret");
  }
  void draw() {
    frame([&] { draw_confirmation_dialogs(m_.get(), theme_); });
  }
  // Whether the frame's modal of that title is open (opened from the harness window).
  static bool open(const char* title) { return ImGui::IsPopupOpen(item_id("harness", title), 0); }
  FakeNet net_;
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(ConfirmDialogsTest, JoinLobbyAnswers) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> rooms;
    int result;
    bool joined;
    const char* error;
  } cases[] = {
      {"wrong password", {room("lan:10.0.0.5:7777", 4)}, -2, false, "Incorrect password."},
      {"no lan lobby", {room("lan:10.0.0.5:7777", 4)}, -3, false, "No LAN/Direct IP lobby at that address."},
      {"other failure", {room("abc", 4)}, -7, false, "Could not join lobby."},
      // A lobby that went away stops the join before it is tried: the last answer stays.
      {"the lobby went away", {}, 0, false, "Could not join lobby."},
      {"joined", {room("lan:10.0.0.5:7777", 4)}, 0, true, ""},
  };
  for (const Case& c : cases) {
    net_.rooms = c.rooms;
    net_.join_result = c.result;
    net_.joined_room.clear();
    m_->ui.net.password_prompt_open = 1;
    EXPECT_EQ(kui_join_lobby_with_password(m_.get()), c.joined) << c.what;
    EXPECT_STREQ(kui_join_lobby_error(), c.error) << c.what;
    EXPECT_EQ(m_->ui.net.password_prompt_open, c.joined ? 0 : 1) << c.what;
    EXPECT_EQ(net_.joined_room.empty(), c.rooms.empty()) << c.what;
  }
  EXPECT_EQ(net_.joined_password, "secret");
  EXPECT_EQ(net_.joined_room, "lan:10.0.0.5:7777");
  EXPECT_EQ(net_.joined_bind.rfind("0.0.0.0:", 0), 0u);
  EXPECT_EQ(m_->ui.net.local_room, 1);
  EXPECT_STREQ(m_->ui.net.room_address, "10.0.0.5:7777");
  EXPECT_EQ(m_->ui.net.room_players, 4);
}

TEST_F(ConfirmDialogsTest, FewerThanTwoPlayersTakesThePlayerLimit) {
  net_.rooms = {room("online-room", 1)};
  ASSERT_TRUE(kui_join_lobby_with_password(m_.get()));
  EXPECT_EQ(m_->ui.net.local_room, 0);
  EXPECT_STREQ(m_->ui.net.room_address, "");
  EXPECT_EQ(m_->ui.net.room_players, kui_player_limit_for(m_.get(), false));
}

TEST_F(ConfirmDialogsTest, AWrongPasswordKeepsTheDialogOpen) {
  net_.rooms = {room("r1", 2)};
  net_.join_result = -2;
  auto d = [&] { draw(); };
  ASSERT_TRUE(click_item("Join Lobby", "Join", d));
  draw();
  EXPECT_TRUE(open("Join Lobby"));
  EXPECT_TRUE(logged("Incorrect password.")) << log_;
  // A lobby gone while the dialog was up: Join stops there, the dialog stays
  // with the answer it had.
  net_.rooms.clear();
  ASSERT_TRUE(click_item("Join Lobby", "Join", d));
  draw();
  EXPECT_TRUE(open("Join Lobby"));
  EXPECT_TRUE(logged("Incorrect password.")) << log_;
  EXPECT_FALSE(logged("no longer available")) << log_;
  // Cancel drops the error: the next prompt, empty, says nothing was wrong yet.
  ASSERT_TRUE(click_item("Join Lobby", "Cancel", d));
  draw();
  EXPECT_EQ(m_->ui.net.password_prompt_open, 0);
  EXPECT_FALSE(open("Join Lobby"));
  EXPECT_STREQ(kui_join_lobby_error(), "");
}

TEST_F(ConfirmDialogsTest, WithoutAServiceJoinDoesNothing) {
  auto m = make_model(nullptr, nullptr);
  frame([&] { draw_confirmation_dialogs(m.get(), theme_); });  // closed: no error text left over
  m->ui.net.password_prompt_open = 1;
  EXPECT_FALSE(kui_join_lobby_with_password(m.get()));
  EXPECT_STREQ(kui_join_lobby_error(), "");
  EXPECT_EQ(m->ui.net.password_prompt_open, 1);
}

// A flag opens its dialog; the BIOS dialogs also close when their flag is
// found cleared, the others only through their buttons.
TEST_F(ConfirmDialogsTest, FlagsOpenAndCloseTheirDialogs) {
  m_->ui.net.password_prompt_open = 0;
  struct Case {
    const char* title;
    bool* flag;
    bool closes_when_cleared;
  } cases[] = {{"Switch BIOS?", &m_->bios_pending_prompt, true},
               {"BIOS not ready to Play", &m_->bios_clear_confirm, true},
               {"Skip the launcher on boot?", &m_->skip_launcher_confirm, false},
               {"Restore default settings?", &m_->restore_defaults_open, false}};
  for (const Case& c : cases) {
    *c.flag = true;
    draw();
    draw();
    EXPECT_TRUE(open(c.title)) << c.title;
    *c.flag = false;  // cleared from elsewhere
    draw();
    draw();
    EXPECT_EQ(open(c.title), !c.closes_when_cleared) << c.title;
  }
}

TEST_F(ConfirmDialogsTest, FmvOffersNeedTheHostsRebuild) {
  m_->ui.net.password_prompt_open = 0;
  kui_fmv_optimize_offer(m_.get());
  kui_fmv_timing_offer(m_.get());
  EXPECT_FALSE(kui_fmv_optimize_offered(m_.get()));
  EXPECT_FALSE(kui_fmv_timing_offered(m_.get()));
  m_->host.fmv_optimize_fn = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 0; };
  kui_fmv_optimize_offer(m_.get());
  EXPECT_TRUE(kui_fmv_optimize_offered(m_.get()));
  {
    // The offer is the model's: a launcher run with a new model starts without it.
    auto other = screens_test::make_model(nullptr, nullptr);
    EXPECT_FALSE(kui_fmv_optimize_offered(other.get()));
  }
  draw();
  draw();
  EXPECT_TRUE(open("Optimize FMV Playback?"));
  auto d = [&] { draw(); };
  ASSERT_TRUE(click_item("Optimize FMV Playback?", "Cancel", d));
  EXPECT_FALSE(kui_fmv_optimize_offered(m_.get()));
  EXPECT_FALSE(open("Optimize FMV Playback?"));
}

// The timing dialog's texts and buttons follow each other with the window's
// own spacing (the training dialog alone spaces them apart), and the restore
// dialog's text stands on one line.
TEST_F(ConfirmDialogsTest, RebuildAndRestoreTextsAreLaidOutAsTheyAreWritten) {
  m_->ui.net.password_prompt_open = 0;
  m_->host.fmv_timing_fn = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 0; };
  kui_fmv_timing_offer(m_.get());
  ASSERT_TRUE(kui_fmv_timing_offered(m_.get()));
  draw();
  draw();
  const char* texts[] = {
      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
      "disable load-delay and does not run PGO training.",
      "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
      "Both peers need the same load_charge_batch setting for matching rollback digests."};
  const char* restore =
      "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are "
      "not changed.";
  float tall = 0, spacing = 0, wide = 0;
  frame([&] {
    for (const char* text : texts) tall += ImGui::CalcTextSize(text, nullptr, false, 460).y;
    spacing = ImGui::GetStyle().ItemSpacing.y;
    wide = ImGui::CalcTextSize(restore).x;
    draw_confirmation_dialogs(m_.get(), theme_);
  });
  ImGuiWindow* timing = ImGui::FindWindowByName("Apply FMV Timing Opt?");
  const ImRect* button = item_box("Generate & rebuild");
  ASSERT_TRUE(timing && button);
  EXPECT_NEAR(button->Min.y - timing->DC.CursorStartPos.y, tall + 3 * spacing, 1.0f);
  kui_fmv_timing_dismiss(m_.get());
  m_->host.fmv_timing_fn = nullptr;
  m_->restore_defaults_open = true;
  draw();
  draw();
  ImGuiWindow* dialog = ImGui::FindWindowByName("Restore default settings?");
  ASSERT_NE(dialog, nullptr);
  EXPECT_GE(dialog->ContentSize.x + 0.5f, wide);
  m_->restore_defaults_open = false;
  draw();
}

// Starting an FMV rebuild takes its offer down only when the job may start:
// while another job is busy the dialog stays up with its offer.
TEST_F(ConfirmDialogsTest, FmvStartKeepsTheOfferWhileAJobIsBusy) {
  m_->ui.net.password_prompt_open = 0;
  KuiJobFn fn = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 0; };
  m_->host.fmv_optimize_fn = fn;
  m_->host.fmv_timing_fn = fn;
  struct Case {
    const char* title;
    const char* button;
    void (*offer)(LauncherModel*);
    bool (*offered)(const LauncherModel*);
    const char* no_image;
  } cases[] = {
      {"Optimize FMV Playback?", "Start training", kui_fmv_optimize_offer, kui_fmv_optimize_offered,
       "Select a disc image before optimizing FMV."},
      {"Apply FMV Timing Opt?", "Generate & rebuild", kui_fmv_timing_offer, kui_fmv_timing_offered,
       "Select a disc image before applying FMV timing."},
  };
  auto d = [&] { draw(); };
  for (const Case& c : cases) {
    m_->job_busy = false;
    m_->image_path[0] = 0;
    m_->error_text[0] = 0;
    c.offer(m_.get());
    ASSERT_TRUE(c.offered(m_.get())) << c.title;
    m_->job_busy = true;  // a job began after the offer was raised
    ASSERT_TRUE(click_item(c.title, c.button, d)) << c.title;
    draw();
    EXPECT_TRUE(c.offered(m_.get())) << c.title;
    EXPECT_TRUE(open(c.title)) << c.title;
    m_->job_busy = false;  // the job is over; no disc image is chosen
    ASSERT_TRUE(click_item(c.title, c.button, d)) << c.title;
    draw();
    EXPECT_FALSE(c.offered(m_.get())) << c.title;
    EXPECT_FALSE(open(c.title)) << c.title;
    EXPECT_STREQ(m_->error_text, c.no_image) << c.title;
  }
  m_->host.fmv_optimize_fn = nullptr;
  m_->host.fmv_timing_fn = nullptr;
}

TEST_F(ConfirmDialogsTest, ImportWaitsForAContentName) {
  m_->ui.net.password_prompt_open = 0;
  static int started = 0;
  started = 0;
  KestrelLauncherCContentProvider content{};
  content.installed_count = [](void*) { return 0; };
  content.installed_get = [](void*, int, KestrelLauncherCInstalledContent*) { return 0; };
  content.start_import = [](void*, const char*, const char*, const char*, const char*) {
    ++started;
    return 1;
  };
  m_->host.content_provider = &content;
  m_->ui.content_naming = 1;
  snprintf(m_->ui.content_path, sizeof m_->ui.content_path, "/music/pack.zip");
  m_->ui.content_name[0] = 0;
  auto d = [&] { draw(); };
  EXPECT_EQ(item_state("Import custom content", "Import", d), 1);
  // The name field has the keyboard: type into it.
  ImGui::GetIO().AddInputCharactersUTF8("Orchestral");
  d();
  d();
  EXPECT_STREQ(m_->ui.content_name, "Orchestral");
  EXPECT_EQ(item_state("Import custom content", "Import", d), 2);
  EXPECT_TRUE(logged("This content will be checked before anything is installed.")) << log_;
  // The title bar's close button drops the request: the dialog stays closed.
  ASSERT_TRUE(click_item("Import custom content", "#CLOSE", d));
  EXPECT_EQ(m_->ui.content_naming, 0);
  for (int i = 0; i < 3; ++i) {
    draw();
    EXPECT_FALSE(open("Import custom content")) << i;
  }
  m_->host.content_provider = nullptr;
}

// In the frame, "Generate & rebuild…" of the BIOS dialog takes a chosen and
// verified image and a host that can generate; then it starts the BIOS
// preparation, which closes the dialog.
TEST_F(ConfirmDialogsTest, GenerateNeedsAVerifiedImageAndTheHostsCallback) {
  m_->ui.net.password_prompt_open = 0;
  m_->bios_clear_confirm = true;
  m_->image_selected = true;
  strcpy(m_->image_path, "/games/starward.sfc");
  m_->image_status = 1;
  const char* button = "Generate & rebuild\xE2\x80\xA6";
  auto d = [&] { frame([&] { draw_launcher_frame(m_.get(), theme_, 1000, 700); }); };
  EXPECT_EQ(item_state("BIOS not ready to Play", button, d), 1);  // no project or prepare callback
  m_->host.rebuild_fn = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 0; };
  m_->image_status = 2;
  EXPECT_EQ(item_state("BIOS not ready to Play", button, d), 1);  // not verified
  m_->image_status = 1;
  EXPECT_EQ(item_state("BIOS not ready to Play", button, d), 2);
  ASSERT_TRUE(click_item("BIOS not ready to Play", button, d));
  EXPECT_FALSE(m_->bios_clear_confirm);
  m_->host.rebuild_fn = nullptr;
}

TEST_F(ConfirmDialogsTest, GenerateExplainsWhyItIsOff) {
  m_->ui.net.password_prompt_open = 0;
  m_->bios_pending_prompt = true;
  auto d = [&] { draw(); };
  EXPECT_EQ(item_state("Switch BIOS?", "Generate & rebuild\xE2\x80\xA6", d), 1);
  EXPECT_TRUE(logged("Selected: OpenBIOS")) << log_;
  ImGuiID id = item_id("Switch BIOS?", "Generate & rebuild\xE2\x80\xA6");
  ImVec2 at;
  bool disabled = false;
  find_item_id("Switch BIOS?", id, d, &at, &disabled);
  // Hover the disabled button and look for its tooltip.
  bool tip = false;
  ImGuiWindow* w = ImGui::FindWindowByName("Switch BIOS?");
  ASSERT_NE(w, nullptr);
  for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y && !tip; y += 6)
    for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x && !tip; x += 12) {
      mouse(x, y);
      d();
      d();
      if (GImGui->HoveredId == id) {
        d();
        tip = logged(kui_generate_unavailable_text(m_.get()));
      }
    }
  EXPECT_TRUE(tip) << "the disabled button's tooltip gives the reason";
}

}  // namespace
