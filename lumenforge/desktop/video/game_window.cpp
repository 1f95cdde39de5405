// The game window's helpers: its base size, the display's refresh rate, the
// cursor rule and the hit test.
#include "lumenforge/desktop/video/game_window.h"

#include <SDL3/SDL.h>

#include "lumenforge/desktop/session/desktop_descriptor.h"

namespace {
// g_cursor_hidden means something only once g_cursor_known is set, so the first update always
// reaches SDL.
bool g_cursor_known = false, g_cursor_hidden = false, g_menu_cursor = false;
}  // namespace

int window_unit_width(int picture_width) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->window_width_for) return d->window_width_for(picture_width);
  // Adding 2 before the division rounds 1.25 times the width to the nearest whole number: 256
  // gives 1282 / 4 = 320.
  return (5 * picture_width + 2) / 4;
}

int window_unit_height(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->window_height_for) return d->window_height_for();
  return 240;
}

double display_refresh_hz(SDL_Window* window) {
  if (!window) return 60;
  SDL_DisplayID id = SDL_GetDisplayForWindow(window);
  const SDL_DisplayMode* m = id ? SDL_GetCurrentDisplayMode(id) : nullptr;
  if (!m) return 60;
  return m->refresh_rate > 0 ? m->refresh_rate : 0;
}

bool window_has_input_focus(SDL_Window* window) {
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void cursor_update(SDL_Window* window, bool force) {
  bool hide = false;
  if (window) {
    SDL_WindowFlags f = SDL_GetWindowFlags(window);
    hide = (f & SDL_WINDOW_INPUT_FOCUS) && (f & SDL_WINDOW_MOUSE_FOCUS) && !g_menu_cursor;
  }
  // SDL is called only when the wanted state changes; force makes the call even when it matches
  // the last one.
  if (!force && g_cursor_known && hide == g_cursor_hidden) return;
  g_cursor_known = true;
  g_cursor_hidden = hide;
  if (hide)
    SDL_HideCursor();
  else
    SDL_ShowCursor();
}

void cursor_set_menu_visible(SDL_Window* window, bool on) {
  g_menu_cursor = on;
  cursor_update(window, true);
}

// SDL calls this with a point in window coordinates. Ctrl is tested before the borders, so holding
// it over an edge moves the window instead of resizing it.
SDL_HitTestResult SDLCALL window_hit_test(SDL_Window* window, const SDL_Point* p, void*) {
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) return SDL_HITTEST_NORMAL;
  if (SDL_GetModState() & SDL_KMOD_CTRL) return SDL_HITTEST_DRAGGABLE;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  const int b = 20;
  // In a window 800 wide, left covers x 0 to 19 and right covers 780 to 799.
  bool left = p->x < b, right = p->x >= w - b, top = p->y < b, bottom = p->y >= h - b;
  // Corners come before sides, because a corner point also meets the test of each side it touches
  // and would otherwise resize in one direction only.
  if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
  if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
  if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
  if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  if (top) return SDL_HITTEST_RESIZE_TOP;
  if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
  if (left) return SDL_HITTEST_RESIZE_LEFT;
  if (right) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}

void window_hit_test_install(SDL_Window* window) {
  if (window) SDL_SetWindowHitTest(window, window_hit_test, nullptr);
}
