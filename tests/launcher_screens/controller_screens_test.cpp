// The controller page's status rule, the binding table of the snes row with
// its auto map, and the numbers behind the motion meter and the fast-forward
// block.
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/platform_catalogue.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/binding_tables.h"
#include "kestrel-ui/screens/controller_config.h"
#include "kestrel-ui/screens/controller_config_sections.h"
#include "kestrel-ui/screens/controller_page.h"
#include "kestrel-ui/screens/fonts.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cstring>

using screens_test::make_model;

namespace {

KuiPlatformRow row_with_id(const KuiPlatformRow* base, const char* id) {
  KuiPlatformRow r = *base;
  r.platform_id = id;
  return r;
}

int g_idle_answer = 1;
uint32_t g_idle_asked = 0;  // the gamepad the last idle test asked about
int idle_query(uint32_t id) {
  g_idle_asked = id;
  return g_idle_answer;
}

void set_gamepad(LauncherModel* m, int p, int instance) {
  m->settings.f.SourceP[p] = 2;
  m->input.player_gamepad_instance[p] = instance;
}

// A PLAYSTATION launcher whose keys and pads are read (and first written) in a
// folder of the test's own, removed with it.
struct Ps1Launcher {
  std::string dir;
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  explicit Ps1Launcher(const char* name) : dir(screens_test::make_temp_dir(name)) {
    kui_input_set_paths(nullptr, (dir + "/keybinds.ini").c_str());
    LauncherHostConfig host{};
    host.system_display_name = "PLAYSTATION";
    host.no_remembered_files = 1;
    kui_model_init(m.get(), nullptr, &host, nullptr);
  }
  ~Ps1Launcher() {
    kui_input_set_paths(nullptr, nullptr);
    std::filesystem::remove_all(dir);
  }
  bool is_psx() const { return m->row && strcmp(m->row->platform_id, "psx") == 0; }
};

}  // namespace

// A gamepad player without a bound pad reads "disconnected" only where each
// player owns one listed pad (the Wii, GameCube and Saturn rows, and a card
// with the host's per-game type list); on the snes row the gamepad source is
// enough. Each player is given pad 8 and the list is then matched again with
// the pad still listed or unplugged; the pad index it was given stays stored.
TEST(ControllerStatusTest, UnpluggedPadsDisconnectOnlyWhereAPadIsOwned) {
  auto m = make_model(nullptr, nullptr);
  const KuiPlatformRow* snes = m->row;
  KuiPlatformRow wii = row_with_id(snes, "Wii");  // compared without case
  KuiPlatformRow gamecube = row_with_id(snes, "gamecube");
  KuiPlatformRow saturn = row_with_id(snes, "Sega Saturn");
  KuiGameControllerRow types[1] = {{1, 0xFF, 8, 0, "Pad", "", nullptr}};
  KuiGamepadDevice pad{8, "Pad", "030000005e040000ea02000000007801", ""};
  struct Case {
    const char* name;
    const KuiPlatformRow* row;
    int player, source;
    bool plugged, card, type_list;
    const char* status;
  } cases[] = {
      {"snes unplugged pad", snes, 0, 2, false, false, false, "connected"},
      {"snes player 2 unplugged", snes, 1, 2, false, false, false, "connected"},
      {"snes plugged pad", snes, 1, 2, true, false, false, "connected"},
      {"snes none", snes, 1, 0, false, false, false, "not assigned"},
      {"snes keyboard", snes, 0, 1, false, false, false, "connected"},
      {"wii unplugged pad", &wii, 1, 2, false, false, false, "disconnected"},
      {"wii player 1 unplugged", &wii, 0, 2, false, false, false, "disconnected"},
      {"gamecube unplugged pad", &gamecube, 1, 2, false, false, false, "disconnected"},
      {"saturn unplugged pad", &saturn, 1, 2, false, false, false, "disconnected"},
      {"wii plugged pad", &wii, 1, 2, true, false, false, "connected"},
      {"wii player 1 plugged", &wii, 0, 2, true, false, false, "connected"},
      {"wii keyboard", &wii, 1, 1, false, false, false, "connected"},
      {"card layout without type list", snes, 1, 2, false, true, false, "connected"},
      {"card layout with type list", snes, 1, 2, false, true, true, "disconnected"},
      {"card layout with type list, plugged", snes, 1, 2, true, true, true, "connected"},
      {"card layout on the wii without type list", &wii, 1, 2, false, true, false, "connected"},
  };
  m->player_count = 2;
  for (const Case& c : cases) {
    m->row = c.row;
    m->host.game_controller_rows = c.type_list ? types : nullptr;
    for (int p = 0; p < 2; ++p) kui_assign_input_source(m.get(), p, 0, 0, nullptr, nullptr);
    kui_assign_input_source(m.get(), c.player, c.source, pad.index, pad.name, pad.guid);
    kui_match_gamepads(m.get(), &pad, c.plugged ? 1 : 0);
    if (c.source == 2) {
      EXPECT_EQ(m->settings.f.GamepadP[c.player], pad.index + 1) << c.name;
    }
    EXPECT_STREQ(kui_player_connection_status(m.get(), c.player, c.card), c.status) << c.name;
  }
  m->row = snes;
  m->host.game_controller_rows = nullptr;
}

