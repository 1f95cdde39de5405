// The controller page's model side: controller types and their refusals,
// input sources with the snes one-pad rule and the mouse port, gamepads found
// again by index, GUID and profile, binding capture and Map All Bindings.
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/model/binding_capture.h"
#include "kestrel-ui/model/controller_page.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/text_util.h"
#include "launcher/model_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

LauncherHostConfig psx_host(int players) {
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION";
  h.player_count = players;
  h.controller_types_offered = 1;
  h.controller_types_checked = 1;
  return h;
}

std::vector<std::string> type_names(const LauncherModel* m, int player) {
  KuiControllerType e[12];
  int n = kui_controller_types(m, player, e, 12);
  std::vector<std::string> names;
  for (int i = 0; i < n && i < 12; ++i) names.push_back(e[i].name);
  return names;
}

// Without the check every player gets the host's one type, kept to the three
// a fixed list can name.
TEST(ControllerTypes, UncheckedTypesAreTheHostsDefaultWithinItsRange) {
  struct Case {
    int32_t given, type;
    const char* name;
  } cases[] = {{-4, 0, "\xE2\x80\x94"}, {0, 0, "\xE2\x80\x94"}, {2, 2, "D-Pad"}, {9, 2, "D-Pad"}};
  for (const Case& c : cases) {
    LauncherHostConfig h{};
    h.system_display_name = "SUPER NINTENDO";
    h.player_count = 8;
    h.controller_types_offered = 1;
    h.default_controller_type = c.given;
    LauncherSettings stored{};
    stored.f.ControllerTypeP[5] = 1;
    auto m = launcher_model(h, &stored);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(m->settings.f.ControllerTypeP[p], c.type) << c.given << " player " << p;
    KuiControllerType e[4];
    ASSERT_EQ(kui_controller_types(m.get(), 0, e, 4), 1) << c.given;
    EXPECT_EQ(e[0].type_id, c.type) << c.given;
    EXPECT_EQ(type_names(m.get(), 7), (std::vector<std::string>{c.name})) << c.given;
  }
}

// A platform that names its fixed type gives that name before the NeGcon, the
// row's own type list and the pad fallbacks; a type it does not name falls through.
TEST(ControllerTypes, TheFixedTypeTakesThePlatformsNameFirst) {
  static const KuiControllerType types[1] = {{3, 0, {0, 0}, "Row NeGcon", "row help"}};
  static const KuiFixedTypeName fixed[2] = {{2, "Control Pad"}, {3, "Racing Pad"}};
  struct Case {
    int32_t type;
    bool named, negcon;
    const char* name;
  } cases[] = {{2, true, false, "Control Pad"}, {3, true, true, "Racing Pad"}, {3, false, true, "NeGcon"},
               {3, false, false, "Row NeGcon"},  {1, true, false, "Analog"}};
  for (const Case& c : cases) {
    LauncherHostConfig h = psx_host(2);
    h.controller_types_checked = 0;
    h.negcon_offered = c.negcon;
    auto m = launcher_model(h);
    KuiPlatformRow row = *m->row;
    row.controller_types = types;
    row.controller_type_count = 1;
    row.fixed_type_names = c.named ? fixed : nullptr;
    row.fixed_type_name_count = c.named ? 2 : 0;
    m->row = &row;
    m->host.default_controller_type = c.type;  // the model keeps the type a host may fix
    EXPECT_EQ(type_names(m.get(), 0), (std::vector<std::string>{c.name})) << c.type << " " << c.named;
  }
}

