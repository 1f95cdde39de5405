// The machine snapshot: what the runtime keeps beside the hardware's chunks
// (the CPU record, the machine clock, the APU port-event queue and frame
// timing, the interpreter bridge's block, a PPU register snapshot, frame
// counters, MEMSEL, HDMA bookkeeping, the refresh charge) as one fixed
// 18,608-byte record "RBRS" version 8. Also the audio ring's write position.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

constexpr uint32_t MACHINE_SNAPSHOT_MAGIC = 0x53524252u;  // "RBRS"
constexpr uint32_t MACHINE_SNAPSHOT_VERSION = 8;
constexpr uint32_t MACHINE_SNAPSHOT_OLD_VERSION = 6;
constexpr size_t MACHINE_SNAPSHOT_BYTES = 18608;
constexpr size_t MACHINE_SNAPSHOT_OLD_BYTES = 18576;

// Offsets inside the record.
enum : size_t {
  MS_CPU = 8,
  MS_APU_QUEUE = 64,
  MS_MASTER = 16504,
  MS_APU_PORT_ACCESSES = 16512,
  MS_APU_PORT_AT_SETTLE = 16520,
  MS_MASTER_AT_SETTLE = 16528,
  MS_FRAME_START = 16536,
  MS_IO_ACCESSES = 16544,
  MS_FRAME = 16552,
  MS_IN_FRAME = 16556,
  MS_BRIDGE = 16560,
  MS_MEMSEL = 17584,
  MS_HDMAEN = 17585,
  MS_INTERP_RUNNING = 17586,
  MS_REFRESH_PENDING = 17592,
  MS_REFRESH_LAST = 17600,
  MS_HDMA_PENDING = 17608,
  MS_PPU = 17616,
  MS_APU_TIMING = 18576,
};

struct MachineSnapshot {
  uint8_t bytes[MACHINE_SNAPSHOT_BYTES];
};

void machine_snapshot_capture(MachineSnapshot* record);
void machine_snapshot_restore(const MachineSnapshot* record);
// Stream form: 32-bit length 18,608, the record, then 8 bytes of the CX4's and
// of the DSP-1's last synchronised clock when the cartridge has them.
bool machine_snapshot_write(StateStream* stream);
// Reads a record and keeps it pending; true when it is valid.
bool machine_snapshot_read(StateStream* stream);
void machine_snapshot_apply_pending();
void machine_snapshot_discard_pending();
bool machine_snapshot_pending();
bool machine_snapshot_validate(const uint8_t* data, size_t length);
size_t machine_snapshot_stored_size();

// How far a record's APU clock may lie from the CPU's frame time, in APU cycles
// either way (about a second of sound time: a running machine keeps the two
// within a frame's share).
constexpr uint64_t MACHINE_SNAPSHOT_APU_CLOCK_SLACK = 1048576;
// True when the APU clock of the pending record lies within that slack of where
// the frame timing puts the CPU (with the frame share scaled, also of where the
// record's scaled frame base puts it), so that catching the APU up stays
// bounded (true with nothing pending).
bool machine_snapshot_pending_clock_plausible();
// How far the machine's clock (the beam's) and the CPU's instruction start in a
// record may lie from the CPU's master clock, in master clocks (16 frames of
// 357,368: a running machine keeps the beam within a catch-up of the CPU).
constexpr uint64_t MACHINE_SNAPSHOT_MASTER_CLOCK_SLACK = 16 * 357368;
// True when the pending record's machine clock lies within that slack of its
// CPU master clock either way and its instruction start not further ahead of
// it, so that neither side runs for long towards the other (true with nothing
// pending).
bool machine_snapshot_pending_master_plausible();
// The name of the cartridge's chip whose clock, as the load left it, lies
// further than the same slack from the pending record's CPU clock (a chip
// catches up from its clock to the CPU's, a running machine brings the two
// together at every frame end); null when none does or nothing is pending.
const char* machine_snapshot_pending_chip_clock_outside();

// The S-DSP output ring's write index (0 without a machine) and setting it
// (kept at or above the read index). Both take the machine mutex.
uint32_t machine_audio_write_pos();
void machine_audio_set_write_pos(uint32_t index);
