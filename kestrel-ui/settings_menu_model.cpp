// The runtime settings menu model: pages from the rows' group paths, the location
// inside a page, selection, value texts and changes, confirmations, notices, keys
// and groups.
#include "kestrel-ui/settings_menu_model.h"
#include "kestrel-ui/settings_menu_rows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Builds a settings menu from a flat array of rows and keeps the user's place in it. The rows'
// group paths are the only structure: their first segments become the pages, and the entries at
// the current location are listed afresh for each query, so an item index holds only for the
// location it was taken at. Key and pointer input change a setting through settings_menu_change,
// which reads and writes it with the host's callbacks; the menu keeps no copy of numeric values.
// Rows, title, subtitle and user data are kept as the caller's pointers and must outlive the menu.
const char kDefaultGroup[] = "Settings";

// The row's group path, "Settings" for an empty one, null for a malformed one.
const char* group_of(const RuntimeSettingsRow* r) {
  const char* g = (r->group && *r->group) ? r->group : kDefaultGroup;
  size_t n = strlen(g);
  // An empty segment would make a page or sub-group without a name, so "/A", "A/" and "A//B" are
  // refused. The default above keeps n at 1 or more, which g[n - 1] needs.
  if (g[0] == '/' || g[n - 1] == '/' || strstr(g, "//")) return nullptr;
  return g;
}

size_t first_segment(const char* g) { return strcspn(g, "/"); }

bool in_page_mode(const RuntimeSettingsMenu* m) { return m->in_page; }

// The location: the page name, then '/' and the sub-path.
std::string location(const RuntimeSettingsMenu* m) {
  if (m->current_page < 0 || m->current_page >= m->page_count) return "";
  std::string loc = m->page_names[m->current_page];
  if (m->group_path[0]) loc += std::string("/") + m->group_path;
  return loc;
}

struct Item {
  const RuntimeSettingsRow* row;  // null: a sub-group
  std::string name;
};

// Rows and sub-groups listed at the current page's location, in row order.
void settings_menu_list(const RuntimeSettingsMenu* m, Item* out, int* count, int capacity) {
  *count = 0;
  if (m->current_page < 0 || m->current_page >= m->page_count) return;
  std::string loc = location(m);
  // Each name is stored between newlines so that only whole names match: after "Audio Extra", the
  // key for "Audio" is still not found.
  std::string seen_groups = "\n";
  for (size_t i = 0; i < m->row_count; i++) {
    const RuntimeSettingsRow* r = &m->rows[i];
    const char* g = group_of(r);
    if (!g) continue;
    if (loc == g) {
      // Counting goes on past the capacity, so a call with a null array and capacity 0 yields the
      // total.
      if (*count < capacity) out[*count] = {r, ""};
      (*count)++;
    } else if (strncmp(g, loc.c_str(), loc.size()) == 0 && g[loc.size()] == '/') {
      // At "Video", the row path "Video/Filter/Edge" gives the sub-group "Filter". The '/' test
      // above keeps a page called "Video2" out of "Video".
      const char* next = g + loc.size() + 1;
      std::string name(next, first_segment(next));
      std::string key = "\n" + name + "\n";
      if (seen_groups.find(key) != std::string::npos) continue;
      seen_groups += name + "\n";
      if (*count < capacity) out[*count] = {nullptr, name};
      (*count)++;
    }
  }
}

int item_count_here(const RuntimeSettingsMenu* m) {
  int n = 0;
  settings_menu_list(m, nullptr, &n, 0);
  return n;
}

bool item_at(const RuntimeSettingsMenu* m, int index, Item* item) {
  int n = 0;
  settings_menu_list(m, nullptr, &n, 0);
  if (index < 0 || index >= n) return false;
  // The first pass gave the size, the second fills the array. Every lookup walks all rows again,
  // so the cost grows with the row count, not with the index.
  Item* all = new Item[size_t(n)];
  settings_menu_list(m, all, &n, n);
  *item = all[index];
  delete[] all;
  return true;
}

const RuntimeSettingsRow* find_row(const RuntimeSettingsMenu* m, const char* id) {
  for (size_t i = 0; i < m->row_count; i++)
    if (m->rows[i].id && strcmp(m->rows[i].id, id) == 0) return &m->rows[i];
  return nullptr;
}

bool read_value(const RuntimeSettingsMenu* m, const RuntimeSettingsRow* r, int32_t* v) {
  // False means that there is no getter or that the host refused; callers then must not use v.
  return m->value_get && m->value_get(m->user_data, r, v);
}

