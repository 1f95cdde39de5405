// The launcher's gamepads on SDL virtual joysticks: slots, idle and held tests,
// giving pads to snes players across replugs, and stable ids.
#include <gtest/gtest.h>

#include <memory>

#include "kestrel-ui/input/gamepads.h"
#include "model_fixture.h"

using namespace launcher_input;

namespace {
// Drives the gamepad slots with software joysticks and checks which pads get opened, what their
// sticks and buttons report, which player is given which pad and what id a pad gets. A test
// attaches pads, calls refresh, which drains SDL's events and fills rows, and then reads those
// rows or hands them to the player assignment. The open slots and the identity source outlive a
// test, so the fixture clears both afterwards.
struct Virtual {
  SDL_JoystickID id = 0;
  SDL_Joystick* joy = nullptr;
  explicit Virtual(const char* name, uint16_t product = 0x1234) {
    SDL_VirtualJoystickDesc d;
    SDL_INIT_INTERFACE(&d);
    d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    d.naxes = 6;
    d.nbuttons = 15;
    d.name = name;
    d.vendor_id = 0x2dc8;
    d.product_id = product;
    id = SDL_AttachVirtualJoystick(&d);
    joy = SDL_OpenJoystick(id);
  }
  ~Virtual() {
    if (joy) SDL_CloseJoystick(joy);
    if (id) SDL_DetachVirtualJoystick(id);
  }
  std::string guid() const {
    char t[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), t, sizeof t);
    return t;
  }
};

// Virtual axis and button values take effect only at SDL_UpdateJoysticks, so a test has to pump
// between setting and reading them. The events themselves are thrown away.
void pump() {
  SDL_UpdateJoysticks();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
}

class Gamepads : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdl_up()) << SDL_GetError();
    pump();
    testing::internal::CaptureStderr();
  }
  // Runs after the test's local pads are gone. The identity source has to be dropped because it
  // refers to a FakeIdentity on the test's stack, and the captured stderr has to be collected
  // before the next test starts a new capture.
  void TearDown() override {
    kui_gamepads_close_all();
    kui_gamepads_set_identity_source(nullptr);
    testing::internal::GetCapturedStderr();
    pump();
  }
  int refresh(int capacity = 8) {
    pump();
    return kui_gamepads_refresh(rows, capacity, 0);
  }
  KuiGamepadInfo rows[16];
};
}  // namespace

TEST_F(Gamepads, EightSlotsAtMost) {
  std::vector<std::unique_ptr<Virtual>> pads;
  for (int i = 0; i < 9; i++) pads.push_back(std::make_unique<Virtual>("Virtual Pad"));
  // The list has room for 16, so it is the slot count that stops at 8.
  EXPECT_EQ(refresh(16), 8);
  int open = 0;
  for (auto& p : pads) open += kui_gamepad_slot_find(p->id) >= 0;
  EXPECT_EQ(open, 8);
  EXPECT_EQ(kui_gamepad_slot_find(pads[8]->id), -1);
  EXPECT_STREQ(rows[0].name, "Virtual Pad");
  EXPECT_EQ(std::string(rows[0].guid), pads[0]->guid());
  // A smaller list closes the pads beyond it.
  EXPECT_EQ(refresh(2), 2);
  open = 0;
  for (auto& p : pads) open += kui_gamepad_slot_find(p->id) >= 0;
  EXPECT_EQ(open, 2);
  pads.clear();
  EXPECT_EQ(refresh(), 0);
  EXPECT_EQ(kui_gamepads_refresh(nullptr, 4, 0), 0);
}

