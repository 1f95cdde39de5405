// The comfort menu over the frozen game as the host presents it: the OpenGL
// presenter's read-back under Xvfb equals menu_overlay_compose of the same
// frozen picture and menu picture.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bmp_file.h"
#include "gl_window.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/video/present_rect.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "src/title/comfort_menu.h"
#include "src/title/comfort_settings.h"
#include "src/title/title_ops.h"
#include "title_env.h"

namespace {

// Global because the frozen_picture callback has no context argument; it hands out a pointer into
// this vector, which must therefore not be resized while the window is in use.
std::vector<uint32_t> g_frozen(256 * 224);
bool frozen_picture(const uint32_t** px, int* w, int* h, int* factor) {
  *factor = 1;
  *px = g_frozen.data();
  *w = 256;
  *h = 224;
  return true;
}

// Composes the expected picture on the CPU from the same two inputs the presenter gets, then
// compares it pixel by pixel with the screenshot the presenter writes.
TEST(ComfortGl, FrozenMenuReadBackEqualsTheCpuComposition) {
  // The odd multiplier gives each of the 57344 pixels a different 24-bit colour, so a shifted,
  // flipped or swapped pixel of the game picture can't pass unnoticed.
  for (size_t i = 0; i < g_frozen.size(); ++i) g_frozen[i] = uint32_t(i * 2246822519u) & 0xFFFFFF;
  const std::string dir = titletest::scratch_dir("comfort_gl");
  comfort_set_config_path((dir + "/config.ini").c_str());
  sws_set_title_rom_for_test(1);
  titletest::StderrCapture err;
  comfort_settings_load();
  comfort_menu_reset_for_test();
  std::string why;
  SDL_Window* window = hostav::menu_window_open("comfort menu", frozen_picture, &why);
  ASSERT_NE(window, nullptr) << why;
  bool running = true;
  menu_host_pass(comfort_menu_ops(), 0, &running);  // the host learns the title's menu
  comfort_menu_open();
  // A pass with nothing held comes first, so that the Down (0x20) after it counts as a new press;
  // buttons already held while the menu opens are ignored.
  comfort_menu_pad(0, 0);
  comfort_menu_pad(0x20, 10);  // a selected row other than the first
  const uint32_t* menu;
  int mw, mh;
  ASSERT_TRUE(comfort_menu_picture(&menu, &mw, &mh));
  // Twice the 256x224 game picture each way; the pitch passed below is in bytes, 4 per pixel.
  std::vector<uint32_t> want(512 * 448);
  menu_overlay_compose(want.data(), 512 * 4, 512, 448, g_frozen.data(), 256, 224, menu, mw, mh);
  // The request has to precede the present, which draws the frame that gets saved.
  gl_present_request_screenshot();
  present_menu_overlay();
  const std::string path = screenshot_last_path();
  ASSERT_FALSE(path.empty()) << "no screenshot written";
  hostav::Bmp bmp;
  ASSERT_TRUE(hostav::read_bmp(path, &bmp, &why)) << why;
  ASSERT_EQ(bmp.w, 512);
  ASSERT_EQ(bmp.h, 448);
  // Counts mismatches instead of stopping at the first, so a failure shows how much differs. The
  // row is flipped for the bitmap: picture row 0 is compared with bitmap row 447.
  long bad = 0;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 512; ++x) bad += bmp.at(x, 447 - y) != (want[size_t(y) * 512 + x] & 0xFFFFFF);
  EXPECT_EQ(bad, 0);
  unlink(path.c_str());
  comfort_menu_close();
  // The host, fill mode, config path and ROM override outlive the window, so they are put back for
  // later tests in the same process.
  frozen_menus_set_host(nullptr);
  frozen_menus_set_saves(nullptr);
  gl_present_set_fill(false);
  hostav::gl_window_close(window);
  comfort_set_config_path(nullptr);
  sws_set_title_rom_for_test(-1);
}

}  // namespace
