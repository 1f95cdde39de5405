// The scripted pad of the battle joypad read in the synthetic image
// (battle_bank14_services.inc): WRAM $1C00 = $5C puts the script in force,
// $1C01 counts the reads, $1C02 holds how many there are, read i takes the
// words at $1C04 + 4i (dp $00-$01) and $1C06 + 4i (dp $02-$03); without the
// mark, or once the script is spent, every read sees the cancel input held.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "lockstep_runtime.h"

namespace lockstep {

// Joypad word with the cancel input (bit 7 of dp $01) and the confirm
// input (bit 7 of dp $00); the menus read the other bits of dp $01.
constexpr uint16_t kPadConfirm = 0x0080, kPadCancel = 0x8000;
inline uint16_t pad_high(uint8_t bits) { return (uint16_t)(bits << 8); }

// The reads in order: each a pair (dp $00-$01 word, dp $02-$03 word).
inline void battle_pad_script(std::initializer_list<std::pair<uint16_t, uint16_t>> reads) {
  g_con.wram[0x1C00] = 0x5C;
  g_con.wram[0x1C01] = 0;
  g_con.wram[0x1C02] = (uint8_t)reads.size();
  int k = 0;
  for (const auto& r : reads) {
    g_con.wram[0x1C04 + 4 * k] = (uint8_t)r.first;
    g_con.wram[0x1C05 + 4 * k] = (uint8_t)(r.first >> 8);
    g_con.wram[0x1C06 + 4 * k] = (uint8_t)r.second;
    g_con.wram[0x1C07 + 4 * k] = (uint8_t)(r.second >> 8);
    k++;
  }
}
// Every read sees the cancel input held.
inline void battle_pad_cancel() { g_con.wram[0x1C00] = 0; }

// BattleMain's setup bytes and the pending records without a code the leave
// check refuses ($19, $C8, $EE-$FF), and the cancel input held: the main loop
// then leaves at its first prompt.
inline void battle_main_leaves() {
  for (int k = 0; k < 8; ++k) {
    for (uint16_t a : {(uint16_t)(0x1804 + k), (uint16_t)(0xFF28 + 2 * k)}) {
      uint8_t& code = g_con.wram[a];
      if (code == 0x19 || code == 0xC8 || code >= 0xEE) code ^= 0x80;
    }
  }
  battle_pad_cancel();
}

}  // namespace lockstep
