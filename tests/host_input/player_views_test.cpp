// Player views: the size of a new view beside the main window, the compositor,
// and windows made, fed, reused and closed through the drawer.
#include <gtest/gtest.h>

#include <vector>

#include "host_input_util.h"
#include "lumenforge/desktop/video/player_views.h"

using namespace hostinput;

// The expected sizes agree with a width limit of 1920 / 2 - 18 = 942 and a height limit 72 below
// the usable height. In the third case 768 is within 942, but 600 exceeds 400 - 72 = 328, so the
// width becomes 768 x 328 / 600 = 419, rounded down.
TEST(PlayerViews, FitBesideTheMainWindow) {
  struct Case {
    int uw, uh, w, h;
    bool fits;
    int fw, fh;
  } cases[] = {
      {1920, 1040, 1024, 896, true, 942, 824},  // half = 942, then 896 x 942 / 1024
      {1920, 1040, 768, 288, true, 768, 288},
      {1920, 400, 768, 600, true, 419, 328},    // too tall after the halving
      {37, 500, 100, 100, false, 100, 100},
      {500, 72, 100, 100, false, 100, 100},
  };
  for (const Case& c : cases) {
    // The call reads and writes the size through the pointers, so it works on copies. A refusal
    // must leave them as passed, 100 x 100 here.
    int w = c.w, h = c.h;
    EXPECT_EQ(player_view_fit(c.uw, c.uh, &w, &h), c.fits) << c.uw << "x" << c.uh;
    EXPECT_EQ(w, c.fw);
    EXPECT_EQ(h, c.fh);
  }
}

TEST(PlayerViews, ComposeScalesAndClips) {
  const uint32_t src[4] = {1, 2, 3, 4};  // 2 x 2
  // The pitch is in bytes: 2 pixels x 4 = 8. Both rectangles are x, y, width, height, so the 2 x 2
  // source lands doubled at (1, 1).
  PlayerViewSource s = {src, 8, 2, 2, {0, 0, 2, 2}, {1, 1, 4, 4}};
  const uint32_t* out = player_view_compose(6, 6, &s, 1);
  ASSERT_NE(out, nullptr);
  const uint32_t want[36] = {0, 0, 0, 0, 0, 0,  //
                             0, 1, 1, 2, 2, 0,  //
                             0, 1, 1, 2, 2, 0,  //
                             0, 3, 3, 4, 4, 0,  //
                             0, 3, 3, 4, 4, 0,  //
                             0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 36; i++) EXPECT_EQ(out[i], want[i]) << i;
  // A later source overwrites; off-picture rows and columns are skipped.
  PlayerViewSource two[2] = {s, {src, 8, 2, 2, {0, 0, 2, 2}, {-2, -2, 4, 4}}};
  // The second source starts at (-2, -2), so output pixel (0, 0) is 2 into its rectangle and reads
  // source column and row 2 x 2 / 4 = 1, the value 4.
  out = player_view_compose(6, 6, two, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], 4u) << "the visible quarter of the second source";
  EXPECT_EQ(out[7], 4u) << "overwrites the first source";
  EXPECT_EQ(out[8], 1u) << "outside the second source's rectangle";
  // Source rows outside the picture are skipped: the first source stays.
  PlayerViewSource off[2] = {s, {src, 8, 2, 2, {1, 1, 2, 2}, {0, 0, 4, 4}}};
  // The source rectangle starts at row 1 and claims two rows where the picture has one left.
  // Output row 3 maps to 1 + 3 x 2 / 4 = 2, past the last row, so the 3 drawn by the first source
  // shows through.
  out = player_view_compose(6, 6, off, 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[0], 4u);
  EXPECT_EQ(out[7], 4u);
  EXPECT_EQ(out[6 * 3 + 1], 3u) << "row 3 maps to source row 2: skipped";
  struct Bad {
    int w, h;
    PlayerViewSource s;
    int count;
  } bad[] = {
      {0, 6, s, 1},
      {16385, 6, s, 1},
      {6, 6, {nullptr, 8, 2, 2, {0, 0, 2, 2}, {0, 0, 2, 2}}, 1},
      {6, 6, {src, 4, 2, 2, {0, 0, 2, 2}, {0, 0, 2, 2}}, 1},  // pitch below 4 x width
      {6, 6, {src, 8, 2, 2, {0, 0, 0, 2}, {0, 0, 2, 2}}, 1},
  };
  for (const Bad& b : bad) EXPECT_EQ(player_view_compose(b.w, b.h, &b.s, b.count), nullptr) << b.w;
  // A null source list is refused only when the count says there is something to read.
  EXPECT_EQ(player_view_compose(6, 6, nullptr, 1), nullptr);
  EXPECT_NE(player_view_compose(6, 6, nullptr, 0), nullptr);
  // No sources, or a count below one, give the cleared picture.
  ASSERT_NE(player_view_compose(6, 6, &s, 1), nullptr);
  // The call just before drew into the picture, so pixels left from it would show up here as
  // non-zero.
  for (int count : {0, -1}) {
    out = player_view_compose(6, 6, &s, count);
    ASSERT_NE(out, nullptr) << count;
    for (int i = 0; i < 36; i++) EXPECT_EQ(out[i], 0u) << count << " at " << i;
  }
  // The call takes no pointer: the picture belongs to the compositor, and out must not be read
  // after this.
  player_view_compose_free();
}

