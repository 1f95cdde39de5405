// The two one-click picture presets ("Faithful" and "Best") over the runtime
// settings feature of the Mods provider, how the current picture is named,
// and the display pages' offer predicates.
#pragma once
#include "kestrel-ui/model/host_records.h"

struct LauncherModel;

struct PicturePresetRow {
  const char* package_id;
  const char* feature_id;  // null: any feature of the package
  const char* option_id;
  const char* preset0;
  const char* preset1;
};
extern const PicturePresetRow kui_picture_preset_rows[17];  // 16 option rows, then the resolution row

bool kui_option_accepts_value(LauncherModel* m, const KestrelLauncherCModFeature* feature,
                              const KestrelLauncherCModOption* option, const char* value);
bool kui_runtime_option_find(LauncherModel* m, const PicturePresetRow* row, KestrelLauncherCModFeature* feature_out,
                             KestrelLauncherCModOption* option_out);
int kui_picture_preset_option_count(LauncherModel* m);
int kui_resolution_choice_index(LauncherModel* m, bool high);
bool kui_resolution_presets_available(LauncherModel* m);
bool kui_picture_presets_available(LauncherModel* m);
int kui_picture_preset_write(LauncherModel* m, int preset);
bool kui_picture_preset_apply(LauncherModel* m, int preset);
int kui_picture_preset_current(LauncherModel* m, bool* is_preset0, bool* is_preset1);
// "Faithful", "Best" or "Custom" for the current picture.
const char* kui_picture_preset_label(LauncherModel* m);
// Whether the host offers one of the enhanced display rows (window size, a
// renderer choice, internal resolution or supersampling, automatic quality,
// antialiasing, texture filtering, screen model, scanlines, FMV filtering,
// frame interpolation, rewind); the display page draws its enhanced block only
// then.
bool kui_enhanced_display_offered(const LauncherModel* m);
// The enhanced rows, or display aspects, shader presets, the sharp scaler,
// affine smoothing, frame blending, VSync, run-ahead, screen layouts, integer
// scaling or HD textures: the video page has rows beside the basic ones.
bool kui_video_extras_offered(const LauncherModel* m);
bool kui_platform_is_ps2(const LauncherModel* m);
bool kui_platform_is_psx(const LauncherModel* m);
