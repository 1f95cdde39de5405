// The 65816 register record shared by compiled entries, the paced bus, the
// compiled-entry dispatch and the interpreter bridge (one instance, g_cpu, in
// the machine record).
//
// The first 56 bytes are a stored layout (snapshots carry them as held): do not
// reorder, resize or insert fields before insn_master.
#pragma once
#include <cstddef>
#include <cstdint>

struct CpuState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB;
  // Call kind of the compiled entry being entered: 2 = JSR, 3 = JSL,
  // 0 = dispatch, tail jump or anything else (1 is a legacy value, read as 0).
  uint8_t host_return_valid;
  uint8_t P;  // packed status (n v m x d i z c from bit 7 down); e is not in P
  // One byte per flag, authoritative while code runs.
  uint8_t m, x, e, n, v, z, c, i, d;
  uint8_t open_bus;  // last byte seen on the data bus
  uint8_t* ram;      // 128 KiB work RAM
  uint64_t cycles;       // CPU cycles executed
  uint64_t master;       // the CPU's master clock: the system's time base
  uint64_t insn_master;  // master at the start of the current instruction
};
static_assert(offsetof(CpuState, ram) == 24, "CpuState layout is stored");
static_assert(offsetof(CpuState, insn_master) == 48, "CpuState layout is stored");
static_assert(sizeof(CpuState) == 56, "CpuState prefix is 56 bytes");
constexpr size_t CPU_STATE_PREFIX_BYTES = 56;

// Result codes of compiled entries and of the bridge calls.
constexpr int RESULT_NORMAL = 0;
constexpr int SKIP_MAX = 0x3FFFFFFF;        // 1..SKIP_MAX: SKIP_n, a non-local return
constexpr int YIELD_UNWIND = 0x40000000;    // the frame's deadline was reached

// Call kinds (host_return_valid).
constexpr uint8_t CALL_KIND_NONE = 0;
constexpr uint8_t CALL_KIND_LEGACY = 1;
constexpr uint8_t CALL_KIND_JSR = 2;
constexpr uint8_t CALL_KIND_JSL = 3;
