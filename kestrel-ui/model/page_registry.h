// The registry of the launcher's dashboard, settings and controller pages: for
// each page id its view, its column, its visibility rule and its draw function.
// The ids, views and columns are fixed here; the screens install the rules and
// draw functions through kui_set_launcher_page_hooks. A page is drawn only when
// its id is in the platform row's list for the view, the registry has a row for
// it and its rule says yes.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

enum { KUI_COLUMN_MAIN = 0, KUI_COLUMN_RIGHT = 1, KUI_COLUMN_FULL = 2 };

typedef bool (*KuiPageVisibleFn)(LauncherModel* m);
typedef void (*KuiPageDrawFn)(LauncherModel* m, const LauncherTheme& theme);

struct LauncherPageEntry {
  const char* id;
  int32_t view;
  int32_t column;
  KuiPageVisibleFn visible;  // null: always shown
  KuiPageDrawFn draw;
};

// What the screens supply per page. The user pointer goes back as the first
// argument. A page with a visibility rule stays hidden while its rule is not
// installed; a page without a draw function draws nothing.
struct KuiPageHooks {
  bool (*visible)(void* user, LauncherModel* m);
  void (*draw)(void* user, LauncherModel* m, const LauncherTheme& theme);
};
struct KuiLauncherPageHooks {
  void* user;
  KuiPageHooks game, controller, identity, save, tpak, video, audio, input, system, solar, hotkeys,
      controller_config;
};

// Installs the screens' hooks (copied); null removes them.
void kui_set_launcher_page_hooks(const KuiLauncherPageHooks* hooks);

// The registry's rows in order, ending with an all-zero row.
const LauncherPageEntry* kui_launcher_pages();
// The row of a page id; null for an unknown or null id.
const LauncherPageEntry* kui_launcher_page_lookup(const char* id);
bool kui_launcher_page_visible(const LauncherPageEntry* entry, LauncherModel* m);
// The row of id when the null-terminated list holds it and the page is visible.
const LauncherPageEntry* kui_launcher_page_find(const char* const* page_list, const char* id, LauncherModel* m);
