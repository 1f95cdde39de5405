// The main loop's frozen-guest menu step: the game menu opened by its pad chord,
// the SAVE STATES browser saving a slot file and loading it back into the
// machine, the picture the menus are presented on, the rewind request with
// fewer than two snapshots, and the rewind pad gesture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_input_util.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/menus/menu_host.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/saves/rewind.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "support/rom_image.h"

using namespace hostinput;

namespace {
// A presenter that keeps the last frame it was given.
std::vector<uint32_t> g_frame;
int g_frame_w = 0, g_frame_h = 0, g_frames_presented = 0;
void fake_begin(int w, int h, void** px, int* pitch) {
  g_frame.assign((size_t)w * h, 0);
  g_frame_w = w;
  g_frame_h = h;
  *px = g_frame.data();
  *pitch = w * 4;
}
std::vector<uint32_t> g_centre;  // the pixel at (100, 100) of each presented frame
void fake_end() {
  g_frames_presented++;
  if (g_frame_w > 100 && g_frame_h > 100) g_centre.push_back(g_frame[100 * (size_t)g_frame_w + 100]);
}
const RendererOps kFake = {nullptr, nullptr, nullptr, fake_begin, fake_end, nullptr};
const RendererOps* fake_renderer() { return &kFake; }

std::vector<uint32_t> g_game_picture(256 * 224, 0xFF204060u);
bool last_picture(const uint32_t** px, int* w, int* h, int* factor) {
  *factor = 1;
  *px = g_game_picture.data();
  *w = 256;
  *h = 224;
  return true;
}
int g_pauses = 0, g_resumes = 0, g_flushes = 0, g_after_loads = 0, g_pacing = 0;
void audio_pause(bool on) { (on ? g_pauses : g_resumes)++; }
void audio_flush() { g_flushes++; }
void after_load() { g_after_loads++; }
void pacing() { g_pacing++; }

// A game menu that shows a half-transparent red picture and closes on Escape.
bool g_menu_open = false;
int g_menu_opens = 0;
uint32_t g_menu_px[4] = {0x80FF0000u, 0x80FF0000u, 0x80FF0000u, 0x80FF0000u};
void gm_open() {
  g_menu_open = true;
  g_menu_opens++;
}
int gm_is_open() { return g_menu_open; }
void gm_close() { g_menu_open = false; }
void gm_key(int key, int) {
  if (key == SDLK_ESCAPE) g_menu_open = false;
}
int g_close_after = -1;  // pad inputs until the menu closes itself (-1: never)
void gm_pad(uint32_t, uint32_t) {
  if (g_close_after > 0 && --g_close_after == 0) g_menu_open = false;
}
int gm_picture(const uint32_t** px, int* w, int* h) {
  *px = g_menu_px;
  *w = 2;
  *h = 2;
  return 1;
}
const GameMenuOps kGameMenu = {gm_open, gm_is_open, gm_close, gm_key, gm_pad, gm_picture, 0x404};

void push_key(SDL_Keycode key) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.key = key;
  e.key.down = true;
  ASSERT_TRUE(SDL_PushEvent(&e)) << SDL_GetError();
}
// The pad word of each menu pump in turn; the last one repeats.
std::vector<uint32_t> g_pad_script;
size_t g_pad_at = 0;
uint32_t scripted_pad() {
  if (g_pad_script.empty()) return 0;
  uint32_t p = g_pad_script[g_pad_at < g_pad_script.size() ? g_pad_at : g_pad_script.size() - 1];
  ++g_pad_at;
  return p;
}

void drain_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
}

class MenuHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdl_up()) << SDL_GetError();
    drain_events();
    hotkey_take_request(HOTKEY_REQ_STATE_MENU | HOTKEY_REQ_REWIND | HOTKEY_REQ_GAME_MENU);
    g_pauses = g_resumes = g_flushes = g_after_loads = g_pacing = g_frames_presented = 0;
    g_menu_open = false;
    g_menu_opens = 0;
    g_close_after = -1;
    g_centre.clear();
    state_menu_reset();
    g_pad_script.clear();
    g_pad_at = 0;
    ASSERT_TRUE(save_set_application_folder(dir_.path().c_str()));
    MenuHostGlue glue = {fake_renderer, last_picture, audio_pause, audio_flush, after_load, pacing, scripted_pad};
    menu_host_install(&glue);
  }
  void TearDown() override {
    frozen_menus_set_host(nullptr);
    frozen_menus_set_saves(nullptr);
    state_menu_reset();
    save_paths_reset();
    drain_events();
  }
  TempDir dir_;
};

