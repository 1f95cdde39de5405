// The S-DSP: eight voices playing BRR-compressed samples from audio RAM with
// pitch, Gaussian interpolation, ADSR or GAIN envelopes, noise and pitch
// modulation, a stereo echo with an 8-tap FIR filter and master volume. This
// model computes one whole stereo output frame per call ("native-sample-mixer")
// and queues it in the 8,192-frame output ring that the host audio path drains;
// a DSP in per-clock mode plays through the per-clock model (dsp_per_clock.cpp).
#pragma once
#include <cstdint>
#include <cstdio>

struct StateStream;
struct ShadowMixer;
struct ReferenceDsp;

constexpr uint32_t DSP_RING_FRAMES = 8192;
constexpr uint32_t DSP_RING_MASK = DSP_RING_FRAMES - 1;
constexpr size_t DSP_STATE_CHUNK_SIZE = 34416;

enum DspEnvelopeMode : uint8_t { ENV_ATTACK = 0, ENV_DECAY = 1, ENV_SUSTAIN = 2, ENV_RELEASE = 4 };

// One voice, 88 bytes, laid out as it is stored.
struct DspVoice {
  uint16_t pitch;          // 14 bits
  uint16_t counter;        // bits 12-15 sample in block, 4-11 interpolation position
  uint16_t prev_step;      // pitch step of the previous sample
  uint8_t pmon;
  uint8_t pad0;
  int16_t buffer[19];      // 0-2: last three samples of the previous block, 3-18: current block
  uint8_t srcn;
  uint8_t pad1;
  uint16_t next_block;     // address of the next BRR block
  uint8_t block_flags;     // end (bit 0) and loop (bit 1) of the current block
  uint8_t pad2;
  int16_t history_new, history_old;  // BRR decoder history
  uint8_t non;
  uint8_t pad3;
  uint16_t attack_period, decay_period, sustain_period, gain_period;
  uint16_t rate_counter;   // per-voice counter (global counter off)
  uint8_t env_mode;        // DspEnvelopeMode
  uint8_t pad4;
  uint16_t sustain_boundary;  // (SL + 1) * 256
  uint8_t gain_governs;    // ADSR1 bit 7 clear
  uint8_t gain_mode;       // GAIN bits 5-6
  uint8_t direct_gain;     // GAIN bit 7 clear
  uint8_t pad5;
  uint16_t direct_level;   // (GAIN & $7F) << 4
  uint16_t level;          // envelope 0..2047
  uint8_t kon_pending;
  uint8_t koff;
  int16_t output;          // after the envelope
  int8_t vol_left, vol_right;
  uint8_t eon;
  uint8_t pad6;
};
static_assert(sizeof(DspVoice) == 88, "voice record is 88 bytes");

struct DspFrame {
  int16_t left, right;
};

// A live refresh of a rewritten block (or a coverage miss of the per-clock
// model), 40 bytes as stored in the state chunk: the DSP builds the latest one
// here, and the exit report keeps copies of the first ones.
struct DspCoverageRecord {
  uint64_t sample_index;
  int32_t frame;
  uint16_t block;          // ARAM address of the block
  uint16_t envelope;       // envelope level
  uint8_t voice;
  uint8_t groups_read;     // groups of four samples already read (0-4)
  uint8_t mode;            // envelope mode
  uint8_t flags_before, flags_after;  // the block's end and loop flags
  uint8_t old_bytes[9], new_bytes[9];
  uint8_t pad;
};
static_assert(sizeof(DspCoverageRecord) == 40, "coverage record is 40 bytes");

struct Dsp {
  uint8_t* aram;
  uint8_t suppressed;
  uint8_t miss_flagged;
  uint8_t transition_record[48];
  ShadowMixer* shadow;
  ReferenceDsp* reference;
  uint8_t kon_delay[8];
  int32_t global_counter;
  uint8_t pending_endx[8];
  uint8_t per_clock_state[588];  // the per-clock model's own state (dsp_per_clock.cpp)
  uint8_t block_snapshot[8][9];
  uint8_t snapshot_valid;
  uint8_t per_clock_mode;    // above 0: samples play through the per-clock model; bit 7: switch to it first
  uint8_t transition_voice;  // the voice a switch is for (named in the coverage-miss records)
  uint64_t sample_index;
  DspCoverageRecord coverage_record;  // the latest refresh or miss record
  uint8_t registers[128];
  DspVoice voices[8];
  uint16_t dir_base;
  uint8_t kon_koff_phase;
  uint8_t mute;
  uint8_t soft_reset;
  int8_t main_volume_left, main_volume_right;
  int16_t noise;
  uint16_t noise_period;
  uint16_t noise_counter;
  uint8_t echo_write;
  int8_t echo_volume_left, echo_volume_right, echo_feedback;
  uint16_t echo_base;
  uint16_t echo_length;
  uint16_t echo_countdown;
  uint16_t echo_position;
  uint8_t fir_index;
  int8_t fir[8];
  int16_t fir_history_left[8], fir_history_right[8];
  DspFrame ring[DSP_RING_FRAMES];
  uint32_t ring_write, ring_read;
  // Not state: every voice stood at the last sample step, which set their
  // outputs, pitch steps, ENVX and OUTX to 0, and no register was written
  // (nor a state loaded) since (bit 0); and that step was a silent one, no
  // filter tap set (bit 1).
  uint8_t standing_known;
};

