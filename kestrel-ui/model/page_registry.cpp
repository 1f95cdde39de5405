// The launcher's page registry and the screens' hooks behind it.
#include "kestrel-ui/model/page_registry.h"

#include <cstring>

namespace {

// Static storage starts out all null: until hooks are installed, pages with a rule are hidden and
// the others draw nothing.
KuiLauncherPageHooks g_hooks;

// The values index the array in hooks_of, so both must keep the same order; a new page needs an
// entry in each and a row in the table.
enum Page { GAME, CONTROLLER, IDENTITY, SAVE, TPAK, VIDEO, AUDIO, INPUT, SYSTEM, SOLAR, HOTKEYS, CONTROLLER_CONFIG,
            PAGE_COUNT };

// Returns a reference into g_hooks, so hooks installed later take effect on the next call without
// touching the table.
const KuiPageHooks& hooks_of(int page) {
  const KuiPageHooks* all[PAGE_COUNT] = {&g_hooks.game,  &g_hooks.controller, &g_hooks.identity, &g_hooks.save,
                                         &g_hooks.tpak,  &g_hooks.video,      &g_hooks.audio,    &g_hooks.input,
                                         &g_hooks.system, &g_hooks.solar,     &g_hooks.hotkeys,
                                         &g_hooks.controller_config};
  return *all[page];
}

// The table holds plain function pointers that carry no page number, so each page gets its own
// instance with the number built in.
template <int P>
bool visible_through_hooks(LauncherModel* m) {
  const KuiPageHooks& h = hooks_of(P);
  return h.visible && h.visible(g_hooks.user, m);
}

template <int P>
void draw_through_hooks(LauncherModel* m, const LauncherTheme& theme) {
  const KuiPageHooks& h = hooks_of(P);
  if (h.draw) h.draw(g_hooks.user, m, theme);
}

// A null in the fourth column means the page has no rule and is shown whenever its list names it.
// The extra last row, with its null id, is what ends kui_launcher_page_lookup's loop.
const LauncherPageEntry launcher_page_table[PAGE_COUNT + 1] = {
    {"game", KUI_VIEW_DASHBOARD, KUI_COLUMN_MAIN, nullptr, draw_through_hooks<GAME>},
    {"controller", KUI_VIEW_DASHBOARD, KUI_COLUMN_RIGHT, nullptr, draw_through_hooks<CONTROLLER>},
    {"identity", KUI_VIEW_DASHBOARD, KUI_COLUMN_RIGHT, visible_through_hooks<IDENTITY>, draw_through_hooks<IDENTITY>},
    {"save", KUI_VIEW_DASHBOARD, KUI_COLUMN_FULL, visible_through_hooks<SAVE>, draw_through_hooks<SAVE>},
    {"tpak", KUI_VIEW_DASHBOARD, KUI_COLUMN_RIGHT, visible_through_hooks<TPAK>, draw_through_hooks<TPAK>},
    {"video", KUI_VIEW_SETTINGS, KUI_COLUMN_MAIN, nullptr, draw_through_hooks<VIDEO>},
    {"audio", KUI_VIEW_SETTINGS, KUI_COLUMN_RIGHT, nullptr, draw_through_hooks<AUDIO>},
    {"input", KUI_VIEW_SETTINGS, KUI_COLUMN_RIGHT, visible_through_hooks<INPUT>, draw_through_hooks<INPUT>},
    {"system", KUI_VIEW_SETTINGS, KUI_COLUMN_RIGHT, visible_through_hooks<SYSTEM>, draw_through_hooks<SYSTEM>},
    {"solar", KUI_VIEW_SETTINGS, KUI_COLUMN_RIGHT, visible_through_hooks<SOLAR>, draw_through_hooks<SOLAR>},
    {"hotkeys", KUI_VIEW_SETTINGS, KUI_COLUMN_FULL, nullptr, draw_through_hooks<HOTKEYS>},
    {"controller_config", KUI_VIEW_CONTROLLER, KUI_COLUMN_FULL, nullptr, draw_through_hooks<CONTROLLER_CONFIG>},
    {nullptr, 0, 0, nullptr, nullptr},
};

}  // namespace

void kui_set_launcher_page_hooks(const KuiLauncherPageHooks* hooks) {
  if (hooks)
    g_hooks = *hooks;
  else
    g_hooks = KuiLauncherPageHooks{};
}

const LauncherPageEntry* kui_launcher_pages() { return launcher_page_table; }

const LauncherPageEntry* kui_launcher_page_lookup(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPageEntry* e = launcher_page_table; e->id; ++e)
    if (strcmp(e->id, id) == 0) return e;
  return nullptr;
}

// The null check matters to kui_launcher_page_find, which passes on a failed lookup unchecked.
bool kui_launcher_page_visible(const LauncherPageEntry* entry, LauncherModel* m) {
  if (!entry) return false;
  return !entry->visible || entry->visible(m);
}

// The platform's list is asked first: "tpak" gives null for a row whose list lacks it, whatever
// its rule would say. The rule runs only for a listed page.
const LauncherPageEntry* kui_launcher_page_find(const char* const* page_list, const char* id, LauncherModel* m) {
  if (!page_list || !id) return nullptr;
  for (const char* const* p = page_list; *p; ++p)
    if (strcmp(*p, id) == 0) {
      const LauncherPageEntry* e = kui_launcher_page_lookup(id);
      return kui_launcher_page_visible(e, m) ? e : nullptr;
    }
  return nullptr;
}
