// The optional sections of the controller configuration: mouse, motion (gyro
// meter), a mod's 3D camera keys, the Zapper and the host's shortcuts with the
// fast-forward block.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

void draw_config_mouse_section(LauncherModel* m, const LauncherTheme& theme);
void draw_config_motion_section(LauncherModel* m, const LauncherTheme& theme);
void draw_config_camera_section(LauncherModel* m, const LauncherTheme& theme);
void draw_config_zapper_section(LauncherModel* m, const LauncherTheme& theme);
void draw_config_shortcut_section(LauncherModel* m, const LauncherTheme& theme);

// The gyro meter's output for a sample (rad/s) at a sensitivity, -1536..1536.
float kui_gyro_output(float sample, float sensitivity);
// The fast-forward speed word for a typed speed, clamped into the host's range.
// The host's fast-forward slider steps per 1x (1..1000; 1 outside that range).
int kui_fast_forward_scale(const LauncherModel* m);
int32_t kui_fast_forward_word(double speed, int32_t minimum, int32_t maximum, int32_t scale);

// The motion meter reads the connected gamepads of kestrel-ui/screens/binding_capture.h.
// What the meter shows for player 1: the sensor value, the caption and
// whether a gyro was found.
struct KuiMotionReading {
  float sensor;
  const char* caption;
  bool found;
};
KuiMotionReading kui_motion_reading(const LauncherModel* m);
