// The play panel: the main button's label and state, and the first blocker its
// tooltip names, in the order the panel tests them.
#include "kestrel-ui/screens/play_panel.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using screens_test::make_model;

namespace {

// The provider callbacks are plain functions, so the entries they hand out live in globals that a
// test fills before it asks for a blocker.
KestrelLauncherCGameSource g_source{};
// The count is fixed at one, so the getter can ignore its index.
int source_count(void*) { return 1; }
int source_get(void*, int, KestrelLauncherCGameSource* out) {
  *out = g_source;
  return 1;
}
KestrelLauncherCSystemFile g_file{};
int file_count(void*) { return 1; }
int file_get(void*, int, KestrelLauncherCSystemFile* out) {
  *out = g_file;
  return 1;
}
KestrelLauncherCContentProvider g_content{};
KestrelLauncherCGameSourceProvider g_sources{nullptr, source_count, source_get, nullptr, nullptr};
KestrelLauncherCSystemFileProvider g_files{nullptr, file_count, file_get, nullptr};
// A changeable copy of a model's platform row. The model holds only a pointer to its row, so the
// copy has to outlive the lambda that installs it.
KuiPlatformRow g_disc_row{};

// The text may lie in the local buffer, so it is copied into a string before the buffer goes away.
std::string blocker(LauncherModel* m) {
  char buf[512];
  return kui_play_blocker_text(m, buf, sizeof buf);
}

}  // namespace

// Some rows set a single blocker and check its wording; others set two or more at once and so pin
// the order in which they are tested. Moving a test in the panel's code should make one of the
// latter fail.
TEST(PlayBlockerTest, FirstBlockerInOrder) {
  // The globals are reset first and then filled so that the source and the system file both count
  // as not yet satisfied. They block only in the rows that install their providers.
  g_source = KestrelLauncherCGameSource{};
  g_source.primary = 1;
  g_source.state = 2;
  g_file = KestrelLauncherCSystemFile{};
  strcpy(g_file.name, "bios");
  g_file.required = 1;
  struct Case {
    const char* name;
    std::function<void(LauncherModel*)> set;
    std::string expected;
  } cases[] = {
      {"nothing chosen", [](LauncherModel* m) { m->image_selected = false; }, "Select a valid ROM first"},
      {"serial --", [](LauncherModel* m) { strcpy(m->serial, "--"); }, "Select a valid ROM first"},
      {"noun", [](LauncherModel* m) { m->image_selected = false; strcpy(m->media_noun, "Disc"); },
       "Select a valid Disc first"},
      {"console key before all",
       [](LauncherModel* m) {
         // Three blockers at once: no image, an unverified source and the missing key. The key has
         // to win.
         m->image_selected = false;
         m->host.rom_source_provider = &g_sources;
         m->console_key_needed = true;
       },
       "Select the common key in Settings first."},
      {"sources before system files",
       [](LauncherModel* m) {
         // Both providers are unsatisfied here. The next row installs only the file provider and
         // so shows the text that was held back.
         m->host.rom_source_provider = &g_sources;
         m->host.system_file_provider = &g_files;
       },
       "Select and verify every required game image on Home first."},
      {"system files", [](LauncherModel* m) { m->host.system_file_provider = &g_files; },
       "Select and verify the required system files in Settings first."},
      {"review",
       [](LauncherModel* m) {
         // State 4 is reported as a review and comes before the missing image; state 1 in the next
         // row is reported as a running import.
         m->host.content_provider = &g_content;
         m->content_import.state = 4;
         m->image_selected = false;
       },
       "Complete or cancel the content review first."},
      {"import",
       [](LauncherModel* m) {
         m->host.content_provider = &g_content;
         m->content_import.state = 1;
       },
       "Wait for the current import to finish."},
      {"named bios",
       [](LauncherModel* m) {
         // When the host gives a name for the BIOS, the text uses that name in place of the
         // general wording.
         m->host.bios_required = 1;
         m->host.builtin_bios_name = "boot.rom";
         m->bios_usable = false;
         m->bios_retail_verified = false;
       },
       "Select the boot.rom first"},
      {"bios before the image",
       [](LauncherModel* m) {
         // The image is missing as well, so this row fixes the BIOS ahead of the image.
         m->host.bios_required = 1;
         m->bios_usable = false;
         m->bios_builtin_available = false;
         m->image_selected = false;
       },
       "Select a valid BIOS first."},
      {"built-in bios",
       [](LauncherModel* m) {
         // An available built-in BIOS does not lift the blocker; it only lengthens the hint.
         m->host.bios_required = 1;
         m->bios_usable = false;
         m->bios_builtin_available = true;
       },
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"disc check",
       [](LauncherModel* m) {
         // Copy the row, change one field and point the model at the copy, so that the original
         // row stays as it was.
         g_disc_row = *m->row;
         g_disc_row.disc_checklist = 1;
         m->row = &g_disc_row;
         m->disc_id_state = 3;
       },
       "Select a verified ROM first"},
      {"image before the job", [](LauncherModel* m) { m->image_selected = false; m->job_busy = true; },
       "Select a valid ROM first"},
      {"job", [](LauncherModel* m) { m->job_busy = true; }, "Wait for the current setup job to finish"},
      {"note",
       [](LauncherModel* m) {
         // The note is added on a line of its own below the heading that image_status 3 selects.
         m->image_status = 3;
         strcpy(m->image_note, "Not the dump this build was made from.");
       },
       "Wrong ROM\nNot the dump this build was made from."},
      {"fallback", [](LauncherModel*) {}, "Select a valid ROM first"},
  };
  // A fresh model for each row keeps settings from leaking into the next. The last row changes
  // nothing and shows that text comes back even when nothing blocks.
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    c.set(m.get());
    EXPECT_EQ(blocker(m.get()), c.expected) << c.name;
  }
}

