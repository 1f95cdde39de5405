// The in-game settings menu model.
#include "kestrel-ui/settings_menu_model.h"

#include <cstdio>
#include <cstring>

namespace {
const SettingsPage* page_of(const RuntimeSettingsMenu* m) {
  if (!m || !m->pages || m->current_page < 0 || m->current_page >= m->page_count) return nullptr;
  return &m->pages[m->current_page];
}
const SettingsRow* selected(const RuntimeSettingsMenu* m) {
  const SettingsPage* p = page_of(m);
  if (!p || !m->row_selected || m->selected_row < 0 || m->selected_row >= p->row_count) return nullptr;
  return &p->rows[m->selected_row];
}
bool store(RuntimeSettingsMenu* m, const SettingsRow* r, int v) {
  if (!m->host.set_int || !m->host.set_int(m->host.user, r, v)) {
    settings_menu_set_notice(m, "Could not save", 90);
    return false;
  }
  if (m->host.settings_changed) m->host.settings_changed(m->host.user);
  settings_menu_set_notice(m, "Saved", 90);
  return true;
}
}  // namespace

void settings_menu_init(RuntimeSettingsMenu* m, const SettingsPage* pages, int page_count, const SettingsMenuHost* host) {
  memset(m, 0, sizeof *m);
  m->pages = pages;
  m->page_count = pages ? page_count : 0;
  m->current_page = -1;
  m->confirm_row = -1;
  m->dim = 0.55f;
  m->window_alpha = 1.0f;
  if (host) m->host = *host;
}

void settings_menu_set_notice(RuntimeSettingsMenu* m, const char* text, int frames) {
  snprintf(m->notice, sizeof m->notice, "%s", text ? text : "");
  m->notice_frames = text && *text ? frames : 0;
  m->notice_fraction = 0;
}

void settings_menu_open(RuntimeSettingsMenu* m) {
  m->open = true;
  if (m->current_page < 0 && m->page_count > 0) settings_menu_open_page(m, 0);
}
void settings_menu_close(RuntimeSettingsMenu* m) {
  m->open = false;
  m->editing = false;
  m->confirm_row = -1;
  settings_menu_set_notice(m, nullptr, 0);
}
int settings_menu_busy(const RuntimeSettingsMenu* m) { return m && (m->toast_title[0] || m->toast_text[0]); }

int settings_menu_row_count(const RuntimeSettingsMenu* m) {
  const SettingsPage* p = page_of(m);
  return p ? p->row_count : 0;
}
const SettingsRow* settings_menu_row_at(const RuntimeSettingsMenu* m, int index, char* label, int capacity) {
  const SettingsPage* p = page_of(m);
  if (!p || index < 0 || index >= p->row_count) {
    if (label && capacity > 0) label[0] = 0;
    return nullptr;
  }
  const SettingsRow* r = &p->rows[index];
  if (label && capacity > 0) snprintf(label, (size_t)capacity, "%s", r->label ? r->label : "");
  return r;
}
int settings_menu_row_enabled(const RuntimeSettingsMenu* m, const SettingsRow* r) {
  if (!r) return 0;
  return !m->host.row_enabled || m->host.row_enabled(m->host.user, r);
}
int settings_menu_row_int_value(const RuntimeSettingsMenu* m, const SettingsRow* r, int* value) {
  int v = 0;
  if (!r || !m->host.get_int || !m->host.get_int(m->host.user, r, &v)) return 0;
  if (value) *value = v;
  return 1;
}
void settings_menu_row_value(const RuntimeSettingsMenu* m, const SettingsRow* r, char* text, int capacity) {
  if (!text || capacity <= 0) return;
  text[0] = 0;
  if (r && m->host.get_text && !m->host.get_text(m->host.user, r, text, capacity)) text[0] = 0;
  text[capacity - 1] = 0;
}
int settings_menu_row_activate(RuntimeSettingsMenu* m, const SettingsRow* r, const char* text) {
  if (!r || r->kind != SETTINGS_ROW_TEXT || !m->host.set_text || !m->host.set_text(m->host.user, r, text ? text : ""))
    return 0;
  settings_menu_set_notice(m, "Saved", 90);
  if (m->host.settings_changed) m->host.settings_changed(m->host.user);
  return 1;
}

void settings_menu_change(RuntimeSettingsMenu* m, int delta, int activate, int repeat) {
  const SettingsRow* r = selected(m);
  if (!r || !settings_menu_row_enabled(m, r)) return;
  int v = 0;
  bool have = settings_menu_row_int_value(m, r, &v) != 0;
  switch (r->kind) {
    case SETTINGS_ROW_TOGGLE:
      if (!repeat && have) store(m, r, v ? 0 : 1);
      break;
    case SETTINGS_ROW_NUMBER: {
      if (!have) break;
      int step = r->step > 0 ? r->step : 1;
      long n = (long)v + (long)delta * step;
      if (n < r->minimum) n = r->minimum;
      if (n > r->maximum) n = r->maximum;
      if (n != v) store(m, r, (int)n);
      break;
    }
    case SETTINGS_ROW_CHOICE: {
      if (!have || r->choice_count <= 0 || !r->choices) break;
      int at = 0;
      for (int i = 0; i < r->choice_count; i++)
        if (r->choices[i].value == v) at = i;
      int d = delta < 0 ? -1 : 1;
      at = ((at + d) % r->choice_count + r->choice_count) % r->choice_count;
      store(m, r, r->choices[at].value);
      break;
    }
    case SETTINGS_ROW_ACTION:
      if (!activate) break;
      if (r->confirm && m->confirm_row != m->selected_row) {
        m->confirm_row = m->selected_row;
        settings_menu_set_notice(m, "Press again to confirm", 90);
        break;
      }
      m->confirm_row = -1;
      if (m->host.run_action && m->host.run_action(m->host.user, r)) settings_menu_set_notice(m, "Done", 90);
      break;
    case SETTINGS_ROW_TEXT:
      settings_menu_row_value(m, r, m->edit_buffer, sizeof m->edit_buffer);
      m->editing = true;
      break;
    default:
      break;
  }
}

int settings_menu_enter_group(RuntimeSettingsMenu*, int) { return 0; }  // the host's pages are flat
int settings_menu_leave_group(RuntimeSettingsMenu* m) { return m && m->group_path[0] ? 1 : 0; }

void settings_menu_open_page(RuntimeSettingsMenu* m, int index) {
  if (!m || index < 0 || index >= m->page_count) return;
  m->current_page = index;
  m->group_path[0] = 0;
  m->editing = false;
  m->confirm_row = -1;
  m->row_selected = false;
  m->selected_row = 0;
  const SettingsPage* p = &m->pages[index];
  for (int i = 0; i < p->row_count; i++)
    if (settings_menu_row_enabled(m, &p->rows[i])) {
      m->selected_row = i;
      m->row_selected = true;
      break;
    }
}
void settings_menu_reset(RuntimeSettingsMenu* m) {
  m->current_page = -1;
  m->row_selected = false;
  m->selected_row = 0;
  m->group_path[0] = 0;
  m->editing = false;
}
void settings_menu_title(const RuntimeSettingsMenu* m, char* text, int capacity) {
  if (!text || capacity <= 0) return;
  const SettingsPage* p = page_of(m);
  if (!p)
    snprintf(text, (size_t)capacity, "Settings");
  else if (m->group_path[0])
    snprintf(text, (size_t)capacity, "%s/%s", p->name, m->group_path);
  else
    snprintf(text, (size_t)capacity, "%s", p->name);
}
