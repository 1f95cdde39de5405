// The map objects' records as the field code keeps them, for the calling
// states of tests whose routines reach the object sprite builder $00:B8B0.
#pragma once
#include <functional>
#include <random>

#include "field_lockstep.h"

namespace lockstep {

// At most 13 records ($08FE; the records area has room for 13), none of an
// animated kind in speed class 3 (whose shift count 0 costs the builder
// 65,536 shifts a record and frame), and under DB = $7E the
// ObjectAnimTables that the builder reads through DB standing in work RAM
// as in ROM.
inline void keep_object_records_drawable(uint8_t db) {
  uint8_t& count = g_con.wram[0x08FE];
  if (count > 13) count = (uint8_t)(count % 14);
  for (int k = 0; k < 13; ++k) {
    uint8_t& flags = g_con.wram[0x08FF + 15 * k + 2];
    if ((flags & 0xC0) == 0xC0) flags &= 0xBF;
  }
  if (db == 0x7E)
    for (uint32_t a = 0xBB3E; a <= 0xBB55; ++a) g_con.wram[a] = title_rom_at(a);
}

// The twelve records from $08FF drawn from r so that their step counters
// come round to 0 as the movement step adds to them (the object commands
// end): position bytes 0-31, idle, moving or waiting; then more(record)
// draws the rest of each record (none when empty).
inline void draw_settling_object_records(std::mt19937& r, const std::function<void(uint8_t* record)>& more = {}) {
  static const uint8_t busy[] = {0x00, 0x40, 0x80};
  for (int k = 0; k < 12; ++k) {
    uint8_t* rec = g_con.wram + 0x08FF + 15 * k;
    rec[0] = 0;
    rec[5] = (uint8_t)(r() % 32);
    rec[7] = (uint8_t)(r() % 32);
    rec[9] = busy[r() % 3];
    if (more) more(rec);
  }
}

}  // namespace lockstep
