// The save-state slot picker: input, redraw and scaling.
#include "lumenforge/desktop/menus/slot_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lumenforge/desktop/osd/font8x8.h"

namespace {
constexpr int W = SAVE_STATE_MENU_WIDTH, H = SAVE_STATE_MENU_HEIGHT;
constexpr uint32_t kBackground = 0xff0f1118, kBar = 0xff171b25, kAccent = 0xffffd24d;
}  // namespace

// The config's callbacks and user pointer are kept as given, while its texts are copied into the
// fixed arrays below, so the owner's strings need not outlive create.
struct SaveStateMenu {
  int (*slot_info)(void*, int, SaveStateSlotInfo*);
  int (*slot_thumbnail)(void*, int, uint32_t*, int, int);
  int (*slot_action)(void*, int, int);
  void (*on_close)(void*, int);
  void* user;
  int slot_count, thumb_w, thumb_h;
  char title[32], footer[96];
  // Text that does not fit is cut: a key keeps 3 characters and a label 15.
  struct {
    int32_t icon;
    char key[4];
    char label[16];
    int32_t command;
  } hints[6];
  int hint_count;
  // dirty asks for a redraw of the picture; stale also asks for the slots to be read again through
  // the callbacks. Moving the cursor sets only dirty, so it does not reload thumbnails.
  bool open, dirty, stale;
  int selected;
  char status[96], message[96], hotkey[32];
  // -1, 0 or 1, set by save_state_menu_command and consumed by the next update. A second command
  // before that update replaces the first.
  int queued_move;
  bool ignore_menu_button;
  // Button levels of the last update, compared with the new word so that a held button acts once.
  bool prev_action0, prev_action1, prev_close, prev_menu;
  int repeat_dir;
  uint64_t last_move_ms;
  SaveStateSlotInfo* infos;
  uint8_t* filled;
  uint8_t* thumb_valid;
  // One block for all slots: slot i starts at pixel i * thumb_w * thumb_h. It stays null when
  // thumbnails are turned off.
  uint32_t* thumbs;
  uint32_t* picture;
};

