#include "kestrel-ui/screens/dialog_wait.h"

#include <glad/gl.h>

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The picture the window showed when the dialog opened, copied once (before
// the dialog can cover any of it) and put back on every pass, anchored at the
// top left as the launcher lays itself out. The front buffer holds it where
// the driver lets it be read; where it reads empty (software GL keeps the
// shown frame in the back buffer instead) the back buffer is taken.
class StillPicture {
 public:
  explicit StillPicture(const LauncherWindow* w) : width_(w->pixel_width), height_(w->pixel_height) {
    if (width_ <= 0 || height_ <= 0) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    bool ok = copy_from(GL_FRONT) || copy_from(GL_BACK);
    glReadBuffer(GL_BACK);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (ok) {
      glGenFramebuffers(1, &framebuffer_);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
      ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    // Without a picture the window shows the theme's background alone.
    if (glGetError() != GL_NO_ERROR || !ok) release();
  }
  ~StillPicture() { release(); }
  StillPicture(const StillPicture&) = delete;
  StillPicture& operator=(const StillPicture&) = delete;

  void show(const LauncherWindow* w, const LauncherColor& background) const {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w->pixel_width, w->pixel_height);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(background.r, background.g, background.b, background.a);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!framebuffer_) return;
    const int top = w->pixel_height - height_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBlitFramebuffer(0, 0, width_, height_, 0, top, width_, top + height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }

 private:
  // Copies the window's buffer into the texture; false when it cannot be read
  // or holds nothing (every pixel black: the launcher never draws that).
  bool copy_from(GLenum buffer) {
    glReadBuffer(buffer);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, width_, height_, 0);
    if (glGetError() != GL_NO_ERROR) return false;
    std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (size_t i = 0; i < pixels.size(); i += 4)
      if (pixels[i] | pixels[i + 1] | pixels[i + 2]) return true;
    return false;
  }
  void release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    framebuffer_ = texture_ = 0;
  }
  int width_, height_;
  GLuint texture_ = 0, framebuffer_ = 0;
};

// Events the loop still wants once the dialog is gone: the window's and the
// display's, devices coming and going, quitting, and every release (so no key
// or button stays held). Presses, motion, text and drops meant for the
// launcher while the dialog had the player's attention are dropped.
bool kept_for_the_loop(const SDL_Event& e) {
  if (e.type >= SDL_EVENT_WINDOW_FIRST && e.type <= SDL_EVENT_WINDOW_LAST) return true;
  if (e.type >= SDL_EVENT_DISPLAY_FIRST && e.type <= SDL_EVENT_DISPLAY_LAST) return true;
  switch (e.type) {
    case SDL_EVENT_QUIT:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_JOYSTICK_BUTTON_UP:
    case SDL_EVENT_JOYSTICK_ADDED:
    case SDL_EVENT_JOYSTICK_REMOVED:
      return true;
    default:
      return false;
  }
}

}  // namespace

int kui_wait_for_dialog(LauncherWindow* w, const LauncherTheme* theme, int (*call)(void*), void* context) {
  if (!w || !w->window || !theme) return call(context);
  StillPicture picture(w);
  std::atomic<bool> done{false};
  int result = -1;
  std::thread worker;
  try {
    worker = std::thread([&] {
      result = call(context);
      done = true;
    });
  } catch (const std::system_error&) {
    return call(context);
  }
  std::vector<SDL_Event> kept;
  while (!done) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
      do {
        if (kept_for_the_loop(e)) kept.push_back(e);
      } while (SDL_PollEvent(&e));
    }
    kui_window_update_scale(w);
    picture.show(w, theme->background);
    kui_window_swap(w);
  }
  worker.join();
  for (SDL_Event& e : kept) SDL_PushEvent(&e);
  return result;
}
