// The SuperFX's operations table.
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/gsu.h"

// Fills the table with this chip's entry points, so that its holder can drive the chip through
// pointers alone; it calls none of them, and a null table is ignored.
void gsu_fill_ops(GsuOps* ops) {
  if (!ops) return;
  ops->create = gsu_new;
  ops->free = gsu_free;
  ops->reset = gsu_reset;
  ops->run_to = gsu_run_to;
  ops->read_register = gsu_read_register;
  ops->write_register = gsu_write_register;
  ops->rom_read = gsu_rom_read;
  ops->ram_read = gsu_ram_read;
  ops->ram_write = gsu_ram_write;
  ops->irq_line = gsu_irq_line;
  ops->transfer_state = gsu_transfer_state;
  ops->clock_outside = gsu_clock_outside;
  ops->recent_runs = gsu_recent_runs;
}
