// CX4 state: the 4,337-byte chunk and the snapshot clock.
#include "lumenforge/coproc/coproc_state.h"
#include "lumenforge/coproc/cx4.h"

namespace {

void transfer_execution(StateStream* s, Cx4* c) {  // 112 bytes
  state_transfer_value(s, &c->pb);
  uint8_t* bytes[] = {&c->pc, &c->n, &c->z, &c->c, &c->v, &c->irq_flag};
  for (uint8_t* b : bytes) state_transfer_value(s, b);
  state_transfer_value(s, &c->a);
  state_transfer_value(s, &c->p);
  coproc_state_pad(s, 2);
  state_transfer_value(s, &c->mul);
  uint32_t* words[] = {&c->mdr, &c->rom_data, &c->ram_data, &c->mar, &c->dpr};
  for (uint32_t* w : words) state_transfer_value(s, w);
  state_transfer(s, c->r, sizeof c->r);
  coproc_state_pad(s, 4);
}

void transfer_control(StateStream* s, Cx4* c) {  // 84 bytes
  uint8_t* head[] = {&c->dma_conflict, &c->halted, &c->irq_disable, &c->r7f52};
  for (uint8_t* b : head) state_transfer_value(s, b);
  state_transfer(s, c->vectors, sizeof c->vectors);
  uint8_t* mid[] = {&c->rom_wait,     &c->ram_wait,    &c->suspended, &c->suspend_time,
                    &c->cache_pending, &c->page_select, &c->lock[0],   &c->lock[1]};
  for (uint8_t* b : mid) state_transfer_value(s, b);
  state_transfer_value(s, &c->tag[0]);
  state_transfer_value(s, &c->tag[1]);
  state_transfer_value(s, &c->program_base);
  state_transfer_value(s, &c->start_page);
  state_transfer_value(s, &c->start_pc);
  coproc_state_pad(s, 1);
  state_transfer_value(s, &c->dma_pending);
  coproc_state_pad(s, 3);
  state_transfer_value(s, &c->dma_source);
  state_transfer_value(s, &c->dma_dest);
  state_transfer_value(s, &c->dma_length);
  coproc_state_pad(s, 2);
  uint8_t* bus[] = {&c->bus_pending, &c->bus_read, &c->bus_write, &c->bus_wait};
  for (uint8_t* b : bus) state_transfer_value(s, b);
  state_transfer_value(s, &c->bus_address);
}

}  // namespace

void cx4_transfer_state(Cx4* c, StateStream* s) {
  if (!c || !s) return;
  state_transfer(s, c->cache, sizeof c->cache);
  state_transfer(s, c->ram, sizeof c->ram);
  transfer_execution(s, c);
  transfer_control(s, c);
  state_transfer(s, c->stack, sizeof c->stack);
  state_transfer_value(s, &c->irq_line);
  state_transfer_value(s, &c->balance);
  state_transfer_value(s, &c->remainder);
  if (state_stream_loading(s)) c->page_select &= 1;  // a stored page beyond the two must not index past them
}

void cx4_transfer_clock(Cx4* c, StateStream* s) {
  if (!c || !s) return;
  state_transfer_value(s, &c->last_sync);
}

// Every frame end synchronises the chip to the CPU's clock and runs the owed
// balance off (its guard lets it go at most a little past), and the remainder
// is a fraction of a cycle. A state with the synchronised cycle far behind, or
// a balance far beyond a frame's cycles, would have the next catch-up run the
// chip for all of it.
bool cx4_clock_outside(Cx4* c, uint64_t cpu_master, uint64_t slack) {
  return c && (coproc_clock_far(c->last_sync, cpu_master, slack) || coproc_owed_far(c->balance, slack) ||
               c->remainder >= 21477272u);
}
