#include "gl_window.h"

#include <SDL3/SDL.h>

#include <cstdlib>

#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "xvfb_display.h"

namespace hostav {

SDL_Window* gl_window_open(const char* title, int width, int height, std::string* why) {
  if (!xvfb_start(why)) return nullptr;
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    *why = SDL_GetError();
    return nullptr;
  }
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
  gl_present_destroy();
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace hostav