TEST(MenuOverlayCompose, DoublesTheLastPictureAndBlendsTheMenuByItsAlpha) {
  const uint32_t last[2 * 2] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00FFFFFFu};
  uint32_t frame[4 * 4];
  menu_overlay_compose(frame, 16, 4, 4, last, 2, 2, nullptr, 0, 0);
  EXPECT_EQ(frame[0], 0xFF0000FFu);
  EXPECT_EQ(frame[1 * 4 + 1], 0xFF0000FFu);   // 2x: each source pixel covers 2 x 2
  EXPECT_EQ(frame[0 * 4 + 2], 0xFF00FF00u);
  EXPECT_EQ(frame[3 * 4 + 3], 0xFFFFFFFFu);
  // One menu pixel over the whole frame: opaque replaces, zero alpha keeps,
  // half alpha mixes.
  const struct {
    uint32_t menu, want_top_left;
  } cases[] = {{0xFF123456u, 0xFF123456u}, {0x00123456u, 0xFF0000FFu}, {0x80000000u, 0xFF00007Fu}};
  for (const auto& c : cases) {
    menu_overlay_compose(frame, 16, 4, 4, last, 2, 2, &c.menu, 1, 1);
    EXPECT_EQ(frame[0], c.want_top_left) << std::hex << c.menu;
  }
  // No last picture: black under the menu; a padded pitch leaves the padding.
  uint32_t padded[2 * 3];
  for (auto& p : padded) p = 0xDEADBEEFu;
  menu_overlay_compose(padded, 12, 2, 2, nullptr, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(padded[0], 0xFF000000u);
  EXPECT_EQ(padded[2], 0xDEADBEEFu);
  EXPECT_EQ(padded[4], 0xFF000000u);
}

TEST_F(MenuHost, GameMenuOpensOnItsChordOnceAndIsPresentedOverTheGame) {
  bool running = true;
  EXPECT_FALSE(menu_host_pass(&kGameMenu, 0x004, &running));  // Select alone
  EXPECT_EQ(g_menu_opens, 0);
  g_close_after = 3;
  EXPECT_TRUE(menu_host_pass(&kGameMenu, 0x404, &running));
  EXPECT_TRUE(running);
  EXPECT_EQ(g_menu_opens, 1);
  EXPECT_FALSE(g_menu_open);
  EXPECT_GE(g_pauses, 1);
  EXPECT_GE(g_flushes, 1);
  EXPECT_GE(g_pacing, 1);
  // Presented at twice the game picture, the half-red menu mixed over it while open.
  ASSERT_EQ(g_frame_w, 512);
  ASSERT_EQ(g_frame_h, 448);
  ASSERT_GE(g_centre.size(), 2u);
  uint32_t p = g_centre[0];
  EXPECT_EQ((p >> 16) & 0xFF, 0x90u);  // 0xFF * 128/255 + 0x20 * 127/255
  EXPECT_EQ(p & 0xFF, 0x30u);          // 0x60 * 127/255
  EXPECT_EQ(g_centre.back(), 0xFF204060u) << "the last present, after the menu closed, is the game alone";
  // The chord still held on the next pass does not open it again.
  EXPECT_FALSE(menu_host_pass(&kGameMenu, 0x404, &running));
  EXPECT_EQ(g_menu_opens, 1);
  // A GameMenu key command opens it too.
  hotkey_set_request(HOTKEY_REQ_GAME_MENU);
  push_key(SDLK_ESCAPE);
  EXPECT_TRUE(menu_host_pass(&kGameMenu, 0, &running));
  EXPECT_EQ(g_menu_opens, 2);
}