bool selectable(const RuntimeSettingsMenu* m, const Item& it) {
  if (!it.row) return true;
  // Unusable rows are passed over only when behaviour bit 0 is set; otherwise they can be
  // selected, but settings_menu_change still ignores them. Sub-groups can always be selected.
  return settings_menu_row_enabled(m, it.row) || !(m->behaviour_flags & 1u);
}

void select_first(RuntimeSettingsMenu* m) {
  int n = item_count_here(m);
  // With nothing selectable the index stays 0 and row_selected false, so the index alone does not
  // prove a selection.
  m->selected_row = 0;
  m->row_selected = false;
  for (int i = 0; i < n; i++) {
    Item it;
    if (item_at(m, i, &it) && selectable(m, it)) {
      m->selected_row = i;
      m->row_selected = true;
      return;
    }
  }
}

int row_index(const RuntimeSettingsMenu* m, const RuntimeSettingsRow* r) {
  // Only a row inside the menu's own array has an index. A copy of a row gives -1, and
  // settings_menu_confirm then finds no confirmation for it.
  if (!r || r < m->rows || r >= m->rows + m->row_count) return -1;
  return int(r - m->rows);
}

void notice(RuntimeSettingsMenu* m, const char* text, int frames) { settings_menu_set_notice(m, text, frames); }

void saved(RuntimeSettingsMenu* m) {
  notice(m, "Saved", 90);
  if (m->saved) m->saved(m->user_data);
}

// Asks first for an action that needs it; true when the action may run now.
bool settings_menu_confirm(RuntimeSettingsMenu* m, const RuntimeSettingsRow* r) {
  int i = row_index(m, r);
  const char* text = (m->confirmations && i >= 0) ? m->confirmations[i] : nullptr;
  if (!text) return true;
  // The second press counts only for the same row and while the notice still has frames left.
  if (m->confirm_row == i && m->notice_frames > 0) return true;
  notice(m, *text ? text : "Press again to confirm", 180);
  // Must follow notice(), which resets confirm_row to -1; in the other order the second press
  // would ask again.
  m->confirm_row = i;
  return false;
}

// The remainder of a negative number is negative in C++, hence the second step: wrap(-1, 5) is -1,
// then 4. n must be positive.
int64_t wrap(int64_t v, int64_t n) { return ((v % n) + n) % n; }

// The page names; false when memory runs out (the names made so far stay in
// the menu for free_menu).
bool build_pages(RuntimeSettingsMenu* m) {
  m->page_count = 0;
  // There cannot be more pages than rows, so one slot per row is enough. At least one is requested
  // because calloc may return null for zero.
  m->page_names = static_cast<char**>(calloc(m->row_count ? m->row_count : 1, sizeof(char*)));
  if (!m->page_names) return false;
  for (size_t i = 0; i < m->row_count; i++) {
    const char* g = group_of(&m->rows[i]);
    if (!g) continue;
    size_t n = first_segment(g);
    bool known = false;
    for (int p = 0; p < m->page_count && !known; p++)
      known = strlen(m->page_names[p]) == n && strncmp(m->page_names[p], g, n) == 0;
    if (known) continue;
    char* name = static_cast<char*>(malloc(n + 1));
    if (!name) return false;
    memcpy(name, g, n);
    name[n] = 0;
    // The count rises only once the name is complete, so free_menu meets no unfinished entry.
    m->page_names[m->page_count++] = name;
  }
  return true;
}

void free_menu(RuntimeSettingsMenu* m) {
  if (!m) return;
  // Works on a half-built menu too: settings_menu_make zeroes the structure, so whatever was not
  // reached is null. The rows in m->rows are not freed here, only owned_rows.
  for (int p = 0; m->page_names && p < m->page_count; p++) free(m->page_names[p]);
  free(m->page_names);
  if (m->view_mode_labels)
    for (int i = 0; i < 3; i++) free(m->view_mode_labels[i]);
  free(m->view_mode_labels);
  free(m->view_mode_values);
  free(m->confirmations);
  free(m->owned_rows);
  free(m);
}

}  // namespace

