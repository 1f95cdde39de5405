// A fast path for the CPU's upload of an SPC700 program through the boot ROM's
// port protocol: the block stream is copied straight into audio RAM and the
// SPC700 is started at the stream's entry, without running the byte-by-byte
// handshake.
//
// The stream is addressed by the 24-bit pointer at direct page D, D+1, D+2 of
// work RAM (as the guest's upload routine takes it) and is a list of blocks
// {16-bit length, 16-bit audio RAM address, data}; a zero length ends it, its
// address being the entry point.
#pragma once
#include <cstdint>

struct CpuState;

constexpr int SPC_UPLOAD_MAX_BLOCKS = 513;

// set_registers: leave the CPU registers as the guest's upload routine leaves
// them (A low byte 0, X = Y = 0, Z set, N clear).
// wait_ready: when the boot ROM is not mapped (a driver of the guest's that
// speaks the same protocol is running), wait for its ready signal before the
// copy and run the start handshake after it; without it the port latches are
// cleared instead.
// The steps in order: the queued port writes drained, the ready signal waited
// for, the blocks copied as they are read, the start. A wait that times out is
// reported and the upload goes on; a stream without an end marker within 513
// blocks (or one that runs past the end of the ROM) is reported after the blocks
// read from it are copied, and nothing is started.
// Returns false when the stream had no end marker or a wait for the APU timed
// out.
bool spc_upload_fast(CpuState* cpu, bool set_registers, bool wait_ready);

// The three forms of the guest's upload routine.
bool spc_upload_fast_handshake(CpuState* cpu);  // registers set, waits for ready
bool spc_upload_fast_no_wait(CpuState* cpu);    // registers set, no waiting
bool spc_upload_fast_data_only(CpuState* cpu);  // neither
