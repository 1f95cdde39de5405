// Frozen-guest menu loops: event pump, the slot-file browser (its picture and
// its keys and pad input), the rewind filmstrip's repeat timing, the game menu,
// and how the SAVE STATES browser is opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "host_input_util.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_events.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/config/keymap.h"
#include "lumenforge/desktop/menus/saves_menu_service.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/input/selftest_pad.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/state_menu.h"

using namespace hostinput;

namespace {
// A scripted pass: the pad word each pump sees, the clock advancing 8 ms per wait.
std::vector<uint32_t> g_pads;
size_t g_pump = 0;
uint64_t g_clock = 0;
int g_presents = 0;
std::vector<std::string> g_calls;
uint32_t script_pad() { return g_pump < g_pads.size() ? g_pads[g_pump] : (g_pads.empty() ? 0 : g_pads.back()); }
void script_wait(uint32_t ms) {
  g_clock += ms;
  g_pump++;
}
uint64_t script_ticks() { return g_clock; }
void count_present() { g_presents++; }
// A host whose time, pad word and presents are the script's, waiting with wait.
FrozenMenuHost scripted_host(void (*wait)(uint32_t)) {
  FrozenMenuHost h = {};
  h.wait_ms = wait;
  h.ticks_ms = script_ticks;
  h.pad_word = script_pad;
  h.present_menu_overlay = count_present;
  return h;
}
void audio_pause(bool on) { g_calls.push_back(on ? "audio pause" : "audio resume"); }
void audio_flush() { g_calls.push_back("audio flush"); }
void after_load() { g_calls.push_back("after load"); }
void pacing() { g_calls.push_back("pacing reset"); }

// A rewind ring of n snapshots, the newest selected.
int g_snapshots = 0, g_pos = 0;
bool g_rewinding = false;
bool rw_can() { return g_snapshots >= 2; }
bool rw_start() {
  g_rewinding = true;
  g_pos = g_snapshots - 1;
  return true;
}
bool rw_active() { return g_rewinding; }
void rw_step(int d) {
  g_pos += d;
  if (g_pos < 0) g_pos = 0;
  if (g_pos >= g_snapshots) g_pos = g_snapshots - 1;
  g_calls.push_back(d > 0 ? "newer" : "older");
}
void rw_commit() {
  g_calls.push_back("commit " + std::to_string(g_pos));
  g_rewinding = false;
}
void rw_cancel() {
  g_calls.push_back("cancel");
  g_rewinding = false;
}

DesktopDescriptor g_desc;

class FrozenMenus : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sdl_up());
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    config_reset_all();
    config_set_defaults();
    hotkeys_reset();
    gamepads_reset();
    keybinds_set_mouse_buttons(0);
    keyboard_pads_update(nullptr);
    memset(&g_desc, 0, sizeof g_desc);
    desktop_set_descriptor(&g_desc);
    g_pads.clear();
    g_pump = 0;
    g_clock = 1000;
    g_presents = 0;
    g_calls.clear();
    FrozenMenuHost h = {};
    h.present_menu_overlay = count_present;
    h.audio_pause = audio_pause;
    h.audio_flush = audio_flush;
    h.after_load = after_load;
    h.pacing_reset = pacing;
    h.wait_ms = script_wait;
    h.ticks_ms = script_ticks;
    h.pad_word = script_pad;
    h.note_reset_count = [] { g_calls.push_back("reset count noted"); };
    frozen_menus_set_host(&h);
    state_menu_reset();
    ASSERT_TRUE(save_set_application_folder(dir.path().c_str()));
    frozen_menus_set_saves(saves_menu_service());
  }
  void TearDown() override {
    frozen_menus_set_saves(nullptr);
    frozen_menus_set_host(nullptr);
    state_menu_reset();
    save_paths_reset();
    desktop_set_descriptor(nullptr);
    config_reset_all();
  }
  // The saves service with the filmstrip's operations scripted, installed.
  SavesMenuService& use_scripted_rewind() {
    rewind_saves_ = *saves_menu_service();
    rewind_saves_.rewind_can_start = rw_can;
    rewind_saves_.rewind_start = rw_start;
    rewind_saves_.rewind_active = rw_active;
    rewind_saves_.rewind_step = rw_step;
    rewind_saves_.rewind_commit = rw_commit;
    rewind_saves_.rewind_cancel = rw_cancel;
    frozen_menus_set_saves(&rewind_saves_);
    return rewind_saves_;
  }
  // The self-test gamepad as player 1's pad, with the default mapping and
  // the gesture sources start-up installs; and taken away again.
  static void attach_pad() {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(selftest_pad_attach_value(0));
    gamepads_scan();
    testing::internal::GetCapturedStdout();
    padmap_add_defaults();
    gamepads_install_gesture_sources();
  }
  static void detach_pad() {
    selftest_pad_detach();
    SDL_Event e;
    while (SDL_PollEvent(&e)) input_event(&e);
    gamepads_reset();
  }
  static void push_key(SDL_Keycode k, bool down = true) {
    SDL_Event e = {};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = k;
    e.key.down = down;
    SDL_PushEvent(&e);
  }
  TempDir dir;
  SavesMenuService rewind_saves_{};
};
}  // namespace

