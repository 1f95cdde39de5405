/*
 * Runs the save-state menu: it opens by pad chord or call, moves a cursor over the slots, saves or
 * loads the chosen one and paints itself into a software picture. Input and status calls change
 * g_menu and mark it dirty; state_menu_picture repaints only then. In a netplay session, opening,
 * saving, loading and leaving a shared pause become requests to the host callbacks, and key and
 * pad input is ignored unless this side is the session's host and the pause is synced.
 * state_menu_open_shared and state_menu_close_local change the menu without such a request.
 */
#include "lumenforge/saves/state_menu.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/saves/state_slots.h"
#include "lumenforge/state/save_state.h"

namespace {

struct MenuState {
  bool open = false;
  bool guest_view = false;
  int selected = 0;
  int repeat_dir = 0;
  // Time in milliseconds from which a held direction moves the cursor again.
  uint32_t next_repeat = 0;
  // The pad as last seen, shared by the chord test and the menu input to tell new presses from
  // held buttons.
  uint32_t last_pad = 0;
  // Buttons that were down when the menu closed; state_menu_filter_pad hides each from its caller
  // until it is released.
  uint32_t held_mask = 0;
  char status[48] = "";  // a status line of at most 47 characters
  bool dirty = true;
  std::vector<uint32_t> picture;  // what the menu shows, drawn on demand
};
// One menu per process: the host shows it over whatever machine runs.
constinit MenuState g_menu;

// A guest is blocked for the whole session, the session's host only until the pause is synced.
bool remote_blocked() {
  return saves_netplay_active() && (!saves_netplay_is_host() || !saves_netplay_pause_synced());
}

void share_slot(int slot) {
  const SavesHost& h = saves_host();
  if (h.netplay_share_menu_slot) h.netplay_share_menu_slot(h.user, slot);
}

void clear_status() { g_menu.status[0] = 0; }

void select_slot(int slot) {
  if (slot < 0 || slot >= state_slot_count()) return;
  g_menu.selected = slot;
  clear_status();
  g_menu.dirty = true;
  share_slot(slot);
}

// ---- drawing ----
void fill(int x, int y, int w, int h, uint32_t c) {
  if (saves_host().fill_rect) saves_host().fill_rect(g_menu.picture.data(), STATE_MENU_W, STATE_MENU_H, x, y, w, h, c);
}
void outline(int x, int y, int w, int h, uint32_t c) {
  if (saves_host().draw_rect) saves_host().draw_rect(g_menu.picture.data(), STATE_MENU_W, STATE_MENU_H, x, y, w, h, c);
}
void text(int x, int y, const char* t, uint32_t c, int scale = 1) {
  state_menu_text(g_menu.picture.data(), x, y, t, c, scale);
}
void badge(int x, int y, char letter, uint32_t c) {
  if (saves_host().draw_button)
    saves_host().draw_button(g_menu.picture.data(), STATE_MENU_W, STATE_MENU_H, x, y, letter, c);
}

void draw_row(int slot, int y) {
  const bool sel = slot == g_menu.selected;
  fill(20, y - 3, 472, 106, sel ? 0xff2b2830u : 0xff191d27u);
  outline(20, y - 3, 472, 106, sel ? 0xffffd24du : 0xff303746u);
  char label[24];
  if (slot == SAVE_QUICK_SLOT) snprintf(label, sizeof label, "QUICK");
  else snprintf(label, sizeof label, "SLOT %02d", slot + 1);
  text(32, y + 11, label, sel ? 0xffffd24du : 0xffe2e5ebu);
  char path[512];
  save_slot_path(slot, path, sizeof path);
  struct stat st;
  // The path is empty when it did not fit, and the slot then counts as missing.
  const bool exists = path[0] && stat(path, &st) == 0;
  const SlotThumbnail* thumb = slot_menu_thumbnail(slot);
  if (thumb) {
    for (int by = 0; by < 100; ++by) {
      // Nearest-pixel scaling to 116 by 100: the largest by is 99, so ty stays below SLOT_THUMB_H.
      // These writes go straight into the picture without clipping, so the row tops in redraw must
      // leave 100 lines below them.
      const int ty = by * SLOT_THUMB_H / 100;
      for (int bx = 0; bx < 116; ++bx)
        g_menu.picture[(size_t)(y + by) * STATE_MENU_W + 108 + bx] =
            thumb->px[ty * SLOT_THUMB_W + bx * SLOT_THUMB_W / 116] | 0xFF000000u;
    }
    outline(108, y, 116, 100, 0xff3a4352u);
  } else {
    fill(108, y, 116, 100, 0xff242a35u);
    outline(108, y, 116, 100, 0xff3a4352u);
    if (exists) text(142, y + 43, "SAVED", 0xff9aa3b2u);
    else text(142, y + 43, "NEW", 0xff707887u);
  }
  char when[32] = "NEW SLOT";
  if (exists && st.st_size > 0) {
    time_t t = st.st_mtime;
    struct tm tm;
    if (localtime_r(&t, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tm);
  }
  text(242, y + 39, when, sel ? 0xffffffffu : 0xffb2b8c2u);
  if (sel) text(420, y + 81, "SELECT", 0xffffd24du);
}

void redraw() {
  if (g_menu.picture.empty()) g_menu.picture.assign((size_t)STATE_MENU_W * STATE_MENU_H, 0);
  fill(0, 0, STATE_MENU_W, STATE_MENU_H, 0xff0f1118u);
  fill(0, 0, 512, 40, 0xff171b25u);
  text(20, 12, "SAVE STATES", 0xffffd24du, 2);
  text(384, 16, "SELECT+R MENU", 0xffb8bdc8u);
  // Thumbnails are loaded by the first repaint that finds them missing, not by opening the menu.
  if (!slot_thumbnails_loaded()) slot_thumbnails_load();
  const int count = state_slot_count();
  // Shows three rows with the cursor in the middle where possible. With 13 slots, cursor 0 gives
  // rows 0 to 2, cursor 5 rows 4 to 6 and cursor 12 rows 10 to 12. The count must be at least 3,
  // or first would turn negative.
  int first = g_menu.selected - 1;
  if (first < 0) first = 0;
  if (first >= count - 2) first = count - 3;
  char range[32];
  snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, count);
  text(20, 42, range, 0xff7f8796u);
  const int tops[3] = {55, 167, 279};
  for (int r = 0; r < 3; ++r) draw_row(first + r, tops[r]);
  fill(0, 388, 512, 60, 0xff171b25u);
  badge(20, 398, 'A', 0xff6be06bu);
  text(44, 402, "LOAD", 0xffe2e5ebu);
  badge(116, 398, 'X', 0xff5fa8ffu);
  text(140, 402, "SAVE", 0xffe2e5ebu);
  badge(212, 398, 'B', 0xffff6b6bu);
  text(236, 402, "BACK", 0xffe2e5ebu);
  text(316, 402, "UP DOWN SLOT", 0xff7f8796u);
  text(20, 422,
       g_menu.guest_view ? "NETPLAY: THE HOST CONTROLS THIS MENU"
                         : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
       0xffb8bdc8u);
  if (g_menu.status[0]) text(20, 436, g_menu.status, 0xffffd24du);
  g_menu.dirty = false;
}

void action_netplay(int save) {
  if (!saves_netplay_is_host() || !saves_netplay_pause_synced()) return;
  const SavesHost& h = saves_host();
  const int slot = g_menu.selected;
  if (save) {
    bool ok = h.netplay_request_state_save && h.netplay_request_state_save(h.user, slot);
    state_menu_status(ok ? "SAVING SLOT %02d ON EVERY PEER" : "BUSY - TRY AGAIN: SLOT %02d", slot);
    return;
  }
  // Checked on this side first, so no load is requested from the session for an empty slot.
  if (!state_slot_exists(slot)) {
    state_menu_status("SLOT %02d IS EMPTY", slot);
    return;
  }
  bool ok = h.netplay_request_state_load && h.netplay_request_state_load(h.user, slot);
  state_menu_status(ok ? "LOADING SLOT %02d ON EVERY PEER" : "BUSY - TRY AGAIN: SLOT %02d", slot);
}

}  // namespace