TEST_F(Gamepads, IdleAndHeldButtons) {
  Virtual pad("Idle Pad");
  refresh();
  // An unknown id also counts as idle, so without this check the first idle test could pass on a
  // pad that never opened.
  ASSERT_GE(kui_gamepad_slot_find(pad.id), 0);
  EXPECT_EQ(kui_gamepad_is_idle(pad.id), 1);
  // The stick limit is 8000 in either direction: 7999 still rests, 8000 does not. Axes 4 and 5 are
  // triggers, which rest at -32768 rather than 0, so that value on axis 5 is idle.
  struct Case {
    int axis;
    int value;
    int idle;
  } cases[] = {{0, 7999, 1}, {1, -7999, 1}, {2, 7999, 1}, {3, -7999, 1}, {0, 8000, 0},
               {1, -8000, 0}, {3, 8000, 0}, {4, 32767, 0}, {5, -32768, 1}};
  auto rest = [&] {  // sticks centred, triggers released
    for (int a = 0; a < 6; a++) SDL_SetJoystickVirtualAxis(pad.joy, a, a < 4 ? 0 : -32768);
  };
  for (const Case& c : cases) {
    rest();
    SDL_SetJoystickVirtualAxis(pad.joy, c.axis, (Sint16)c.value);
    pump();
    EXPECT_EQ(kui_gamepad_is_idle(pad.id), c.idle) << c.axis << " " << c.value;
  }
  rest();
  SDL_SetJoystickVirtualButton(pad.joy, SDL_GAMEPAD_BUTTON_SOUTH, true);
  SDL_SetJoystickVirtualButton(pad.joy, SDL_GAMEPAD_BUTTON_START, true);
  pump();
  EXPECT_EQ(kui_gamepad_is_idle(pad.id), 0);
  EXPECT_EQ(kui_gamepad_buttons(pad.id), (1u << SDL_GAMEPAD_BUTTON_SOUTH) | (1u << SDL_GAMEPAD_BUTTON_START));
  EXPECT_EQ(kui_gamepad_buttons(999999), 0u);
  EXPECT_EQ(kui_gamepad_is_idle(999999), 1);
}

TEST_F(Gamepads, SnesPlayersKeepTheirPadByGuidAcrossReplugs) {
  ModelFixture f;
  KuiInputModel& m = f.model;
  auto first = std::make_unique<Virtual>("Pad One", 0x1111);
  Virtual other("Pad Two", 0x2222);
  int n = refresh();
  ASSERT_EQ(n, 2);
  // Player 1 and 2 on gamepads without device ids: they take the listed pads.
  f.settings[KUI_WORD_SOURCE] = 2;
  f.settings[KUI_WORD_SOURCE + 1] = 2;
  kui_snes_controllers_attach(&m, rows, n);
  EXPECT_EQ(std::string(kui_player_device_id(&m, 0)), first->guid());
  EXPECT_EQ(std::string(kui_player_device_id(&m, 1)), other.guid());
  // The word holds the instance id plus one, which leaves 0 to mean no pad;
  // player_gamepad_instance below holds the id itself.
  EXPECT_EQ(f.settings[KUI_WORD_INSTANCE], int32_t(first->id + 1));
  EXPECT_STREQ(m.player_pad_name[0], "Pad One");
  // Unplugged: the player loses the instance but keeps the device id.
  std::string guid = first->guid();
  first.reset();
  n = refresh();
  kui_snes_controllers_attach(&m, rows, n);
  EXPECT_EQ(f.settings[KUI_WORD_INSTANCE], 0);
  EXPECT_EQ(std::string(kui_player_device_id(&m, 0)), guid);
  EXPECT_EQ(f.settings[KUI_WORD_INSTANCE + 1], int32_t(other.id + 1));
  // Plugged back under a new instance id: player 1 gets it again.
  Virtual again("Pad One", 0x1111);
  EXPECT_EQ(again.guid(), guid);
  n = refresh();
  kui_snes_controllers_attach(&m, rows, n);
  EXPECT_EQ(f.settings[KUI_WORD_INSTANCE], int32_t(again.id + 1));
  EXPECT_EQ(m.player_gamepad_instance[0], int32_t(again.id));
}