RuntimeSettingsMenu* settings_menu_make(const RuntimeSettingsMenuConfig* c, const RuntimeSettingsRow* rows,
                                        size_t count) {
  // The rows come as arguments of their own, so the array used may differ from the one in the
  // config. An empty menu is refused.
  if (!c || !rows || count == 0) return nullptr;
  RuntimeSettingsMenu* m = static_cast<RuntimeSettingsMenu*>(calloc(1, sizeof(RuntimeSettingsMenu)));
  if (!m) return nullptr;
  m->title = c->title;
  m->subtitle = c->subtitle;
  m->rows = rows;
  m->row_count = count;
  m->user_data = c->user_data;
  m->value_get = c->value_get;
  m->value_set = c->value_set;
  m->action = c->action;
  m->usable = c->usable;
  m->saved = c->saved;
  m->open_changed = c->open_changed;
  m->value_text = c->value_text;
  m->text_commit = c->text_commit;
  m->system_id = c->theme_system_id;
  m->layout_flags = c->layout_options;
  m->behaviour_flags = c->behaviour_options;
  // Zero would name the first row as waiting for its second press.
  m->confirm_row = -1;
  m->dim = 0.5882353f;
  m->window_alpha = 1.0f;
  if (!build_pages(m)) {  // a menu short of pages would hide their rows
    free_menu(m);
    return nullptr;
  }
  return m;
}

RuntimeSettingsMenu* settings_menu_create(const RuntimeSettingsMenuConfig* c) {
  return c ? settings_menu_make(c, c->rows, c->row_count) : nullptr;
}

void settings_menu_destroy(RuntimeSettingsMenu* m) {
  if (!m) return;
  // The host hears of the closing before the menu is freed, so a menu destroyed while open still
  // balances its opening call.
  if (m->open && m->open_changed) m->open_changed(m->user_data, 0);
  free_menu(m);
}

void settings_menu_set_notice(RuntimeSettingsMenu* m, const char* text, int frames) {
  if (!m) return;
  // Longer texts are cut to 47 characters and the terminator.
  snprintf(m->notice, sizeof m->notice, "%s", text ? text : "");
  m->notice_frames = frames;
  m->notice_fraction = 0;
  // Any new notice replaces the question on screen, so the confirmation it asked for ends with it.
  m->confirm_row = -1;
}

void settings_menu_notify(RuntimeSettingsMenu* m, const char* text) { settings_menu_set_notice(m, text, 180); }

void settings_menu_open(RuntimeSettingsMenu* m) {
  if (!m) return;
  bool editing = m->editing;
  settings_menu_reset(m);
  m->editing = editing;
  // On a menu that is already open only the location is reset; the host is told about real changes
  // of state, not about each call.
  if (!m->open) {
    m->press_pending = 0;
    m->open = true;
    if (m->open_changed) m->open_changed(m->user_data, 1);
  }
}

bool settings_menu_open_page_named(RuntimeSettingsMenu* m, const char* name) {
  if (!m || !name) return false;
  for (int p = 0; p < m->page_count; p++)
    if (strcmp(m->page_names[p], name) == 0) {
      // Opening comes first because it resets the location; the other way round the chosen page
      // would be lost.
      settings_menu_open(m);
      settings_menu_open_page(m, p);
      return true;
    }
  return false;
}

void settings_menu_open_page(RuntimeSettingsMenu* m, int index) {
  if (!m || index < 0 || index >= m->page_count) return;
  // This sets the location only. A closed menu stays closed, which is why
  // settings_menu_open_page_named opens it separately.
  m->current_page = index;
  m->in_page = true;
  m->group_path[0] = 0;
  m->group_depth = 0;
  select_first(m);
}

void settings_menu_close(RuntimeSettingsMenu* m) {
  if (!m) return;
  m->editing = false;
  if (m->confirm_row >= 0) settings_menu_set_notice(m, nullptr, 0);  // a pending confirmation and its notice end
  if (m->open) {
    m->press_pending = 0;
    m->open = false;
    m->in_page = false;
    m->group_path[0] = 0;
    m->group_depth = 0;
    if (m->open_changed) m->open_changed(m->user_data, 0);
  }
}

void settings_menu_reset(RuntimeSettingsMenu* m) {
  if (!m) return;
  m->in_page = false;
  m->current_page = 0;
  m->selected_row = 0;
  m->row_selected = false;
  m->group_path[0] = 0;
  m->group_depth = 0;
}

bool settings_menu_is_open(const RuntimeSettingsMenu* m) { return m && m->open; }

int settings_menu_item_count(const RuntimeSettingsMenu* m) {
  if (!m) return 0;
  return in_page_mode(m) ? item_count_here(m) : m->page_count;
}