TEST(ControllerTypes, ListsAndRefusals) {
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";  // a row without a controller-type list
  h.controller_types_offered = h.controller_types_checked = 1;
  h.player_count = 2;
  auto m = launcher_model(h);
  EXPECT_EQ(type_names(m.get(), 0), (std::vector<std::string>{"Analog", "D-Pad"}));
  m->settings.f.SourceP[0] = KUI_SOURCE_KEYBOARD;
  EXPECT_STREQ(kui_controller_type_refusal(m.get(), 0, 0), "A keyboard has no analog sticks.");
  EXPECT_EQ(kui_controller_type_refusal(m.get(), 0, 1), nullptr);
  EXPECT_STREQ(kui_controller_type_refusal(m.get(), 0, 2), "Not offered for this game.");

  // The pointer devices on psx: the GunCon on player 3 keeps the mouse from player 1.
  LauncherHostConfig p = psx_host(4);
  p.ps1_mouse_offered = p.guncon_offered = 1;
  p.negcon_offered = 1;
  auto pm = launcher_model(p);
  EXPECT_EQ(type_names(pm.get(), 0), (std::vector<std::string>{"Auto (DualShock)", "NeGcon", "PS1 Mouse", "GunCon"}));
  pm->settings.f.Multitap = 1;
  pm->settings.f.SourceP[2] = KUI_SOURCE_GUNCON;
  EXPECT_STREQ(kui_controller_type_refusal(pm.get(), 0, 2), "Player 3's GunCon already uses the mouse.");
  pm->settings.f.SourceP[2] = KUI_SOURCE_NONE;
  kui_set_controller_type(pm.get(), 0, 2);
  EXPECT_EQ(pm->settings.f.SourceP[0], KUI_SOURCE_PS1_MOUSE);
  EXPECT_EQ(kui_port_pointer_device(pm.get(), 0), 3);
  EXPECT_EQ(kui_controller_type_index(pm.get(), 0), 2);
  EXPECT_STREQ(kui_input_source_name(pm.get(), 0), "Mouse");
  // Back to a pad: the mouse is parked, the player gets the keyboard.
  kui_set_controller_type(pm.get(), 0, 1);
  EXPECT_EQ(pm->settings.f.SourceP[0], KUI_SOURCE_KEYBOARD);
  EXPECT_EQ(pm->settings.f.ControllerTypeP[0], 3);

  // Stored types checked at start-up against a row without a list: a kept
  // NeGcon stays, a kept DualShock on the keyboard becomes the plain pad.
  LauncherSettings stored{};
  const int32_t types[4] = {3, 4, 4, 0}, sources[4] = {KUI_SOURCE_KEYBOARD, KUI_SOURCE_KEYBOARD,
                                                         KUI_SOURCE_GAMEPAD, KUI_SOURCE_GAMEPAD};
  for (int i = 0; i < 4; ++i) {
    stored.f.ControllerTypeP[i] = types[i];
    stored.f.SourceP[i] = sources[i];
  }
  LauncherHostConfig d{};
  d.system_display_name = "SUPER NINTENDO";
  d.player_count = 4;
  d.controller_types_offered = d.controller_types_checked = 1;
  d.negcon_offered = d.dualshock_offered = 1;
  auto dm = launcher_model(d, &stored);
  EXPECT_EQ(dm->settings.f.ControllerTypeP[0], 3);
  EXPECT_EQ(dm->settings.f.ControllerTypeP[1], 2);
  EXPECT_EQ(dm->settings.f.ControllerTypeP[2], 4);
  EXPECT_EQ(dm->settings.f.ControllerTypeP[3], 1);

  // The host's per-game rows replace everything else.
  static const KuiGameControllerRow rows[2] = {{7, 0b01, 1, 0, "Wheel", "A racing wheel"},
                                               {8, 0b11, 0, 0, "Pad", nullptr}};
  LauncherHostConfig g{};
  g.player_count = 2;
  g.game_controller_rows = rows;
  g.game_controller_row_count = 2;
  auto gm = launcher_model(g);
  EXPECT_EQ(type_names(gm.get(), 0), (std::vector<std::string>{"Wheel", "Pad"}));
  EXPECT_EQ(type_names(gm.get(), 1), (std::vector<std::string>{"Pad"}));
  kui_set_controller_type(gm.get(), 0, 0);
  EXPECT_EQ(gm->settings.f.ControllerTypeP[0], 7);
  EXPECT_EQ(kui_player_count(gm.get()), 1);  // the wheel's row limits the game to one player
  EXPECT_STREQ(kui_controller_type_refusal(gm.get(), 1, 0), "This port is disabled.");
}

