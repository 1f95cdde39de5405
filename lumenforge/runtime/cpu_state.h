// The CPU record's operations for the compiled-code runtime: start values,
// the packed status byte, and the few machine links that belong to it.
#pragma once
#include <cstdint>

#include "lumenforge/cpu/cpu_state.h"
#include "lumenforge/machine/machine_record.h"

struct Snes;

// A=X=Y=D=DB=PB=0, S=$01FF, P=$34, m=x=e=i=1, other flags 0, counters 0.
void cpu_state_init(CpuState* cpu, uint8_t* wram);
// The machine's own register file into native mode (S=$01FF, PC=0, E=M=X=0,
// D flag 0, I=1). Does nothing without a machine.
void cpu_registers_native_reset();
// CpuState.master += the overclock-scaled n, then the machine runs up to it.
void cpu_clock_advance(Snes* snes, uint64_t n);
// The machine's V line and H position (0, 0 without a machine).
void beam_position_get(uint16_t* v, uint16_t* h);
// Host pointer of (DB << 16 | the little-endian word at WRAM[dp]) + index.
uint8_t* direct_indirect_pointer(uint8_t dp, uint16_t index);

// Packed P from the flag bytes / the flag bytes from a packed P. Unpacking with
// x = 1 clears the high bytes of X and Y.
uint8_t cpu_state_pack_p(const CpuState* cpu);
void cpu_state_unpack_p(CpuState* cpu, uint8_t p);
