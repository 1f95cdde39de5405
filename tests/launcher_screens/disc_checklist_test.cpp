// The disc checklist's headline, rows and serial notice.
#include "kestrel-ui/screens/disc_checklist.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <algorithm>

using screens_test::Harness;
using screens_test::make_model;

namespace {

class DiscChecklistTest : public Harness {};

TEST_F(DiscChecklistTest, HeadlineRowsAndNotice) {
  auto m = make_model(nullptr, nullptr, false);
  struct Case {
    bool chosen;
    uint32_t state;
    const char* headline;
  } cases[] = {{false, 1, "No disc selected"},       {true, 1, "Disc verified"},
               {true, 2, "Disc verified (warnings)"}, {true, 3, "Disc verification failed"},
               {true, 0, "Disc not recognized"}};
  for (const Case& c : cases) {
    m->image_selected = c.chosen;
    m->disc_id_state = c.state;
    EXPECT_STREQ(kui_disc_headline(m.get()), c.headline);
  }
  m->image_selected = false;
  frame([&] { draw_disc_checklist(m.get(), theme_, true, false, 500); });
  EXPECT_TRUE(logged("Serial") && logged("ISO header") && logged("SBI File"));
  EXPECT_FALSE(logged("Disc Selection"));  // one disc: no chooser
  // The region-only checklist has exactly two rows.
  KuiPlatformRow row = *m->row;
  row.disc_checklist = 1;
  m->row = &row;
  m->image_selected = true;
  m->iso_ok = true;
  strcpy(m->region, "NTSC-U");
  frame([&] { draw_disc_checklist(m.get(), theme_, false, false, 500); });
  EXPECT_TRUE(logged("Region") && logged("NTSC-U") && logged("Matches"));
  EXPECT_FALSE(logged("Serial"));
  // A serial failure is announced for scrolling on the two frames after it changes.
  m->row = &row;
  row.disc_checklist = 0;
  m->serial_state = 2;
  strcpy(m->serial, "SLUS-00001");
  strcpy(m->serial_needed, "SLUS-00002");
  int due = 0;
  for (int i = 0; i < 4; ++i) {
    kui_disc_notice_scroll.pending = false;
    frame([&] { draw_disc_checklist(m.get(), theme_, false, true, 500); });
    due += kui_disc_notice_scroll.pending;
  }
  EXPECT_EQ(due, 2);
  EXPECT_TRUE(logged("This disc is SLUS-00001. This build needs SLUS-00002."));
}

// With no image chosen the headline shows the "none" picture; a headline
// wider than its room is still centred on it, overhanging both sides.
TEST_F(DiscChecklistTest, HeadlinePictureAndCentring) {
  auto m = make_model(nullptr, nullptr, false);
  m->image_selected = false;
  LauncherTexture saved[4];
  std::copy(kui_verdict_textures, kui_verdict_textures + 4, saved);
  for (int i = 0; i < 4; ++i) kui_verdict_textures[i] = {static_cast<uint32_t>(700 + i), 32, 32};
  auto drawn_picture = [&] {
    uint32_t found = 0;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawCmd& c : data->CmdLists[l]->CmdBuffer)
        if (c.TexRef._TexData == nullptr && c.TexRef._TexID >= 700 && c.TexRef._TexID < 704)
          found = static_cast<uint32_t>(c.TexRef._TexID);
    return found;
  };
  frame([&] { draw_disc_checklist(m.get(), theme_, false, false, 500); });
  EXPECT_EQ(drawn_picture(), 703u);  // verdict_none
  m->image_selected = true;
  m->disc_id_state = 3;
  frame([&] { draw_disc_checklist(m.get(), theme_, false, false, 500); });
  EXPECT_EQ(drawn_picture(), 702u);  // verdict_bad
  m->image_selected = false;
  float x0 = 0, icon = 0, text_w = 0;
  frame([&] {
    ImGui::SetCursorPosX(300);
    x0 = ImGui::GetCursorScreenPos().x;
    icon = 1.35f * ImGui::GetFontSize();
    text_w = ImGui::CalcTextSize("No disc selected").x;
    draw_disc_checklist(m.get(), theme_, false, false, 10);
  });
  ImRect box;
  ASSERT_TRUE(text_box("No disc selected", &box));
  float start = x0 + (10 - (icon + 6 + text_w)) / 2;
  EXPECT_NEAR(box.Min.x, start + icon + 6, 2.0f);
  std::copy(saved, saved + 4, kui_verdict_textures);
}

// While netplay is on, the tracks row shows the count; a dash stands in for a
// count that is not positive only when the netplay identity note is set.
TEST_F(DiscChecklistTest, TracksRowShowsTheCountOrADashForANotedDisc) {
  auto m = make_model(nullptr, nullptr, false);
  m->image_selected = true;
  m->netplay_on = true;
  struct Case {
    int32_t count;
    const char* note;
    const char* shown;
  } cases[] = {{3, "", "3"}, {3, "Tracks differ from the host's", "3"}, {0, "", "0"},
               {0, "Tracks differ from the host's", "\xE2\x80\x94"}};
  for (const Case& c : cases) {
    m->track_count = c.count;
    strcpy(m->netplay_note, c.note);
    frame([&] { draw_disc_checklist(m.get(), theme_, false, false, 500); });
    const std::string row = std::string("Tracks | ") + c.shown + " |";
    EXPECT_TRUE(logged(row)) << c.count << " '" << c.note << "'";
  }
  m->netplay_on = false;
  frame([&] { draw_disc_checklist(m.get(), theme_, false, false, 500); });
  EXPECT_FALSE(logged("Tracks"));
}

}  // namespace