TEST(ControllerTypes, BindingNamesFollowTheCount) {
  static const char* const extra[] = {"Turbo"};
  LauncherHostConfig h{};
  h.host_managed_input = 1;
  h.extra_binding_names = extra;
  h.extra_binding_count = 1;
  auto m = launcher_model(h);
  ASSERT_EQ(kui_binding_count(m.get(), 0), 13);
  EXPECT_STREQ(kui_binding_name(m.get(), 11), "Select");
  EXPECT_STREQ(kui_binding_name(m.get(), 12), "Turbo");
  // Without a row the twelve controls have no names; the host's follow them.
  m->row = nullptr;
  EXPECT_EQ(kui_binding_count(m.get(), 0), 13);
  EXPECT_STREQ(kui_binding_name(m.get(), 0), "?");
  EXPECT_STREQ(kui_binding_name(m.get(), 12), "Turbo");
}

// A platform row may give a binding count per controller type. Without one, a
// keyboard is a D-Pad: it may not take Analog, counts as the D-Pad and a new
// source sets the pad type; the row's own type list does not change that.
TEST(ControllerTypes, PerTypeBindingCounts) {
  static const KuiControllerType types[2] = {{1, 0, {0, 0}, "Analog", nullptr}, {2, 0, {0, 0}, "D-Pad", nullptr}};
  static const KuiTypeBindingCount counts[2] = {{1, 20}, {2, 16}};
  auto m = launcher_model(psx_host(2));
  KuiPlatformRow row = *m->row;
  row.controller_types = types;
  row.controller_type_count = 2;
  m->row = &row;
  LauncherSettingsFields& s = m->settings.f;
  struct Case {
    const KuiTypeBindingCount* counts;
    int type, bindings;
  } cases[] = {{nullptr, 1, 24}, {nullptr, 2, 24}, {counts, 1, 20}, {counts, 2, 16}, {counts, 4, 24}};
  for (const Case& c : cases) {
    row.binding_counts = c.counts;
    row.binding_count_entries = c.counts ? 2 : 0;
    s.ControllerTypeP[1] = c.type;
    EXPECT_EQ(kui_binding_count(m.get(), 1), c.bindings) << c.type;
  }
  for (bool with_counts : {false, true}) {
    row.binding_counts = with_counts ? counts : nullptr;
    row.binding_count_entries = with_counts ? 2 : 0;
    s.ControllerTypeP[0] = 1;
    kui_assign_input_source(m.get(), 0, KUI_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    EXPECT_EQ(s.ControllerTypeP[0], with_counts ? 1 : 2) << with_counts;
    s.ControllerTypeP[0] = 1;
    EXPECT_EQ(kui_controller_type_index(m.get(), 0), with_counts ? 0 : 1) << with_counts;
    const char* refusal = kui_controller_type_refusal(m.get(), 0, 0);
    EXPECT_STREQ(refusal ? refusal : "", with_counts ? "" : "A keyboard has no analog sticks.");
    s.ControllerTypeP[0] = 2;
    kui_assign_input_source(m.get(), 0, KUI_SOURCE_GAMEPAD, 0, "Pad", nullptr);
    EXPECT_EQ(s.ControllerTypeP[0], with_counts ? 2 : 1) << with_counts;
  }
}

TEST(InputSources, OnePadServesOnePlayerOnSnes) {
  LauncherHostConfig h{};
  h.player_count = 2;
  auto m = launcher_model(h);
  kui_assign_input_source(m.get(), 0, KUI_SOURCE_GAMEPAD, 0, "Pad A", "03000000aaaa");
  kui_assign_input_source(m.get(), 1, KUI_SOURCE_GAMEPAD, 0, "Pad A", "03000000aaaa");
  EXPECT_EQ(m->settings.f.SourceP[0], KUI_SOURCE_NONE);
  EXPECT_EQ(m->settings.f.GamepadP[0], 0);
  EXPECT_EQ(m->settings.f.SourceP[1], KUI_SOURCE_GAMEPAD);
  EXPECT_EQ(m->settings.f.GamepadP[1], 1);
  EXPECT_STREQ(kui_input_source_name(m.get(), 1), "Pad A");
  EXPECT_STREQ(kui_input_source_name(m.get(), 0), "None");
  // The input share goes through the same rule (players 1-based there).
  kui_assign_input_source(&m->input, 1, KUI_SOURCE_GAMEPAD, 0, "Pad A", "03000000aaaa");
  EXPECT_EQ(m->settings.f.SourceP[1], KUI_SOURCE_NONE);
  EXPECT_EQ(m->settings.f.SourceP[0], KUI_SOURCE_GAMEPAD);
  // The cycle: none -> keyboard -> gamepad -> none.
  const int cycle[][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (const auto& c : cycle) {
    m->settings.f.SourceP[3] = c[0];
    kui_cycle_input_source(m.get(), 3);
    EXPECT_EQ(m->settings.f.SourceP[3], c[1]);
  }
}

TEST(InputSources, TheMouseTakesPortOneInAOnePlayerGame) {
  LauncherHostConfig h = psx_host(1);
  h.ps1_mouse_offered = 1;
  auto m = launcher_model(h);
  ASSERT_TRUE(kui_mouse_port_choice(m.get()));
  kui_assign_player1_source(m.get(), KUI_SOURCE_GAMEPAD, 2, "Pad", "guid-1");
  m->settings.f.SourceP[1] = KUI_SOURCE_NONE;
  kui_assign_player1_source(m.get(), KUI_SOURCE_PS1_MOUSE, 0, nullptr, nullptr);
  EXPECT_EQ(m->settings.f.SourceP[0], KUI_SOURCE_PS1_MOUSE);
  EXPECT_EQ(m->settings.f.SourceP[1], KUI_SOURCE_GAMEPAD);
  EXPECT_STREQ(m->settings.f.GuidP[1], "guid-1");
  EXPECT_EQ(kui_mouse_port(m.get()), 1);
  EXPECT_EQ(kui_mouse_in_port1(m.get()), 1);
  // Asking for port 2 exchanges the players again.
  kui_mouse_port_conflict(m.get(), 2);
  EXPECT_EQ(kui_mouse_port(m.get()), 2);
  EXPECT_EQ(m->settings.f.SourceP[0], KUI_SOURCE_GAMEPAD);
}

// Player 1 taking a source away from player 2 (the mouse in port 2, or the
// same pad) turns player 2's source off but keeps the pad it remembers.
TEST(InputSources, PlayerOneTakingPortTwosSourceKeepsItsRememberedPad) {
  struct Case {
    const char* what;
    int p2_source;
    int p1_source;
  };
  const Case cases[] = {{"the mouse in port 2", KUI_SOURCE_PS1_MOUSE, KUI_SOURCE_KEYBOARD},
                        {"the same pad", KUI_SOURCE_GAMEPAD, KUI_SOURCE_GAMEPAD}};
  for (const Case& c : cases) {
    LauncherHostConfig h = psx_host(1);
    h.ps1_mouse_offered = 1;
    auto m = launcher_model(h);
    LauncherSettingsFields& s = m->settings.f;
    s.SourceP[1] = c.p2_source;
    s.GamepadP[1] = 3;
    kui_copy_str(s.GuidP[1], sizeof s.GuidP[1], "guid-1");
    kui_copy_str(s.IdentityP[1], sizeof s.IdentityP[1], "xinput");
    kui_copy_str(s.NameP[1], sizeof s.NameP[1], "Pad");
    kui_assign_player1_source(m.get(), c.p1_source, 2, "Pad", "guid-1");
    EXPECT_EQ(s.SourceP[0], c.p1_source) << c.what;
    EXPECT_EQ(s.SourceP[1], KUI_SOURCE_NONE) << c.what;
    EXPECT_EQ(s.GamepadP[1], 3) << c.what;
    EXPECT_STREQ(s.GuidP[1], "guid-1") << c.what;
    EXPECT_STREQ(s.IdentityP[1], "xinput") << c.what;
    EXPECT_STREQ(s.NameP[1], "Pad") << c.what;
  }
}

KuiGamepadDevice pad(int index, const char* name, const char* guid, const char* profile) {
  KuiGamepadDevice d{};
  d.index = index;
  kui_copy_str(d.name, sizeof d.name, name);
  kui_copy_str(d.guid, sizeof d.guid, guid);
  kui_copy_str(d.profile, sizeof d.profile, profile);
  return d;
}

TEST(GamepadMatching, IndexGuidAndProfileFindPadsAgain) {
  LauncherHostConfig h{};
  h.player_count = 3;
  h.system_display_name = "GENESIS";  // no one-pad rule
  auto m = launcher_model(h);
  LauncherSettingsFields& s = m->settings.f;
  // Player 1 was bound by hand to pad index 5, which is gone.
  s.SourceP[0] = KUI_SOURCE_GAMEPAD;
  s.GamepadP[0] = 6;
  kui_copy_str(s.IdentityP[0], sizeof s.IdentityP[0], "manual");
  // Players 2 and 3 remember nothing but their GUIDs.
  s.SourceP[1] = s.SourceP[2] = KUI_SOURCE_GAMEPAD;
  kui_copy_str(s.GuidP[1], sizeof s.GuidP[1], "g-1");
  kui_copy_str(s.GuidP[2], sizeof s.GuidP[2], "g-2");
  KuiGamepadDevice devices[3] = {pad(0, "Twin", "g-1", "p1"), pad(1, "Twin", "g-2", "p2"), pad(2, "Other", "g-3", "")};
  kui_match_gamepads(m.get(), devices, 3);
  EXPECT_EQ(m->input.player_gamepad_instance[0], -1);
  EXPECT_STREQ(m->input.player_pad_name[0], "Gamepad (choose device)");
  EXPECT_EQ(m->input.player_gamepad_instance[1], 0);
  EXPECT_STREQ(m->input.player_pad_name[1], "Twin (1)");
  EXPECT_STREQ(m->input.player_pad_name[2], "Twin (2)");
  EXPECT_EQ(s.GamepadP[2], 2);
  EXPECT_STREQ(s.IdentityP[2], "p2");
  EXPECT_STREQ(s.NameP[2], "Twin");
  // Two pads that fit equally well leave the player unmatched.
  memset(s.GuidP[2], 0, sizeof s.GuidP[2]);
  memset(s.IdentityP[2], 0, sizeof s.IdentityP[2]);
  s.GamepadP[2] = 0;
  kui_copy_str(s.NameP[2], sizeof s.NameP[2], "Old pad");
  KuiGamepadDevice same[2] = {pad(3, "A", "g-9", "q"), pad(4, "B", "g-9", "q")};
  kui_copy_str(s.GuidP[2], sizeof s.GuidP[2], "g-9");
  kui_match_gamepads(m.get(), same, 2);
  EXPECT_EQ(m->input.player_gamepad_instance[2], -1);
  EXPECT_STREQ(m->input.player_pad_name[2], "Old pad");
}

// The number is what tells two pads of one name apart: a long name is cut to
// leave room for it in the 64-byte display name rather than losing it.
TEST(GamepadMatching, RepeatedLongNamesKeepTheirNumbers) {
  LauncherHostConfig h{};
  h.player_count = 2;
  h.system_display_name = "GENESIS";
  auto m = launcher_model(h);
  LauncherSettingsFields& s = m->settings.f;
  s.SourceP[0] = s.SourceP[1] = KUI_SOURCE_GAMEPAD;
  kui_copy_str(s.GuidP[0], sizeof s.GuidP[0], "g-1");
  kui_copy_str(s.GuidP[1], sizeof s.GuidP[1], "g-2");
  // A name that fits beside its number is shown whole; a longer one is cut
  // just enough to keep the number.
  const size_t cases[][2] = {{57, 57}, {59, 59}, {60, 59}, {63, 59}};
  for (const auto& c : cases) {
    std::string name(c[0], 'N');
    KuiGamepadDevice devices[2] = {pad(0, name.c_str(), "g-1", "p1"), pad(1, name.c_str(), "g-2", "p2")};
    kui_match_gamepads(m.get(), devices, 2);
    EXPECT_EQ(std::string(m->input.player_pad_name[0]), std::string(c[1], 'N') + " (1)") << c[0];
    EXPECT_EQ(std::string(m->input.player_pad_name[1]), std::string(c[1], 'N') + " (2)") << c[0];
    EXPECT_STREQ(s.NameP[1], name.c_str());
  }
}

TEST(BindingCapture, MapAllFollowsTheFixedOrderAndStops) {
  LauncherHostConfig h = psx_host(2);
  auto m = launcher_model(h);
  kui_map_all_bindings(m.get());
  ASSERT_TRUE(m->map_all_active);
  std::vector<int> order;
  for (int i = 0; i < 30 && m->map_all_active; ++i) {
    order.push_back(m->capture_target);
    kui_store_captured_key(m.get(), 100 + m->capture_target);
    kui_map_all_next(m.get());
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15,
                                     12, 13}));
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(m->map_all_step, 0);
  EXPECT_EQ(m->settings.f.KeyBindings[0][16], 116);
  // A pad input is stored only by a pad capture.
  kui_capture_pad_binding(m.get(), 5);
  kui_store_captured_key(m.get(), 9);
  EXPECT_EQ(m->settings.f.KeyBindings[0][5], 105);
  kui_store_captured_button(m.get(), 7);
  EXPECT_EQ(m->settings.f.PadBindings[0][5], 7);
  // Outside psx there is no Map All.
  auto snes = launcher_model(LauncherHostConfig{});
  kui_map_all_bindings(snes.get());
  EXPECT_FALSE(snes->map_all_active);
  // Hotkey and camera captures end each other.
  kui_begin_hotkey_capture(m.get(), 20);
  kui_begin_camera_capture(m.get(), 3);
  EXPECT_FALSE(m->hotkey_capture_active);
  EXPECT_TRUE(m->camera_capture_active);
  kui_begin_binding_capture(m.get(), 0, 1);
  EXPECT_FALSE(m->camera_capture_active);
  EXPECT_TRUE(m->capture_alt_slot);
}

