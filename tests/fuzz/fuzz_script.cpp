// The two input scripts on arbitrary text: --script (run for up to 600 frames
// against a host whose work RAM is an exactly sized 128 KiB buffer, so any read or
// write beside it is caught) and --input-script (read, then its pads queried over
// the frames its lines name). A --script dump only ever asks for a name that
// cannot leave its folder; a refused script leaves nothing loaded.
//
// Input: one byte (bit 0 set: --input-script), then the script text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/desktop/capture/input_file.h"
#include "lumenforge/desktop/input/input_script.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_script", what); }

uint8_t* g_wram = nullptr;
unsigned g_frame = 0;

const ScriptHost kHost = {
    [] { return g_wram; },
    [] { return g_frame; },
    [](int) {},
    [](const char*) -> uint16_t { return 1; },
    [] { return false; },
    [](int slot) {
      if (slot < 0 || slot > 15) fault("save slot out of range");
    },
    [](int slot) {
      if (slot < 0 || slot > 15) fault("load slot out of range");
      return true;
    },
    [] {},
    [] {},
    [](const char*, const char* name) {
      if (!script_dump_name_valid(name)) fault(std::string("dump under an unsafe name: ") + name);
      return 0;
    },
    [](bool) {},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path path = fuzzwork::dir("fuzz-script") / "script.txt";
  if (!fuzzwork::write(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1))) fault("cannot write");
  if (data[0] & 1) {
    if (input_file_load(path.c_str())) {
      for (unsigned n = 0; n < 100000; n += 1 + n / 3) {
        input_file_pads(n);
        for (int p = -1; p <= 4; p++) input_file_pad(p, n);
      }
    } else if (input_file_active()) {
      fault("a refused input file left lines behind");
    }
    input_file_free();
    return 0;
  }
  g_wram = static_cast<uint8_t*>(std::calloc(1, 128 * 1024));
  g_frame = 0;
  input_script_set_host(&kHost);
  if (!input_script_load(path.c_str())) {
    if (input_script_entry_count() != 0) fault("a refused script left entries behind");
  } else {
    for (; g_frame < 600 && !input_script_quit_requested(); g_frame++) input_script_step();
    input_script_ports();
    input_script_failed();
  }
  input_script_free();
  input_script_set_host(nullptr);
  std::free(g_wram);
  g_wram = nullptr;
  return 0;
}
