// DSP-1 state: the 716-byte chunk (data RAM, core registers and flags, cycle
// balance and clock remainder, the high-level block) and the snapshot clock.
#include "lumenforge/coproc/coproc_state.h"
#include "lumenforge/coproc/dsp1.h"

namespace {

void transfer_flags(StateStream* s, Dsp1Flags* f) {
  state_transfer_value(s, &f->ov0);
  state_transfer_value(s, &f->ov1);
  state_transfer_value(s, &f->z);
  state_transfer_value(s, &f->c);
  state_transfer_value(s, &f->s0);
  state_transfer_value(s, &f->s1);
}

void transfer_high_level(StateStream* s, Dsp1Hle* h) {
  Dsp1ProjectionState& p = h->projection;
  int16_t* words[] = {&p.sin_aas, &p.cos_aas, &p.sin_azs, &p.cos_azs, &p.nx,       &p.ny,
                      &p.nz,      &p.gx,      &p.gy,      &p.gz,      &p.c_les,    &p.e_les,
                      &p.g_les,   &p.vplane_c, &p.vplane_e, &p.voffset, &p.sec_azs_c, &p.sec_azs_e};
  for (int16_t* v : words) state_transfer_value(s, v);
  state_transfer_value(s, &p.valid);
  coproc_state_pad(s, 1);
  state_transfer(s, h->params, sizeof h->params);
  state_transfer(s, h->results, sizeof h->results);
  uint8_t* bytes[] = {&h->phase,        &h->command,      &h->param_words,          &h->result_words,
                      &h->input_index,  &h->output_index, &h->wrote_during_results, &h->stopped_command};
  for (uint8_t* v : bytes) state_transfer_value(s, v);
  state_transfer_value(s, &h->busy);
  state_transfer(s, h->saved_params, sizeof h->saved_params);
  coproc_state_pad(s, 2);
  state_transfer_value(s, &h->last_access);
  state_transfer_value(s, &h->last_access_valid);
  coproc_state_pad(s, 7);
}

// A stored state may hold what no running chip does: a stack pointer past the
// 16 entries, more words than the parameter and result blocks have, or the
// host protocol at a word its command does not have (a write in phase 1 stores
// params[input_index / 2] and a read in phase 2 gives results[output_index /
// 2], each until the index reaches twice the count). The counts are clamped to
// the blocks; a protocol position outside them waits for a new command, as
// after a finished one.
void keep_in_bounds(Dsp1* d) {
  d->sp &= 0xF;
  Dsp1Hle& h = d->hle;
  constexpr uint8_t kParams = sizeof h.params / sizeof h.params[0];
  constexpr uint8_t kResults = sizeof h.results / sizeof h.results[0];
  if (h.param_words > kParams) h.param_words = kParams;
  if (h.result_words > kResults) h.result_words = kResults;
  const bool outside = h.phase > 3 || (h.phase == 1 && h.input_index >= 2 * h.param_words) ||
                       (h.phase == 2 && h.output_index >= 2 * h.result_words);
  if (outside) dsp1_hle_await_command(d);
}

}  // namespace

void dsp1_transfer_state(Dsp1* d, StateStream* s) {
  if (!d || !s) return;
  state_transfer(s, d->ram, sizeof d->ram);
  state_transfer(s, d->stack, sizeof d->stack);
  state_transfer_value(s, &d->pc);
  state_transfer_value(s, &d->rp);
  state_transfer_value(s, &d->dp);
  state_transfer_value(s, &d->sp);
  coproc_state_pad(s, 1);
  uint16_t* regs[] = {&d->si, &d->so, &d->k, &d->l, &d->m, &d->n, &d->a, &d->b, &d->tr, &d->trb, &d->dr};
  for (uint16_t* v : regs) state_transfer_value(s, v);
  uint8_t* flags[] = {&d->p0,   &d->p1,   &d->ei,  &d->sic,   &d->soc,   &d->drc, &d->dma,
                      &d->drs,  &d->usf0, &d->usf1, &d->rqm, &d->siack, &d->soack, &d->spare};
  for (uint8_t* v : flags) state_transfer_value(s, v);
  transfer_flags(s, &d->fa);
  transfer_flags(s, &d->fb);
  state_transfer_value(s, &d->cycle_balance);
  state_transfer_value(s, &d->clock_remainder);
  transfer_high_level(s, &d->hle);
  if (state_stream_loading(s)) keep_in_bounds(d);
}

void dsp1_transfer_clock(Dsp1* d, StateStream* s) {
  if (!d || !s) return;
  state_transfer_value(s, &d->last_sync);
}
