// SA-1 state: the core's registers, the register block, I-RAM and the clock and
// unit bookkeeping, 2,238 bytes.
#include "lumenforge/base/state_stream.h"
#include "lumenforge/coproc/coproc_state.h"
#include "lumenforge/coproc/sa1.h"
#include "lumenforge/cpu/interp_cpu.h"

void sa1_transfer_state(Sa1* s, StateStream* stream) {
  if (!s || !stream) return;
  sa1_settle(s);
  interp_transfer_state(s->core, stream);
  state_transfer(stream, &s->reg, sizeof s->reg);
  state_transfer(stream, s->iram, sizeof s->iram);
  state_transfer_value(stream, &s->clock);
  state_transfer_value(stream, &s->instructions);
  state_transfer_value(stream, &s->timer_h);
  state_transfer_value(stream, &s->timer_v);
  state_transfer_value(stream, &s->type2_row);
  state_transfer_value(stream, &s->type1_active);
  state_transfer_value(stream, &s->last_bus);
  state_transfer_value(stream, &s->taking);
  state_transfer_value(stream, &s->extra_cycles);
  state_transfer_value(stream, &s->cpu_address);
  if (state_stream_loading(stream)) {
    // Kept to what the registers can hold: each is a shift count or a signed sum.
    Sa1Regs& r = s->reg;
    r.bwpa &= 0x0F;                          // 256 << bwpa, the write-protected area
    if (r.cdma_depth > 2) r.cdma_depth = 2;  // 2 << (2 - depth), the bytes of a pixel row
    if (r.cdma_width > 5) r.cdma_width = 5;  // 8 << width, a character row's stride
    r.vbd_offset &= 7;                       // the bit reader's shift into its 24-bit window
    r.mr &= 0xFFFFFFFFFFull;                 // 40 bits: a sum adds to it as a signed 64-bit value
  }
  sa1_set_cpu_address(s, s->cpu_address);
}

// Every frame end catches the chip up to the CPU's clock, and a catch-up ends
// at most an instruction past its target, so a running machine leaves the two
// apart by what the CPU runs between frame ends (an overclocked slice's lead
// before its fold lowers the CPU's clock). A clock further behind would have
// the next catch-up run the chip for the whole gap; further ahead, a time the
// CPU does not reach for as long, with the chip stopped.
bool sa1_clock_outside(Sa1* s, uint64_t cpu_master, uint64_t slack) {
  return s && coproc_clock_far(s->clock, cpu_master, slack);
}