TEST(RewindRepeat, HoldingStepsAtOnceThenAfter350ThenEvery90) {
  RewindRepeat r = {0, 0, 0};
  struct Step {
    uint64_t t;
    uint32_t pad, prev;
    int step;
  } steps[] = {
      {0, 0x80, 0, 1},       {8, 0x80, 0x80, 0},    {342, 0x80, 0x80, 0},  {350, 0x80, 0x80, 1},
      {358, 0x80, 0x80, 0},  {438, 0x80, 0x80, 0},  {440, 0x80, 0x80, 1},  {530, 0x80, 0x80, 1},
      {538, 0x40, 0x80, -1},  // a change of direction steps at once and restarts both times
      {880, 0x40, 0x40, 0},  {888, 0x40, 0x40, -1}, {896, 0xC0, 0x40, 1},  // both held: the new press only
      {1300, 0xC0, 0xC0, 0}, {1308, 0, 0xC0, 0},
  };
  for (const Step& s : steps) EXPECT_EQ(rewind_repeat_step(&r, s.pad, s.pad & ~s.prev, s.t), s.step) << s.t;
}

// A direction pressed again on another source while it is held steps and
// starts the hold afresh: the next repeat comes 350 ms after that press.
TEST(RewindRepeat, APressWhileHeldStartsTheHoldAfresh) {
  RewindRepeat r = {0, 0, 0};
  struct Step {
    uint64_t t;
    uint32_t pad, newly;
    int step;
  } steps[] = {{0, 0x80, 0x80, 1}, {100, 0x80, 0x80, 1}, {350, 0x80, 0, 0}, {450, 0x80, 0, 1}, {540, 0x80, 0, 1}};
  for (const Step& s : steps) EXPECT_EQ(rewind_repeat_step(&r, s.pad, s.newly, s.t), s.step) << s.t;
}

TEST_F(FrozenMenus, RewindFilmstripScrubsAndCommits) {
  use_scripted_rewind();
  bool running = true;
  g_snapshots = 1;
  EXPECT_FALSE(rewind_menu_loop(&running)) << "one snapshot is not enough";
  g_snapshots = 10;
  // Left held 60 pumps (480 ms): 1 + 1 (350 ms) + 1 (440 ms) steps, then A commits.
  // The pad word held when the filmstrip opens counts as held before.
  g_pads.assign(1, 0);
  g_pads.insert(g_pads.end(), 60, 0x40);
  g_pads.push_back(0);
  g_pads.push_back(0x100);
  ASSERT_TRUE(rewind_menu_loop(&running));
  // The commit is no reset: the host takes the machine's reset count as seen
  // before the after-load steps, so the rewind ring is kept.
  std::vector<std::string> want = {"audio pause", "older",        "older",           "older",     "commit 6",
                                   "audio flush", "audio resume", "reset count noted", "after load"};
  EXPECT_EQ(g_calls, want);
  EXPECT_EQ(g_presents, 63);
  EXPECT_FALSE(input_frozen_menu());
  // Left and Right pressed on the pad in the same pump: one step older, then
  // one newer; B cancels.
  g_calls.clear();
  g_pads = {0, 0xC0, 0, 0x001};
  g_pump = 0;
  ASSERT_TRUE(rewind_menu_loop(&running));
  EXPECT_EQ(std::vector<std::string>(g_calls.begin() + 1, g_calls.begin() + 4),
            (std::vector<std::string>{"older", "newer", "cancel"}));
}