// The chord is read from the pass's fresh pad word: buttons still held as
// another menu closed do not count until they are pressed again.
TEST_F(MenuHost, TheChordCountsOnlyButtonsPressedAfterTheLastMenuClosed) {
  bool running = true;
  g_close_after = 1;  // a menu opened by mistake closes again
  menu_host_hold_buttons(0x404);
  EXPECT_FALSE(menu_host_pass(&kGameMenu, 0x404, &running));
  EXPECT_EQ(g_menu_opens, 0);
  EXPECT_FALSE(menu_host_pass(&kGameMenu, 0, &running));
  g_close_after = 1;
  EXPECT_TRUE(menu_host_pass(&kGameMenu, 0x404, &running));
  EXPECT_EQ(g_menu_opens, 1);
}

TEST_F(MenuHost, QuitInsideTheGameMenuStopsTheLoop) {
  SDL_Event e;
  memset(&e, 0, sizeof e);
  e.type = SDL_EVENT_QUIT;
  ASSERT_TRUE(SDL_PushEvent(&e));
  bool running = true;
  EXPECT_TRUE(menu_host_pass(&kGameMenu, 0x404, &running));
  EXPECT_FALSE(running);
  EXPECT_FALSE(g_menu_open);
}

TEST_F(MenuHost, RewindWithoutARingOpensNothing) {
  bool running = true;
  hotkey_set_request(HOTKEY_REQ_REWIND);
  EXPECT_FALSE(menu_host_pass(nullptr, 0, &running));
  EXPECT_FALSE(hotkey_take_request(HOTKEY_REQ_REWIND));  // consumed
  EXPECT_EQ(g_frames_presented, 0);
  EXPECT_TRUE(running);
}

// A rewind service that can always start and counts the attempts (it never
// opens, so no filmstrip loop runs).
int g_rewind_starts = 0;
bool rewind_can_start() { return true; }
bool rewind_start() {
  g_rewind_starts++;
  return false;
}
uint32_t g_pad_held = 0;
uint32_t pad_held() { return g_pad_held; }
uint32_t gamepad_held() { return 0; }

TEST_F(MenuHost, RewindGestureAsksForTheFilmstripOncePerPress) {
  SavesMenuService saves{};
  saves.rewind_can_start = rewind_can_start;
  saves.rewind_start = rewind_start;
  frozen_menus_set_saves(&saves);
  pad_gesture_set_sources(pad_held, gamepad_held);
  PadGesture gesture{};
  testing::internal::CaptureStderr();
  pad_gesture_load(&gesture, "Select+L", "Select+R3", "rewind", "RewindGesture");
  testing::internal::GetCapturedStderr();
  menu_host_set_rewind_gesture(&gesture);
  g_rewind_starts = 0;
  struct {
    uint32_t held;
    int starts;  // attempts so far
  } steps[] = {{0x004, 0}, {0x404, 1}, {0x404, 1}, {0x400, 1}, {0x404, 2}, {0, 2}};
  bool running = true;
  for (auto& step : steps) {
    g_pad_held = step.held;
    EXPECT_FALSE(menu_host_pass(nullptr, step.held, &running));
    EXPECT_EQ(g_rewind_starts, step.starts) << std::hex << step.held;
  }
  menu_host_set_rewind_gesture(nullptr);
  g_pad_held = 0x404;
  menu_host_pass(nullptr, 0x404, &running);
  EXPECT_EQ(g_rewind_starts, 2) << "no gesture installed";
  pad_gesture_set_sources(nullptr, nullptr);
  EXPECT_TRUE(running);
}

// The first frame shown with a menu on top and the first with the filmstrip
// go to OVERLAY_DUMP and REWIND_DUMP as binary PPMs, each once.
uint32_t g_strip_px[2] = {0xFF102030u, 0xFF405060u};
bool strip_picture(const uint32_t** px, int* w, int* h) {
  *px = g_strip_px;
  *w = 2;
  *h = 1;
  return true;
}
bool browser_open() { return true; }
uint32_t g_browser_px[1] = {0xFF0000FFu};
bool browser_picture(const uint32_t** px, int* w, int* h) {
  *px = g_browser_px;
  *w = 1;
  *h = 1;
  return true;
}

std::string read_all(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  fclose(f);
  return out;
}

// The frame the fake presenter holds as the PPM it should have been dumped as.
std::string frame_as_ppm() {
  std::string want = "P6\n" + std::to_string(g_frame_w) + " " + std::to_string(g_frame_h) + "\n255\n";
  for (uint32_t p : g_frame) want += {char(p >> 16), char(p >> 8), char(p)};
  return want;
}

