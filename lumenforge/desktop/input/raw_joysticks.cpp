// Raw joysticks, pad binding codes and the multitap pads.
#include "lumenforge/desktop/input/raw_joysticks.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/desktop/capture/input_file.h"
#include "lumenforge/desktop/config/descriptor_values.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/input/selftest_pad.h"
#include "kestrel-ui/input/player_input_map.h"
#include "lumenforge/machine/joypad.h"

// The handle opened here either passes to the slot that takes it or is closed before returning.
void open_raw_joystick(int instance_id) {
  SDL_JoystickID id = (SDL_JoystickID)instance_id;
  if (SDL_IsGamepad(id)) return;
  SDL_Joystick* joy = SDL_OpenJoystick(id);
  if (!joy) {
    fprintf(stderr, "Could not open raw joystick %d: %s\n", instance_id, SDL_GetError());
    return;
  }
  // A device that already has a slot is not given a second one, and while the self-test pad is
  // attached no other joystick may take a slot.
  if (gamepad_slot_by_id(instance_id) || (selftest_pad_attached() && selftest_pad_id() != instance_id)) {
    SDL_CloseJoystick(joy);
    return;
  }
  int count = descriptor_player_count();
  for (int p = 0; p < count && p < PAD_SLOT_COUNT; p++) {
    PadSlot* s = pad_slot(p);
    if (!g_config.EnableGamepad[p] || s->device >= 0) continue;
    // Leaves the device to another player when this one's reserved gamepad is connected, or when
    // its GUID does not match this player.
    if (player_reserved_gamepad_connected(p, instance_id) || !player_guid_matches(p, joy)) continue;
    *s = PadSlot{};
    s->joystick = joy;
    s->raw = 1;
    s->player = (uint8_t)p;
    s->device = instance_id;
    const char* name = SDL_GetJoystickName(joy);
    printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", p + 1);
    return;
  }
  SDL_CloseJoystick(joy);
}

// The gaps are refused: 0, 33 to 99, and 112 to 1000, with 1000 itself still invalid.
bool pad_binding_valid(int code) { return (code >= 1 && code <= 32) || (code >= 100 && code <= 111) || code > 1000; }

// The launcher's control test, over a snapshot that holds only the buttons and axes.
bool pad_binding_active(int code, uint32_t buttons, const int16_t axes[6]) {
  if (!pad_binding_valid(code)) return false;
  GamepadSnapshot pad{};
  pad.buttons = buttons;
  if (axes) memcpy(pad.axes, axes, sizeof pad.axes);
  // 16384 is about half of an axis's travel of 32767.
  return kui_pad_control_active(&pad, code, 16384);
}

// Both outputs are zeroed before any check, so they read as nothing held when the result is false.
bool player1_device_state(uint32_t* buttons, int16_t axes[6], bool /*wide_buttons*/) {
  PadSlot* s = pad_slot(0);
  *buttons = 0;
  for (int i = 0; i < 6; i++) axes[i] = 0;
  if (!s || s->device < 0) return false;
  if (s->raw) {
    if (!s->joystick) return false;
    int nb = SDL_GetNumJoystickButtons(s->joystick);
    // Raw buttons keep the device's own numbering, because no mapping exists for them. The caps
    // keep the bits below 15 and the axes inside the array of six.
    for (int b = 0; b < nb && b < 15; b++)
      if (SDL_GetJoystickButton(s->joystick, b)) *buttons |= 1u << b;
    int na = SDL_GetNumJoystickAxes(s->joystick);
    for (int a = 0; a < na && a < 6; a++) axes[a] = SDL_GetJoystickAxis(s->joystick, a);
    return true;
  }
  // Finds the gamepad through its id and gives null if it is not open, for example after being
  // closed.
  SDL_Gamepad* g = SDL_GetGamepadFromID((SDL_JoystickID)s->device);
  if (!g) return false;
  for (int b = 0; b < 26; b++)
    if (SDL_GetGamepadButton(g, (SDL_GamepadButton)b)) *buttons |= 1u << b;
  for (int a = 0; a < 6; a++) axes[a] = SDL_GetGamepadAxis(g, (SDL_GamepadAxis)a);
  return true;
}

// Slots count from 0 and the pad word functions from 1, so slot 2 is player 3. Players 1 and 2 are
// not touched here.
void multitap_pads_update(unsigned frame) {
  int limit = descriptor_player_count();
  int pads = machine_pad_count();
  // With 8 players and 5 machine pads the limit becomes 5 and slots 2 to 4 are written; with 1 pad
  // it becomes 2 and the loop does nothing.
  if (limit > pads) limit = pads > 2 ? pads : 2;
  for (int i = 2; i < limit && i < PAD_SLOT_COUNT; i++) {
    uint16_t w = (uint16_t)(keyboard_pad_extra(i + 1) | gamepad_pad_extra(i + 1) | hotkey_command_pad_bits(i + 1) |
                            pad_slot(i)->stick_dirs);
    // Input from the file is added to the live buttons and does not replace them.
    if (input_file_active()) w |= input_file_pad(i, frame);
    machine_set_pad(i, w);
  }
}
