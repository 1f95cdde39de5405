// The cover pictures of a disc: every readable picture in the serial's folder
// of the cover-art folder, front cover first, paged with arrows and enlarged
// in a popup.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct LauncherModel;

enum : uint64_t { KUI_COVER_FILE_MAX_BYTES = 33554432, KUI_COVER_PIXEL_BUDGET = 33554432 };

// 0 front, 1 back, 2 disc, 3 anything else, by the file name's lower case.
int kui_path_kind_rank(const std::string& path);
// Whether a folder name may name a serial's folder: 1 to 64 of "-._0-9A-Za-z",
// not starting with ".".
bool kui_cover_folder_name_ok(const std::string& name);
// The folder's pictures in display order; empty for a refused name or any
// failure.
std::vector<std::string> kui_cover_folder_scan(const std::filesystem::path& base, const std::string& name);
// The folder the gallery scans for a serial: the host's cover-art folder that
// the model holds, else "artwork" in the assets folder.
std::filesystem::path kui_cover_base_folder(const LauncherModel* m);
void draw_cover_gallery(LauncherModel* m, float max_height, float width);
// Frees the gallery's pictures (before the GL context goes) and forgets its
// serial, list and selection.
void kui_cover_gallery_reset();
// The shown picture's index, the number of pictures kept and whether the
// enlarged view is open.
unsigned kui_cover_gallery_index();
unsigned kui_cover_gallery_count();
bool kui_cover_gallery_enlarged();

// How the gallery loads and frees pictures; the launcher's textures unless a
// test installs its own (null slots: those).
struct KuiCoverTextureIo {
  void* user;
  LauncherTexture (*load)(void* user, const char* path);
  void (*free)(void* user, LauncherTexture* texture);
};
void kui_set_cover_texture_io(const KuiCoverTextureIo* io);
