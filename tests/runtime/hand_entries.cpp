// Hand-written compiled entries (see hand_entries.h). Each follows the
// template: prologue, then per instruction ce_step (or ce_step_begin for
// returns) and the instruction's effect on the CPU record through the paced
// bus. Cycle counts are the 65C816's for 8-bit A and 16-bit X/Y.
#include "hand_entries.h"

#include <map>

#include "lumenforge/base/hashes.h"
#include "lumenforge/cpu/cpu_alu.h"
#include "lumenforge/runtime/compiled_entry_template.h"

namespace rttest {

namespace {

// Native runs by 24-bit home address, filled by PROLOGUE and read through native_runs. Variants of
// one routine share a home and so share a count.
std::map<uint32_t, int> s_runs;

// The first value is the program bank and must agree with the bank of the home address passed to
// PROLOGUE. The other rule sets repeat these values, except that kBank00Io changes the fifth.
const CeUnitRules kBank00 = {0x00, 0x1FFB, 0x6004, 1, 0, 1, 1};
const CeUnitRules kBank00Io = {0x00, 0x1FFB, 0x6004, 1, 1, 1, 1};  // I/O operands go to the floor
const CeUnitRules kBank01 = {0x01, 0x1FFB, 0x6004, 1, 0, 1, 1};
const CeUnitRules kBank7E = {0x7E, 0x1FFB, 0x6004, 1, 0, 1, 1};

// Declares f and r, which the other macros use, so it has to come first and only once in a
// function. The run is counted before ce_prologue, so an entry that the prologue turns away is
// counted too.
#define PROLOGUE(name, home, rules)                                              \
  CeFrame f;                                                                     \
  int r;                                                                         \
  s_runs[home]++;                                                                \
  if ((r = ce_prologue(cpu, &f, name, home, &(rules))) != CE_GO) return r
// Must stand before the instruction's effect: on any result but CE_GO the function leaves with
// that instruction not yet carried out. last is the final byte of the instruction, such as $84 for
// JSR $8400 or the opcode itself for CLC.
#define STEP(pc, len, cyc, internal, last, flags) \
  if ((r = ce_step(cpu, &f, pc, len, cyc, internal, last, flags)) != CE_GO) return r
// Ends the function with the result of ce_rts. It starts with ce_step_begin, which takes no cycle
// count, in place of ce_step.
#define RETURN_RTS(pc)                                                          \
  if ((r = ce_step_begin(cpu, &f, pc, CE_STACK)) != CE_GO) return r;            \
  return ce_rts(cpu, &f, pc)
#define RETURN_RTL(pc)                                                          \
  if ((r = ce_step_begin(cpu, &f, pc, CE_STACK)) != CE_GO) return r;            \
  return ce_rtl(cpu, &f, pc)
// Gives up the rest of the routine unless the call came back to the instruction after it. A callee
// that dropped the return address, for example, must not let the caller's next lines run. expr is
// evaluated once.
#define CALL(expr) \
  if ((r = (expr)) != CE_GO) return r

// An 8-bit load replaces only the low byte of A. The high byte is kept, because the guest can
// still reach it after a change to 16-bit A.
inline void lda8(CpuState* cpu, uint8_t v) {
  cpu->A = (uint16_t)((cpu->A & 0xFF00) | v);
  ce_set_nz8(cpu, v);
}
inline void sta_dp(CpuState* cpu, uint8_t dp) { paced_write8(cpu, 0, ce_dp(cpu, dp), (uint8_t)cpu->A); }
// Read and write share one computed address, and both go through the paced bus. The cast wraps the
// sum, so $FF becomes $00 and sets the zero flag.
inline void inc_dp(CpuState* cpu, uint8_t dp) {
  uint16_t a = ce_dp(cpu, dp);
  uint8_t v = (uint8_t)(paced_read8(cpu, 0, a) + 1);
  paced_write8(cpu, 0, a, v);
  ce_set_nz8(cpu, v);
}
// The sum is worked out from the old A before lda8 stores it. ce_sync_p comes last, once the flags
// have their final values.
inline void adc8(CpuState* cpu, uint8_t v) {
  lda8(cpu, cpu_adc8(*cpu, (uint8_t)cpu->A, v));
  ce_sync_p(cpu);
}

// Declared ahead because the callee tables and the tail jump in e_8600 name these functions before
// their bodies.
int e_8700(CpuState* cpu);
int e_8900(CpuState* cpu);
int e_8A00(CpuState* cpu);
int e_8C00(CpuState* cpu);
int e_8D00(CpuState* cpu);
int e_018000(CpuState* cpu);

// Callee tables use the same four mode slots as the records. Only M1X0 is filled, so a call made
// in another mode finds no compiled callee here.
const CompiledEntryFn kCallee_8900[4] = {nullptr, nullptr, e_8900, nullptr};
const CompiledEntryFn kCallee_8A00[4] = {nullptr, nullptr, e_8A00, nullptr};
const CompiledEntryFn kCallee_8C00[4] = {nullptr, nullptr, e_8C00, nullptr};
const CompiledEntryFn kCallee_8D00[4] = {nullptr, nullptr, e_8D00, nullptr};
const CompiledEntryFn kCallee_018000[4] = {nullptr, nullptr, e_018000, nullptr};

// $8200: LDA $10; CLC; ADC #$05; STA $11; LDX #$1234; RTS
int e_8200(CpuState* cpu) {
  PROLOGUE("bank_00_8200_M1X0", 0x008200, kBank00);
  STEP(0x8200, 2, 3, 0, 0x10, CE_DP);
  lda8(cpu, paced_read8(cpu, 0, ce_dp(cpu, 0x10)));
  STEP(0x8202, 1, 2, 1, 0x18, 0);
  cpu->c = 0;
  // The flag was set directly in its own field, so the packed status byte has to be brought into
  // line before anything reads it.
  ce_sync_p(cpu);
  STEP(0x8203, 2, 2, 0, 0x05, 0);
  adc8(cpu, 0x05);
  STEP(0x8205, 2, 3, 0, 0x11, CE_DP);
  sta_dp(cpu, 0x11);
  STEP(0x8207, 3, 3, 0, 0x12, 0);
  cpu->X = 0x1234;
  ce_set_nz16(cpu, cpu->X);
  RETURN_RTS(0x820A);
}

// $8300: JSR $8400 (interpreted); INC $12; RTS
int e_8300(CpuState* cpu) {
  PROLOGUE("bank_00_8300_M1X0", 0x008300, kBank00);
  STEP(0x8300, 3, 6, 1, 0x84, CE_STACK);
  // With no callee table the subroutine is interpreted. The code goes on at $8303, the call
  // address plus 3, only if CE_GO comes back.
  CALL(ce_jsr(cpu, &f, 0x8300, 0x8400, nullptr));
  STEP(0x8303, 2, 5, 1, 0x12, CE_DP);
  inc_dp(cpu, 0x12);
  RETURN_RTS(0x8305);
}

// $8500: JSL $01:8000 (compiled); JSL $01:8100 (interpreted); RTS
int e_8500(CpuState* cpu) {
  PROLOGUE("bank_00_8500_M1X0", 0x008500, kBank00);
  STEP(0x8500, 4, 8, 1, 0x01, CE_STACK);
  CALL(ce_jsl(cpu, &f, 0x8500, 0x018000, kCallee_018000));
  STEP(0x8504, 4, 8, 1, 0x01, CE_STACK);
  CALL(ce_jsl(cpu, &f, 0x8504, 0x018100, nullptr));
  RETURN_RTS(0x8508);
}

// $01:8000: LDA #$42; STA $14; RTL
int e_018000(CpuState* cpu) {
  PROLOGUE("bank_01_8000_M1X0", 0x018000, kBank01);
  STEP(0x8000, 2, 2, 0, 0x42, 0);
  lda8(cpu, 0x42);
  STEP(0x8002, 2, 3, 0, 0x14, CE_DP);
  sta_dp(cpu, 0x14);
  RETURN_RTL(0x8004);
}

// $8600: LDA #$01; STA $16; JMP $8700 (tail jump)
int e_8600(CpuState* cpu) {
  PROLOGUE("bank_00_8600_M1X0", 0x008600, kBank00);
  STEP(0x8600, 2, 2, 0, 0x01, 0);
  lda8(cpu, 0x01);
  STEP(0x8602, 2, 3, 0, 0x16, CE_DP);
  sta_dp(cpu, 0x16);
  STEP(0x8604, 3, 3, 0, 0x87, 0);
  // A jump pushes no return address, so the RTS in e_8700 returns to the caller of e_8600. $16 is
  // set to 1 here and ends at 2, and both homes count a run.
  return ce_tail(cpu, &f, e_8700);
}

// $8700: INC $16; RTS
int e_8700(CpuState* cpu) {
  PROLOGUE("bank_00_8700_M1X0", 0x008700, kBank00);
  STEP(0x8700, 2, 5, 1, 0x16, CE_DP);
  inc_dp(cpu, 0x16);
  RETURN_RTS(0x8702);
}

// $8800: JSR $8900; INC $18; RTS
int e_8800(CpuState* cpu) {
  PROLOGUE("bank_00_8800_M1X0", 0x008800, kBank00);
  STEP(0x8800, 3, 6, 1, 0x89, CE_STACK);
  // e_8900 does not come back in the usual way: its own callee drops one return address and
  // returns straight to $8803. This call must still continue, so $18 is incremented.
  CALL(ce_jsr(cpu, &f, 0x8800, 0x8900, kCallee_8900));
  STEP(0x8803, 2, 5, 1, 0x18, CE_DP);
  inc_dp(cpu, 0x18);
  RETURN_RTS(0x8805);
}

// $8900: JSR $8A00; LDA #$EE; STA $17; RTS
int e_8900(CpuState* cpu) {
  PROLOGUE("bank_00_8900_M1X0", 0x008900, kBank00);
  STEP(0x8900, 3, 6, 1, 0x8A, CE_STACK);
  // e_8A00 pulls the address that this JSR pushed, so CALL leaves here and $EE is not stored in
  // $17.
  CALL(ce_jsr(cpu, &f, 0x8900, 0x8A00, kCallee_8A00));
  STEP(0x8903, 2, 2, 0, 0xEE, 0);
  lda8(cpu, 0xEE);
  STEP(0x8905, 2, 3, 0, 0x17, CE_DP);
  sta_dp(cpu, 0x17);
  RETURN_RTS(0x8907);
}

// $8A00: PLA; PLA; RTS
int e_8A00(CpuState* cpu) {
  PROLOGUE("bank_00_8A00_M1X0", 0x008A00, kBank00);
  STEP(0x8A00, 1, 4, 2, 0x68, CE_STACK);
  // The JSR at $8900 pushed $8902. The first pull takes $02 and the second $89, which uncovers
  // $8802 from the outer call, and RTS then goes to $8803.
  lda8(cpu, ce_pull8(cpu));
  STEP(0x8A01, 1, 4, 2, 0x68, CE_STACK);
  lda8(cpu, ce_pull8(cpu));
  RETURN_RTS(0x8A02);
}

// $8B00: JSR $8C00; LDA #$01; STA $19; RTS
int e_8B00(CpuState* cpu) {
  PROLOGUE("bank_00_8B00_M1X0", 0x008B00, kBank00);
  STEP(0x8B00, 3, 6, 1, 0x8C, CE_STACK);
  // Here two levels are skipped. e_8D00 drops the return addresses of both e_8C00 and this
  // routine, so neither store to $19 takes place and control goes to this routine's own caller.
  CALL(ce_jsr(cpu, &f, 0x8B00, 0x8C00, kCallee_8C00));
  STEP(0x8B03, 2, 2, 0, 0x01, 0);
  lda8(cpu, 0x01);
  STEP(0x8B05, 2, 3, 0, 0x19, CE_DP);
  sta_dp(cpu, 0x19);
  RETURN_RTS(0x8B07);
}

// $8C00: JSR $8D00; LDA #$02; STA $19; RTS
int e_8C00(CpuState* cpu) {
  PROLOGUE("bank_00_8C00_M1X0", 0x008C00, kBank00);
  STEP(0x8C00, 3, 6, 1, 0x8D, CE_STACK);
  CALL(ce_jsr(cpu, &f, 0x8C00, 0x8D00, kCallee_8D00));
  STEP(0x8C03, 2, 2, 0, 0x02, 0);
  lda8(cpu, 0x02);
  STEP(0x8C05, 2, 3, 0, 0x19, CE_DP);
  sta_dp(cpu, 0x19);
  RETURN_RTS(0x8C07);
}

// $8D00: PLA x4; RTS
int e_8D00(CpuState* cpu) {
  PROLOGUE("bank_00_8D00_M1X0", 0x008D00, kBank00);
  // One pass for each of the four PLA instructions, with the pc moving along so that a handover
  // names the right one. The four bytes are the return addresses $8C02 and $8B02.
  for (uint16_t pc = 0x8D00; pc < 0x8D04; pc++) {
    STEP(pc, 1, 4, 2, 0x68, CE_STACK);
    lda8(cpu, ce_pull8(cpu));
  }
  RETURN_RTS(0x8D04);
}

// $8F00: LDX #$0010; loop: INC $20; DEX; BNE loop; RTS
int e_8F00(CpuState* cpu) {
  PROLOGUE("bank_00_8F00_M1X0", 0x008F00, kBank00);
  STEP(0x8F00, 3, 3, 0, 0x00, 0);
  cpu->X = 0x0010;
  ce_set_nz16(cpu, cpu->X);
loop:
  // The steps are inside the loop, so the routine can be left on any pass with X and $20 as the
  // guest would have them.
  STEP(0x8F03, 2, 5, 1, 0x20, CE_DP);
  inc_dp(cpu, 0x20);
  STEP(0x8F05, 1, 2, 1, 0xCA, 0);
  cpu->X = (uint16_t)(cpu->X - 1);
  ce_set_nz16(cpu, cpu->X);
  STEP(0x8F06, 2, 2, 0, 0xFB, 0);
  if (!cpu->z) {
    // A taken branch costs one cycle more than the 2 already charged. The operand $FB is -5, which
    // leads from $8F08 back to $8F03.
    ce_extra_cycles(cpu, 1);
    goto loop;
  }
  RETURN_RTS(0x8F08);
}

// $9200: LDA $10; STA $11; RTS (built for M1X0 and for M1X1)
int e_9200_M1X0(CpuState* cpu) {
  PROLOGUE("bank_00_9200_M1X0", 0x009200, kBank00);
  STEP(0x9200, 2, 3, 0, 0x10, CE_DP);
  lda8(cpu, paced_read8(cpu, 0, ce_dp(cpu, 0x10)));
  STEP(0x9202, 2, 3, 0, 0x11, CE_DP);
  sta_dp(cpu, 0x11);
  RETURN_RTS(0x9204);
}
// Repeats the M1X0 body as a function of its own, because each variant fills its own slot. Both
// use home $00:9200, so native_runs gives their sum.
int e_9200_M1X1(CpuState* cpu) {
  PROLOGUE("bank_00_9200_M1X1", 0x009200, kBank00);
  STEP(0x9200, 2, 3, 0, 0x10, CE_DP);
  lda8(cpu, paced_read8(cpu, 0, ce_dp(cpu, 0x10)));
  STEP(0x9202, 2, 3, 0, 0x11, CE_DP);
  sta_dp(cpu, 0x11);
  RETURN_RTS(0x9204);
}

// $9400: LDA #$05; STA $4202 ... (this unit hands I/O operands to the floor)
int e_9400(CpuState* cpu) {
  PROLOGUE("bank_00_9400_M1X0", 0x009400, kBank00Io);
  STEP(0x9400, 2, 2, 0, 0x05, 0);
  lda8(cpu, 0x05);
  // Unlike STEP, this also passes the operand's bank and address, so the unit's rules can be
  // applied to $4202 before the store is made. DB is used because absolute addressing takes its
  // bank from there.
  if ((r = ce_step_operand(cpu, &f, 0x9402, 3, 4, 0, 0x42, 0, cpu->DB, 0x4202)) != CE_GO) return r;
  paced_write8(cpu, cpu->DB, 0x4202, (uint8_t)cpu->A);
  // The rest of the routine touches I/O as well; with this unit's rules the
  // guard above always hands over first.
  return ce_handover(cpu, &f, 0x9405);
}

const CompiledEntryFn kCallee_9400[4] = {nullptr, nullptr, e_9400, nullptr};

// $AE00: JSR $9400 (compiled, hands over); INC $28; RTS. The rest after the
// call counts its native runs under the pseudo home $AE03.
int e_AE00(CpuState* cpu) {
  PROLOGUE("bank_00_AE00_M1X0", 0x00AE00, kBank00);
  STEP(0xAE00, 3, 6, 1, 0x94, CE_STACK);
  CALL(ce_jsr(cpu, &f, 0xAE00, 0x9400, kCallee_9400));
  // Reached only when CALL went on, so this count tells whether the caller resumed natively after
  // its callee handed over.
  s_runs[0x00AE03]++;
  STEP(0xAE03, 2, 5, 1, 0x28, CE_DP);
  inc_dp(cpu, 0x28);
  RETURN_RTS(0xAE05);
}

// $B100: LDA #$5A; STA $2140; RTS (the port store made by compiled code)
int e_B100(CpuState* cpu) {
  PROLOGUE("bank_00_B100_M1X0", 0x00B100, kBank00);
  STEP(0xB100, 2, 2, 0, 0x5A, 0);
  lda8(cpu, 0x5A);
  // Uses the plain step, without an operand check, so the store to $2140 is made by this function
  // itself.
  STEP(0xB102, 3, 4, 0, 0x21, 0);
  paced_write8(cpu, cpu->DB, 0x2140, (uint8_t)cpu->A);
  RETURN_RTS(0xB105);
}

// $9C00: JSR $9B00 (interpreted, never returns); INC $22; RTS
int e_9C00(CpuState* cpu) {
  PROLOGUE("bank_00_9C00_M1X0", 0x009C00, kBank00);
  STEP(0x9C00, 3, 6, 1, 0x9B, CE_STACK);
  // As long as $9B00 does not return, nothing below this call runs and $22 keeps its value.
  CALL(ce_jsr(cpu, &f, 0x9C00, 0x9B00, nullptr));
  STEP(0x9C03, 2, 5, 1, 0x22, CE_DP);
  inc_dp(cpu, 0x22);
  RETURN_RTS(0x9C05);
}

// $9F00 (M0X0): LDA $10; CLC; ADC #$1234; STA $12; RTS
int e_9F00(CpuState* cpu) {
  PROLOGUE("bank_00_9F00_M0X0", 0x009F00, kBank00);
  // A 16-bit load from the direct page takes 4 cycles, one more than the 8-bit one, for the second
  // data byte.
  STEP(0x9F00, 2, 4, 0, 0x10, CE_DP);
  cpu->A = paced_read16(cpu, 0, ce_dp(cpu, 0x10));
  ce_set_nz16(cpu, cpu->A);
  STEP(0x9F02, 1, 2, 1, 0x18, 0);
  cpu->c = 0;
  ce_sync_p(cpu);
  STEP(0x9F03, 3, 3, 0, 0x12, 0);
  {
    // Added in 32 bits so that the carry out can be seen. The old carry goes into the sum before
    // it is overwritten below.
    uint32_t res = (uint32_t)cpu->A + 0x1234 + cpu->c;
    // Overflow means that both operands have the same sign and the result has the other. A = $7000
    // gives $8234, so v is 1 and c is 0. A = $F000 gives $10234, so v is 0, c is 1 and A becomes
    // $0234. This must come before A is replaced.
    cpu->v = ((~(cpu->A ^ 0x1234) & (cpu->A ^ res)) & 0x8000) != 0;
    cpu->c = res > 0xFFFF;
    cpu->A = (uint16_t)res;
    ce_set_nz16(cpu, cpu->A);
    ce_sync_p(cpu);
  }
  STEP(0x9F06, 2, 4, 0, 0x12, CE_DP);
  paced_write16(cpu, 0, ce_dp(cpu, 0x12), cpu->A);
  RETURN_RTS(0x9F08);
}

// $A100 (M1X1): LDA $00FF,X; STA $25; RTS
int e_A100(CpuState* cpu) {
  PROLOGUE("bank_00_A100_M1X1", 0x00A100, kBank00);
  STEP(0xA100, 3, 4, 0, 0x00, 0);
  {
    uint32_t base = ce_abs(cpu, 0x00FF);
    uint32_t ea = ce_abs_indexed(cpu, 0x00FF, cpu->X);
    // The addresses with and without the index are compared for the extra cycle. X = 0 stays at
    // $00FF, while X = 1 reaches $0100 on the next page.
    ce_index_penalty(cpu, base, ea, true);
    lda8(cpu, ce_read8(cpu, ea));
  }
  STEP(0xA103, 2, 3, 0, 0x25, CE_DP);
  sta_dp(cpu, 0x25);
  RETURN_RTS(0xA105);
}

int e_A300(CpuState* cpu);
const CompiledEntryFn kCallee_A300[4] = {nullptr, nullptr, e_A300, nullptr};

// $A300: PEA $A3FF; RTS (a jump through the return)
int e_A300(CpuState* cpu) {
  PROLOGUE("bank_00_A300_M1X0", 0x00A300, kBank00);
  STEP(0xA300, 3, 5, 0, 0xA3, CE_STACK);
  // RTS adds one to what it pulls, so $A3FF leads to $A400. The real return address stays below it
  // on the stack for the RTS at $A402.
  ce_push16(cpu, 0xA3FF);
  RETURN_RTS(0xA303);
}

// $A400: INC $26; RTS
int e_A400(CpuState* cpu) {
  PROLOGUE("bank_00_A400_M1X0", 0x00A400, kBank00);
  STEP(0xA400, 2, 5, 1, 0x26, CE_DP);
  inc_dp(cpu, 0x26);
  RETURN_RTS(0xA402);
}

// $A500: JSR $A300; INC $27; RTS
int e_A500(CpuState* cpu) {
  PROLOGUE("bank_00_A500_M1X0", 0x00A500, kBank00);
  STEP(0xA500, 3, 6, 1, 0xA3, CE_STACK);
  // The callee goes on through $A400, whose RTS pulls $A502 and lands at $A503. A full run
  // therefore increments both $26 and $27.
  CALL(ce_jsr(cpu, &f, 0xA500, 0xA300, kCallee_A300));
  STEP(0xA503, 2, 5, 1, 0x27, CE_DP);
  inc_dp(cpu, 0x27);
  RETURN_RTS(0xA505);
}

// $7E:2000 (work RAM): LDA #$33; STA $21; RTL
int e_7E2000(CpuState* cpu) {
  PROLOGUE("bank_7E_2000_M1X0", 0x7E2000, kBank7E);
  STEP(0x2000, 2, 2, 0, 0x33, 0);
  lda8(cpu, 0x33);
  STEP(0x2002, 2, 3, 0, 0x21, CE_DP);
  sta_dp(cpu, 0x21);
  RETURN_RTL(0x2004);
}

// Places the function in the M1X0 slot with a return offset of 0. Rows for other modes are written
// out in full.
#define REC(addr, fn) {addr, 0, {nullptr, nullptr, fn, nullptr}, 0, 0}
const CompiledEntryRecord kTable[] = {
    REC(0x008200, e_8200), REC(0x008300, e_8300), REC(0x008500, e_8500), REC(0x008600, e_8600),
    REC(0x008700, e_8700), REC(0x008800, e_8800), REC(0x008900, e_8900), REC(0x008A00, e_8A00),
    REC(0x008B00, e_8B00), REC(0x008C00, e_8C00), REC(0x008D00, e_8D00), REC(0x008F00, e_8F00),
    {0x009200, 0, {nullptr, nullptr, e_9200_M1X0, e_9200_M1X1}, 0, 0},
    REC(0x009400, e_9400), REC(0x009C00, e_9C00),
    {0x009F00, 0, {e_9F00, nullptr, nullptr, nullptr}, 0, 0},
    {0x00A100, 0, {nullptr, nullptr, nullptr, e_A100}, 0, 0},
    REC(0x00A300, e_A300), REC(0x00A400, e_A400), REC(0x00A500, e_A500), REC(0x00AE00, e_AE00), REC(0x00B100, e_B100),
    REC(0x018000, e_018000), REC(0x7E2000, e_7E2000),
};

}  // namespace

// Tests copy these bytes to $7E:2000, and hand_guards hashes them. The length 5 is repeated there
// and has to stay the same.
const uint8_t kWramRoutine[5] = {0xA9, 0x33, 0x85, 0x21, 0x6B};

// Uses find, because indexing the map would add a zero entry for each address that is merely asked
// about.
int native_runs(uint32_t home) {
  auto it = s_runs.find(home);
  return it == s_runs.end() ? 0 : it->second;
}
void native_runs_reset() { s_runs.clear(); }

// The table is static, so the pointer stays valid and the caller must not free it.
const CompiledEntryRecord* hand_entries(uint32_t* count) {
  *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}

const RamGuardRecord* hand_guards(uint32_t* count) {
  // One static array is filled again with the same values on each call, so the pointer stays valid
  // after the return. The hash comes from the expected bytes, not from what RAM holds at the time.
  static RamGuardRecord guards[1];
  guards[0] = {0x7E2000, 5, fnv1a32(kWramRoutine, 5)};
  *count = 1;
  return guards;
}

// Installs the entries together with the guard, since without a guard record the entry at $7E:2000
// would be refused.
void install_hand_entries() {
  uint32_t n = 0, g = 0;
  const CompiledEntryRecord* t = hand_entries(&n);
  const RamGuardRecord* gr = hand_guards(&g);
  compiled_tables_install(t, n, gr, g);
}

}  // namespace rttest