// An arrow key that plays one of player 1's pad buttons acts in the filmstrip
// only as that button, once per press of the pad word: pad Left or Right
// steps, A commits, B cancels, X does nothing. Two taps within one pump are
// one press. An arrow key bound to no pad button steps once per press.
TEST_F(FrozenMenus, FilmstripArrowKeyThatPlaysThePadActsOnlyAsItsButton) {
  use_scripted_rewind();
  g_snapshots = 10;
  const int kRight = 79, kLeft = 80, kX = 27, kZ = 29;  // scancodes
  static SDL_Keycode s_key;
  static int s_taps;
  struct Script {
    static void wait(uint32_t ms) {
      script_wait(ms);
      if (g_pump != 1) return;
      push_key(s_key);
      for (int t = 0; t < s_taps; ++t) {
        push_key(s_key, false);
        if (t + 1 < s_taps) push_key(s_key);
      }
    }
  };
  const struct {
    const char* name;
    int a, b, x, left, right;     // player 1's keys for pad A, B, X, Left and Right
    SDL_Keycode key;              // pressed among pump 1's events
    std::vector<uint32_t> pads;   // the pad word of the pumps (the key's pad bits)
    std::vector<std::string> want;
    int taps = 0;                 // pressed and let go again this often among pump 1's events (0: held)
  } cases[] = {
      {"Right drives pad Right", kX, kZ, 0, kLeft, kRight, SDLK_RIGHT, {0, 0x80, 0x80, 0x001}, {"newer", "cancel"}},
      {"Right drives pad Right, tapped inside one pump", kX, kZ, 0, kLeft, kRight, SDLK_RIGHT, {0, 0, 0x001},
       {"newer", "cancel"}, 1},
      {"Right drives pad Right, tapped twice inside one pump", kX, kZ, 0, kLeft, kRight, SDLK_RIGHT, {0, 0, 0x001},
       {"newer", "cancel"}, 2},
      {"Left drives pad Left", kX, kZ, 0, kLeft, kRight, SDLK_LEFT, {0, 0x40, 0x40, 0x001}, {"older", "cancel"}},
      {"Right is no pad key", kX, kZ, 0, kLeft, 0, SDLK_RIGHT, {0, 0, 0x001}, {"newer", "cancel"}},
      {"Right rebound to A", kRight, kZ, 0, kLeft, 0, SDLK_RIGHT, {0, 0x100}, {"commit 9"}},
      {"Left rebound to A", kLeft, kZ, 0, 0, kRight, SDLK_LEFT, {0, 0x100}, {"commit 9"}},
      {"Left rebound to B", kX, kLeft, 0, 0, kRight, SDLK_LEFT, {0, 0x001}, {"cancel"}},
      {"Left bound to pad Right", kX, kZ, 0, 0, kLeft, SDLK_LEFT, {0, 0x80, 0x80, 0x001}, {"newer", "cancel"}},
      {"Left bound to X", 0, kZ, kLeft, 0, kRight, SDLK_LEFT, {0, 0x200, 0x200, 0x001}, {"cancel"}},
  };
  FrozenMenuHost h = scripted_host(Script::wait);
  frozen_menus_set_host(&h);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keybinds_set(1, 0, c.a);
    keybinds_set(1, 1, c.b);
    keybinds_set(1, 2, c.x);
    keybinds_set(1, 10, c.left);
    keybinds_set(1, 11, c.right);
    g_calls.clear();
    g_pads = c.pads;
    g_pump = 0;
    s_key = c.key;
    s_taps = c.taps;
    bool running = true;
    ASSERT_TRUE(rewind_menu_loop(&running));
    std::vector<std::string> got;
    for (const auto& call : g_calls)
      if (call == "newer" || call == "older" || call == "cancel" || call.rfind("commit", 0) == 0) got.push_back(call);
    EXPECT_EQ(got, c.want);
  }
}

