// The S-DSP, one whole stereo frame per call: voices (BRR decode with the live
// refresh of rewritten blocks, pitch and pitch modulation, Gaussian
// interpolation, envelopes), noise, main volume, echo with its FIR filter, and
// the output ring. A DSP in per-clock mode plays its samples through the
// per-clock model (dsp_per_clock.cpp) instead, each one reported as a coverage
// miss of this model.
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/dsp_fallback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/env_switch.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/shadow_mixer.h"
#include "lumenforge/audio/reference_dsp.h"
#include "lumenforge/base/state_stream.h"

namespace {

void apply_register(Dsp* d, uint8_t address, uint8_t value);

// ---- Options ----
struct DspOptions {
  bool read = false;
  bool global_counter = true;
  int kon_delay = 5;
  int endx_at = 4;
};

// ---- Process-wide counters and records ----
// The execution report's fallback count (dsp_fallback.h).
uint32_t (*s_fallback_note)(const char* what) = nullptr;
constexpr const char* kProvider = "native-sample-mixer";
struct DspCounters {
  bool announced = false;
  uint64_t sample_calls = 0;
  uint64_t reference_clocks = 0;
  uint64_t transitions = 0;
  uint64_t live_refreshes = 0;
  uint64_t silent_refreshes = 0;
};

constexpr int kMaxRecords = 16;

// The first live refreshes (and the first coverage misses), for the statistics report.
struct RefreshLog {
  DspCoverageRecord records[kMaxRecords] = {};
  int count = 0;
};

// Rate firing with the shared counter: a rate of period P fires when
// (counter + offset) mod P is 0. The counter runs 30,719..0 and 30,720 is a
// multiple of every period, so the rates that fire are a function of the
// counter alone: one 32-bit mask (bit = rate index) per counter value.
struct RateTables {
  uint8_t index_of_period[2049];
  uint32_t* fire_mask = nullptr;  // 30,720 entries, built on first use
  RateTables() {
    std::memset(index_of_period, 0, sizeof index_of_period);
    for (int idx = 1; idx < 32; idx++) index_of_period[kDspRateTable[idx]] = uint8_t(idx);
  }
  static int offset_of(int idx) {
    if (idx >= 30) return 0;
    int m = (idx - 1) % 3;
    return m == 0 ? 0 : m == 1 ? 1040 : 536;
  }
  void build() {
    fire_mask = static_cast<uint32_t*>(std::calloc(30720, sizeof(uint32_t)));
    if (!fire_mask) return;
    for (int idx = 1; idx < 32; idx++) {
      int p = kDspRateTable[idx];
      int first = (p - offset_of(idx) % p) % p;  // smallest c with (c + offset) mod p == 0
      for (int c = first; c < 30720; c += p) fire_mask[c] |= 1u << idx;
    }
  }
};

struct DspProcessState {
  DspOptions options;
  DspCounters counters;
  RefreshLog refreshes;
  RefreshLog misses;
  DspFrame history[DSP_HISTORY_FRAMES] = {};  // produced samples, indexed by the statistics' produced count
};
// Options read once, and counters and the sample history that go with the
// process-wide audio statistics.
constinit DspProcessState s_dsp;
// The sample loop's names for them (fixed addresses).
inline constexpr DspCounters& g_dsp_counters = s_dsp.counters;
inline constexpr DspFrame (&g_history)[DSP_HISTORY_FRAMES] = s_dsp.history;

// One table per process: the same for every DSP.
RateTables g_rates;

void first_use() {
  if (g_dsp_counters.announced) return;
  g_dsp_counters.announced = true;
  const char* pc = env_raw("LUMENFORGE_DSP_PER_CLOCK");
  if (pc && *pc) {
    std::fprintf(stderr, "[dsp] LUMENFORGE_DSP_PER_CLOCK is retired; select the named hle or lle build\n");
    std::exit(2);
  }
  std::fprintf(stderr, "[dsp] provider=%s\n", kProvider);
}

const DspOptions& opts() {
  if (!s_dsp.options.read) {
    s_dsp.options.global_counter = env_default_on("LUMENFORGE_DSP_GLOBAL_COUNTER");
    s_dsp.options.kon_delay = env_value_int(env_raw("LUMENFORGE_DSP_KON_DELAY"), 5);
    // A value that is no 32-bit whole number is the default (never one
    // wrapped round). The countdown is one byte: a longer delay is the
    // longest it holds.
    if (s_dsp.options.kon_delay < 0) s_dsp.options.kon_delay = 0;
    if (s_dsp.options.kon_delay > 255) s_dsp.options.kon_delay = 255;
    s_dsp.options.endx_at = env_value_int(env_raw("LUMENFORGE_DSP_ENDX_AT"), 4);
    s_dsp.options.read = true;
  }
  return s_dsp.options;
}

inline int clamp16(int v) {
  if (__builtin_expect(unsigned(v + 32768) > 65535u, 0)) v = (v >> 31) ^ 32767;
  return v;
}

inline uint8_t aram8(const Dsp* d, uint32_t a) { return d->aram[a & 0xFFFF]; }
inline uint16_t aram16(const Dsp* d, uint32_t a) { return uint16_t(aram8(d, a) | aram8(d, a + 1) << 8); }

// Does a rate with this period fire on this sample? fire_mask: the rates
// that fire on this sample with the shared counter (0 with per-voice counters).
inline bool rate_fires(bool global_counter, uint32_t fire_mask, uint16_t* voice_counter, uint16_t period) {
  if (period == 0) return false;
  if (global_counter) return (fire_mask >> g_rates.index_of_period[period]) & 1;
  if (++*voice_counter >= period) {
    *voice_counter = 0;
    return true;
  }
  return false;
}

// BRR decode of samples start..15 of a block into buffer entries 3+start..18.
template <int Filter>
inline void brr_decode_filtered(DspVoice* vc, const uint8_t* block, int start, int range, int p1, int p2) {
  for (int k = start; k < 16; k++) {
    int byte = block[1 + (k >> 1)];
    int nib = (k & 1) ? (byte & 15) : (byte >> 4);
    int n = (nib ^ 8) - 8;
    int s;
    if (range <= 12)
      s = (n * (1 << range)) >> 1;
    else
      s = n < 0 ? -2048 : 0;
    if (Filter == 1) s += p1 - (p1 >> 4);
    if (Filter == 2) s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
    if (Filter == 3) s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
    s = s < -32768 ? -32768 : s > 32767 ? 32767 : s;
    s = int16_t(uint16_t(s << 1)) >> 1;  // 15-bit wrap
    vc->buffer[3 + k] = int16_t(s);
    p2 = p1;
    p1 = s;
  }
}

void brr_decode(DspVoice* vc, const uint8_t* block, int start) {
  int header = block[0];
  int range = header >> 4;
  int filter = (header >> 2) & 3;
  int p1, p2;
  if (start == 0) {
    p1 = vc->history_new;
    p2 = vc->history_old;
  } else {
    p1 = vc->buffer[3 + start - 1];
    p2 = vc->buffer[3 + start - 2];
  }
  switch (filter) {
    case 0: brr_decode_filtered<0>(vc, block, start, range, p1, p2); break;
    case 1: brr_decode_filtered<1>(vc, block, start, range, p1, p2); break;
    case 2: brr_decode_filtered<2>(vc, block, start, range, p1, p2); break;
    default: brr_decode_filtered<3>(vc, block, start, range, p1, p2); break;
  }
  vc->history_new = vc->buffer[18];
  vc->history_old = vc->buffer[17];
}

void block_start(Dsp* d, int v) {
  DspVoice* vc = &d->voices[v];
  vc->buffer[0] = vc->buffer[16];
  vc->buffer[1] = vc->buffer[17];
  vc->buffer[2] = vc->buffer[18];
  const int endx_at = opts().endx_at;
  if (vc->block_flags & 1) {
    vc->next_block = aram16(d, uint32_t(d->dir_base + vc->srcn * 4 + 2));
    if ((vc->block_flags & 3) == 1) {
      vc->env_mode = ENV_RELEASE;
      vc->level = 0;
    }
    if (endx_at < 0) d->registers[0x7C] |= uint8_t(1 << v);
  }
  uint16_t addr = vc->next_block;
  uint8_t* snap = d->block_snapshot[v];
  for (int k = 0; k < 9; k++) snap[k] = aram8(d, uint32_t(addr + k));
  d->snapshot_valid |= uint8_t(1 << v);
  vc->block_flags = snap[0] & 3;
  if (endx_at >= 0 && (snap[0] & 1)) d->pending_endx[v] = 1;
  brr_decode(vc, snap, 0);
  vc->next_block = uint16_t(addr + 9);
}

void print_record(FILE* f, const DspCoverageRecord& r) {
  char oldh[19], newh[19];
  for (int k = 0; k < 9; k++) {
    std::snprintf(oldh + 2 * k, 3, "%02x", r.old_bytes[k]);
    std::snprintf(newh + 2 * k, 3, "%02x", r.new_bytes[k]);
  }
  std::fprintf(f,
               "{\"sample_index\":%llu,\"frame\":%d,\"voice\":%u,\"block\":%u,\"groups_read\":%u,\"mode\":%u,"
               "\"envelope\":%u,\"flags_before\":%u,\"flags_after\":%u,\"old_bytes\":\"%s\",\"new_bytes\":\"%s\"}",
               (unsigned long long)r.sample_index, r.frame, unsigned(r.voice), unsigned(r.block),
               unsigned(r.groups_read), unsigned(r.mode), unsigned(r.envelope), unsigned(r.flags_before),
               unsigned(r.flags_after), oldh, newh);
}

// The sound driver may rewrite a block while it plays: pick the new bytes up
// for the groups not yet read.
__attribute__((noinline)) void live_refresh_changed(Dsp* d, int v);

inline bool block_unchanged(const Dsp* d, int v) {
  uint16_t base = uint16_t(d->voices[v].next_block - 9);
  if (base > 0xFFF7) return false;
  const uint8_t* snap = d->block_snapshot[v];
  uint64_t a, b;
  std::memcpy(&a, d->aram + base, 8);
  std::memcpy(&b, snap, 8);
  return a == b && d->aram[base + 8] == snap[8];
}

inline void live_refresh(Dsp* d, int v) {
  if (!block_unchanged(d, v)) live_refresh_changed(d, v);
}

void live_refresh_changed(Dsp* d, int v) {
  DspVoice* vc = &d->voices[v];
  uint16_t base = uint16_t(vc->next_block - 9);
  uint8_t* snap = d->block_snapshot[v];
  uint8_t cur[9];
  for (int k = 0; k < 9; k++) cur[k] = aram8(d, uint32_t(base + k));
  if (std::memcmp(cur, snap, 9) == 0) return;
  int diff = int(vc->counter) - int(vc->prev_step);
  int grp = (diff >= 0 ? diff / 16384 : -((-diff + 16383) / 16384)) + 3;
  if (grp < 0) grp = 0;
  if (grp > 4) grp = 4;
  // The record is built in the DSP, so that a saved state carries the latest one.
  DspCoverageRecord& rec = d->coverage_record;
  rec = DspCoverageRecord{};
  rec.sample_index = d->sample_index;
  rec.frame = int32_t(apu_frame_number());
  rec.voice = uint8_t(v);
  rec.block = base;
  rec.groups_read = uint8_t(grp);
  rec.mode = vc->env_mode;
  rec.envelope = vc->level;
  rec.flags_before = vc->block_flags;
  rec.flags_after = vc->block_flags;
  std::memcpy(rec.old_bytes, snap, 9);
  std::memcpy(rec.new_bytes, cur, 9);
  bool audible = vc->env_mode != ENV_RELEASE || vc->level != 0;
  if (audible) {
    if (grp < 4) {
      brr_decode(vc, cur, grp * 4);
      uint8_t old_end = vc->block_flags & 1;
      vc->block_flags = cur[0] & 3;
      uint8_t new_end = vc->block_flags & 1;
      if (opts().endx_at >= 0 && old_end != new_end) d->pending_endx[v] = new_end;
    }
    rec.flags_after = vc->block_flags;
    if (!d->suppressed) {
      s_dsp.counters.live_refreshes++;
      if (s_dsp.refreshes.count < kMaxRecords) {
        s_dsp.refreshes.records[s_dsp.refreshes.count++] = rec;
        std::fprintf(stderr, "[dsp] %s ", "live BRR refresh");
        print_record(stderr, rec);
        std::fprintf(stderr, "\n");
      }
    }
  } else if (!d->suppressed) {
    s_dsp.counters.silent_refreshes++;
  }
  std::memcpy(snap, cur, 9);
}

void key_on(Dsp* d, int v) {
  DspVoice* vc = &d->voices[v];
  vc->kon_pending = 0;
  vc->block_flags = 0;
  d->snapshot_valid &= uint8_t(~(1 << v));
  vc->next_block = aram16(d, uint32_t(d->dir_base + vc->srcn * 4));
  // (The decoder's history stays: the first block's filter goes on from the
  // last samples decoded, as the chip's does from the samples it holds.)
  std::memset(vc->buffer, 0, sizeof vc->buffer);
  vc->level = 0;
  vc->env_mode = ENV_ATTACK;
}

// One envelope step in the current mode.
void envelope_step(DspVoice* vc) {
  int level = vc->level;
  if (!vc->gain_governs) {
    switch (vc->env_mode) {
      case ENV_ATTACK:
        level += vc->attack_period == 1 ? 1024 : 32;
        if (level >= 2016) vc->env_mode = ENV_DECAY;
        if (level > 2047) level = 2047;
        break;
      case ENV_DECAY:
      case ENV_SUSTAIN:
        level -= ((level - 1) >> 8) + 1;
        if (level < 0) level = 0;
        if (vc->env_mode == ENV_DECAY && level < vc->sustain_boundary) vc->env_mode = ENV_SUSTAIN;
        break;
      default:
        break;
    }
    vc->level = uint16_t(level);
    return;
  }
  switch (vc->gain_mode) {
    case 0:
      level -= 32;
      if (level < 0) level = 0;
      break;
    case 1:
      level -= ((level - 1) >> 8) + 1;
      if (level < 0) level = 0;
      break;
    case 2:
      level += 32;
      break;
    default:
      level += level < 1536 ? 32 : 8;
      break;
  }
  if (level > 2047) {
    level = 2047;
    if (vc->env_mode == ENV_ATTACK) vc->env_mode = ENV_DECAY;
  }
  if (vc->env_mode == ENV_ATTACK && level >= 2016) vc->env_mode = ENV_DECAY;
  if (vc->env_mode == ENV_DECAY && level < vc->sustain_boundary) vc->env_mode = ENV_SUSTAIN;
  vc->level = uint16_t(level);
}

inline void envelope(bool soft_reset, bool global_counter, uint32_t fire_mask, DspVoice* vc) {
  if (soft_reset) {
    vc->env_mode = ENV_RELEASE;
    vc->level = 0;
    return;
  }
  if (vc->env_mode == ENV_RELEASE) {
    int level = vc->level - 8;
    vc->level = uint16_t(level < 0 ? 0 : level);
    return;
  }
  if (vc->gain_governs && vc->direct_gain) {
    vc->level = vc->direct_level;
    return;
  }
  uint16_t period;
  if (vc->gain_governs)
    period = vc->gain_period;
  else if (vc->env_mode == ENV_ATTACK)
    period = vc->attack_period;
  else if (vc->env_mode == ENV_DECAY)
    period = vc->decay_period;
  else
    period = vc->sustain_period;
  if (rate_fires(global_counter, fire_mask, &vc->rate_counter, period)) envelope_step(vc);
}

// The four interpolation weights for each position f, in sample order.
struct GaussRows {
  int16_t w[256][4];
  GaussRows() {
    for (int f = 0; f < 256; f++) {
      w[f][0] = int16_t(kDspGaussTable[255 - f]);
      w[f][1] = int16_t(kDspGaussTable[511 - f]);
      w[f][2] = int16_t(kDspGaussTable[256 + f]);
      w[f][3] = int16_t(kDspGaussTable[f]);
    }
  }
};
const GaussRows g_gauss;

inline int interpolate(const DspVoice* vc) {
  int i = vc->counter >> 12;
  int f = (vc->counter >> 4) & 0xFF;
  const int16_t* s = &vc->buffer[i];
  const int16_t* g = g_gauss.w[f];
  int out = (g[0] * s[0]) >> 10;
  out += (g[1] * s[1]) >> 10;
  out += (g[2] * s[2]) >> 10;
  out = int16_t(uint16_t(out));
  out += (g[3] * s[3]) >> 10;
  out = clamp16(out);
  return out >> 1;
}

inline void noise_clock(Dsp* d) {
  int n = d->noise & 0x7FFF;
  int fb = (n ^ (n >> 1)) & 1;
  n = (fb << 14) | (n >> 1);
  d->noise = int16_t(uint16_t(n << 1)) >> 1;
}

// The echo filter's history and the echo ring move on by one sample.
inline void echo_ring_advance(Dsp* d, uint8_t fi) {
  d->fir_index = (fi + 1) & 7;
  d->echo_position++;
  if (d->echo_countdown == 1) {
    d->echo_countdown = d->echo_length;
    d->echo_position = 0;
  } else {
    d->echo_countdown--;
  }
}

void echo(Dsp* d, int* mix_l, int* mix_r, int echo_l, int echo_r) {
  uint16_t addr = uint16_t(d->echo_base + d->echo_position * 4);
  int16_t el = int16_t(aram16(d, addr));
  int16_t er = int16_t(aram16(d, uint32_t(addr + 2)));
  uint8_t fi = d->fir_index;
  d->fir_history_left[fi] = int16_t(el >> 1);
  d->fir_history_right[fi] = int16_t(er >> 1);
  int fl = 0, fr = 0;
  uint64_t taps;
  std::memcpy(&taps, d->fir, sizeof taps);
  // All eight coefficients 0: every product and so the filter output is 0.
  if (taps != 0) {
    // Locals: the history stores above may alias the coefficients for the compiler.
    int8_t fir[8];
    int16_t hl[8], hr[8];
    std::memcpy(fir, d->fir, sizeof fir);
    std::memcpy(hl, d->fir_history_left, sizeof hl);
    std::memcpy(hr, d->fir_history_right, sizeof hr);
    for (int k = 0; k < 7; k++) {
      if (fir[k] == 0) continue;  // adds 0
      const int h = (fi + 1 + k) & 7;
      fl += (fir[k] * hl[h]) >> 6;
      fr += (fir[k] * hr[h]) >> 6;
    }
    fl = int16_t(uint16_t(fl));
    fr = int16_t(uint16_t(fr));
    fl += int16_t(uint16_t((fir[7] * hl[fi]) >> 6));
    fr += int16_t(uint16_t((fir[7] * hr[fi]) >> 6));
    fl = clamp16(fl) & ~1;
    fr = clamp16(fr) & ~1;
  }
  *mix_l = clamp16(*mix_l + ((fl * d->echo_volume_left) >> 7));
  *mix_r = clamp16(*mix_r + ((fr * d->echo_volume_right) >> 7));
  if (d->echo_write) {
    int wl = clamp16(echo_l + ((fl * d->echo_feedback) >> 7)) & ~1;
    int wr = clamp16(echo_r + ((fr * d->echo_feedback) >> 7)) & ~1;
    d->aram[addr] = uint8_t(wl);
    d->aram[uint16_t(addr + 1)] = uint8_t(wl >> 8);
    d->aram[uint16_t(addr + 2)] = uint8_t(wr);
    d->aram[uint16_t(addr + 3)] = uint8_t(wr >> 8);
  }
  echo_ring_advance(d, fi);
}

}  // namespace

