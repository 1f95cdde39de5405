#include "kestrel-ui/screens/binding_tables.h"

void draw_binding_section(LauncherModel*, const LauncherTheme&) {}
void draw_kb_load_file_button(LauncherModel*, int) {}
int kui_binding_cell_control(const KuiPlatformRow*, int, int cell) { return cell; }
KuiAutoMapState kui_auto_map_state() { return {-1, 0}; }
void kui_auto_map_reset() {}
