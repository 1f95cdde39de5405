// The small drawing routines every launcher screen shares: theme colours,
// child regions and bordered sections, headings, row labels, tooltips, a
// read-only field, text fitting and two text helpers. All run inside a Dear
// ImGui frame on the UI thread.
#pragma once
#include "kestrel-ui/model/assets_and_flags.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct KestrelLauncherCModOption;
struct KuiControllerType;

// The theme of the frame being drawn; the settings rows' table-cell layout.
extern const LauncherTheme* kui_active_theme;
extern bool kui_compact_rows;

struct KuiRowColors {
  uint32_t tab_fill, tab_fill_hovered, tab_fill_selected, tab_border_selected, label, label_selected, underline,
      dot_on, dot_off;
  float tab_height, tab_gap, rounding;
};

ImVec4 kui_vec4_from_rgba(const float rgba[4]);
ImVec4 kui_vec4(const LauncherColor& c);
uint32_t kui_color_u32(const float rgba[4], float alpha_factor);
uint32_t kui_color_u32(const LauncherColor& c, float alpha_factor = 1.0f);
KuiRowColors& kui_row_colors_from_theme(KuiRowColors& out, const LauncherTheme& theme);

bool kui_begin_child_bg(const char* id, ImVec2 size, int child_flags, int window_flags);
bool kui_begin_section(const char* id, bool fill_height, bool no_scroll, float width);

void kui_section_heading(const char* text);
void kui_section_title(const char* text);
void kui_row_label(const char* text, const LauncherTheme& theme, float column_x);
void kui_setting_row_label(const char* text, const LauncherTheme& theme, float control_width);
// The help text of a settings label, null for a label without one.
const char* kui_setting_help_text(const char* label);

void kui_help_marker(const char* text);
void kui_item_tooltip(const char* help, const char* refusal);
void kui_option_tooltip(const KestrelLauncherCModOption& option);

void kui_themed_input_text(const char* label, char* buf, size_t buf_size, const LauncherTheme& theme);

void kui_center_cursor_y(float row_height, float item_height);
char* kui_ellipsize_left(const char* text, char* buf, size_t buf_size, float max_width);
std::string kui_ellipsize_right(std::string text, float max_width);
int kui_utf8_encode(uint32_t code_point, char* out);
const char* kui_path_file_name(const char* path);
