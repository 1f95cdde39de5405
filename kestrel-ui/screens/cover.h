// The cover picture of the game panel and its download button: the run loop
// loads the box art into the cover texture, the game folder's own
// "launcher-cover.jpg" replaces it, and the button fetches one only while no
// cover texture is loaded and the gallery is empty.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <imgui.h>

#include <string>

struct LauncherModel;

extern std::string kui_cover_path;
extern LauncherTexture kui_cover_texture;
extern int kui_curl_state;  // -1 not asked yet, then 1 or 0

std::string kui_base_dir_join(const LauncherModel* m, const char* name);
void kui_cover_load(LauncherModel* m);
void draw_cover_fetch_button(LauncherModel* m, const LauncherTheme& theme, ImVec2 row_pos, float row_width);
