// Device events into the pad slots (input_event is declared in gamepads.h), the
// cursor rule and the held mouse buttons of the keyboard bindings.
#pragma once
#include <cstdint>

struct SDL_Window;

// The game window whose mouse buttons and focus the bindings follow.
void input_events_set_window(SDL_Window* window);
// Releases every held input of a slot so bound commands see their release.
struct PadSlot;
void pad_slot_release_all(PadSlot* slot);