bool state_menu_is_open() { return g_menu.open; }
int state_menu_cursor() { return g_menu.selected; }
const char* state_menu_status_text() { return g_menu.status; }
void state_menu_mark_dirty() { g_menu.dirty = true; }

// Opens on the change to a complete chord, so holding it opens the menu once. It updates last_pad
// even while the menu is open; called before state_menu_pad_input with the same pad, it would make
// new presses look held.
bool state_menu_pad_chord(uint32_t pad, uint32_t held) {
  const uint32_t prev = g_menu.last_pad;
  g_menu.last_pad = pad;
  if (g_menu.open) return false;
  if ((pad & STATE_MENU_CHORD) == STATE_MENU_CHORD && (prev & STATE_MENU_CHORD) != STATE_MENU_CHORD)
    return state_menu_open(held);
  return false;
}

bool state_menu_open(uint32_t pad) {
  if (g_menu.open) return false;
  const bool net = saves_netplay_active();
  if (net) {
    const SavesHost& h = saves_host();
    // In a session the menu opens only if the pause request is accepted.
    if (!h.netplay_request_pause || !h.netplay_request_pause(h.user)) return false;
    if (g_menu.selected == SAVE_QUICK_SLOT) g_menu.selected = 0;
  }
  // Buttons passed in as down count as old, so the chord that opened the menu does not close it
  // again on the next input.
  g_menu.last_pad = pad;
  g_menu.open = true;
  g_menu.guest_view = false;
  clear_status();
  if (net) snprintf(g_menu.status, sizeof g_menu.status, "PAUSING EVERY PEER ON ONE FRAME...");
  slot_thumbnails_invalidate();
  g_menu.repeat_dir = 0;
  g_menu.dirty = true;
  return true;
}

