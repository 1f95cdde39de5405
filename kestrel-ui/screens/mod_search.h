// The mods views' search predicates, the ASCII containment test of the setup
// wizard, and the author line with its links. A link opens only a web address
// (http or https, no blanks or control characters) and only through the URL
// opener; anything else the package names is drawn as plain text.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_theme.h"

bool kui_mod_search_match(const char* query, const KestrelLauncherCModPackage& package);
bool kui_mod_feature_search_match(const char* query, const KestrelLauncherCModFeature& feature);
bool kui_text_contains(const char* text, const char* needle);
bool kui_url_safe_to_open(const char* url);

// How a link is opened: SDL_OpenURL unless a test installs its own (null slot:
// SDL_OpenURL).
struct KuiUrlOpener {
  void* user;
  bool (*open)(void* user, const char* url);
};
void kui_set_url_opener(const KuiUrlOpener* opener);
bool kui_open_url(const char* url);

void draw_mod_byline(const char* author, const KestrelLauncherCModAuthorLink* links, int count,
                     const LauncherTheme& theme);
