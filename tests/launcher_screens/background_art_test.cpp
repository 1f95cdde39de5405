// The background art: the figure's tower table against an independent
// re-implementation, its quads, the turning sense of everything it draws, and
// the gradient and scanline overlay by theme.
#include "kestrel-ui/screens/background_art.h"
#include "screens_harness.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

using screens_test::Harness;

namespace {

// Gives back what the command wrote to its standard output, read in blocks of up to 4096 bytes. A
// command that cannot be started gives an empty string, and the exit status is not reported, so a
// caller has to judge the text itself.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(FigureTest, TowerTableMatchesTheReference) {
  std::istringstream ref(run(std::string(SCREENS_PYTHON) + " " + SCREENS_FIGURE_REFERENCE));
  const KuiTower* towers = kui_figure_towers();
  int i = 0;
  float x, z, w, d, h;
  int seed;
  // Six numbers make one tower, and reading stops at the first row that does not parse. Empty or
  // short output therefore ends the loop early without an error, and the count check after the
  // loop is what fails then.
  while (ref >> x >> z >> w >> d >> h >> seed) {
    // Has to be an ASSERT: a reference with more rows than the table would otherwise read past its
    // end.
    ASSERT_LT(i, KUI_FIGURE_TOWERS);
    EXPECT_NEAR(towers[i].x, x, 1e-4) << i;
    EXPECT_NEAR(towers[i].z, z, 1e-4) << i;
    EXPECT_NEAR(towers[i].width, w, 1e-6) << i;
    EXPECT_NEAR(towers[i].depth, d, 1e-6) << i;
    EXPECT_NEAR(towers[i].height, h, 1e-4) << i;
    EXPECT_EQ(towers[i].seed, seed) << i;
    ++i;
  }
  EXPECT_EQ(i, KUI_FIGURE_TOWERS);
}

TEST(FigureTest, QuadsAreFewSortedAndTimeSafe) {
  for (float t : {0.0f, 3.0f, 47.5f, 1000.0f}) {
    KuiFigureCamera cam = kui_figure_camera(ImVec2(0, 0), ImVec2(1100, 880), t);
    KuiFigureQuad quads[KUI_FIGURE_MAX_QUADS];
    int n = kui_figure_quads(cam, t, quads);
    EXPECT_LE(n, 320);
    EXPECT_GE(n, 90 + 48);  // every roof and every cube face
    // Depth may not rise along the array, so the farthest quad comes first and nearer ones are
    // painted over it.
    for (int i = 1; i < n; ++i) EXPECT_GE(quads[i - 1].depth, quads[i].depth) << t;
  }
  // A time that is not finite counts as 0: the camera is at 31 and sways 0.025.
  for (float t : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
    KuiFigureCamera cam = kui_figure_camera(ImVec2(0, 0), ImVec2(800, 600), t);
    EXPECT_FLOAT_EQ(cam.d, 31);
    EXPECT_FLOAT_EQ(cam.a, 0.025f);
  }
}

class BackgroundTest : public Harness {};

TEST_F(BackgroundTest, FigureDrawsWithOneTurningSense) {
  plain_geometry();
  frame([] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The sizes before the call mark where the figure's own triangles begin; anything already in
    // the window's list is left out of the check.
    int vtx0 = dl->VtxBuffer.Size, idx0 = dl->IdxBuffer.Size;
    kui_draw_background_figure(dl, ImVec2(0, 0), ImVec2(1100, 880), 12.0f);
    ASSERT_GT(dl->IdxBuffer.Size, idx0);
    int against = 0;
    for (int i = idx0; i + 2 < dl->IdxBuffer.Size; i += 3) {
      const ImVec2& a = dl->VtxBuffer[dl->IdxBuffer[i]].pos;
      const ImVec2& b = dl->VtxBuffer[dl->IdxBuffer[i + 1]].pos;
      const ImVec2& c = dl->VtxBuffer[dl->IdxBuffer[i + 2]].pos;
      // Twice the signed area. With y growing downwards, (0,0), (10,0), (0,10) gives 10 * 10 - 0 =
      // 100, which is clockwise on screen; swapping two corners gives -100. The small tolerance
      // below lets triangles of almost no area pass.
      float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      if (cross < -1e-3f) ++against;
    }
    EXPECT_EQ(against, 0);
    // Nothing at all for an empty rectangle.
    int before = dl->VtxBuffer.Size;
    kui_draw_background_figure(dl, ImVec2(0, 0), ImVec2(0, 500), 1.0f);
    kui_draw_background_figure(nullptr, ImVec2(0, 0), ImVec2(100, 100), 1.0f);
    EXPECT_EQ(dl->VtxBuffer.Size, before);
    (void)vtx0;
  });
}

// The y of every scanline the overlay drew (one plain quad per line).
std::vector<float> scanlines() {
  std::vector<float> ys;
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  // Four vertices make a quad and the first gives its y. This holds while nothing else draws into
  // the foreground list.
  for (int i = 0; i + 3 < fg->VtxBuffer.Size; i += 4) ys.push_back(fg->VtxBuffer[i].pos.y);
  return ys;
}

TEST_F(BackgroundTest, ScanlinesEveryThreePixelsUnlessTheLayerDraws) {
  plain_geometry();
  struct Case {
    int style;
    float height;
    size_t lines;
  } cases[] = {{0, 1, 1}, {0, 4, 2}, {0, 880, 294}, {3, 9, 3}, {1, 10, 4}, {2, 880, 0}};
  // Lines start at 0 and stay below the height: 4 pixels hold 0 and 3, 9 hold 0, 3 and 6, and 880
  // hold 0 to 879, which is 294. Style 2 gets none at any height.
  for (const Case& c : cases) {
    theme_.style_variant = c.style;
    theme_.style_flag = 1;
    std::vector<float> ys;
    frame([&] {
      kui_draw_background_art(ImVec2(0, 0), ImVec2(1100, c.height));
      ys = scanlines();
    });
    ASSERT_EQ(ys.size(), c.lines) << c.style << " " << c.height;
    for (size_t i = 1; i < ys.size(); ++i) EXPECT_NEAR(ys[i] - ys[i - 1], 3, 1e-3);
  }
  theme_.style_variant = 0;
  theme_.style_flag = 0;
  frame([&] {
    kui_draw_background_art(ImVec2(0, 0), ImVec2(1100, 880));
    EXPECT_TRUE(scanlines().empty());
  });
}

TEST_F(BackgroundTest, GradientRunsFromBackgroundThroughBackground2) {
  plain_geometry();
  theme_.style_variant = 0;
  theme_.style_flag = 0;
  frame([&] {
    kui_draw_background_art(ImVec2(0, 0), ImVec2(1000, 1000));
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // Each half is a quad whose corners run clockwise from the top left, so vertices 2 and 6 are
    // the bottom right corners of the upper and lower half. The ASSERT keeps those reads inside
    // the buffer.
    ASSERT_GE(bg->VtxBuffer.Size, 12);
    // Two gradient halves: background at the top and bottom edges, background2 at 42 %.
    uint32_t top = bg->VtxBuffer[0].col, mid = bg->VtxBuffer[2].col, bottom = bg->VtxBuffer[6].col;
    EXPECT_EQ(top, kui_color_u32(theme_.background));
    EXPECT_EQ(mid, kui_color_u32(theme_.background2));
    EXPECT_EQ(bottom, kui_color_u32(theme_.background));
    EXPECT_NEAR(bg->VtxBuffer[2].pos.y, 420, 1e-3);
  });
}

}  // namespace
