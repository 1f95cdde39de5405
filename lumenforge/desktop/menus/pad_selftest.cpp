// The pad self-tests, driven through the self-test pad.
#include "lumenforge/desktop/menus/pad_selftest.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/input/selftest_pad.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"

namespace {

// Plays a fixed script of button presses and checks how the menus react. The frame hook counts
// frames from the scenario's start and passes the offset to one of two scripts, picked by the
// descriptor's pad state actions. A menu opened by a press calls the pump hook from its own loop,
// and the hook then works that menu from the pad. Both hooks share g_test: the pump records what
// opened, the script's last step judges it and sets done, and a failure stays latched until the
// reset.
struct SelftestState {
  unsigned opened;  // bit 0 the browser, bit 1 the filmstrip
  bool failed;
  bool ordinary_phase;  // the binding test's plain Select+R is held
  bool browser_open_at_first_pump;
  bool done;
  long driven;  // the last frame driven, -1 before the first
};
SelftestState g_test = {0, false, false, false, false, -1};

void release_all(void) {
  for (int b = 0; b < 15; b++) selftest_pad_set_button(b, false);
  for (int a = 0; a < 6; a++) selftest_pad_set_axis(a, 0);
}

void fail(void) {
  g_test.failed = true;
  selftest_pad_set_failed();
}

bool binding_test(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  return d && d->pad_state_actions;
}

// Presses what a pad binding code names.
void press_binding(int code) {
  if (code >= 1 && code <= 32) {
    selftest_pad_set_button(code - 1, true);
  } else if (code >= 100 && code <= 111) {
    // Two codes share an axis, the even one for its negative end: 104 gives axis 2 at -32768, 105
    // gives axis 2 at 32767.
    selftest_pad_set_axis((code - 100) / 2, code % 2 == 0 ? -32768 : 32767);
  } else if (code > 1000) {
    // What is left above 1000 is a button mask: 2040 leaves 1040, bits 4 and 10, so those two
    // buttons go down together.
    for (int b = 0; b <= 14; b++)
      if ((code - 1000) & (1 << b)) selftest_pad_set_button(b, true);
  }
}

void close_menu(int kind) {
  const SavesMenuService* s = frozen_menus_saves();
  if (!s) return;
  if (kind == 0 && s->browser_close) s->browser_close();
  if (kind == 1 && s->rewind_cancel) s->rewind_cancel();
}

void gesture_frame(long k) {
  if (k == 0) {
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R on the pad\n",
            (unsigned)(selftest_pad_scenario() + k));
    release_all();
    selftest_pad_set_button(SDL_GAMEPAD_BUTTON_BACK, true);
    selftest_pad_set_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  } else if (k == 60) {
    fprintf(stderr, "[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n",
            (unsigned)(selftest_pad_scenario() + k));
    release_all();
    selftest_pad_set_button(SDL_GAMEPAD_BUTTON_BACK, true);
    selftest_pad_set_button(SDL_GAMEPAD_BUTTON_RIGHT_STICK, true);
  } else if (k == 120) {
    release_all();
    bool browser = g_test.opened & 1, rewind = g_test.opened & 2;
    if (!browser || !rewind) {
      fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
              browser ? "rewind" : "the save-state browser");
      fail();
    }
    // The pump may have set failed too, when a menu did not close in time, so having opened both
    // menus is not enough to pass.
    fprintf(stderr, "[overlay_selftest_pad] %s\n",
            g_test.failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
    g_test.done = true;
  } else {
    // Every frame between the steps lets go, so a gesture is held for a single driven frame.
    release_all();
  }
}

void binding_frame(long k, uint32_t guest_pad) {
  if (k == 0) {
    g_test.ordinary_phase = true;
    release_all();
    selftest_pad_set_button(SDL_GAMEPAD_BUTTON_BACK, true);
    selftest_pad_set_button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  } else if (k == 5) {
    const SavesMenuService* s = frozen_menus_saves();
    bool open = s && s->browser_is_open && s->browser_is_open();
    // Both bits must have reached the guest: 0x800 alone masks to 0x800, not 0x804, and fails.
    bool bad = open || (guest_pad & 0x804) != 0x804;
    fprintf(stderr, "[state_menu_pad_selftest] ordinary Select+R %s\n",
            bad ? "FAIL" : "reached the guest without opening a menu");
    if (bad) fail();
    g_test.ordinary_phase = false;
    release_all();
  } else if (k == 12) {
    release_all();
    press_binding(g_config.SaveStateMenuPad);
  } else if (k == 35) {
    release_all();
    int save = selftest_pad_modals(false), rewind = selftest_pad_modals(true);
    int binding = g_config.SaveStateMenuPad;
    // A binding above 0 must have run the browser exactly once, any other value not at all; with
    // the environment variable set, one filmstrip and no browser are wanted instead.
    bool bad;
    if (desktop_getenv("STATE_MENU_PAD_EXPECT_REWIND"))
      bad = save != 0 || rewind != 1;
    else
      bad = save != (binding > 0 ? 1 : 0) || rewind != 0 || (binding > 0 && !g_test.browser_open_at_first_pump);
    if (bad) fail();
    fprintf(stderr, "[state_menu_pad_selftest] actual modals save=%d rewind=%d\n", save, rewind);
    fprintf(stderr, "[state_menu_pad_selftest] binding=%d %s: opened=%u held-navigation-guard=%d\n", binding,
            g_test.failed ? "FAIL" : "PASS", g_test.opened, g_test.browser_open_at_first_pump ? 1 : 0);
    g_test.done = true;
  }
}

}  // namespace

void pad_selftest_frame(uint32_t frame, uint32_t guest_pad) {
  long n = selftest_pad_scenario();
  if (n < 0 || !selftest_pad_attached() || g_test.done || (long)frame < n) return;
  // Passes without fields (waits, menus) see the same frame again.
  if ((long)frame == g_test.driven) return;
  g_test.driven = (long)frame;
  // With a start of 100, frame 160 gives k = 60. The scripts compare k for equality, so a frame
  // number that is passed over loses its step.
  long k = (long)frame - n;
  if (binding_test())
    binding_frame(k, guest_pad);
  else
    gesture_frame(k);
}

// Pump 2 lets go of the opening buttons, 6 to 9 tap a direction, and 14 presses button 0 and
// leaves it down. A menu still pumping at 40 counts as a failure and is closed through its service
// instead of the pad.
void pad_selftest_pump(int kind, unsigned pump) {
  if (selftest_pad_scenario() < 0 || !selftest_pad_attached()) return;
  const bool binding = binding_test();
  if (pump == 0) {
    g_test.opened |= 1u << kind;
    if (kind == 0) g_test.browser_open_at_first_pump = true;
    if (binding && kind == 0 && g_test.ordinary_phase) {
      fprintf(stderr, "[state_menu_pad_selftest] FAIL: ordinary Select+R opened the menu\n");
      fail();
      close_menu(0);
    }
  } else if (pump == 2) {
    release_all();
  } else if (pump == 6) {
    selftest_pad_set_button(kind == 0 && !binding ? SDL_GAMEPAD_BUTTON_DPAD_UP : SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
  } else if (pump == 9) {
    release_all();
  } else if (pump == 14) {
    selftest_pad_set_button(0, true);
  } else if (pump == 40) {
    fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
            kind == 0 ? "save-state browser" : "rewind");
    fail();
    close_menu(kind);
  }
}

void pad_selftest_reset(void) { g_test = {0, false, false, false, false, -1}; }
