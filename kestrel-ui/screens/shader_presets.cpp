#include "kestrel-ui/screens/shader_presets.h"

namespace {
std::vector<KuiShaderPreset> g_presets;
std::string g_folder = "assets/shaders";
}  // namespace

void kui_shader_presets_scan() {}
const std::vector<KuiShaderPreset>& kui_shader_presets() { return g_presets; }
const std::string& kui_shader_folder() { return g_folder; }
void kui_set_shader_folder(const char* folder) { g_folder = folder ? folder : ""; }
std::string kui_shader_display_name(const std::string& s) { return s; }
std::string kui_shader_stored_path(LauncherModel*, const std::string& full_path) { return full_path; }
void draw_shader_row(LauncherModel*, const LauncherTheme&, int) {}
