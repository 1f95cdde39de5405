// Presentation rectangle, pacing clock and hi-res composition.
#include <gtest/gtest.h>

#include <vector>

#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/video/picture_geometry.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"

// Here the output's height is the limit, so the width follows from it and the spare columns are
// halved. Aspect 1 gives 720 * 256 / 224 = 822.86, rounded to 823, and x = (1280 - 823) / 2 =
// 228.5, cut to 228. A picture of zero units has no shape to keep and takes the whole output.
TEST(PresentRect, AspectTable) {
  struct Case {
    int units, h, ow, oh, aspect;
    bool ignore;
    DesktopRect want;
  } cases[] = {
      {256, 224, 1280, 720, 0, false, {160, 0, 960, 720}},
      {256, 224, 1280, 720, 1, false, {228, 0, 823, 720}},
      {256, 224, 1280, 720, 2, false, {280, 0, 720, 720}},
      {256, 224, 1280, 720, 7, false, {160, 0, 960, 720}},  // above 2 means 4:3
      {256, 224, 1029, 896, 1, false, {0, 0, 1029, 896}},   // spare 5 <= ceil(1029 / 256)
      {256, 224, 1280, 720, 0, true, {0, 0, 1280, 720}},
      {256, 448, 1280, 720, 1, false, {434, 0, 411, 720}},  // 448 lines in 256 units
      {0, 224, 640, 480, 0, false, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    DesktopRect r;
    present_dest_rect(c.units, c.h, c.ow, c.oh, c.aspect, c.ignore, &r);
    EXPECT_EQ(r.x, c.want.x) << c.ow << "x" << c.oh << " aspect " << c.aspect;
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(Pacing, DisplayAt120HzPresentsTwicePerField) {
  PacingClock c;
  pacing_reset(&c, 10.0, 60.1, 120.0);
  EXPECT_TRUE(pacing_present_due(&c, 10.0));
  // Advancing moves the deadline one display period on from 10.0; the field deadline below runs
  // separately on the 60.1 Hz period.
  pacing_present_advance(&c, 10.0);
  EXPECT_DOUBLE_EQ(c.next_present, 10.0 + 1.0 / 120);
  pacing_field_tick(&c, false, 10.0, 10.001, 1);
  EXPECT_DOUBLE_EQ(c.next_field, 10.0 + 1.0 / 60.1);
  double mid = 10.0 + 1.0 / 120;
  // The midpoint is 1/120 s into a field of 1/60.1 s, about half way, so the blend must lie
  // strictly between the two fields.
  double a = pacing_blend_alpha(&c, mid);
  EXPECT_GT(a, 0.0);
  EXPECT_LT(a, 1.0);
  // A late presentation skips whole periods.
  pacing_present_advance(&c, 10.0 + 3.5 / 120);
  // The deadline was 10 + 1/120 and the time is 3.5 periods in, so the slots at 2/120 and 3/120
  // are lost and the next is 4/120, still on the original grid.
  EXPECT_EQ(c.skipped_periods, 2u);
  EXPECT_DOUBLE_EQ(c.next_present, 10.0 + 4.0 / 120);
}

TEST(Pacing, LateFieldResynchronisesUnlessKept) {
  PacingClock c;
  // Rates of zero or below are replaced by the defaults checked next.
  pacing_reset(&c, 0.0, 0.0, -1.0);
  EXPECT_DOUBLE_EQ(c.simulation_hz, 60.098811862);
  EXPECT_DOUBLE_EQ(c.display_hz, 60.0);
  // The field was due near 0 but starts at 5.0. Without the keep flag the backlog is dropped and
  // the next deadline counts from 5.0, not from the later 5.5.
  pacing_field_tick(&c, false, 5.0, 5.5, 1);
  EXPECT_DOUBLE_EQ(c.next_field, 5.0 + 1 / 60.098811862);
  pacing_reset(&c, 0.0, 60.0, 60.0);
  // With the keep flag the old schedule stands: two fields from 0 give 2/60, although the time is
  // already past 5. The tick counter rises by one per call, not per field.
  pacing_field_tick(&c, true, 5.0, 5.5, 2);
  EXPECT_DOUBLE_EQ(c.next_field, 2 / 60.0);
  EXPECT_EQ(c.field_ticks, 1u);
  EXPECT_TRUE(refresh_rate_is_standard(144));
  EXPECT_FALSE(refresh_rate_is_standard(59.94));
  EXPECT_EQ(refresh_rate_normalise(144, 143.9), 144);
  // A measured rate of 0.5 is unusable and gives 60, while 500 is held to 360.
  EXPECT_EQ(refresh_rate_normalise(0, 0.5), 60);
  EXPECT_EQ(refresh_rate_normalise(75, 500), 360);
}

TEST(Hires, InterleavesSubAndMainScreens) {
  std::vector<uint32_t> main(256 * 2), sub(256 * 2), out(512 * 2, 0xDEAD);
  for (int i = 0; i < 512; i++) {
    main[i] = 0x100000 + i;
    sub[i] = 0x200000 + i;
  }
  uint8_t flags[240] = {};
  flags[2] = 1;  // picture line 2 (the second row) is hi-res
  PpuPictureSet set = {main.data(), sub.data(), flags, 1024, 1024, 256, 2};
  ASSERT_TRUE(hires_compose_from(&set, 256, 2, out.data(), 2048));
  // Row 0 is not flagged, so each main pixel is doubled. In row 1 each pair is the sub pixel
  // first, then the main one.
  EXPECT_EQ(out[0], main[0]);
  EXPECT_EQ(out[1], main[0]);
  EXPECT_EQ(out[512], sub[256]);
  EXPECT_EQ(out[513], main[256]);
  EXPECT_EQ(out[514], sub[257]);
  // Averaging a plain doubled row returns the colours.
  std::vector<uint32_t> avg(256 * 2);
  hires_average(out.data(), 2048, 256, 2, avg.data(), 1024);
  EXPECT_EQ(avg[5], main[5] & 0xFFFFFF);
  // A row of 512 pixels needs 2048 bytes, so a pitch one byte short is refused, as is a set
  // without line flags.
  EXPECT_FALSE(hires_compose_from(&set, 256, 2, out.data(), 2047));
  set.line_flags = nullptr;
  EXPECT_FALSE(hires_compose_from(&set, 256, 2, out.data(), 2048));
}

// The title's window-size hook is given the presenter's output size and may
// change the picture size; it is asked again at each picture hand-off, and a
// size that stays the same keeps the frame buffer (and the field's picture).
namespace {
// The call counter is not reset between tests, so a test compares it with a value it saved.
int g_out_w = 800, g_out_h = 600, g_hook_calls = 0, g_seen_w = 0, g_seen_h = 0;
bool fake_output_size(int* w, int* h) {
  *w = g_out_w;
  *h = g_out_h;
  return true;
}
void fake_begin(int, int, void** px, int* pitch) {
  *px = nullptr;
  *pitch = 0;
}
void fake_end() {}
const RendererOps kSized = {nullptr, nullptr, fake_output_size, fake_begin, fake_end, nullptr};
// The picture widens only when the output is wider than 4:3: 1280 * 3 = 3840 exceeds 720 * 4 =
// 2880, but 640 * 3 equals 480 * 4, which leaves the width as passed in.
void wider_for_wide_windows(int out_w, int out_h, int* w, int*) {
  g_hook_calls++;
  g_seen_w = out_w;
  g_seen_h = out_h;
  if (out_w * 3 > out_h * 4) *w = 320;
}
// A title whose picture widens with the window.
DesktopDescriptor widening_title() {
  DesktopDescriptor d{};
  d.display_name = "Geometry";
  d.wide_picture = 1;
  d.on_window_size = wider_for_wide_windows;
  return d;
}
}  // namespace

TEST(PictureGeometry, WindowSizeHookSeesTheOutputAndResizesThePicture) {
  // The host keeps a pointer to this local descriptor, so the saved one must be put back before
  // the test returns.
  DesktopDescriptor d = widening_title();
  const DesktopDescriptor* saved = g_desktop.d;
  g_desktop.d = &d;
  presenter_set_current(&kSized);
  g_out_w = 1280, g_out_h = 720;
  apply_picture_geometry();
  EXPECT_EQ(g_seen_w, 1280);
  EXPECT_EQ(g_seen_h, 720);
  EXPECT_EQ(g_desktop.pic_w, 320);
  // The 64 extra columns are split evenly: (320 - 256) / 2 = 32 on each side.
  EXPECT_EQ(g_desktop.margin, 32);
  // A marker pixel: it would be lost if the next hand-off rebuilt the buffer for an unchanged
  // size.
  g_desktop.frame_buffer[5] = 0x123456u;
  const int calls = g_hook_calls;
  picture_handoff(1);
  EXPECT_EQ(g_hook_calls, calls + 1) << "asked at the hand-off";
  EXPECT_EQ(g_desktop.frame_buffer[5], 0x123456u) << "same size: the picture stays";
  g_out_w = 640, g_out_h = 480;
  picture_handoff(2);
  EXPECT_EQ(g_desktop.pic_w, 256);
  EXPECT_EQ(g_desktop.margin, 0);
  presenter_set_current(nullptr);
  g_desktop.d = saved;
}

// A machine reset keeps the PPU's buffers but forgets its extra columns: the
// next hand-off gives them back.
TEST(PictureGeometry, AResetMachineGetsItsWidescreenColumnsBack) {
  DesktopDescriptor d = widening_title();
  const DesktopDescriptor* saved = g_desktop.d;
  Snes* const saved_snes = g_snes;
  g_desktop.d = &d;
  Snes* snes = snes_new(g_ram);
  ASSERT_NE(snes, nullptr);
  g_snes = snes;
  presenter_set_current(&kSized);
  g_out_w = 1280, g_out_h = 720;
  apply_picture_geometry();
  ASSERT_EQ(g_desktop.margin, 32);
  EXPECT_EQ(snes->ppu->ws.configured, 32);
  ppu_reset(snes->ppu);
  EXPECT_EQ(snes->ppu->ws.configured, 0);
  picture_handoff(1);
  EXPECT_EQ(snes->ppu->ws.configured, 32);
  presenter_set_current(nullptr);
  // The global machine pointer is restored before the free, so it does not point at a freed
  // machine.
  g_snes = saved_snes;
  snes_free(snes);
  g_desktop.d = saved;
}
