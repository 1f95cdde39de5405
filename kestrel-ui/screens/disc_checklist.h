// How the chosen disc fared in identification: the headline verdict with its
// icon, the disc chooser of a multi-disc set, the table of checks and the
// disc-serial notice.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <imgui.h>

struct LauncherModel;

// The verdict icons the run loop loads (ok, warn, bad, none; name 0 when missing).
extern LauncherTexture kui_verdict_textures[4];
// The notice's scroll-into-view request for the launcher frame.
struct KuiScrollRequest {
  bool pending;
  float top, bottom;
};
extern KuiScrollRequest kui_disc_notice_scroll;

void draw_disc_checklist(LauncherModel* m, const LauncherTheme& theme, bool show_disc_selection, bool request_scroll,
                         float width);
void draw_disc_selection(LauncherModel* m, const LauncherTheme& theme, bool boxed, float width);
void draw_verdict_row(const char* label, const char* value, const LauncherTheme& theme, bool show_icon, bool ok,
                      const ImVec4* bad_colour);
// The headline's text for the model's identification state.
const char* kui_disc_headline(const LauncherModel* m);