int dsp_kon_delay() { return opts().kon_delay; }
int dsp_endx_at() { return opts().endx_at; }
bool dsp_global_counter_on() { return opts().global_counter; }

Dsp* dsp_new(uint8_t* aram) {
  Dsp* d = static_cast<Dsp*>(std::calloc(1, sizeof(Dsp)));
  d->aram = aram;
  d->shadow = shadow_mixer_new();
  return d;
}

void dsp_free(Dsp* d) {
  if (!d) return;
  if (d->reference) reference_dsp_detach(d);
  shadow_mixer_free(d->shadow);
  std::free(d);
}

void dsp_reset(Dsp* d) {
  first_use();
  // The shared counter's table is built here rather than at the first sample.
  if (opts().global_counter && !g_rates.fire_mask) g_rates.build();
  d->suppressed = 0;
  d->miss_flagged = 0;
  std::memset(d->registers, 0, sizeof d->registers);
  d->registers[0x7C] = 0xFF;
  std::memset(d->voices, 0, sizeof d->voices);
  // The envelope fields follow the cleared registers: ADSR1 = 0 hands the
  // envelope to GAIN, GAIN = 0 is a direct level of 0, and the ADSR periods are
  // those of rate 0 settings, so a voice that is only given GAIN works.
  for (int v = 0; v < 8; v++) {
    apply_register(d, uint8_t(v << 4 | 5), 0);
    apply_register(d, uint8_t(v << 4 | 6), 0);
    apply_register(d, uint8_t(v << 4 | 7), 0);
  }
  d->dir_base = 0;
  d->kon_koff_phase = 0;
  d->mute = 1;
  d->soft_reset = 1;
  d->main_volume_left = d->main_volume_right = 0;
  d->noise = int16_t(0xC000);
  d->noise_period = d->noise_counter = 0;
  d->echo_write = 0;
  d->echo_volume_left = d->echo_volume_right = d->echo_feedback = 0;
  d->echo_base = 0;
  d->echo_length = 1;
  d->echo_countdown = 1;
  d->echo_position = 0;
  d->fir_index = 0;
  std::memset(d->fir, 0, sizeof d->fir);
  std::memset(d->fir_history_left, 0, sizeof d->fir_history_left);
  std::memset(d->fir_history_right, 0, sizeof d->fir_history_right);
  std::memset(d->ring, 0, sizeof d->ring);
  d->ring_write = d->ring_read = 0;
  std::memset(d->kon_delay, 0, sizeof d->kon_delay);
  d->global_counter = 0;
  std::memset(d->pending_endx, 0, sizeof d->pending_endx);
  std::memset(d->block_snapshot, 0, sizeof d->block_snapshot);
  d->snapshot_valid = 0;
  d->sample_index = 0;
  d->coverage_record = DspCoverageRecord{};
  std::memset(d->transition_record, 0, sizeof d->transition_record);
  // Start values of the per-clock model's own copies: FLG $E0, key-on phase 1, noise $4000.
  dsp_pc_reset(d);
  d->per_clock_mode = 0;
  d->transition_voice = 0;
  if (d->reference) reference_dsp_resync(d);
}

