/*
 * Brings up an OpenGL window in layers: X server, SDL video, window, presenter, and for the menus
 * the glue on top. Each step returns early with the reason in *why when the one below it fails.
 * The presenter's settings live in the global g_config and in the presenter itself, so they carry
 * over from one window to the next until something sets them again.
 */
#include "gl_window.h"

#include <SDL3/SDL.h>

#include <cstdlib>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/video/present_rect.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "xvfb_display.h"

namespace hostav {

bool video_start(std::string* why) {
  if (!xvfb_start(why)) return false;
  // Set before any GL context exists, because Mesa reads it when it loads its driver.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    *why = SDL_GetError();
    return false;
  }
  return true;
}

bool presenter_video_start(std::string* why) {
  if (!video_start(why)) return false;
  g_config.OutputMethod = 2;
  g_config.LinearFiltering = 0;
  g_config.IgnoreAspectRatio = 0;
  g_config.DisplayAspect = 0;
  g_config.DisableFrameDelay = 1;
  gl_present_set_whole_pixels(false);
  gl_present_set_fill(false);
  return true;
}

SDL_Window* gl_window_open(const char* title, int width, int height, std::string* why) {
  if (!video_start(why)) return nullptr;
  RendererOps ops{};
  gl_present_fill_ops(&ops);
  SDL_Window* window = SDL_CreateWindow(title, width, height, SDL_WINDOW_OPENGL);
  if (!window) {
    *why = SDL_GetError();
    return nullptr;
  }
  if (!gl_present_init(window)) {
    *why = "the OpenGL presenter did not start";
    SDL_DestroyWindow(window);
    return nullptr;
  }
  return window;
}

void gl_window_close(SDL_Window* window) {
  // The presenter goes first, while the window its GL context was made for still exists. The
  // window may be null.
  gl_present_destroy();
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {
const RendererOps* gl_renderer() { return &kGlRendererOps; }
}  // namespace

SDL_Window* menu_window_open(const char* title, bool (*last_picture)(const uint32_t**, int*, int*, int*),
                             std::string* why) {
  g_config.OutputMethod = 2;
  g_config.LinearFiltering = 0;
  g_config.IgnoreAspectRatio = 1;
  g_config.DisplayAspect = 0;
  gl_present_set_whole_pixels(false);
  gl_present_set_fill(true);
  // gl_window_open goes through video_start and not presenter_video_start, which would turn fill
  // off and the aspect back on.
  SDL_Window* window = gl_window_open(title, 512, 448, why);
  if (!window) return nullptr;
  MenuHostGlue glue{};
  glue.renderer = gl_renderer;
  glue.last_picture = last_picture;
  menu_host_install(&glue);
  return window;
}

}  // namespace hostav