void state_menu_close() {
  if (!saves_netplay_active() || !saves_netplay_pause_active()) {
    state_menu_close_local();
    return;
  }
  const SavesHost& h = saves_host();
  // Under a shared pause the menu stays open here: the session's host asks to resume, a guest does
  // nothing, and state_menu_close_local does the closing.
  if (saves_netplay_is_host() && h.netplay_request_resume) h.netplay_request_resume(h.user);
}

void state_menu_close_local() {
  g_menu.open = false;
  g_menu.guest_view = false;
  g_menu.repeat_dir = 0;
  g_menu.held_mask = g_menu.last_pad;
  clear_status();
  g_menu.dirty = true;
}

void state_menu_close_if_open() {
  if (g_menu.open) state_menu_close();
}

// With held_mask 0x101 and pad 0x021 the result is 0x020 and the mask shrinks to 0x001. Once that
// button is up too, the mask is 0 and its next press passes.
uint32_t state_menu_filter_pad(uint32_t pad) {
  const uint32_t out = pad & ~g_menu.held_mask;
  g_menu.held_mask &= pad;
  return out;
}

void state_menu_key_input(int key, int repeat) {
  if (remote_blocked() || !g_menu.open || repeat) return;
  if (key == 8 || key == 27) {
    state_menu_close();
  } else if (key >= '1' && key <= '9') {
    // The keys follow the top row of a keyboard: '1' to '9' are slots 0 to 8, then '0', '-' and
    // '=' are 9, 10 and 11.
    select_slot(key - '1');
  } else if (key == '0') {
    select_slot(9);
  } else if (key == '-') {
    select_slot(10);
  } else if (key == '=') {
    select_slot(11);
  } else if (key == 'q' && !saves_netplay_active()) {
    select_slot(SAVE_QUICK_SLOT);
  }
}

void state_menu_pad_input(uint32_t pad, uint32_t now_ms) {
  if (remote_blocked() || !g_menu.open) {
    // Tracking goes on while input is ignored, so a button held through that time is not taken for
    // a new press afterwards.
    g_menu.last_pad = pad;
    return;
  }
  const uint32_t fresh = pad & ~g_menu.last_pad;
  g_menu.last_pad = pad;
  // The chord closes the menu when its last missing button goes down; holding it on does nothing.
  if (((fresh & STATE_MENU_CHORD) && (pad & STATE_MENU_CHORD) == STATE_MENU_CHORD) || (fresh & 0x001)) {
    state_menu_close();
    return;
  }
  if (fresh & 0x100) return state_menu_action(0);
  if (fresh & 0x200) return state_menu_action(1);
  int dir = 0;
  if (pad & 0x020) dir = 1;
  else if (pad & 0x010) dir = -1;
  if (!dir) {
    g_menu.repeat_dir = 0;
    return;
  }
  // A new direction moves at once, then after 350 ms, then every 90 ms or more: pressed at 1000,
  // it repeats from 1350 and, if that call came on time, from 1440.
  if (dir != g_menu.repeat_dir) {
    g_menu.repeat_dir = dir;
    g_menu.next_repeat = now_ms + 350;
    // The signed difference stays right when the 32-bit clock wraps: now 0xfffffff0 against next
    // 0x10 gives -32, so it still waits.
    state_menu_move(dir);
  } else if ((int32_t)(now_ms - g_menu.next_repeat) >= 0) {
    state_menu_move(dir);
    g_menu.next_repeat = now_ms + 90;
  }
}

void state_menu_move(int step) {
  const int count = state_slot_count();
  int s = g_menu.selected + step;
  // One correction is enough as long as step is no larger than the slot count; with 13 slots, 12 +
  // 1 wraps to 0 and 0 - 1 to 12.
  if (s < 0) s += count;
  if (s >= count) s -= count;
  g_menu.selected = s;
  clear_status();
  g_menu.dirty = true;
  share_slot(s);
}

// The format must take exactly one int, which receives the slot as shown, counted from 1. Text
// beyond 47 characters is cut.
void state_menu_status(const char* format, int slot) {
  snprintf(g_menu.status, sizeof g_menu.status, format, slot + 1);
  g_menu.dirty = true;
}

