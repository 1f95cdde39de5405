// The saves library's software pictures as the host draws them: golden hashes
// of the SAVE STATES menu and the rewind filmstrip with the host's canvas, and
// present_menu_overlay read back from the OpenGL presenter on a private X
// server against its CPU composition.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../desktop/desktop_test_util.h"
#include "bmp_file.h"
#include "gl_window.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/osd/overlay_canvas.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/video/enhanced_picture.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/saves/state_slots.h"
#include "support/rom_image.h"

namespace {

uint64_t fnv1a64(const uint32_t* px, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(px);
  for (size_t i = 0; i < n * 4; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

void write_file(const std::string& path, size_t bytes, time_t mtime) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::string data(bytes, 'x');
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  struct utimbuf t = {mtime, mtime};
  utime(path.c_str(), &t);
}

class SavesPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    save_paths_reset();
    ASSERT_TRUE(save_set_application_folder("saves"));
    install_saves_host();
    keybinds_reset_player(1);  // the keys keybinds.ini gives player 1 by default
    g_config.Source[0] = 1;
    state_menu_reset();
    state_slots_reset();
    save_make_folders();
    // Slot 01 saved with a thumbnail, slot 02 empty, slot 03 saved without one.
    write_file("saves/save0.sav", 3000, 1700000000);
    write_file("saves/save2.sav", 10, 1600000000);
    std::vector<uint32_t> thumb(SLOT_THUMB_PIXELS);
    for (int y = 0; y < SLOT_THUMB_H; ++y)
      for (int x = 0; x < SLOT_THUMB_W; ++x) thumb[y * SLOT_THUMB_W + x] = 0xFF000000u | (x * 2) << 16 | (y * 2) << 8 | 0x40;
    ASSERT_TRUE(slot_thumbnail_write(0, thumb.data()));
  }
  void TearDown() override {
    state_menu_reset();
    state_slots_reset();
    saves_set_host(nullptr);
    save_paths_reset();
    if (chdir("/") != 0) {
    }
  }
  // A machine over the idle ROM with the host's picture geometry of a title
  // without a descriptor; put back by end_plain_machine.
  void boot_plain_machine() {
    const std::vector<uint8_t> rom = testsupport::idle_lorom();
    game_info_bind(frame_driver_game_info("picturetest"));
    ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
    saved_d_ = g_desktop.d;
    g_desktop.d = nullptr;
    apply_picture_geometry();
  }
  // The same machine with a field whose line 5 is a hi-res line.
  void boot_machine_with_a_hires_field() {
    ASSERT_NO_FATAL_FAILURE(boot_plain_machine());
    Ppu* ppu = g_snes->ppu;
    memset(ppu->hires_marks, 0, sizeof ppu->hires_marks);
    ppu->hires_marks[5] = 1;
    ppu->hires_any = true;
  }
  void end_plain_machine() {
    g_desktop.d = saved_d_;
    machine_destroy();
    game_info_bind(nullptr);
  }
  desktoptest::TempDir dir_;
  const DesktopDescriptor* saved_d_ = nullptr;
};

TEST_F(SavesPictures, SaveStatesMenuGolden) {
  ASSERT_TRUE(state_menu_open(0));
  const uint32_t* px;
  int w, h;
  ASSERT_TRUE(state_menu_picture(&px, &w, &h));
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 448);
  // Checked by eye: the header, rows SLOT 01 (the gradient thumbnail, 2023-11-14
  // 22:13, selected), SLOT 02 (NEW, NEW SLOT) and SLOT 03 (SAVED, 2020-09-13
  // 12:26), the footer badges and the key hint.
  EXPECT_EQ(fnv1a64(px, (size_t)w * h), 0xd5bb5e1862e257aull) << std::hex << fnv1a64(px, (size_t)w * h);
  state_menu_key_input('=', 0);
  state_menu_status("SAVED SLOT %02d", 11);
  ASSERT_TRUE(state_menu_picture(&px, &w, &h));
  // Rows SLOT 11, SLOT 12 (selected) and QUICK, the status line.
  EXPECT_EQ(fnv1a64(px, (size_t)w * h), 0x31401d43bce2b6eaull) << std::hex << fnv1a64(px, (size_t)w * h);
}

