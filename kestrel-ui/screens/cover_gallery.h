// The cover pictures of a disc: every readable picture in the serial's folder
// of the cover-art folder, front cover first, paged with arrows and enlarged
// in a popup.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct LauncherModel;

// 0 front, 1 back, 2 disc, 3 anything else, by the file name's lower case.
int kui_path_kind_rank(const std::string& path);
// The folder's pictures in display order; empty for a refused name or any
// failure.
std::vector<std::string> kui_cover_folder_scan(const std::filesystem::path& base, const std::string& name);
// The folder the gallery scans for a serial: the host's cover-art folder, else
// "artwork" in the assets folder.
std::filesystem::path kui_cover_base_folder(const LauncherModel* m);
void draw_cover_gallery(LauncherModel* m, float max_height, float width);
// Frees the gallery's pictures (before the GL context goes).
void kui_cover_gallery_reset();
// The shown picture's index and the number of pictures kept.
unsigned kui_cover_gallery_index();
unsigned kui_cover_gallery_count();