int settings_menu_selection(const RuntimeSettingsMenu* m) {
  if (!m) return 0;
  // On the page list current_page doubles as the highlight, so moving there already changes what
  // location() returns.
  return in_page_mode(m) ? m->selected_row : m->current_page;
}

int settings_menu_row_count(const RuntimeSettingsMenu* m) { return m ? item_count_here(m) : 0; }

const RuntimeSettingsRow* settings_menu_row_at(const RuntimeSettingsMenu* m, int index, char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  Item it;
  // Null is returned both for a bad index and for a sub-group. The buffer tells them apart: it
  // holds the sub-group's name, or stays empty for a bad index.
  if (!m || !item_at(m, index, &it)) return nullptr;
  if (buffer && size > 0)
    snprintf(buffer, size_t(size), "%s", it.row ? (it.row->label ? it.row->label : "") : it.name.c_str());
  return it.row;
}

bool settings_menu_item_info(const RuntimeSettingsMenu* m, int index, RuntimeSettingsItemInfo* info) {
  if (!m || !info) return false;
  memset(info, 0, sizeof *info);
  info->enabled = true;
  if (!in_page_mode(m)) {
    if (index < 0 || index >= m->page_count) return false;
    snprintf(info->label, sizeof info->label, "%s", m->page_names[index]);
    return true;
  }
  Item it;
  if (!item_at(m, index, &it)) return false;
  info->row = it.row;
  if (!it.row) {
    snprintf(info->label, sizeof info->label, "%s", it.name.c_str());
    return true;
  }
  snprintf(info->label, sizeof info->label, "%s", it.row->label ? it.row->label : "");
  info->enabled = settings_menu_row_enabled(m, it.row) != 0;
  settings_menu_row_text(m, it.row, info->value, sizeof info->value);
  return true;
}

int settings_menu_row_enabled(const RuntimeSettingsMenu* m, const RuntimeSettingsRow* r) {
  if (!m || !r) return 0;
  // The window scale is unavailable while fullscreen reads as non-zero. If the menu has no
  // fullscreen row or its value cannot be read, the usual check below decides.
  if (r->id && strcmp(r->id, "display.window_scale") == 0) {
    const RuntimeSettingsRow* fs = find_row(m, "display.fullscreen");
    int32_t v = 0;
    if (fs && read_value(m, fs, &v) && v != 0) return 0;
  }
  // Without a usable callback every row that gets here is enabled.
  return !m->usable || m->usable(m->user_data, r);
}

bool settings_menu_row_available(const RuntimeSettingsMenu* m, const RuntimeSettingsRow* r, int32_t* value) {
  int32_t v = 0;
  // Tells whether the value can be read, not whether the row is enabled. On failure the caller's
  // value is left untouched.
  if (!m || !r || !read_value(m, r, &v)) return false;
  if (value) *value = v;
  return true;
}

int settings_menu_row_int_value(const RuntimeSettingsMenu* m, const RuntimeSettingsRow* r, int* value) {
  int32_t v = 0;
  if (!settings_menu_row_available(m, r, &v)) return 0;
  if (value) *value = v;
  return 1;
}

void settings_menu_row_value(const RuntimeSettingsMenu* m, const RuntimeSettingsRow* r, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  // A callback that refuses may already have written something, so the buffer is emptied again.
  if (m && r && m->value_text && !m->value_text(m->user_data, r, buffer, size_t(size))) buffer[0] = 0;
  // Ends the text even if the callback filled the whole buffer.
  buffer[size - 1] = 0;
}

void settings_menu_row_text(const RuntimeSettingsMenu* m, const RuntimeSettingsRow* r, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!m || !r) return;
  if (r->kind == SETTINGS_ROW_ACTION) {
    snprintf(buffer, size_t(size), ">");
    return;
  }
  if (r->kind == SETTINGS_ROW_TEXT) {
    settings_menu_row_value(m, r, buffer, size);
    return;
  }
  int32_t v = 0;
  if (!read_value(m, r, &v)) {
    snprintf(buffer, size_t(size), "?");
    return;
  }
  if (r->kind == SETTINGS_ROW_TOGGLE) {
    snprintf(buffer, size_t(size), "%s", v ? "On" : "Off");
  } else if (r->kind == SETTINGS_ROW_CHOICE && r->choice_labels) {
    const char* label = nullptr;
    if (r->choice_values) {
      for (uint64_t i = 0; i < r->choice_count && !label; i++)
        if (r->choice_values[i] == v) label = r->choice_labels[i];
    } else {
      // Without a value list the label index is the distance from the minimum: minimum 1 and value
      // 3 give index 2. The 64-bit difference cannot overflow, and values outside the labels show
      // "?".
      int64_t at = int64_t(v) - r->minimum;
      if (at >= 0 && uint64_t(at) < r->choice_count) label = r->choice_labels[at];
    }
    snprintf(buffer, size_t(size), "%s", label ? label : "?");
  } else {
    snprintf(buffer, size_t(size), "%d", int(v));
  }
}

