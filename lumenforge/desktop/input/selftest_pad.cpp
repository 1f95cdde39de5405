// The self-test pad: an SDL virtual gamepad driven by automated runs.
#include "lumenforge/desktop/input/selftest_pad.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "lumenforge/desktop/config/host_settings.h"

namespace {
SDL_JoystickID g_id = 0;
SDL_Joystick* g_joy = nullptr;
long g_scenario = -1;
bool g_failed = false;
int g_modals[2];
}  // namespace

// A second call while attached succeeds at once and keeps the first scenario value.
bool selftest_pad_attach_value(long scenario) {
  if (g_joy) return true;
  g_scenario = scenario;
  SDL_VirtualJoystickDesc desc;
  // Clears the descriptor and stores its size for SDL, so it has to run before the fields are set.
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = "lumenforge self-test pad";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  SDL_Joystick* joy = id ? SDL_OpenJoystick(id) : nullptr;
  if (!joy) {
    // Attached but could not be opened: the device is removed again so that SDL does not keep
    // listing it.
    if (id) SDL_DetachVirtualJoystick(id);
    fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", "FAILED to attach");
    g_failed = true;
    return false;
  }
  g_id = id;
  g_joy = joy;
  fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", "attached");
  return true;
}

long selftest_pad_setting(void) {
  // A number in any base ("0x1e", "036", "30"); unset means no pad.
  const char* v = desktop_getenv("OVERLAY_SELFTEST_PAD");
  // Base 0 lets the prefix choose, so "0x1e", "036" and "30" all give 30. Text without a number
  // gives 0, which still asks for the pad.
  return v ? strtol(v, nullptr, 0) : -1;
}

bool selftest_pad_attach(void) {
  const long n = selftest_pad_setting();
  if (n < 0) return false;
  return selftest_pad_attach_value(n);
}

// Closes the handle before removing its device. The failed flag survives, so a run that failed
// still reports it after the pad is gone.
void selftest_pad_detach(void) {
  if (g_joy) SDL_CloseJoystick(g_joy);
  if (g_id) SDL_DetachVirtualJoystick(g_id);
  g_joy = nullptr;
  g_id = 0;
  g_scenario = -1;
  g_modals[0] = g_modals[1] = 0;
}

bool selftest_pad_attached(void) { return g_joy != nullptr; }
int selftest_pad_id(void) { return (int)g_id; }
long selftest_pad_scenario(void) { return g_scenario; }
void selftest_pad_set_button(int button, bool down) {
  if (g_joy) SDL_SetJoystickVirtualButton(g_joy, button, down);
}
void selftest_pad_set_axis(int axis, int value) {
  // Clamps before narrowing: 40000 becomes 32767, where a bare cast to 16 bits would turn it
  // negative.
  if (g_joy) SDL_SetJoystickVirtualAxis(g_joy, axis, (Sint16)(value < -32768 ? -32768 : value > 32767 ? 32767 : value));
}
bool selftest_pad_failed(void) { return g_failed; }
void selftest_pad_set_failed(void) { g_failed = true; }
// Counts only while the pad is attached; index 1 is rewind and index 0 the other menu.
void selftest_pad_count_modal(bool rewind) {
  if (g_joy) g_modals[rewind ? 1 : 0]++;
}
int selftest_pad_modals(bool rewind) { return g_modals[rewind ? 1 : 0]; }
