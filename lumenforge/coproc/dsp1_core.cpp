// The uPD77C25 low-level core: 24-bit instructions over program ROM, data ROM
// and data RAM, two accumulators with flags, a 16-entry stack and the 16 x 16
// multiplier; and the chip's own DR/SR protocol. The high-level build never
// fills the program, so a run only reports the missing firmware.
#include <cstdio>
#include <cstdlib>

#include "lumenforge/coproc/coproc_debug.h"
#include "lumenforge/coproc/dsp1.h"

namespace {

struct Dsp1Diag {
  int trace_env = -1;  // -1 until read
  bool sync_guard_reported = false;
};
// Read once from the environment; the guard's failure is told once a process.
constinit Dsp1Diag s_dsp1_diag;

// Reading DR through source 8 also raises RQM, which asks the host for the next transfer; source 9
// reads the same word and leaves RQM alone.
uint16_t source_value(Dsp1* d, unsigned src) {
  switch (src) {
    case 0: return d->trb;
    case 1: return d->a;
    case 2: return d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    // Saturation value for A: when 0x7FFF + 1 overflows to 0x8000, S1 is 1 and this gives 0x7FFF,
    // the limit on the side that overflowed.
    case 7: return d->fa.s1 ? 0x7FFF : 0x8000;
    case 8: d->rqm = 1; return d->dr;
    case 9: return d->dr;
    case 10: return dsp1_status_word(d);
    case 11:
    case 12: return d->si;
    case 13: return d->k;
    case 14: return d->l;
    default: return d->ram[d->dp & 0xFF];
  }
}

// Applies one operation to the chosen accumulator and its flags. The carry input comes from the
// other accumulator, so a 32-bit sum can keep its low half in one and its high half in the other.
void alu(Dsp1* d, unsigned op, unsigned psel, bool use_b, uint16_t bus) {
  uint16_t& q = use_b ? d->b : d->a;
  Dsp1Flags& f = use_b ? d->fb : d->fa;
  const Dsp1Flags& other = use_b ? d->fa : d->fb;
  uint16_t p;
  switch (psel) {
    case 0: p = d->ram[d->dp & 0xFF]; break;
    case 1: p = bus; break;
    case 2: p = d->m; break;
    default: p = d->n; break;
  }
  const uint16_t cx = other.c;
  uint16_t r = 0;
  bool arith = false, subtract = false;
  switch (op) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = uint16_t(q - p), arith = subtract = true; break;
    case 5: r = uint16_t(q + p), arith = true; break;
    case 6: r = uint16_t(q - p - cx), arith = subtract = true; break;
    case 7: r = uint16_t(q + p + cx), arith = true; break;
    case 8: p = 1, r = uint16_t(q - 1), arith = subtract = true; break;
    case 9: p = 1, r = uint16_t(q + 1), arith = true; break;
    case 10: r = uint16_t(~q); break;
    case 11: r = uint16_t((q >> 1) | (q & 0x8000)); break;
    case 12: r = uint16_t((q << 1) | cx); break;
    case 13: r = uint16_t((q << 2) | 3); break;
    case 14: r = uint16_t((q << 4) | 0xF); break;
    default: r = uint16_t((q >> 8) | (q << 8)); break;
  }
  const uint8_t old_ov1 = f.ov1;
  f.z = r == 0;
  f.s0 = r >> 15;
  // While OV1 is set, S1 keeps the sign of the result that first overflowed.
  if (!old_ov1) f.s1 = r >> 15;
  if (arith) {
    const uint16_t ov = subtract ? uint16_t((q ^ r) & (q ^ p)) : uint16_t((q ^ r) & (p ^ r));
    f.ov0 = ov >> 15;
    // Recovers the carry or borrow out of bit 15 from 16-bit values: 0xFFFF + 1 gives r = 0 and ov
    // = 1, and (1 ^ 1 ^ 0xFFFF ^ 0) >> 15 is 1.
    f.c = uint8_t((ov ^ p ^ q ^ r) >> 15);
    // A second overflow in the same direction keeps OV1 set; one in the opposite direction cancels
    // the first and clears it.
    if (f.ov0) f.ov1 = old_ov1 ? uint8_t(f.s1 == f.s0) : 1;
  } else {
    f.ov0 = f.ov1 = 0;
    f.c = op == 11 ? uint8_t(q & 1) : op == 12 ? uint8_t(q >> 15) : 0;
  }
  // q refers to the accumulator itself, so it is stored last: the flags above need the old value.
  q = r;
}