uint8_t dsp_read(Dsp* d, uint8_t address) { return d->registers[address & 0x7F]; }

void dsp_write(Dsp* d, uint8_t address, uint8_t value) {
  address &= 0x7F;
  audio_stats_dsp_write(address, value);
  d->registers[address] = value;
  apply_register(d, address, value);
  if (__builtin_expect(d->reference != nullptr, 0)) reference_dsp_write(d, address, value);
}

void dsp_write_quiet(Dsp* d, uint8_t address, uint8_t value) {
  address &= 0x7F;
  d->registers[address] = value;
  apply_register(d, address, value);
}

namespace {
// The fields a register write derives (the register file already holds the value).
void apply_register(Dsp* d, uint8_t address, uint8_t value) {
  d->standing_known = 0;
  int v = address >> 4;
  DspVoice* vc = &d->voices[v];
  switch (address & 0x0F) {
    case 0x0: vc->vol_left = int8_t(value); return;
    case 0x1: vc->vol_right = int8_t(value); return;
    case 0x2: vc->pitch = uint16_t((vc->pitch & 0x3F00) | value); return;
    case 0x3: vc->pitch = uint16_t(((value & 0x3F) << 8) | (vc->pitch & 0xFF)); return;
    case 0x4: vc->srcn = value; return;
    case 0x5:
      vc->attack_period = kDspRateTable[(value & 15) * 2 + 1];
      vc->decay_period = kDspRateTable[((value >> 4) & 7) * 2 + 16];
      vc->gain_governs = (value & 0x80) == 0;
      return;
    case 0x6:
      vc->sustain_period = kDspRateTable[value & 31];
      vc->sustain_boundary = uint16_t(((value >> 5) + 1) * 256);
      return;
    case 0x7:
      vc->direct_gain = (value & 0x80) == 0;
      if (value & 0x80) {
        vc->gain_mode = (value >> 5) & 3;
        vc->gain_period = kDspRateTable[value & 31];
      } else {
        vc->direct_level = uint16_t((value & 0x7F) << 4);
      }
      return;
    case 0xF: d->fir[v] = int8_t(value); return;
    case 0x8: case 0x9: case 0xA: case 0xB: case 0xE: return;
    default: break;
  }
  // Global registers ($xC, $xD).
  switch (address) {
    case 0x0C: d->main_volume_left = int8_t(value); break;
    case 0x1C: d->main_volume_right = int8_t(value); break;
    case 0x2C: d->echo_volume_left = int8_t(value); break;
    case 0x3C: d->echo_volume_right = int8_t(value); break;
    case 0x0D: d->echo_feedback = int8_t(value); break;
    case 0x4C:
      for (int k = 0; k < 8; k++) d->voices[k].kon_pending = (value >> k) & 1;
      dsp_pc_register_written(d, address, value);
      break;
    case 0x5C:
      for (int k = 0; k < 8; k++) d->voices[k].koff = (value >> k) & 1;
      break;
    case 0x2D:
      for (int k = 1; k < 8; k++) d->voices[k].pmon = (value >> k) & 1;
      d->voices[0].pmon = 0;
      break;
    case 0x3D:
      for (int k = 0; k < 8; k++) d->voices[k].non = (value >> k) & 1;
      break;
    case 0x4D:
      for (int k = 0; k < 8; k++) d->voices[k].eon = (value >> k) & 1;
      break;
    case 0x5D: d->dir_base = uint16_t(value << 8); break;
    case 0x6D: d->echo_base = uint16_t(value << 8); break;
    case 0x7D: d->echo_length = (value & 15) ? uint16_t((value & 15) * 512) : 1; break;
    case 0x6C:
      d->soft_reset = (value >> 7) & 1;
      d->mute = (value >> 6) & 1;
      d->echo_write = (value & 0x20) == 0;
      d->noise_period = kDspRateTable[value & 31];
      dsp_pc_register_written(d, address, value);
      break;
    case 0x7C: d->registers[0x7C] = 0; break;
    default: break;
  }
}
}  // namespace