namespace {
void copy_text(char* dst, size_t cap, const char* src) {
  snprintf(dst, cap, "%s", src ? src : "");
}

// ---- drawing on the 640 x 480 picture ----
void fill(uint32_t* p, int x, int y, int w, int h, uint32_t c) {
  // The width must shrink by the negative x before x becomes 0: x = -3 with w = 10 leaves 7 pixels
  // from column 0.
  if (x < 0) w += x, x = 0;
  if (y < 0) h += y, y = 0;
  if (w > W - x) w = W - x;
  if (h > H - y) h = H - y;
  if (w <= 0 || h <= 0) return;
  for (int r = y; r < y + h; r++)
    for (int q = x; q < x + w; q++) p[r * W + q] = c;
}
void outline(uint32_t* p, int x, int y, int w, int h, uint32_t c) {
  fill(p, x, y, w, 1, c);
  fill(p, x, y + h - 1, w, 1, c);
  fill(p, x, y, 1, h, c);
  fill(p, x + w - 1, y, 1, h, c);
}
void put(uint32_t* p, int x, int y, uint32_t c) {
  if (x >= 0 && x < W && y >= 0 && y < H) p[y * W + x] = c;
}
void disc(uint32_t* p, int cx, int cy, int r, uint32_t c) {
  for (int dy = -r; dy <= r; dy++)
    for (int dx = -r; dx <= r; dx++)
      if (dx * dx + dy * dy <= r * r) put(p, cx + dx, cy + dy, c);
}
// Bresenham's line with a t x t square stamped at each point. err holds the combined error of both
// axes, so one pass may step x, y or both.
void thick_line(uint32_t* p, int x0, int y0, int x1, int y1, int t, uint32_t c) {
  int dx = abs(x1 - x0), dy = -abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  for (;;) {
    fill(p, x0 - t / 2, y0 - t / 2, t, t, c);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}
void text(uint32_t* p, int x, int y, const char* s, int scale, uint32_t c) {
  for (; *s; s++, x += 8 * scale) {
    int code = (unsigned char)*s;
    // Only codes 32 to 90 are drawn: lower case becomes upper case, and anything else outside that
    // range shows as a question mark.
    if (code >= 'a' && code <= 'z') code -= 32;
    if (code < 32 || code > 90) code = '?';
    const uint8_t* g = font8x8_glyph(code);
    for (int row = 0; row < 8; row++)
      for (int col = 0; col < 8; col++)
        if (g[row] & (1u << col))
          for (int a = 0; a < scale; a++)
            for (int b = 0; b < scale; b++) put(p, x + col * scale + b, y + row * scale + a, c);
  }
}

// Reads every slot again through the owner's callbacks. This happens inside redraw, so the
// callbacks run during a render and not when refresh is called.
void fetch_slots(SaveStateMenu* m) {
  for (int i = 0; i < m->slot_count; i++) {
    SaveStateSlotInfo* info = &m->infos[i];
    // Cleared first so that a callback that fills only some fields leaves zeros and not values
    // from the previous read.
    memset(info, 0, sizeof *info);
    m->filled[i] = m->slot_info(m->user, i, info) != 0;
    // The callback writes the char arrays itself, so the last byte is forced to zero before text
    // reads them as strings.
    info->label[sizeof info->label - 1] = 0;
    info->detail[sizeof info->detail - 1] = 0;
    m->thumb_valid[i] = 0;
    if (m->thumb_w > 0)
      m->thumb_valid[i] =
          m->slot_thumbnail(m->user, i, m->thumbs + (size_t)i * m->thumb_w * m->thumb_h, m->thumb_w, m->thumb_h) != 0;
  }
  m->stale = false;
}

void draw_hint_icon(uint32_t* p, int icon, int x, const char* key) {
  switch (icon) {
    case 1:
      thick_line(p, x + 4, 428, x + 14, 438, 2, 0xff5fa8ff);
      thick_line(p, x + 14, 428, x + 4, 438, 2, 0xff5fa8ff);
      break;
    case 2:
      outline(p, x + 3, 427, 13, 13, 0xffff7eb6);
      outline(p, x + 4, 428, 11, 11, 0xffff7eb6);
      break;
    case 3:
      disc(p, x + 9, 433, 8, 0xffff6b6b);
      disc(p, x + 9, 433, 5, kBar);
      break;
    case 4:
      outline(p, x + 1, 425, 18, 18, 0xffd7dce6);
      // Centres the key text on x + 10 by stepping back half of its 8-pixel characters: three
      // characters start at x - 2.
      text(p, x + 10 - 4 * (int)strlen(key), 430, key, 1, 0xffd7dce6);
      break;
    default:
      fill(p, x + 7, 426, 5, 15, 0xffd7dce6);
      fill(p, x + 2, 431, 15, 5, 0xffd7dce6);
      break;
  }
}

// Paints the whole picture from back to front. Slots are fetched first because the rows below read
// infos, filled and thumbs.
void redraw(SaveStateMenu* m) {
  if (m->stale) fetch_slots(m);
  uint32_t* p = m->picture;
  for (int i = 0; i < W * H; i++) p[i] = kBackground;
  fill(p, 0, 0, 640, 46, kBar);
  text(p, 24, 14, m->title, 2, kAccent);
  char buf[128];
  snprintf(buf, sizeof buf, "%s MENU", m->hotkey[0] ? m->hotkey : "F7");
  text(p, 432, 18, buf, 1, 0xffb8bdc8);
  int visible = m->slot_count < 3 ? m->slot_count : 3;
  // Keeps the selected slot in the middle row where possible. With 10 slots, selecting index 5
  // shows 4 to 6; selecting index 9 gives first = 8, which is pulled back to 7 so that three rows
  // stay filled. The check against 0 covers index 0.
  int first = m->selected - 1;
  if (first > m->slot_count - visible) first = m->slot_count - visible;
  if (first < 0) first = 0;
  int last = first + visible;
  snprintf(buf, sizeof buf, "%02d-%02d / %02d", first + 1, last, m->slot_count);
  text(p, 24, 42, buf, 1, 0xff7f8796);
  for (int j = first; j < last; j++) {
    // Row tops are 61, 175 and 289. The last panel ends at 394, above the bottom bar at 410.
    int y = 61 + 114 * (j - first);
    bool sel = j == m->selected;
    uint32_t name_c = sel ? kAccent : 0xffe2e5eb, text_c = sel ? 0xffffffff : 0xffb2b8c2;
    fill(p, 28, y - 3, 584, 108, sel ? 0xff2b2830 : 0xff191d27);
    outline(p, 28, y - 3, 584, 108, sel ? kAccent : 0xff303746);
    const SaveStateSlotInfo& info = m->infos[j];
    bool filled = m->filled[j];
    // filled means the callback reported the slot, and has_state that a state exists in it. A slot
    // can therefore show its label and detail and still read NEW SLOT.
    bool has_state = filled && info.has_state;
    if (filled && info.label[0])
      text(p, 46, y + 15, info.label, 1, name_c);
    else {
      snprintf(buf, sizeof buf, "SLOT %02d", j + 1);
      text(p, 46, y + 15, buf, 1, name_c);
    }
    if (m->thumb_valid[j]) {
      const uint32_t* src = m->thumbs + (size_t)j * m->thumb_w * m->thumb_h;
      for (int row = 0; row < 102; row++)
        for (int col = 0; col < 136; col++)
          put(p, 146 + col, y + row,
              src[(size_t)(row * m->thumb_h / 102) * m->thumb_w + (size_t)(col * m->thumb_w / 136)] | 0xff000000u);
    } else {
      fill(p, 146, y, 136, 102, 0xff242a35);
      outline(p, 146, y, 136, 102, 0xff3a4352);
      if (has_state)
        text(p, 182, y + 43, "NO IMAGE", 1, 0xff707887);
      else
        text(p, 197, y + 43, "NEW", 1, 0xff707887);
    }
    if (has_state) {
      // Stays false when the time is zero or negative, or cannot be converted or formatted; the
      // row then says SAVED without a date.
      bool done = false;
      if (info.saved_time > 0) {
        time_t t = (time_t)info.saved_time;
        struct tm tmv;
        if (localtime_r(&t, &tmv) && strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tmv) > 0) done = true;
      }
      text(p, 306, y + 39, done ? buf : "SAVED", 1, text_c);
    } else {
      text(p, 306, y + 39, "NEW SLOT", 1, text_c);
    }
    if (filled && info.detail[0]) text(p, 306, y + 59, info.detail, 1, text_c);
    if (sel) text(p, 524, y + 79, "SELECT", 1, kAccent);
  }
  fill(p, 0, 410, 640, 70, kBar);
  // One position for each of the six hints that create accepts at most, so a higher limit needs
  // more entries here and in the hints array.
  static const int kHintX[6] = {32, 132, 230, 328, 426, 524};
  for (int i = 0; i < m->hint_count; i++) {
    int x = kHintX[i];
    draw_hint_icon(p, m->hints[i].icon, x, m->hints[i].key);
    // A status text greys the hints of the two slot actions. This affects the drawing only:
    // activate does not look at status, and slot_action decides the outcome.
    bool grey = m->status[0] && (m->hints[i].command == 2 || m->hints[i].command == 3);
    text(p, x + 24, 428, m->hints[i].label, 1, grey ? 0xff707887 : 0xffe2e5eb);
  }
  // One line serves three texts: status hides message, and message hides the footer.
  if (m->status[0])
    text(p, 32, 454, m->status, 1, kAccent);
  else if (m->message[0])
    text(p, 32, 454, m->message, 1, 0xffe2e5eb);
  else if (m->footer[0])
    text(p, 32, 454, m->footer, 1, 0xffb8bdc8);
  m->dirty = false;
}

// The one place that closes the menu. open is cleared before on_close runs, so a close from inside
// the callback returns at once and the reason is reported only once. The callback must not destroy
// the menu, because update still writes to it afterwards.
void save_state_menu_dismiss(SaveStateMenu* m, int reason) {
  if (!m->open) return;
  m->open = false;
  m->queued_move = 0;
  m->dirty = true;
  if (m->on_close) m->on_close(m->user, reason);
}

// Closes the menu only when slot_action returns nonzero; a zero result leaves it open on the same
// slot.
int save_state_menu_activate(SaveStateMenu* m, int action) {
  if (!m->open) return 0;
  if (m->slot_action(m->user, m->selected, action)) {
    save_state_menu_dismiss(m, SSM_CLOSED_AFTER_ACTION);
    return 1;
  }
  return 0;
}

// Marks the picture dirty only when the stored text changes, so an owner may set the same text
// every frame without a redraw. Null counts as empty text.
void set_text(SaveStateMenu* m, char* field, size_t cap, const char* t) {
  if (!t) t = "";
  // cap must not exceed these 96 bytes, the size of the largest field passed in; a longer field
  // needs a larger buffer here.
  char tmp[96];
  snprintf(tmp, cap, "%s", t);
  if (strcmp(tmp, field) != 0) {
    memcpy(field, tmp, cap);
    m->dirty = true;
  }
}
}  // namespace