TEST(PlayBlockerTest, UnterminatedNoteIsReadWithinItsField) {
  auto m = make_model(nullptr, nullptr);
  // Fills the field to its last byte and leaves no terminator, so the reader must be bounded by
  // the field's size.
  memset(m->image_note, 'n', sizeof m->image_note);
  char whole[2048];
  std::string text = kui_play_blocker_text(m.get(), whole, sizeof whole);
  const std::string note(sizeof m->image_note, 'n');
  // Must hold before the next line, whose unsigned subtraction would wrap around if the text were
  // not longer than the note.
  ASSERT_GT(text.size(), note.size());
  EXPECT_EQ(text.substr(text.size() - note.size() - 1), "\n" + note);  // the whole field, nothing past it
  // Four bytes hold three characters and the terminator, so the text has to be cut to length 3.
  char tiny[4];
  kui_play_blocker_text(m.get(), tiny, sizeof tiny);
  EXPECT_EQ(strlen(tiny), 3u);
}

class PlayPanelTest : public screens_test::Harness {
 protected:
  // Each call is one complete ImGui frame. State such as hover or focus carries over between
  // calls, which is why tests often draw more than once.
  void draw(LauncherModel* m) {
    frame([&] { draw_play_panel(m, theme_, 92); });
  }
};

TEST_F(PlayPanelTest, PlayButtonSitsAtTheRightEdgeAndNamesItsBlocker) {
  auto m = make_model(nullptr, nullptr);
  m->image_selected = false;
  ImVec2 a, b;
  frame([&] {
    // The rectangle calls report the item drawn last, so this test and others below rely on the
    // main button being the last item of the panel.
    draw_play_panel(m.get(), theme_, 92);
    a = ImGui::GetItemRectMin();
    b = ImGui::GetItemRectMax();
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    EXPECT_FLOAT_EQ(a.x, right - 210);
    // The row is centred in what is left under a strip of 1.5 pixels: (92 - 1.5 - 46) / 2 = 22.25,
    // so the button starts 23.75 pixels below the panel's top.
    float row_y = ImGui::GetWindowPos().y + ImGui::GetStyle().WindowPadding.y + 1.5f + (92 - 1.5f - 46) / 2;
    EXPECT_FLOAT_EQ(a.y, row_y);
  });
  EXPECT_FLOAT_EQ(b.x - a.x, 210);
  EXPECT_FLOAT_EQ(b.y - a.y, 46);
  // Hovering takes more than one frame: the mouse is moved first, then two frames are drawn so
  // that the tooltip has appeared before the log is read.
  mouse((a.x + b.x) / 2, (a.y + b.y) / 2);
  draw(m.get());
  draw(m.get());
  EXPECT_TRUE(logged("Select a valid ROM first"));
  EXPECT_TRUE(logged("Skip launcher on boot"));
  m->play_request = 1;  // under way: no blocker shown
  draw(m.get());
  EXPECT_FALSE(logged("Select a valid ROM first"));
}

