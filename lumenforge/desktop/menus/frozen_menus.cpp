// Frozen-guest menu loops: SAVE STATES browser, rewind filmstrip, game menu.
#include "lumenforge/desktop/menus/frozen_menus.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/env_switch.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_events.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/input/selftest_pad.h"

namespace {
SavesMenuService g_saves;
bool g_saves_set = false;
FrozenMenuHost g_host;
unsigned g_last_pumps = 0;
uint32_t g_prev_chord_pad = 0;

uint64_t now_ms() { return g_host.ticks_ms ? g_host.ticks_ms() : SDL_GetTicks(); }
void wait_ms(uint32_t ms) {
  if (g_host.wait_ms)
    g_host.wait_ms(ms);
  else
    SDL_Delay(ms);
}
uint32_t pad_word() { return frozen_menus_pad_word(); }
// What a pump gives the menu: the buttons held now and every button seen held
// during the pump's events, so that a tap inside one pump still counts.
// held, when given, gets the buttons held now alone.
uint32_t menu_pad_word(uint32_t* held = nullptr) {
  const uint32_t now = pad_word();
  if (held) *held = now;
  return now | pad_held_latch_take();
}
void present() {
  if (g_host.present_menu_overlay) g_host.present_menu_overlay();
}

void enter_frozen() {
  pad_held_latch_take();  // buttons seen before the menu opened are not its own
  input_set_frozen_menu(true);
  if (desktop_window()) cursor_set_menu_visible(desktop_window(), true);
  if (g_host.audio_pause) g_host.audio_pause(true);
}
void leave_frozen() {
  input_set_frozen_menu(false);
  if (desktop_window()) cursor_set_menu_visible(desktop_window(), false);
  if (g_host.audio_flush) g_host.audio_flush();
  bool paused = g_host.paused ? g_host.paused() : hotkey_paused();
  if (g_host.audio_pause && !paused) g_host.audio_pause(false);
}

void browser_key(int key, int repeat) {
  if (g_saves.browser_key) g_saves.browser_key(key, repeat);
}
// The filmstrip's keys act once per press; the window system's repeat events
// are ignored (held Left/Right repeat only through the pad word). A key that
// plays player 1's pad is left alone here and acts through the pad word.
void filmstrip_key(int key, int repeat) {
  if (repeat) return;
  rewind_menu_key(key);
}
const GameMenuOps* g_game_ops = nullptr;
void game_key(int key, int repeat) {
  if (g_game_ops && g_game_ops->key_input) g_game_ops->key_input(key, repeat);
}
}  // namespace

void frozen_menus_set_saves(const SavesMenuService* service) {
  g_saves_set = service != nullptr;
  if (service)
    g_saves = *service;
  else
    memset(&g_saves, 0, sizeof g_saves);
}
const SavesMenuService* frozen_menus_saves(void) { return g_saves_set ? &g_saves : nullptr; }
void frozen_menus_set_host(const FrozenMenuHost* host) {
  if (host)
    g_host = *host;
  else
    memset(&g_host, 0, sizeof g_host);
}
uint32_t frozen_menus_pad_word(void) { return g_host.pad_word ? g_host.pad_word() : pad_word_all_sources(); }
unsigned frozen_menu_last_pumps(void) { return g_last_pumps; }

int menu_event_pump(bool* running, void (*key_handler)(int key, int repeat)) {
  int n = 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    n++;
    const bool taken = input_event(&e);
    pad_held_buttons_latch();
    // The keyboard's pad bits are read from the key state once the events are
    // pumped; a key pressed and let go among them counts through the latch.
    if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) pad_held_latch_add(key_pad_bits((int)e.key.key));
    if (taken) continue;
    switch (e.type) {
      case SDL_EVENT_KEY_DOWN:
        if (key_handler) key_handler((int)e.key.key, e.key.repeat ? 1 : 0);
        break;
      case SDL_EVENT_KEY_UP:
        key_command_event((uint32_t)e.key.key, (uint16_t)e.key.mod, false);
        break;
      case SDL_EVENT_QUIT:
        if (running) *running = false;
        break;
      default:
        break;
    }
  }
  keyboard_pads_update((const uint8_t*)SDL_GetKeyboardState(nullptr));
  pad_held_buttons_latch();
  return n;
}