class ControllerPageTest : public screens_test::Harness {};

// With the host's per-game type list a gamepad player's tab is marked (a
// filled dot) only while the player holds a listed pad: once the list is
// matched again without it, the dot is outlined.
TEST_F(ControllerPageTest, PlayerTabMarksAGamepadPlayerOnlyWhileItsPadIsListed) {
  auto m = make_model(nullptr, nullptr);
  KuiGameControllerRow types[1] = {{1, 0xFF, 8, 0, "Pad", "", nullptr}};
  m->host.game_controller_rows = types;
  m->host.game_controller_row_count = 1;
  m->player_count = 2;
  m->settings.f.SourceP[0] = 1;
  KuiGamepadDevice pad{8, "Pad", "030000005e040000ea02000000007801", ""};
  for (bool plugged : {true, false}) {
    kui_assign_input_source(m.get(), 1, 2, pad.index, pad.name, pad.guid);
    kui_match_gamepads(m.get(), &pad, plugged ? 1 : 0);
    frame([&] { draw_controller_page(m.get(), theme_); });
    ImRect label, dot;
    ASSERT_TRUE(text_box("Player 2", &label));
    const ImRect marker(label.Min.x - 24, label.Min.y - 4, label.Min.x, label.Max.y + 4);
    EXPECT_EQ(shape_box(kui_color_u32(theme_.good), marker, &dot), plugged) << (plugged ? "plugged" : "unplugged");
  }
  m->host.game_controller_rows = nullptr;
}

// The plain card's last row: "Configure" half the card less the gap, 32 high,
// and the status (dot and word) centred in the other half on the same row; a
// player with a note gets the host's fixed-controller block.
TEST_F(ControllerPageTest, ConfigureRowAndTheNotedPlayer) {
  kui_apply_theme_style(theme_);  // the launcher's frame padding
  auto m = make_model(nullptr, nullptr);
  m->settings.f.SourceP[0] = 1;
  auto draw = [&] { frame([&] { draw_controller_page(m.get(), theme_); }); };
  for (int i = 0; i < 3; ++i) draw();  // the card and its section fit their heights a frame apart
  const ImRect* configure = item_box("Configure");
  ASSERT_NE(configure, nullptr);
  EXPECT_FLOAT_EQ(configure->GetHeight(), 32);
  ImRect word;
  ASSERT_TRUE(text_box("connected", &word)) << log_;
  const float gap = theme_.spacing_y;
  const float half = configure->GetWidth();
  const float status_w = ImGui::CalcTextSize("connected").x + 18;
  EXPECT_NEAR(word.GetCenter().y, configure->GetCenter().y, 1.5f);
  // The word starts after the 10-pixel dot and 8 pixels (one pixel of bearing).
  EXPECT_NEAR(word.Min.x - 18, configure->Max.x + gap + (half - status_w) / 2, 1.5f);
  KuiFixedController note{};
  note.player = 0;
  note.title = "HOST PAD";
  note.note = "Player 1 plays on the host's own pad.";
  m->host.player_note = &note;
  draw();
  EXPECT_TRUE(logged("Player 1 plays on the host's own pad.")) << log_;
  EXPECT_EQ(item_box("Configure"), nullptr);
  m->host.player_note = nullptr;
}

// In a card too narrow for the status beside "Configure", the status starts
// right after the gap rather than moving left over the button: text drawn
// across the button would hide the label the player has to press.
TEST_F(ControllerPageTest, StatusNeverCoversTheConfigureButton) {
  kui_apply_theme_style(theme_);
  auto m = make_model(nullptr, nullptr);
  m->settings.f.SourceP[0] = 1;
  auto draw = [&] { frame([&] { draw_controller_page(m.get(), theme_); }, ImVec2(170, 880)); };
  for (int i = 0; i < 3; ++i) draw();
  const ImRect* configure = item_box("Configure");
  ASSERT_NE(configure, nullptr);
  ASSERT_LT(configure->GetWidth(), ImGui::CalcTextSize("connected").x + 18);  // the status does not fit its half
  ImRect word;
  ASSERT_TRUE(text_box("conn", &word)) << log_;  // the word's end lies past the card's edge, clipped
  EXPECT_NEAR(word.Min.x - 18, configure->Max.x + theme_.spacing_y, 1.5f);
}