TEST_F(PlayPanelTest, RoomRowSitsInThePanelWhereverThePanelIs) {
  screens_test::FakeNet net;
  net.offer_all();
  net.is_host = 1;
  auto m = make_model(&net.table, nullptr);
  m->view = KUI_VIEW_LOBBY;
  ImVec2 panel;
  // The panel is drawn in a child window moved right and down. A row placed from the outer
  // window's origin would pass in the corner and fail here.
  frame([&] {
    ImGui::Dummy(ImVec2(0, 300));
    ImGui::SetCursorPosX(140);
    ImGui::BeginChild("footer", ImVec2(800, 92));
    // Taken before the panel draws, because drawing moves the cursor.
    panel = ImGui::GetCursorScreenPos();
    draw_play_panel(m.get(), theme_, 92);
    ImGui::EndChild();
  });
  const ImRect* leave = item_box("Leave Lobby");
  const ImRect* settings = item_box("Settings");
  ASSERT_TRUE(leave && settings);
  // Same centring as for the play button, but without window padding, since the panel's corner was
  // measured directly.
  float row_y = panel.y + 1.5f + (92 - 1.5f - 46) / 2;
  EXPECT_FLOAT_EQ(leave->Min.x, panel.x);
  EXPECT_FLOAT_EQ(leave->Min.y, row_y);
  EXPECT_FLOAT_EQ(settings->Min.x, panel.x + 160);
}

// The room's settings button explains itself only after the normal hover delay.
TEST_F(PlayPanelTest, RoomSettingsTooltipWaitsForTheNormalDelay) {
  screens_test::FakeNet net;
  net.offer_all();
  net.is_host = 1;
  auto m = make_model(&net.table, nullptr);
  m->view = KUI_VIEW_LOBBY;
  // The helper returns how long the button was hovered before the text showed. The comparison uses
  // the style's own delay, so the test follows a change of that setting.
  float waited = tooltip_delay("Settings", "Room address, match settings, and the mod plan",
                               [&] { frame([&] { draw_play_panel(m.get(), theme_, 92); }); });
  EXPECT_GE(waited, ImGui::GetStyle().HoverDelayNormal);
}

// The room's mods button explains itself as soon as it is hovered, for the
// host and for a guest.
TEST_F(PlayPanelTest, RoomModsTooltipShowsAtOnce) {
  for (int host : {1, 0}) {
    screens_test::FakeNet net;
    net.offer_all();
    net.is_host = host;
    // An empty provider is enough for the mods button to be drawn.
    KestrelLauncherCModProvider mods{};
    auto m = make_model(&net.table, &mods);
    m->view = KUI_VIEW_LOBBY;
    const char* label = host ? "Mods" : "View Mods";
    const char* tip = host ? "Pick the mods everyone in this lobby will run"
                           : "See the mods the host has enabled for this lobby";
    float waited = tooltip_delay(label, tip, [&] { frame([&] { draw_play_panel(m.get(), theme_, 92); }); });
    // Exactly zero: the tooltip needs no hover time at all.
    EXPECT_EQ(waited, 0.0f) << label;
  }
}

// The frame in which "Leave Lobby" is pressed still draws the whole row.
TEST_F(PlayPanelTest, LeavingTheRoomDrawsTheWholeRowThatFrame) {
  struct Case {
    int host;
    const char* settings;
    const char* mods;
    const char* end;  // an item at the row's right end, or null for the guest's waiting text
  } cases[] = {
      {1, "Settings", "Mods", "##lobby_play"},
      {0, "Room Info", "View Mods", nullptr},
  };
  for (const Case& c : cases) {
    screens_test::FakeNet net;
    net.offer_all();
    net.is_host = c.host;
    KestrelLauncherCModProvider mods{};
    auto m = make_model(&net.table, &mods);
    m->view = KUI_VIEW_LOBBY;
    // Drawn once only to learn where the button is.
    draw(m.get());
    const ImRect* leave = item_box("Leave Lobby");
    ASSERT_TRUE(leave) << c.settings;
    mouse(leave->GetCenter().x, leave->GetCenter().y);
    draw(m.get());
    // Press and release go into separate frames because an ImGui button acts on the release.
    press(true);
    draw(m.get());
    press(false);
    draw(m.get());  // the press lands in this frame
    ASSERT_EQ(std::count(net.calls.begin(), net.calls.end(), "leave"), 1) << c.settings;
    // The view has already changed, yet the items checked next belong to the room's row. The panel
    // must not switch rows halfway through the frame.
    EXPECT_EQ(m->view, 3);
    EXPECT_TRUE(item_box(c.settings)) << c.settings;
    EXPECT_TRUE(item_box(c.mods)) << c.mods;
    // The host's row ends in a button, which has an item box; the guest's ends in plain text,
    // which can only be found in the log.
    if (c.end) EXPECT_TRUE(item_box(c.end)) << c.end;
    else EXPECT_TRUE(logged("Waiting for the host to start")) << c.settings;
  }
}