namespace {

// The shared counter's step at the start of a sample and the rates that fire on it.
inline uint32_t counter_step(Dsp* d, bool global_counter) {
  d->global_counter = d->global_counter - 1 < 0 ? 30719 : d->global_counter - 1;
  uint32_t fire_mask = 0;
  if (global_counter) {
    if (__builtin_expect(!g_rates.fire_mask, 0)) g_rates.build();
    if (g_rates.fire_mask) {
      fire_mask = g_rates.fire_mask[d->global_counter];
    } else {
      for (int idx = 1; idx < 32; idx++)
        if ((d->global_counter + RateTables::offset_of(idx)) % kDspRateTable[idx] == 0) fire_mask |= 1u << idx;
    }
  }
  return fire_mask;
}

// The noise generator's step at the end of a sample.
inline void noise_step(Dsp* d, bool global_counter, uint32_t fire_mask) {
  if (global_counter) {
    if (rate_fires(true, fire_mask, nullptr, d->noise_period)) noise_clock(d);
  } else if (d->noise_period != 0 && ++d->noise_counter >= d->noise_period) {
    d->noise_counter = 0;
    noise_clock(d);
  }
}

// echo() with silent voices and an all-zero filter: the filter gives 0, so
// nothing reaches the mix and the echo writes (when on) write 0; the buffer
// is still read into the filter's history and the position moves on.
inline void echo_silent(Dsp* d) {
  uint16_t addr = uint16_t(d->echo_base + d->echo_position * 4);
  uint8_t fi = d->fir_index;
  d->fir_history_left[fi] = int16_t(int16_t(aram16(d, addr)) >> 1);
  d->fir_history_right[fi] = int16_t(int16_t(aram16(d, uint32_t(addr + 2))) >> 1);
  if (d->echo_write) {
    d->aram[addr] = 0;
    d->aram[uint16_t(addr + 1)] = 0;
    d->aram[uint16_t(addr + 2)] = 0;
    d->aram[uint16_t(addr + 3)] = 0;
  }
  echo_ring_advance(d, fi);
}

// Whether every voice stands as dsp_sample_mix's standing voice does
// (released at level 0, pitch 0, nothing pending) and no shadow or
// reference mix looks at the samples: then a sample only moves the shared
// counter, the echo and the noise, and every voice sets 0.
inline bool all_voices_standing(const Dsp* d) {
  uint64_t delays, endx;
  std::memcpy(&delays, d->kon_delay, 8);
  std::memcpy(&endx, d->pending_endx, 8);
  if (delays | endx | d->snapshot_valid) return false;
  if (d->shadow || d->reference) return false;
  for (int v = 0; v < 8; v++) {
    const DspVoice* vc = &d->voices[v];
    if ((vc->pitch | vc->level | vc->kon_pending) != 0 || vc->env_mode != ENV_RELEASE) return false;
  }
  return true;
}

// Queues a mixed frame (ring, history, statistics), as every sample step ends.
inline void emit_frame(Dsp* d, int mix_l, int mix_r) {
  if (!d->suppressed) {
    uint32_t occ = d->ring_write - d->ring_read;
    bool dropped = occ > DSP_RING_MASK;
    if (!dropped) {
      d->ring[d->ring_write & DSP_RING_MASK] = {int16_t(mix_l), int16_t(mix_r)};
      d->ring_write++;
      occ++;
    }
    g_history[audio_stats_produced() % DSP_HISTORY_FRAMES] = {int16_t(mix_l), int16_t(mix_r)};
    audio_stats_produce(int16_t(mix_l), int16_t(mix_r), dropped, occ);
  }
}

// n silent frames queued as n calls of emit_frame(d, 0, 0) queue them: the
// ring takes what it has room for (nothing drains it meanwhile), the rest is
// dropped, and the history and the statistics get every frame.
inline void emit_silence(Dsp* d, uint64_t n) {
  if (d->suppressed) return;
  const uint32_t occ = d->ring_write - d->ring_read;
  const uint64_t room = occ > DSP_RING_MASK ? 0 : uint64_t(DSP_RING_FRAMES - occ);
  const uint32_t queued = uint32_t(n < room ? n : room);
  for (uint32_t k = 0; k < queued; k++) d->ring[(d->ring_write + k) & DSP_RING_MASK] = {0, 0};
  d->ring_write += queued;
  const uint64_t first = audio_stats_produce_silence(queued, n - queued, occ + queued);
  const uint64_t held = n < DSP_HISTORY_FRAMES ? n : DSP_HISTORY_FRAMES;
  for (uint64_t k = n - held; k < n; k++) g_history[(first + k) % DSP_HISTORY_FRAMES] = {0, 0};
}

// Whether silent_steps takes its short way: the echo off with the delay 0
// (the echo word read at the ring's start, no write), the noise still and
// the shared counter in its range.
inline bool echo_still(const Dsp* d) {
  return !d->echo_write && d->echo_length == 1 && d->echo_countdown == 1 && d->echo_position == 0 &&
         d->noise_period == 0 && d->global_counter >= 0 && d->global_counter < 30720;
}

// silent_steps where echo_still holds: every step reads the same echo word
// into the filter's history and writes nothing else, so what the steps leave
// is that word in the last (up to) eight slots and the counters moved on.
__attribute__((always_inline)) inline void still_steps(Dsp* d, uint64_t n) {
  if (!d->suppressed) d->miss_flagged = 0;
  const uint16_t echo_base = d->echo_base;
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the ARAM's words are read as the host's");
  uint32_t word;  // the echo word: left sample, right sample
  if (echo_base <= 0xFFFC)
    std::memcpy(&word, &d->aram[echo_base], 4);
  else
    word = aram16(d, echo_base) | uint32_t(aram16(d, uint32_t(echo_base + 2))) << 16;
  const int16_t left = int16_t(int16_t(uint16_t(word)) >> 1);
  const int16_t right = int16_t(int16_t(uint16_t(word >> 16)) >> 1);
  const uint8_t fi = d->fir_index;
  const uint64_t slots = n < 8 ? n : 8;
  for (uint64_t k = 0; k < slots; k++) {
    d->fir_history_left[(fi + k) & 7] = left;
    d->fir_history_right[(fi + k) & 7] = right;
  }
  d->fir_index = uint8_t((fi + n) & 7);
  const int32_t counter = d->global_counter;
  d->global_counter = n <= uint64_t(counter) ? int32_t(counter - int32_t(n))
                                             : int32_t((uint64_t(counter) + 30720 - n % 30720) % 30720);
  d->kon_koff_phase = uint8_t(d->kon_koff_phase ^ (n & 1));
  d->sample_index += n;
  g_dsp_counters.sample_calls += n;
  emit_silence(d, n);
}

// The same out of line, where dsp_sample_steps enters first: the catch-ups
// between two CPU instructions make a sample or two at a time and so pay for
// no more than that.
__attribute__((noinline)) void still_steps_only(Dsp* d, uint64_t n) { still_steps(d, n); }

// The steps of standing_steps with an all-zero filter and the shared
// counter's table: every frame is silence. What the steps leave in the
// record is kept in locals over the run (the ARAM stores of the echo writes
// could alias any field) and stored once; only the filter's history, the
// echo writes and the noise are written as they happen, the frames are
// queued together at the end.
__attribute__((always_inline)) inline void silent_steps(Dsp* d, uint64_t n) {
  if (echo_still(d)) {
    still_steps(d, n);
    return;
  }
  if (!d->suppressed) d->miss_flagged = 0;
  const uint16_t echo_base = d->echo_base, echo_length = d->echo_length;
  const bool echo_write = d->echo_write;
  const uint16_t noise_period = d->noise_period;
  const uint32_t noise_bit = noise_period ? 1u << g_rates.index_of_period[noise_period] : 0;
  const uint32_t* fire_mask = g_rates.fire_mask;
  int32_t counter = d->global_counter;
  uint16_t position = d->echo_position, countdown = d->echo_countdown;
  uint8_t fi = d->fir_index;
  for (uint64_t k = 0; k < n; k++) {
    counter = counter - 1 < 0 ? 30719 : counter - 1;
    const uint16_t addr = uint16_t(echo_base + position * 4);
    d->fir_history_left[fi] = int16_t(int16_t(aram16(d, addr)) >> 1);
    d->fir_history_right[fi] = int16_t(int16_t(aram16(d, uint32_t(addr + 2))) >> 1);
    if (echo_write) {
      d->aram[addr] = 0;
      d->aram[uint16_t(addr + 1)] = 0;
      d->aram[uint16_t(addr + 2)] = 0;
      d->aram[uint16_t(addr + 3)] = 0;
    }
    fi = (fi + 1) & 7;
    position++;
    if (countdown == 1) {
      countdown = echo_length;
      position = 0;
    } else {
      countdown--;
    }
    if (fire_mask[counter] & noise_bit) noise_clock(d);
  }
  emit_silence(d, n);
  d->global_counter = counter;
  d->echo_position = position;
  d->echo_countdown = countdown;
  d->fir_index = fi;
  d->kon_koff_phase = uint8_t(d->kon_koff_phase ^ (n & 1));
  d->sample_index += n;
  g_dsp_counters.sample_calls += n;
}

// What standing_known holds: the voices stood at the last step; and the
// filter had no taps then, with the shared counter's table in use (so the
// steps are silent_steps).
constexpr uint8_t kStanding = 1, kSilent = 2;

// n sample steps of a DSP whose voices all stand (all_voices_standing): the
// voices' part of every step is to set their output, pitch step, ENVX and
// OUTX to 0, which the first step does for all; each step then mixes
// silence with the echo.
void standing_steps(Dsp* d, uint64_t n) {
  if (__builtin_expect(!g_dsp_counters.announced, 0)) first_use();
  const bool global_counter = opts().global_counter;
  if (!d->standing_known) {
    for (int v = 0; v < 8; v++) {
      d->voices[v].prev_step = 0;
      d->voices[v].output = 0;
      d->registers[v * 16 + 8] = 0;
      d->registers[v * 16 + 9] = 0;
    }
    d->standing_known = kStanding;
  }
  uint64_t taps;
  std::memcpy(&taps, d->fir, sizeof taps);
  if (taps == 0 && global_counter && g_rates.fire_mask) {
    // Nothing but a register write (or a load) sets a tap.
    d->standing_known = kStanding | kSilent;
    silent_steps(d, n);
    return;
  }
  for (uint64_t k = 0; k < n; k++) {
    if (!d->suppressed) d->miss_flagged = 0;
    d->sample_index++;
    g_dsp_counters.sample_calls++;
    const uint32_t fire_mask = counter_step(d, global_counter);
    int mix_l = 0, mix_r = 0;
    uint64_t taps;
    std::memcpy(&taps, d->fir, sizeof taps);
    if (taps != 0) {
      echo(d, &mix_l, &mix_r, 0, 0);
      if (d->mute) mix_l = mix_r = 0;
    } else {
      echo_silent(d);
    }
    noise_step(d, global_counter, fire_mask);
    d->kon_koff_phase ^= 1;
    emit_frame(d, mix_l, mix_r);
  }
}

}  // namespace