// The card's child region "pc" draws no background of its own: the child
// region helper of the widget kit is transparent by its own definition, and
// the card's colour is that of the bordered section inside it.
TEST_F(ControllerPageTest, CardRegionLeavesItsBackgroundToTheSection) {
  kui_apply_theme_style(theme_);
  auto m = make_model(nullptr, nullptr);
  auto draw = [&] { frame([&] { draw_controller_page(m.get(), theme_); }); };
  for (int i = 0; i < 3; ++i) draw();
  std::string name = screens_test::child_window("harness", "pc");
  ImGuiWindow* pc = name.empty() ? nullptr : ImGui::FindWindowByName(name.c_str());
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->DrawList->VtxBuffer.Size, 0);
  EXPECT_FALSE(screens_test::child_window(name.c_str(), "player0").empty());
}

TEST(BindingTraitsTest, SnesTableListsControlsColumnByColumn) {
  auto m = make_model(nullptr, nullptr);
  KuiBindingTraits t = kui_binding_traits(m->row);
  EXPECT_EQ(t.slots, 1);
  EXPECT_TRUE(t.pad_bindings);
  ASSERT_EQ(kui_binding_count(m.get(), 0), 12);
  const char* expected[12] = {"Up", "A", "L", "Down", "B", "R", "Left", "X", "Start", "Right", "Y", "Select"};
  for (int cell = 0; cell < 12; ++cell)
    EXPECT_STREQ(kui_binding_name(m.get(), kui_binding_cell_control(m->row, 12, cell)), expected[cell]) << cell;
  // A count that does not fit the layout falls back to reading order.
  EXPECT_EQ(kui_binding_cell_control(m->row, 10, 1), 1);
  KuiPlatformRow gb = row_with_id(m->row, "gb");
  EXPECT_EQ(kui_binding_traits(&gb).slots, 2);
  EXPECT_EQ(kui_binding_traits(nullptr).slots, 1);
}

TEST(BindingTraitsTest, N64TableHasThreeColumnsOfSix) {
  const KuiPlatformRow* n64 = nullptr;
  for (int i = 0; i < KUI_PLATFORM_ROW_COUNT; ++i)
    if (const KuiPlatformRow* r = kui_platform_row_at(i); r && r->platform_id && !strcmp(r->platform_id, "n64"))
      n64 = r;
  ASSERT_NE(n64, nullptr);
  ASSERT_EQ(n64->button_count, 18);
  KuiBindingTraits t = kui_binding_traits(n64);
  EXPECT_EQ(t.columns, 3);
  EXPECT_EQ(t.rows, 6);
  const char* columns[3][6] = {{"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "A", "B"},
                               {"Z", "Start", "Stick Up", "Stick Down", "Stick Left", "Stick Right"},
                               {"C-Up", "C-Down", "C-Left", "C-Right", "L", "R"}};
  for (int cell = 0; cell < 18; ++cell) {
    int control = kui_binding_cell_control(n64, 18, cell);
    ASSERT_TRUE(control >= 0 && control < 18) << cell;
    EXPECT_STREQ(n64->buttons[control].name, columns[cell % 3][cell / 3]) << cell;
  }
}

TEST(FastForwardTest, TypedSpeedsClampAndPresetsDoNot) {
  struct Case {
    double speed;
    int lo, hi, scale, word;
  } cases[] = {{7.0, 10, 50, 10, 50},   {0.2, 10, 50, 10, 10}, {2.25, 10, 50, 10, 23}, {2.35, 10, 50, 10, 24},
               {3.0, 2, 5, 1, 3},       {NAN, 10, 50, 10, 10}, {INFINITY, 10, 50, 10, 10}, {1.5, 10, 50, 0, 10}};
  for (const Case& c : cases)
    EXPECT_EQ(kui_fast_forward_word(c.speed, c.lo, c.hi, c.scale), c.word) << c.speed << " " << c.scale;
}

TEST(GyroMeterTest, OutputScalesAndClamps) {
  EXPECT_FLOAT_EQ(kui_gyro_output(2, 1), -256);
  EXPECT_FLOAT_EQ(kui_gyro_output(20, 1), -1536);
  EXPECT_FLOAT_EQ(kui_gyro_output(-20, 1), 1536);
  EXPECT_FLOAT_EQ(kui_gyro_output(1, 0.5f), -64);
  EXPECT_FLOAT_EQ(kui_gyro_output(NAN, 1), 0);
  EXPECT_FLOAT_EQ(kui_gyro_output(INFINITY, 1), -1536);
  EXPECT_FLOAT_EQ(kui_gyro_output(-INFINITY, 1), 1536);
  EXPECT_FLOAT_EQ(kui_gyro_output(1e37f, 1), -1536) << "an overflowing product stands at the edge";
}

TEST(GyroMeterTest, ReadingFindsPlayerOnesPad) {
  auto m = make_model(nullptr, nullptr);
  KuiGamepadInfo rows[2]{};
  rows[0].instance_id = 3;
  strcpy(rows[0].name, "Other pad");
  rows[0].gyro_valid = 1;
  rows[0].gyro = 9;
  rows[1].instance_id = 5;
  strcpy(rows[1].name, "Motion pad");
  memset(rows[1].guid, 'g', sizeof rows[1].guid);  // unterminated: read within its field
  rows[1].gyro_valid = 1;
  rows[1].gyro = 2;
  kui_set_connected_gamepads(rows, 2);
  m->settings.f.SourceP[0] = 1;
  KuiMotionReading r = kui_motion_reading(m.get());
  EXPECT_STREQ(r.caption, "No gyro controller detected");
  EXPECT_FALSE(r.found);
  set_gamepad(m.get(), 0, 5);
  r = kui_motion_reading(m.get());
  EXPECT_TRUE(r.found);
  EXPECT_FLOAT_EQ(r.sensor, 2);
  EXPECT_STREQ(r.caption, "Motion pad");
  // A NaN sample reads as a still sensor: the meter would otherwise print
  // "nan" and place its marker nowhere. An infinite one is shown as sent.
  for (float sample : {NAN, INFINITY, -INFINITY}) {
    rows[1].gyro = sample;
    kui_set_connected_gamepads(rows, 2);
    r = kui_motion_reading(m.get());
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.sensor, std::isnan(sample) ? 0 : sample) << sample;
  }
  rows[1].gyro_valid = 0;
  kui_set_connected_gamepads(rows, 2);
  r = kui_motion_reading(m.get());
  EXPECT_STREQ(r.caption, "Selected controller has no gyro sensor");
  kui_set_connected_gamepads(nullptr, 0);
}

class BindingSectionTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    m_ = make_model(nullptr, nullptr);
    kui_auto_map_reset();
    g_idle_answer = 1;
    kui_set_gamepad_idle_query(idle_query);
  }
  void TearDown() override {
    kui_auto_map_reset();
    kui_set_gamepad_idle_query(nullptr);
    Harness::TearDown();
  }
  void draw() {
    frame([&] { draw_binding_section(m_.get(), theme_); });
  }
  std::string section() { return screens_test::child_window("harness", "cfg_binds"); }
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(BindingSectionTest, SnesKeyboardAndPadTables) {
  m_->settings.f.SourceP[0] = 1;
  draw();
  EXPECT_TRUE(logged("INPUT BINDINGS - PLAYER 1"));
  EXPECT_TRUE(logged("Select"));
  ASSERT_FALSE(section().empty());
  kui_capture_key_binding(m_.get(), 4);
  draw();
  EXPECT_TRUE(logged("Press key or click"));
  // A host that does not take mouse buttons as keys asks for a key only.
  m_->host.mouse_bindings_allowed = 0;
  draw();
  EXPECT_TRUE(logged("[ press a key... ]"));
  EXPECT_FALSE(logged("Press key or click"));
  m_->host.mouse_bindings_allowed = 1;
  kui_cancel_capture(m_.get());
  set_gamepad(m_.get(), 0, 5);
  kui_capture_pad_binding(m_.get(), 4);
  draw();
  EXPECT_TRUE(logged("[ press a button... ]"));
  EXPECT_TRUE(logged("Listening... (Esc cancels, Backspace unbinds)"));
  kui_cancel_capture(m_.get());
}

TEST_F(BindingSectionTest, AutoMapChainsCapturesAndWaitsForARelease) {
  set_gamepad(m_.get(), 0, 5);
  draw();
  ASSERT_TRUE(click_item(section().c_str(), "Auto Map All", [&] { draw(); }));
  // The click's frames already ran the first capture.
  ASSERT_TRUE(m_->capture_active);
  EXPECT_TRUE(m_->capture_pad);
  EXPECT_EQ(m_->capture_target, 0);
  EXPECT_EQ(kui_auto_map_state().step, 1);
  draw();
  EXPECT_TRUE(logged("Auto Map 1/12 - press Up on the controller"));
  kui_cancel_capture(m_.get());  // the capture ended
  g_idle_answer = 0;             // but the button is still held
  draw();
  EXPECT_TRUE(logged("Auto Map - release the controller to continue"));
  EXPECT_FALSE(m_->capture_active);
  g_idle_answer = 1;
  draw();
  EXPECT_TRUE(m_->capture_active);
  EXPECT_EQ(m_->capture_target, 1);
  // Another player's view neither shows nor advances the sequence.
  kui_cancel_capture(m_.get());
  m_->selected_player = 1;
  draw();
  EXPECT_FALSE(m_->capture_active);
  EXPECT_FALSE(logged("Auto Map 2/12"));
  m_->selected_player = 0;
  draw();
  EXPECT_EQ(m_->capture_target, 2);
  // Escape stops it.
  kui_cancel_capture(m_.get());
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  draw();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  EXPECT_EQ(kui_auto_map_state().step, -1);
  EXPECT_FALSE(m_->capture_active);
}

