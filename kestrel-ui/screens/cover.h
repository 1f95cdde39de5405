// The cover picture of the game panel and its download button: the game
// folder's own "launcher-cover.jpg" replaces the default box art, and the
// button fetches one when the folder has no cover of its own.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_theme.h"

#include <imgui.h>

#include <string>

struct LauncherModel;

extern std::string kui_cover_path;
extern LauncherTexture kui_cover_texture;
extern int kui_curl_state;  // -1 not asked yet, then 1 or 0

// How many pictures the game panel's gallery found in the game folder.
void kui_set_cover_gallery_count(int count);
std::string kui_base_dir_join(const LauncherModel* m, const char* name);
void kui_cover_load(LauncherModel* m);
// Whether the game folder already holds a cover: its own picture file or
// pictures in the gallery (the default box art does not count).
bool kui_game_folder_has_cover(const LauncherModel* m);
void draw_cover_fetch_button(LauncherModel* m, const LauncherTheme& theme, ImVec2 row_pos, float row_width);
