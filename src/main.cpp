// Starward Saga: the program's entry point.
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/rebuild/rebuild_job.h"
#include "src/title/recorders.h"
#include "src/title_descriptor.h"

// The in-app rebuild builds the program's target in the folder tools/build
// makes (a Release build, which is how the rebuild configures one): the
// rebuilt program is the one the player starts from tools/run, with its
// config.ini, keybinds.ini and saves beside it. The library's own "build"
// would make a second program apart from the one the player starts, and split
// its settings and saves, which are kept beside the program, between two
// folders.
static const RebuildTitleSettings kRebuildTitle = {"starward", STARWARD_PROGRAM, "build/release"};

int main(int argc, char** argv) {
  rebuild_set_title_settings(&kRebuildTitle);
  int path_count = 0;
  const char* const* paths = sws_path_variables(&path_count);
  desktop_set_title_path_variables(paths, path_count);
  return lumenforge_desktop_entry(starward_descriptor(), argc, argv);
}
