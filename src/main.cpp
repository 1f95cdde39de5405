// Starward Saga: the program's entry point.
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/rebuild/rebuild_job.h"
#include "src/title_descriptor.h"

// This build's own tree, for the in-app rebuild.
static const RebuildBuildFacts kBuildFacts = {STARWARD_PROJECT_ROOT, STARWARD_BUILD_TREE, "starward", STARWARD_PROGRAM};

int main(int argc, char** argv) {
  rebuild_set_build_facts(&kBuildFacts);
  return lumenforge_desktop_entry(starward_descriptor(), argc, argv);
}
