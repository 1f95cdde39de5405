// The DSP-1's operations table.
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/coproc/dsp1.h"

namespace {
// Fills a caller's table with the DSP-1's functions, so that the chip can be driven through
// pointers; a null table is left alone, and configure passes through a small forwarder.
void configure(Dsp1* dsp, int implementation) { dsp1_configure(dsp, implementation); }
}  // namespace

void dsp1_fill_ops(Dsp1Ops* ops) {
  if (!ops) return;
  ops->create = dsp1_new;
  ops->configure = configure;
  ops->free = dsp1_free;
  ops->reset = dsp1_reset;
  ops->run_to = dsp1_run_to;
  ops->read = dsp1_read;
  ops->write = dsp1_write;
  ops->transfer_state = dsp1_transfer_state;
  ops->transfer_clock = dsp1_transfer_clock;
}