// A pad-bound Right held over a pump's end and let go and pressed again among
// the next pump's events is no new press: the pad word shows Right held at
// both pump ends, as it would for a gamepad doing the same.
TEST_F(FrozenMenus, PadBoundKeyHeldOverBothPumpEndsIsNoNewPress) {
  use_scripted_rewind();
  keybinds_set(1, 11, 79);  // Right drives pad Right
  g_snapshots = 10;
  g_pads = {0, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 0, 0};
  struct Script {
    static void wait(uint32_t ms) {
      script_wait(ms);
      if (g_pump == 1) push_key(SDLK_RIGHT);
      if (g_pump == 3) {
        push_key(SDLK_RIGHT, false);
        push_key(SDLK_RIGHT);
      }
      if (g_pump == 5) push_key(SDLK_RIGHT, false);
      if (g_pump == 7) push_key(SDLK_ESCAPE);
    }
  };
  FrozenMenuHost h = scripted_host(Script::wait);
  frozen_menus_set_host(&h);
  bool running = true;
  ASSERT_TRUE(rewind_menu_loop(&running));
  EXPECT_EQ(g_calls, std::vector<std::string>({"newer", "cancel"}));
}

// Presses of one direction within one pump, by a pad-bound Right key and a
// gamepad or player 1's stick, are one press of the pad word and step once.
// A press in a later pump than a key's tap steps again (a gamepad's or the
// key's own); a key pressed while the gamepad holds Right over a pump's end
// is no new press.
TEST_F(FrozenMenus, FilmstripPressesOfOneDirectionInOnePumpAreOnePress) {
  attach_pad();
  if (HasFatalFailure()) return;
  use_scripted_rewind();
  keybinds_set(1, 11, 79);  // Right drives pad Right
  g_snapshots = 10;
  enum Pad { kNone, kDpadHeld, kDpadTapped, kStick };
  static Pad s_next_pump_pad;  // pressed among pump 1's events
  static bool s_key_in_pump1;  // the key is pressed among pump 1's events
  struct Script {
    static void wait(uint32_t ms) {
      if (g_pump == 0 && s_next_pump_pad == kDpadHeld) {
        selftest_pad_set_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
        SDL_UpdateJoysticks();
      }
      script_wait(ms);
      if (g_pump == 1 && s_key_in_pump1) push_key(SDLK_RIGHT);
      if (g_pump == 2) push_key(SDLK_ESCAPE);
    }
  };
  const struct {
    const char* name;
    Pad pad;              // what the gamepad does among pump 0's events
    bool gamepad_first;   // its events come before the key's
    std::vector<std::string> want;
    bool key_tapped = false;  // the key goes up among pump 0's events
    Pad next_pump = kNone;
    bool key_in_pump0 = true;  // else the key is pressed in pump 1 only
    bool key_in_pump1 = false;
  } cases[] = {
      {"key tapped, then d-pad Right in the next pump", kNone, false, {"newer", "newer", "cancel"}, true, kDpadHeld},
      {"key tapped, pressed again in the next pump", kNone, false, {"newer", "newer", "cancel"}, true, kNone, true,
       true},
      {"key alone", kNone, false, {"newer", "cancel"}},
      {"key and d-pad Right held", kDpadHeld, false, {"newer", "cancel"}},
      {"d-pad Right held, then the key", kDpadHeld, true, {"newer", "cancel"}},
      {"key and d-pad Right tapped", kDpadTapped, false, {"newer", "cancel"}},
      {"key and stick Right", kStick, false, {"newer", "cancel"}},
      {"d-pad Right held over pump 0's end, then the key", kDpadHeld, false, {"newer", "cancel"}, false, kNone, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    g_pump = 0;
    s_next_pump_pad = c.next_pump;
    s_key_in_pump1 = c.key_in_pump1;
    FrozenMenuHost h = scripted_host(Script::wait);
    h.pad_word = nullptr;  // every source, as the program reads it
    frozen_menus_set_host(&h);
    auto gamepad = [&] {
      if (c.pad == kStick) selftest_pad_set_axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
      if (c.pad == kDpadHeld || c.pad == kDpadTapped) selftest_pad_set_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
      SDL_UpdateJoysticks();
      if (c.pad == kDpadTapped) {
        selftest_pad_set_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
        SDL_UpdateJoysticks();
      }
    };
    if (c.gamepad_first) gamepad();
    if (c.key_in_pump0) push_key(SDLK_RIGHT);
    if (c.key_in_pump0 && c.key_tapped) push_key(SDLK_RIGHT, false);
    if (!c.gamepad_first) gamepad();
    bool running = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rewind_menu_loop(&running));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_calls, c.want);
    selftest_pad_set_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
    selftest_pad_set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    SDL_UpdateJoysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) input_event(&e);
    ASSERT_EQ(pad_word_all_sources(), 0u);
  }
  detach_pad();
}