void dsp_sample_mix(Dsp* d, int* out_l, int* out_r) {
  if (__builtin_expect(!g_dsp_counters.announced, 0)) first_use();
  d->standing_known = 0;
  const DspOptions& o = opts();
  if (!d->suppressed) d->miss_flagged = 0;
  d->sample_index++;
  g_dsp_counters.sample_calls++;
  // Locals: the byte stores below may alias any global or field.
  const bool global_counter = o.global_counter;
  const uint32_t fire_mask = counter_step(d, global_counter);
  const int endx_at = o.endx_at;
  const int kon_delay_option = o.kon_delay;
  const bool soft_reset = d->soft_reset;
  const bool kon_phase = d->kon_koff_phase == 1;
  const int noise = d->noise;

  int mix_l = 0, mix_r = 0, echo_l = 0, echo_r = 0;
  int envx[8], outx[8];
  uint8_t touched = 0;  // voices whose ENVX/OUTX this sample sets
#pragma GCC unroll 8
  for (int v = 0; v < 8; v++) {
    DspVoice* vc = &d->voices[v];
    // A released voice at level 0 that does not move (pitch 0: no step, and
    // so no block start) and has nothing pending stays silent: its output,
    // ENVX and OUTX are 0 and it adds nothing to the mixes.
    if (vc->pitch == 0 && vc->level == 0 && vc->env_mode == ENV_RELEASE && !vc->kon_pending && !d->kon_delay[v] &&
        !d->pending_endx[v] && !((d->snapshot_valid >> v) & 1)) {
      vc->prev_step = 0;
      vc->output = 0;
      envx[v] = outx[v] = 0;
      touched |= uint8_t(1 << v);
      continue;
    }
    int out;
    if (d->kon_delay[v]) {
      out = 0;
      vc->output = 0;
      vc->level = 0;
      vc->prev_step = 0;
      if (--d->kon_delay[v] == 0) {
        vc->counter = 0;
        block_start(d, v);
      }
    } else {
      uint32_t step = vc->pitch;
      if (v > 0 && vc->pmon) {
        int64_t m = (int64_t((d->voices[v - 1].output >> 4) + 1024) * int64_t(step)) >> 10;
        if (m < 0) m = 0;
        step = uint32_t(m > 0x3FFF ? 0x3FFF : m);
      }
      uint32_t nc = uint32_t(vc->counter) + step;
      if (d->snapshot_valid & (1 << v)) live_refresh(d, v);
      vc->prev_step = uint16_t(step);
      if (nc > 0xFFFF) block_start(d, v);
      vc->counter = uint16_t(nc);
      if (d->pending_endx[v] && int((vc->counter >> 12) & 15) >= endx_at) {
        d->pending_endx[v] = 0;
        d->registers[0x7C] |= uint8_t(1 << v);
      }
      // A released voice at 8 or below that no key-on takes over ends the
      // sample at level 0, which makes its product 0 whatever it reads.
      const bool fades_out = vc->env_mode == ENV_RELEASE && vc->level <= 8 && !(kon_phase && !vc->koff && vc->kon_pending);
      int sample = fades_out ? 0 : vc->non ? noise : interpolate(vc);
      bool delayed = false;
      if (kon_phase) {
        if (vc->koff) {
          vc->env_mode = ENV_RELEASE;
        } else if (vc->kon_pending) {
          key_on(d, v);
          // Without a delay the voice goes on from its counter: its first
          // block starts when the counter next passes a block, and ENDX
          // keeps what it held.
          if (kon_delay_option > 0) {
            d->kon_delay[v] = uint8_t(kon_delay_option);
            d->registers[0x7C] &= uint8_t(~(1 << v));
            d->pending_endx[v] = 0;
            vc->output = 0;
            delayed = true;
          }
        }
      }
      if (!delayed) {
        envelope(soft_reset, global_counter, fire_mask, vc);
        int level = vc->level;
        int prod = level * sample;
        out = prod >> 11;
        vc->output = int16_t(out);
        envx[v] = level >> 4;
        outx[v] = prod >> 18;
        touched |= uint8_t(1 << v);
      } else {
        out = 0;
      }
    }
    int l = (out * vc->vol_left) >> 6;
    int r = (out * vc->vol_right) >> 6;
    if (vc->eon) {
      echo_l = clamp16(echo_l + l);
      echo_r = clamp16(echo_r + r);
    }
    mix_l = clamp16(mix_l + l);
    mix_r = clamp16(mix_r + r);
  }
  for (int v = 0; v < 8; v++) {
    if (touched & (1 << v)) {
      d->registers[v * 16 + 8] = uint8_t(envx[v]);
      d->registers[v * 16 + 9] = uint8_t(outx[v]);
    }
  }
  mix_l = clamp16((mix_l * d->main_volume_left) >> 7);
  mix_r = clamp16((mix_r * d->main_volume_right) >> 7);
  if (d->shadow) {
    int16_t sl, sr;
    shadow_mixer_sample(d->shadow, d, int16_t(mix_l), int16_t(mix_r), &sl, &sr);
    mix_l = sl;
    mix_r = sr;
  }
  echo(d, &mix_l, &mix_r, echo_l, echo_r);
  if (d->mute) mix_l = mix_r = 0;

  noise_step(d, o.global_counter, fire_mask);

  d->kon_koff_phase ^= 1;
  *out_l = mix_l;
  *out_r = mix_r;
}

