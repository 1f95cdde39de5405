// The two halves of the battle program's service unit $01:8000-$87FB: the
// gateway and first services, and the second half from the window drawer on.
#pragma once
#include <cstdint>
#include <set>

namespace battle {

// A routine of the second half (an address of the unit that is neither a
// first-half routine nor a record without entries).
inline bool is_second_half(uint32_t a) {
  static const std::set<uint32_t> first = {0x018010, 0x01801C, 0x018020, 0x018028, 0x01805E, 0x01806E, 0x018078,
                                           0x0180B2, 0x01818A, 0x0181BD, 0x0181D6, 0x018245, 0x01824C, 0x01824F,
                                           0x01827C, 0x018281, 0x018286, 0x0182B6, 0x0182BB, 0x0182CD, 0x0182E4,
                                           0x018301, 0x01834B, 0x018369, 0x01837F, 0x018383, 0x0183E3, 0x018417,
                                           0x01846D, 0x018470, 0x018488, 0x01849F, 0x0184A2, 0x0184B7, 0x0184BA};
  static const std::set<uint32_t> empty = {0x018000, 0x018008, 0x01800C, 0x01802C, 0x018045, 0x0184D0, 0x0187FB};
  return a >= 0x018000 && a <= 0x0187FB && !first.count(a) && !empty.count(a);
}

}  // namespace battle
