// A separate program for tests that kill a mod install on its way: "start <root>"
// opens the mods runtime over the root, "install <root> <archive>" installs one
// archive file, "blob <root> <archive>" opens the runtime and installs the file's
// bytes as received ones. Exit status 0 when the operation succeeded.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_runtime_api.h"
#include "lumenforge/mods/mod_text.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode != "start" && argc < 4)) {
    std::fprintf(stderr, "usage: %s start|install|blob <mods root> [archive]\n", argv[0]);
    return 2;
  }
  const std::string root = argv[2], rom(64, 'a');
  std::string error;
  bool ok;
  if (mode == "install") {
    ok = mod_archive_install(root, argv[3], nullptr, nullptr, &error, ModInstallExisting::Refuse);
  } else {
    ok = snes_mod_runtime_initialize_c(root.c_str(), "starward", rom.c_str()) != 0;
    if (!ok) error = snes_mod_runtime_last_error();
    if (ok && mode == "blob") {
      std::vector<uint8_t> bytes;
      ok = mod_read_file_bytes(argv[3], &bytes, &error);
      uint8_t d[32];
      sha256_buffer(bytes.data(), bytes.size(), d);
      char why[256] = "";
      ok = ok && snes_mod_runtime_install_blob_c(bytes.data(), uint32_t(bytes.size()), mod_sha256_to_text(d).c_str(),
                                                 nullptr, 0, nullptr, 0, why, sizeof why) != 0;
      if (*why) error = why;
    }
  }
  if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
  return ok ? 0 : 1;
}