namespace {
// The start of a sample of the per-clock model: a pending switch first copies
// the sample model's state across; then the sample is reported as a coverage
// miss of the sample model and counted.
void per_clock_begin(Dsp* d) {
  if (__builtin_expect(!g_dsp_counters.announced, 0)) first_use();
  d->standing_known = 0;
  if (d->per_clock_mode & 0x80) {
    dsp_pc_switch(d);
    static_assert(sizeof d->transition_record >= sizeof d->coverage_record, "the transition keeps the record");
    std::memset(d->transition_record, 0, sizeof d->transition_record);
    std::memcpy(d->transition_record, &d->coverage_record, sizeof d->coverage_record);
    d->per_clock_mode = uint8_t(d->per_clock_mode & 0x7F);
    if (!d->per_clock_mode) d->per_clock_mode = 1;
    s_dsp.counters.transitions++;
  }
  if (!d->suppressed) {
    d->miss_flagged = 1;
    if (s_fallback_note) s_fallback_note("dsp.native_coverage_miss");
    DspCoverageRecord& rec = d->coverage_record;
    rec = DspCoverageRecord{};
    const int v = d->transition_voice & 7;
    uint16_t block = 0, level = 0;
    uint8_t mode = 0;
    dsp_pc_voice_view(d, v, &block, &mode, &level);
    rec.sample_index = d->sample_index;
    rec.frame = int32_t(apu_frame_number());
    rec.voice = uint8_t(v);
    rec.block = block;
    rec.mode = mode;
    rec.envelope = level;
    for (int k = 0; k < 9; k++) rec.old_bytes[k] = rec.new_bytes[k] = aram8(d, uint32_t(block + k));
    if (s_dsp.misses.count < kMaxRecords) s_dsp.misses.records[s_dsp.misses.count++] = rec;
  }
  d->sample_index++;
  g_dsp_counters.sample_calls++;
  d->global_counter = d->global_counter - 1 < 0 ? 30719 : d->global_counter - 1;
}

// The end of a sample of the per-clock model: its frame is queued.
void per_clock_end(Dsp* d, int left, int right) {
  d->kon_koff_phase ^= 1;
  emit_frame(d, left, right);
}

// One whole sample of the per-clock model: its 32 steps at once.
__attribute__((noinline)) void per_clock_step(Dsp* d) {
  per_clock_begin(d);
  s_dsp.counters.reference_clocks += 32;
  int left, right;
  dsp_pc_sample(d, &left, &right);
  per_clock_end(d, left, right);
}
}  // namespace

