// The CX4's operations table.
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/cx4.h"

namespace {
// Drops the int result, which is 0 only for a null chip.
void load_firmware(Cx4* cx4, const char* rom_path) { cx4_load_firmware(cx4, rom_path); }
}  // namespace

// What is stored here is functions, not chip state, so one table serves every CX4 created through
// it. A null table is ignored.
void cx4_fill_ops(Cx4Ops* ops) {
  if (!ops) return;
  ops->create = cx4_new;
  ops->load_firmware = load_firmware;
  ops->free = cx4_free;
  ops->reset = cx4_reset;
  ops->execute = cx4_execute;
  ops->read = cx4_read;
  ops->write = cx4_write;
  ops->ram_pointer = cx4_ram_pointer;
  ops->busy = cx4_busy;
  ops->read_vector = cx4_read_vector;
  ops->irq_line = cx4_irq_line;
  ops->transfer_state = cx4_transfer_state;
  ops->transfer_clock = cx4_transfer_clock;
  ops->clock_outside = cx4_clock_outside;
}
