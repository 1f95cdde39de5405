// The binding section of the controller configuration: the platform's
// controls as key or pad buttons that start a capture, "Auto Map All",
// "Reset to Defaults" and the keyboard profiles.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_binding_section(LauncherModel* m, const LauncherTheme& theme);
void draw_kb_load_file_button(LauncherModel* m, int player);

// How a platform's bindings are laid out: slots per control, whether pad
// bindings exist, and the table that lists the controls column by column.
struct KuiBindingTraits {
  int slots;
  bool pad_bindings;
  const int32_t* layout;
  int columns, rows;
};
KuiBindingTraits kui_binding_traits(const KuiPlatformRow* row);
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
// Escape while a capture listens: the event routing takes the key, so it
// stops the sequence here too when the sequence runs for the player shown.
void kui_auto_map_escape(const LauncherModel* m);
// The gamepad idle test the auto map waits on (the input library's unless a
// test installs its own; null: the library's).
void kui_set_gamepad_idle_query(int (*idle)(uint32_t instance));