// One model is changed step by step, so each check builds on the state left by the one before. The
// image stays unselected throughout, which shows that the label does not depend on it.
TEST(PlayButtonLabelTest, LabelsAndState) {
  auto m = make_model(nullptr, nullptr);
  // Starts as true, so the first check proves that the function writes the flag.
  bool enabled = true;
  m->image_selected = false;
  EXPECT_STREQ(kui_play_button_label(m.get(), &enabled), "PLAY");
  EXPECT_FALSE(enabled);
  m->play_request = 1;
  EXPECT_STREQ(kui_play_button_label(m.get(), &enabled), "Launching...");
  EXPECT_FALSE(enabled);
  // The request must be cleared first, or "Launching..." would still be the label.
  m->play_request = 0;
  m->ui.opened_in_game = 1;
  EXPECT_STREQ(kui_play_button_label(m.get(), &enabled), "RESUME");
  m->ui.opened_in_game = 0;
  m->host.system_media_key_title = "System backup";
  EXPECT_STREQ(kui_play_button_label(m.get(), &enabled), "LAUNCH");
  // The missing key turns the label back to "PLAY" although the title is still set.
  m->console_key_needed = true;
  EXPECT_STREQ(kui_play_button_label(m.get(), &enabled), "PLAY");
}

// The same model passes through the views, and flags set earlier stay in force until they are
// changed.
TEST_F(PlayPanelTest, RowsFollowTheView) {
  auto m = make_model(nullptr, nullptr);
  m->ui.opened_in_game = 1;
  draw(m.get());
  EXPECT_TRUE(logged("QUIT GAME"));
  m->view = KUI_VIEW_NETPLAY_MODE;  // netplay mode: only QUIT GAME in game, nothing out of it
  draw(m.get());
  EXPECT_TRUE(logged("QUIT GAME"));
  m->ui.opened_in_game = 0;
  draw(m.get());
  EXPECT_FALSE(logged("QUIT GAME"));
  m->view = KUI_VIEW_SETTINGS;
  draw(m.get());
  EXPECT_FALSE(logged("Skip launcher on boot"));
  // Still on the settings view: offering netplay is enough to bring up its button.
  m->netplay_on = true;
  draw(m.get());
  EXPECT_TRUE(logged("NETPLAY"));
}

// The pad's right face button, Start or Backspace focuses the row's first
// button: QUIT GAME in game (also on the netplay-mode view), NETPLAY when it is
// offered, else the main button.
TEST_F(PlayPanelTest, FocusShortcutLandsOnTheRowsFirstButton) {
  // The first two rows use different views and keys for the same in-game target. The third offers
  // netplay, and the last offers neither, so the focus falls to the main button.
  struct Case {
    ImGuiKey key;
    bool in_game, netplay;
    int view;
    const char* focused;
  } cases[] = {
      {ImGuiKey_Backspace, true, false, 0, "QUIT GAME"},
      {ImGuiKey_GamepadStart, true, false, 8, "QUIT GAME"},
      {ImGuiKey_GamepadFaceRight, false, true, 1, "NETPLAY"},
      {ImGuiKey_Backspace, false, false, 2, "##play"},
  };
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;  // else ImGui drops gamepad keys
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    m->ui.opened_in_game = c.in_game;
    m->netplay_on = c.netplay;
    m->view = LauncherView(c.view);
    draw(m.get());
    draw(m.get());
    // Clears the focus, so whatever is focused at the end was put there by the key.
    GImGui->NavId = 0;
    ImGui::GetIO().AddKeyEvent(c.key, true);
    draw(m.get());
    ImGui::GetIO().AddKeyEvent(c.key, false);
    // ImGui applies a requested focus in a later frame, so two more frames are drawn before the
    // check.
    draw(m.get());
    draw(m.get());
    // An ImGui id depends on the window as well as the label, so the window's name is needed to
    // compute the expected one.
    EXPECT_EQ(GImGui->NavId, item_id("harness", c.focused)) << c.focused << " on view " << c.view;
    EXPECT_EQ(m->exit_request, 0);  // focused, not pressed
    EXPECT_EQ(m->view, c.view);
  }
}

