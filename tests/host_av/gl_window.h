// A window with the OpenGL presenter's context for the GL tests: Xvfb, SDL video,
// the window and the presenter, opened and closed in one place.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;

namespace hostav {
// Starts the private X server and SDL video on Mesa's software rasteriser.
bool video_start(std::string* why);
// video_start, then the presenter's settings at plain values: OpenGL output,
// nearest filtering, the aspect kept at 4:3, no frame delay, neither whole
// pixels nor fill.
bool presenter_video_start(std::string* why);
// Null, with the reason, when a step fails.
SDL_Window* gl_window_open(const char* title, int width, int height, std::string* why);
// A 512 x 448 window for reading back the frozen menus: the presenter shows the
// picture exactly (OpenGL output, nearest filtering, no aspect, fill, no whole
// pixels), and the menus' glue has the OpenGL presenter and the given last
// picture. Null, with the reason, when a step fails.
SDL_Window* menu_window_open(const char* title, bool (*last_picture)(const uint32_t** pixels, int* w, int* h, int* factor),
                             std::string* why);
// Destroys the presenter and the window and quits SDL video.
void gl_window_close(SDL_Window* window);
}  // namespace hostav
