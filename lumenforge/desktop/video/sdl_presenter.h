// Renderer choice and the SDL presenter (SDL's 2D renderer with one streaming
// texture), behind the RendererOps table.
#pragma once
#include <cstdint>

struct SDL_Window;

struct RendererOps {
  bool (*init)(SDL_Window* window);
  void (*destroy)(void);
  bool (*output_size)(int* w, int* h);
  void (*begin_frame)(int w, int h, void** pixels, int* pitch);
  void (*end_frame)(void);
  void (*apply_settings)(void);
};

extern const RendererOps kSdlRendererOps;

enum { RENDERER_LIST_MAX = 12 };
void renderer_list_build(void);
int renderer_list_count(void);
const char* renderer_list_id(int index);
const char* renderer_list_name(int index);
int renderer_index_from_settings(void);
void renderer_apply_choice(int index);

// The swap interval both presenters ask for: 0 when the title paces by the
// display or DisableFrameDelay is set; 1 in the 60 Hz TV mode; else from VSync:
// 0 -> 0, 2 -> -1 (adaptive), anything else 1.
int desktop_vsync_mode(void);
int swap_interval_for(bool title_rate, bool disable_frame_delay, bool tv_mode, int vsync);
double title_display_rate(void);
int window_unit_width(int picture_width);
int window_unit_height(void);
double display_refresh_hz(SDL_Window* window);
void cursor_update(SDL_Window* window, bool force);
void cursor_set_menu_visible(SDL_Window* window, bool on);
// Resize borders of 20 pixels, drag anywhere while Ctrl is held, nothing in fullscreen.
void window_hit_test_install(SDL_Window* window);
void desktop_set_tv_mode(bool on);
bool desktop_tv_mode(void);

// Presentation state the presenter reads.
void sdl_present_set_picture_size(int w, int h);
void sdl_present_set_frame_number(unsigned frame);
void sdl_present_set_hires_multiplier(int m);
