// Joysticks SDL does not know as gamepads, the pad binding codes read from
// player 1's device, and the extra multitap pads 3..8.
#pragma once
#include <cstdint>

// Opens a joystick SDL has no gamepad mapping for into the first free pad slot
// of a player that takes it.
void open_raw_joystick(int instance_id);

// Pad binding codes: 0/-1 none, 1..32 button, 100..111 axis direction, >1000 mask.
// A pad binding code that names an input: a button 1..32, an axis 100..111 or a
// button mask above 1,000.
bool pad_binding_valid(int code);
bool pad_binding_active(int code, uint32_t buttons, const int16_t axes[6]);
// Player 1's device: buttons and six axes; false when player 1 has none.
bool player1_device_state(uint32_t* buttons, int16_t axes[6], bool wide_buttons);

// Players 3 and up for the coming frame.
void multitap_pads_update(unsigned frame);
