/*
 * Reads ROM files and wraps machine start and stop, so that a test can run one ROM under either
 * runner. Pair a successful rom_start with rom_stop: the machine, the bound record and the
 * coprocessor table are global state that would otherwise reach the next test.
 */
#include "support/rom_runner.h"

#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/machine/game_info.h"
#include "support/testdata.h"

namespace testsupport {

std::string shared_rom_path(const std::string& rel) { return shared_path("testdata/snes-test-roms/" + rel); }

bool read_rom(const std::string& path, std::vector<uint8_t>* rom) {
  rom->clear();
  std::string bytes;
  if (!read_file(path, &bytes)) return false;
  rom->assign(bytes.begin(), bytes.end());
  return true;
}

bool read_case_rom(bool shared, const std::string& name, std::string* path, std::vector<uint8_t>* rom) {
  *path = shared ? shared_rom_path(name) : test_rom_path(name);
  return read_rom(*path, rom);
}

Snes* rom_start(const std::vector<uint8_t>& rom, bool beam, const char* id) {
  Snes* s = frame_driver_machine_create(rom.data(), rom.size(), id, coproc_machine_create);
  if (!s) return nullptr;
  // Must follow the creation, which binds the frame driver's own record; the later bind is the one
  // that stays.
  if (beam) {
    game_info_bind(beam_game_info_build("testrom", "save"));
    beam_scheduler_reset();
  }
  return s;
}

void rom_stop() {
  machine_destroy();
  game_info_bind(nullptr);
  cart_set_coprocessor_ops(nullptr);
}

}  // namespace testsupport
