/*
 * Checks how a tab bar lays out its tabs, which tab counts as current, and how clicks, steps and
 * navigation choose one. The layout and selection rules are tested as plain calculations on tables
 * of cases; the bar itself is drawn in harness frames and judged by the index it returns and by
 * ImGui's focused item. The bar takes the selection as an argument and returns the new one, so a
 * test that wants a choice to last must pass the result back on the next frame.
 */
#include "kestrel-ui/screens/tab_bar.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TabBarTest : public screens_test::Harness {
 protected:
  KuiRowColors style() {
    KuiRowColors s;
    return kui_row_colors_from_theme(s, theme_);
  }
};

const char* const kNames[] = {"Player 1", "Player 2", "Player 3", "Player 4", "Player 5",
                              "Player 6", "Player 7", "Player 8", "Player 9", "Player 10"};

TEST_F(TabBarTest, LayoutFitsTheWidestTabAndDrawsAtMostEight) {
  frame([&] {
    KuiRowColors s = style();
    float label = ImGui::CalcTextSize("Player 1").x;
    // Text is measured inside the frame, where ImGui has a current font. The widths below are
    // built from this sum, so the cases sit exactly on the limit or one pixel under it.
    float dot_tab = 6 + 10 + label + 16;  // a dot tab's least width
    struct Case {
      const char* what;
      int count, most_per_row;
      float width;
      int shown, per_row, rows;
    } cases[] = {
        {"four fit", 8, 4, 4 * dot_tab + 3 * s.tab_gap, 8, 4, 2},
        {"four do not fit: two per row", 8, 4, 4 * dot_tab + 3 * s.tab_gap - 1, 8, 2, 4},
        {"two do not fit: one per row", 3, 3, 2 * dot_tab + s.tab_gap - 1, 3, 1, 3},
        {"nine: the first eight", 9, 8, 4000, 8, 8, 1},
        {"row limit above the count", 3, 8, 4000, 3, 3, 1},
        {"row limit below one", 3, 0, 4000, 3, 1, 3},
    };
    for (const Case& c : cases) {
      KuiTabLayout l = kui_tab_layout(c.count, kNames, nullptr, s, c.width, c.most_per_row);
      EXPECT_EQ(l.shown, c.shown) << c.what;
      EXPECT_EQ(l.per_row, c.per_row) << c.what;
      EXPECT_EQ(l.rows, c.rows) << c.what;
      EXPECT_FLOAT_EQ(l.width, (c.width - (c.per_row - 1) * s.tab_gap) / c.per_row) << c.what;
    }
    // A tab without a marker needs less room than one with the gamepad glyph.
    std::vector<int> plain(2, KUI_TAB_PLAIN), pad(2, KUI_TAB_GAMEPAD);
    // Exactly two unmarked tabs and their gap, so the room a glyph takes forces the second layout
    // down to one per row.
    float tight = 2 * (label + 16) + s.tab_gap;
    EXPECT_EQ(kui_tab_layout(2, kNames, plain.data(), s, tight, 2).per_row, 2);
    EXPECT_EQ(kui_tab_layout(2, kNames, pad.data(), s, tight, 2).per_row, 1);
  });
}

TEST(TabCurrentTest, SelectionAndStepStayWithinTheDrawnTabs) {
  struct Case {
    int count, selected, step, current;
  } cases[] = {
      {3, 0, -1, 2}, {3, 2, 1, 0}, {3, 7, 0, 2}, {3, -4, 0, 0}, {3, 1, 4, 2}, {3, 1, -5, 2},
      {10, 9, 0, 7},   // beyond the eighth: the last drawn one
      {10, 7, 1, 0},   // the step wraps among the eight drawn
      {10, 0, -1, 7},
      {0, 3, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kui_tab_current(c.count, c.selected, c.step), c.current)
        << c.count << " " << c.selected << " " << c.step;
}

TEST_F(TabBarTest, StepFocusesTheNewTabAndAClickWins) {
  KuiRowColors s = style();
  int result = -1, step = 0;
  auto draw = [&] {
    frame([&] { result = kui_tab_bar("player_tabs", 3, 0, kNames, nullptr, s, 600, 3, step, nullptr, nullptr); });
  };
  step = -1;
  draw();
  EXPECT_EQ(result, 2);
  ImGuiWindow* w = ImGui::FindWindowByName("harness");
  ImGuiID scope = w->GetID("player_tabs");
  int two = 2;
  // Rebuilds the id the bar gives its third tab: the bar's name, then the index hashed as an int,
  // then "##tab". A change to that id scheme breaks this lookup.
  ImGuiID tab2 = ImHashStr("##tab", 0, ImHashData(&two, sizeof two, scope));
  EXPECT_EQ(GImGui->NavId, tab2);
  // A click in the same frame as a step (which lands on tab 1) returns the clicked tab.
  step = 0;
  ImVec2 at;
  ASSERT_TRUE(find_item_id("harness", tab2, draw, &at));
  step = 1;
  std::vector<int> results;
  click_at(at, [&] {
    draw();
    results.push_back(result);
  });
  EXPECT_EQ(results[2], 2);  // the frame of the release
  // Before the release only the step counts: 0 + 1 = 1.
  EXPECT_EQ(results[1], 1);
  step = 0;
  draw();
  EXPECT_EQ(result, 0);  // the caller keeps the selection
}

// The tabs are reachable like any other control: arrows or the pad's d-pad
// move onto them and across, Space or the pad's accept button chooses one.
TEST_F(TabBarTest, KeyboardAndGamepadNavigationReachAndChooseATab) {
  KuiRowColors s = style();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  struct Case {
    const char* what;
    ImGuiKey down, right, choose;
  } cases[] = {
      {"keyboard", ImGuiKey_DownArrow, ImGuiKey_RightArrow, ImGuiKey_Space},
      {"gamepad", ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadFaceDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int selected = 0;
    bool focus = true;
    auto draw = [&] {
      frame([&] {
        // Focus is asked for on the first frame only; repeating it would pull the focus back to
        // the button and undo the arrow keys.
        if (focus) ImGui::SetKeyboardFocusHere();
        ImGui::Button("Before");
        // The result is fed back in, so the chosen tab survives the frame that releases the key.
        selected = kui_tab_bar("player_tabs", 3, selected, kNames, nullptr, s, 600, 3, 0, nullptr, nullptr);
      });
    };
    auto press = [&](ImGuiKey key) {
      io.AddKeyEvent(key, true);
      draw();
      io.AddKeyEvent(key, false);
      draw();
    };
    auto tab = [&](int j) {
      ImGuiID scope = ImGui::FindWindowByName("harness")->GetID("player_tabs");
      return ImHashStr("##tab", 0, ImHashData(&j, sizeof j, scope));
    };
    draw();
    focus = false;
    draw();
    press(c.down);
    EXPECT_EQ(GImGui->NavId, tab(0));
    press(c.right);
    EXPECT_EQ(GImGui->NavId, tab(1));
    press(c.choose);
    EXPECT_EQ(selected, 1);
  }
}

}  // namespace
