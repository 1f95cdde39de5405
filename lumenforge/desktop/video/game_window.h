// The game window's helpers: its base size for the window scale, the display's
// refresh rate, the cursor rule and the hit test.
#pragma once

struct SDL_Window;

// The window's base size (the title's hooks, else (5 x width + 2) / 4 by 240).
int window_unit_width(int picture_width);
int window_unit_height(void);
// The refresh rate that the current mode of the window's display states, 0
// when it states none; 60 without a window or a mode. Callers that pace by it
// take a rate not above 0 as 60 themselves.
double display_refresh_hz(SDL_Window* window);
// The window has keyboard (input) focus; false without a window.
bool window_has_input_focus(SDL_Window* window);
// The cursor hides while the window has input and mouse focus, unless a menu shows it.
void cursor_update(SDL_Window* window, bool force);
void cursor_set_menu_visible(SDL_Window* window, bool on);
// Resize borders of 20 pixels, drag anywhere while Ctrl is held, nothing in fullscreen.
void window_hit_test_install(SDL_Window* window);
