// Starward Saga: the program's entry point.
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "src/title/recorders.h"
#include "src/title_descriptor.h"

int main(int argc, char** argv) {
  int path_count = 0;
  const char* const* paths = sws_path_variables(&path_count);
  desktop_set_title_path_variables(paths, path_count);
  return lumenforge_desktop_entry(starward_descriptor(), argc, argv);
}
