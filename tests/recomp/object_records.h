// The map objects' records as the field code keeps them, for the calling
// states of tests whose routines reach the object sprite builder $00:B8B0.
#pragma once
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

}  // namespace lockstep
