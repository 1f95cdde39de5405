// The launcher's SDL3 window with its OpenGL 3.3 core context: opened by the
// launcher or attached to the host's window, fitted to the screen, and the
// sizes the UI loop maps its logical units with.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>

struct LauncherWindow {
  SDL_Window* window;
  SDL_GLContext gl_context;
  uint8_t attached;
  uint32_t started_subsystems;
  SDL_Window* host_gl_window;
  SDL_GLContext host_gl_context;
  int32_t logical_width, logical_height;
  int32_t pixel_width, pixel_height;
  float display_scale;
  float pixel_ratio;
  uint8_t close_requested;
};

bool kui_window_open(LauncherWindow* w, const char* title, int width, int height);
bool kui_window_attach(LauncherWindow* w, SDL_Window* host);
void kui_window_update_scale(LauncherWindow* w);
void kui_window_set_icon(LauncherWindow* w, const char* path);
void kui_window_swap(LauncherWindow* w);
void kui_window_close(LauncherWindow* w);
void kui_set_host_keeps_sdl(bool keeps);
void kui_set_window_hidden(bool hidden);
void kui_platform_quit();

// The initial window size for a wanted size inside a usable area (the area's
// width and height); the wanted size when it fits.
void kui_window_fit_size(int want_w, int want_h, int area_w, int area_h, int* out_w, int* out_h);