// The keyboard line is the same text whatever keys player 1 has bound to the
// pad's buttons, and whether player 1 plays on the keyboard or a gamepad.
TEST_F(SavesPictures, KeyLineStaysTheSameWhateverTheBindings) {
  struct Case {
    int button, key;  // keybinds.ini button index and scancode set before opening (-1: none)
    int source;       // player 1's input source
  } cases[] = {
      {-1, 0, 1},   // the default keys
      {0, 14, 1},   // A on K
      {2, 0, 1},    // X unbound
      {8, 26, 1},   // Up on W
      {-1, 0, 2},   // player 1 on a gamepad
  };
  const char* line = "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK";
  for (const Case& c : cases) {
    if (c.button >= 0) keybinds_set(1, c.button, c.key);
    g_config.Source[0] = c.source;
    ASSERT_TRUE(state_menu_open(0));
    const uint32_t* px;
    int w, h;
    ASSERT_TRUE(state_menu_picture(&px, &w, &h));
    std::vector<uint32_t> want((size_t)w * 8, 0xff171b25u);
    canvas_draw_text(want.data(), w, 8, 20, 0, line, 0xffb8bdc8u, 1);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), px + (size_t)422 * w))
        << "button " << c.button << " key " << c.key << " source " << c.source;
    state_menu_close();
  }
  g_config.Source[0] = 1;
}

TEST_F(SavesPictures, RewindFilmstripGolden) {
  const std::vector<uint8_t> rom = testsupport::idle_lorom();
  game_info_bind(frame_driver_game_info("picturetest"));
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  frame_driver_reset();
  unsetenv("LUMENFORGE_REWIND");
  unsetenv("LUMENFORGE_REWIND_DEPTH");
  unsetenv("LUMENFORGE_REWIND_INTERVAL");
  rewind_free();
  snes_rewind_init();
  std::vector<uint32_t> pic(256 * 224);
  for (int pass = 0; pass < 6 * 8; ++pass) {
    machine_run_frame(0);
    for (size_t i = 0; i < pic.size(); ++i) pic[i] = (uint32_t)(pass * 5) << 16 | (uint32_t)(i % 256) << 8 | (i / 256);
    rewind_capture_thumbnail(pic.data(), 256, 224);
    rewind_tick();
  }
  ASSERT_EQ(rewind_count(), 8);
  ASSERT_TRUE(rewind_menu_open());
  rewind_menu_step(-1);
  rewind_menu_step(-1);
  const uint32_t* px;
  int w, h;
  ASSERT_TRUE(rewind_menu_picture(&px, &w, &h));
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 176);
  // Checked by eye: REWIND, -0.2S, the bar, six tiles (the third from the right
  // framed in white), SELECT and BACK.
  EXPECT_EQ(fnv1a64(px, (size_t)w * h), 0x68e22d40e7c11f57ull) << std::hex << fnv1a64(px, (size_t)w * h);
  rewind_menu_cancel();
  rewind_free();
  machine_destroy();
  game_info_bind(nullptr);
}

// The title's present hook for the capture: it draws the PPU's picture with
// every channel inverted and notes the blend factor it was given (declining
// while g_hook_declines is set).
float g_hook_alpha = 0;
bool g_hook_declines = false;
int inverting_hook(uint32_t* target, int pitch, const uint32_t* picture, int width, int height, float alpha) {
  g_hook_alpha = alpha;
  if (g_hook_declines) return 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ((uint32_t*)((uint8_t*)target + (size_t)y * pitch))[x] = picture[(size_t)y * width + x] ^ 0x00FFFFFFu;
  return 1;
}