// Only the verification note, the host's own text, is wrapped in the blocker
// tooltip; the launcher's own blockers stay on one line.
TEST_F(PlayPanelTest, OnlyTheVerificationNoteIsWrapped) {
  const std::string bios = "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
  const std::string note =
      "The chosen image is not the dump this build was made from, so the recompiled code may not match it.";
  struct Case {
    std::function<void(LauncherModel*)> set;
    std::string text;
    bool wrapped;
  } cases[] = {
      {[](LauncherModel* m) {
         m->host.bios_required = 1;
         m->bios_usable = false;
         m->bios_builtin_available = true;
       },
       bios, false},
      {[&](LauncherModel* m) {
         m->host.prepare_required = 1;  // not prepared yet: the button waits
         m->image_status = 3;
         snprintf(m->image_note, sizeof m->image_note, "%s", note.c_str());
       },
       note, true},
  };
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    c.set(m.get());
    ImVec2 a, b;
    bool wider_than_wrap = false;
    frame([&] {
      draw_play_panel(m.get(), theme_, 92);
      a = ImGui::GetItemRectMin();
      b = ImGui::GetItemRectMax();
      // Makes sure the text is wider than the wrap width of 32 font sizes. A shorter one would fit
      // on one line either way and prove nothing.
      wider_than_wrap = ImGui::CalcTextSize(c.text.c_str()).x > ImGui::GetFontSize() * 32;
    });
    EXPECT_TRUE(wider_than_wrap) << c.text;
    mouse((a.x + b.x) / 2, (a.y + b.y) / 2);
    draw(m.get());
    draw(m.get());
    ImRect box;
    ASSERT_TRUE(text_box(c.text, &box)) << c.text;
    // One line is about one font size high, so more than 1.5 means the text was broken into
    // several lines.
    EXPECT_EQ(box.GetHeight() > 1.5f * font_size_, c.wrapped) << c.text;
  }
}

// The host's long texts, a card's name and the verification note, reach the
// button's tooltip whole.
TEST_F(PlayPanelTest, LongHostTextsReachTheBlockerTooltipWhole) {
  const std::string card_name = "Memory card " + std::string(200, 'c');
  // The longest note that still leaves room for the terminator.
  const std::string note = std::string(sizeof(LauncherModel::image_note) - 1, 'n');
  KuiMemcardSlotText slots[1] = {{card_name.c_str(), nullptr}};
  KestrelLauncherCMemoryCardHost cards{};
  cards.cards = slots;
  cards.slot_count = 1;
  cards.apply = [](void*, int, const char*, char*, size_t) { return 0; };
  // Declared outside the cases because the model keeps a pointer to it while the panel is drawn.
  KuiPlatformRow card_row{};
  struct Case {
    std::function<void(LauncherModel*)> set;
    std::string text;
  } cases[] = {
      {[&](LauncherModel* m) {
         card_row = *m->row;
         card_row.card_kind = 3;
         m->row = &card_row;
         m->host.memcard_host = &cards;
         // A path, a finished check and a result that is not ok together make the card count as
         // unusable; the expected text starts with the slot's name.
         strcpy(m->settings.f.MemcardPath[0], "/cards/one.mcd");
         m->memcard_synced[0] = true;
         m->memcard_info[0].ok = 0;
       },
       card_name + ": This memory card cannot be used."},
      {[&](LauncherModel* m) {
         m->host.prepare_required = 1;
         m->image_status = 3;
         memcpy(m->image_note, note.data(), note.size());
       },
       "\n" + note},
  };
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    c.set(m.get());
    ImVec2 a, b;
    frame([&] {
      draw_play_panel(m.get(), theme_, 92);
      a = ImGui::GetItemRectMin();
      b = ImGui::GetItemRectMax();
    });
    mouse((a.x + b.x) / 2, (a.y + b.y) / 2);
    draw(m.get());
    draw(m.get());
    // The whole text is searched for; only the failure message is shortened.
    EXPECT_TRUE(logged(c.text)) << c.text.substr(0, 40);
  }
}

