// GSU state: one 696-byte block.
#include <cstring>

#include "lumenforge/coproc/coproc_state.h"
#include "lumenforge/coproc/gsu.h"

namespace {

void transfer_pixel_cache(StateStream* s, GsuPixelCache* c) {
  state_transfer_value(s, &c->tag);
  state_transfer_value(s, &c->mask);
  state_transfer(s, c->pixels, 8);
  coproc_state_pad(s, 1);
}

void transfer_block(GsuState* g, StateStream* s) {
  for (GsuReg& r : g->r) {
    state_transfer_value(s, &r.value);
    state_transfer_value(s, &r.written);
    state_transfer_value(s, &r.reserved);
  }
  state_transfer_value(s, &g->sfr);
  state_transfer_value(s, &g->pbr);
  state_transfer_value(s, &g->rombr);
  state_transfer_value(s, &g->rambr);
  coproc_state_pad(s, 1);
  state_transfer_value(s, &g->cbr);
  uint8_t* bytes[] = {&g->scbr, &g->scmr, &g->colr, &g->por, &g->bramr, &g->vcr, &g->cfgr, &g->clsr, &g->pipeline};
  for (uint8_t* b : bytes) state_transfer_value(s, b);
  coproc_state_pad(s, 1);
  state_transfer_value(s, &g->latch);
  state_transfer_value(s, &g->sreg);
  state_transfer_value(s, &g->dreg);
  coproc_state_pad(s, 2);
  state_transfer_value(s, &g->rom_countdown);
  state_transfer_value(s, &g->rom_buffer);
  coproc_state_pad(s, 3);
  state_transfer_value(s, &g->store_countdown);
  state_transfer_value(s, &g->store_address);
  state_transfer_value(s, &g->store_byte);
  state_transfer(s, g->cache, sizeof g->cache);
  state_transfer(s, g->line_valid, sizeof g->line_valid);
  coproc_state_pad(s, 1);
  transfer_pixel_cache(s, &g->pixel[0]);
  transfer_pixel_cache(s, &g->pixel[1]);
  state_transfer_value(s, &g->last_master);
  state_transfer_value(s, &g->debt);
  state_transfer_value(s, &g->irq);
  coproc_state_pad(s, 7);
}

void block_bytes(GsuState* g, uint8_t (&out)[GSU_STATE_BYTES]) {
  StateStream m{};
  state_stream_init_mem(&m, out, sizeof out, true);
  transfer_block(g, &m);
}

}  // namespace

void gsu_transfer_state(GsuState* g, StateStream* s) {
  if (!g || !s) return;
  if (!state_stream_loading(s)) {
    transfer_block(g, s);
    return;
  }
  uint8_t before[GSU_STATE_BYTES], after[GSU_STATE_BYTES];
  block_bytes(g, before);
  transfer_block(g, s);
  if (s->failed) return;
  // A stored source or destination beyond the 16 registers must not index past them.
  g->sreg &= 15;
  g->dreg &= 15;
  // The fetch that PC hooks look at is not in the block: a load that leaves
  // the block as it was keeps it (a taken branch's delay slot stays the next
  // hooked address); any other takes it from R15.
  block_bytes(g, after);
  if (std::memcmp(before, after, sizeof before) != 0) {
    g->last_fetch = (g->sfr & GSU_SFR_GO) ? int32_t(uint32_t(g->pbr) << 16 | uint16_t(g->r[15].value - 1)) : -1;
    g->redirect = 0;
  }
}

// Every frame end brings the last catch-up's time to the CPU's clock, and a
// catch-up pays its debt down to a few cycles unless its iteration cap stops
// it first. A state with the time far behind or the debt far beyond a frame's
// time would have each catch-up run the chip its whole cap, for as long as the
// debt lasts. A time ahead of the CPU's is no harm: the next catch-up takes
// the CPU's time as its new base, owing nothing.
bool gsu_clock_outside(GsuState* g, uint64_t cpu_master, uint64_t slack) {
  return g && (coproc_clock_behind(g->last_master, cpu_master, slack) || coproc_owed_far(g->debt, slack));
}
