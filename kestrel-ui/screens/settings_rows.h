// The rows of the video and audio settings and of mod options: a label on the
// left and a control sized from its widest value that ends at the right edge.
#pragma once
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/settings_options.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct KestrelLauncherCModOption;

struct KuiChoice {
  int32_t value;
  const char* name;
};
extern const KuiChoice kui_window_scale_choices[6];
extern const KuiChoice kui_run_ahead_choices[5];
extern const KuiChoice kui_fullscreen_choices[3];
extern const KuiChoice kui_vsync_choices[4];

float kui_option_value_width(const char* label, const LauncherTheme& theme, bool with_arrow, float content_w);
void kui_max_text_width(const char* text, float* widest);
float kui_option_column_width(LauncherModel* m, const char* label, const LauncherTheme& theme,
                              KuiOptionCycleFn cycle_fn, KuiOptionNameFn name_fn);
float kui_vsync_label(LauncherModel* m, const LauncherTheme& theme);
int kui_option_combo(const char* label, const LauncherTheme& theme, const char* combo_id, const KuiChoice* choices,
                     int count, int current);
void draw_window_scale_row(LauncherModel* m, const LauncherTheme& theme);
void draw_run_ahead_row(LauncherModel* m, const LauncherTheme& theme);
void draw_fullscreen_row(LauncherModel* m, const LauncherTheme& theme);
bool draw_vsync_row(LauncherModel* m, const LauncherTheme& theme);
void draw_aspect_ratio_row(LauncherModel* m, const LauncherTheme& theme);
void draw_thread_rows(LauncherModel* m, const LauncherTheme& theme);

void kui_option_label(const char* label);
bool draw_option_number_field(const KestrelLauncherCModOption& option, char* buf, size_t buf_size,
                              bool audio_buffer_ok);
bool draw_audio_latency_slider(const char* id, int* ms);
// A committed number: clamped, then down onto the step grid from the minimum.
int64_t kui_number_commit_value(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
// Decimals a fixed-point slider shows for a divisor.
int kui_slider_decimals(int64_t scale);
// The value a number field starts from: its text when it parses whole, else the minimum; clamped.
int64_t kui_number_start_value(const char* text, int64_t minimum, int64_t maximum);
// The slider's index and caption for a latency (for the audio rows and tests).
int kui_audio_latency_index(int ms, const char** caption);

// Picker completions of the audio and display screens.
std::function<void(const char*)> kui_shader_preset_completion(LauncherModel* m);
