// Optional diagnostics of one bridge run.
#include "lumenforge/runtime/interp_run_diag.h"

#include <cstdio>
#include <cstdlib>

#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"

namespace {
// The run options as last read, and the options' generation they were read in
// (read again once the options are forgotten).
struct DiagOptions {
  bool read;
  uint32_t generation;
  long pctrace;
  bool trace, badpb, dtrace, xce, c2w;
  InterpRange cyc_watch, ibrwatch;
  long watch_frame;
};
// Read from the environment once per options generation: the same for every
// machine.
DiagOptions s_options = {};

// Returns the one static copy, which a later call may overwrite. run_diag_begin copies the values
// into its RunDiag, so a run under way keeps the switches it started with.
const DiagOptions& diag_options() {
  const uint32_t g = interp_options_generation();
  // The read flag is needed beside the generation: the zeroed record holds generation 0, which
  // alone could pass for a match before anything was read.
  if (!s_options.read || s_options.generation != g) {
    s_options.pctrace = interp_opt_pctrace();
    s_options.trace = interp_opt_trace();
    s_options.badpb = interp_opt_trap_badpb();
    s_options.dtrace = interp_opt_dtrace();
    s_options.xce = interp_opt_xce_trace();
    s_options.c2w = interp_opt_c2watch();
    s_options.cyc_watch = interp_opt_cyc_watch();
    s_options.watch_frame = interp_opt_ibrwatch_frame();
    s_options.ibrwatch = interp_opt_ibrwatch();
    s_options.generation = g;
    s_options.read = true;
  }
  return s_options;
}
}  // namespace

void run_diag_begin(RunDiag* d, uint32_t entry_pc, uint16_t exit_s, uint16_t s, int frame) {
  const DiagOptions& o = diag_options();
  // Cut to 24 bits before the range test below, which compares this masked value.
  d->entry_pc = entry_pc & 0xFFFFFF;
  // Only the head is reset. The ring keeps its old contents, so its readers rely on total_steps to
  // tell which slots this run has filled.
  d->head_count = 0;
  d->pctrace = o.pctrace;
  d->trace = o.trace;
  d->badpb = o.badpb;
  d->dtrace = o.dtrace;
  d->xce = o.xce;
  d->c2w = o.c2w;
  d->cyc_watch = o.cyc_watch;
  // A negative watch_frame matches every frame; otherwise only a run entered in exactly that frame
  // prints.
  d->ibr = interp_range_contains(o.ibrwatch, d->entry_pc) && (o.watch_frame < 0 || o.watch_frame == frame);
  // A new switch must be added here too, since run_diag_any reports only this flag. A cycle range
  // with lo above hi is empty and counts as off.
  d->any = d->ibr || d->pctrace > 0 || d->trace || d->badpb || d->dtrace || d->xce || d->c2w ||
           d->cyc_watch.lo <= d->cyc_watch.hi;
  if (d->ibr)
    fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", frame, d->entry_pc, exit_s, s);
}

void run_diag_step(const RunDiag* d, long step, uint32_t pc, uint8_t op) {
  // The test for a positive N comes first, so the remainder never divides by zero. With N = 100,
  // steps 0, 100 and 200 print.
  if (d->pctrace > 0 && step % d->pctrace == 0) interp_print_pctrace_step(step, pc, op);
}

void run_diag_record(RunDiag* d, uint64_t total_steps, uint32_t pc, uint8_t op) {
  // The head stops once full and so keeps the run's first instructions, while the ring overwrites
  // its oldest entry and keeps the last ones.
  if (d->head_count < INTERP_HEAD_TRACE) d->head[d->head_count++] = {pc, op};
  if (d->trace) d->ring[total_steps % INTERP_STEP_TRACE] = {pc, op};
}

void run_diag_pre(const RunDiag* d, uint64_t total_steps, long step, uint32_t pc) {
  if (d->pctrace > 0 && total_steps < 4) interp_print_pctrace_pre(step, pc);
}

void run_diag_post(const RunDiag* d, uint64_t total_steps, long step, int cycles, uint8_t pb, uint16_t pc) {
  if (d->pctrace > 0 && total_steps < 4) interp_print_pctrace_post(step, cycles, pb, pc);
}