TEST_F(BindingSectionTest, AutoMapEndsAfterTheLastControl) {
  m_->settings.f.SourceP[0] = 1;
  draw();
  ASSERT_TRUE(click_item(section().c_str(), "Auto Map All", [&] { draw(); }));
  for (int i = 1; i < 12; ++i) {
    kui_cancel_capture(m_.get());
    draw();
    ASSERT_TRUE(m_->capture_active) << i;
    EXPECT_FALSE(m_->capture_pad);
    EXPECT_EQ(m_->capture_target, i);
  }
  kui_cancel_capture(m_.get());
  draw();
  EXPECT_EQ(kui_auto_map_state().step, -1);
  EXPECT_FALSE(m_->capture_active);
}

// Which button of a table reads as listening, for each kind of capture and
// slot: a two-slot row listens at the captured slot whatever the capture's
// kind; a one-slot row and the PS1 pad table listen to their kind at any slot;
// a shortcut capture lights no button.
TEST_F(BindingSectionTest, TheListeningButtonFollowsTheCapturesKindAndSlot) {
  Ps1Launcher ps1("listening_slots");
  ASSERT_TRUE(ps1.is_psx());
  LauncherModel* psx = ps1.m.get();
  strcpy(kui_player_device_id(&psx->input, 0), "0300abcd");
  const KuiPlatformRow* snes = m_->row;
  KuiPlatformRow gb = row_with_id(snes, "gb");
  enum Table { kGb, kSnesKeys, kSnesPad, kPsxKeys, kPsxPad };
  enum Kind { kKey, kPad, kShortcut };
  struct Case {
    Table table;
    Kind kind;
    int slot;          // the captured slot
    const char* text;  // the listening button's text, or null for none
    int at;            // the button of the cell that reads it
  } cases[] = {
      {kGb, kKey, 0, "[ press a key... ]", 0},
      {kGb, kKey, 1, "[ press a key... ]", 1},
      {kGb, kPad, 0, "[ press a key... ]", 0},
      {kGb, kPad, 1, "[ press a key... ]", 1},
      {kGb, kShortcut, 0, nullptr, 0},
      {kSnesKeys, kKey, 0, "Press key or click", 0},
      {kSnesKeys, kKey, 1, "Press key or click", 0},
      {kSnesKeys, kPad, 0, nullptr, 0},
      {kSnesPad, kPad, 0, "[ press a button... ]", 0},
      {kSnesPad, kKey, 0, nullptr, 0},
      {kPsxKeys, kKey, 0, "[ press... ]", 0},
      {kPsxKeys, kKey, 1, "[ press... ]", 1},
      {kPsxKeys, kPad, 1, nullptr, 0},
      {kPsxPad, kPad, 0, "[ press a button... ]", 0},
      {kPsxPad, kPad, 1, "[ press a button... ]", 0},
      {kPsxPad, kKey, 0, nullptr, 0},
      {kPsxPad, kShortcut, 0, nullptr, 0},
  };
  const char* listen_texts[] = {"[ press a key... ]", "[ press a button... ]", "Press key or click", "[ press... ]"};
  std::map<std::pair<int, int>, float> slot_x;  // the left edge of each table's buttons, as first seen
  for (const Case& c : cases) {
    LauncherModel* m = c.table == kPsxKeys || c.table == kPsxPad ? psx : m_.get();
    if (m == m_.get()) m->row = c.table == kGb ? &gb : snes;
    if (c.table == kSnesPad || c.table == kPsxPad)
      set_gamepad(m, 0, 5);
    else
      m->settings.f.SourceP[0] = 1;
    const int control = 4;
    if (c.kind == kPad) {
      kui_capture_pad_binding(m, control);
      m->capture_alt_slot = c.slot == 1;
    } else {
      kui_begin_binding_capture(m, control, c.slot);
      m->capture_assist = c.kind == kShortcut;
    }
    ASSERT_TRUE(m->capture_active);
    frame([&] { draw_binding_section(m, theme_); });
    kui_cancel_capture(m);
    const std::string what = std::to_string(&c - cases);
    for (const char* t : listen_texts)
      if (!c.text || strcmp(t, c.text) != 0) EXPECT_FALSE(logged(t)) << what << ": " << t;
    if (c.text) {
      const ImRect* box = item_box(c.text);
      EXPECT_NE(box, nullptr) << what << ": " << c.text;
      if (!box) continue;
      auto at = slot_x.emplace(std::make_pair(int(c.table), c.at), box->Min.x).first;
      EXPECT_FLOAT_EQ(box->Min.x, at->second) << what << ": the slot that listens";
    }
  }
  // The two-slot tables drew their slots apart.
  EXPECT_GT(slot_x[std::make_pair(kGb, 1)], slot_x[std::make_pair(kGb, 0)]);
  EXPECT_GT(slot_x[std::make_pair(kPsxKeys, 1)], slot_x[std::make_pair(kPsxKeys, 0)]);
  m_->row = snes;
}

