// Device events into the pad slots (input_event is declared in gamepads.h), the
// cursor rule and the held mouse buttons of the keyboard bindings (those of the
// session's game window).
#pragma once
#include <cstdint>

union SDL_Event;
// One polled event of the main loop: a player view's close button, device
// events, then key presses and releases into the key commands (a held key's
// repeats only repeat console buttons). True when the event was used here.
bool host_input_handle_event(const SDL_Event* event);
