// The random-battle rate (see encounter_rate.h).
#include "src/title/encounter_rate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "src/title/title_constants.h"
#include "src/title/title_exit.h"

namespace {
// Scales the game's encounter table in the loaded ROM image and counts steps and battles. The
// first sws_encounters_apply checks the table and the code that reads it, then keeps a copy of the
// bytes; a refusal stands for the rest of the run. Later calls rewrite the table from that copy
// whenever the percentage changes. sws_encounter_count makes the first apply itself if nobody has,
// then watches work RAM for new steps and battle starts.
int g_check = 0;  // 0 not examined, 1 accepted, -1 refused
uint8_t g_loaded[title::kRateTableSize];
int g_rate = 100;
uint32_t g_steps = 0, g_since_battle = 0, g_battles = 0;
int g_last_step = -1, g_last_battle = -1;

// The table's bytes in the loaded image, or null when they are not plain ROM.
uint8_t* table_bytes() {
  uint8_t* p = guest_rom_pointer(title::kRateTable);
  return guest_pointer_valid(p, title::kRateTableSize) ? p : nullptr;
}

// The title's rate table and the check that reads it, as the unmodified image
// holds them.
bool rate_table_matches(const uint8_t* table, const uint8_t* check) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < title::kRateTableSize; i++) sum += table[i];
  // Both must match: the byte sum of the table and four bytes of the check.
  return sum == title::kRateTableSum && memcmp(check, title::kEncounterCheckBytes, 4) == 0;
}

// Where a LoROM address of the title's image stands in the image file.
size_t lorom_offset(uint32_t address) { return ((address >> 16) & 0x7F) * 0x8000u + (address & 0x7FFF); }

int rate_from_env() {
  const char* v = getenv("SWS_ENCOUNTERS");
  long n = (v && *v) ? strtol(v, nullptr, 10) : 100;
  // Only 50 and 25 change anything; other numbers and plain text mean 100.
  return n == 50 || n == 25 ? int(n) : 100;
}
}  // namespace

bool sws_rate_table_valid() {
  if (!g_snes || !g_snes->cart) return false;
  const uint8_t* table = table_bytes();
  const uint8_t* check = guest_rom_pointer(title::kEncounterCheck);
  if (!table || !guest_pointer_valid(check, 4)) return false;
  return rate_table_matches(table, check);
}

bool sws_rate_table_valid_in(const uint8_t* image, size_t length) {
  const size_t table = lorom_offset(title::kRateTable), check = lorom_offset(title::kEncounterCheck);
  if (!image || table + title::kRateTableSize > length || check + 4 > length) return false;
  return rate_table_matches(image + table, image + check);
}

void sws_encounters_apply() {
  if (g_check == 0) {
    // The machine and its cart must be present by now, since a refusal is not examined again.
    if (!sws_rate_table_valid()) {
      g_check = -1;
      fprintf(stderr, "[sws_encounters] the rate table is not the expected one: random battles unchanged\n");
      return;
    }
    memcpy(g_loaded, table_bytes(), sizeof g_loaded);
    title_exit_register(sws_encounter_exit_report);
    g_check = 1;
  }
  if (g_check < 0) return;
  const int rate = rate_from_env();
  // g_rate starts at 100, so the image stays untouched until another rate is chosen.
  if (rate == g_rate) return;
  uint8_t* table = table_bytes();
  if (!table) return;
  for (uint32_t i = 0; i < title::kRateTableSize; i++) {
    // Scaling starts from the loaded bytes, so going from 50 to 25 does not compound.
    const int b = g_loaded[i];
    // Rounds to nearest but keeps a nonzero entry at 1 or more: at 25%, 10 becomes 300 / 100 = 3
    // and 1 stays 1. Zero stays zero.
    table[i] = b == 0 ? 0 : (rate * b < 50 ? 1 : uint8_t((rate * b + 50) / 100));
  }
  g_rate = rate;
  fprintf(stderr, "[sws_encounters] random battles at %d%% (world map: %d in 256 steps, the game's own is %d)\n", rate,
          table[0], g_loaded[0]);
}

void sws_encounter_count() {
  if (g_check == 0) sws_encounters_apply();
  if (g_check < 0 || !g_snes) return;
  const int step = g_snes->ram[title::kWramStepCounter];
  const int battle = g_snes->ram[title::kWramBattle] != 0;
  // The counter is one byte: 255 to 0 still gives 1. Larger jumps are not counted as steps.
  if (g_last_step >= 0 && ((step - g_last_step) & 0xFF) == 1) {
    g_steps++;
    g_since_battle++;
  }
  // Needs a previous reading of 0, so a battle already running at the first call is not counted.
  if (g_last_battle == 0 && battle) {
    g_battles++;
    fprintf(stderr, "[sws_encounters] battle %u after %u steps (%d%%)\n", g_battles, g_since_battle, g_rate);
    g_since_battle = 0;
  }
  g_last_step = step;
  g_last_battle = battle;
}

void sws_encounter_exit_report() {
  if (!g_steps) return;
  fprintf(stderr, "[sws_encounters] %u steps, %u battles started (setting at the end: %d%%)\n", g_steps, g_battles, g_rate);
}

void sws_encounters_reset_for_test() {
  g_check = 0;
  g_rate = 100;
  g_steps = g_since_battle = g_battles = 0;
  g_last_step = g_last_battle = -1;
}