class ControllerViewTest : public screens_test::Harness {};

TEST_F(ControllerViewTest, SnesConfigurationShowsProfileButtonsDisabledWithoutAPad) {
  auto m = make_model(nullptr, nullptr);
  m->settings.f.SourceP[0] = 1;
  auto draw = [&] { frame([&] { draw_controller_config(m.get(), theme_); }); };
  draw();
  EXPECT_TRUE(logged("CONTROLLER - PLAYER 1"));
  std::string src = screens_test::child_window("harness", "cfg_src");
  ASSERT_FALSE(src.empty());
  EXPECT_EQ(item_state(src.c_str(), "Save Profile", draw), 1);
  EXPECT_EQ(item_state(src.c_str(), "Delete Profile", draw), 1);
  EXPECT_FALSE(screens_test::child_window("harness", "cfg_binds").empty());
  EXPECT_TRUE(screens_test::child_window("harness", "cfg_mouse").empty());  // the host offers no mouse
}

// The host's configuration-page flag hides the bindings and the light gun and
// shortcut sections under them; the source section stays.
TEST_F(ControllerViewTest, TheHostsFlagHidesTheBindingsAndWhatFollows) {
  auto m = make_model(nullptr, nullptr);
  m->host.controller_config_flag2 = 1;
  m->settings.f.SourceP[0] = 1;
  frame([&] { draw_controller_config(m.get(), theme_); });
  EXPECT_TRUE(logged("CONTROLLER - PLAYER 1"));
  for (const char* id : {"cfg_binds", "cfg_assist_binds"})
    EXPECT_TRUE(screens_test::child_window("harness", id).empty()) << id;
  m->host.controller_config_flag2 = 0;
  frame([&] { draw_controller_config(m.get(), theme_); });
  EXPECT_FALSE(screens_test::child_window("harness", "cfg_binds").empty());
}

// On "psx" too the delete button follows the rename button when the right
// edge lies left of it: placed at the edge regardless, it would lie on top of
// the rename button in a narrow view.
TEST_F(ControllerViewTest, DeleteGamepadNeverCoversRenameGamepad) {
  Ps1Launcher ps1("ps1_profile_row");
  ASSERT_TRUE(ps1.is_psx());
  std::unique_ptr<LauncherModel>& m = ps1.m;
  frame([&] { draw_controller_config(m.get(), theme_); }, ImVec2(420, 880));
  const ImRect* rename = item_box("Rename Gamepad");
  const ImRect* del = item_box("Delete Gamepad");
  ASSERT_NE(rename, nullptr);
  ASSERT_NE(del, nullptr);
  EXPECT_GE(del->Min.x, rename->Max.x);
  EXPECT_FLOAT_EQ(del->GetWidth(), 130);
}

TEST_F(ControllerViewTest, PageShowsOneCardForOnePlayer) {
  auto m = make_model(nullptr, nullptr);
  m->settings.f.SourceP[0] = 2;
  auto draw = [&] { frame([&] { draw_controller_page(m.get(), theme_); }); };
  draw();
  EXPECT_TRUE(logged("Configure"));
  EXPECT_TRUE(logged("connected"));
  EXPECT_FALSE(logged("Player 2"));
}

TEST_F(BindingSectionTest, Ps1RowsGetTheirOwnTables) {
  Ps1Launcher ps1("ps1_binds");
  ASSERT_TRUE(ps1.is_psx());
  std::unique_ptr<LauncherModel>& m = ps1.m;
  m->settings.f.SourceP[0] = 1;
  frame([&] { draw_binding_section(m.get(), theme_); });
  EXPECT_TRUE(logged("KEYBOARD BINDINGS - PLAYER 1"));
  EXPECT_TRUE(logged("L-Stick Up"));
  EXPECT_TRUE(logged("Map All Bindings"));
  set_gamepad(m.get(), 0, 5);
  strcpy(kui_player_device_id(&m->input, 0), "0300abcd");
  frame([&] { draw_binding_section(m.get(), theme_); });
  EXPECT_TRUE(logged("GAMEPAD BINDINGS - PLAYER 1"));
  EXPECT_TRUE(logged("Save Profile"));
  // A pad known only by its stored index (instance 5 + 1) that still holds a
  // button makes Map All wait for its release.
  m->input.player_gamepad_instance[0] = 0;
  m->settings.words[KUI_WORD_INSTANCE] = 6;
  g_idle_answer = 0;
  g_idle_asked = 0;
  auto draw = [&] { frame([&] { draw_binding_section(m.get(), theme_); }); };
  draw();
  std::string binds = section();
  ASSERT_TRUE(click_item(binds.c_str(), "Map All Bindings", draw));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(m->ui.capture_wait_release);
  EXPECT_EQ(g_idle_asked, 5u);
  kui_cancel_capture(m.get());
}

