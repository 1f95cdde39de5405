// A player's input-source rows on the snes: a gamepad another player holds
// stays offered and moves over when chosen.
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/screens/controller_page.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/screens/controller_config.h"
#include "kestrel-ui/screens/host_input_source.h"
#include "kestrel-ui/screens/player_devices.h"
#include "kestrel-ui/input/pad_bind_adapters.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <filesystem>
#include <fstream>

using screens_test::Harness;
using screens_test::make_model;

namespace {

class PlayerDevicesTest : public Harness {
 protected:
  void TearDown() override {
    kui_set_connected_gamepads(nullptr, 0);
    kui_set_host_system(nullptr);
    kui_set_gamepad_path_source(nullptr);
    Harness::TearDown();
  }
  // The model with its platform row renamed.
  void on_platform(LauncherModel* m, const char* id) {
    row_ = *m->row;
    row_.platform_id = id;
    m->row = &row_;
  }
  KuiPlatformRow row_{};
};

// A host system whose input source the test sets; it accepts changes while
// `accept` is set and remembers the last record it was handed.
struct FakeHostSystem {
  KuiHostSystem table{};
  KuiHostInputSource current{};
  bool accept = true;
  int sets = 0;
  FakeHostSystem() {
    table.user = this;
    table.input_source_get = [](void* u, KuiHostInputSource* out) {
      *out = static_cast<FakeHostSystem*>(u)->current;
      return 1;
    };
    table.input_source_set = [](void* u, const KuiHostInputSource* in) {
      auto* f = static_cast<FakeHostSystem*>(u);
      ++f->sets;
      if (!f->accept) return 0;
      f->current = *in;
      return 1;
    };
  }
};

const char* fake_path(void*, uint32_t instance) {
  switch (instance) {
    case 7: return "/dev/input/event7";
    case 9: return "/dev/input/event9";
    default: return nullptr;  // SDL cannot open it
  }
}

TEST_F(PlayerDevicesTest, HeldGamepadMovesToTheChoosingPlayer) {
  KuiGamepadInfo pads[3] = {{7, "Pad", "03000000aaaa"}, {9, "Pad", "03000000aaaa"}, {11, "Gamepad", "03000000bbbb"}};
  kui_set_connected_gamepads(pads, 3);
  auto m = make_model(nullptr, nullptr);
  ASSERT_STREQ(m->row->platform_id, "snes");
  DeviceChoiceEntry e[32];
  ASSERT_EQ(kui_device_choice_entries(m.get(), 1, e, 32), 3);
  EXPECT_STREQ(e[0].name, "Pad");
  EXPECT_STREQ(e[1].name, "Pad (2)");  // the same GUID twice
  EXPECT_STREQ(e[2].name, "Controller");
  kui_assign_input_source(&m->input, 1, 2, 7, "Pad", "03000000aaaa");
  EXPECT_TRUE(kui_device_held_by(m.get(), 0, e[0]));
  EXPECT_FALSE(kui_device_held_by(m.get(), 0, e[1]));  // the snes tells pads apart by instance
  auto draw = [&] { frame([&] { draw_player_device_choice(m.get(), 1); }); };
  draw();
  EXPECT_TRUE(logged("None") && logged("Keyboard") && logged("Pad (2)")) << log_;
  ASSERT_TRUE(click_item("harness", "Pad", draw, 0));  // held by player 1, still offered
  EXPECT_EQ(kui_input_source(&m->input, 1), 2);
  EXPECT_EQ(m->input.player_gamepad_instance[1], 7);
  // Without pads the combo says so.
  kui_set_connected_gamepads(nullptr, 0);
  frame([&] { draw_player_device_choice(m.get(), 1); });
  EXPECT_TRUE(logged("(no gamepad connected)"));
}

TEST_F(PlayerDevicesTest, PadTypeComboAndPicture) {
  auto m = make_model(nullptr, nullptr);
  frame([&] { draw_pad_type_combo(m.get(), 0, 200); });
  EXPECT_TRUE(logged(kui_controller_type_name(m.get(), 0))) << log_;
  // One type: a plain label only for a game with per-game rows, a disabled
  // combo otherwise, also when the host gives a row count without rows.
  KuiControllerType types[12];
  m->host.controller_types_offered = 1;  // the host's one fixed type
  m->player_count = 2;
  ASSERT_EQ(kui_controller_types(m.get(), 0, types, 12), 1);
  const KuiGameControllerRow one{m->settings.f.ControllerTypeP[0], 0xFF, 8, 0, "Pad", "", nullptr};
  struct Case {
    const KuiGameControllerRow* rows;
    int count;
    bool combo;
  } cases[] = {{nullptr, 0, true}, {nullptr, 1, true}, {&one, 1, false}};
  for (const Case& c : cases) {
    m->host.game_controller_rows = c.rows;
    m->host.game_controller_row_count = c.count;
    ASSERT_EQ(kui_controller_types(m.get(), 0, types, 12), 1);
    frame([&] { draw_pad_type_combo(m.get(), 0, 200); });
    const ImGuiID combo = ImHashStr("##padtype", 0, ImGui::FindWindowByName("harness")->ID);
    EXPECT_EQ(item_box(combo) != nullptr, c.combo) << c.count << (c.rows ? " rows" : " no rows");
  }
  m->host.game_controller_rows = nullptr;
  m->host.game_controller_row_count = 0;
  m->host.controller_types_offered = 0;
  // The snes row names no analog pad picture: every player gets the default one.
  kui_pad_textures[0] = LauncherTexture{3, 64, 64};
  EXPECT_EQ(kui_player_device_image(m.get(), 0), &kui_pad_textures[0]);
  KuiPlatformRow row = *m->row;
  row.pad_art_analog = "pad_analog.tga";
  m->row = &row;
  m->settings.f.ControllerTypeP[1] = 2;
  EXPECT_EQ(kui_player_device_image(m.get(), 1), &kui_pad_textures[2]);  // the D-Pad type
  m->settings.f.ControllerTypeP[1] = 1;
  EXPECT_EQ(kui_player_device_image(m.get(), 1), &kui_pad_textures[1]);
  kui_pad_textures[0] = LauncherTexture{};
}

TEST_F(PlayerDevicesTest, HostInputSourceOfPlayerOne) {
  const char* guid = "030000005e0400008e02000010010000";
  KuiGamepadInfo pads[3] = {{7, "Arcade Stick", {}}, {9, "Short Guid", "0300"}, {11, "Gone", {}}};
  snprintf(pads[0].guid, sizeof pads[0].guid, "%s", guid);
  snprintf(pads[2].guid, sizeof pads[2].guid, "%s", guid);
  kui_set_connected_gamepads(pads, 3);
  KuiGamepadPathSource paths{nullptr, fake_path};
  kui_set_gamepad_path_source(&paths);
  auto m = make_model(nullptr, nullptr);
  EXPECT_FALSE(kui_host_input_source_available());
  EXPECT_STREQ(kui_host_input_source_label(), "Keyboard");
  EXPECT_TRUE(kui_host_input_source_connected());

  FakeHostSystem host;
  kui_set_host_system(&host.table);
  ASSERT_TRUE(kui_host_input_source_available());
  // An unset source is switched to the keyboard when the host accepts it...
  KuiHostInputSource r;
  EXPECT_EQ(kui_host_input_source_get(&r)->kind, 1);
  // ...and stays unset, still labelled Keyboard, when it refuses.
  host.current = KuiHostInputSource{};
  host.accept = false;
  EXPECT_EQ(kui_host_input_source_get(&r)->kind, 0);
  EXPECT_STREQ(kui_host_input_source_label(), "Keyboard");
  host.accept = true;

  // A selected controller without a name, connected only while listed with the same path and GUID.
  host.current = KuiHostInputSource{};
  host.current.kind = 4;
  snprintf(host.current.guid, sizeof host.current.guid, "%s", guid);
  snprintf(host.current.path, sizeof host.current.path, "/dev/input/event7");
  EXPECT_STREQ(kui_host_input_source_label(), "Selected controller");
  EXPECT_TRUE(kui_host_input_source_connected());
  snprintf(host.current.path, sizeof host.current.path, "/dev/input/event3");
  EXPECT_FALSE(kui_host_input_source_connected());

  // Player 1's rows are the host's: the pad SDL cannot open and the one whose GUID
  // is not 32 characters are left out; choosing the stick hands it to the host.
  auto draw = [&] { frame([&] { draw_player_device_choice(m.get(), 0); }); };
  draw();
  EXPECT_TRUE(logged("Arcade Stick")) << log_;
  EXPECT_FALSE(logged("Short Guid") || logged("Gone")) << log_;
  const ImRect* stick = item_box("Arcade Stick");
  ASSERT_TRUE(stick);
  click_at(stick->GetCenter(), draw);
  EXPECT_EQ(host.current.kind, 4);
  EXPECT_STREQ(host.current.path, "/dev/input/event7");
  EXPECT_EQ(kui_input_source(&m->input, 0), 2);
  EXPECT_EQ(m->input.player_gamepad_instance[0], 7);
  // A refused "None" leaves the model alone.
  host.accept = false;
  kui_host_input_source_set(m.get(), 3);
  EXPECT_EQ(kui_input_source(&m->input, 0), 2);
  host.accept = true;
  kui_host_input_source_set(m.get(), 3);
  EXPECT_EQ(kui_input_source(&m->input, 0), 0);
  EXPECT_EQ(host.current.kind, 3);
  // Other players keep their own rows.
  frame([&] { draw_player_device_choice(m.get(), 1); });
  EXPECT_TRUE(logged("Keyboard")) << log_;
}

TEST_F(PlayerDevicesTest, WithAHostInputSystemTheConfigurationIsTheGameplayController) {
  auto m = make_model(nullptr, nullptr);
  auto draw = [&] { frame([&] { draw_controller_config(m.get(), theme_); }); };
  draw();
  EXPECT_FALSE(logged("Gameplay controller"));
  FakeHostSystem host;
  host.table.input_note = "The pad of the system itself counts too.";
  host.current.kind = 4;
  snprintf(host.current.name, sizeof host.current.name, "Arcade Stick");
  snprintf(host.current.path, sizeof host.current.path, "/dev/input/event9");
  kui_set_host_system(&host.table);
  m->selected_player = 1;  // whatever the player
  draw();
  draw();
  EXPECT_TRUE(logged("Gameplay controller")) << log_;
  EXPECT_TRUE(logged("Arcade Stick")) << log_;
  EXPECT_TRUE(logged("Selected controller is disconnected. Another controller will not replace it.")) << log_;
  EXPECT_TRUE(logged("The pad of the system itself counts too.")) << log_;
  EXPECT_TRUE(logged("Choose None, Keyboard, or a connected controller by name.")) << log_;
  EXPECT_FALSE(logged("Input source"));
  EXPECT_FALSE(logged("Deadzone"));
}

TEST_F(PlayerDevicesTest, GamepadRowsByPlatform) {
  KuiGamepadInfo pads[2] = {{7, "Pad", "03000000aaaa"}, {9, "Pad", "03000000bbbb"}};
  kui_set_connected_gamepads(pads, 2);
  auto m = make_model(nullptr, nullptr);
  // Wii-like ids (any case) number two pads of one name.
  on_platform(m.get(), "GameCube");
  frame([&] { draw_player_device_choice(m.get(), 0); });
  EXPECT_TRUE(logged("Pad (1)") && logged("Pad (2)")) << log_;
  // On ps2 a pad player 1 holds is drawn disabled for player 2.
  on_platform(m.get(), "ps2");
  kui_assign_input_source(m.get(), 0, 2, 7, "Pad", "03000000aaaa");
  auto draw = [&] { frame([&] { draw_player_device_choice(m.get(), 1); }); };
  EXPECT_EQ(item_state("harness", "Pad", draw, 0), 1);
  EXPECT_EQ(item_state("harness", "Pad", draw, 1), 2);
  // The list of other platforms numbers pads that share a GUID: here none do.
  on_platform(m.get(), "gba");
  frame([&] { draw_player_device_choice(m.get(), 1); });
  EXPECT_FALSE(logged("Pad (2)")) << log_;
}

TEST_F(PlayerDevicesTest, KeyboardAndMouseRows) {
  auto m = make_model(nullptr, nullptr);
  m->host.mouse_offered = 1;
  auto draw = [&] { frame([&] { draw_player_device_choice(m.get(), 0); }); };
  ASSERT_TRUE(click_item("harness", "Keyboard + Mouse", draw));
  EXPECT_EQ(kui_input_source(&m->input, 0), 1);
  EXPECT_EQ(m->settings.f.KeyboardPlayerOne, 1);
  ASSERT_TRUE(click_item("harness", "Keyboard", draw));
  EXPECT_EQ(m->settings.f.KeyboardPlayerOne, 0);
  frame([&] { draw_player_device_choice(m.get(), 1); });
  EXPECT_FALSE(logged("Keyboard + Mouse")) << log_;
  // A PS1 Mouse on the port: only None and Mouse, and the fixed line.
  on_platform(m.get(), "psx");
  m->host.ps1_mouse_offered = 1;
  kui_assign_input_source(m.get(), 0, 3, 0, nullptr, nullptr);
  ASSERT_EQ(kui_port_pointer_device(m.get(), 0), 3);
  draw();
  EXPECT_TRUE(logged("Mouse") && logged("A PS1 Mouse is driven by the mouse only.")) << log_;
  EXPECT_FALSE(logged("Keyboard")) << log_;
  ASSERT_TRUE(click_item("harness", "None", draw));
  EXPECT_EQ(kui_input_source(&m->input, 0), 0);
  EXPECT_EQ(kui_port_pointer_device(m.get(), 0), 3);  // the device stays on the port
}

TEST_F(PlayerDevicesTest, PsxListsTheNamedPadThatIsNotPluggedIn) {
  std::string dir = screens_test::make_temp_dir("player_devices");
  ASSERT_FALSE(dir.empty());
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::ofstream("input.ini") << "[gamepads]\n0300abcdef12 = Couch Pad\n";
  kui_psx_pad_reload(kui_psx_input_ini_path());
  auto m = make_model(nullptr, nullptr);
  on_platform(m.get(), "psx");
  DeviceChoiceEntry e[32];
  int n = kui_device_choice_entries(m.get(), 0, e, 32);
  auto draw = [&] { frame([&] { draw_player_device_choice(m.get(), 0); }); };
  draw();
  bool listed = logged("Couch Pad (disconnected)");
  bool chosen = click_item("harness", "Couch Pad (disconnected)", draw, 0);
  std::filesystem::remove("input.ini");
  kui_psx_pad_reload(kui_psx_input_ini_path());  // forget the named pad before leaving the folder
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(n, 1);
  EXPECT_FALSE(e[0].connected);
  EXPECT_TRUE(listed) << log_;
  ASSERT_TRUE(chosen);
  EXPECT_EQ(kui_input_source(&m->input, 0), 2);
  EXPECT_STREQ(kui_player_device_id(&m->input, 0), "0300abcdef12");
}

// Player 1's choices are plain assignments, as for every other player: in a
// one-player psx game whose PS1 Mouse sits in port 2, giving player 1 the
// keyboard, a pad that player 2 also holds, or the host's keyboard leaves
// player 2 as it is (the mouse-port combo is what moves the mouse).
TEST_F(PlayerDevicesTest, PlayerOneChoicesAreAssignedAsForEveryPlayer) {
  std::string dir = screens_test::make_temp_dir("player_devices");
  ASSERT_FALSE(dir.empty());
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  KuiGamepadInfo pads[1] = {{7, "Pad", "03000000aaaa"}};
  kui_set_connected_gamepads(pads, 1);
  auto m = make_model(nullptr, nullptr);
  on_platform(m.get(), "psx");
  m->host.ps1_mouse_offered = 1;
  m->player_count = 1;
  m->settings.f.SourceP[0] = KUI_SOURCE_NONE;
  m->settings.f.SourceP[1] = KUI_SOURCE_PS1_MOUSE;
  bool port2 = kui_mouse_port(m.get()) == 2;
  auto draw = [&] { frame([&] { draw_player_device_choice(m.get(), 0); }); };
  bool keyboard = click_item("harness", "Keyboard", draw);
  int after_keyboard[2] = {m->settings.f.SourceP[0], m->settings.f.SourceP[1]};
  m->settings.f.SourceP[1] = KUI_SOURCE_NONE;
  kui_assign_input_source(m.get(), 1, KUI_SOURCE_GAMEPAD, 7, "Pad", "03000000aaaa");
  bool pad = click_item("harness", "Pad", draw, 0);
  int after_pad[2] = {m->settings.f.SourceP[0], m->settings.f.SourceP[1]};
  // The host's own source: its Keyboard row.
  m->settings.f.SourceP[0] = KUI_SOURCE_NONE;
  m->settings.f.SourceP[1] = KUI_SOURCE_PS1_MOUSE;
  FakeHostSystem host;
  host.current.kind = 3;
  kui_set_host_system(&host.table);
  bool host_keyboard = click_item("harness", "Keyboard", draw);
  kui_set_host_system(nullptr);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(port2);
  ASSERT_TRUE(keyboard) << log_;
  EXPECT_EQ(after_keyboard[0], KUI_SOURCE_KEYBOARD);
  EXPECT_EQ(after_keyboard[1], KUI_SOURCE_PS1_MOUSE);
  ASSERT_TRUE(pad) << log_;
  EXPECT_EQ(after_pad[0], KUI_SOURCE_GAMEPAD);
  EXPECT_EQ(after_pad[1], KUI_SOURCE_GAMEPAD);
  ASSERT_TRUE(host_keyboard) << log_;
  EXPECT_EQ(host.current.kind, 1);
  EXPECT_EQ(m->settings.f.SourceP[0], KUI_SOURCE_KEYBOARD);
  EXPECT_EQ(m->settings.f.SourceP[1], KUI_SOURCE_PS1_MOUSE);
}

// Player 1's card on a host with its own input source: the combo shows the
// host's source and the status follows whether the host's pad is listed.
TEST_F(PlayerDevicesTest, PlayerOneCardShowsTheHostsSource) {
  const char* guid = "030000005e0400008e02000010010000";
  KuiGamepadInfo pads[1] = {{7, "Arcade Stick", {}}};
  snprintf(pads[0].guid, sizeof pads[0].guid, "%s", guid);
  kui_set_connected_gamepads(pads, 1);
  KuiGamepadPathSource paths{nullptr, fake_path};
  kui_set_gamepad_path_source(&paths);
  auto m = make_model(nullptr, nullptr);
  m->settings.f.SourceP[0] = KUI_SOURCE_KEYBOARD;
  auto draw = [&] { frame([&] { draw_controller_page(m.get(), theme_); }); };
  FakeHostSystem host;
  host.current.kind = 4;
  snprintf(host.current.name, sizeof host.current.name, "Host Stick");
  snprintf(host.current.guid, sizeof host.current.guid, "%s", guid);
  snprintf(host.current.path, sizeof host.current.path, "/dev/input/event7");
  kui_set_host_system(&host.table);
  draw();
  EXPECT_TRUE(logged("Host Stick")) << log_;
  EXPECT_FALSE(logged("not assigned")) << log_;
  snprintf(host.current.path, sizeof host.current.path, "/dev/input/event3");  // the host's pad is gone
  draw();
  EXPECT_TRUE(logged("not assigned")) << log_;
  kui_set_host_system(nullptr);
  draw();
  EXPECT_FALSE(logged("Host Stick")) << log_;
  EXPECT_TRUE(logged("Keyboard")) << log_;
  EXPECT_FALSE(logged("not assigned")) << log_;
}

}  // namespace
