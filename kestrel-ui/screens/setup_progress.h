// The modal popup that shows the launcher's background job while it runs.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"

#include <string>

struct LauncherModel;

void draw_setup_progress(LauncherModel* m, const LauncherTheme& theme);
// The status cut to what fits in two lines of the width, ending in "…" and never
// inside a UTF-8 character (the whole status when it fits).
std::string kui_status_two_lines(const char* status, float width);
