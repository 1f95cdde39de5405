// keybinds.ini on arbitrary text: whatever is read, saving it and loading the
// saved file gives the same bindings of all eight players, and the players with a
// section stay the ones with a section.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/desktop/input/keybinds_file.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_keybinds", what); }

std::vector<int> bindings() {
  std::vector<int> v;
  for (int p = 1; p <= 8; p++)
    for (int b = 0; b < keybinds_button_count(); b++) v.push_back(keybinds_get(p, b));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path dir = fuzzwork::dir("fuzz-keybinds");
  const std::string program = (dir / "starward").string();
  if (!fuzzwork::write(dir / "keybinds.ini", std::string(reinterpret_cast<const char*>(data), size)))
    fault("cannot write");
  keybinds_load(program.c_str());
  const std::vector<int> first = bindings();
  const uint32_t mask = keybinds_present_mask();
  keybinds_save();
  keybinds_load(program.c_str());
  if (bindings() != first) fault("bindings differ after saving and loading");
  if ((keybinds_present_mask() & mask) != mask) fault("a player's section was lost in saving");
  return 0;
}
