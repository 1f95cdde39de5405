// The S-DD1's operations table.
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/sdd1.h"

// Points the table's entries straight at the chip's own functions, with create going to sdd1_new
// and no wrappers between, so a changed signature there must still match the field's type here. A
// null table is ignored.
void sdd1_fill_ops(Sdd1Ops* ops) {
  if (!ops) return;
  ops->create = sdd1_new;
  ops->free = sdd1_free;
  ops->reset = sdd1_reset;
  ops->run_to = sdd1_run_to;
  ops->read_register = sdd1_read_register;
  ops->write_register = sdd1_write_register;
  ops->map_address = sdd1_map_address;
  ops->map_lorom = sdd1_map_lorom;
  ops->rom_read = sdd1_rom_read;
  ops->cpu_read = sdd1_cpu_read;
  ops->note_dma_register = sdd1_note_dma_register;
  ops->arm_dma = sdd1_arm_dma;
  ops->dma_armed = sdd1_dma_armed;
  ops->dma_byte = sdd1_dma_byte;
  ops->transfer_state = sdd1_transfer_state;
}