TEST(BindingCapture, MapAllOnPs2OnlyWhenItsRowHasPadBindings) {
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION 2";
  auto m = launcher_model(h);
  ASSERT_STREQ(m->row->platform_id, "ps2");
  kui_map_all_bindings(m.get());
  EXPECT_FALSE(m->map_all_active);  // the catalogue's ps2 row has no pad bindings of its own
  KuiPlatformRow with_pads = *m->row;
  with_pads.row_flag_b = 1;
  m->row = &with_pads;
  m->settings.f.SourceP[0] = 2;
  kui_copy_str(m->settings.f.GuidP[0], sizeof m->settings.f.GuidP[0], "030000005e040000");
  kui_map_all_bindings(m.get());
  EXPECT_TRUE(m->map_all_active);
  EXPECT_TRUE(m->capture_pad);  // a gamepad with a stored id maps by pad
  kui_map_all_next(m.get());
  EXPECT_EQ(m->capture_target, 1);
  EXPECT_TRUE(m->map_all_by_pad);
}

TEST(BindingCapture, AssistCodesHotkeyNamesAndRefusals) {
  auto m = launcher_model(LauncherHostConfig{});
  m->assist_combo_action = 2;
  EXPECT_EQ(kui_assist_button_code(m.get(), 2, 3), 1008);
  EXPECT_EQ(kui_assist_button_code(m.get(), 1, 3), 4);
  EXPECT_EQ(kui_assist_button_code(m.get(), 1, 32), 0);
  EXPECT_STREQ(kui_hotkey_name(20), "Screenshot");
  EXPECT_STREQ(kui_hotkey_name(21), "?");
  EXPECT_EQ(kui_netplay_start_refusal_text("nope", false), nullptr);
  EXPECT_EQ(kui_netplay_start_refusal_text(nullptr, true), nullptr);
  EXPECT_STRNE(kui_netplay_start_refusal_text("relay_unavailable", true),
               kui_netplay_start_refusal_text("relay_unavailable", false));
}

