// The audio processing unit: an SPC700 with 64 KB of audio RAM, the 64-byte
// IPL boot ROM, three timers, the four CPU<->APU port latch pairs and the S-DSP
// behind the $F2/$F3 address/data pair. The APU has no thread of its own; the
// guest's thread catches it up (under the machine mutex) whenever the CPU side
// touches a port or finishes a frame.
//
// One APU cycle is one SPC700 clock: one stereo sample every 32 cycles, so the
// nominal 32,040 Hz output is 1,025,280 cycles per second and a guest frame is
// 17,088 cycles (534 samples).
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct Dsp;
struct StateStream;
struct Apu;

constexpr uint32_t APU_ARAM_SIZE = 65536;
constexpr uint32_t APU_CYCLES_PER_FRAME = 17088;
constexpr uint32_t APU_CYCLES_PER_SAMPLE = 32;
constexpr uint32_t APU_PORT_QUEUE_SIZE = 1024;
constexpr size_t APU_STATE_CHUNK_SIZE = 100018;  // including the S-DSP chunk

// ---- Port event queue: CPU writes waiting for their APU cycle ----
struct PortEvent {
  uint64_t timestamp;  // APU cycle at which the write lands
  uint8_t port;        // 0-3
  uint8_t value;
};
struct PortEventQueue {
  PortEvent entries[APU_PORT_QUEUE_SIZE];
  uint32_t read_index;  // free-running; slot = index % 1024
  uint32_t write_index;
};

// A port wait: a loop of one instruction that reads a CPU port ($F4-$F7) and
// sets flags (CMP dp,#imm; MOV A/X/Y,dp; CMP A/X/Y,dp) and a branch back to
// it that the port's present value takes. While the port keeps its value
// every pass reads it, sets the same registers and flags and writes nothing.
struct SpcPortWait {
  uint32_t period;      // cycles of one pass
  uint32_t until_pass;  // cycles until the next pass starts
  int port;             // the port read
  uint16_t head;        // the loop's first address (its read)
  uint8_t read_op, read_len, read_cycles, branch_op;
};
// The processor core's record (Spc700, below), as a copy.
struct SpcRecordCopy {
  uint8_t bytes[40];
};
// The last port wait found and what it was found from (not machine state).
struct SpcPortWaitMemo {
  SpcPortWait wait;
  uint64_t regs, flags;  // the SPC700 record's register and flag bytes
  uint8_t valid;
  uint8_t ipl_enabled;
  uint8_t port_value;
  uint8_t bytes[8];  // the loop: read (2 or 3 bytes), branch (2); the rest 0
  // Where the last pass over this wait left the SPC700 (parked = 1): its
  // record, the cycles its instruction still owed and how far into a pass
  // it was (1 to period cycles).
  uint8_t parked;
  uint8_t parked_cycles_left;
  uint32_t parked_at;
  SpcRecordCopy parked_record;
};

struct ApuTimer {
  uint8_t stage;    // cycles left until the next timer step
  uint8_t counter;  // internal up-counter compared with target
  uint8_t target;   // 0 counts as 256
  uint8_t output;   // 4-bit output counter ($FD-$FF)
  uint8_t enabled;
};

// The processor core (40 bytes).
struct Spc700 {
  Apu* apu;
  uint8_t a, x, y, sp;
  uint16_t pc;
  uint8_t c, z, v, n, i, h, p, b;  // PSW flags, one byte each
  uint8_t halted;
  uint8_t cycles;       // cycles of the current instruction
  uint8_t bus_count;    // bus accesses so far in the instruction
  uint8_t spare;
  uint16_t insn_pc;     // address of the current instruction
  uint8_t opcode;
  uint8_t port_index;   // access index of the last port access
  // Probe state (side-effect-free look-ahead of the next instruction).
  uint8_t probe;
  int8_t probe_read_index;  // latest port-read access index, -1 = none
  uint8_t probe_write_count;
  uint8_t probe_write_pos[4];
  uint8_t probe_write_pos_count;
};
static_assert(sizeof(Spc700) == 40 && sizeof(SpcRecordCopy) == sizeof(Spc700), "Spc700 is a 40-byte record");

struct Apu {
  Spc700* spc;
  Dsp* dsp;
  uint8_t aram[APU_ARAM_SIZE];
  uint8_t ipl_enabled;
  uint8_t dsp_address;
  uint32_t sample_phase;
  uint8_t in_ports[4];   // CPU -> APU, read by the SPC700 at $F4-$F7
  uint8_t aux_ram[2];    // $F8, $F9
  uint8_t out_ports[4];  // APU -> CPU, read by the CPU at $2140-$2143
  ApuTimer timers[3];
  uint8_t cycles_left;   // cycles still owed by the instruction in progress
  PortEventQueue port_queue;
  uint64_t cycle_counter;  // APU cycles since reset
  int64_t cpu_base, apu_base;
  uint64_t last_cpu_time;
  uint64_t latest_event_time;
  uint8_t bases_valid;
  uint8_t catching_up;
  uint8_t stopped;
  uint64_t catch_up_target;
  uint8_t lag[4];  // cycles already advanced inside the instruction: timers 0-2, per-clock DSP
  uint64_t timer_time;  // APU cycle up to which the timers are exact (see apu_timers_sync)
  // Not part of the hardware: a flat 64 KB bus with no I/O, IPL or timers
  // (instruction-level reference tests run the core on it).
  uint8_t flat_bus;
  SpcPortWaitMemo wait_memo;
};

