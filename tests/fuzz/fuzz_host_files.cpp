// The host's one-value files: logging.ini (its Console switch: off, on or not
// given, the same answer every time) and rom.cfg next to the program (the ROM path
// read, written back and read again is the same path).
//
// Input: one byte (bit 0 set: rom.cfg), then the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/desktop/app/session_log.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/rom/rom_select.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_host_files", what); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::filesystem::path dir = fuzzwork::dir("fuzz-host-files");
  if (!(data[0] & 1)) {
    static const std::string ini = (dir / "logging.ini").string();
    if (!fuzzwork::write(ini, text)) fault("cannot write");
    const int v = logging_ini_read(ini.c_str());
    if (v < -1 || v > 1 || logging_ini_read(ini.c_str()) != v) fault("Console switch out of range or unsteady");
    return 0;
  }
  static const std::string program = (dir / "starward").string();
  app_set_executable_path_override(program.c_str());
  if (!fuzzwork::write(dir / "rom.cfg", text)) fault("cannot write");
  char first[1024], second[1024];
  if (rom_cfg_read(first, sizeof first)) {
    if (!rom_cfg_write(first)) fault("cannot write rom.cfg back");
    if (!rom_cfg_read(second, sizeof second) || strcmp(first, second) != 0)
      fault(std::string("rom.cfg does not read back: ") + first);
  }
  app_set_executable_path_override(nullptr);
  return 0;
}
