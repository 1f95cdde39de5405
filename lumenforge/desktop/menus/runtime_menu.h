// The in-game settings menu drawn as a Dear ImGui window over the running game,
// and its toast while the menu is closed. Call between ImGui::NewFrame and
// ImGui::Render with the menu model.
#pragma once

struct RuntimeSettingsMenu;
struct LauncherTheme;
struct LauncherColor;
struct ImVec4;

void runtime_menu_overlay_draw(RuntimeSettingsMenu* menu);

// Steps of a frame (the overlay's own window must be current).
void runtime_menu_draw_sections(RuntimeSettingsMenu* menu, const LauncherTheme* theme, bool enter_on_click);
void runtime_menu_draw_rows(RuntimeSettingsMenu* menu, const LauncherTheme* theme, bool touch, float scale);
void runtime_menu_draw_toast(RuntimeSettingsMenu* menu, const LauncherTheme* theme);
void runtime_menu_scroll_to_row(bool changed);
ImVec4 theme_color_alpha(const LauncherColor& colour, float factor);

// The value text of a row as the overlay shows it ("On", "Off", an option name,
// "%d", "OPEN", the text or "(not set)", "Unavailable").
void runtime_menu_value_text(const RuntimeSettingsMenu* menu, int index, char* out, int capacity);
