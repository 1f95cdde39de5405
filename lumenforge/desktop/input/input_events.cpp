// Device events: joystick and gamepad events into the pad slots.
#include "lumenforge/desktop/input/input_events.h"

#include <SDL3/SDL.h>

#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/input/raw_joysticks.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/video/player_views.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/session/desktop_session.h"


// Releases every held input of a slot so bound commands see their release.
static void pad_slot_release_all(PadSlot* s) {
  if (!s) return;
  for (int i = 0; i < PAD_INPUTS; i++)
    if (s->buttons & (1u << i)) pad_button_change(s, i, false);
}

namespace {
void empty_slot(PadSlot* s) {
  int player = s->player;
  *s = PadSlot{};
  s->device = -1;
  s->player = (uint8_t)player;
}

// A held key's repeats are presses and run their command again, all but the
// commands that flip a state: there a repeat would turn fullscreen, pause, the
// frame-rate display, VSync or frame blending on and off again, and what the
// player is left with would depend on how long the key was held. These run on
// the press alone.
bool key_repeat_ignored(uint16_t command) {
  return command == CMD_FULLSCREEN ||
         command == CMD_PAUSE || command == CMD_PAUSE_DIMMED || command == CMD_DISPLAY_PERF ||
         command == CMD_TOGGLE_VSYNC || command == CMD_TOGGLE_FRAME_BLEND;
}
}  // namespace

bool input_event(const SDL_Event* e) {
  if (!e) return false;
  uint32_t wid = desktop_window() ? SDL_GetWindowID(desktop_window()) : 0;
  keybinds_set_mouse_buttons(mouse_buttons_update(keybinds_mouse_buttons(), wid, e));
  if (desktop_window()) cursor_update(desktop_window(), false);
  switch (e->type) {
    case SDL_EVENT_JOYSTICK_AXIS_MOTION: {
      PadSlot* s = gamepad_slot_by_id((int)e->jaxis.which);
      if (s && s->raw) pad_axis_change(s, e->jaxis.axis, e->jaxis.value);
      return true;
    }
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_UP: {
      PadSlot* s = gamepad_slot_by_id((int)e->jbutton.which);
      if (s && s->raw && e->jbutton.button <= 14)
        pad_button_change(s, e->jbutton.button, e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN);
      return true;
    }
    case SDL_EVENT_JOYSTICK_ADDED:
      open_raw_joystick((int)e->jdevice.which);
      return true;
    case SDL_EVENT_JOYSTICK_REMOVED: {
      PadSlot* s = gamepad_slot_by_id((int)e->jdevice.which);
      if (s && s->raw) {
        pad_slot_release_all(s);
        if (s->joystick) SDL_CloseJoystick(s->joystick);
        empty_slot(s);
      }
      return true;
    }
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
      PadSlot* s = gamepad_slot_by_id((int)e->gaxis.which);
      if (s && !s->raw) pad_axis_change(s, e->gaxis.axis, e->gaxis.value);
      return true;
    }
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: {
      PadSlot* s = gamepad_slot_by_id((int)e->gbutton.which);
      if (s && !s->raw && e->gbutton.button <= 14)
        pad_button_change(s, e->gbutton.button, e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN);
      return true;
    }
    case SDL_EVENT_GAMEPAD_ADDED:
      open_gamepad((int)e->gdevice.which);
      return true;
    case SDL_EVENT_GAMEPAD_REMOVED: {
      PadSlot* s = gamepad_slot_by_id((int)e->gdevice.which);
      if (s && !s->raw) {
        pad_slot_release_all(s);
        if (SDL_Gamepad* g = SDL_GetGamepadFromID(e->gdevice.which)) SDL_CloseGamepad(g);
        empty_slot(s);
      }
      return true;
    }
    default:
      return false;
  }
}

bool host_input_handle_event(const SDL_Event* e) {
  if (!e) return false;
  if (player_views_handle_close_event(e)) return true;
  if (input_event(e)) return true;
  if (e->type == SDL_EVENT_KEY_DOWN || e->type == SDL_EVENT_KEY_UP) {
    bool down = e->type == SDL_EVENT_KEY_DOWN;
    if (down && e->key.repeat && key_repeat_ignored(keymap_lookup((uint32_t)e->key.key, (uint16_t)e->key.mod)))
      return true;
    key_command_event((uint32_t)e->key.key, (uint16_t)e->key.mod, down);
    return true;
  }
  return false;
}
