// The comfort menu (see comfort_menu.h).
#include "src/title/comfort_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/desktop/osd/overlay_canvas.h"
#include "src/title/comfort_settings.h"
#include "src/title/encounter_rate.h"
#include "src/title/layer_builder.h"
#include "src/title/screen_modes.h"

namespace {
// Draws the settings table into a fixed picture and turns pad and key input into moves, changes
// and closing. Input handlers alter the state below and redraw at once, so comfort_menu_picture
// only hands out the finished buffer. A change goes to the settings state, then the environment,
// then the configuration file, and last to the parts that can take it up while running. The
// selected row is kept while the menu is closed.
constexpr int kW = 512, kH = 448;
uint32_t g_picture[kW * kH];
int g_open = 0, g_selected = 0, g_save_failed = 0;
int g_pad_known = 0;
uint32_t g_prev_pad = 0, g_next_repeat = 0;

void text(int x, int y, const char* s, uint32_t colour, int scale) {
  canvas_draw_text(g_picture, kW, kH, x, y, s, colour, scale);
}

bool is_tv_choice(int index) { return index != 0; }

void comfort_menu_draw() {
  canvas_fill_rect(g_picture, kW, kH, 0, 0, kW, kH, 0xE0101828);
  canvas_draw_rect(g_picture, kW, kH, 2, 2, 508, 444, 0xFF6080C0);
  text(24, 16, "COMFORT", 0xFFFFFFFF, 3);
  text(210, 24, "Starward Saga", 0xFF90A0C0, 1);
  for (int i = 0; i < kComfortRows; i++) {
    const ComfortSetting& s = ComfortSettingTable[i];
    // The twelfth row starts at y = 58 + 24 * 11 = 322, which leaves room for the help line at
    // 352.
    const int y = 58 + 24 * i;
    const bool sel = i == g_selected;
    if (sel) canvas_fill_rect(g_picture, kW, kH, 12, y - 4, 488, 23, 0xFF2C3E6C);
    if (comfort_row_greyed(i)) {
      text(24, y, s.label, 0xFF606878, 2);
      text(264, y, "  monitor only", 0xFF606878, 2);
      continue;
    }
    text(24, y, s.label, sel ? 0xFFFFFFFF : 0xFFC8D0E0, 2);
    char value[64];
    // At most 47 characters of the label plus four for the arrows and spaces fit the 64-byte
    // buffer.
    snprintf(value, sizeof value, sel ? "< %.47s >" : "  %.47s", s.labels[comfort_current(i)]);
    text(264, y, value, comfort_current(i) == s.default_index ? 0xFF90E090 : 0xFFFFD24D, 2);
  }
  const ComfortSetting& s = ComfortSettingTable[g_selected];
  text(24, 352, s.help, 0xFFC8D0E0, 1);
  char env_line[128];
  snprintf(env_line, sizeof env_line, "This run: set by %s (the menu overrides it).", s.env);
  const char* status;
  // The current choice against the one the run started with tells whether a restart is still due;
  // changing back to the starting choice removes the restart notice.
  const int cur = comfort_current(g_selected), start = comfort_start(g_selected);
  if (g_selected == 0 && is_tv_choice(cur))
    status = cur == start ? "The grey rows are not used on a TV (kept for the monitor)."
                          : "Restart the game to switch. Grey rows: not used on a TV.";
  else if (s.right_away)
    status = sws_tv_mode() && strcmp(s.key, "StillSoftening") == 0 ? "Works on the monitor, after you restart the game."
             : comfort_set_by_env(g_selected)                      ? env_line
                                                                   : "Applies right away.";
  else
    status = cur != start ? "Takes effect the next time you start the game."
             : comfort_set_by_env(g_selected) ? env_line
                                              : "Applies at the next start.";
  text(24, 366, status, 0xFF90A0C0, 1);
  if (g_save_failed) text(24, 380, "Could not save to config.ini (this session only).", 0xFFFF6B6B, 1);
  text(24, 398, "Up/Down choose   Left/Right/A change   B, Esc, Ctrl+M close", 0xFFC8D0E0, 1);
  text(24, 416, "Ctrl+M or Select+L opens this menu any time", 0xFF7080A0, 1);
}

void comfort_menu_move(int delta) {
  // Adding the row count keeps the remainder from going negative: up from row 0 gives (0 - 1 + 12)
  // % 12 = 11. The loop ends because row 0 is never greyed. With a TV chosen, down from row 0
  // skips 1 and 2 and stops at 3.
  do g_selected = (g_selected + delta + kComfortRows) % kComfortRows;
  while (comfort_row_greyed(g_selected));
  comfort_menu_draw();
}

void comfort_menu_change(int delta) {
  const ComfortSetting& s = ComfortSettingTable[g_selected];
  // Wraps both ways: left from the first of three choices gives (3 + 0 - 1) % 3 = 2.
  const int current = (s.count + comfort_current(g_selected) + delta) % s.count;
  // A layer build in flight is finished before the setting changes, so a
  // change never lands between a build's start and its adoption.
  layer_builder_finish();
  comfort_set_current(g_selected, current);
  // Must come before the calls below: sws_encounters_apply takes its rate from the environment.
  // The environment gets the value ("2"), the file gets the label ("Soft").
  setenv(s.env, s.values[current], 1);
  // A failed save only raises the flag for the message; the choice still holds for this session.
  g_save_failed = !comfort_settings_save(comfort_config_path(), s.key, s.labels[current]);
  const char* suffix = " (next start)";
  if (s.right_away) {
    layers_reread_settings();
    sws_encounters_apply();
    suffix = "";
  }
  fprintf(stderr, "[comfort] %s = %s%s\n", s.key, s.labels[current], suffix);
  comfort_menu_draw();
}

constexpr uint32_t kChord = 0x404;  // Select + L
const GameMenuOps g_ops = {comfort_menu_open,
                     comfort_menu_is_open,
                     comfort_menu_close,
                     [](int key, int repeat) { comfort_menu_key(key, repeat); },
                     comfort_menu_pad,
                     comfort_menu_picture,
                     kChord};
}  // namespace

