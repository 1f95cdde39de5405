// Starward Saga's rules in the machine core (see title_rules.h).
#include "src/title_rules.h"

#include <cstdint>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/cpu/interp_trace.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/idle_wait.h"

namespace {

// The title's code pushes $C2AE with PEA where it needs Y = 0 afterwards.
constexpr uint16_t kPeaClearsY = 0xC2AE;

// The main loop's wait for the NMI handler's flag at $D9 ("LDA $D9; BEQ back"),
// run with the vertical IRQ armed at line 216.
constexpr uint32_t kFlagWaitPc = 0xC084B2;
constexpr uint8_t kFlagDp = 0xD9;
constexpr uint16_t kFlagWaitIrqLine = 216;

// The title's $4212 VBlank polls.
const uint32_t kVblankPolls[] = {0xC0849E, 0xC084A1, 0xC084A3, 0xC084A6, 0xC20B51, 0xC20B57, 0xC20B82, 0xC20B87,
                                 0xC2DB39, 0xC2DB3E, 0xC618D1, 0xC618D6, 0xC8F40F, 0xC8F414, 0xC8F425, 0xC8F42A,
                                 0xCA6D13, 0xCA6D18, 0xCC0538, 0xCC053D, 0xCC054E, 0xCC0553};

// The code window "[c2w]" watches.
constexpr uint32_t kWatchLo = 0xC2FC40, kWatchHi = 0xC2FF00;

bool g_bound = false;

}  // namespace

void starward_rules_bind() {
  interp_set_pea_clears_y(true, kPeaClearsY);
  IdleTitleLoops loops = {kFlagWaitPc, kFlagDp, kFlagWaitIrqLine, kVblankPolls,
                          uint32_t(sizeof kVblankPolls / sizeof kVblankPolls[0])};
  idle_wait_set_title_loops(&loops);
  interp_set_c2w_window(kWatchLo, kWatchHi);
  g_bound = true;
}

void starward_rules_unbind() {
  interp_set_pea_clears_y(false, 0);
  idle_wait_set_title_loops(nullptr);
  interp_set_c2w_window(1, 0);
  g_bound = false;
}

bool starward_rules_bound() { return g_bound; }

bool starward_rom_loaded() {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || !cart->rom_length) return false;
  ProgramModule* module = program_module_active();
  if (!module) module = program_module_find("main");
  if (module) return program_module_matches_image(module, cart->rom, cart->rom_length);
  const uint16_t at = uint16_t(kFlagWaitPc);
  const uint8_t bank = uint8_t(kFlagWaitPc >> 16);
  return snes_peek(bank, at) == 0xA5 && snes_peek(bank, uint16_t(at + 1)) == kFlagDp &&
         snes_peek(bank, uint16_t(at + 2)) == 0xF0 && snes_peek(bank, uint16_t(at + 3)) == 0xFC;
}

void starward_rules_follow_rom() {
  if (starward_rom_loaded())
    starward_rules_bind();
  else
    starward_rules_unbind();
}