TEST_F(PlayPanelTest, QuitGameLeaves) {
  auto m = make_model(nullptr, nullptr);
  m->ui.opened_in_game = 1;
  ASSERT_TRUE(click_item("harness", "QUIT GAME", [&] { draw(m.get()); }));
  // Quitting is reported as 2, while a launch sets exit_request to 1.
  EXPECT_EQ(m->exit_request, 2);
}

TEST(AutomatchLabelTest, QueueTimeAsMinutesAndSeconds) {
  // Static, so that the lambdas below can read them without a capture and still be turned into
  // plain function pointers by the plus sign.
  static int seconds = 0, state = 0;
  screens_test::FakeNet net;
  net.set(106, +[](void*) { return state; });
  net.set(107, +[](void*) { return seconds; });
  auto m = make_model(&net.table, nullptr);
  char buf[80];
  EXPECT_STREQ(kui_automatch_label(m.get(), buf, sizeof buf), "\xE2\x9A\xA1 Automatch");
  // Any queue time counts only once the state says that a search is under way; in state 0 the
  // plain label was shown.
  state = 1;
  // 125 seconds are 2 minutes and 5 seconds, and the seconds are padded to two digits: "2:05".
  seconds = 125;
  EXPECT_STREQ(kui_automatch_label(m.get(), buf, sizeof buf), "\xE2\x9A\xA1 Queued 2:05");
  seconds = 59;
  EXPECT_STREQ(kui_automatch_label(m.get(), buf, sizeof buf), "\xE2\x9A\xA1 Queued 0:59");
  // A service whose clock runs backwards shows the start of the queue, not
  // "Queued -1:-5".
  seconds = -65;
  EXPECT_STREQ(kui_automatch_label(m.get(), buf, sizeof buf), "\xE2\x9A\xA1 Queued 0:00");
  // Without a net service the label is the same as for an idle one.
  auto offline = make_model(nullptr, nullptr);
  EXPECT_STREQ(kui_automatch_label(offline.get(), buf, sizeof buf), "\xE2\x9A\xA1 Automatch");
}

TEST_F(PlayPanelTest, FooterIsWideFrom708Pixels) {
  auto m = make_model(nullptr, nullptr);
  m->view = KUI_VIEW_NETPLAY;
  // The window is widened by its padding on both sides, so the panel itself gets exactly 708
  // pixels, the smallest wide layout.
  frame([&] { draw_play_panel(m.get(), theme_, 92); }, ImVec2(708 + 2 * ImGui::GetStyle().WindowPadding.x, 880));
  EXPECT_TRUE(logged("Network Settings"));
  EXPECT_FALSE(logged("Actions"));
  // One pixel less, and the row's buttons give way to "Actions".
  frame([&] { draw_play_panel(m.get(), theme_, 92); }, ImVec2(707 + 2 * ImGui::GetStyle().WindowPadding.x, 880));
  EXPECT_TRUE(logged("Actions"));
  EXPECT_FALSE(logged("PLAY"));
}

TEST_F(PlayPanelTest, ClickOnTheDisabledButtonAsksForSetupWhenTheHostOffersIt) {
  auto m = make_model(nullptr, nullptr);
  m->image_selected = false;
  ImVec2 a, b;
  frame([&] {
    draw_play_panel(m.get(), theme_, 92);
    a = ImGui::GetItemRectMin();
    b = ImGui::GetItemRectMax();
  });
  // A disabled ImGui button reports no press, so the panel has to notice the click on its area by
  // itself.
  click_at(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), [&] { draw(m.get()); });
  EXPECT_FALSE(m->first_run_open);  // this host offers no setup jobs
  EXPECT_EQ(m->play_request, 0);
  m->host.bios_prepare_offered = 1;
  // The same click at the same place now opens the setup, because the host offers a job for it. It
  // still must not file a play request.
  click_at(ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), [&] { draw(m.get()); });
  EXPECT_TRUE(m->first_run_open);
  EXPECT_EQ(m->play_request, 0);
}