int comfort_row_greyed(int row) {
  // Judged by the choice now set in row 0, not by the screen mode the run started with.
  if (comfort_current(0) == 0) return 0;
  const char* key = ComfortSettingTable[row].key;
  return strcmp(key, "PicturesPerSecond") == 0 || strcmp(key, "WholePixels") == 0 || strcmp(key, "StillSoftening") == 0;
}

void comfort_menu_open() {
  g_open = 1;
  // Makes the first pad reading a baseline, so the Select+L that opened the menu does not count as
  // a new press.
  g_pad_known = 0;
  g_save_failed = 0;
  if (comfort_row_greyed(g_selected)) g_selected = 0;
  comfort_menu_draw();
}

int comfort_menu_is_open() { return g_open; }
void comfort_menu_close() { g_open = 0; }

int comfort_menu_key(int key, int) {
  if (key == 27 || key == 8) {
    g_open = 0;
    return 1;
  }
  // Closes the menu too, but returns 0 like an unused key, while Esc and Backspace return 1.
  if (key == 'm') g_open = 0;
  return 0;
}

void comfort_menu_pad(uint32_t pad, uint32_t now) {
  if (!g_pad_known) {
    g_prev_pad = pad;
    g_pad_known = 1;
    return;
  }
  const uint32_t pressed = pad & ~g_prev_pad;
  if (pressed & 0x10) {
    comfort_menu_move(-1);
    g_next_repeat = now + 350;
  } else if (pressed & 0x20) {
    comfort_menu_move(+1);
    // A held direction repeats first after 350 ms, then every 90 ms. The signed difference in the
    // test below survives the 32-bit clock wrapping: now = 10 against a due time of 0xFFFFFFF0
    // gives 26, so it is due.
    g_next_repeat = now + 350;
  } else if ((pad & 0x30) && int32_t(now - g_next_repeat) >= 0) {
    comfort_menu_move(pad & 0x10 ? -1 : +1);
    g_next_repeat = now + 90;
  }
  // Changes and closing react to new presses only; holding Left or Right does not repeat.
  if (pressed & 0x40) comfort_menu_change(-1);
  if (pressed & 0x180) comfort_menu_change(+1);
  if (pressed & 0x09) g_open = 0;
  g_prev_pad = pad;
}

int comfort_menu_picture(const uint32_t** pixels, int* width, int* height) {
  // While closed, the caller's three outputs are left untouched.
  if (!g_open) return 0;
  *pixels = g_picture;
  *width = kW;
  *height = kH;
  return 1;
}

int comfort_menu_selected() { return g_selected; }
int comfort_menu_save_failed() { return g_save_failed; }
const GameMenuOps* comfort_menu_ops() { return &g_ops; }

void comfort_menu_reset_for_test() {
  g_open = g_selected = g_save_failed = g_pad_known = 0;
  g_prev_pad = g_next_repeat = 0;
}