// A code not listed counts as not taken, so execution falls through. Calls and the jump through SO
// are handled in dsp1_core_execute before this is asked.
bool branch_taken(const Dsp1* d, unsigned code) {
  switch (code) {
    case 0x080: return !d->fa.c;
    case 0x082: return d->fa.c;
    case 0x084: return !d->fb.c;
    case 0x086: return d->fb.c;
    case 0x088: return !d->fa.z;
    case 0x08A: return d->fa.z;
    case 0x08C: return !d->fb.z;
    case 0x08E: return d->fb.z;
    case 0x090: return !d->fa.ov0;
    case 0x092: return d->fa.ov0;
    case 0x094: return !d->fb.ov0;
    case 0x096: return d->fb.ov0;
    case 0x098: return !d->fa.ov1;
    case 0x09A: return d->fa.ov1;
    case 0x09C: return !d->fb.ov1;
    case 0x09E: return d->fb.ov1;
    case 0x0A0: return !d->fa.s0;
    case 0x0A2: return d->fa.s0;
    case 0x0A4: return !d->fb.s0;
    case 0x0A6: return d->fb.s0;
    case 0x0A8: return !d->fa.s1;
    case 0x0AA: return d->fa.s1;
    case 0x0AC: return !d->fb.s1;
    case 0x0AE: return d->fb.s1;
    case 0x0B0: return (d->dp & 0xF) == 0;
    case 0x0B1: return (d->dp & 0xF) != 0;
    case 0x0B2: return (d->dp & 0xF) == 0xF;
    case 0x0B3: return (d->dp & 0xF) != 0xF;
    case 0x0B4: return !d->siack;
    case 0x0B6: return d->siack;
    case 0x0B8: return !d->soack;
    case 0x0BA: return d->soack;
    case 0x0BC: return !d->rqm;
    case 0x0BE: return d->rqm;
    case 0x100:
    case 0x101: return true;
    default: return false;
  }
}

void trace_rqm_rise(Dsp1* d) {
  Dsp1TimingTrace& t = d->trace;
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", t.command, t.stage,
          (unsigned long long)(d->cycles_executed - t.start));
  int np = 0;
  // The command byte moves the stage to 1 and each parameter word adds one, so np + 1 means all
  // parameters are in. For command 0x00, with two parameters, that is stage 3.
  if (dsp1_command_shape(t.command, &np, nullptr) && t.stage == np + 1) {
    fprintf(stderr, "[dsp1-compute] command=%02x input=", t.command);
    for (int i = 0; i < t.input_count; i++) fprintf(stderr, "%s%04x", i ? "," : "", t.inputs[i]);
    fprintf(stderr, " dsp_cycles=%llu\n", (unsigned long long)(d->cycles_executed - t.start));
  }
}

}  // namespace

void dsp1_set_status_word(Dsp1* d, uint16_t value) {
  if (!d) return;
  // Bits 15, 12 and 6 to 2 keep their current state, so a program that writes SR cannot change RQM
  // or DRS.
  const uint16_t sr = uint16_t((dsp1_status_word(d) & 0x907C) | (value & 0x6F83));
  d->p0 = sr & 1;
  d->p1 = sr >> 1 & 1;
  d->ei = sr >> 7 & 1;
  d->sic = sr >> 8 & 1;
  d->soc = sr >> 9 & 1;
  d->drc = sr >> 10 & 1;
  d->dma = sr >> 11 & 1;
  d->drs = sr >> 12 & 1;
  d->usf0 = sr >> 13 & 1;
  d->usf1 = sr >> 14 & 1;
  d->rqm = sr >> 15 & 1;
}