// ---- Lifetime and state ----
Apu* apu_new();
void apu_free(Apu* apu);
void apu_reset(Apu* apu);
// One code path for saving and loading (APU_STATE_CHUNK_SIZE bytes).
void apu_transfer_state(Apu* apu, StateStream* stream);

// ---- Running ----
void apu_tick(Apu* apu);                    // one cycle
void apu_run(Apu* apu, uint64_t n);         // up to n cycles, batched
void apu_run_cycles(Apu* apu, uint64_t n);  // same as apu_run
// apu_run outside a catch-up, up to n cycles, stopping in front of the first
// instruction that would read or write a CPU port ($F4-$F7; before anything
// of its cycle, the sample due then included): until then nothing the CPU
// reads of the ports can change. It stops in front of SLEEP and STOP too.
// Answers the cycles run; runs nothing while the core is halted, a CPU write
// is queued, a catch-up runs or a log is on.
uint64_t apu_run_to_port_access(Apu* apu, uint64_t n);
// The timers are brought forward on demand; this makes timers[] exact as of
// cycle_counter (call before inspecting them from outside).
void apu_timers_sync(Apu* apu);

// ---- The SPC700's address space ----
uint8_t apu_spc_read(Apu* apu, uint16_t address);
void apu_spc_write(Apu* apu, uint16_t address, uint8_t value);

// ---- Ports ----
void apu_set_input_port(Apu* apu, int port, uint8_t value);  // at once
inline uint8_t apu_output_port(const Apu* apu, int port) { return apu->out_ports[port & 3]; }
void apu_apply_due_port_events(Apu* apu);
void apu_clear_port_queue(Apu* apu);

// ---- Core ----
int spc700_step(Spc700* spc);                // executes one instruction, returns its cycles
// The record of a step that runs no instruction (a halted core's idle cycle):
// no cycles, no bus accesses.
inline void spc700_idle(Spc700* s) {
  s->cycles = 0;
  s->bus_count = 0;
  s->port_index = 0;
}
int spc700_probe_port_access(Spc700* spc);   // cycle offset of the next instruction's last port access, or -1
uint8_t spc700_pack_psw(const Spc700* spc);
void spc700_unpack_psw(Spc700* spc, uint8_t psw);
const char* apu_core_name();  // "NATIVE"

// ---- IPL handshake helpers ----
bool apu_ipl_wait_ready(Apu* apu, int port, uint8_t value, uint32_t budget);
bool apu_ipl_start(Apu* apu, uint16_t address, uint32_t budget);

// ---- Hardware tables ----
extern const uint8_t kSpcIplRom[64];
extern const uint8_t kSpcCycles[256];  // not-taken counts; a taken branch adds 2

// ---- Options (read once) ----
bool apu_spc_access_cycles();  // LUMENFORGE_SPC_ACCESS_CYCLES, on by default
int apu_spc_read_bias();       // LUMENFORGE_SPC_READ_BIAS
int apu_spc_write_bias();      // LUMENFORGE_SPC_WRITE_BIAS
bool apu_port_log_enabled();   // LUMENFORGE_PORT_LOG on (set, not beginning with "0"), both sides

// =====================================================================
// The APU side of CPU-APU clocking (the CPU side is machine/apu_clock.h)
// =====================================================================

// Frame number used for the frame position and the diagnostics (the frame
// run's counter; apu_frame_begin sets it too).
void apu_set_frame_number(uint32_t frame);
uint32_t apu_frame_number();
// Queue and catch-up (machine mutex held).
bool apu_queue_port_write(Apu* apu, int port, uint8_t value, uint64_t cpu_time);
bool apu_queue_port_write_at(Apu* apu, int port, uint8_t value, uint64_t apu_time);
bool apu_catch_up_chunk(Apu* apu, uint64_t cpu_time, uint64_t budget);
// When a catch-up to cpu_time has nothing to run and no write to apply (no
// timing bases yet, or the APU at or past the mapped time), leaves what
// apu_catch_up_chunk would and answers true; else changes nothing.
bool apu_catch_up_settled(Apu* apu, uint64_t cpu_time);
bool apu_drain_port_queue(Apu* apu, uint64_t budget);
uint32_t apu_port_queue_pending(const Apu* apu);

// Snapshot block of the port queue and the timing bases.
struct ApuQueueSnapshot {
  uint8_t entries[APU_PORT_QUEUE_SIZE * 16];
  uint32_t read_index, write_index;
  uint64_t cycle_counter;
  int64_t cpu_base, apu_base;
  uint64_t last_cpu_time, latest_event_time;
  uint8_t bases_valid;
};
void apu_queue_capture(const Apu* apu, ApuQueueSnapshot* block);
void apu_queue_restore(Apu* apu, const ApuQueueSnapshot* block);