// The thumbnails' picture: the title's present hook drawing the PPU's main
// picture (nothing without the hook or when it declines; never the presented
// picture, which may be blended), or for a field with hi-res lines each pixel
// pair of the 512-wide composition averaged (the sub screen's pixel and the
// main screen's on a hi-res line, the main screen's twice on another), with
// alpha 0.
TEST_F(SavesPictures, PictureForCaptureAveragesHiresFields) {
  ASSERT_NO_FATAL_FAILURE(boot_plain_machine());
  ASSERT_EQ(g_desktop.pic_w, 256);
  ASSERT_EQ(g_desktop.pic_h, 224);
  for (size_t i = 0; i < g_desktop.last_picture.size(); ++i) g_desktop.last_picture[i] = 0xFF000000u | (uint32_t)i;
  for (size_t i = 0; i < (size_t)256 * 224; ++i) g_desktop.frame_buffer[i] = 0xFF000000u | (uint32_t)(i * 7);
  std::vector<uint32_t> out(256 * 224);
  int w = 0, h = 0;
  EXPECT_EQ(picture_for_capture(out.data(), 256 * 224, &w, &h), 0) << "no present hook";
  DesktopDescriptor d{};
  d.present_hook = inverting_hook;
  g_desktop.d = &d;
  g_hook_declines = true;
  EXPECT_EQ(picture_for_capture(out.data(), 256 * 224, &w, &h), 0) << "the hook draws nothing";
  g_hook_declines = false;
  EXPECT_EQ(picture_for_capture(out.data(), 256 * 224 - 1, &w, &h), 0) << "too small";
  g_desktop.present_alpha = 0.5f;
  ASSERT_EQ(picture_for_capture(out.data(), 256 * 224, &w, &h), 1);
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 224);
  EXPECT_EQ(g_hook_alpha, 1.0f);
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out[i], g_desktop.frame_buffer[i] ^ 0x00FFFFFFu) << "the hook's drawing of the PPU picture, pixel " << i;
  g_desktop.d = nullptr;
  // Picture line y is PPU line y + 1; lines 1 and 3 are hi-res.
  Ppu* ppu = g_snes->ppu;
  memset(ppu->hires_marks, 0, sizeof ppu->hires_marks);
  ppu->hires_marks[1] = ppu->hires_marks[3] = 1;
  ppu->hires_any = true;
  const struct {
    uint32_t main, sub, want;
  } pairs[] = {{0xFF000000u, 0xFF000000u, 0x000000u}, {0xFFFFFFFFu, 0xFF000000u, 0x7F7F7Fu},
               {0xFF010101u, 0xFF010101u, 0x010101u}, {0xFF030507u, 0xFF010101u, 0x020304u},
               {0xFF808080u, 0xFF7F7F7Fu, 0x7F7F7Fu}, {0x00FE02FFu, 0xFF02FE01u, 0x808080u}};
  const int n = (int)(sizeof pairs / sizeof pairs[0]);
  for (int y = 0; y < 224; ++y)
    for (int x = 0; x < 256; ++x) {
      g_desktop.frame_buffer[(size_t)y * 256 + x] = pairs[x % n].main;
      g_desktop.hires_sub[(size_t)y * 256 + x] = pairs[x % n].sub;
    }
  ASSERT_EQ(picture_for_capture(out.data(), 256 * 224, &w, &h), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 256; ++x) {
      const auto& p = pairs[x % n];
      const bool hires_line = y == 0 || y == 2;
      const uint32_t want = hires_line ? p.want : p.main & 0xFFFFFFu;
      ASSERT_EQ(out[(size_t)y * 256 + x], want) << "line " << y << " pixel " << x;
    }
  ppu->hires_any = false;
  end_plain_machine();
}

