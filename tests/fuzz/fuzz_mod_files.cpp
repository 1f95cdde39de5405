// The mods runtime's text readers: a manifest either parses into a package that
// keeps the parser's invariants or is refused with a message; a state file is read
// whatever it holds, and what the writer makes of it reads back to the same text.
//
// Input: one byte (bit 0 set: state.toml), then the file.
#include <sstream>
#include <string>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/mods/mod_manifest.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace {
[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_mod_files", what); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!(data[0] & 1)) {
    std::filesystem::path file = fuzzwork::dir("fuzz_mod_files") / "manifest.toml";
    fuzzwork::write(file, text);
    ModPackage p;
    std::string error;
    if (mod_manifest_parse(file, &p, &error)) {
      if (p.format_version != 1 || !mod_is_identifier(p.id) || p.version.empty() || p.name.empty() ||
          p.targets.empty() || p.features.empty())
        fault("accepted a package without its required fields");
      for (const ModOption& o : p.options)
        if (!mod_option_check_value(o, o.default_, nullptr)) fault("accepted an option whose default is refused");
    } else if (error.empty()) {
      fault("refused without a message");
    }
    return 0;
  }
  ModRuntime rt;
  std::istringstream in(text);
  mod_state_read(in, rt);
  std::string written = mod_state_text(rt, rt.current);
  ModRuntime again;
  std::istringstream back(written);
  mod_state_read(back, again);
  if (mod_state_text(again, again.current) != written) fault("the written state file reads back differently");
  return 0;
}
