// The launcher's colours and metrics: a default set, sets of their own for
// some consoles, and colour overrides from the assets' theme_game.ini.
#pragma once
#include <cstdint>

struct LauncherColor {
  float r, g, b, a;
};

enum { KUI_THEME_COLOURS = 16 };

struct LauncherTheme {
  LauncherColor background, background2, panel, panel_hovered, control, control_hovered, border, accent, accent_dim,
      accent_text, accent2, text, text_muted, good, warn, focus_ring;
  LauncherColor scanline;  // 0, 0, 0, 0.18
  float spacing_tight;     // 4
  float spacing_y;         // 8
  float spacing_x;         // 16
  float window_padding;    // 24
  float rounding;          // 6: child and frame rounding
  float window_rounding;   // 14
  float row_height;        // 44
  float font_size;         // 18
  float tab_height;        // 34
  float font_size_small;   // 13
  float focus_width;       // 2.5
  int32_t style_variant;     // 0 gradient, 1 figure, 2 background layer, 3 gradient with spiral
  int32_t style_flag;        // 1: draw the scanline overlay
};
static_assert(sizeof(LauncherTheme) == 17 * 16 + 11 * 4 + 2 * 4);

// Colour n of the theme in the order above (0..15).
LauncherColor* kui_theme_colour(LauncherTheme* theme, int n);
extern const char* const kui_theme_colour_names[KUI_THEME_COLOURS];

struct ThemeOverrides {
  uint32_t mask;  // bit n: colour n is overridden
  LauncherColor colours[KUI_THEME_COLOURS];
};

void kui_theme_defaults(LauncherTheme* theme);
// The console's set (the default set for a null or unknown id) with the file's
// overrides applied.
void kui_theme_for_system(LauncherTheme* theme, const char* system_id);
// Parses theme_game.ini text; a null text gives empty overrides. Returns the
// number of colours accepted.
int kui_theme_load_game_ini(const char* text, ThemeOverrides* out);
// Reads the file (its first 65,536 bytes) into the process-wide overrides and
// marks the file loaded, also when it cannot be opened.
int kui_theme_load_file(const char* path);
bool kui_theme_file_loaded();
const ThemeOverrides* kui_theme_overrides();
void kui_theme_apply_overrides(const ThemeOverrides* overrides, LauncherTheme* theme);