TEST_F(MenuHost, OverlayAndRewindDumpsWriteTheirFirstFrameOnce) {
  const std::string menu_path = dir_.path() + "/menu.ppm", strip_path = dir_.path() + "/strip.ppm";
  setenv("LUMENFORGE_OVERLAY_DUMP", menu_path.c_str(), 1);
  setenv("LUMENFORGE_REWIND_DUMP", strip_path.c_str(), 1);
  SavesMenuService saves{};
  saves.rewind_picture = strip_picture;
  const struct {
    bool browser;
    const std::string* path;
    const char* line;  // printed by this frame ("" for none)
  } frames[] = {{false, &strip_path, "rewind filmstrip"}, {false, &strip_path, ""},
                {true, &menu_path, "save-state browser"}, {true, &menu_path, ""}};
  for (const auto& f : frames) {
    saves.browser_is_open = f.browser ? browser_open : nullptr;
    saves.browser_picture = f.browser ? browser_picture : nullptr;
    frozen_menus_set_saves(&saves);
    testing::internal::CaptureStderr();
    present_menu_overlay();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_frame_w, 512);
    ASSERT_EQ(g_frame_h, 448);
    if (f.line[0]) {
      EXPECT_EQ(err, "[overlay_dump] wrote " + *f.path + " (512x448, " + f.line + ")\n");
      EXPECT_TRUE(read_all(*f.path) == frame_as_ppm()) << *f.path;
      remove(f.path->c_str());
    } else {
      EXPECT_EQ(err, "");
      struct stat st;
      EXPECT_NE(stat(f.path->c_str(), &st), 0) << "written once only";
    }
  }
  unsetenv("LUMENFORGE_OVERLAY_DUMP");
  unsetenv("LUMENFORGE_REWIND_DUMP");
}

class MenuHostMachine : public MenuHost {
 protected:
  void SetUp() override {
    MenuHost::SetUp();
    rom_ = testsupport::idle_lorom();
    game_info_bind(frame_driver_game_info("menutest"));
    ASSERT_NE(SnesInit(rom_.data(), rom_.size()), nullptr);
    frame_driver_reset();
  }
  void TearDown() override {
    machine_destroy();
    game_info_bind(nullptr);
    MenuHost::TearDown();
  }
  std::vector<uint8_t> rom_;
};

TEST_F(MenuHostMachine, SaveStatesBrowserSavesASlotAndLoadsItBack) {
  bool running = true;
  g_ram[0x1234] = 0x5A;
  // Select+R opens the menu on slot 01; X saves it, B closes.
  g_pad_script = {0x804, 0xA04, 0x804, 0x805};
  EXPECT_TRUE(menu_host_pass(nullptr, 0x804, &running));
  EXPECT_TRUE(running);
  const SavesMenuService* s = frozen_menus_saves();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->browser_is_open());
  struct stat st;
  ASSERT_EQ(stat(dir_.file("save0.sav").c_str(), &st), 0) << "slot file not written";
  EXPECT_GT(st.st_size, 0);
  EXPECT_GE(g_after_loads, 1);
  EXPECT_GE(g_frames_presented, 1);
  EXPECT_EQ(g_frame_w, 512);

  // Buttons still held from the menu do not reach the guest (nor reopen it)
  // until released; others pass at once. The B that closed the menu is one of
  // them.
  EXPECT_EQ(menu_host_mask_held(0x805), 0u) << "B closed the menu";
  EXPECT_EQ(menu_host_mask_held(0x804 | 0x100), 0x100u);
  EXPECT_FALSE(menu_host_pass(nullptr, 0x804, &running));
  EXPECT_EQ(menu_host_mask_held(0x004), 0u) << "Select still held from the chord";
  EXPECT_FALSE(menu_host_pass(nullptr, 0, &running));
  EXPECT_EQ(menu_host_mask_held(0x804), 0x804u) << "pressed again after release";
  EXPECT_EQ(menu_host_mask_held(0), 0u);

  // The machine moves on; the SaveStateMenu key opens the menu and A loads the
  // slot, which closes it.
  g_ram[0x1234] = 0xA5;
  int loads_before = g_after_loads;
  hotkey_set_request(HOTKEY_REQ_STATE_MENU);
  g_pad_script = {0, 0x100};
  g_pad_at = 0;
  EXPECT_TRUE(menu_host_pass(nullptr, 0, &running));
  EXPECT_FALSE(s->browser_is_open());
  EXPECT_EQ(g_ram[0x1234], 0x5A) << "the state did not come back";
  EXPECT_GT(g_after_loads, loads_before);
}

