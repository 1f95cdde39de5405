// The bank 02 figure pass, tile widening and line stepper compiled against
// the interpreter floor on a real machine, on the units' own image (its
// stand-ins for the callees of other units): interpreted code in work RAM
// sets the subprogram's D = $0000 and DB = $7E and calls each through the
// image's long-call forms at $02:D070 + 4k; with the module "upper"
// installed the calls bounce into the compiled entries. The pass draws the five
// figures from cleared records (each slot runs its decision phase, the
// palette load, the move set-ups and the drawing), the widening turns eight
// tiles of bank $0C into work RAM at $7E:6000, the stepper makes eight steps
// with corrections. The Title forms make the same calls on the title image,
// where the routines' callees in other units are their compiled entries as
// in the game; on the units' own image the stand-ins of those callees run in
// the floor in both forms.
// Goal: the compiled form at least five times the floor's guest cycles/s.
// On the title image the pass's first drawing calls the byte multiply
// $02:85D2, whose compiled entry hands over at $85D5; under the interpreted
// caller that unwinds every compiled frame of the pass to the interpreter,
// which then runs the rest of the pass itself and bounces only its calls
// ($DDD9, $E419, $DCEA, $8560, $BB09) into compiled code. Counted by
// callgrind, about 55 % of the pass's guest instructions (2,304 of 4,171)
// still run in the floor in the compiled form, and they cost about 92 % of
// its host instructions, so even free compiled code would give no more than
// about 1.8 times the floor here.
#include <benchmark/benchmark.h>

#if defined(RECOMP_BENCH_WIRED) && defined(RECOMP_UPPER_WIRED)
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_machine.h"

namespace {

// 0 $E249, 1 $DA3A, 2 $E85D.
std::vector<uint8_t> caller(int which) {
  std::vector<uint8_t> c = {0x0B, 0x8B, 0xF4, 0x00, 0x00, 0x2B, 0xF4, 0x7E, 0x7E, 0xAB, 0xAB};  // PHD PHB; D 0, DB $7E
  if (which == 1) c.insert(c.end(), {0xA9, 0x0C, 0xA0, 0xC0, 0xF9, 0xA2, 0x00, 0x60});           // A $0C, Y $F9C0, X $6000
  uint32_t t = 0x02D070 + 4 * (uint32_t)which;
  c.insert(c.end(), {0x22, (uint8_t)t, (uint8_t)(t >> 8), (uint8_t)(t >> 16)});
  c.insert(c.end(), {0xAB, 0x2B, 0x60});  // PLB PLD RTS
  return c;
}

void upper_inputs(uint8_t* ram) {
  ram[0x00] = 8;  // tiles to widen
  ram[0x01] = 0;
  ram[0xF115] = 8;  // the stepper: 8 steps of (+1, +1), error 5 against 9
  ram[0xF116] = 0x01;
  ram[0xF117] = 0x01;
  ram[0xF11B] = 5;
  ram[0xF11C] = 9;
  ram[0xF11D] = 200;
}

const std::vector<uint8_t>& upper_rom() {
  static std::vector<uint8_t> rom = [] {
    std::ifstream f(RECOMP_UPPER_ROM, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return rom;
}

void run_upper(benchmark::State& state, bool compiled) {
  ProgramModule* mod = program_module_find("upper");
  if (upper_rom().empty() || !mod) {
    state.SkipWithError("image or module missing");
    return;
  }
  bench_machine_boot(upper_rom(), mod, compiled);
  std::vector<uint8_t> code = caller((int)state.range(0));
  std::copy(code.begin(), code.end(), g_ram + 0x0280);
  bench_field_calls(state, upper_inputs);
}

// Argument: 0 $E249, 1 $DA3A, 2 $E85D.
void BM_Bank02UpperCompiled(benchmark::State& s) { run_upper(s, true); }
void BM_Bank02UpperFloor(benchmark::State& s) { run_upper(s, false); }
BENCHMARK(BM_Bank02UpperCompiled)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bank02UpperFloor)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The same calls on the title image with the title's module, where the
// routines' callees in other units ($02:BB09, $02:85D2, $02:8560, ...) are
// their own compiled entries, as in the game, instead of the stand-ins.
void BM_Bank02UpperTitleCompiled(benchmark::State& s) {
  bench_title_calls(s, true, caller((int)s.range(0)), upper_inputs);
}
void BM_Bank02UpperTitleFloor(benchmark::State& s) {
  bench_title_calls(s, false, caller((int)s.range(0)), upper_inputs);
}
BENCHMARK(BM_Bank02UpperTitleCompiled)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bank02UpperTitleFloor)->DenseRange(0, 2)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif
