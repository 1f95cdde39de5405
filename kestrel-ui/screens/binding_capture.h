// Listening for the next key, mouse button or gamepad input while the player
// rebinds: the event handler the run loop
// passes every SDL event to first, the labels of key and pad codes, and the
// key-binding field of mod options with its one shared listening record.
#pragma once
#include "kestrel-ui/input/gamepads.h"
#include "kestrel-ui/model/binding_capture.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct LauncherModel;
struct KestrelLauncherCModOption;

// Starting and ending captures are the model's (kestrel-ui/model/binding_capture.h).
// The selected player's gamepad as instance id + 1, 0 for none.
int kui_player_gamepad_id(const LauncherModel* m);
// The connected gamepads the capture, the controller screens and the motion
// meter read: the run loop hands over each refresh of its list (copied, at
// most KUI_GAMEPAD_SLOTS rows; tests a fake).
void kui_set_connected_gamepads(const KuiGamepadInfo* rows, int count);
const KuiGamepadInfo* kui_connected_gamepads(int* count);

// True when the event belongs to a running capture and stops there.
bool kui_capture_handle_event(LauncherModel* m, const SDL_Event* event);

// Labels.
const char* kui_gamepad_button_name(int button);
void kui_pad_binding_label(int code, char* buf, size_t size);
bool kui_shortcut_needs_select(const LauncherModel* m, int code);
void kui_shortcut_label(const LauncherModel* m, int code, char* buf, size_t size);
const char* kui_key_label(int code);

// The key-binding field of a mod option ("key:4,mouse:1,wheel:up"). The
// listening record is the field's own and keeps the field's name for it: the
// field arms and consumes it, the run loop's event routing only fills
// `captured`.
struct BindingFieldCapture {
  uint32_t listening;  // ImGui id of the listening field, 0 none
  int32_t slot;
  int32_t last_frame;
  uint8_t wheel_allowed;
  std::string captured;
};
extern BindingFieldCapture kui_binding_field_capture;
// Whether the launcher window has the keyboard (SDL's keyboard focus unless a
// test installs its own; null slot: SDL).
struct KuiKeyboardFocus {
  void* user;
  bool (*has_focus)(void* user);
};
void kui_set_keyboard_focus_query(const KuiKeyboardFocus* query);
bool draw_key_binding_field(const KestrelLauncherCModOption& option, char* out, size_t out_size);
// The run loop's routing for a listening field: true when the event stops here.
bool kui_binding_field_event(const SDL_Event* event);