void dsp1_load_destination(Dsp1* d, unsigned dst, uint16_t v) {
  if (!d) return;
  switch (dst) {
    case 0: break;
    case 1: d->a = v; break;
    case 2: d->b = v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    case 6:
      d->dr = v;
      d->rqm = 1;
      break;
    case 7: dsp1_set_status_word(d, v); break;
    case 8:
    case 9: d->so = v; break;
    case 10: d->k = v; break;
    case 11:
      d->k = v;
      d->l = d->data_rom[d->rp & 0x3FF];
      break;
    // Fills both multiplier inputs at once; K comes from RAM with address bit 6 forced on, so DP =
    // 0x05 reads 0x45.
    case 12:
      d->l = v;
      d->k = d->ram[(d->dp | 0x40) & 0xFF];
      break;
    case 13: d->l = v; break;
    case 14: d->trb = v; break;
    default: d->ram[d->dp & 0xFF] = v; break;
  }
}

void dsp1_core_execute(Dsp1* d) {
  if (!d) return;
  const uint32_t op = d->program[d->pc & 0x7FF] & 0xFFFFFF;
  // PC moves on before decoding, so a call pushes the address of the instruction after it.
  d->pc = (d->pc + 1) & 0x7FF;
  const unsigned type = op >> 22;
  if (type == 0 || type == 1) {
    const unsigned dst = op & 0xF, src = op >> 4 & 0xF;
    // The bus is sampled before the ALU runs, so moving A while also changing A passes on the old
    // value. If A is the destination too, the move replaces the ALU result but the flags stay.
    const uint16_t bus = source_value(d, src);
    const unsigned alu_op = op >> 16 & 0xF;
    if (alu_op) alu(d, alu_op, op >> 20 & 3, op >> 15 & 1, bus);
    dsp1_load_destination(d, dst, bus);
    // DP changes after its use as an address, unless this instruction loaded it. The low nibble
    // wraps without a carry and the high nibble is XORed: 0x2F with increment and mask 3 becomes
    // 0x10.
    if (dst != 4) {
      unsigned lo = d->dp & 0xF;
      switch (op >> 13 & 3) {
        case 1: lo = (lo + 1) & 0xF; break;
        case 2: lo = (lo - 1) & 0xF; break;
        case 3: lo = 0; break;
        default: break;
      }
      d->dp = uint16_t(((d->dp & 0xF0) | lo) ^ ((op >> 9 & 0xF) << 4)) & 0xFF;
    }
    if (dst != 5 && (op >> 8 & 1)) d->rp = (d->rp - 1) & 0x3FF;
    if (type == 1) {
      // SP wraps within 16 entries, so a 17th nested call overwrites the oldest return address.
      d->sp = (d->sp - 1) & 0xF;
      d->pc = d->stack[d->sp] & 0x7FF;
    }
  } else if (type == 2) {
    const unsigned code = op >> 13 & 0x1FF;
    const uint16_t target = op >> 2 & 0x7FF;
    if (code == 0x000) {
      d->pc = d->so & 0x7FF;
    } else if (code == 0x140 || code == 0x141) {
      d->stack[d->sp] = d->pc;
      d->sp = (d->sp + 1) & 0xF;
      d->pc = target;
    } else if (branch_taken(d, code)) {
      d->pc = target;
    }
  } else {
    dsp1_load_destination(d, op & 0xF, uint16_t(op >> 6));
  }
  // M and N are refreshed after each instruction, ready for the next one. M is the product shifted
  // right by 15 and N its low 15 bits with a zero below: 0x4000 * 0x4000 gives M = 0x2000, N = 0.
  const int32_t product = int32_t(int16_t(d->k)) * int16_t(d->l);
  d->m = uint16_t(product >> 15);
  d->n = uint16_t(uint32_t(product) << 1);
  d->cycles_executed++;
}