int settings_menu_page_row_count(const RuntimeSettingsMenu* m, int page) {
  if (!m || page < 0 || page >= m->page_count) return 0;
  int n = 0;
  for (size_t i = 0; i < m->row_count; i++) {
    const char* g = group_of(&m->rows[i]);
    // The whole path must equal the page name, so rows inside the page's sub-groups are not
    // counted.
    if (g && strcmp(g, m->page_names[page]) == 0) n++;
  }
  return n;
}

const RuntimeSettingsRow* settings_menu_page_row_get(const RuntimeSettingsMenu* m, int page, int k) {
  if (!m || page < 0 || page >= m->page_count || k < 0) return nullptr;
  for (size_t i = 0; i < m->row_count; i++) {
    const char* g = group_of(&m->rows[i]);
    // k drops only on rows of this page, because && skips the decrement for the others: k = 1
    // passes the first match and returns the second.
    if (g && strcmp(g, m->page_names[page]) == 0 && k-- == 0) return &m->rows[i];
  }
  return nullptr;
}

void settings_menu_location_text(const RuntimeSettingsMenu* m, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  snprintf(buffer, size_t(size), "%s", m ? location(m).c_str() : "");
}

void settings_menu_title(const RuntimeSettingsMenu* m, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!m) return;
  std::string loc = location(m);  // on the page list, the highlighted page's name
  int at = 0;
  for (char c : loc) {
    // The longest step writes 3 characters and the terminator needs one more, so copying stops
    // when fewer than 4 bytes remain.
    if (size - at < 4) break;
    if (c == '/') {
      memcpy(buffer + at, " > ", 3);
      at += 3;
    } else {
      buffer[at++] = c;
    }
  }
  buffer[at] = 0;
}

bool settings_menu_is_editing(const RuntimeSettingsMenu* m) { return m && m->editing; }

int settings_menu_row_activate(RuntimeSettingsMenu* m, const RuntimeSettingsRow* r, const char* text) {
  // When the host refuses the text, editing stays on and no "Saved" notice appears.
  if (!m || !r || !m->text_commit || !m->text_commit(m->user_data, r, text ? text : "", 0))
    return 0;
  m->editing = false;  // the edit is stored: editing ends here
  saved(m);
  return 1;
}

int settings_menu_enter_group(RuntimeSettingsMenu* m, int index) {
  // The limit of 8 is the size of group_saved, which takes one entry per level.
  if (!m || !in_page_mode(m) || m->group_depth >= 8) return 0;
  Item it;
  if (!item_at(m, index, &it) || it.row) return 0;
  std::string loc = location(m) + "/" + it.name;
  std::string sub = m->group_path[0] ? std::string(m->group_path) + "/" + it.name : it.name;
  // 191 characters and the terminator just fill group_path.
  if (loc.size() > 191 || sub.size() > 191) return 0;
  // Remembers the entry so that settings_menu_leave_group can select it again.
  m->group_saved[m->group_depth++] = index;
  memcpy(m->group_path, sub.c_str(), sub.size() + 1);
  select_first(m);
  if (!m->row_selected) m->selected_row = 0;
  return 1;
}

int settings_menu_leave_group(RuntimeSettingsMenu* m) {
  // At the top of a page there is nothing to leave; the 0 lets settings_menu_key go back to the
  // page list instead.
  if (!m || !m->group_path[0]) return 0;
  // Drops the last segment: "Filter/Edge" becomes "Filter", and "Filter" becomes empty.
  char* slash = strrchr(m->group_path, '/');
  if (slash) *slash = 0;
  else m->group_path[0] = 0;
  m->group_depth = m->group_depth > 0 ? m->group_depth - 1 : 0;
  // The depth has just been lowered, so it now indexes the entry saved when this group was
  // entered.
  m->selected_row = m->group_depth >= 0 ? m->group_saved[m->group_depth] : 0;
  m->row_selected = true;
  return 1;
}

