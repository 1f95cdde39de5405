// Battle fast-forward (see battle_speed.h).
#include "src/title/battle_speed.h"

#include <cstdio>
#include <cstdlib>

#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "src/title/title_constants.h"
#include "src/title/title_exit.h"
#include "src/title/title_ops.h"

namespace {
// Decides how many guest fields go into the next shown picture: 1 outside battles, the
// SWS_BATTLE_SPEED value inside them. sws_battle_fields_per_picture tests for a battle scene on
// each call and carries a call count and a menu countdown from one call to the next; both return
// to zero once the battle is off the screen. Its first call for the title also registers the exit
// report.
bool g_init = false;
int g_fast_menus = 1;
int g_calls = 0, g_menu_hold = 0;
unsigned long long g_fast = 0, g_menu = 0;

bool battle_on_screen() {
  const Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  return ppu && (ppu->r.bgmode & 7) == 1 && ppu->r.tm == title::kBattleMainScreen && g_snes->ram[title::kWramBattle] != 0;
}

int speed_from_env() {
  const char* v = getenv("SWS_BATTLE_SPEED");
  if (!v || !*v) return 1;
  long n = strtol(v, nullptr, 10);
  if (n < 1) return 1;
  return n > title::kBattleSpeedMax ? title::kBattleSpeedMax : int(n);
}

// The battle menu's cursor among the first OAM entries, on screen.
bool cursor_visible() {
  // OAM holds four bytes a sprite, then from byte 512 two more bits a sprite, four sprites to a
  // byte: sprite 5 uses byte 513 shifted right by 2. The lower of the two bits is X bit 8.
  const uint8_t* oam = g_snes->ppu->oam;
  for (int i = 0; i < title::kBattleCursorSprites; i++) {
    const uint8_t high = uint8_t(oam[512 + i / 4] >> ((i & 3) * 2));
    const uint16_t tile = uint16_t(oam[4 * i + 2] | (oam[4 * i + 3] & 1) << 8);
    if (tile == title::kBattleCursorTile && oam[4 * i + 1] <= 223 && !(high & 1)) return true;
  }
  return false;
}
}  // namespace

int sws_battle_fields_per_picture() {
  if (!sws_title_rom()) return 1;
  if (!g_init) {
    g_init = true;
    const char* v = getenv("SWS_FF_MENUS");
    g_fast_menus = v && v[0] == '0' ? 0 : 1;
    title_exit_register(sws_ff_exit_report);
  }
  if (!battle_on_screen()) {
    g_calls = 0;
    g_menu_hold = 0;
    return 1;
  }
  // The first call that sees the battle still answers 1; from the second on g_calls stays at 2.
  if (g_calls < 2 && ++g_calls == 1) return 1;
  // Read anew here, so a speed chosen in the comfort menu works without a restart.
  const int speed = speed_from_env();
  if (!g_fast_menus) {
    bool menu = false;
    if (cursor_visible()) {
      g_menu_hold = title::kBattleMenuHold;
      menu = true;
    } else if (g_menu_hold > 0) {
      // With a hold of 3, two more calls after the cursor disappears stay at normal speed.
      menu = --g_menu_hold > 0;
    }
    if (menu) {
      if (speed > 1) g_menu++;
      return 1;
    }
  }
  if (speed > 1) g_fast++;
  return speed;
}

void sws_ff_exit_report() {
  fprintf(stderr, "[sws_ff] battle fast-forward: %llu shown fields fast, %llu at normal speed for the menus\n", g_fast, g_menu);
}

void sws_ff_reset_for_test() {
  g_init = false;
  g_fast_menus = 1;
  g_calls = g_menu_hold = 0;
  g_fast = g_menu = 0;
}