TEST_F(ControllerViewTest, ConfigureOpensThePlayersConfiguration) {
  auto m = make_model(nullptr, nullptr);
  auto draw = [&] { frame([&] { draw_controller_page(m.get(), theme_); }); };
  draw();
  draw();  // auto-sized regions take their height on the second frame
  std::string card = screens_test::child_window("harness", "pc");
  ASSERT_FALSE(card.empty());
  std::string section = screens_test::child_window(card.c_str(), "player0");
  ASSERT_FALSE(section.empty());
  ImGuiWindow* w = ImGui::FindWindowByName(section.c_str());
  int player = 0;
  ImGuiID id = ImHashStr("Configure", 0, ImHashData(&player, sizeof player, w->ID));
  ImVec2 at;
  ASSERT_TRUE(find_item_id(section.c_str(), id, draw, &at));
  click_at(at, draw);
  EXPECT_EQ(m->view, 2);
  EXPECT_EQ(m->selected_player, 0);
}

TEST_F(ControllerViewTest, FastForwardPresetsMayLieOutsideTheHostsRange) {
  auto m = make_model(nullptr, nullptr);
  static const char* names[] = {"Fast forward"};
  m->host.shortcut_names = names;
  m->shortcut_count = 1;
  m->host.controller_config_limit = 10;  // tenths
  m->assist_min = 10;
  m->assist_max = 30;
  m->settings.f.AssistValue = 20;
  auto draw = [&] { frame([&] { draw_config_shortcut_section(m.get(), theme_); }); };
  draw();
  draw();
  std::string section = screens_test::child_window("harness", "cfg_assist_binds");
  ASSERT_FALSE(section.empty());
  EXPECT_TRUE(logged("HOST SHORTCUTS"));
  ASSERT_TRUE(click_item(section.c_str(), "5x", draw));
  EXPECT_EQ(m->settings.f.AssistValue, 50);  // 5.0x although the host stops at 3.0x
  ASSERT_TRUE(click_item(section.c_str(), "2x", draw));
  EXPECT_EQ(m->settings.f.AssistValue, 20);
  m->host.controller_config_limit = 1;  // no scale: no fast-forward block
  draw();
  EXPECT_FALSE(logged("FAST FORWARD"));
  m->ui.assist_tools_offered = 1;  // the shortcuts are the assist tools'
  draw();
  EXPECT_TRUE(logged("ASSIST SHORTCUTS"));
  EXPECT_TRUE(logged("(global; requires Assist Tools)"));
}

// Controller-only or locked shortcuts: the section holds the shared table
// alone (its own reset button and controller column) without the fast-forward
// block.
TEST_F(ControllerViewTest, LockedOrPadOnlyShortcutsShowTheSharedTable) {
  static const char* names[] = {"Fast forward", "Rewind"};
  struct Case {
    int from_pad;
    uint32_t lock_mask;
  } cases[] = {{1, 0}, {0, 2}};
  for (const Case& c : cases) {
    auto m = make_model(nullptr, nullptr);
    m->host.shortcut_names = names;
    m->shortcut_count = 2;
    m->host.controller_config_limit = 10;  // a scale: the section's own view has the fast-forward block
    m->host.shortcuts_from_pad = c.from_pad;
    m->assist_lock_mask = c.lock_mask;
    auto draw = [&] { frame([&] { draw_config_shortcut_section(m.get(), theme_); }); };
    draw();
    draw();
    std::string section = screens_test::child_window("harness", "cfg_assist_binds");
    ASSERT_FALSE(section.empty());
    EXPECT_TRUE(logged("HOST SHORTCUTS")) << c.from_pad;
    EXPECT_TRUE(logged("Controller")) << c.from_pad;
    EXPECT_FALSE(logged("Controller shortcuts hidden")) << c.from_pad;
    EXPECT_TRUE(logged("Reset Host Shortcuts")) << c.from_pad;
    EXPECT_FALSE(logged("(keyboard and controller)")) << c.from_pad;
    EXPECT_FALSE(logged("FAST FORWARD")) << c.from_pad;
    EXPECT_EQ(logged("See Hotkeys"), c.lock_mask != 0) << c.from_pad;
  }
}

