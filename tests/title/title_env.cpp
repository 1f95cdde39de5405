/*
 * Makes scratch folders, reads and writes whole files as bytes, and sets up or ends a machine
 * running a test ROM. Folder names collect in one list for the process, which an exit handler
 * works through. A successful start_title_rom leaves the machine, the bound game info and the
 * forced title answer in global state, so end_title_rom must follow it.
 */
#include "title_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "src/title/title_ops.h"
#include "support/testdata.h"

namespace titletest {

namespace {
// The folders made by this process, removed when it ends.
std::vector<std::string>& scratch_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}
void remove_scratch_dirs() {
  for (const std::string& d : scratch_dirs())
    if (system(("rm -rf '" + d + "'").c_str()) != 0) {
    }
}
}  // namespace

std::string scratch_dir(const std::string& name) {
  std::string dir = "title_scratch_" + name + "_" + std::to_string(getpid());
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (system(cmd.c_str()) != 0) return ".";
  // The call to scratch_dirs() builds the static list before the handler is registered. Exit runs
  // in reverse order, so the handler still finds the list alive. The empty check registers it
  // once.
  if (scratch_dirs().empty()) atexit(remove_scratch_dirs);
  bool known = false;
  for (const std::string& d : scratch_dirs()) known |= d == dir;
  if (!known) scratch_dirs().push_back(dir);
  return dir;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

bool start_title_rom(const std::string& name, std::vector<uint8_t>* rom) {
  std::string bytes;
  if (!testsupport::read_file(testsupport::test_rom_path(name), &bytes)) return false;
  rom->assign(bytes.begin(), bytes.end());
  if (!frame_driver_machine_create(rom->data(), rom->size(), "starwardsaga")) return false;
  game_info_bind(const_cast<GameInfo*>(sws_game_info()));
  beam_scheduler_reset();
  sws_set_title_rom_for_test(1);
  return true;
}

void end_title_rom() {
  machine_destroy();
  game_info_bind(nullptr);
  sws_set_title_rom_for_test(-1);
}

}  // namespace titletest