// Select kept down over the close is held back from the chord as from the
// game: a new R makes no chord until Select has been let go and the chord
// made again.
TEST_F(MenuHostMachine, SelectHeldOverTheCloseMakesNoChordUntilReleased) {
  bool running = true;
  const SavesMenuService* s = frozen_menus_saves();
  ASSERT_NE(s, nullptr);
  // Select+R opens; R is let go, then B closes with Select still down.
  g_pad_script = {0x804, 0x004, 0x005};
  g_pad_at = 0;
  ASSERT_TRUE(menu_host_pass(nullptr, 0x804, &running));
  ASSERT_FALSE(s->browser_is_open());
  EXPECT_FALSE(menu_host_pass(nullptr, 0x004, &running)) << "Select alone";
  EXPECT_FALSE(menu_host_pass(nullptr, 0x804, &running)) << "R with Select still down";
  EXPECT_FALSE(s->browser_is_open());
  EXPECT_FALSE(menu_host_pass(nullptr, 0, &running)) << "Select let go";
  g_pad_script = {0x804, 0x805};
  g_pad_at = 0;
  EXPECT_TRUE(menu_host_pass(nullptr, 0x804, &running)) << "the chord made again";
  EXPECT_FALSE(s->browser_is_open());
}

// What another menu leaves masked is what is down as it closes: Select+R
// pressed inside the game menu and held over its close makes no chord until
// let go, nor does a Select kept down over the close with a new R; the
// Select+L that opened the menu but was let go inside it is not held back.
TEST_F(MenuHostMachine, TheButtonsDownAsTheGameMenuClosesAreHeldBack) {
  const struct {
    const char* name;
    uint32_t opens;    // the pad word that opens the game menu (0: its key command)
    uint32_t in_menu;  // the pad word inside the game menu and as it closes
    std::vector<std::pair<uint32_t, bool>> passes;  // after the close: pad word, browser opens
  } cases[] = {
      {"Select+R pressed inside and held over the close", 0, 0x804, {{0x804, false}, {0, false}, {0x804, true}}},
      {"Select held over the close, then R", 0x404, 0x004, {{0x804, false}, {0, false}, {0x804, true}}},
      {"the chord let go inside, then Select and R", 0x404, 0, {{0x004, false}, {0x804, true}}},
  };
  const SavesMenuService* s = frozen_menus_saves();
  ASSERT_NE(s, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_menu_reset();
    menu_host_hold_buttons(0);
    bool running = true;
    EXPECT_FALSE(menu_host_pass(&kGameMenu, 0, &running));
    g_close_after = 1;
    g_pad_script = {c.in_menu};
    g_pad_at = 0;
    if (!c.opens) hotkey_set_request(HOTKEY_REQ_GAME_MENU);
    ASSERT_TRUE(menu_host_pass(&kGameMenu, c.opens, &running));
    ASSERT_FALSE(g_menu_open);
    for (size_t i = 0; i < c.passes.size(); i++) {
      const uint32_t pad = c.passes[i].first;
      g_pad_script = {pad, pad | 0x001};  // an opened browser is closed by B
      g_pad_at = 0;
      EXPECT_EQ(menu_host_pass(nullptr, pad, &running), c.passes[i].second) << "pass " << i;
      EXPECT_FALSE(s->browser_is_open());
    }
  }
}

