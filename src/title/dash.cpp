// Dashing (see dash.h).
#include "src/title/dash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/paced_bus.h"
#include "src/title/title_constants.h"
#include "src/title/title_exit.h"
#include "src/title/title_ops.h"

namespace {
// Doubles walking speed by setting the game's speed byte at the moment it stores a walking
// direction. sws_dash_tick samples the pad and, on its first run for the title, installs
// sws_dash_watch as the filter on that direction byte. The filter then decides step by step from
// the held flag, the game's own state and the routine doing the store. Both sides add to the
// counts printed at exit.
bool g_init = false;
volatile int g_held = 0;  // set by the main thread before each batch
DashCounts g_counts = {};
int g_reports = 0;

// Read at each tick, so a button changed in the menu works at once. The masks are pad bits: 0x001
// is B, 0x400 is L, 0x800 is R; 0 matches no button and turns dashing off.
uint32_t dash_mask() {
  const char* v = getenv("SWS_DASH");
  if (!v || !*v) return 0x001;
  switch (v[0]) {
    case 'l': return 0x400;
    case 'r': return 0x800;
    case '0': return 0;
    default: return 0x001;
  }
}

bool in_walking_routine() {
  const uint32_t pc24 = g_interp_pc;
  const uint16_t pc = uint16_t(pc24);
  // The store may come from interpreted code, known by its address in bank 0, or from a compiled
  // function, known by how its name begins.
  if ((pc24 >> 16) == 0 && ((pc >= title::kWalkMapLo && pc <= title::kWalkMapHi) || (pc >= title::kWalkWorldLo && pc <= title::kWalkWorldHi)))
    return true;
  const char* name = g_current_function;
  if (!name) return false;
  return strncmp(name, title::kWalkMapEntry, strlen(title::kWalkMapEntry)) == 0 ||
         strncmp(name, title::kWalkWorldEntry, strlen(title::kWalkWorldEntry)) == 0;
}
}  // namespace

void sws_dash_tick() {
  if (!sws_title_rom()) return;
  if (!g_init) {
    g_init = true;
    set_wram_write_filter(int(title::kWramWalkDirection), sws_dash_watch);
    title_exit_register(sws_dash_exit_report);
  }
  const uint32_t pad = g_snes ? g_snes->pad1_buttons & 0xFFF : 0;
  g_held = (pad & dash_mask()) != 0;
  // Counts buttons only in fields where the player is walking and dashing is not blocked.
  if (g_snes && g_snes->ram[title::kWramDashBlock] == 0 && g_snes->ram[title::kWramWalkDirection] != 0)
    for (int b = 0; b < 12; b++)
      if (pad & (1u << b)) g_counts.held[b]++;
}

uint8_t sws_dash_watch(uint32_t, uint8_t value) {
  uint8_t* ram = g_snes ? g_snes->ram : nullptr;
  // A speed of 2 or more is the game's own and is left alone.
  if (!ram || ram[title::kWramDashBlock] != 0 || ram[title::kWramWalkSpeed] >= 2) return value;
  bool dashed = false;
  const bool step = value >= 1 && value <= 4;
  // Directions 1 to 4 are steps; during a scripted scene the button has no effect.
  if (g_held && step && ram[title::kWramScripted] == 0) dashed = in_walking_routine();
  if (dashed) {
    g_counts.dashed++;
  } else if (value != 0) {
    g_counts.walked++;
    if (g_held) {
      g_counts.refused++;
      if (g_reports < title::kDashReportsMax) {
        g_reports++;
        // The runtime's "(none)" (no compiled entry runs) is "?" here.
        const char* name = g_current_function;
        if (!name || strcmp(name, "(none)") == 0) name = "?";
        fprintf(stderr, "[sws_dash] not dashed: direction %d stored by %s (pc %06X), scripted %d\n", value, name,
                g_interp_pc, ram[title::kWramScripted]);
      }
    }
  }
  // Applies to a stored 0 as well, so standing still takes the speed back to normal.
  const uint8_t speed = dashed ? 1 : 0;
  if (ram[title::kWramWalkSpeed] != speed) {
    ram[title::kWramWalkSpeed] = speed;
    // Cleared only together with a changed speed; steps at the same speed leave it as it is.
    ram[title::kWramWalkSpeedAck] = 0;
  }
  // The direction itself passes through unchanged; the filter acts only through the speed bytes.
  return value;
}

void sws_dash_exit_report() {
  static const char* const kNames[12] = {"B", "Y", "Select", "Start", "", "", "", "", "A", "X", "L", "R"};
  fprintf(stderr, "[sws_dash] %llu tiles dashed, %llu walked, %llu refused; fields held while walking:", g_counts.dashed,
          g_counts.walked, g_counts.refused);
  for (int b = 0; b < 12; b++)
    if ((b < 4 || b > 7) && g_counts.held[b]) fprintf(stderr, " SNES %s %u", kNames[b], g_counts.held[b]);
  fprintf(stderr, "\n");
}

DashCounts sws_dash_counts() { return g_counts; }

void sws_dash_reset_for_test() {
  if (g_init) set_wram_write_filter(-1, nullptr);
  g_init = false;
  g_held = 0;
  g_counts = {};
  g_reports = 0;
}