void settings_menu_change(RuntimeSettingsMenu* m, int d, int e, int r) {
  // d is the direction, e is non-zero for Enter and r for a held key. The change applies to the
  // selected item, so callers must set selected_row first.
  if (!m || !in_page_mode(m)) return;
  Item it;
  if (!item_at(m, m->selected_row, &it)) return;
  if (!it.row) {
    if (e && !r) settings_menu_enter_group(m, m->selected_row);
    return;
  }
  const RuntimeSettingsRow* row = it.row;
  if (!settings_menu_row_enabled(m, row)) return;
  if (row->kind == SETTINGS_ROW_ACTION) {
    if (!e || r || !m->action) return;
    // The first press on a row that needs confirming only shows the question; the action runs on
    // the second.
    if (!settings_menu_confirm(m, row)) return;
    // "Done" ends the confirmation; a refused action leaves it pending.
    if (m->action(m->user_data, row)) notice(m, "Done", 90);
    return;
  }
  if (row->kind == SETTINGS_ROW_TEXT) {
    if (e && !r) {
      // Editing starts from the current text. Nothing reaches the host until
      // settings_menu_row_activate commits it.
      settings_menu_row_value(m, row, m->edit_buffer, sizeof m->edit_buffer);
      m->editing = true;
    }
    return;
  }
  int32_t v = 0;
  if (!m->value_set || !read_value(m, row, &v)) return;
  int64_t nv = v;
  if (row->kind == SETTINGS_ROW_TOGGLE) {
    // The direction does not matter to a toggle, so a held key would flip it back and forth.
    if (r) return;
    nv = v ? 0 : 1;
  } else if (row->kind == SETTINGS_ROW_RANGE) {
    int64_t step = row->step > 0 ? row->step : 1;
    // 64-bit arithmetic keeps the sum from overflowing before it is limited: 95 with step 10 and
    // maximum 100 becomes 105, then 100.
    nv = int64_t(v) + int64_t(d) * step;
    if (nv < row->minimum) nv = row->minimum;
    if (nv > row->maximum) nv = row->maximum;
  } else if (row->kind == SETTINGS_ROW_CHOICE) {
    // Without labels the choices are the numbers from minimum to maximum, both included: 1 to 4
    // makes 4.
    int64_t n = row->choice_labels ? int64_t(row->choice_count) : int64_t(row->maximum) - row->minimum + 1;
    if (n < 1) return;
    if (row->choice_values) {
      // A current value missing from the list counts as the first entry, so a step right goes to
      // the second.
      int64_t at = 0;
      for (int64_t i = 0; i < n; i++)
        if (row->choice_values[i] == v) {
          at = i;
          break;
        }
      nv = row->choice_values[wrap(at + d, n)];
    } else {
      // Choices wrap where ranges stop: with minimum 1 and three choices, a step right from 3
      // gives wrap(3, 3) = 0, which is 1 again.
      nv = row->minimum + wrap(int64_t(v) - row->minimum + d, n);
    }
  } else {
    return;
  }
  // An unchanged value, such as a range already at its limit, is neither written nor reported as
  // saved.
  if (nv != v && m->value_set(m->user_data, row, int32_t(nv))) saved(m);
}

namespace {
void move_selection(RuntimeSettingsMenu* m, int d) {
  if (!in_page_mode(m)) {
    if (m->page_count > 0) m->current_page = int(wrap(int64_t(m->current_page) + d, m->page_count));
    return;
  }
  int n = item_count_here(m);
  if (n <= 0) return;
  int at = m->selected_row;
  // At most n steps, so a list in which nothing is selectable ends the search and keeps the old
  // selection.
  for (int tries = 0; tries < n; tries++) {
    at = int(wrap(int64_t(at) + d, n));
    Item it;
    if (item_at(m, at, &it) && selectable(m, it)) {
      m->selected_row = at;
      m->row_selected = true;
      return;
    }
  }
}
}  // namespace