// A pad-bound Right key held over the end of a pump holds the pad's Right: a
// gamepad pressing Right in a later pump is no new press and does not step.
TEST_F(FrozenMenus, GamepadPressWhileAPadBoundKeyIsHeldIsNoNewPress) {
  attach_pad();
  if (HasFatalFailure()) return;
  use_scripted_rewind();
  keybinds_set(1, 11, 79);  // Right drives pad Right
  g_snapshots = 10;
  g_pads = {0, 0x80};  // the key's pad Right, held from pump 1 on
  struct Script {
    static void wait(uint32_t ms) {
      if (g_pump == 1) {  // the gamepad's Right goes down after the key's first pump
        selftest_pad_set_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
        SDL_UpdateJoysticks();
      }
      script_wait(ms);
      if (g_pump == 1) push_key(SDLK_RIGHT);
      if (g_pump == 4) push_key(SDLK_ESCAPE);
    }
  };
  FrozenMenuHost h = scripted_host(Script::wait);
  frozen_menus_set_host(&h);
  bool running = true;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rewind_menu_loop(&running));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_calls, std::vector<std::string>({"newer", "cancel"}));
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, false);
  SDL_UpdateJoysticks();
  detach_pad();
}

// A held Right key that is not player 1's pad key steps the filmstrip once, at
// its press: the window system's repeat events add no steps, and the key has
// no repeat of its own (only the pad word repeats).
TEST_F(FrozenMenus, HeldFilmstripKeyStepsOncePerPress) {
  use_scripted_rewind();
  keybinds_set(1, 11, 0);  // Right is no pad key
  g_snapshots = 10;
  g_pads.assign(1, 0);
  // Pump k runs at 1000 + 8k ms: Right goes down at pump 0, the window
  // system repeats it from pump 10, it is released at pump 60, Escape at 62.
  struct Script {
    static void wait(uint32_t ms) {
      script_wait(ms);
      SDL_Event e = {};
      if (g_pump >= 10 && g_pump < 60 && g_pump % 4 == 0) {
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = SDLK_RIGHT;
        e.key.down = true;
        e.key.repeat = true;
        SDL_PushEvent(&e);
      }
      if (g_pump == 60) push_key(SDLK_RIGHT, false);
      if (g_pump == 62) push_key(SDLK_ESCAPE);
    }
  };
  FrozenMenuHost h = scripted_host(Script::wait);
  frozen_menus_set_host(&h);
  push_key(SDLK_RIGHT);
  bool running = true;
  ASSERT_TRUE(rewind_menu_loop(&running));
  // At pump 0 (the press) only.
  EXPECT_EQ(g_calls, std::vector<std::string>({"newer", "cancel"}));
  EXPECT_EQ(frozen_menu_last_pumps(), 63u);  // pumps 0 to 62
}

