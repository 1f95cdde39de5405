// The DSP-1 (uPD77C25) on its two host ports: the data register DR and the
// status register SR. Commands are served by the high-level command set; the
// record also carries the chip's low-level core, which runs only while the
// high-level flag is clear (never in this build).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/coproc/dsp1_hle.h"

struct StateStream;

struct Dsp1HostEvent {
  uint64_t master;
  uint8_t byte;
  uint8_t write;   // 1 write, 0 read
  uint8_t status;  // RQM << 7 | DRS << 4 | DRC << 2
  uint8_t phase;
  uint8_t command;
  uint8_t input_index;
  uint8_t output_index;
};

struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

// The high-level host protocol and its busy model.
struct Dsp1Hle {
  Dsp1ProjectionState projection;
  int16_t params[7];
  int16_t results[4];
  uint8_t phase;  // 0 command, 1 parameters, 2 results, 3 stopped
  uint8_t command;
  uint8_t param_words;
  uint8_t result_words;
  uint8_t input_index;
  uint8_t output_index;
  uint8_t wrote_during_results;
  uint8_t stopped_command;
  uint32_t busy;  // DSP cycles
  int16_t saved_params[7];  // of the last command 0x02
  uint64_t last_access;
  uint8_t last_access_valid;
};

struct Dsp1TimingTrace {
  uint64_t start;
  uint8_t command;
  uint16_t stage;
  uint16_t inputs[7];
  uint8_t input_count;
};

struct Dsp1 {
  uint32_t program[2048];  // 24-bit words
  uint16_t data_rom[1024];
  uint16_t ram[256];
  uint16_t stack[16];
  uint16_t pc, rp, dp;
  uint8_t sp;
  uint16_t si, so, k, l, m, n, a, b, tr, trb, dr;
  // Status flags.
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siack, soack, spare;
  Dsp1Flags fa, fb;
  uint32_t firmware_loaded;
  uint32_t high_level;
  uint32_t firmware_missing_count;
  uint32_t run_guard;
  uint64_t last_sync;
  uint32_t clock_remainder;  // in 1/21,477,272 of a DSP cycle
  int64_t cycle_balance;
  uint64_t cycles_executed;
  uint64_t read_count;
  uint64_t write_count;
  uint64_t command_count[256];
  Dsp1TimingTrace trace;
  Dsp1HostEvent events[32];
  uint64_t event_count;
  Dsp1Hle hle;
};

constexpr size_t DSP1_STATE_BYTES = 716;
constexpr uint32_t DSP1_CLOCK_HZ = 7600000;
constexpr uint32_t DSP1_MASTER_HZ = 21477272;

Dsp1* dsp1_new();
int dsp1_configure(Dsp1* dsp, int firmware);
void dsp1_reset(Dsp1* dsp);
void dsp1_free(Dsp1* dsp);
void dsp1_run_to(Dsp1* dsp, uint64_t master_cycle);
uint8_t dsp1_read(Dsp1* dsp, int select);
void dsp1_write(Dsp1* dsp, int select, uint8_t value);
void dsp1_transfer_state(Dsp1* dsp, StateStream* stream);
void dsp1_transfer_clock(Dsp1* dsp, StateStream* stream);

// The 16-bit status word.
uint16_t dsp1_status_word(const Dsp1* dsp);
// Prints the host event ring, oldest first.
void dsp1_dump_host_events(const Dsp1* dsp);

const char* dsp1_implementation_name(const Dsp1* dsp);
uint32_t dsp1_firmware_loaded(const Dsp1* dsp);
uint32_t dsp1_is_hle(const Dsp1* dsp);
bool dsp1_is_stopped(const Dsp1* dsp);
uint8_t dsp1_stopped_command(const Dsp1* dsp);
uint64_t dsp1_cycles_executed(const Dsp1* dsp);
uint64_t dsp1_read_count(const Dsp1* dsp);
uint64_t dsp1_write_count(const Dsp1* dsp);
uint64_t dsp1_command_count(const Dsp1* dsp, uint8_t byte);
uint8_t dsp1_ram_read_byte(const Dsp1* dsp, uint16_t address);
void dsp1_ram_write_byte(Dsp1* dsp, uint16_t address, uint8_t value);

// The high-level core between commands: ready for the next command byte.
void dsp1_hle_await_command(Dsp1* dsp);

// Low-level core (dsp1_core.cpp).
void dsp1_core_execute(Dsp1* dsp);          // one instruction
void dsp1_core_run(Dsp1* dsp);              // runs the owed cycle balance
void dsp1_load_destination(Dsp1* dsp, unsigned destination, uint16_t value);
void dsp1_set_status_word(Dsp1* dsp, uint16_t value);
bool dsp1_timing_trace_enabled();
void dsp1_timing_step(Dsp1* dsp);
// Low-level host protocol on DR.
uint8_t dsp1_core_host_read(Dsp1* dsp);
void dsp1_core_host_write(Dsp1* dsp, uint8_t value);
// Puts program and data words in for tests of the core (no loader exists).
void dsp1_core_poke_program(Dsp1* dsp, uint16_t address, uint32_t word);
void dsp1_core_poke_data_rom(Dsp1* dsp, uint16_t address, uint16_t word);
// Marks the core as holding a program (test hook beside the pokes).
void dsp1_core_mark_loaded(Dsp1* dsp, bool loaded);