SaveStateMenu* save_state_menu_create(const SaveStateMenuConfig* c) {
  if (!c || c->version != 1 || c->slot_count < 1 || c->slot_count > 99 || !c->slot_info || !c->slot_action)
    return nullptr;
  if (c->thumb_width < 0 || c->thumb_width > 1024 || c->thumb_height < 0 || c->thumb_height > 1024) return nullptr;
  // Both sizes are zero, meaning no thumbnails, or neither is; fetch_slots tests the width alone
  // and relies on this.
  if ((c->thumb_width == 0) != (c->thumb_height == 0)) return nullptr;
  if (c->thumb_width > 0 && !c->slot_thumbnail) return nullptr;
  if (c->hint_count > 6 || (c->hint_count > 0 && !c->hints)) return nullptr;
  SaveStateMenu* m = (SaveStateMenu*)calloc(1, sizeof(SaveStateMenu));
  if (!m) return nullptr;
  m->infos = (SaveStateSlotInfo*)calloc((size_t)c->slot_count, sizeof(SaveStateSlotInfo));
  m->filled = (uint8_t*)calloc((size_t)c->slot_count, 1);
  m->thumb_valid = (uint8_t*)calloc((size_t)c->slot_count, 1);
  m->picture = (uint32_t*)calloc((size_t)W * H, sizeof(uint32_t));
  size_t thumb_px = (size_t)c->slot_count * (size_t)c->thumb_width * (size_t)c->thumb_height;
  if (thumb_px) m->thumbs = (uint32_t*)calloc(thumb_px, sizeof(uint32_t));
  if (!m->infos || !m->filled || !m->thumb_valid || !m->picture || (thumb_px && !m->thumbs)) {
    // calloc left the unassigned pointers null, so destroy can free a partly built menu.
    save_state_menu_destroy(m);
    return nullptr;
  }
  m->slot_info = c->slot_info;
  m->slot_thumbnail = c->slot_thumbnail;
  m->slot_action = c->slot_action;
  m->on_close = c->on_close;
  m->user = c->user_data;
  m->slot_count = c->slot_count;
  m->thumb_w = c->thumb_width;
  m->thumb_h = c->thumb_height;
  copy_text(m->title, sizeof m->title, c->title ? c->title : "SAVE STATES");
  copy_text(m->footer, sizeof m->footer, c->footer);
  m->hint_count = (int)c->hint_count;
  for (int i = 0; i < m->hint_count; i++) {
    m->hints[i].icon = c->hints[i].icon;
    copy_text(m->hints[i].key, sizeof m->hints[i].key, c->hints[i].key_text);
    copy_text(m->hints[i].label, sizeof m->hints[i].label, c->hints[i].label);
    m->hints[i].command = c->hints[i].command;
  }
  m->dirty = m->stale = true;
  return m;
}

