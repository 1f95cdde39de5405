// The settings rows' operations: each sets, cycles, toggles or names one word
// of the model's working settings copy. A setter whose offer the host does not
// make does nothing (the screens hide the row); without a model a setter does
// nothing and a getter answers its default. Names come back as static texts or
// small static buffers that the next call of the same operation overwrites.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

// Window and display.
void kui_set_window_scale(LauncherModel* m, int n);
void kui_cycle_window_scale(LauncherModel* m);
void kui_set_fullscreen(LauncherModel* m, int n);
void kui_cycle_fullscreen(LauncherModel* m);
void kui_toggle_fullscreen(LauncherModel* m);
const char* kui_fullscreen_name(const LauncherModel* m);
void kui_toggle_linear_filtering(LauncherModel* m);
void kui_cycle_scaler(LauncherModel* m);  // Nearest -> Linear -> Sharp fractional -> Nearest
const char* kui_scaler_name(const LauncherModel* m);
void kui_toggle_affine_smoothing(LauncherModel* m);
void kui_toggle_frame_blend(LauncherModel* m);
void kui_set_run_ahead(LauncherModel* m, int n);
void kui_cycle_window_size(LauncherModel* m);
const char* kui_window_size_text(const LauncherModel* m);
void kui_cycle_screen_layout(LauncherModel* m);
const char* kui_screen_layout_name(const LauncherModel* m);
bool kui_aspect_allowed(const LauncherModel* m, int i);
int kui_aspect_choice_count(const LauncherModel* m);
int kui_first_aspect(const LauncherModel* m);
void kui_cycle_display_aspect(LauncherModel* m);
const char* kui_display_aspect_name(const LauncherModel* m);
void kui_toggle_fixed_widescreen(LauncherModel* m);
void kui_toggle_adaptive_aspect(LauncherModel* m);
// Every aspect choice, then Adaptive, then back to the first; without choices
// Native -> 16:9 fixed -> Adaptive -> Native, skipping what is not offered.
void kui_cycle_aspect_mode(LauncherModel* m);
const char* kui_aspect_mode_name(const LauncherModel* m);
void kui_adjust_cells(LauncherModel* m, int delta);
const char* kui_cells_text(const LauncherModel* m);

// Renderer: the host's ids (configuration names) or names, else the platform
// row's two names, else "Software" and "OpenGL".
int kui_renderer_count(const LauncherModel* m);
bool kui_renderer_choice_offered(const LauncherModel* m);
void kui_sync_renderer_name(LauncherModel* m);
void kui_normalize_renderer(LauncherModel* m);
const char* kui_renderer_name(const LauncherModel* m, int i);
const char* kui_renderer_name_current(const LauncherModel* m);
void kui_set_renderer(LauncherModel* m, int i);
void kui_set_renderer_by_id(LauncherModel* m, const char* id);
void kui_cycle_renderer(LauncherModel* m);
const char* kui_renderer_note(const LauncherModel* m);
const char* kui_renderer_id_text(const LauncherModel* m);