// The title's own picture of a field (the game operations' present-picture
// slot): offered the PPU's field centred in the presented size, and when it
// takes the field, it is what the host shows and what the slot thumbnail and
// picture_for_capture get; a declined offer, a hi-res field or a title without
// the operation leave the host's pictures.
struct OfferSeen {
  int calls = 0;
  FieldPictureRecord record{};
  std::vector<uint32_t> offered;
  int answer = 1;
} g_offer;
int take_field(const void* r) {
  const FieldPictureRecord& rec = *static_cast<const FieldPictureRecord*>(r);
  g_offer.calls++;
  g_offer.record = rec;
  g_offer.offered.assign(rec.pixels, rec.pixels + (size_t)rec.width * rec.height);
  for (size_t i = 0; i < g_offer.offered.size(); ++i) rec.pixels[i] ^= 0x00FFFFFFu;  // its own picture
  return g_offer.answer;
}

TEST_F(SavesPictures, EnhancedFieldPictureFeedsCaptureAndThumbnails) {
  const std::vector<uint8_t> rom = testsupport::idle_lorom();
  GameInfo gi = *frame_driver_game_info("picturetest");
  gi.present_picture = take_field;
  gi.on_field_done = nullptr;  // the hand-off finishes the field first: the picture stays the test's
  game_info_bind(&gi);
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  const DesktopDescriptor* saved = g_desktop.d;
  g_desktop.d = nullptr;
  apply_picture_geometry();
  ASSERT_EQ(g_desktop.pic_w, 256);
  ASSERT_EQ(g_desktop.margin, 0);
  Ppu* ppu = g_snes->ppu;
  enum Want { ENHANCED, PRESENTED, AVERAGED };
  struct Case {
    const char* what;
    bool has_operation;
    int answer;
    bool hires;
    int calls;
    Want want;
  } const cases[] = {
      {"the title takes the field", true, 1, false, 1, ENHANCED},
      {"the title declines", true, 0, false, 1, PRESENTED},
      {"an answer other than 1", true, 2, false, 1, PRESENTED},
      {"a hi-res field is not offered", true, 1, true, 0, AVERAGED},
      {"no present-picture operation", false, 1, false, 0, PRESENTED},
  };
  std::vector<uint32_t> ppu_picture(256 * 224);
  for (size_t i = 0; i < ppu_picture.size(); ++i) ppu_picture[i] = 0xFF000000u | (uint32_t)(i * 2654435761u) >> 8;
  for (const Case& c : cases) {
    gi.present_picture = c.has_operation ? take_field : nullptr;
    g_offer = OfferSeen{};
    g_offer.answer = c.answer;
    std::fill(g_desktop.frame_buffer.begin(), g_desktop.frame_buffer.end(), 0u);
    for (int y = 0; y < 224; ++y)
      memcpy(&g_desktop.frame_buffer[(size_t)y * 256], &ppu_picture[(size_t)y * 256], 256 * 4);
    // The presented picture (maybe blended) is no thumbnail.
    std::fill(g_desktop.last_picture.begin(), g_desktop.last_picture.end(), 0xFF123456u);
    memset(ppu->hires_marks, 0, sizeof ppu->hires_marks);
    ppu->hires_any = c.hires;
    if (c.hires) memcpy(g_desktop.hires_sub.data(), ppu_picture.data(), 256 * 224 * 4);
    picture_handoff(7);
    EXPECT_EQ(g_offer.calls, c.calls) << c.what;
    if (c.calls) {
      EXPECT_EQ(g_offer.record.width, 256u) << c.what;
      EXPECT_EQ(g_offer.record.height, 224u) << c.what;
      EXPECT_EQ(g_offer.record.pitch, 1024u) << c.what;
      EXPECT_EQ(g_offer.record.margin, 0) << c.what;
      EXPECT_EQ(g_offer.record.version, 1u) << c.what;
      EXPECT_EQ(g_offer.record.render_flags, ppu->render_flags) << c.what;
      EXPECT_TRUE(g_offer.offered == ppu_picture) << c.what << ": the field's picture is offered";
    }
    std::vector<uint32_t> want(256 * 224);
    for (size_t i = 0; i < want.size(); ++i)
      want[i] = c.want == ENHANCED ? ppu_picture[i] ^ 0x00FFFFFFu : c.want == AVERAGED ? ppu_picture[i] & 0xFFFFFFu : ppu_picture[i];
    std::vector<uint32_t> out(256 * 224);
    int w = 0, h = 0;
    if (c.want == PRESENTED) {
      EXPECT_EQ(picture_for_capture(out.data(), 256 * 224, &w, &h), 0) << c.what << ": no present hook";
    } else {
      ASSERT_EQ(picture_for_capture(out.data(), 256 * 224, &w, &h), 1) << c.what;
      EXPECT_TRUE(out == want) << c.what;
    }
    picture_feed();
    const SlotThumbnail* thumb = slot_thumbnail_candidate();
    ASSERT_NE(thumb, nullptr) << c.what;
    uint32_t sampled[SLOT_THUMB_PIXELS];
    thumbnail_sample(want.data(), 256, 224, sampled);
    EXPECT_EQ(memcmp(thumb->px, sampled, sizeof sampled), 0) << c.what << ": the slot thumbnail";
  }
  // The next field starts without the title's picture until it takes one, and
  // a loaded state forgets it.
  gi.present_picture = take_field;
  ppu->hires_any = false;
  g_offer = OfferSeen{};
  picture_handoff(8);
  EXPECT_TRUE(g_desktop.enhanced.ready);
  state_loaded_reset();
  EXPECT_FALSE(g_desktop.enhanced.ready);
  g_desktop.d = saved;
  machine_destroy();
  game_info_bind(nullptr);
}

