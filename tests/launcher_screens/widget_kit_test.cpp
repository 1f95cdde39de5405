// The widget kit and the draw-list routines, drawn by the headless harness.
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/widget_kit.h"
#include "screens_harness.h"

#include <imgui_internal.h>

#include <cstring>
#include <map>
#include <string>

using screens_test::Harness;

namespace {

// The code points cover encoded lengths of one to four bytes, with 0x7F and 0x80 on either side of
// the first boundary. The encoder's output is not treated as terminated: the string is built from
// the returned length, which is why four bytes of buffer are enough.
TEST(WidgetTextTest, Utf8EncodeAndFileNames) {
  struct Case {
    uint32_t code_point;
    const char* bytes;
  } cases[] = {{0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    char out[4];
    int n = kui_utf8_encode(c.code_point, out);
    EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << c.code_point;
  }
  struct Name {
    const char* path;
    // Both kinds of slash separate folders. A path ending in one has an empty file name, and a
    // null path gives empty text, not null.
    const char* file;
  } names[] = {{"saves/card.mcd", "card.mcd"}, {"C:\\games\\disc\\a.bin", "a.bin"}, {"saves/", ""},
               {"plain", "plain"}, {nullptr, ""}};
  for (const Name& n : names) EXPECT_STREQ(kui_path_file_name(n.path), n.file);
}

class WidgetKitTest : public Harness {};

TEST_F(WidgetKitTest, EllipsisKeepsTheEndOnCharacterBoundaries) {
  frame([] {
    char buf[320];
    const char* fits = "short.sfc";
    EXPECT_STREQ(kui_ellipsize_left(fits, buf, sizeof buf, 1000), fits);
    // Even when nothing fits, the ellipsis itself is still written, although it is wider than the
    // field.
    EXPECT_STREQ(kui_ellipsize_left("W", buf, sizeof buf, 1), "\xE2\x80\xA6");
    // A path of two-byte letters: every width gives whole characters after the ellipsis.
    std::string path = "/home/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/\xC3\xA9t\xC3\xA9.sfc";
    float full = ImGui::CalcTextSize(path.c_str()).x;
    // The loop stops below the full width, so the text must be cut at each step and the ellipsis
    // must be there.
    for (float w = 10; w < full; w += 3) {
      kui_ellipsize_left(path.c_str(), buf, sizeof buf, w);
      ASSERT_EQ(strncmp(buf, "\xE2\x80\xA6", 3), 0) << w;
      unsigned char after = static_cast<unsigned char>(buf[3]);
      // The ellipsis takes three bytes, so buf[3] is the first byte kept from the path. A byte of
      // the form 10xxxxxx there would be the second half of a letter; a zero byte means that
      // nothing was kept, which is allowed.
      EXPECT_FALSE(after && (after & 0xC0) == 0x80) << "cut inside a character at width " << w;
      EXPECT_LE(ImGui::CalcTextSize(buf).x, w + 0.01f);
    }
    // Right: the blank goes before the word; a width too small for "..." still gives "...".
    float word = ImGui::CalcTextSize("Hello...").x;
    EXPECT_EQ(kui_ellipsize_right("Hello world", word + 1), "Hello...");
    EXPECT_EQ(kui_ellipsize_right("Hello world", 1), "...");
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "\xC3\xA9";
    // Room for one letter and the dots, with half a pixel to spare. Dropping single bytes instead
    // of whole characters could leave a lone \xC3 before the dots.
    EXPECT_EQ(kui_ellipsize_right(eight, ImGui::CalcTextSize("\xC3\xA9...").x + 0.5f),
              "\xC3\xA9...");
  });
  // A long path in a wide field still shows its own end.
  frame([] {
    // The path is 519 bytes and the buffer holds 1024, so the width of the field alone, about 400
    // letters, decides the cut.
    const std::string path = "/" + std::string(500, 'd') + "/the-file-name.sfc";
    char out[1024];
    const float wide = ImGui::CalcTextSize(std::string(400, 'd').c_str()).x;
    const std::string shown = kui_ellipsize_left(path.c_str(), out, sizeof out, wide);
    EXPECT_LE(ImGui::CalcTextSize(shown.c_str()).x, wide);
    // Guards the subtraction below: with a shorter result the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(shown.size(), strlen("/the-file-name.sfc"));
    EXPECT_EQ(shown.substr(shown.size() - strlen("/the-file-name.sfc")), "/the-file-name.sfc") << shown;
  });
}

TEST_F(WidgetKitTest, RowLabelsLineUpTheirControls) {
  frame([&] {
    float x0 = ImGui::GetCursorPosX();
    // A column of 0 means no fixed column: the control follows the label after the theme's
    // spacing. Otherwise the control starts at the given offset whatever the label's length, as
    // the loop checks.
    kui_row_label("Port", theme_, 0);
    float gap = ImGui::GetCursorPosX() - (x0 + ImGui::CalcTextSize("Port").x);
    EXPECT_NEAR(gap, theme_.spacing_x, 0.01f);
    ImGui::NewLine();
    for (const char* label : {"A", "A much longer label"}) {
      kui_row_label(label, theme_, 200);
      EXPECT_NEAR(ImGui::GetCursorPosX(), x0 + 200, 0.01f) << label;
      ImGui::NewLine();
    }
  });
}

TEST_F(WidgetKitTest, SettingLabelLayouts) {
  struct Case {
    float width;
    float column;
  } cases[] = {{500, 190}, {300, 144}};
  for (const Case& c : cases) {
    frame([&] {
      ImGui::BeginChild("cell", ImVec2(c.width, 100), 0, ImGuiWindowFlags_NoScrollbar);
      // This switch is global, so it is set back before the frame ends; the normal layout checked
      // further down depends on that.
      kui_compact_rows = true;
      float x0 = ImGui::GetCursorPosX();
      float avail = ImGui::GetContentRegionAvail().x;
      kui_setting_row_label("Sample rate", theme_, 150);
      // Compact rows give the label 48 percent of the width, at most 190: 500 gives 240, cut to
      // 190, and 300 gives 144. The control width of 150 plays no part here.
      EXPECT_NEAR(ImGui::GetCursorPosX() - x0, std::min(0.48f * avail, 190.0f), 0.01f) << c.width;
      ImGui::Button("control");
      kui_compact_rows = false;
      ImGui::EndChild();
    });
  }
  // Normal layout: the control ends at the right edge, never nearer than spacing_x.
  frame([&] {
    float avail = ImGui::GetContentRegionAvail().x;
    float x0 = ImGui::GetCursorPosX();
    kui_setting_row_label("Volume", theme_, 150);
    EXPECT_NEAR(ImGui::GetCursorPosX(), x0 + avail - 150, 0.5f);
    ImGui::NewLine();
    // A control wider than the row would start left of the label; the label's end plus the spacing
    // is the lower limit.
    kui_setting_row_label("Volume", theme_, 5000);
    EXPECT_NEAR(ImGui::GetCursorPosX(), x0 + ImGui::CalcTextSize("Volume").x + theme_.spacing_x, 0.5f);
  });
  EXPECT_STREQ(kui_setting_help_text("Volume"), "Adjust output volume without changing game speed.");
  // The lookup is by exact text, case included, and an unknown label gives null.
  EXPECT_EQ(kui_setting_help_text("volume"), nullptr);
  EXPECT_EQ(kui_setting_help_text("Brightness"), nullptr);
}

TEST_F(WidgetKitTest, EmptyHeadingIsTheBarAlone) {
  frame([] {
    kui_section_heading("");
    EXPECT_NEAR(ImGui::GetItemRectSize().x, 10, 0.01f);
    kui_section_title(nullptr);
    EXPECT_NEAR(ImGui::GetItemRectSize().x, 10, 0.01f);
  });
}

// A null id or label counts as the empty text; an empty refusal is still the
// refusal's tooltip, and an entry without help and no refusal shows none.
TEST_F(WidgetKitTest, NullTextsAndTheItemTooltipsRefusal) {
  char buf[8] = "x";
  frame([&] {
    // The empty bodies are deliberate: ImGui wants EndChild after a child is begun, whatever the
    // begin call returned.
    if (kui_begin_child_bg(nullptr, ImVec2(20, 20), 0, 0)) {}
    ImGui::EndChild();
    if (kui_begin_section(nullptr, false, true, 20)) {}
    ImGui::EndChild();
    kui_themed_input_text(nullptr, buf, sizeof buf, theme_);
  });
  struct Case {
    const char* help;
    const char* refusal;
    bool tip;
  } cases[] = {{"Help", "", true}, {"", nullptr, false}, {"Help", nullptr, true}, {nullptr, nullptr, false}};
  for (const Case& c : cases) {
    bool shown = false;
    auto d = [&] {
      frame([&] {
        ImGui::SetCursorPos(ImVec2(10, 10));
        ImGui::Button("target", ImVec2(80, 30));
        kui_item_tooltip(c.help, c.refusal);
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        // ImGui keeps a tooltip's window after it was last shown, so finding it by name is not
        // enough; it must also have been active in this very frame.
        shown = tip && tip->LastFrameActive == ImGui::GetFrameCount();
      });
    };
    d();
    const ImRect* box = item_box("target");
    ASSERT_NE(box, nullptr);
    mouse(box->GetCenter().x, box->GetCenter().y);
    // Hovering needs more than one frame to take effect; only the last frame's value of shown is
    // compared.
    for (int i = 0; i < 3; ++i) d();
    EXPECT_EQ(shown, c.tip) << (c.help ? c.help : "(null)") << " / " << (c.refusal ? c.refusal : "(null)");
    // Moves the pointer away and draws once more, so that the next case does not begin with the
    // button already hovered.
    mouse(-100, -100);
    d();
  }
}

class DrawKitTest : public Harness {};

TEST_F(DrawKitTest, PicturesFitTheirBoxes) {
  struct Fit {
    int w, h;
    // The smaller of the two ratios is the scale, and it may enlarge: 400x300 in 200x200 takes
    // min(0.5, 0.67) and gives 200x150, while in 1000x600 it takes min(2.5, 2) and gives 800x600.
    float box_w, box_h, out_w, out_h;
  } fits[] = {{400, 300, 200, 200, 200, 150}, {400, 300, 1000, 600, 800, 600}};
  for (const Fit& f : fits) {
    LauncherTexture t{7, f.w, f.h};
    frame([&] {
      kui_texture_draw_fit(t, f.box_w, f.box_h);
      EXPECT_NEAR(ImGui::GetItemRectSize().x, f.out_w, 0.01f);
      EXPECT_NEAR(ImGui::GetItemRectSize().y, f.out_h, 0.01f);
    });
  }
  // A texture without a name counts as absent: the whole box is reserved, the placeholder drawn.
  LauncherTexture absent{0, 400, 300};
  frame([&] {
    kui_texture_draw_fit(absent, 200, 200);
    EXPECT_NEAR(ImGui::GetItemRectSize().x, 200, 0.01f);
    float x0 = ImGui::GetCursorPosX();
    // The framed call takes the height before the width. Here the placeholder does not fill the
    // box: it is 216 wide, centred in 400, so it starts 92 from the cursor.
    kui_texture_draw_framed(absent, 300, 400);
    EXPECT_NEAR(ImGui::GetItemRectSize().x, 216, 0.01f);
    EXPECT_NEAR(ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x - x0, (400 - 216) / 2.0f, 0.01f);
  });
  struct Framed {
    float box_h, box_w, w, h, offset;
  } framed[] = {{300, 200, 200, 133.333f, 0}, {300, 600, 450, 300, 75}};
  LauncherTexture cover{9, 600, 400};
  for (const Framed& f : framed) {
    frame([&] {
      float x0 = ImGui::GetCursorScreenPos().x;
      kui_texture_draw_framed(cover, f.box_h, f.box_w);
      EXPECT_NEAR(ImGui::GetItemRectSize().x, f.w, 0.01f);
      EXPECT_NEAR(ImGui::GetItemRectSize().y, f.h, 0.01f);
      EXPECT_NEAR(ImGui::GetItemRectMin().x - x0, f.offset, 0.01f);
    });
  }
  // Centred pictures never move left of the cursor.
  frame([&] {
    float x0 = ImGui::GetCursorScreenPos().x;
    // Centring 600 in 100 would give an offset of -250, which is held at 0.
    kui_texture_draw_centered(cover, 600, 400, 100);
    EXPECT_NEAR(ImGui::GetItemRectMin().x, x0, 0.01f);
  });
}

TEST_F(DrawKitTest, SoftShadowRingsGrowFaintOutwards) {
  plain_geometry();
  frame([] {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    int first = dl->VtxBuffer.Size;
    const float white[4] = {1, 1, 1, 1};
    kui_draw_soft_shadow(dl, white, 6, ImVec2(100, 100), ImVec2(200, 150), 0, 1);
    // Six rings, outermost first: ring k grown by 2k at alpha factor (7 - k) / 60.
    std::map<uint32_t, float> left_by_alpha;
    // Starts at the first new vertex and keeps the leftmost x per alpha value, since the alpha
    // tells the rings apart. Ring 2, for example, has 5 / 60 * 255 = 21.25, stored as 21, and its
    // left edge at 100 - 4 = 96.
    for (int v = first; v < dl->VtxBuffer.Size; ++v) {
      uint32_t a = dl->VtxBuffer[v].col >> IM_COL32_A_SHIFT;
      auto it = left_by_alpha.find(a);
      float x = dl->VtxBuffer[v].pos.x;
      if (it == left_by_alpha.end() || x < it->second) left_by_alpha[a] = x;
    }
    // Any other alpha, such as the transparent fringe of an anti-aliased edge, would add a seventh
    // key and fail here.
    ASSERT_EQ(left_by_alpha.size(), 6u);
    for (int k = 1; k <= 6; ++k) {
      uint32_t a = static_cast<uint32_t>((7 - k) / 60.0f * 255 + 0.5f);
      ASSERT_TRUE(left_by_alpha.count(a)) << k;
      EXPECT_NEAR(left_by_alpha[a], 100 - 2 * k, 0.01f) << k;
    }
    int before = dl->VtxBuffer.Size;
    kui_draw_soft_shadow(dl, white, 0, ImVec2(0, 0), ImVec2(1, 1), 0, 1);
    EXPECT_EQ(dl->VtxBuffer.Size, before);
  });
}

TEST_F(DrawKitTest, PrimaryButtonAnswersOnlyWhenEnabled) {
  for (bool enabled : {true, false}) {
    bool clicked = false;
    auto draw = [&] {
      ImGui::SetCursorPos(ImVec2(20, 20));
      // The button comes first in the expression so that it is drawn in the later frames too; with
      // clicked on the left, the short circuit would skip it after a click.
      clicked = kui_primary_button("##play", "PLAY", enabled, true, ImVec2(210, 44)) || clicked;
    };
    frame(draw);
    mouse(60, 40);
    frame(draw);
    // Hover, press and release get a frame each, because ImGui compares the mouse state between
    // frames and a plain button answers on the release.
    press(true);
    frame(draw);
    press(false);
    frame(draw);
    EXPECT_EQ(clicked, enabled);
  }
}

// The button that has the focus wears the ring, also when a mouse click gave
// it the focus and no keyboard or gamepad navigation is showing.
TEST_F(DrawKitTest, PrimaryButtonRingsWhileFocused) {
  const ImRect area(0, 0, 300, 120);
  auto draw = [&] {
    frame([&] {
      ImGui::SetCursorPos(ImVec2(20, 20));
      kui_primary_button("##play", "PLAY", true, true, ImVec2(210, 44));
    });
  };
  ImRect ring;
  draw();
  EXPECT_FALSE(shape_box(kui_color_u32(theme_.focus_ring), area, &ring));
  click_at(ImVec2(60, 40), draw);
  ASSERT_EQ(GImGui->NavId, item_id("harness", "##play"));
  // With navigation highlighting off, the ring found next can only come from the button's own
  // focus.
  ASSERT_FALSE(ImGui::GetIO().NavVisible);
  ASSERT_TRUE(shape_box(kui_color_u32(theme_.focus_ring), area, &ring));
  // The button spans 20 to 230, so the ring must lie outside it on both sides.
  EXPECT_LT(ring.Min.x, 20.0f);
  EXPECT_GT(ring.Max.x, 230.0f);
}

TEST_F(DrawKitTest, ToastIsCutAndExpires) {
  std::string long_text(250, 'x');
  frame([&] { kui_toast_show(long_text.c_str()); });
  // The text is copied into a fixed buffer and cut at 199 characters, not refused.
  EXPECT_EQ(strlen(kui_toast_text), 199u);
  auto draw_count = [&] {
    int n = 0;
    frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      int before = dl->VtxBuffer.Size;
      kui_draw_toast(theme_, ImVec2(0, 0), ImVec2(300, 300), 0, 300);
      // The toast adds to the window's draw list, so the growth in vertices shows whether anything
      // was drawn.
      n = dl->VtxBuffer.Size - before;
    });
    return n;
  };
  EXPECT_GT(draw_count(), 0);
  ImGui::GetIO().DeltaTime = 8.1f;
  // One long frame carries the clock past the toast's time. Its count is ignored; only the frame
  // after it must draw nothing.
  draw_count();
  EXPECT_EQ(draw_count(), 0);
  ImGui::GetIO().DeltaTime = 1.0f / 60;
}

}  // namespace