void dsp1_core_run(Dsp1* d) {
  if (!d || d->cycle_balance <= 0) return;
  d->run_guard = 1;
  int64_t budget = d->cycle_balance + 4096;
  while (true) {
    if (budget-- <= 0) {
      if (!s_dsp1_diag.sync_guard_reported) {
        s_dsp1_diag.sync_guard_reported = true;
        fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
      }
      d->cycle_balance = 0;
      d->run_guard = 0;
      return;
    }
    if (!d->firmware_loaded) {
      // The message appears on the first miss while the count goes on. The owed cycles are dropped
      // so they do not build up.
      if (d->firmware_missing_count++ == 0)
        fprintf(stderr,
                "[dsp1] firmware missing; DSP-1 will not execute. Set LUMENFORGE_DSP1_ROM or place dsp1b.rom/dsp1.rom "
                "nearby.\n");
      d->cycle_balance = 0;
      break;
    }
    const uint8_t rqm_before = d->rqm;
    dsp1_core_execute(d);
    if (!rqm_before && d->rqm && dsp1_timing_trace_enabled()) trace_rqm_rise(d);
    if (--d->cycle_balance <= 0) break;
  }
  d->run_guard = 0;
}

bool dsp1_timing_trace_enabled() {
  if (s_dsp1_diag.trace_env < 0) {
    const char* v = std::getenv("LUMENFORGE_DSP1_TIMING_TRACE");
    // The first character decides, and the answer is cached, so changing the variable later has no
    // effect in this process.
    s_dsp1_diag.trace_env = v && v[0] == '1' ? 1 : 0;
  }
  return s_dsp1_diag.trace_env == 1;
}

void dsp1_timing_step(Dsp1* d) {
  if (!d || !dsp1_timing_trace_enabled()) return;
  d->trace.stage++;
  d->trace.start = d->cycles_executed;
}

// With DRC set, one byte is a whole transfer. Otherwise the low byte goes first, DRS marks the
// high byte as due, and RQM drops after the high byte. Writes share DRS, so reads and writes must
// not be mixed within one word.
uint8_t dsp1_core_host_read(Dsp1* d) {
  if (!d) return 0;
  if (d->drc) {
    d->rqm = 0;
    return uint8_t(d->dr);
  }
  if (!d->drs) {
    d->drs = 1;
    return uint8_t(d->dr);
  }
  d->rqm = 0;
  d->drs = 0;
  dsp1_timing_step(d);
  return uint8_t(d->dr >> 8);
}

void dsp1_core_host_write(Dsp1* d, uint8_t value) {
  if (!d) return;
  d->write_count++;
  if (d->drc) {
    // A byte counts as a command when RQM shows the chip is asking; the trace then starts afresh.
    if (d->rqm) {
      d->command_count[value]++;
      d->trace = Dsp1TimingTrace{};
      d->trace.command = value;
    }
    d->rqm = 0;
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    dsp1_timing_step(d);
    return;
  }
  if (!d->drs) {
    d->drs = 1;
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    return;
  }
  d->rqm = 0;
  d->drs = 0;
  // The high byte completes the word: 0x34 then 0x12 leaves DR = 0x1234.
  d->dr = uint16_t((d->dr & 0x00FF) | value << 8);
  if (dsp1_timing_trace_enabled() && d->trace.input_count < 7) d->trace.inputs[d->trace.input_count++] = d->dr;
  dsp1_timing_step(d);
}

void dsp1_core_poke_program(Dsp1* d, uint16_t address, uint32_t word) {
  if (d) d->program[address & 0x7FF] = word & 0xFFFFFF;
}
void dsp1_core_poke_data_rom(Dsp1* d, uint16_t address, uint16_t word) {
  if (d) d->data_rom[address & 0x3FF] = word;
}
void dsp1_core_mark_loaded(Dsp1* d, bool loaded) {
  if (d) d->firmware_loaded = loaded ? 1 : 0;
}
