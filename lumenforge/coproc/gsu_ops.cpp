// The SuperFX's operations table.
#include "lumenforge/coproc/coproc_ops.h"
#include "lumenforge/coproc/gsu.h"

namespace {
uint8_t ram_read(GsuState* gsu, uint32_t address, int fallback) { return gsu_ram_read(gsu, address, uint8_t(fallback)); }
}  // namespace

void gsu_fill_ops(GsuOps* ops) {
  if (!ops) return;
  ops->create = gsu_new;
  ops->destroy = gsu_free;
  ops->reset = gsu_reset;
  ops->run_to = gsu_run_to;
  ops->read_register = gsu_read_register;
  ops->write_register = gsu_write_register;
  ops->rom_read = gsu_rom_read;
  ops->ram_read = ram_read;
  ops->ram_write = gsu_ram_write;
  ops->irq_line = gsu_irq_line;
  ops->transfer_state = gsu_transfer_state;
}
