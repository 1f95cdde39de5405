// Frozen-guest menu loops: SAVE STATES browser, rewind filmstrip, game menu.
#include "lumenforge/desktop/menus/frozen_menus.h"

#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/input/input_events.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/game_window.h"
#include "lumenforge/desktop/input/keybinds_file.h"
#include "lumenforge/desktop/menus/state_menu_input.h"
#include "lumenforge/desktop/input/selftest_pad.h"
#include "lumenforge/desktop/menus/slot_menu.h"
#include "lumenforge/state/save_state.h"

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
uint32_t pad_word() { return g_host.pad_word ? g_host.pad_word() : pad_word_all_sources(); }
void present() {
  if (g_host.present_menu_overlay) g_host.present_menu_overlay();
}

void enter_frozen() {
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
unsigned frozen_menu_last_pumps(void) { return g_last_pumps; }

int menu_event_pump(bool* running, void (*key_handler)(int key, int repeat)) {
  int n = 0;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    n++;
    if (input_event(&e)) continue;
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
  return n;
}

void state_menu_loop(bool* running) {
  host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  selftest_pad_count_modal(false);
  enter_frozen();
  unsigned pumps = 0;
  while (g_saves.browser_is_open && g_saves.browser_is_open() && *running) {
    menu_event_pump(running, browser_key);
    if (!*running) {
      if (g_saves.browser_close) g_saves.browser_close();
      break;
    }
    if (g_host.selftest_pump) g_host.selftest_pump(0, pumps);
    if (g_host.state_binding_poll) g_host.state_binding_poll();
    if (g_host.state_binding_fired && g_host.state_binding_fired()) {
      if (g_saves.browser_close) g_saves.browser_close();
      pumps++;
      break;
    }
    if (g_saves.browser_pad) g_saves.browser_pad(pad_word(), (uint32_t)now_ms());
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
  uint32_t prev = pad_word();
  RewindRepeat rep = {0, 0, 0};
  unsigned pumps = 0;
  while (g_saves.rewind_active && g_saves.rewind_active() && *running) {
    menu_event_pump(running, filmstrip_key);
    if (!*running) {
      if (g_saves.rewind_cancel) g_saves.rewind_cancel();
      break;
    }
    if (g_host.selftest_pump) g_host.selftest_pump(1, pumps);
    uint32_t pad = pad_word();
    uint32_t newly = pad & ~prev;
    int step = rewind_repeat_step(&rep, pad, newly, now_ms());
    if (step && g_saves.rewind_step) g_saves.rewind_step(step);
    if ((newly & 0x100) && g_saves.rewind_commit)
      g_saves.rewind_commit();
    else if ((newly & 0x001) && g_saves.rewind_cancel)
      g_saves.rewind_cancel();
    present();
    wait_ms(8);
    prev = pad;
    pumps++;
  }
  leave_frozen();
  g_last_pumps = pumps;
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
    menu_event_pump(running, game_key);
    if (!*running) {
      if (ops->close) ops->close();
      break;
    }
    if (ops->pad_input) ops->pad_input(pad_word(), (uint32_t)now_ms());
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
    const char* v = desktop_getenv("OVERLAY_SELFTEST_LOADAT");
    if (v) load_at = strtol(v, nullptr, 0);
    v = desktop_getenv("OVERLAY_SELFTEST");
    if (v) at = strtol(v, nullptr, 0);
    save_only = desktop_getenv("OVERLAY_SELFTEST_SAVEONLY") != nullptr;
    save_load = desktop_getenv("OVERLAY_SELFTEST_SAVELOAD") != nullptr;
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
  if (load_at >= 0 && frame == load_at) {
    printf("[overlay_selftest] loading the state saved earlier, at frame %ld\n", frame);
    if (g_saves.browser_open) g_saves.browser_open(0x804);
    if (is_open_fn && g_saves.browser_is_open()) {
      give(0x100);
      if (g_saves.browser_close) g_saves.browser_close();
      if (g_host.after_load) g_host.after_load();
      printf("[overlay_selftest] load issued\n");
    }
  }
  if (at >= 0 && frame == at) {
    printf("[overlay_selftest] opening save-state browser at frame %ld\n", frame);
    if (g_saves.browser_open) g_saves.browser_open(0x804);
    if (!is_open_fn || !g_saves.browser_is_open()) {
      printf("[overlay_selftest] FAILED: gesture did not open it\n");
      return;
    }
    for (int i = 0; i < 30; i++) present();
    if (save_only) {
      printf("[overlay_selftest] pad X (save) only\n");
      give(0x200);
    } else if (save_load) {
      printf("[overlay_selftest] pad X (save)...\n");
      give(0x200);
      present();
      printf("[overlay_selftest] pad A (load)...\n");
      give(0x100);
      bool open = is_open_fn && g_saves.browser_is_open();
      printf("[overlay_selftest] after load, menu is %s\n", open ? "open" : "closed");
    }
    if (g_saves.browser_close) g_saves.browser_close();
    bool still = is_open_fn && g_saves.browser_is_open();
    printf("[overlay_selftest] pumped 30 present passes, closed: %s\n", still ? "STILL OPEN" : "ok");
    if (g_host.after_load) g_host.after_load();
  }
}

// ---- The slot-file browser ----
namespace {
enum { BROWSER_SLOTS = 12 };
SaveStateMenu* g_browser = nullptr;
char g_folder[256] = "saves";
uint32_t g_browser_prev_pad = 0;

bool slot_path(int slot, char* out, size_t cap) {
  int n = snprintf(out, cap, "%s/save%d.sav", g_folder, slot);
  return n > 0 && (size_t)n < cap;
}

int browser_slot_info(void*, int slot, SaveStateSlotInfo* out) {
  char path[300];
  struct stat st;
  if (!slot_path(slot, path, sizeof path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  out->has_state = 1;
  out->saved_time = (int64_t)st.st_mtime;
  snprintf(out->detail, sizeof out->detail, "%lld KB", (long long)((st.st_size + 1023) / 1024));
  return 1;
}

int browser_action(void*, int slot, int action) {
  char path[300];
  char msg[96];
  if (!slot_path(slot, path, sizeof path)) {
    save_state_menu_set_status(g_browser, "SLOT PATH TOO LONG");
    return 0;
  }
  if (action == 0) {
    struct stat st;
    if (stat(path, &st) != 0) {
      snprintf(msg, sizeof msg, "SLOT %02d IS EMPTY", slot + 1);
      save_state_menu_set_message(g_browser, msg);
      return 0;
    }
    if (!save_state_read_file(path)) {
      host_log("savestate load FAILED: %s (%s)", path, save_state_last_error());
      snprintf(msg, sizeof msg, "LOAD FAILED: %s", save_state_last_error());
      save_state_menu_set_message(g_browser, msg);
      return 0;
    }
    host_log("savestate load: %s", path);
    return 1;
  }
  mkdir(g_folder, 0755);
  if (!save_state_write_file(path)) {
    host_log("savestate save FAILED: %s (%s)", path, save_state_last_error());
    snprintf(msg, sizeof msg, "SAVE FAILED: %s", save_state_last_error());
    save_state_menu_set_message(g_browser, msg);
    return 0;
  }
  host_log("savestate save: %s", path);
  snprintf(msg, sizeof msg, "SAVED SLOT %02d", slot + 1);
  save_state_menu_set_message(g_browser, msg);
  save_state_menu_refresh(g_browser);
  return 0;
}

const SaveStateMenuHint kBrowserHints[5] = {{1, nullptr, "Load", SSM_CMD_ACTION0},
                                            {2, nullptr, "Save", SSM_CMD_ACTION1},
                                            {3, nullptr, "Back", SSM_CMD_CLOSE},
                                            {9, nullptr, "Choose", SSM_CMD_DOWN},
                                            {4, "ESC", "Close", SSM_CMD_CLOSE}};

bool browser_ready() {
  if (g_browser) return true;
  SaveStateMenuConfig c = {};
  c.version = 1;
  c.slot_count = BROWSER_SLOTS;
  c.title = "SAVE STATES";
  c.hints = kBrowserHints;
  c.hint_count = 5;
  c.footer = "A LOAD  X SAVE  B BACK";
  c.slot_info = browser_slot_info;
  c.slot_action = browser_action;
  g_browser = save_state_menu_create(&c);
  if (g_browser) save_state_menu_set_hotkey_label(g_browser, "SELECT+R");
  return g_browser != nullptr;
}

uint32_t browser_buttons(uint32_t pad) {
  uint32_t b = 0;
  if (pad & 0x10) b |= SSM_UP;
  if (pad & 0x20) b |= SSM_DOWN;
  if (pad & 0x100) b |= SSM_ACTION0;
  if (pad & 0x200) b |= SSM_ACTION1;
  if (pad & 0x001) b |= SSM_CLOSE;
  if ((pad & 0x804) == 0x804) b |= SSM_MENU;
  return b;
}

void sb_open(uint32_t pad) {
  if (!browser_ready()) return;
  save_state_menu_set_message(g_browser, nullptr);
  save_state_menu_set_status(g_browser, nullptr);
  save_state_menu_open(g_browser);
  g_browser_prev_pad = pad;
}
bool sb_open_with_pad(uint32_t pad) {
  bool fresh = (pad & 0x804) == 0x804 && (g_browser_prev_pad & 0x804) != 0x804;
  g_browser_prev_pad = pad;
  if (fresh && !save_state_menu_is_open(g_browser)) sb_open(pad);
  return save_state_menu_is_open(g_browser);
}
bool sb_is_open() { return save_state_menu_is_open(g_browser); }
void sb_close() { save_state_menu_close(g_browser); }
void sb_key(int key, int repeat) {
  switch (key) {
    case SDLK_UP: save_state_menu_command(g_browser, SSM_CMD_UP); break;
    case SDLK_DOWN: save_state_menu_command(g_browser, SSM_CMD_DOWN); break;
    case SDLK_RETURN:
    case SDLK_SPACE:
      if (!repeat) save_state_menu_command(g_browser, SSM_CMD_ACTION0);
      break;
    case SDLK_S:
      if (!repeat) save_state_menu_command(g_browser, SSM_CMD_ACTION1);
      break;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: save_state_menu_command(g_browser, SSM_CMD_CLOSE); break;
    default: break;
  }
}
void sb_pad(uint32_t pad, uint32_t now) {
  save_state_menu_update(g_browser, browser_buttons(pad), now);
  g_browser_prev_pad = pad;
}
bool sb_picture(const uint32_t** px, int* w, int* h) {
  const uint32_t* p = save_state_menu_render(g_browser, w, h);
  if (px) *px = p;
  return p != nullptr;
}
}  // namespace

const SavesMenuService* slot_browser_service(void) {
  static SavesMenuService s = {sb_open_with_pad, sb_open, sb_is_open, sb_close, sb_key, sb_pad, sb_picture,
                               nullptr,          nullptr, nullptr,    nullptr,  nullptr, nullptr, nullptr};
  return &s;
}
void slot_browser_set_folder(const char* folder) { snprintf(g_folder, sizeof g_folder, "%s", folder ? folder : "saves"); }
void slot_browser_reset(void) {
  save_state_menu_destroy(g_browser);
  g_browser = nullptr;
  g_browser_prev_pad = 0;
  snprintf(g_folder, sizeof g_folder, "saves");
}
