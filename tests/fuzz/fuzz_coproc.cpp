// The cartridge coprocessors on arbitrary inputs: a chip, its program image and
// a script of SNES-side accesses and catch-ups (tests/coproc/coproc_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "coproc/coproc_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  coproc_fuzz_one(data, size);
  return 0;
}
