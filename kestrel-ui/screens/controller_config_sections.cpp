#include "kestrel-ui/screens/controller_config_sections.h"

void draw_config_mouse_section(LauncherModel*, const LauncherTheme&) {}
void draw_config_motion_section(LauncherModel*, const LauncherTheme&) {}
void draw_config_camera_section(LauncherModel*, const LauncherTheme&) {}
void draw_config_zapper_section(LauncherModel*, const LauncherTheme&) {}
void draw_config_shortcut_section(LauncherModel*, const LauncherTheme&) {}
float kui_gyro_output(float, float) { return 0; }
int32_t kui_fast_forward_word(double, int32_t minimum, int32_t, int32_t) { return minimum; }
