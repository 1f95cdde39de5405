// The one work-RAM write filter, as every guest store to work RAM asks it:
// compiled code and the interpreter floor through the paced bus, DMA and the
// WMDATA port ($2180) through the machine's own bus. The byte stored is the
// one the filter returns for its offset. runtime's set_wram_write_filter
// installs it (paced_bus.h); the record is the machine's (runtime_record.h).
//
// With no filter installed a store pays one load and one predictable branch.
#pragma once
#include <cstdint>

#include "lumenforge/machine/machine_record.h"

inline uint8_t wram_write_filtered(uint32_t offset, uint8_t value) {
  const PacedBusRecord& bus = g_machine.runtime.paced;
  if (__builtin_expect(bus.filter != nullptr, 0) && int(offset) == bus.filter_offset) return bus.filter(offset, value);
  return value;
}
