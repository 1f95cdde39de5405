// Writes the seed corpus of fuzz_config and fuzz_keybinds from the host's own
// defaults: the default config.ini alone, with a config.local.ini, and split over
// include files; the keybinds.ini the host writes when there is none, and a
// variant with eight players and mouse buttons.
//
//   fuzz_seed_desktop OUT_DIR     writes OUT_DIR/config/* and OUT_DIR/keybinds/*
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/desktop/config/default_config.h"
#include "lumenforge/desktop/input/keybinds_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path out = argv[1];
  fs::create_directories(out / "config");
  fs::create_directories(out / "keybinds");
  const std::string def = default_config_text();
  const std::string nul(1, '\0');
  const std::string title = "[Title]\nFlag=1\nSmall=200\nMedium=0x1234\nWhole=-77\nSingle=1.5\nPrecise=2.25e-3\nText=star\n";
  bool ok = fuzzwork::write(out / "config" / "default", def);
  ok &= fuzzwork::write(out / "config" / "default-title", def + title);
  ok &= fuzzwork::write(out / "config" / "with-local",
                        def + nul + "[Graphics]\nWindowScale=3\nFullscreen=1\n[Sound]\nVolume=40\n");
  const size_t half = def.find("\n[", def.size() / 2);
  ok &= fuzzwork::write(out / "config" / "includes",
                        def.substr(0, half + 1) + "!include a.ini\n!include \"sub/c.ini\"\n" + nul + nul +
                            def.substr(half + 1) + nul + "" + nul + "[General]\n!include ../b.ini\nAutosave=1\n");
  ok &= fuzzwork::write(out / "config" / "legacy",
                        "[Video]\nFullscreen=1\n[Comfort]\nVolume=10\n[Controller.1]\nDeadzone=9000\n[Unknown]\nx=1\n");

  // The host's own keybinds.ini.
  const fs::path work = fuzzwork::dir("fuzz-seed-desktop");
  const std::string program = (work / "starward").string();
  keybinds_load(program.c_str());
  const std::string written = fuzzwork::read(work / "keybinds.ini");
  ok &= !written.empty() && fuzzwork::write(out / "keybinds" / "default", written);
  ok &= fuzzwork::write(out / "keybinds" / "players",
                        written + "[player3]\na = Mouse1\nb = Mouse5\nstart = Return\n[player8]\nup = Keypad 8\n"
                                  "left = none\n[player9]\nx = Q\n");
  return ok ? 0 : 1;
}
