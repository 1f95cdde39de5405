// Pad gestures: button combinations held on the pad (RewindGesture,
// LauncherGesture), and the held buttons they are read from.
#pragma once
#include <cstdint>

struct PadGesture {
  uint32_t pad_mask;
  uint32_t gamepad_mask;
  uint8_t enabled;
  uint8_t previously_held;
};
void pad_gesture_load(PadGesture* out, const char* configured, const char* fallback,
                      const char* log_name, const char* key);
int pad_gesture_parse(const char* text, PadGesture* out, const char* log_name, const char* key);
bool pad_gesture_pressed(PadGesture* g);
// The input layer supplies what player 1 holds (pad bits) and the first gamepad
// slot's held buttons (SDL gamepad button bits).
void pad_gesture_set_sources(uint32_t (*pad_held)(void), uint32_t (*gamepad_held)(void));
uint32_t pad_held_buttons(void);
// The latch form also ORs them into the buttons seen since the last take; the
// frozen menus latch after every event they pump and take it once per pump.
uint32_t pad_held_buttons_latch(void);
uint32_t pad_held_latch_take(void);
// Adds buttons to the latch that no held state shows any more (a key pressed
// and let go again among one pump's events).
void pad_held_latch_add(uint32_t bits);