bool settings_menu_key(RuntimeSettingsMenu* m, int key, bool pressed, bool repeat) {
  if (!m) return false;
  // A key between pointer press and release cancels the press, as the item under the pointer may
  // have changed.
  m->press_pending = 0;
  if (!m->open) {
    if (key == SETTINGS_KEY_MENU && pressed && !repeat) {
      settings_menu_open(m);
      return true;
    }
    return false;
  }
  // While the menu is open, releases are reported as handled but do nothing.
  if (!pressed) return true;
  switch (key) {
    case SETTINGS_KEY_MENU:
      if (!repeat) settings_menu_close(m);
      break;
    case SETTINGS_KEY_BACK:
      if (repeat) break;
      if (!in_page_mode(m)) settings_menu_close(m);
      else if (!settings_menu_leave_group(m)) settings_menu_reset(m);
      break;
    case SETTINGS_KEY_UP:
    case SETTINGS_KEY_DOWN:
      move_selection(m, key == SETTINGS_KEY_UP ? -1 : 1);
      break;
    case SETTINGS_KEY_LEFT:
    case SETTINGS_KEY_RIGHT:
      // Enter is passed as 0, so left and right change values but do not run actions, enter
      // sub-groups or start text editing.
      if (in_page_mode(m)) settings_menu_change(m, key == SETTINGS_KEY_LEFT ? -1 : 1, 0, repeat);
      break;
    case SETTINGS_KEY_ENTER:
      if (in_page_mode(m)) {
        settings_menu_change(m, 1, 1, repeat);
      } else if (!repeat) {
        int page = m->current_page;
        settings_menu_open_page(m, page);
      }
      break;
    default:
      break;
  }
  return true;
}

bool settings_menu_pointer(RuntimeSettingsMenu* m, int width, int height, int x, int y, int press) {
  if (!m) return false;
  // press is positive while held, 0 when released and negative to abandon a press already begun.
  if (!m->open || press < 0 || width <= 0 || height <= 0) {
    m->press_pending = 0;
    return false;
  }
  SettingsMenuLayout l;
  settings_menu_layout(m, width, height, &l);
  int item = -1;
  int element = settings_menu_hit(m, &l, x, y, &item);
  if (press > 0) {
    // A press on nothing is recorded too: its release acts nowhere.
    if (!m->press_pending) {
      m->press_pending = 1;
      m->press_element = element;
      m->press_item = item;
    }
    return element != 0;
  }
  if (!m->press_pending) return element != 0;
  // The release acts only on the element and item where the press began, so sliding off cancels
  // it.
  bool same = element == m->press_element && item == m->press_item;
  m->press_pending = 0;
  if (!same || !element) return element != 0;
  switch (element) {
    case 7: settings_menu_close(m); break;
    // Back, Up and Down go through the key handler and so follow the same rules as the keys.
    case 4: settings_menu_key(m, SETTINGS_KEY_BACK, true, false); break;
    case 5: settings_menu_key(m, SETTINGS_KEY_UP, true, false); break;
    case 6: settings_menu_key(m, SETTINGS_KEY_DOWN, true, false); break;
    default:
      if (!in_page_mode(m)) {
        settings_menu_open_page(m, item);
        break;
      }
      {
        // The selection must move first, because settings_menu_change works on the selected item.
        m->selected_row = item;
        m->row_selected = true;
        Item it;
        if (!item_at(m, item, &it)) break;
        if (!it.row) {
          settings_menu_enter_group(m, item);
        } else if (element == 2 || element == 3) {
          settings_menu_change(m, element == 2 ? -1 : 1, 0, 0);
        } else if (it.row->kind == SETTINGS_ROW_TOGGLE || it.row->kind == SETTINGS_ROW_ACTION) {
          // Pressing the body of a range, choice or text row only selects it.
          settings_menu_change(m, 1, 1, 0);
        }
      }
      break;
  }
  return true;
}

void settings_menu_set_info(RuntimeSettingsMenu* m, const char* title, const char* text) {
  if (!m) return;
  snprintf(m->toast_title, sizeof m->toast_title, "%s", title ? title : "");
  snprintf(m->toast_text, sizeof m->toast_text, "%s", text ? text : "");
}

// Non-zero while either text is set; settings_menu_set_info with two nulls clears both.
int settings_menu_busy(const RuntimeSettingsMenu* m) { return m && (m->toast_title[0] || m->toast_text[0]); }

void settings_menu_set_alphas(RuntimeSettingsMenu* m, float dimming, float opacity) {
  if (!m) return;
  // Both factors are limited to 0 to 1: 1.5 is stored as 1 and -0.2 as 0.
  m->dim = dimming < 0 ? 0 : dimming > 1 ? 1 : dimming;
  m->window_alpha = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
}
