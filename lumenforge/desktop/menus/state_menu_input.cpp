#include "lumenforge/desktop/menus/state_menu_input.h"

#include <SDL3/SDL.h>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/input/raw_joysticks.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"

namespace {
bool g_request = false, g_armed = false, g_prev = false;
}

void state_menu_pad_poll(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (!d || !d->pad_state_actions) return;
  g_request = false;
  uint32_t buttons = 0;
  int16_t axes[6];
  bool active = false;
  if (player_uses_gamepad(0) && player1_device_state(&buttons, axes, true))
    active = pad_binding_active(g_config.SaveStateMenuPad, buttons, axes);
  if (!active)
    g_armed = true;
  else if (g_armed && !g_prev)
    g_request = true;
  g_prev = active;
}
bool state_menu_pad_requested(void) { return g_request; }
void state_menu_pad_poll_reset(void) { g_request = g_armed = g_prev = false; }
bool state_menu_open_check(uint32_t pad_word, uint32_t held_word) {
  const SavesMenuService* s = frozen_menus_saves();
  if (!s || !s->browser_open_with_pad) return false;
  const DesktopDescriptor* d = desktop_descriptor();
  bool was_open = s->browser_is_open && s->browser_is_open();
  if (d && d->pad_state_actions) {
    bool asked = hotkey_take_request(HOTKEY_REQ_STATE_MENU);
    if (!asked && !g_request) return false;
    g_request = false;
    // Every button down now, not only the pass's fresh ones: the menu's pumps
    // get the pad word of all sources, and a B or A held since the last close
    // would otherwise be a fresh press there and close or load at once.
    if (s->browser_open) s->browser_open(held_word);
    return s->browser_is_open && s->browser_is_open();
  }
  // The chord reads the fresh word; the menu remembers every button down now
  // (a B or A held since the last close is no fresh press in its first pump).
  bool opened = s->browser_open_with_pad(pad_word, held_word);
  // The hotkey opens the menu with the chord's value, as the frozen-menu loop
  // does, even while Select+R is already held.
  if (hotkey_take_request(HOTKEY_REQ_STATE_MENU) && !(s->browser_is_open && s->browser_is_open()) &&
      s->browser_open) {
    s->browser_open(0x804);
    opened = s->browser_is_open && s->browser_is_open();
  }
  return opened && !was_open;
}

void rewind_menu_key(int keycode) {
  const SavesMenuService* s = frozen_menus_saves();
  if (!s) return;
  switch (keycode) {
    case SDLK_RETURN:
    case SDLK_SPACE:
      if (s->rewind_commit) s->rewind_commit();
      break;
    case SDLK_ESCAPE:
      if (s->rewind_cancel) s->rewind_cancel();
      break;
    case SDLK_RIGHT:
    case SDLK_LEFT:
      // A key that plays one of player 1's pad buttons acts in the filmstrip
      // only as the button it drives, through the pad word after the pump;
      // stepping here too would make one press act twice.
      if (key_pad_bits(keycode)) break;
      if (s->rewind_step) s->rewind_step(keycode == SDLK_RIGHT ? 1 : -1);
      break;
    default:
      break;
  }
}
