// The SA-1's operations table.
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/sa1.h"

// Stores plain function pointers and creates no chip: an instance comes later, through the create
// slot. A null table is left alone; otherwise each slot assigned here is overwritten whatever it
// held, and the chip's own state is not touched.
void sa1_fill_ops(Sa1Ops* ops) {
  if (!ops) return;
  ops->create = sa1_new;
  ops->free = sa1_free;
  ops->reset = sa1_reset;
  ops->note_cpu_address = sa1_note_cpu_address;
  ops->run_to = sa1_run_to;
  ops->read = sa1_read;
  ops->write = sa1_write;
  ops->rom_pointer = sa1_rom_pointer;
  ops->irq_line = sa1_irq_line;
  ops->transfer_state = sa1_transfer_state;
  ops->clock_outside = sa1_clock_outside;
  ops->read_synced = sa1_read_synced;
  ops->write_synced = sa1_write_synced;
  ops->rom_read_synced = sa1_rom_read_synced;
  ops->sync = sa1_sync;
  ops->rom_read_now = sa1_rom_read_now;
  ops->sync_later = sa1_sync_later;
  ops->settle = sa1_settle;
}
