// A window with the OpenGL presenter's context for the GL tests: Xvfb, SDL video,
// the window and the presenter, opened and closed in one place.
#pragma once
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
// Destroys the presenter and the window and quits SDL video.
void gl_window_close(SDL_Window* window);
}  // namespace hostav