// Ring image for snapshots: 32,768 bytes of frames plus both indices.
struct DspRingBlock {
  DspFrame frames[DSP_RING_FRAMES];
  uint32_t write_index, read_index;
};

Dsp* dsp_new(uint8_t* aram);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
uint8_t dsp_read(Dsp* dsp, uint8_t address);
void dsp_write(Dsp* dsp, uint8_t address, uint8_t value);
void dsp_sample_step(Dsp* dsp);
// n calls of dsp_sample_step.
void dsp_sample_steps(Dsp* dsp, uint64_t n);
// One clock of the per-clock model: step 0-31 of the sample (step 0 starts
// it, as dsp_sample_step does; step 31 queues its frame). The APU clocks a
// DSP in per-clock mode with it once a cycle; 32 clocks make the sample that
// dsp_sample_step makes at once.
void dsp_clock(Dsp* dsp, uint32_t step);
// dsp_sample_step through the whole mix even where every voice stands (the
// judge of the standing voices' short way).
void dsp_sample_step_full(Dsp* dsp);
// The sample step without the output: the frame it mixes (ring, history and
// statistics untouched).
void dsp_sample_mix(Dsp* dsp, int* left, int* right);
// A register write without the statistics or the reference image.
void dsp_write_quiet(Dsp* dsp, uint8_t address, uint8_t value);
void dsp_transfer_state(Dsp* dsp, StateStream* stream);
void dsp_set_suppressed(Dsp* dsp, bool flag);

// ---- Output ring ----
uint32_t dsp_ring_available(const Dsp* dsp);
void dsp_ring_peek(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right);
void dsp_ring_consume(Dsp* dsp, uint32_t n);
uint32_t dsp_ring_drop(Dsp* dsp, uint32_t keep);
uint32_t dsp_ring_write_index(const Dsp* dsp);
void dsp_ring_set_write_index(Dsp* dsp, uint32_t index);
void dsp_ring_capture(const Dsp* dsp, DspRingBlock* block);
void dsp_ring_restore(Dsp* dsp, const DspRingBlock* block);
uint32_t dsp_ring_read(Dsp* dsp, int16_t* out, uint32_t n);  // copies and consumes up to n frames

// ---- Produced-sample history (for the DSP capture) ----
// Every produced frame (queued or dropped, not while suppressed) is kept here,
// indexed by the produced-sample count of the audio statistics.
constexpr uint32_t DSP_HISTORY_FRAMES = 131072;
// Copies frames [from, from + n) of the produced sequence; returns the number
// copied (0 when the span is no longer or not yet held).
uint32_t dsp_history_read(uint64_t from, uint32_t n, int16_t* out);
bool dsp_history_holds(uint64_t index);
void dsp_history_clear();

// ---- Per-clock model (dsp_per_clock.cpp) ----
// The chip's 32-step pipeline run one step per APU cycle (voices staged three
// steps apart, the echo and the shared work at the end of the sample), with
// its own voice, echo and noise state in per_clock_state. A DSP whose
// per_clock_mode is above 0 plays through it; a pending switch (bit 7) first
// copies the sample model's state across.
// Resets the per-clock block: all zero but its FLG copy ($E0), its key-on
// phase (1) and its noise ($4000).
void dsp_pc_reset(Dsp* dsp);
// Copies the sample model's voices, echo, noise and counter into the block.
void dsp_pc_switch(Dsp* dsp);
// Runs the 32 steps of one output sample; *left, *right: the frame.
void dsp_pc_sample(Dsp* dsp, int* left, int* right);
// Runs step 0-31 of a sample; *left, *right: the sample's frame as far as it
// is made (complete from step 27 on).
void dsp_pc_clock(Dsp* dsp, int step, int* left, int* right);
// What a register write does to the block beyond the register file (KON
// and FLG are latched there).
void dsp_pc_register_written(Dsp* dsp, uint8_t address, uint8_t value);
// The block's voice v: the ARAM address of the block it decodes, its
// envelope mode and level (for the coverage-miss records).
void dsp_pc_voice_view(const Dsp* dsp, int v, uint16_t* block, uint8_t* mode, uint16_t* level);

// ---- Exit report ----
void dsp_services_report(FILE* file, uint64_t reference_clocks);
uint64_t dsp_reference_clock_count();
uint64_t dsp_sample_call_count();
uint64_t dsp_live_refresh_count();
uint64_t dsp_silent_refresh_count();
// Forgets the report's records and counts of live refreshes, coverage misses and
// switches to the per-clock model (tests).
void dsp_refresh_records_clear();

// Options (read once).
int dsp_kon_delay();
int dsp_endx_at();
bool dsp_global_counter_on();

extern const uint16_t kDspGaussTable[512];
extern const uint16_t kDspRateTable[32];
