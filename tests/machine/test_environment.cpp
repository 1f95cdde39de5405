// Switches that the machine reads once: set before any test runs. The short
// line is forced on so that frame lengths of both field parities are covered;
// the DMA lead is 0 so that alignment is measured from the CPU clock itself.
#include <cstdlib>

namespace {
const int kEnvironment = [] {
  setenv("LUMENFORGE_SHORT_LINE", "1", 1);
  setenv("LUMENFORGE_DMA_LEAD", "0", 1);
  unsetenv("LUMENFORGE_HBLANK_EXACT");
  unsetenv("LUMENFORGE_HVBJOY_EXACT");
  unsetenv("LUMENFORGE_APU_MASTER_CLOCK");
  unsetenv("LUMENFORGE_DMA_ALIGN");
  unsetenv("LUMENFORGE_DMA_END_SPEED");
  return 0;
}();
}  // namespace
