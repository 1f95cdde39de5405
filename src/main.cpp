// Starward Saga: the program's entry point.
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/rebuild/rebuild_job.h"
#include "src/title/recorders.h"
#include "src/title_descriptor.h"

// The in-app rebuild builds the program's target; the program lies where the
// project's CMake places it inside the build folder.
static const RebuildTitleSettings kRebuildTitle = {"starward", STARWARD_PROGRAM};

int main(int argc, char** argv) {
  rebuild_set_title_settings(&kRebuildTitle);
  int path_count = 0;
  const char* const* paths = sws_path_variables(&path_count);
  desktop_set_title_path_variables(paths, path_count);
  return lumenforge_desktop_entry(starward_descriptor(), argc, argv);
}
