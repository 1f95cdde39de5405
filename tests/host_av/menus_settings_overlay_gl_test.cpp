// The settings overlay over the OpenGL presenter on a private X server: opened
// through its host glue, a setting changed with the mouse, closed with Escape.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kestrel-ui/settings_menu_model.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/menus/runtime_menu.h"
#include "gl_window.h"

namespace {
// Builds a key press with only the type, key and down flag set; the rest stays zero, so the event
// carries no modifiers, no repeat flag and no window ID.
SDL_Event key_down(SDL_Keycode k) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = k;
  e.key.down = true;
  return e;
}

class SettingsOverlayGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    window_ = hostav::gl_window_open("settings overlay", 1280, 720, &why);
    ASSERT_NE(window_, nullptr) << why;
  }
  void TearDown() override {
    // The menu host was given the window, so it shuts down while the window still exists. This
    // also runs after a test whose init returned false.
    runtime_menu_host_shutdown();
    hostav::gl_window_close(window_);
  }
  // Runs one whole presenter frame with a flat grey picture. Rows are addressed through pitch,
  // which may be wider than 256 * 4 bytes, and a null px skips the fill but still ends the frame.
  void present() {
    void* px = nullptr;
    int pitch = 0;
    gl_present_begin_frame(256, 224, &px, &pitch);
    if (px)
      for (int y = 0; y < 224; y++) memset((char*)px + (size_t)y * pitch, 0x40, 256 * 4);
    gl_present_end_frame();
  }
  // Mouse input as SDL delivers it to the window.
  void mouse(float x, float y, int button = -1, bool down = false) {
    SDL_WarpMouseInWindow(window_, x, y);  // the platform back end may read the pointer itself
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = SDL_GetWindowID(window_);
    e.motion.x = x;
    e.motion.y = y;
    // Both events must be consumed, so call this helper only while the overlay is open.
    EXPECT_TRUE(runtime_menu_host_event(&e));
    // The button argument is only a switch: a negative value sends motion alone, and any other
    // value sends the left button.
    if (button >= 0) {
      memset(&e, 0, sizeof e);
      e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
      e.button.windowID = SDL_GetWindowID(window_);
      e.button.button = SDL_BUTTON_LEFT;
      e.button.down = down;
      e.button.clicks = 1;
      e.button.x = x;
      e.button.y = y;
      EXPECT_TRUE(runtime_menu_host_event(&e));
    }
    // Each call ends with a picture, so a press and a release made by two calls fall in different
    // frames.
    present();
  }
  SDL_Window* window_ = nullptr;
};

TEST_F(SettingsOverlayGl, AClickChangesVSyncAndEscapeCloses) {
  ASSERT_TRUE(runtime_menu_host_init(window_, true));
  RuntimeSettingsMenu* m = runtime_menu_host_model();
  g_config.VSync = 0;
  present();
  EXPECT_FALSE(runtime_menu_host_open());
  SDL_Event f1 = key_down(SDLK_F1);
  EXPECT_FALSE(runtime_menu_host_event(&f1)) << "a closed overlay leaves keys to the key commands";
  runtime_menu_host_toggle();
  ASSERT_TRUE(runtime_menu_host_open());
  // ImGui finds the window under the pointer from windows it has already laid out, so the overlay
  // is drawn before the hover sweep starts.
  present();
  present();
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  ASSERT_GT(w, 0);
  // Find the VSync row by hovering down the window, then click it.
  m->row_selected = false;
  float y = 0;
  // Sweeps down in steps of 4 until row 0 reports itself selected. By then sy has moved on by one
  // step, so y keeps the last hovered position plus 6: a hit at 100 gives a click at 106.
  for (float sy = 20; sy < h - 20 && !(m->row_selected && m->selected_row == 0); sy += 4) {
    mouse(w * 0.6f, sy);
    y = sy + 6;
  }
  ASSERT_TRUE(m->row_selected && m->selected_row == 0)
      << "hovering never reached the VSync row; frames " << ImGui::GetFrameCount() << " display "
      << ImGui::GetIO().DisplaySize.x << "x" << ImGui::GetIO().DisplaySize.y << " mouse " << ImGui::GetIO().MousePos.x
      << "," << ImGui::GetIO().MousePos.y;
  // Moves to the click position first, so that the row is already hovered there when the button
  // goes down.
  mouse(w * 0.6f, y);
  mouse(w * 0.6f, y, 0, true);
  mouse(w * 0.6f, y, 0, false);
  EXPECT_EQ(g_config.VSync, 1) << "the click did not step VSync";
  SDL_Event esc = key_down(SDLK_ESCAPE);
  EXPECT_TRUE(runtime_menu_host_event(&esc));
  EXPECT_FALSE(runtime_menu_host_open());
  // Closed, keys go to the game again.
  SDL_Event a = key_down(SDLK_A);
  EXPECT_FALSE(runtime_menu_host_event(&a));
  present();
}

// With false as the second argument init refuses, and a toggle after that must leave the overlay
// closed rather than open it without a host.
TEST_F(SettingsOverlayGl, UnderTheSdlPresenterItIsNotAvailable) {
  EXPECT_FALSE(runtime_menu_host_init(window_, false));
  runtime_menu_host_toggle();
  EXPECT_FALSE(runtime_menu_host_open());
}
}  // namespace