void state_menu_loop(bool* running) {
  host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  selftest_pad_count_modal(false);
  enter_frozen();
  unsigned pumps = 0;
  while (g_saves.browser_is_open && g_saves.browser_is_open() && *running) {
    // A quit or the binding closes the browser; the pump still runs to its end
    // and counts, and the loop's test then ends it.
    menu_event_pump(running, browser_key);
    if (!*running && g_saves.browser_close) g_saves.browser_close();
    if (g_host.selftest_pump) g_host.selftest_pump(0, pumps);
    if (g_host.state_binding_poll) g_host.state_binding_poll();
    if (g_host.state_binding_fired && g_host.state_binding_fired() && g_saves.browser_close)
      g_saves.browser_close();
    if (g_saves.browser_pad) g_saves.browser_pad(menu_pad_word(), (uint32_t)now_ms());
    present();
    wait_ms(8);
    pumps++;
  }
  leave_frozen();
  g_last_pumps = pumps;
  host_log("save-state browser CLOSED after %u pumps - guest resuming", pumps);
}

int rewind_repeat_step(RewindRepeat* r, uint32_t pad, uint32_t newly, uint64_t now_ms) {
  int step = 0;
  if (newly & 0x40) step = -1;
  if (newly & 0x80) step = 1;
  bool left = pad & 0x40, right = pad & 0x80;
  if (left == right) {
    r->dir = 0;
    return step;
  }
  int dir = right ? 1 : -1;
  if (dir != r->dir) {
    r->dir = dir;
    r->first_ms = r->last_ms = now_ms;
    return step;
  }
  if (step == dir) {  // pressed again (on another source) while held: the hold starts afresh
    r->first_ms = r->last_ms = now_ms;
    return step;
  }
  if (step == 0 && now_ms - r->first_ms >= 350 && now_ms - r->last_ms >= 90) {
    r->last_ms = now_ms;
    return dir;
  }
  return step;
}

bool rewind_menu_loop(bool* running) {
  bool browser_open = g_saves.browser_is_open && g_saves.browser_is_open();
  bool active = g_saves.rewind_active && g_saves.rewind_active();
  if (active || browser_open || !g_saves.rewind_can_start || !g_saves.rewind_can_start()) return false;
  if (!g_saves.rewind_start || !g_saves.rewind_start()) return false;
  host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter "
           "commits)");
  selftest_pad_count_modal(true);
  enter_frozen();
  // The buttons held as the last pump ended (every source, without the
  // pump's catch of short taps), at first those held as the filmstrip opens.
  // A press is new against that: a button held over a pump's end on any
  // source is no new press when another source presses it too, and a tap the
  // last pump caught never hides a press (of a key, a gamepad or the stick)
  // in this one. Presses of one button within one pump are one press.
  uint32_t held_at_end = pad_word();
  RewindRepeat rep = {0, 0, 0};
  unsigned pumps = 0;
  while (g_saves.rewind_active && g_saves.rewind_active() && *running) {
    // A quit cancels; the pump still runs to its end (its pad steps do
    // nothing once browsing has ended) and counts.
    menu_event_pump(running, filmstrip_key);
    if (!*running && g_saves.rewind_cancel) g_saves.rewind_cancel();
    if (g_host.selftest_pump) g_host.selftest_pump(1, pumps);
    uint32_t held_now = 0;
    const uint32_t pad = menu_pad_word(&held_now);
    const uint32_t newly = pad & ~held_at_end;
    int step = rewind_repeat_step(&rep, pad, newly, now_ms());
    // Left and Right pressed in the same pump: one step older, then one newer.
    if ((newly & 0xC0) == 0xC0 && g_saves.rewind_step) g_saves.rewind_step(-1);
    if (step && g_saves.rewind_step) g_saves.rewind_step(step);
    if ((newly & 0x100) && g_saves.rewind_commit)
      g_saves.rewind_commit();
    else if ((newly & 0x001) && g_saves.rewind_cancel)
      g_saves.rewind_cancel();
    present();
    wait_ms(8);
    held_at_end = held_now;
    pumps++;
  }
  leave_frozen();
  g_last_pumps = pumps;
  if (g_host.note_reset_count) g_host.note_reset_count();
  host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  if (g_host.after_load) g_host.after_load();
  return true;
}