// A hi-res field whose buffer cannot be had (a picture far too large for
// memory) still feeds the thumbnails: the field's own picture, with no
// averaging, and nothing thrown.
TEST_F(SavesPictures, HiresFieldWithoutItsBufferFeedsTheFieldsPicture) {
  // A system that grants any allocation would hand the terabytes out.
  if (FILE* f = fopen("/proc/sys/vm/overcommit_memory", "r")) {
    const int mode = fgetc(f);
    fclose(f);
    if (mode == '1') GTEST_SKIP() << "overcommit_memory is 1";
  }
  ASSERT_NO_FATAL_FAILURE(boot_plain_machine());
  ASSERT_EQ(g_desktop.pic_w, 256);
  Ppu* ppu = g_snes->ppu;
  std::vector<uint32_t> main(256 * 224), sub(256 * 224);
  for (size_t i = 0; i < main.size(); ++i) {
    main[i] = (uint32_t)(i * 2654435761u) >> 8;
    sub[i] = ~main[i] & 0xFFFFFFu;
  }
  std::copy(main.begin(), main.end(), g_desktop.frame_buffer.begin());
  std::copy(sub.begin(), sub.end(), g_desktop.hires_sub.begin());
  memset(ppu->hires_marks, 1, sizeof ppu->hires_marks);
  ppu->hires_any = true;
  std::vector<uint32_t>().swap(g_desktop.hires_buffer);
  g_desktop.pic_w = 0x7FFFFFF0;  // 3 x W x H pixels: terabytes
  picture_feed();
  g_desktop.pic_w = 256;
  EXPECT_TRUE(g_desktop.hires_buffer.empty());
  const SlotThumbnail* thumb = slot_thumbnail_candidate();
  ASSERT_NE(thumb, nullptr);
  uint32_t sampled[SLOT_THUMB_PIXELS];
  thumbnail_sample(main.data(), 256, 224, sampled);
  EXPECT_EQ(memcmp(thumb->px, sampled, sizeof sampled), 0) << "the field's own picture";
  end_plain_machine();
}

// The field is offered only where the execution mode allows: the picture
// path asks it, so a retired override stops the program at the first field
// even where nothing bound the game before.
TEST(PicturePath, AsksTheExecutionModeBeforeOfferingTheField) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMENFORGE_EXECUTION_MODE", "floor", 1);
        static GameInfo gi{};
        gi.present_picture = take_field;
        game_info_bind(&gi);
        g_desktop.d = nullptr;
        apply_picture_geometry();
        picture_handoff(1);
        exit(g_offer.calls == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(2), "runtime execution overrides are retired");
}

