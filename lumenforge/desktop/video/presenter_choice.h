// The presenter the game window uses (the OpenGL or the SDL set of RendererOps),
// the VSync choice and the swap-interval rule it applies, and the TV mode.
#pragma once

struct SDL_Window;
struct RendererOps;

// Starts the presenter OutputMethod asks for in the window: the OpenGL
// presenter, else SDL's renderer. Null when it does not start (the start-up
// then opens a window without OpenGL for SDL's renderer, or gives up).
const RendererOps* presenter_choose(SDL_Window* window);
// The presenter in use (null before the start-up chose one and after shutdown).
const RendererOps* presenter_current(void);
void presenter_set_current(const RendererOps* ops);
// The high-resolution factor of the pictures handed to the presenters: 2 for a
// 512-wide picture of a field with hi-res lines (it keeps the look of a
// 256-wide one), else 1. Both presenters and the on-screen display are told.
void presenter_set_hires_factor(int factor);
int presenter_hires_factor(void);
// The frame number of the pictures presented next, for headless capture: the
// SDL presenter keeps it for its read-back, and while capture runs the OpenGL
// presenter is asked to read back its next presented frame under it. Call it
// before each presentation (again with presenter_frame_number() when the
// frame has not changed).
void presenter_set_frame_number(unsigned frame);
unsigned presenter_frame_number(void);

// The VSync choice (0 off, 1 on, 2 adaptive); the setter clamps, marks the
// settings changed and re-applies the swap interval through the presenter.
int desktop_vsync(void);
void desktop_set_vsync(int choice);

// The swap interval both presenters ask for: 0 when the title paces by the
// display or DisableFrameDelay is set; 1 in the 60 Hz TV mode; else from VSync:
// 0 -> 0, 2 -> -1 (adaptive), anything else 1.
int desktop_vsync_mode(void);
int swap_interval_for(bool title_rate, bool disable_frame_delay, bool tv_mode, int vsync);
// The title's own picture rate (display_rate_check(0) when above 0, else 0).
double title_display_rate(void);
// The 60 Hz TV mode: VSync on, the display is the clock, whole-number scaling.
void desktop_set_tv_mode(bool on);
bool desktop_tv_mode(void);
