// The launcher's colours and metrics, one set per game system.
#pragma once

struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor background, panel, panel_hovered, control, control_hovered, border, accent_dim, accent2, text,
      text_muted;
  float item_spacing;    // 8
  float row_padding;     // 16
  float window_padding;  // 24
  float rounding;        // child and frame rounding, 6
  float window_rounding; // 14
  float row_height;      // 44
};

// The colour set of the system id (the default set for an unknown or null id).
void kui_theme_for_system(LauncherTheme* theme, const char* system_id);