namespace {

// "[c2w]": the four bytes at the PC and the S-DD1's bank registers ($FF each
// without an S-DD1).
void print_c2w(const InterpCpu* ic, uint32_t pc, int frame) {
  uint8_t bytes[4], sdd1[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // The address wraps inside the bank: from $00FFFE the bytes come from $FFFE, $FFFF, $0000 and
  // $0001 of bank $00.
  for (int i = 0; i < 4; i++) bytes[i] = snes_peek(uint8_t(pc >> 16), uint16_t(pc + i));
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  const Sdd1Ops* ops = coprocessor_sdd1_ops();
  if (cart && cart->sdd1 && ops && ops->read_register)
    for (int i = 0; i < 4; i++) sdd1[i] = ops->read_register(cart->sdd1, uint16_t(0x4804 + i));
  interp_print_c2w(frame, pc, ic->m, ic->x, ic->e, ic->DB, ic->S, ic->A, bytes, sdd1);
}

}  // namespace

void run_diag_before_exec(const RunDiag* d, uint64_t total_steps, const InterpCpu* ic, uint32_t pc, uint8_t op,
                          int frame) {
  // Opcode $FB swaps the carry and emulation flags, so both are printed while they still hold
  // their old values.
  if (d->xce && op == 0xFB) interp_print_xce(frame, pc, ic->e, ic->c, ic->S);
  if (d->c2w) print_c2w(ic, pc, frame);
  if (d->trace && op == 0x02) interp_print_cop(pc, ic->m, ic->x, ic->DB, ic->S, ic->A, d->ring, (long)total_steps);
  // Step 0 has no predecessor, and the unsigned subtraction below would wrap.
  if (d->trace && total_steps > 0) {
    const InterpTraceEntry& prev = d->ring[(total_steps - 1) % INTERP_STEP_TRACE];
    // Only bit 15 of the address counts, whatever the bank: $008123 followed by $000100 prints,
    // $008123 followed by $018000 does not.
    if ((prev.pc & 0x8000) && !(pc & 0x8000))
      interp_print_low_exec(prev.pc, prev.op, pc, ic->m, ic->x, ic->DB, ic->S, ic->A, d->ring, (long)total_steps);
  }
}

void run_diag_after_exec(const RunDiag* d, const InterpCpu* ic, uint32_t pc, uint8_t op, int frame,
                         uint16_t d_before, uint16_t s_before, int cycles, uint32_t bus_transfers, uint64_t bus_master,
                         uint64_t now) {
  if (d->dtrace && ic->D != d_before) interp_print_dtrace(frame, pc, op, d_before, ic->D, s_before, ic->S);
  if (interp_range_contains(d->cyc_watch, pc)) {
    // Cycles without a bus transfer: 5 cycles with 3 transfers leave 2. More transfers than cycles
    // give 0 instead of a wrapped unsigned value.
    uint32_t internal = (uint32_t)cycles > bus_transfers ? (uint32_t)cycles - bus_transfers : 0;
    interp_print_cyc(frame, pc, op, cycles, bus_transfers, bus_master, internal, now);
  }
}

void run_diag_dump(const RunDiag* d, uint64_t total_steps) {
  // run_diag_record fills the ring only with the trace on, so without it there is nothing valid to
  // dump.
  if (!d->trace) return;
  interp_trace_dump(d->entry_pc, d->head, d->head_count, d->ring, (long)total_steps);
}

void run_diag_check_bank(const RunDiag* d, uint64_t total_steps, uint32_t pc, uint8_t op, int frame, uint16_t sp) {
  if (!d->badpb) return;
  uint8_t pb = (uint8_t)(pc >> 16);
  // Banks $7E and $7F fall between the two ranges and pass, as do $00-$3F and $80-$BF.
  if (!((pb >= 0x40 && pb <= 0x7D) || pb >= 0xC0)) return;
  fprintf(stderr,
          "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \u2014 corrupted control "
          "transfer\n",
          pb, pc & 0xFFFFFF, op, frame, sp);
  run_diag_dump(d, total_steps);
  interp_dump_all(512, stderr);
  fflush(stderr);
  std::exit(BADPB_EXIT_STATUS);
}
