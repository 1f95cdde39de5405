#include "kestrel-ui/screens/cover_gallery.h"

int kui_path_kind_rank(const std::string&) { return 3; }
std::vector<std::string> kui_cover_folder_scan(const std::filesystem::path&, const std::string&) { return {}; }
std::filesystem::path kui_cover_base_folder(const LauncherModel*) { return {}; }
void draw_cover_gallery(LauncherModel*, float, float) {}
void kui_cover_gallery_reset() {}
unsigned kui_cover_gallery_index() { return 0; }
unsigned kui_cover_gallery_count() { return 0; }
