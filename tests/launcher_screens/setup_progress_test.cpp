// The setup progress popup's two-line status.
#include "kestrel-ui/screens/setup_progress.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;
using screens_test::make_model;

namespace {

class SetupProgressTest : public Harness {};

TEST_F(SetupProgressTest, StatusKeepsToTwoLinesOnCharacterBoundaries) {
  frame([&] {
    float width = 200, limit = 2 * ImGui::GetFontSize() + 1;
    EXPECT_EQ(kui_status_two_lines("Short", width), "Short");
    std::string two;
    while (ImGui::CalcTextSize((two + " word").c_str(), nullptr, false, width).y <= limit) two += " word";
    EXPECT_EQ(kui_status_two_lines(two.c_str(), width), two);  // exactly two lines: whole
    std::string many;
    for (int i = 0; i < 60; ++i) many += "\xC3\xA9t\xC3\xA9 ";
    std::string cut = kui_status_two_lines(many.c_str(), width);
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(ImGui::CalcTextSize(cut.c_str(), nullptr, false, width).y, limit);
    unsigned char before = static_cast<unsigned char>(cut[cut.size() - 4]);
    EXPECT_FALSE(before == 0xC3);  // never the first byte of a cut character
  });
  auto m = make_model(nullptr, nullptr);
  m->progress = -1;
  frame([&] { draw_setup_progress(m.get(), theme_); });
  frame([&] { draw_setup_progress(m.get(), theme_); });
  EXPECT_TRUE(logged("Working\xE2\x80\xA6")) << log_;
  EXPECT_TRUE(logged("Setup"));
}

// A job that cannot be cancelled names the game by its display title, or
// "this game" without one; the chosen image's file name is not the title.
TEST_F(SetupProgressTest, TheWaitLineNamesTheGameByItsTitle) {
  auto m = make_model(nullptr, nullptr);
  strcpy(m->display_name, "starward.sfc");
  for (const char* title : std::initializer_list<const char*>{"Starward Saga", "", nullptr}) {
    m->host.display_title = title;
    log_.clear();
    frame([&] { draw_setup_progress(m.get(), theme_); });
    frame([&] { draw_setup_progress(m.get(), theme_); });
    const std::string name = title && *title ? title : "this game";
    EXPECT_TRUE(logged("Please wait \xE2\x80\x94 " + name + " is working. Do not close this window.")) << log_;
  }
}

}  // namespace