// Rendering.
// The VSync modes the host allows: On, Off and Adaptive, and VRR (4) as well
// when the host permits it.
int kui_vsync_mode_count(const LauncherModel* m);
void kui_set_vsync(LauncherModel* m, int n);
void kui_cycle_vsync(LauncherModel* m);
void kui_toggle_vsync(LauncherModel* m);
const char* kui_vsync_name(const LauncherModel* m);
// The first enabled mod feature that turns VSync off, by name; null when none.
const char* kui_vsync_override_mod_name(const LauncherModel* m);
void kui_cycle_supersampling(LauncherModel* m);
const char* kui_supersampling_text(const LauncherModel* m);
void kui_cycle_antialiasing(LauncherModel* m);
const char* kui_antialiasing_name(const LauncherModel* m);
void kui_cycle_texture_filter(LauncherModel* m);
const char* kui_texture_filter_name(const LauncherModel* m);
int kui_texture_filter_index(const LauncherModel* m, int value);
int kui_normalize_texture_filter(const LauncherModel* m, int value);
void kui_cycle_fmv_filter(LauncherModel* m);
const char* kui_fmv_filter_name(const LauncherModel* m);
const char* const* kui_screen_models(const LauncherModel* m, int* count);
int kui_screen_model_count(const LauncherModel* m);
const char* kui_screen_model_name_at(const LauncherModel* m, int i);
void kui_cycle_screen_model(LauncherModel* m);
void kui_set_screen_model(LauncherModel* m, int i);
const char* kui_screen_model_name(const LauncherModel* m);
void kui_toggle_scanlines(LauncherModel* m);
void kui_set_scanline_strength(LauncherModel* m, int n);
int kui_scanline_strength(const LauncherModel* m);
void kui_toggle_frame_interpolation(LauncherModel* m);
// The display offers the host record keeps in its three video offer flags:
// "Skip FMVs" (a), no "Linear filtering" switch (b, which the platform row's
// row_flag_g also asks for) and frame interpolation only with a renderer other
// than the first (c).
bool kui_skip_fmvs_offered(const LauncherModel* m);
bool kui_linear_filtering_removed(const LauncherModel* m);
bool kui_frame_interpolation_needs_renderer(const LauncherModel* m);
// The usable presentation rates: 0 (the display's refresh) and the leading
// rates of 90, 120, 144, 165, 240, 360 up to the host's display maximum.
int kui_presentation_rate_count(const LauncherModel* m);
void kui_cycle_presentation_target(LauncherModel* m);
const char* kui_presentation_target_text(const LauncherModel* m);
void kui_toggle_auto_quality(LauncherModel* m);
bool kui_render_thread_offered(const LauncherModel* m);
bool kui_render_thread_enabled(const LauncherModel* m);
bool kui_internal_resolution_offered(const LauncherModel* m);
int kui_internal_resolution_count(const LauncherModel* m);
const char* kui_internal_resolution_name(const LauncherModel* m, int i);
int kui_internal_resolution_index(const LauncherModel* m);
const char* kui_internal_resolution_current(const LauncherModel* m);
void kui_set_internal_resolution(LauncherModel* m, int i);
const char* kui_internal_resolution_note(const LauncherModel* m);
void kui_normalize_internal_resolution(LauncherModel* m);
void kui_set_shader_preset(LauncherModel* m, const char* path);
void kui_clear_shader_preset(LauncherModel* m);

// Audio and game.
void kui_cycle_audio_freq(LauncherModel* m);
void kui_adjust_volume(LauncherModel* m, int delta);
// "High-quality SPU": the host record's audio page flag offers it.
bool kui_hq_spu_offered(const LauncherModel* m);
void kui_toggle_hq_spu(LauncherModel* m);
void kui_toggle_skip_fmvs(LauncherModel* m);
void kui_toggle_aux_setting(LauncherModel* m);
void kui_cycle_language(LauncherModel* m);
const char* kui_language_name(const LauncherModel* m);
void kui_toggle_rewind(LauncherModel* m);
void kui_cycle_rewind_depth(LauncherModel* m);
const char* kui_rewind_depth_text(const LauncherModel* m);
void kui_cycle_rewind_interval(LauncherModel* m);
const char* kui_rewind_interval_text(const LauncherModel* m);
void kui_cycle_deadzone(LauncherModel* m);  // players 1 and 2 together, in steps of 5 up to 50
const char* kui_deadzone_text(const LauncherModel* m);
bool kui_defaults_available(const LauncherModel* m);
void kui_request_restore_defaults(LauncherModel* m);
void kui_cancel_restore_defaults(LauncherModel* m);

// Players (0-based here).
bool kui_no_controller_type_choice(const LauncherModel* m);
void kui_sync_controller_type(LauncherModel* m, int player);
void kui_swap_first_two_players(LauncherModel* m);
bool kui_player_uses_named_gamepad(const LauncherModel* m);

// Lists every value an option's cycle reaches, without changing the model: the
// cycle runs on a scratch copy until a name repeats or 64 names were found.
typedef void (*KuiOptionCycleFn)(LauncherModel* m);
typedef const char* (*KuiOptionNameFn)(const LauncherModel* m);
typedef void (*KuiOptionSinkFn)(const char* name, void* user);
int kui_collect_option_values(const LauncherModel* m, KuiOptionCycleFn cycle, KuiOptionNameFn name,
                              KuiOptionSinkFn sink, void* user);

// The shift that keeps a popup inside the visible area.
float kui_layout_fit_span(float a, float b, float c, float d, float e);