TEST_F(FrozenMenus, QuitInsideTheGameMenuClosesItAndEndsTheProgram) {
  static bool open_flag;
  static std::vector<int> keys;
  static std::vector<uint32_t> pads;
  GameMenuOps ops = {};
  ops.open = [] { open_flag = true; };
  ops.is_open = [] { return open_flag ? 1 : 0; };
  ops.close = [] { open_flag = false; };
  ops.key_input = [](int k, int) { keys.push_back(k); };
  ops.pad_input = [](uint32_t p, uint32_t) { pads.push_back(p); };
  ops.chord = 0x404;
  ops.open();
  g_pads = {0x10, 0x20};
  push_key(SDLK_DOWN);
  bool running = true;
  // Two pumps, then quit in the third, which runs to its end and counts.
  struct Q {
    static void wait(uint32_t ms) {
      script_wait(ms);
      if (g_pump == 2) {
        SDL_Event e = {};
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
      }
    }
  };
  FrozenMenuHost h = scripted_host(Q::wait);
  h.pacing_reset = pacing;
  frozen_menus_set_host(&h);
  testing::internal::CaptureStderr();
  game_menu_loop(&ops, &running);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(running);
  EXPECT_FALSE(open_flag);
  EXPECT_EQ(keys, std::vector<int>({(int)SDLK_DOWN}));
  EXPECT_EQ(pads, std::vector<uint32_t>({0x10, 0x20, 0x20}));
  EXPECT_EQ(frozen_menu_last_pumps(), 3u);
  EXPECT_EQ(g_presents, 3);
  EXPECT_EQ(g_calls, std::vector<std::string>({"pacing reset"}));
  EXPECT_NE(log.find("game menu CLOSED after 3 pumps - guest resuming"), std::string::npos) << log;

  // The chord opens the menu once per press.
  hotkeys_reset();
  EXPECT_FALSE(game_menu_chord_check(&ops, 0x400));
  EXPECT_TRUE(game_menu_chord_check(&ops, 0x404));
  EXPECT_FALSE(game_menu_chord_check(&ops, 0x40C));
  EXPECT_TRUE(hotkey_take_request(HOTKEY_REQ_GAME_MENU));
  EXPECT_FALSE(game_menu_chord_check(&ops, 0));
}

