// Starward Saga: the program's entry point.
#include "lumenforge/desktop/app/desktop_main.h"
#include "src/title_descriptor.h"

int main(int argc, char** argv) {
  return lumenforge_desktop_entry(starward_descriptor(), argc, argv);
}