void state_menu_status_slot(const char* format, const char* quick_text) {
  if (g_menu.selected == SAVE_QUICK_SLOT) {
    snprintf(g_menu.status, sizeof g_menu.status, "%s", quick_text);
    g_menu.dirty = true;
  } else {
    state_menu_status(format, g_menu.selected);
  }
}

void state_menu_action(int save) {
  if (saves_netplay_active()) return action_netplay(save);
  const int slot = g_menu.selected;
  const bool quick = slot == SAVE_QUICK_SLOT;
  save_make_folders();
  char path[512];
  save_slot_path(slot, path, sizeof path);
  if (!path[0]) {
    if (save) state_menu_status_slot("SAVE FAILED: SLOT %02d", "QUICK SAVE FAILED");
    else state_menu_status_slot("LOAD FAILED: SLOT %02d", "QUICK LOAD FAILED");
    return;
  }
  if (save) {
    if (state_slot_save(slot)) {
      state_menu_status_slot("SAVED SLOT %02d", "QUICK STATE SAVED");
      if (quick) saves_toast("Quick state saved", 0);
      else saves_toast_slot(0, slot + 1);
    } else {
      state_menu_status_slot("SAVE FAILED: SLOT %02d", "QUICK SAVE FAILED");
    }
    return;
  }
  if (!state_slot_exists(slot)) {
    state_menu_status_slot("SLOT %02d IS EMPTY", "QUICK SLOT IS EMPTY");
    if (quick) saves_toast("Quick slot is empty", 0);
    else saves_toast_slot(2, slot + 1);
    return;
  }
  if (save_state_read_file(path)) {
    if (quick) saves_toast("Quick state loaded", 0);
    else saves_toast_slot(1, slot + 1);
    // Closing clears the status line, so a successful load is reported by the toast alone; after a
    // save the menu stays open and shows both.
    state_menu_close();
  } else {
    state_menu_status_slot("LOAD FAILED: SLOT %02d", "QUICK LOAD FAILED");
  }
}

// The pixels remain the menu's own: a later redraw paints over them, so they are not to be kept
// across state_menu_reset, which drops the picture.
bool state_menu_picture(const uint32_t** pixels, int* width, int* height) {
  if (!g_menu.open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
  }
  if (g_menu.dirty || g_menu.picture.empty()) redraw();
  if (pixels) *pixels = g_menu.picture.data();
  if (width) *width = STATE_MENU_W;
  if (height) *height = STATE_MENU_H;
  return true;
}

// The buffer must be STATE_MENU_W by STATE_MENU_H pixels, because that size is what the host
// routine is told.
void state_menu_text(uint32_t* pixels, int x, int y, const char* t, uint32_t colour, int scale) {
  if (saves_host().draw_text) saves_host().draw_text(pixels, STATE_MENU_W, STATE_MENU_H, x, y, t, colour, scale);
}

// Opens the menu without requesting a pause and returns true on a guest. The quick slot is left
// for slot 0, and only the session's host sends its cursor out.
bool state_menu_open_shared() {
  if (g_menu.selected == SAVE_QUICK_SLOT) g_menu.selected = 0;
  if (!g_menu.open) {
    g_menu.open = true;
    g_menu.repeat_dir = 0;
  }
  g_menu.guest_view = !saves_netplay_is_host();
  slot_thumbnails_invalidate();
  g_menu.dirty = true;
  if (saves_netplay_is_host()) share_slot(g_menu.selected);
  return g_menu.guest_view;
}

void state_menu_select(int slot) {
  // Takes the numbered slots only. Unlike select_slot it does not share the choice, so a selection
  // received from a peer can be applied without being sent back.
  if (slot < 0 || slot >= 12) return;
  g_menu.selected = slot;
  clear_status();
  g_menu.dirty = true;
}

void state_menu_peer_status(const char* format, int slot) {
  state_menu_status(format, slot);
  slot_thumbnails_invalidate();
}

FitRect picture_fit_4x3(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  FitRect r;
  // A picture wider than 4:3 keeps its full height, otherwise its full width: 1920 by 1080 gives
  // 1440 by 1080 at x 240, and 600 by 800 gives 600 by 450 at y 175. The 64-bit products cannot
  // overflow for int sizes.
  if ((int64_t)height * 4 < (int64_t)width * 3) {
    r.h = height;
    r.w = (int)((int64_t)height * 4 / 3);
  } else {
    r.w = width;
    r.h = (int)((int64_t)width * 3 / 4);
  }
  r.x = (width - r.w) / 2;
  r.y = (height - r.h) / 2;
  return r;
}

void state_menu_reset() { g_menu = MenuState{}; }