// A button held since the last menu closed is no fresh press in the opened
// browser's first pump: B kept down while the browser opens does not close it
// at once, whether the chord or (with pad save-state actions) the command
// opens it. Only B pressed again closes it.
TEST_F(MenuHostMachine, ButtonHeldSinceTheLastCloseIsNoPressInTheOpenedBrowser) {
  const struct {
    const char* name;
    int pad_state_actions;
    uint32_t pass_pad;  // the pass that opens the browser, B still down
  } cases[] = {{"Select+R", 0, 0x805}, {"SaveStateMenu command", 1, 0x001}};
  const SavesMenuService* s = frozen_menus_saves();
  ASSERT_NE(s, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_menu_reset();
    DesktopDescriptor desc = {};
    desc.pad_state_actions = c.pad_state_actions;
    desktop_set_descriptor(&desc);
    bool running = true;
    menu_host_hold_buttons(0x001);  // B closed the last menu and is still down
    if (c.pad_state_actions) hotkey_set_request(HOTKEY_REQ_STATE_MENU);
    g_pad_script = {c.pass_pad, c.pass_pad & ~0x001u, 0, 0x001};
    g_pad_at = 0;
    EXPECT_TRUE(menu_host_pass(nullptr, c.pass_pad, &running));
    desktop_set_descriptor(nullptr);
    EXPECT_FALSE(s->browser_is_open());
    EXPECT_EQ(frozen_menu_last_pumps(), 4u) << "closed by the B pressed again, not the held one";
  }
}

// Pause and PauseDimmed toggle one flag: either resumes what the other
// paused; the frame-rate counter stays on over the paused picture. The
// frozen picture is never darkened by a pause.
TEST_F(MenuHost, PauseAndPauseDimmedShareOneFlag) {
  osd_reset();
  hotkeys_reset();
  uint32_t* px;
  int w, h;
  hotkey_dispatch(CMD_PAUSE_DIMMED, true);
  ASSERT_TRUE(hotkey_paused());
  EXPECT_FALSE(osd_panel(&px, &w, &h)) << "without the counter a pause shows no panel";
  hotkey_dispatch(CMD_PAUSE_DIMMED, true);
  osd_perf_set(true);
  hotkey_dispatch(CMD_PAUSE_DIMMED, true);
  ASSERT_TRUE(hotkey_paused());
  EXPECT_TRUE(osd_panel(&px, &w, &h)) << "the counter stays on while paused";
  present_menu_overlay();
  ASSERT_EQ(g_frame_w, 512);
  EXPECT_EQ(g_frame[300 * 512 + 300], 0xFF204060u) << "the game picture as it was";
  hotkey_dispatch(CMD_PAUSE, true);
  EXPECT_FALSE(hotkey_paused());
  hotkey_dispatch(CMD_PAUSE, true);
  EXPECT_TRUE(hotkey_paused());
  hotkey_dispatch(CMD_PAUSE_DIMMED, true);
  EXPECT_FALSE(hotkey_paused());
  osd_reset();
}

// The filmstrip is drawn across the bottom of the frozen game picture, which
// stays whatever snapshot is chosen (the strip shows the snapshots' pictures).
TEST_F(MenuHostMachine, RewindFilmstripDrawsOverTheFrozenGamePicture) {
  setenv("LUMENFORGE_REWIND_INTERVAL", "1", 1);
  rewind_free();
  snes_rewind_init();
  const uint32_t colours[3] = {0xFF00C000u, 0xFFC00000u, 0xFF0000C0u};  // oldest first
  std::vector<uint32_t> picture(256 * 224);
  testing::internal::CaptureStdout();
  for (uint32_t c : colours) {
    picture.assign(picture.size(), c);
    rewind_capture_thumbnail(picture.data(), 256, 224);
    rewind_tick();
  }
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(rewind_count(), 3);
  // Nothing, then Left twice (one pump apart), then B.
  g_pad_script = {0, 0, 0x40, 0, 0x40, 0x001};
  bool running = true;
  hotkey_set_request(HOTKEY_REQ_REWIND);
  EXPECT_TRUE(menu_host_pass(nullptr, 0, &running));
  ASSERT_GE(g_centre.size(), 4u);
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(g_centre[i], 0xFF204060u) << "pump " << i;
  rewind_free();
  unsetenv("LUMENFORGE_REWIND_INTERVAL");
}

TEST_F(MenuHostMachine, LoadingAnEmptySlotKeepsTheMachine) {
  bool running = true;
  g_ram[0x20] = 0x77;
  push_key(SDLK_2);  // slot 02, never written
  g_pad_script = {0x804, 0x904, 0x804};
  push_key(SDLK_ESCAPE);
  EXPECT_TRUE(menu_host_pass(nullptr, 0x804, &running));
  EXPECT_EQ(g_ram[0x20], 0x77);
  struct stat st;
  EXPECT_NE(stat(dir_.file("save1.sav").c_str(), &st), 0);
}
}  // namespace