std::vector<uint32_t> g_game(256 * 224);
bool game_picture(const uint32_t** px, int* w, int* h, int* factor) {
  *factor = 1;
  *px = g_game.data();
  *w = 256;
  *h = 224;
  return true;
}

TEST_F(SavesPictures, OverlayReadBackEqualsItsCpuComposition) {
  for (size_t i = 0; i < g_game.size(); ++i) g_game[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF;
  std::string why;
  SDL_Window* window = hostav::menu_window_open("menu overlay", game_picture, &why);
  ASSERT_NE(window, nullptr) << why;
  ASSERT_TRUE(state_menu_open(0));
  const uint32_t* menu;
  int mw, mh;
  ASSERT_TRUE(state_menu_picture(&menu, &mw, &mh));
  std::vector<uint32_t> want(512 * 448);
  menu_overlay_compose(want.data(), 512 * 4, 512, 448, g_game.data(), 256, 224, menu, mw, mh);
  gl_present_request_screenshot();
  present_menu_overlay();
  std::string path = screenshot_last_path();
  ASSERT_FALSE(path.empty()) << "no screenshot written";
  hostav::Bmp bmp;
  ASSERT_TRUE(hostav::read_bmp(path, &bmp, &why)) << why;
  ASSERT_EQ(bmp.w, 512);
  ASSERT_EQ(bmp.h, 448);
  long bad = 0;
  std::string first;
  for (int y = 0; y < 448; ++y)
    for (int x = 0; x < 512; ++x) {
      uint32_t got = bmp.at(x, 447 - y), exp = want[(size_t)y * 512 + x] & 0xFFFFFF;
      if (got != exp && bad++ == 0) {
        char m[96];
        snprintf(m, sizeof m, "first difference at (%d, %d): got %06x want %06x", x, y, got, exp);
        first = m;
      }
    }
  EXPECT_EQ(bad, 0) << first;
  frozen_menus_set_host(nullptr);
  frozen_menus_set_saves(nullptr);
  gl_present_set_fill(false);
  hostav::gl_window_close(window);
}

// A field with hi-res lines goes to the OpenGL presenter 512 wide and keeps the
// look of a 256-wide picture; the frozen menus' doubled frame that follows is
// no hi-res picture, and the factor comes back after it.
TEST_F(SavesPictures, HiresFieldKeepsItsLookOnTheOpenGlPresenter) {
  std::string why;
  SDL_Window* window = hostav::menu_window_open("hi-res", game_picture, &why);
  ASSERT_NE(window, nullptr) << why;
  g_config.IgnoreAspectRatio = 0;
  gl_present_set_fill(false);
  presenter_set_current(&kGlRendererOps);
  ASSERT_NO_FATAL_FAILURE(boot_machine_with_a_hires_field());
  Ppu* ppu = g_snes->ppu;
  present_frame(1.0);
  GlPresentInfo info{};
  gl_present_info(&info);
  EXPECT_EQ(info.logical_w, 256) << "a 512-wide hi-res picture shown as wide as a plain one";
  EXPECT_EQ(presenter_hires_factor(), 2);
  present_menu_overlay();
  gl_present_info(&info);
  EXPECT_EQ(info.logical_w, 512) << "the doubled menu frame";
  EXPECT_EQ(presenter_hires_factor(), 2) << "restored";
  ppu->hires_any = false;
  present_frame(1.0);
  EXPECT_EQ(presenter_hires_factor(), 1);
  end_plain_machine();
  presenter_set_current(nullptr);
  frozen_menus_set_host(nullptr);
  hostav::gl_window_close(window);
}

// The on-screen display on a hi-res field: drawn at picture size (scale
// divisor 2, doubled across the 512-wide surface), as on a plain field, in the
// presented picture and in the one composed for the second core.
std::vector<uint32_t> g_presented;
int g_presented_w = 0;
void fake_begin(int w, int h, void** pixels, int* pitch) {
  g_presented.assign((size_t)w * h, 0);
  g_presented_w = w;
  *pixels = g_presented.data();
  *pitch = w * 4;
}
void fake_end() {}
bool fake_init(SDL_Window*) { return true; }
void fake_destroy() {}
bool fake_size(int* w, int* h) {
  *w = 1024, *h = 896;
  return true;
}

TEST_F(SavesPictures, HiresFieldCarriesTheOnScreenDisplay) {
  const RendererOps fake = {fake_init, fake_destroy, fake_size, fake_begin, fake_end, nullptr};
  presenter_set_current(&fake);
  ASSERT_NO_FATAL_FAILURE(boot_machine_with_a_hires_field());
  osd_reset();
  osd_toast("HELLO", 60000);  // a panel of 88 x 24: 88 x 12 on the 512 x 224 surface at (4, 2)
  auto panel_at = [](const uint32_t* px, int w, int x, int y) {
    const uint32_t p = px[(size_t)y * w + x] | 0xFF000000u;
    return p == 0xFF202020u || p == 0xFFFFFFFFu;
  };
  present_frame(1.0);
  ASSERT_EQ(g_presented_w, 512);
  EXPECT_TRUE(panel_at(g_presented.data(), 512, 6, 3)) << std::hex << g_presented[3 * 512 + 6];
  EXPECT_TRUE(panel_at(g_presented.data(), 512, 90, 13));
  EXPECT_FALSE(panel_at(g_presented.data(), 512, 120, 20));
  // The last picture is the 512-wide composition, before the on-screen display.
  auto check_last_picture = [&](const std::vector<uint32_t>& shown) {
    ASSERT_EQ(g_desktop.last_w, 512);
    ASSERT_EQ(g_desktop.last_h, 224);
    EXPECT_EQ(g_desktop.last_factor, 2);
    ASSERT_GE(g_desktop.last_picture.size(), (size_t)512 * 224);
    EXPECT_FALSE(panel_at(g_desktop.last_picture.data(), 512, 6, 3));
    EXPECT_EQ(g_desktop.last_picture[(size_t)100 * 512 + 300], shown[(size_t)100 * 512 + 300]);
  };
  check_last_picture(g_presented);
  std::fill(g_desktop.last_picture.begin(), g_desktop.last_picture.end(), 0xFF123456u);
  present_frame(-1.0, true);
  const std::vector<uint32_t>& piped = g_desktop.pipeline_picture;
  ASSERT_EQ(piped.size(), (size_t)512 * 224);
  EXPECT_TRUE(panel_at(piped.data(), 512, 6, 3));
  EXPECT_TRUE(panel_at(piped.data(), 512, 90, 13));
  EXPECT_FALSE(panel_at(piped.data(), 512, 120, 20)) << "the panel at picture size";
  check_last_picture(piped);
  osd_reset();
  g_snes->ppu->hires_any = false;
  end_plain_machine();
  presenter_set_current(nullptr);
}

// The title's hi-res hook is asked with the presentation's blend factor
// (-1 for the second core's composition); when it declines the host composes.
float g_hires_alpha = 0;
int declining_hires_hook(uint32_t*, int, void*, int, int, float alpha) {
  g_hires_alpha = alpha;
  return 0;
}

TEST_F(SavesPictures, TheHiresHookGetsThePresentationsBlend) {
  const RendererOps fake = {fake_init, fake_destroy, fake_size, fake_begin, fake_end, nullptr};
  presenter_set_current(&fake);
  ASSERT_NO_FATAL_FAILURE(boot_machine_with_a_hires_field());
  DesktopDescriptor d{};
  d.present_hires_hook = declining_hires_hook;
  g_desktop.d = &d;
  for (const double alpha : {0.25, 1.0}) {
    present_frame(alpha);
    EXPECT_EQ(g_hires_alpha, (float)alpha);
    EXPECT_EQ(g_presented_w, 512);
  }
  present_frame(-1.0, true);
  EXPECT_EQ(g_hires_alpha, -1.0f);
  g_snes->ppu->hires_any = false;
  end_plain_machine();
  presenter_set_current(nullptr);
}

}  // namespace
