// The shader presets under assets/shaders (".glsl" and ".glslp", any case)
// with readable names, and the settings row that picks, browses, opens the
// folder or clears the choice.
#pragma once
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <string>
#include <vector>

struct KuiShaderPreset {
  std::string name;
  std::string path;
};

void kui_shader_presets_scan();
const std::vector<KuiShaderPreset>& kui_shader_presets();
// The shader folder (resolved once); tests point it elsewhere.
const std::string& kui_shader_folder();
void kui_set_shader_folder(const char* folder);
// "crt/royale-fast" gives "Crt Royale Fast".
std::string kui_shader_display_name(const std::string& relative_without_extension);
// The path stored for a picked preset.
std::string kui_shader_stored_path(LauncherModel* m, const std::string& full_path);

void draw_shader_row(LauncherModel* m, const LauncherTheme& theme, int flags = 0);
