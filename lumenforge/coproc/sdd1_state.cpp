// S-DD1 state: the 118-byte chunk, the registers and each DMA channel's
// arming. A channel loaded with its block decoded goes on from the buffer the
// chip holds, or gives zeros when it holds none.
#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/sdd1.h"

void sdd1_transfer_state(Sdd1* s, StateStream* stream) {
  if (!s) return;
  state_transfer_value(stream, &s->dma_enable);
  state_transfer_value(stream, &s->decomp_enable);
  state_transfer(stream, s->mmc, 4);
  for (Sdd1DmaChannel& c : s->channel) {
    state_transfer_value(stream, &c.armed);
    state_transfer_value(stream, &c.source);
    state_transfer_value(stream, &c.position);
    state_transfer_value(stream, &c.remaining);
    state_transfer_value(stream, &c.block_decoded);
  }
}