TEST_F(ControllerViewTest, ShoulderButtonsStepThePlayerTabs) {
  LauncherHostConfig host{};
  host.player_count = 2;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  ASSERT_EQ(kui_player_tab_count(m.get()), 2);
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;  // else ImGui drops gamepad keys
  auto draw = [&] { frame([&] { draw_controller_page(m.get(), theme_); }); };
  auto press = [&](ImGuiKey key) {
    ImGui::GetIO().AddKeyEvent(key, true);
    draw();
    ImGui::GetIO().AddKeyEvent(key, false);
    draw();
  };
  draw();
  EXPECT_EQ(kui_selected_player_tab(m.get()), 0);
  press(ImGuiKey_GamepadR1);
  EXPECT_EQ(kui_selected_player_tab(m.get()), 1);
  press(ImGuiKey_GamepadR1);  // wraps
  EXPECT_EQ(kui_selected_player_tab(m.get()), 0);
  press(ImGuiKey_GamepadL1);
  EXPECT_EQ(kui_selected_player_tab(m.get()), 1);
  // Held left face button: no step.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadFaceLeft, true);
  draw();
  press(ImGuiKey_GamepadR1);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_GamepadFaceLeft, false);
  draw();
  EXPECT_EQ(kui_selected_player_tab(m.get()), 1);
}

TEST_F(ControllerViewTest, OptionalSectionsFollowTheOffersAndThePlayer) {
  auto m = make_model(nullptr, nullptr);
  m->host.mouse_offered = 1;
  m->host.gyro_offered = 1;
  m->settings.f.SourceP[0] = 1;
  m->settings.f.MouseButtons[0] = 40;  // beyond the row's controls
  auto draw = [&] { frame([&] { draw_controller_config(m.get(), theme_); }); };
  draw();
  EXPECT_FALSE(screens_test::child_window("harness", "cfg_mouse").empty());
  EXPECT_FALSE(screens_test::child_window("harness", "cfg_motion").empty());
  EXPECT_TRUE(logged("None"));
  EXPECT_TRUE(logged("No gyro controller detected"));
  EXPECT_TRUE(logged("Output +0 / 1536"));
  m->settings.f.SourceP[0] = 2;  // a gamepad player has no mouse section
  draw();
  draw();
  ImGuiWindow* mouse = ImGui::FindWindowByName(screens_test::child_window("harness", "cfg_mouse").c_str());
  EXPECT_TRUE(!mouse || !mouse->WasActive);
  KuiGamepadInfo pad{};
  pad.instance_id = 5;
  pad.gyro_valid = 1;
  pad.gyro = INFINITY;  // the meter stands at its edge and says what the device sent
  kui_set_connected_gamepads(&pad, 1);
  set_gamepad(m.get(), 0, 5);
  m->settings.f.GyroSensitivity = 1;
  draw();
  EXPECT_TRUE(logged("Output -1536 / 1536   Sensor +inf rad/s"));
  kui_set_connected_gamepads(nullptr, 0);
  m->selected_player = 1;  // player 2: no motion section
  m->settings.f.SourceP[1] = 1;
  draw();
  draw();
  ImGuiWindow* motion = ImGui::FindWindowByName(screens_test::child_window("harness", "cfg_motion").c_str());
  EXPECT_TRUE(!motion || !motion->WasActive);
  EXPECT_TRUE(logged("CONTROLLER - PLAYER 2"));
}

TEST_F(ControllerViewTest, RenameDialogRenamesTheBoundController) {
  std::string dir = screens_test::make_temp_dir("rename");
  std::string old_cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
  auto m = make_model(nullptr, nullptr);
  set_gamepad(m.get(), 0, 5);
  strcpy(kui_player_device_id(&m->input, 0), "03000000aabb");
  strcpy(m->input.player_pad_name[0], "Old Pad");
  auto draw = [&] { frame([&] { draw_controller_config(m.get(), theme_); }); };
  draw();
  std::string src = screens_test::child_window("harness", "cfg_src");
  ASSERT_TRUE(click_item(src.c_str(), "Rename", draw));
  draw();
  EXPECT_TRUE(logged("Display name for this controller:"));
  // The dialog sits under the rename field's id scope of the section.
  ImGuiWindow* popup = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (strstr(w->Name, "Rename Controller") && w->WasActive) popup = w;
  ASSERT_NE(popup, nullptr);
  ImVec2 at;
  ASSERT_TRUE(find_item_id(popup->Name, popup->GetID("OK"), draw, &at));
  click_at(at, draw);
  std::ifstream ini("config.ini");
  std::string text((std::istreambuf_iterator<char>(ini)), {});
  EXPECT_NE(text.find("NameCustom"), std::string::npos) << text;
  EXPECT_NE(text.find("Old Pad"), std::string::npos) << text;
  std::filesystem::current_path(old_cwd);
  std::filesystem::remove_all(dir);
}

// "Load from file" keeps to the right edge, on the next line when the row leaves it no room.
TEST_F(BindingSectionTest, LoadFromFileStaysAtTheRightEdge) {
  for (float before : {40.0f, 560.0f}) {
    float right = 0;
    frame(
        [&] {
          ImGui::Dummy(ImVec2(before, 10));
          draw_kb_load_file_button(m_.get(), 0);
          right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        },
        ImVec2(600, 300));
    const ImRect* box = item_box("Load from file");
    ASSERT_NE(box, nullptr) << before;
    EXPECT_NEAR(box->Min.x, right - 140, 0.5f) << before;
  }
}
