// The disc checklist's headline, rows and serial notice.
#include "kestrel-ui/screens/disc_checklist.h"
#include "fake_services.h"
#include "screens_harness.h"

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

}  // namespace
