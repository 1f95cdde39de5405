// What the parts of the running program share: the title's descriptor (see
// desktop_descriptor.h for its accessor), the one game window, the picture
// size, and the requests they make of the main loop (settings changed, pacing
// restart). Plain state: the start-up fills it, everyone else reads it.
#pragma once

struct SDL_Window;

// The game window; null before it is created and after it is destroyed.
SDL_Window* desktop_window(void);
void desktop_set_window(SDL_Window* window);

// The guest picture size (256 x 224 until the start-up sets it).
int desktop_picture_width(void);
int desktop_picture_height(void);
void desktop_set_picture_size(int width, int height);

// The guest field rate the host runs at (the descriptor's, or the title's
// field_rate), set by the start-up before the presenter starts (0 until then).
double desktop_simulation_hz(void);
void desktop_set_simulation_hz(double hz);

// A setting changed: config.ini is rewritten at exit.
void desktop_mark_settings_changed(void);
bool desktop_settings_changed(void);

// The pacing clock restarts from now on the main loop's next pass.
void desktop_request_pacing_reset(void);
// True once per request (the main loop takes it).
bool desktop_take_pacing_reset(void);
