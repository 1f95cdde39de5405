/*
 * Keeps the values the program's parts share in file-level variables behind small getters and
 * setters. The descriptor and window are stored as bare pointers and not owned, so they must
 * outlive their use here or be set to null. The settings flag stays set once marked, while the
 * pacing flag is cleared by the read that reports it.
 */
#include "lumenforge/desktop/session/desktop_session.h"

#include "lumenforge/desktop/session/desktop_descriptor.h"

namespace {
const DesktopDescriptor* g_descriptor = nullptr;
SDL_Window* g_window = nullptr;
int g_picture_width = 256, g_picture_height = 224;
double g_simulation_hz = 0;
bool g_settings_changed = false;
bool g_pacing_reset = false;
}  // namespace

const DesktopDescriptor* desktop_descriptor(void) { return g_descriptor; }
void desktop_set_descriptor(const DesktopDescriptor* d) { g_descriptor = d; }

SDL_Window* desktop_window(void) { return g_window; }
void desktop_set_window(SDL_Window* window) { g_window = window; }

// A stored width of 0 or less reads as 256, so callers can divide by the result.
int desktop_picture_width(void) { return g_picture_width > 0 ? g_picture_width : 256; }
int desktop_picture_height(void) { return g_picture_height > 0 ? g_picture_height : 224; }
void desktop_set_picture_size(int width, int height) {
  g_picture_width = width;
  g_picture_height = height;
}

double desktop_simulation_hz(void) { return g_simulation_hz; }
void desktop_set_simulation_hz(double hz) { g_simulation_hz = hz; }

void desktop_mark_settings_changed(void) { g_settings_changed = true; }
bool desktop_settings_changed(void) { return g_settings_changed; }

void desktop_request_pacing_reset(void) { g_pacing_reset = true; }
bool desktop_take_pacing_reset(void) {
  // Several requests made before one take count as a single restart.
  bool asked = g_pacing_reset;
  g_pacing_reset = false;
  return asked;
}