void save_state_menu_destroy(SaveStateMenu* m) {
  if (!m) return;
  free(m->infos);
  free(m->filled);
  free(m->thumb_valid);
  free(m->thumbs);
  free(m->picture);
  free(m);
}

// Keeps the selection from the last time. The slots are marked stale so the first render shows
// what the owner has now.
void save_state_menu_open(SaveStateMenu* m) {
  if (!m || m->open) return;
  m->open = true;
  // The menu button that opened the menu may still be down; update ignores it until it has been
  // seen released, or the menu would close again at once.
  m->ignore_menu_button = true;
  m->stale = m->dirty = true;
}
void save_state_menu_close(SaveStateMenu* m) {
  if (m) save_state_menu_dismiss(m, SSM_CLOSED_BY_OWNER);
}
int save_state_menu_is_open(const SaveStateMenu* m) { return m && m->open; }
int save_state_menu_selected(const SaveStateMenu* m) { return m ? m->selected : 0; }
int save_state_menu_select(SaveStateMenu* m, int index) {
  if (!m || !m->open || index < 0 || index >= m->slot_count) return 0;
  if (index != m->selected) m->dirty = true;
  m->selected = index;
  return 1;
}
// Returns 1 when the code is known and the menu is open, even if slot_action refuses. Actions and
// close run immediately, while moves wait for the next update.
int save_state_menu_command(SaveStateMenu* m, int code) {
  if (!m || !m->open) return 0;
  switch (code) {
    case SSM_CMD_UP: m->queued_move = -1; return 1;
    case SSM_CMD_DOWN: m->queued_move = 1; return 1;
    case SSM_CMD_ACTION0: save_state_menu_activate(m, 0); return 1;
    case SSM_CMD_ACTION1: save_state_menu_activate(m, 1); return 1;
    case SSM_CMD_CLOSE: save_state_menu_dismiss(m, SSM_CLOSED_BY_PLAYER); return 1;
    default: return 0;
  }
}