TEST_F(Gamepads, TwoPlayersWithOneGuidOnlyTheFirstKeepsThePad) {
  ModelFixture f;
  KuiInputModel& m = f.model;
  Virtual pad("Shared", 0x3333);
  int n = refresh();
  ASSERT_EQ(n, 1);
  f.set_gamepad(0, pad.guid().c_str(), pad.id + 1);
  f.set_gamepad(1, pad.guid().c_str(), pad.id + 1);
  kui_snes_controllers_attach(&m, rows, n);
  EXPECT_EQ(f.settings[KUI_WORD_INSTANCE], int32_t(pad.id + 1));
  EXPECT_EQ(f.settings[KUI_WORD_INSTANCE + 1], 0);
  // The record's name wins over the pad's.
  write_bytes(f.config, "[Controller." + pad.guid() + "]\nName = Named In Config\n");
  kui_snes_controllers_attach(&m, rows, n);
  EXPECT_STREQ(m.player_pad_name[0], "Named In Config");
  EXPECT_EQ(kui_gamepad_id_taken(&m, 0, pad.guid().c_str()), 1);
  EXPECT_EQ(kui_gamepad_id_taken(&m, 0, "other"), 0);
}

namespace {
// Holds the path and serial the callbacks report for whichever pad asks. An empty string is
// reported as null, which lets the table's null entries pass through a std::string.
struct FakeIdentity {
  std::string path, serial;
};
const char* fake_path(void* u, SDL_Gamepad*) {
  auto* f = (FakeIdentity*)u;
  return f->path.empty() ? nullptr : f->path.c_str();
}
const char* fake_serial(void* u, SDL_Gamepad*) {
  auto* f = (FakeIdentity*)u;
  return f->serial.empty() ? nullptr : f->serial.c_str();
}
}  // namespace

TEST_F(Gamepads, StableIdsMatchPythonsHashlib) {
  TempDir dir;
  struct Case {
    const char* path;
    const char* serial;
    char tag;  // 0: no id
  } cases[] = {
      {"/dev/input/by-id/usb-8BitDo_Pro_2-event-joystick", "SER123", 'p'},
      {"/sys/devices/pci0000:00/usb1/1-2", nullptr, 'p'},
      {"/dev/input/event7", "ABC-42", 's'},  // not a stable path: the serial
      {nullptr, "only-serial", 's'},
      {"/dev/input/event7", nullptr, 0},
      {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    FakeIdentity fake{c.path ? c.path : "", c.serial ? c.serial : ""};
    KuiGamepadIdentitySource source = {&fake, fake_path, fake_serial};
    kui_gamepads_set_identity_source(&source);
    kui_gamepads_close_all();
    Virtual pad("Id Pad");
    ASSERT_EQ(refresh(), 1);
    std::string expected;
    if (c.tag) {
      // The id is the SHA-256 of the GUID text, a zero byte, the tag letter and the path or
      // serial, as in GUID, 0, 's', "ABC-42". The tag keeps a path and a serial with the same text
      // from giving one id.
      std::string bytes = pad.guid();
      bytes += '\0';
      bytes += c.tag;
      bytes += c.tag == 'p' ? c.path : c.serial;
      write_bytes(dir.file("id.bin"), bytes);
      expected = reference("sha256 " + dir.file("id.bin"));
      expected.pop_back();
    }
    EXPECT_EQ(std::string(rows[0].stable_id), expected) << (c.path ? c.path : "") << " " << (c.serial ? c.serial : "");
    // The same pad gives the same id on the next run.
    kui_gamepads_close_all();
    refresh();
    EXPECT_EQ(std::string(rows[0].stable_id), expected);
    kui_gamepads_close_all();
  }
  char out[65];
  kui_gamepad_stable_id("", "/dev/input/by-id/x", nullptr, out);
  EXPECT_STREQ(out, "");
  // One byte over 32 KiB: such a serial gives no id at all rather than the hash of a shortened
  // one.
  std::string huge(32769, 's');
  kui_gamepad_stable_id("abcd", nullptr, huge.c_str(), out);
  EXPECT_STREQ(out, "");
  char name[64];
  kui_gamepad_default_name("abc", name, sizeof name);
  EXPECT_STREQ(name, "Controller abc");
  kui_gamepad_default_name("0123456789abcdef", name, sizeof name);
  // The literal is split because \x takes as many hex digits as follow, so 89abcdef would be read
  // into the escape. The name shows an ellipsis, three bytes in UTF-8, and the last 8 characters
  // of the GUID.
  EXPECT_STREQ(name, "Controller \xe2\x80\xa6" "89abcdef");
  kui_gamepad_default_name("", name, sizeof name);
  EXPECT_STREQ(name, "Controller");
}