// The pump in which the player quits (or the SAVE STATES binding fires) closes
// the menu and still runs to its end: the menu is presented and the pump is
// counted; the loop's test then ends the loop.
TEST_F(FrozenMenus, TheQuittingPumpOfTheBrowserAndTheFilmstripRunsToItsEnd) {
  static size_t quit_at, fire_at;  // pump of the quit event / the binding (-1: none)
  struct Hooks {
    static void wait(uint32_t ms) {
      script_wait(ms);
      if (g_pump == quit_at) {
        SDL_Event e = {};
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
      }
    }
    static bool fired() { return g_pump == fire_at; }
  };
  SavesMenuService& s = use_scripted_rewind();
  const struct {
    const char* name;
    bool filmstrip;
    size_t quit_at, fire_at;
    unsigned pumps;
    bool running;
  } cases[] = {{"browser, quit", false, 2, (size_t)-1, 3, false},
               {"browser, binding", false, (size_t)-1, 1, 2, true},
               {"filmstrip, quit", true, 2, (size_t)-1, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quit_at = c.quit_at;
    fire_at = c.fire_at;
    FrozenMenuHost h = scripted_host(Hooks::wait);
    h.state_binding_fired = Hooks::fired;
    frozen_menus_set_host(&h);
    g_pads = {0};
    g_pump = 0;
    g_presents = 0;
    g_calls.clear();
    g_snapshots = 10;
    bool running = true;
    testing::internal::CaptureStderr();
    if (c.filmstrip) {
      EXPECT_TRUE(rewind_menu_loop(&running));
      EXPECT_EQ(g_calls, std::vector<std::string>({"cancel"}));
    } else {
      s.browser_open(0);
      state_menu_loop(&running);
      EXPECT_FALSE(s.browser_is_open());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(running, c.running);
    EXPECT_EQ(frozen_menu_last_pumps(), c.pumps);
    EXPECT_EQ(g_presents, (int)c.pumps) << "the last pump presents too";
    EXPECT_NE(log.find("CLOSED after " + std::to_string(c.pumps) + " pumps"), std::string::npos) << log;
  }
}

// A button pressed and released between two pumps (both events wait in the
// queue for the next pump) still reaches the menu once: the pump latches what
// each event leaves held.
TEST_F(FrozenMenus, TapShorterThanAPumpReachesTheMenu) {
  attach_pad();
  if (HasFatalFailure()) return;
  static int pumps_left;
  static std::vector<uint32_t> pads;
  pumps_left = 3;
  pads.clear();
  GameMenuOps ops = {};
  ops.is_open = [] { return pumps_left > 0 ? 1 : 0; };
  ops.pad_input = [](uint32_t p, uint32_t) {
    pads.push_back(p);
    pumps_left--;
  };
  g_pads = {0};  // the live word after every pump: nothing held
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  SDL_UpdateJoysticks();
  selftest_pad_set_button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  SDL_UpdateJoysticks();
  bool running = true;
  testing::internal::CaptureStderr();
  game_menu_loop(&ops, &running);
  testing::internal::GetCapturedStderr();
  detach_pad();
  EXPECT_EQ(pads, std::vector<uint32_t>({0x1, 0, 0})) << "B (0x1) once, on the pump that saw the tap";
}

TEST_F(FrozenMenus, OpeningTheBrowser) {
  // Without pad save-state actions: Select+R newly pressed, or the key command.
  EXPECT_FALSE(state_menu_open_check(0x800, 0x800));
  EXPECT_TRUE(state_menu_open_check(0x804, 0x804));
  saves_menu_service()->browser_close();
  EXPECT_FALSE(state_menu_open_check(0x804, 0x804)) << "still held: not newly pressed";
  hotkey_dispatch(CMD_SAVE_STATE_MENU, true);
  EXPECT_TRUE(state_menu_open_check(0x804, 0x804));
  EXPECT_FALSE(hotkey_requests());
  saves_menu_service()->browser_close();
  // With them: Select+R belongs to the guest; only the command or the binding opens it.
  g_desc.pad_state_actions = 1;
  EXPECT_FALSE(state_menu_open_check(0, 0));
  EXPECT_FALSE(state_menu_open_check(0x804, 0x804));
  EXPECT_FALSE(saves_menu_service()->browser_is_open());
  hotkey_dispatch(CMD_SAVE_STATE_MENU, true);
  EXPECT_TRUE(state_menu_open_check(0x804, 0x804));
}

TEST_F(FrozenMenus, SaveStatesLoopKeysAndPad) {
  // Key '2' selects SLOT 02, X on the pad saves (refused: no machine), B closes.
  const SavesMenuService* s = saves_menu_service();
  s->browser_open(0x804);
  ASSERT_TRUE(s->browser_is_open());
  g_pads = {0, 0, 0x200, 0, 0x001};
  push_key(SDLK_2);
  bool running = true;
  testing::internal::CaptureStderr();
  state_menu_loop(&running);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(running);
  EXPECT_FALSE(s->browser_is_open());
  EXPECT_EQ(frozen_menu_last_pumps(), 5u);
  EXPECT_EQ(state_menu_cursor(), 1);
  EXPECT_NE(log.find("save-state browser OPEN - guest frozen until it closes"), std::string::npos);
  EXPECT_NE(log.find("save-state browser CLOSED after 5 pumps - guest resuming"), std::string::npos);
  EXPECT_EQ(g_calls, std::vector<std::string>({"audio pause", "audio flush", "audio resume"}));
  struct stat st;
  EXPECT_NE(stat(dir.file("save1.sav").c_str(), &st), 0) << "nothing was written";
  // Reopened: the selection survived; loading the empty slot says so; Escape closes.
  s->browser_open(0);
  EXPECT_EQ(state_menu_cursor(), 1);
  g_pads = {0x100, 0};
  g_pump = 0;
  push_key(SDLK_ESCAPE);
  testing::internal::CaptureStderr();
  state_menu_loop(&running);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s->browser_is_open());
}