// Runs presses first and movement last, so a press acts on the slot selected before this update's
// move.
void save_state_menu_update(SaveStateMenu* m, uint32_t buttons, uint64_t now_ms) {
  if (!m || !m->open) return;
  int move = 0;
  // Down is tested first and wins when both directions are present.
  if ((buttons & SSM_DOWN) || m->queued_move == 1)
    move = 1;
  else if ((buttons & SSM_UP) || m->queued_move == -1)
    move = -1;
  m->queued_move = 0;
  bool menu = (buttons & SSM_MENU) != 0;
  bool close_req = (buttons & SSM_CLOSE) != 0;
  if (m->ignore_menu_button) {
    if (!menu) m->ignore_menu_button = false;
  } else if (menu && !m->prev_menu) {
    close_req = true;
  }
  m->prev_menu = menu;
  bool a0 = (buttons & SSM_ACTION0) != 0, a1 = (buttons & SSM_ACTION1) != 0;
  // The menu button joins the close button here, so pressing it while close is already held gives
  // no new edge.
  bool close_edge = close_req && !m->prev_close;
  if (a0 && !m->prev_action0) save_state_menu_activate(m, 0);
  // open is tested again because the action before may have closed the menu; otherwise one update
  // could run two actions.
  if (a1 && !m->prev_action1 && m->open) save_state_menu_activate(m, 1);
  if (close_edge && m->open) save_state_menu_dismiss(m, SSM_CLOSED_BY_PLAYER);
  // Stored before the return for a closed menu, so a button still held on reopening is not taken
  // for a new press.
  m->prev_action0 = a0;
  m->prev_action1 = a1;
  m->prev_close = close_req;
  if (!m->open) return;
  if (move == 0) {
    // Forgets the direction on release, so the next press moves at once.
    m->repeat_dir = 0;
    return;
  }
  // A held direction repeats after at least 160 ms: a move at 1000 blocks the same direction until
  // 1160. The opposite direction is not delayed.
  if (move == m->repeat_dir && now_ms - m->last_move_ms < 160) return;
  // Wraps at both ends. Adding slot_count handles the negative remainder in C++: from 0 up with 10
  // slots, -1 becomes 9.
  m->selected = ((m->selected + move) % m->slot_count + m->slot_count) % m->slot_count;
  m->dirty = true;
  m->repeat_dir = move;
  m->last_move_ms = now_ms;
}

void save_state_menu_set_status(SaveStateMenu* m, const char* t) {
  if (m) set_text(m, m->status, sizeof m->status, t);
}
void save_state_menu_set_message(SaveStateMenu* m, const char* t) {
  if (m) set_text(m, m->message, sizeof m->message, t);
}
void save_state_menu_set_hotkey_label(SaveStateMenu* m, const char* t) {
  if (m) set_text(m, m->hotkey, sizeof m->hotkey, t);
}
const char* save_state_menu_status(const SaveStateMenu* m) { return (m && m->status[0]) ? m->status : nullptr; }
void save_state_menu_refresh(SaveStateMenu* m) {
  if (m) m->stale = m->dirty = true;
}

// The returned picture belongs to the menu: the next redraw overwrites it and destroy frees it. A
// closed menu gives null and a size of 0 x 0.
const uint32_t* save_state_menu_render(SaveStateMenu* m, int* width, int* height) {
  if (!m || !m->open) {
    if (width) *width = 0;
    if (height) *height = 0;
    return nullptr;
  }
  if (m->dirty) redraw(m);
  if (width) *width = W;
  if (height) *height = H;
  return m->picture;
}

void save_state_menu_blit(SaveStateMenu* m, uint32_t* pixels, int width, int height, int pitch_bytes) {
  if (!m || !pixels || width <= 0 || height <= 0 || pitch_bytes < width * 4 || !m->open) return;
  const uint32_t* pic = save_state_menu_render(m, nullptr, nullptr);
  // Fits the 4:3 picture inside the target and centres it. For 1920 x 1080, the full width would
  // need 1440 rows, so the height limits it: 1440 x 1080 with 240 columns of background on each
  // side.
  int fit_h = width * 480 / 640, fit_w;
  if (height < fit_h) {
    fit_h = height;
    fit_w = height * 640 / 480;
  } else {
    fit_w = width;
  }
  if (fit_h <= 0 || fit_w <= 0) return;
  int off_x = (width - fit_w) / 2, off_y = (height - fit_h) / 2;
  for (int r = 0; r < height; r++) {
    // The pitch is in bytes, so the row address is computed on a byte pointer; rows may be padded
    // beyond width * 4.
    uint32_t* row = (uint32_t*)((uint8_t*)pixels + (size_t)r * (size_t)pitch_bytes);
    bool in_r = r >= off_y && r < off_y + fit_h;
    for (int c = 0; c < width; c++) {
      if (in_r && c >= off_x && c < off_x + fit_w)
        row[c] = pic[(size_t)((r - off_y) * 480 / fit_h) * W + (size_t)((c - off_x) * 640 / fit_w)];
      else
        row[c] = kBackground;
    }
  }
}