void dsp_clock(Dsp* d, uint32_t step) {
  step &= 31;
  if (step == 0) per_clock_begin(d);
  s_dsp.counters.reference_clocks++;
  int left, right;
  dsp_pc_clock(d, int(step), &left, &right);
  if (step == 31) per_clock_end(d, left, right);
}

// The whole mix of every step.
void dsp_sample_step_full(Dsp* d) {
  if (__builtin_expect(d->per_clock_mode != 0, 0)) {
    per_clock_step(d);
    return;
  }
  int mix_l, mix_r;
  dsp_sample_mix(d, &mix_l, &mix_r);
  if (__builtin_expect(d->reference != nullptr, 0)) reference_dsp_sample(d, &mix_l, &mix_r);
  emit_frame(d, mix_l, mix_r);
}

namespace {
// The voices stand when they stood at the last step and nothing has written
// a register since (nothing in a standing step moves them), else when every
// one is checked to.
inline bool voices_stand(const Dsp* d) {
  return (d->standing_known && !d->shadow && !d->reference) || all_voices_standing(d);
}

// The voices stood at the last step, silently, and nothing has changed since.
inline bool silent_known(const Dsp* d) {
  return d->standing_known == (kStanding | kSilent) && !d->shadow && !d->reference;
}
}  // namespace

void dsp_sample_step(Dsp* d) {
  if (__builtin_expect(d->per_clock_mode != 0, 0)) {
    per_clock_step(d);
    return;
  }
  if (silent_known(d)) {
    silent_steps(d, 1);
    return;
  }
  if (voices_stand(d)) {
    standing_steps(d, 1);
    return;
  }
  dsp_sample_step_full(d);
}

namespace {
__attribute__((noinline)) void sample_steps(Dsp* d, uint64_t n) {
  if (n > 0 && silent_known(d)) {
    silent_steps(d, n);
    return;
  }
  // Standing voices stay standing: nothing in a step keys them on or moves them.
  for (; n > 0; n--) {
    if (voices_stand(d)) {
      standing_steps(d, n);
      return;
    }
    dsp_sample_step_full(d);
  }
}
}  // namespace

void dsp_sample_steps(Dsp* d, uint64_t n) {
  if (__builtin_expect(d->per_clock_mode != 0, 0)) {
    for (; n > 0; n--) per_clock_step(d);
    return;
  }
  if (n > 0 && silent_known(d) && echo_still(d)) {
    still_steps_only(d, n);
    return;
  }
  sample_steps(d, n);
}

void dsp_set_suppressed(Dsp* d, bool flag) { d->suppressed = flag ? 1 : 0; }