void game_menu_loop(const GameMenuOps* ops, bool* running) {
  if (!ops) return;
  host_log("game menu OPEN - guest frozen until it closes");
  enter_frozen();
  g_game_ops = ops;
  unsigned pumps = 0;
  while (ops->is_open && ops->is_open() && *running) {
    // A quit closes the menu; the pump still runs to its end and counts.
    menu_event_pump(running, game_key);
    if (!*running && ops->close) ops->close();
    if (ops->pad_input) ops->pad_input(menu_pad_word(), (uint32_t)now_ms());
    present();
    wait_ms(8);
    pumps++;
  }
  g_game_ops = nullptr;
  leave_frozen();
  g_last_pumps = pumps;
  if (g_host.pacing_reset) g_host.pacing_reset();
  host_log("game menu CLOSED after %u pumps - guest resuming", pumps);
}

bool game_menu_chord_check(const GameMenuOps* ops, uint32_t pad) {
  bool fired = false;
  if (ops && ops->chord) {
    bool now = (pad & ops->chord) == ops->chord;
    bool before = (g_prev_chord_pad & ops->chord) == ops->chord;
    if (now && !before) {
      hotkey_set_request(HOTKEY_REQ_GAME_MENU);
      fired = true;
    }
  }
  g_prev_chord_pad = pad;
  return fired;
}

void overlay_selftest_check(long frame) {
  static bool read = false;
  static long load_at = -1, at = -1;
  static bool save_only = false, save_load = false;
  if (!read) {
    read = true;
    // Frame numbers: a value that is no whole decimal number leaves it unset.
    load_at = (long)env_value_integer(desktop_getenv("OVERLAY_SELFTEST_LOADAT"), -1);
    at = (long)env_value_integer(desktop_getenv("OVERLAY_SELFTEST"), -1);
    save_only = desktop_switch_on("OVERLAY_SELFTEST_SAVEONLY");
    save_load = desktop_switch_on("OVERLAY_SELFTEST_SAVELOAD");
  }
  if (!g_saves.browser_open) return;
  auto give = [](uint32_t pad) {
    if (g_saves.browser_pad) {
      uint32_t t = (uint32_t)now_ms();
      g_saves.browser_pad(pad, t);
      g_saves.browser_pad(0, t + 1);
    }
  };
  bool is_open_fn = g_saves.browser_is_open != nullptr;
  // Each fires once: a frame number stays the same over the passes that wait.
  if (load_at >= 0 && frame == load_at) {
    load_at = -1;
    fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", frame);
    if (g_saves.browser_open) g_saves.browser_open(0x804);
    if (is_open_fn && g_saves.browser_is_open()) {
      give(0x100);
      if (g_saves.browser_close) g_saves.browser_close();
      if (g_host.after_load) g_host.after_load();
      fprintf(stderr, "[overlay_selftest] load issued\n");
    }
  }
  if (at >= 0 && frame == at) {
    at = -1;
    fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", frame);
    if (g_saves.browser_open) g_saves.browser_open(0x804);
    if (!is_open_fn || !g_saves.browser_is_open()) {
      fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
      return;
    }
    for (int i = 0; i < 30; i++) present();
    if (save_only) {
      fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
      give(0x200);
    }
    if (save_load) {
      fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
      give(0x200);
      present();
      fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
      give(0x100);
      bool open = is_open_fn && g_saves.browser_is_open();
      fprintf(stderr, "[overlay_selftest] after load, menu is %s\n", open ? "open" : "closed");
    }
    if (g_saves.browser_close) g_saves.browser_close();
    bool still = is_open_fn && g_saves.browser_is_open();
    fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n", still ? "STILL OPEN" : "ok");
    if (g_host.after_load) g_host.after_load();
  }
}

