// A player's input-source rows on the snes: a gamepad another player holds
// stays offered and moves over when chosen.
#include "kestrel-ui/screens/binding_capture.h"
#include "kestrel-ui/model/controller_types.h"
#include "kestrel-ui/screens/player_devices.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;
using screens_test::make_model;

namespace {

class PlayerDevicesTest : public Harness {
 protected:
  void TearDown() override {
    kui_set_connected_gamepads(nullptr, 0);
    Harness::TearDown();
  }
};

TEST_F(PlayerDevicesTest, HeldGamepadMovesToTheChoosingPlayer) {
  KuiGamepadRow pads[3] = {{7, "Pad", "03000000aaaa"}, {9, "Pad", "03000000aaaa"}, {11, "Gamepad", "03000000bbbb"}};
  kui_set_connected_gamepads(pads, 3);
  auto m = make_model(nullptr, nullptr);
  ASSERT_STREQ(m->row->platform_id, "snes");
  DeviceChoiceEntry e[32];
  ASSERT_EQ(kui_device_choice_entries(m.get(), e, 32), 3);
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

}  // namespace