TEST(ControllerPage, NamesTextsAndDefaults) {
  LauncherSettings defaults{};
  defaults.f.KeyBindings[2][5] = 44;
  defaults.f.PadBindings[2][5] = 7;
  LauncherHostConfig h{};
  h.host_managed_input = 1;
  h.default_settings = &defaults;
  auto m = launcher_model(h);
  EXPECT_STREQ(kui_view_name(10), "Custom Content");
  EXPECT_STREQ(kui_view_name(11), "?");
  EXPECT_STREQ(kui_control_name(11), "Select");
  EXPECT_STREQ(kui_control_name(12), "?");
  m->settings.f.KeyBindings[2][5] = 9;
  m->settings.f.KeyBindings[1][5] = 9;
  kui_reset_player_bindings(m.get(), 2);
  EXPECT_EQ(m->settings.f.KeyBindings[2][5], 44);
  EXPECT_EQ(m->settings.f.PadBindings[2][5], 7);
  EXPECT_EQ(m->settings.f.KeyBindings[1][5], 9);
  // A player outside 0..7 is taken as the nearest one.
  const int outside[][2] = {{-3, 0}, {12, 7}};
  for (const auto& o : outside) {
    m->defaults.f.KeyBindings[o[1]][5] = 45;
    m->settings.f.KeyBindings[o[1]][5] = 9;
    kui_reset_player_bindings(m.get(), o[0]);
    EXPECT_EQ(m->settings.f.KeyBindings[o[1]][5], 45) << o[0];
  }
  // The input model's reset on a Wii or GameCube row takes the same defaults
  // (players are 1-based there).
  m->input_platform.id = "GameCube";
  m->settings.f.KeyBindings[2][5] = 9;
  m->settings.f.PadBindings[2][5] = 1;
  kui_input_reset_player(&m->input, 3);
  EXPECT_EQ(m->settings.f.KeyBindings[2][5], 44);
  EXPECT_EQ(m->settings.f.PadBindings[2][5], 7);
  m->settings.f.AudioFreq = 48000;
  EXPECT_STREQ(kui_audio_freq_text(m.get()), "48000 Hz");
  m->settings.f.WindowScale = 0;
  EXPECT_STREQ(kui_window_scale_text(m.get()), "1x");
  // The skip-launcher switch asks before it turns on.
  kui_toggle_skip_launcher(m.get());
  EXPECT_TRUE(m->skip_launcher_confirm);
  EXPECT_EQ(m->settings.f.SkipLauncher, 0);
  kui_confirm_skip_launcher(m.get());
  EXPECT_EQ(m->settings.f.SkipLauncher, 1);
  kui_toggle_skip_launcher(m.get());
  EXPECT_EQ(m->settings.f.SkipLauncher, 0);
}

}  // namespace
