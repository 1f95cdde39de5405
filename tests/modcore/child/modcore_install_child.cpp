// A separate program that opens a ModCore mods root ("start <root>") or opens it
// and installs one archive ("install <root> <archive>"), for tests that kill or
// disturb an install on its way; exit status 0 when the operation succeeded.
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/modcore/modcore.h"

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "install") == 0 && argc < 4)) {
    std::fprintf(stderr, "usage: %s start|install <mods root> [archive]\n", argv[0]);
    return 2;
  }
  ModCoreContext* c = modcore_context_create();
  const std::string rom(64, 'a');
  int ok = modcore_state_load_c(c, argv[2], "starward", rom.c_str());
  if (ok && std::strcmp(argv[1], "install") == 0) ok = modcore_archive_install_c(c, argv[3]);
  if (!ok) std::fprintf(stderr, "%s\n", modcore_last_error_c(c));
  modcore_context_destroy(c);
  return ok ? 0 : 1;
}
