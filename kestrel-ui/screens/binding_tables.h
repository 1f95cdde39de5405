// The binding section of the controller configuration: the platform's
// controls as key or pad buttons that start a capture, "Auto Map All" (or the
// PS1 "Map All Bindings"), "Reset to Defaults" and the keyboard profiles.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_binding_section(LauncherModel* m, const LauncherTheme& theme);
void draw_kb_load_file_button(LauncherModel* m, int player);

// The control a table cell shows: through the row's column-by-column layout
// when it fits the control count, else in reading order.
int kui_binding_cell_control(const KuiPlatformRow* row, int count, int cell);
// The general form's auto map: idle is step -1.
struct KuiAutoMapState {
  int step;
  int player;
};
KuiAutoMapState kui_auto_map_state();
void kui_auto_map_reset();