// ---- State chunk ----
void dsp_transfer_state(Dsp* d, StateStream* st) {
  uint8_t zero[8] = {0};
  state_transfer(st, d->registers, 128);
  state_transfer(st, d->voices, sizeof d->voices);
  state_transfer(st, &d->dir_base, 2);
  state_transfer(st, &d->kon_koff_phase, 1);
  state_transfer(st, &d->mute, 1);
  state_transfer(st, &d->soft_reset, 1);
  state_transfer(st, &d->main_volume_left, 1);
  state_transfer(st, &d->main_volume_right, 1);
  state_transfer(st, zero, 1);
  state_transfer(st, &d->noise, 2);
  state_transfer(st, &d->noise_period, 2);
  state_transfer(st, &d->noise_counter, 2);
  state_transfer(st, &d->echo_write, 1);
  state_transfer(st, &d->echo_volume_left, 1);
  state_transfer(st, &d->echo_volume_right, 1);
  state_transfer(st, &d->echo_feedback, 1);
  state_transfer(st, &d->echo_base, 2);
  state_transfer(st, &d->echo_length, 2);
  state_transfer(st, &d->echo_countdown, 2);
  state_transfer(st, &d->echo_position, 2);
  state_transfer(st, &d->fir_index, 1);
  state_transfer(st, d->fir, 8);
  std::memset(zero, 0, sizeof zero);
  state_transfer(st, zero, 1);
  state_transfer(st, d->fir_history_left, 16);
  state_transfer(st, d->fir_history_right, 16);
  state_transfer(st, d->ring, sizeof d->ring);
  state_transfer(st, &d->ring_write, 4);
  state_transfer(st, &d->ring_read, 4);
  std::memset(zero, 0, sizeof zero);
  state_transfer(st, zero, 4);
  state_transfer(st, d->kon_delay, 8);
  state_transfer(st, &d->global_counter, 4);
  state_transfer(st, d->pending_endx, 8);
  state_transfer(st, d->per_clock_state, 588);
  state_transfer(st, d->block_snapshot, 72);
  state_transfer(st, &d->snapshot_valid, 1);
  state_transfer(st, &d->per_clock_mode, 1);
  state_transfer(st, &d->transition_voice, 1);
  std::memset(zero, 0, sizeof zero);
  state_transfer(st, zero, 5);
  state_transfer(st, &d->sample_index, 8);
  state_transfer(st, &d->coverage_record, sizeof d->coverage_record);
  if (state_stream_loading(st)) {
    d->standing_known = 0;
    // Fields derived from the stored values are kept consistent with them.
    d->fir_index &= 7;
    // A period comes from the rate table; any other value (a damaged state)
    // becomes the rate that never fires.
    auto rate_period = [](uint16_t* period) {
      if (*period > 2048 || (*period != 0 && g_rates.index_of_period[*period] == 0)) *period = 0;
    };
    rate_period(&d->noise_period);
    for (int v = 0; v < 8; v++) {
      DspVoice* vc = &d->voices[v];
      rate_period(&vc->attack_period);
      rate_period(&vc->decay_period);
      rate_period(&vc->sustain_period);
      rate_period(&vc->gain_period);
      vc->pitch &= 0x3FFF;
      if (vc->env_mode != ENV_ATTACK && vc->env_mode != ENV_DECAY && vc->env_mode != ENV_SUSTAIN)
        vc->env_mode = ENV_RELEASE;
      if (vc->level > 2047) vc->level = 2047;
    }
    if (d->ring_write - d->ring_read > DSP_RING_FRAMES) d->ring_read = d->ring_write - DSP_RING_FRAMES;
    if (d->echo_length == 0) d->echo_length = 1;
    if (d->echo_countdown == 0) d->echo_countdown = 1;
    if (d->global_counter < 0 || d->global_counter > 30719) d->global_counter = 0;
  }
}

// ---- Ring ----
uint32_t dsp_ring_available(const Dsp* d) { return d->ring_write - d->ring_read; }

void dsp_ring_peek(const Dsp* d, uint32_t offset, int16_t* left, int16_t* right) {
  const DspFrame& f = d->ring[(d->ring_read + offset) & DSP_RING_MASK];
  *left = f.left;
  *right = f.right;
}

void dsp_ring_consume(Dsp* d, uint32_t n) {
  uint32_t avail = d->ring_write - d->ring_read;
  if (n > avail) n = avail;
  if (n == 0) return;
  d->ring_read += n;
  audio_stats_consume(n, d->ring_write - d->ring_read);
}

uint32_t dsp_ring_drop(Dsp* d, uint32_t keep) {
  uint32_t avail = d->ring_write - d->ring_read;
  if (avail <= keep) return 0;
  uint32_t n = avail - keep;
  d->ring_read += n;
  return n;
}

uint32_t dsp_ring_write_index(const Dsp* d) { return d->ring_write; }

void dsp_ring_set_write_index(Dsp* d, uint32_t index) {
  d->ring_write = int32_t(index - d->ring_read) < 0 ? d->ring_read : index;
}

void dsp_ring_capture(const Dsp* d, DspRingBlock* block) {
  if (!d || !block) return;
  std::memcpy(block->frames, d->ring, sizeof d->ring);
  block->write_index = d->ring_write;
  block->read_index = d->ring_read;
}

void dsp_ring_restore(Dsp* d, const DspRingBlock* block) {
  if (!d || !block) return;
  std::memcpy(d->ring, block->frames, sizeof d->ring);
  d->ring_write = block->write_index;
  d->ring_read = block->read_index;
  if (d->ring_write - d->ring_read > DSP_RING_FRAMES) d->ring_read = d->ring_write - DSP_RING_FRAMES;
}

uint32_t dsp_ring_read(Dsp* d, int16_t* out, uint32_t n) {
  uint32_t avail = dsp_ring_available(d);
  if (n > avail) n = avail;
  for (uint32_t k = 0; k < n; k++) dsp_ring_peek(d, k, &out[2 * k], &out[2 * k + 1]);
  dsp_ring_consume(d, n);
  return n;
}

// ---- History ----
bool dsp_history_holds(uint64_t index) {
  uint64_t produced = audio_stats_produced();
  return index < produced && produced - index <= DSP_HISTORY_FRAMES;
}

uint32_t dsp_history_read(uint64_t from, uint32_t n, int16_t* out) {
  if (n == 0) return 0;
  if (!dsp_history_holds(from) || !dsp_history_holds(from + n - 1)) return 0;
  for (uint32_t k = 0; k < n; k++) {
    const DspFrame& f = g_history[(from + k) % DSP_HISTORY_FRAMES];
    out[2 * k] = f.left;
    out[2 * k + 1] = f.right;
  }
  return n;
}

void dsp_history_clear() { std::memset(g_history, 0, sizeof g_history); }

// ---- Report ----
uint64_t dsp_reference_clock_count() { return s_dsp.counters.reference_clocks; }
uint64_t dsp_sample_call_count() { return g_dsp_counters.sample_calls; }
uint64_t dsp_live_refresh_count() { return s_dsp.counters.live_refreshes; }
uint64_t dsp_silent_refresh_count() { return s_dsp.counters.silent_refreshes; }
void dsp_refresh_records_clear() {
  s_dsp.refreshes.count = 0;
  s_dsp.counters.live_refreshes = 0;
  s_dsp.counters.silent_refreshes = 0;
  s_dsp.counters.transitions = 0;
  s_dsp.misses.count = 0;
}

// The fallback count native_coverage_miss is the number of switches to the
// per-clock model (the "transitions"), told twice.
void dsp_services_report(FILE* f, uint64_t reference_clocks) {
  if (!f) return;
  std::fprintf(f,
               "{\"lumenforge_audio_services\":{\"provider\":\"%s\",\"sample_calls\":%llu,\"reference_clocks\":%llu,"
               "\"transitions\":%llu,\"fallbacks\":{\"native_coverage_miss\":%llu},\"silent_brr_refreshes\":%llu,"
               "\"live_brr_refreshes\":%llu,\"live_brr_records\":[",
               kProvider, (unsigned long long)g_dsp_counters.sample_calls, (unsigned long long)reference_clocks,
               (unsigned long long)s_dsp.counters.transitions, (unsigned long long)s_dsp.counters.transitions,
               (unsigned long long)s_dsp.counters.silent_refreshes, (unsigned long long)s_dsp.counters.live_refreshes);
  for (int k = 0; k < s_dsp.refreshes.count; k++) {
    if (k) std::fputc(',', f);
    print_record(f, s_dsp.refreshes.records[k]);
  }
  std::fprintf(f, "],\"miss_records\":[");
  for (int k = 0; k < s_dsp.misses.count; k++) {
    if (k) std::fputc(',', f);
    print_record(f, s_dsp.misses.records[k]);
  }
  std::fprintf(f, "]}}\n");
}

void dsp_set_fallback_note(uint32_t (*note)(const char* what)) { s_fallback_note = note; }