namespace {
// The one view the drawer accepts; -1 matches no view, so it declines them all.
int g_want_view = -1;
int g_pitch_shrink = 0;
int g_pic_w = 8;
std::vector<uint32_t> g_view_px(64 * 64, 0xff00ff00u);
// Called in two ways: with a 0 x 0 output it only answers whether the view is wanted, otherwise it
// also fills the frame.
int drawer(const uint32_t*, int, int, int view, int ow, int oh, PlayerViewFrame* f) {
  if (view != g_want_view) return 0;
  if (ow == 0 && oh == 0) return 1;  // query
  f->pixels = g_view_px.data();
  f->width = g_pic_w;
  f->height = 8;
  // Bytes per row. A shrink of 4 at width 16 gives 60 where a row needs 64.
  f->pitch = (uint64_t)(g_pic_w * 4 - g_pitch_shrink);
  f->src[2] = g_pic_w;
  f->src[3] = 8;
  f->dst[2] = ow;
  f->dst[3] = oh;
  return 1;
}
}  // namespace

TEST(PlayerViews, WindowsFromTheDrawer) {
  ASSERT_TRUE(sdl_up());
  uint32_t picture[256 * 224] = {};
  EXPECT_TRUE(player_views_present(nullptr, picture, 256, 224, nullptr)) << "no drawer: nothing to do";
  g_want_view = 2;
  ASSERT_TRUE(player_views_present(nullptr, picture, 256, 224, drawer)) << SDL_GetError();
  // The slot outlives its window, so this pointer is used again after each close and reopen below.
  PlayerViewSlot* v = player_view_slot(2);
  ASSERT_NE(v->window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(v->window), "Player view");
  int w, h;
  SDL_GetWindowSize(v->window, &w, &h);
  EXPECT_EQ(w, 768);
  EXPECT_EQ(h, 288);
  EXPECT_TRUE(SDL_GetWindowFlags(v->window) & SDL_WINDOW_RESIZABLE);
  EXPECT_EQ(player_view_slot(0)->window, nullptr);
  SDL_Texture* tex = v->texture;
  ASSERT_TRUE(player_views_present(nullptr, picture, 256, 224, drawer));
  EXPECT_EQ(v->texture, tex) << "same size: the texture is kept";
  g_pic_w = 16;
  ASSERT_TRUE(player_views_present(nullptr, picture, 256, 224, drawer));
  // Checks the recorded width, not the pointer, since a new texture could get the old one's
  // address.
  EXPECT_EQ(v->texture_width, 16);
  // A bad pitch fails the presentation.
  g_pitch_shrink = 4;
  EXPECT_FALSE(player_views_present(nullptr, picture, 256, 224, drawer));
  // Left in place, the short pitch would make the later presentations fail too.
  g_pitch_shrink = 0;
  // The user closes it: it stays closed although the drawer keeps asking.
  SDL_Event e = {};
  e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
  // The id has to be read while the window exists; the handler clears the slot's window.
  e.window.windowID = SDL_GetWindowID(v->window);
  EXPECT_TRUE(player_views_handle_close_event(&e));
  EXPECT_EQ(v->window, nullptr);
  // A view the user closed is passed over without failing the presentation.
  ASSERT_TRUE(player_views_present(nullptr, picture, 256, 224, drawer));
  EXPECT_EQ(v->window, nullptr);
  EXPECT_EQ(v->closed_by_user, 1);
  e.window.windowID = 99999;
  // An id that matches no view window is reported as not handled.
  EXPECT_FALSE(player_views_handle_close_event(&e));
  // Declined views close but may open again; close_all clears the flags.
  player_views_close_all();
  EXPECT_EQ(v->closed_by_user, 0);
  ASSERT_TRUE(player_views_present(nullptr, picture, 256, 224, drawer));
  EXPECT_NE(v->window, nullptr);
  // From here the drawer declines view 2, which closes its window without marking it as closed by
  // the user.
  g_want_view = -1;
  ASSERT_TRUE(player_views_present(nullptr, picture, 256, 224, drawer));
  EXPECT_EQ(v->window, nullptr);
  player_views_close_all();
  // The debugger hooks change nothing.
  present_debug_toggle();
  present_debug_step_forward();
  present_debug_reset();
  EXPECT_EQ(present_debug_active(), 0);
  EXPECT_EQ(present_debug_picture(&w, &h), nullptr);
}
