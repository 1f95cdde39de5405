// Cycle counts of single instructions: the base table plus every extra-cycle
// rule (direct page, indexing, 16-bit widths, read-modify-write, pushes and
// pulls, branches, BRK/COP/RTI), checked as one table of cases.
#include <string>
#include <vector>

#include "interp_fixture.h"

namespace {

// One row of the table: the machine state before a step, the bytes to run and the expected cycle
// count. Rows are filled by position, so a field added or moved here shifts the values in the
// whole table. With an empty poke list, poke_at has no effect.
struct CycleCase {
  const char* name;
  std::vector<uint8_t> code;
  int e, m, x;
  uint8_t p_extra;  // Z/C/N/V bits to set (branches)
  uint16_t D, X, Y;
  uint32_t at;  // code address
  uint32_t poke_at;
  std::vector<uint8_t> poke;  // pointer bytes etc.
  uint32_t cycles;
};

// Zero flag in P. Rows that leave it out run with Z clear, which is why the same BNE bytes are
// taken without it and fall through with it.
constexpr uint8_t kZ = 0x02;

// Most rows come in pairs that isolate one rule. LDA dp costs 3 with D=$0100 but 4 with D=$0001,
// because the low byte of D decides. LDA $12FF,X with X=1 reaches $1300 and costs 5, while $1200
// stays in its page and costs 4. INC abs,X with 16-bit memory goes from 7 to 9, since the extra
// byte is both read and written.
const CycleCase kCases[] = {
    {"lda_dp_d_page_aligned", {0xA5, 0x10}, 0, 1, 1, 0, 0x0100, 0, 0, 0x8000, 0, {}, 3},
    {"lda_dp_d_low_nonzero", {0xA5, 0x10}, 0, 1, 1, 0, 0x0001, 0, 0, 0x8000, 0, {}, 4},
    {"lda_dp_d_low_nonzero_emulation", {0xA5, 0x10}, 1, 1, 1, 0, 0x0001, 0, 0, 0x8000, 0, {}, 4},
    {"lda_absx_page_cross", {0xBD, 0xFF, 0x12}, 0, 1, 1, 0, 0, 1, 0, 0x8000, 0, {}, 5},
    {"lda_absx_same_page", {0xBD, 0x00, 0x12}, 0, 1, 1, 0, 0, 1, 0, 0x8000, 0, {}, 4},
    {"sta_absx_page_cross_no_extra", {0x9D, 0xFF, 0x12}, 0, 1, 1, 0, 0, 1, 0, 0x8000, 0, {}, 5},
    {"lda_absx_16bit_index", {0xBD, 0x00, 0x12}, 0, 1, 0, 0, 0, 0, 0, 0x8000, 0, {}, 5},
    {"lda_absx_16bit_index_and_a", {0xBD, 0x00, 0x12}, 0, 0, 0, 0, 0, 0, 0, 0x8000, 0, {}, 6},
    {"lda_absy_bank_cross", {0xB9, 0xFF, 0xFF}, 0, 1, 1, 0, 0, 0, 1, 0x8000, 0, {}, 5},
    {"lda_longx_no_index_penalty", {0xBF, 0xFF, 0x12, 0x00}, 0, 1, 1, 0, 0, 1, 0, 0x8000, 0, {}, 5},
    {"lda_dp_ind_y_cross", {0xB1, 0x10}, 0, 1, 1, 0, 0, 0, 1, 0x8000, 0x10, {0xFF, 0x12}, 6},
    {"lda_dp_ind_y_same_page", {0xB1, 0x10}, 0, 1, 1, 0, 0, 0, 1, 0x8000, 0x10, {0x00, 0x12}, 5},
    {"sta_dp_ind_y_cross_no_extra", {0x91, 0x10}, 0, 1, 1, 0, 0, 0, 1, 0x8000, 0x10, {0xFF, 0x12}, 6},
    {"lda_dp_long_y_no_index_penalty", {0xB7, 0x10}, 0, 1, 1, 0, 0, 0, 1, 0x8000, 0x10, {0xFF, 0xFF, 0x12}, 6},
    {"lda_dpx_ind_d_low", {0xA1, 0x10}, 0, 1, 1, 0, 0x0001, 0, 0, 0x8000, 0, {}, 7},
    {"lda_sr_ind_y_16bit", {0xB3, 0x01}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 8},
    {"asl_dp_16bit", {0x06, 0x10}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 7},
    {"inc_absx_16bit_cross_no_index_extra", {0xFE, 0xFF, 0x12}, 0, 0, 1, 0, 0, 1, 0, 0x8000, 0, {}, 9},
    {"tsb_dp_16bit_d_low", {0x04, 0x10}, 0, 0, 1, 0, 0x0001, 0, 0, 0x8000, 0, {}, 8},
    {"lsr_a_16bit_no_extra", {0x4A}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 2},
    {"lda_imm_16bit", {0xA9, 0x34, 0x12}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 3},
    {"ldx_imm_16bit", {0xA2, 0x34, 0x12}, 0, 1, 0, 0, 0, 0, 0, 0x8000, 0, {}, 3},
    {"ldx_absy_16bit", {0xBE, 0x00, 0x12}, 0, 1, 0, 0, 0, 0, 0, 0x8000, 0, {}, 6},
    {"cpy_dp_16bit_d_low", {0xC4, 0x10}, 0, 1, 0, 0, 0x0001, 0, 0, 0x8000, 0, {}, 5},
    {"bit_abs_16bit", {0x2C, 0x00, 0x12}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 5},
    {"stz_absx_16bit", {0x9E, 0x00, 0x12}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 6},
    {"adc_dp_16bit_d_low", {0x65, 0x10}, 0, 0, 1, 0, 0x0001, 0, 0, 0x8000, 0, {}, 5},
    {"pha_16bit", {0x48}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 4},
    {"pla_16bit", {0x68}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 5},
    {"phx_8bit", {0xDA}, 0, 0, 1, 0, 0, 0, 0, 0x8000, 0, {}, 3},
    {"ply_16bit", {0x7A}, 0, 1, 0, 0, 0, 0, 0, 0x8000, 0, {}, 5},
    {"phd", {0x0B}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 4},
    {"pei_d_low", {0xD4, 0x10}, 0, 1, 1, 0, 0x0001, 0, 0, 0x8000, 0, {}, 7},
    {"bne_taken", {0xD0, 0x02}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 3},
    {"bne_not_taken", {0xD0, 0x02}, 0, 1, 1, kZ, 0, 0, 0, 0x8000, 0, {}, 2},
    {"beq_taken_page_cross_emulation", {0xF0, 0x10}, 1, 1, 1, kZ, 0, 0, 0, 0x80F8, 0, {}, 3},
    {"bra", {0x80, 0x00}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 3},
    {"brl", {0x82, 0x00, 0x00}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 4},
    {"brk_native", {0x00, 0x00}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 8},
    {"brk_emulation", {0x00, 0x00}, 1, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 7},
    {"cop_native", {0x02, 0x00}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 8},
    {"cop_emulation", {0x02, 0x00}, 1, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 8},
    {"rti_native", {0x40}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 7},
    {"rti_emulation", {0x40}, 1, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 7},
    {"jsr_abs_x_ind", {0xFC, 0x00, 0x90}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 8},
    {"jml_abs_ind_long", {0xDC, 0x00, 0x90}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 6},
    {"jsl", {0x22, 0x00, 0x90, 0x00}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 8},
    {"rtl", {0x6B}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 6},
    {"mvn_one_byte", {0x54, 0x01, 0x02}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 7},
    {"wai", {0xCB}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 3},
    {"xba", {0xEB}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 3},
    {"rep", {0xC2, 0x00}, 0, 1, 1, 0, 0, 0, 0, 0x8000, 0, {}, 3},
};

class CycleTable : public InterpTest, public ::testing::WithParamInterface<CycleCase> {};

// Registers, memory and program counter are all set before a single step, so the returned count
// belongs to the row's instruction alone.
TEST_P(CycleTable, StepReturnsTheInstructionsCycles) {
  const CycleCase& k = GetParam();
  // The mode goes in before the flags because a flag write depends on it; S, X and Y follow so
  // that the flag write cannot alter them.
  cpu->e = (uint8_t)k.e;
  // Bit 5 is m, bit 4 is x and $04 masks IRQs. With m=1 and x=1 this gives $34, or $36 with kZ
  // added.
  interp_write_flags(cpu, (uint8_t)((k.m << 5) | (k.x << 4) | 0x04 | k.p_extra));
  // Emulation mode keeps the stack in page $01. Starting at $F0 leaves room there for both pushes
  // and pulls.
  cpu->S = k.e ? 0x01F0 : 0x1F00;
  cpu->D = k.D;
  cpu->X = k.X;
  cpu->Y = k.Y;
  // Absolute operands then refer to bank 0, so $FFFF plus Y=1 crosses into bank 1.
  cpu->DB = 0;
  // Pointer bytes go in first, so the code bytes win if the two ever overlap.
  for (size_t n = 0; n < k.poke.size(); n++) mem[(k.poke_at + n) & 0xFFFFFF] = k.poke[n];
  for (size_t n = 0; n < k.code.size(); n++) mem[k.at + n] = k.code[n];
  cpu->PB = (uint8_t)(k.at >> 16);
  cpu->PC = (uint16_t)k.at;
  uint32_t cycles = interp_step(cpu);
  EXPECT_EQ(cycles, k.cycles);
  EXPECT_EQ(cpu->cycles, k.cycles) << "the record keeps the last step's cycles";
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CycleTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

// In native mode the entry pushes PB, both bytes of PC and P, taking S from $1F00 to $1EFC.
TEST_F(InterpTest, NmiEntryCostsEightCyclesAndPushesFourBytes) {
  native(1, 1);
  cpu->S = 0x1F00;
  // Native NMI vector, low byte first: the handler is at $9000.
  put(0x00FFEA, {0x00, 0x90});
  cpu->nmi_pending = 1;
  // The pending NMI is taken in place of an instruction, so the 8 cycles are the entry alone.
  EXPECT_EQ(interp_step(cpu), 8u);
  EXPECT_EQ(cpu->S, 0x1EFC);
}

}  // namespace
