// The S-DSP's per-clock model. Each output sample is 32 steps; in each step
// up to three voices advance one stage of their nine (the voices' stages
// three steps apart), and steps 22-30 hold the echo and the work shared by
// all voices (modulation, noise and echo enables, the key-on phase, the rate
// counter and the noise). Voice 0's third stage is spread over steps 22, 25
// and 30 and its fourth falls on step 31, so its samples reach the mix one
// sample later than the other voices'.
//
// Samples are held as the chip holds them, doubled to 16 bits, in a
// 12-sample ring of three groups of four; a new group is decoded when the
// interpolation position passes the oldest one.
#include <cstddef>
#include <cstring>

#include "lumenforge/audio/dsp.h"

namespace {

constexpr int kCounterRange = 30720;

struct PcVoice {
  int16_t ring[12];     // the last three decoded groups (16-bit samples)
  uint16_t position;    // interpolation position: bits 12-14 sample in the window, 4-11 fraction
  uint16_t block;       // ARAM address of the BRR block being decoded
  uint8_t ring_pos;     // slot of the oldest group: the next one decoded goes there
  uint8_t byte_offset;  // offset in the block of the next data byte pair (1, 3, 5, 7)
  uint8_t kon_delay;    // key-on countdown (5 after the key-on phase)
  uint8_t env_mode;     // DspEnvelopeMode
  int16_t level;        // envelope 0..2047
  int16_t raw_level;    // the last computed level before clamping
  uint8_t envx_out;     // level >> 4 of the last stage 3
  uint8_t pad[3];
};
static_assert(sizeof(PcVoice) == 40, "per-clock voice is 40 bytes");

// The per-clock block. Bytes 0, 1 and 2-3 hold its FLG copy, its key-on phase
// and its noise, the three values a reset leaves non-zero.
struct PcState {
  uint8_t flg;
  uint8_t key_phase;    // 1 on the samples whose shared step acts on KON and KOFF
  int16_t noise;        // 15-bit shift register
  uint8_t kon, new_kon, koff;
  uint8_t echo_enabled;  // the FLG copy as the echo's write stage read it
  uint16_t counter;      // shared rate counter, 30,719 down to 0
  uint16_t echo_offset;  // byte offset in the echo buffer
  uint16_t echo_length;  // bytes
  uint16_t dir_addr;     // directory entry address of the voice in stage 2
  uint16_t next_block;   // start or loop address read in stage 2
  uint16_t pitch;
  int16_t output;        // the last voice's output after its envelope
  uint16_t echo_ptr;
  int16_t mix[2];        // voice sum of this sample
  int16_t echo_sum[2];   // echo-enabled voice sum, then the feedback written back
  int16_t echo_in[2];    // the filtered echo
  int16_t main_left;     // left output, held a step to leave with the right
  int16_t history[8][2];  // echo samples read (halved)
  uint8_t history_pos;
  uint8_t dir, esa, srcn, adsr1, header, data, looped, pmon, non, eon;
  uint8_t endx_next, envx_next, outx_next;
  int16_t frame[2];  // the sample's output frame from step 27 until the sample ends
  PcVoice voice[8];
};
static_assert(sizeof(PcState) <= sizeof(Dsp::per_clock_state), "the per-clock block fits its 588 bytes");
static_assert(offsetof(PcState, flg) == 0 && offsetof(PcState, key_phase) == 1 && offsetof(PcState, noise) == 2,
              "reset values at bytes 0-3");

inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// A rate fires when (counter + offset) is a multiple of its period; rate 0 never.
inline bool fires(const PcState& s, int rate) {
  if (rate <= 0 || rate > 31) return false;
  const int m = (rate - 1) % 3;
  const unsigned offset = rate >= 30 ? 0 : m == 0 ? 0 : m == 1 ? 1040 : 536;
  return (unsigned(s.counter) + offset) % kDspRateTable[rate] == 0;
}

struct Pc {
  Dsp* d;
  PcState s;
  uint8_t reg(int a) const { return d->registers[a & 0x7F]; }
  uint8_t vreg(int v, int r) const { return d->registers[(v << 4) | r]; }
  uint8_t ram(uint32_t a) const { return d->aram[a & 0xFFFF]; }
  uint16_t ram16(uint32_t a) const { return uint16_t(ram(a) | ram(a + 1) << 8); }

  // ---- Voices ----

  void decode_group(PcVoice& v, uint8_t header, uint8_t hi, uint8_t lo) {
    int nybbles = hi << 8 | lo;
    const int shift = header >> 4, filter = (header >> 2) & 3;
    int pos = v.ring_pos;
    for (int k = 0; k < 4; k++, pos++) {
      int smp = int16_t(uint16_t(nybbles)) >> 12;
      nybbles = (nybbles << 4) & 0xFFFF;
      if (shift <= 12)
        smp = (smp << shift) >> 1;
      else
        smp &= ~0x7FF;
      const int p1 = v.ring[(pos + 11) % 12];
      const int p2 = v.ring[(pos + 10) % 12] >> 1;
      switch (filter) {
        case 1: smp += (p1 >> 1) + ((-p1) >> 5); break;
        case 2: smp += p1 - p2 + (p2 >> 4) + ((p1 * -3) >> 6); break;
        case 3: smp += p1 - p2 + ((p1 * -13) >> 7) + ((p2 * 3) >> 4); break;
        default: break;
      }
      v.ring[pos % 12] = int16_t(clamp16(smp) * 2);
    }
    v.ring_pos = uint8_t((v.ring_pos + 4) % 12);
  }

  int interpolate(const PcVoice& v) const {
    const int f = (v.position >> 4) & 0xFF;
    const int base = v.ring_pos + (v.position >> 12);
    const int s0 = v.ring[base % 12], s1 = v.ring[(base + 1) % 12], s2 = v.ring[(base + 2) % 12],
              s3 = v.ring[(base + 3) % 12];
    int out = (kDspGaussTable[255 - f] * s0) >> 11;
    out += (kDspGaussTable[511 - f] * s1) >> 11;
    out += (kDspGaussTable[256 + f] * s2) >> 11;
    out = int16_t(out);
    out += (kDspGaussTable[f] * s3) >> 11;
    return clamp16(out) & ~1;
  }

  void envelope(int vi) {
    PcVoice& v = s.voice[vi];
    int level = v.level;
    if (v.env_mode == ENV_RELEASE) {
      level -= 8;
      v.level = int16_t(level < 0 ? 0 : level);
      return;
    }
    int rate;
    int data = vreg(vi, 6);
    if (s.adsr1 & 0x80) {
      if (v.env_mode >= ENV_DECAY) {
        level--;
        level -= level >> 8;
        rate = data & 0x1F;
        if (v.env_mode == ENV_DECAY) rate = ((s.adsr1 >> 3) & 0x0E) + 0x10;
      } else {
        rate = (s.adsr1 & 0x0F) * 2 + 1;
        level += rate < 31 ? 0x20 : 0x400;
      }
    } else {
      data = vreg(vi, 7);
      const int mode = data >> 5;
      if (mode < 4) {
        level = data * 0x10;
        rate = 31;
      } else {
        rate = data & 0x1F;
        if (mode == 4) {
          level -= 0x20;
        } else if (mode < 6) {
          level--;
          level -= level >> 8;
        } else {
          level += 0x20;
          if (mode > 6 && unsigned(v.raw_level) >= 0x600) level += 0x8 - 0x20;
        }
      }
    }
    if ((level >> 8) == (data >> 5) && v.env_mode == ENV_DECAY) v.env_mode = ENV_SUSTAIN;
    v.raw_level = int16_t(level);
    if (unsigned(level) > 0x7FF) {
      level = level < 0 ? 0 : 0x7FF;
      if (v.env_mode == ENV_ATTACK) v.env_mode = ENV_DECAY;
    }
    if (fires(s, rate)) v.level = int16_t(level);
  }

  void out(int vi, int ch) {
    const int amp = (s.output * int8_t(vreg(vi, ch))) >> 7;
    s.mix[ch] = int16_t(clamp16(s.mix[ch] + amp));
    if ((s.eon >> vi) & 1) s.echo_sum[ch] = int16_t(clamp16(s.echo_sum[ch] + amp));
  }

  void v1(int vi) {
    // The directory address of the voice whose source number the last stage 1 read.
    s.dir_addr = uint16_t(s.dir * 0x100 + s.srcn * 4);
    s.srcn = vreg(vi, 4);
  }
  void v2(int vi) {
    uint16_t entry = s.dir_addr;
    if (!s.voice[vi].kon_delay) entry = uint16_t(entry + 2);
    s.next_block = ram16(entry);
    s.adsr1 = vreg(vi, 5);
    s.pitch = vreg(vi, 2);
  }
  void v3a(int vi) { s.pitch = uint16_t(s.pitch + ((vreg(vi, 3) & 0x3F) << 8)); }
  void v3b(int vi) {
    PcVoice& v = s.voice[vi];
    s.data = ram(uint32_t(v.block) + v.byte_offset);
    s.header = ram(v.block);
  }
  void v3c(int vi) {
    PcVoice& v = s.voice[vi];
    const uint8_t bit = uint8_t(1 << vi);
    if (s.pmon & bit) s.pitch = uint16_t(s.pitch + (((s.output >> 5) * s.pitch) >> 10));
    if (v.kon_delay) {
      if (v.kon_delay == 5) {
        v.block = s.next_block;
        v.byte_offset = 1;
        v.ring_pos = 0;
        s.header = 0;
      }
      v.level = 0;
      v.raw_level = 0;
      v.position = 0;
      if (--v.kon_delay & 3) v.position = 0x4000;
      s.pitch = 0;
    }
    int sample = interpolate(v);
    if (s.non & bit) sample = int16_t(s.noise * 2);
    s.output = int16_t(((sample * v.level) >> 11) & ~1);
    v.envx_out = uint8_t(v.level >> 4);
    if ((s.flg & 0x80) || (s.header & 3) == 1) {
      v.env_mode = ENV_RELEASE;
      v.level = 0;
    }
    if (s.key_phase) {
      if (s.koff & bit) v.env_mode = ENV_RELEASE;
      if (s.kon & bit) {
        v.kon_delay = 5;
        v.env_mode = ENV_ATTACK;
      }
    }
    if (!v.kon_delay) envelope(vi);
  }
  void v3(int vi) {
    v3a(vi);
    v3b(vi);
    v3c(vi);
  }
  void v4(int vi) {
    PcVoice& v = s.voice[vi];
    s.looped = 0;
    if (v.position >= 0x4000) {
      decode_group(v, s.header, s.data, ram(uint32_t(v.block) + v.byte_offset + 1));
      v.byte_offset = uint8_t(v.byte_offset + 2);
      if (v.byte_offset >= 9) {
        v.block = uint16_t(v.block + 9);
        if (s.header & 1) {
          v.block = s.next_block;
          s.looped = uint8_t(1 << vi);
        }
        v.byte_offset = 1;
      }
    }
    int p = (v.position & 0x3FFF) + s.pitch;
    v.position = uint16_t(p > 0x7FFF ? 0x7FFF : p);
    out(vi, 0);
  }
  void v5(int vi) {
    out(vi, 1);
    s.endx_next = uint8_t(reg(0x7C) | s.looped);
    if (s.voice[vi].kon_delay == 5) s.endx_next = uint8_t(s.endx_next & ~(1 << vi));
  }
  void v6(int) { s.outx_next = uint8_t(s.output >> 8); }
  void v7(int vi) {
    d->registers[0x7C] = s.endx_next;
    s.envx_next = s.voice[vi].envx_out;
  }
  void v8(int vi) { d->registers[(vi << 4) | 9] = s.outx_next; }
  void v9(int vi) { d->registers[(vi << 4) | 8] = s.envx_next; }

  // ---- Echo ----

  int tap(int k, int ch) const { return (s.history[(s.history_pos + k + 1) & 7][ch] * int8_t(reg(0x0F + k * 0x10))) >> 6; }
  void echo_read(int ch) { s.history[s.history_pos][ch] = int16_t(int16_t(ram16(uint32_t(s.echo_ptr) + 2 * ch)) >> 1); }
  int echo_output(int ch) const {
    const int main = int16_t((s.mix[ch] * int8_t(reg(0x0C + ch * 0x10))) >> 7);
    const int echo = int16_t((s.echo_in[ch] * int8_t(reg(0x2C + ch * 0x10))) >> 7);
    return clamp16(main + echo);
  }
  void echo_write(int ch) {
    if (!(s.echo_enabled & 0x20)) {
      const uint16_t a = uint16_t(s.echo_ptr + 2 * ch);
      d->aram[a] = uint8_t(s.echo_sum[ch]);
      d->aram[uint16_t(a + 1)] = uint8_t(uint16_t(s.echo_sum[ch]) >> 8);
    }
    s.echo_sum[ch] = 0;
  }
  void e22() {
    s.history_pos = uint8_t((s.history_pos + 1) & 7);
    s.echo_ptr = uint16_t((s.esa << 8) + s.echo_offset);
    echo_read(0);
    s.echo_in[0] = int16_t(tap(0, 0));
    s.echo_in[1] = int16_t(tap(0, 1));
  }
  void e23() {
    s.echo_in[0] = int16_t(s.echo_in[0] + tap(1, 0) + tap(2, 0));
    s.echo_in[1] = int16_t(s.echo_in[1] + tap(1, 1) + tap(2, 1));
    echo_read(1);
  }
  void e24() {
    s.echo_in[0] = int16_t(s.echo_in[0] + tap(3, 0) + tap(4, 0) + tap(5, 0));
    s.echo_in[1] = int16_t(s.echo_in[1] + tap(3, 1) + tap(4, 1) + tap(5, 1));
  }
  void e25() {
    for (int ch = 0; ch < 2; ch++) {
      int v = int16_t(s.echo_in[ch] + tap(6, ch));
      v += int16_t(tap(7, ch));
      s.echo_in[ch] = int16_t(clamp16(v) & ~1);
    }
  }
  void e26() {
    s.main_left = int16_t(echo_output(0));
    for (int ch = 0; ch < 2; ch++) {
      const int v = s.echo_sum[ch] + int16_t((s.echo_in[ch] * int8_t(reg(0x0D))) >> 7);
      s.echo_sum[ch] = int16_t(clamp16(v) & ~1);
    }
  }
  void e27(int* left, int* right) {
    int l = s.main_left, r = echo_output(1);
    s.mix[0] = s.mix[1] = 0;
    if (s.flg & 0x40) l = r = 0;
    *left = l;
    *right = r;
  }
  void e28() { s.echo_enabled = s.flg; }
  void e29() {
    s.esa = reg(0x6D);
    if (!s.echo_offset) s.echo_length = uint16_t((reg(0x7D) & 0x0F) * 0x800);
    s.echo_offset = uint16_t(s.echo_offset + 4);
    if (s.echo_offset >= s.echo_length) s.echo_offset = 0;
    echo_write(0);
    s.echo_enabled = s.flg;
  }
  void e30() { echo_write(1); }

  // ---- Shared steps ----

  void m27() { s.pmon = reg(0x2D) & 0xFE; }
  void m28() {
    s.non = reg(0x3D);
    s.eon = reg(0x4D);
    s.dir = reg(0x5D);
  }
  void m29() {
    s.key_phase ^= 1;
    if (s.key_phase) s.new_kon = uint8_t(s.new_kon & ~s.kon);
  }
  void m30() {
    if (s.key_phase) {
      s.kon = s.new_kon;
      s.koff = reg(0x5C);
    }
    s.counter = uint16_t(s.counter == 0 ? kCounterRange - 1 : s.counter - 1);
    if (fires(s, s.flg & 0x1F)) {
      const int feedback = (s.noise << 13) ^ (s.noise << 14);
      s.noise = int16_t((feedback & 0x4000) ^ (s.noise >> 1));
    }
  }

  void step(int n, int* left, int* right) {
    switch (n) {
      case 0: v5(0), v2(1); break;
      case 1: v6(0), v3(1); break;
      case 2: v7(0), v4(1), v1(3); break;
      case 3: v8(0), v5(1), v2(2); break;
      case 4: v9(0), v6(1), v3(2); break;
      case 5: v7(1), v4(2), v1(4); break;
      case 6: v8(1), v5(2), v2(3); break;
      case 7: v9(1), v6(2), v3(3); break;
      case 8: v7(2), v4(3), v1(5); break;
      case 9: v8(2), v5(3), v2(4); break;
      case 10: v9(2), v6(3), v3(4); break;
      case 11: v7(3), v4(4), v1(6); break;
      case 12: v8(3), v5(4), v2(5); break;
      case 13: v9(3), v6(4), v3(5); break;
      case 14: v7(4), v4(5), v1(7); break;
      case 15: v8(4), v5(5), v2(6); break;
      case 16: v9(4), v6(5), v3(6); break;
      case 17: v1(0), v7(5), v4(6); break;
      case 18: v8(5), v5(6), v2(7); break;
      case 19: v9(5), v6(6), v3(7); break;
      case 20: v1(1), v7(6), v4(7); break;
      case 21: v8(6), v5(7), v2(0); break;
      case 22: v3a(0), v9(6), v6(7), e22(); break;
      case 23: v7(7), e23(); break;
      case 24: v8(7), e24(); break;
      case 25: v3b(0), v9(7), e25(); break;
      case 26: e26(); break;
      case 27: m27(), e27(left, right); break;
      case 28: m28(), e28(); break;
      case 29: m29(), e29(); break;
      case 30: m30(), v3c(0), e30(); break;
      case 31: v4(0), v1(2); break;
      default: break;
    }
  }
};

inline void load(Pc* pc, Dsp* d) {
  pc->d = d;
  std::memcpy(&pc->s, d->per_clock_state, sizeof pc->s);
}
inline void store(const Pc& pc) { std::memcpy(pc.d->per_clock_state, &pc.s, sizeof pc.s); }

}  // namespace

void dsp_pc_reset(Dsp* d) {
  std::memset(d->per_clock_state, 0, sizeof d->per_clock_state);
  PcState s{};
  s.flg = 0xE0;
  s.key_phase = 1;
  s.noise = 0x4000;
  std::memcpy(d->per_clock_state, &s, sizeof s);
}

void dsp_pc_sample(Dsp* d, int* left, int* right) {
  Pc pc;
  load(&pc, d);
  int l = 0, r = 0;
  for (int n = 0; n < 32; n++) pc.step(n, &l, &r);
  store(pc);
  *left = l;
  *right = r;
}

void dsp_pc_clock(Dsp* d, int step, int* left, int* right) {
  Pc pc;
  load(&pc, d);
  int l = pc.s.frame[0], r = pc.s.frame[1];
  pc.step(step & 31, &l, &r);
  pc.s.frame[0] = int16_t(l);
  pc.s.frame[1] = int16_t(r);
  store(pc);
  *left = l;
  *right = r;
}

void dsp_pc_register_written(Dsp* d, uint8_t address, uint8_t value) {
  if (address == 0x4C)
    d->per_clock_state[offsetof(PcState, new_kon)] = value;
  else if (address == 0x6C)
    d->per_clock_state[offsetof(PcState, flg)] = value;
}

void dsp_pc_voice_view(const Dsp* d, int v, uint16_t* block, uint8_t* mode, uint16_t* level) {
  PcState s;
  std::memcpy(&s, d->per_clock_state, sizeof s);
  const PcVoice& pv = s.voice[v & 7];
  *block = pv.block;
  *mode = pv.env_mode;
  *level = uint16_t(pv.level);
}

// The switch: the sample model's state as the per-clock model holds it at the
// start of a sample. Voices keep their place in the BRR stream: the three
// groups around the interpolation window go into the ring (from the decoded
// block, and from the block after it when the window reaches that far).
void dsp_pc_switch(Dsp* d) {
  Pc pc;
  load(&pc, d);
  PcState& s = pc.s;
  s.flg = uint8_t((d->soft_reset ? 0x80 : 0) | (d->mute ? 0x40 : 0) | (d->echo_write ? 0 : 0x20) |
                  (d->registers[0x6C] & 0x1F));
  s.key_phase = d->kon_koff_phase ? 1 : 0;
  s.noise = int16_t(d->noise & 0x7FFF);
  s.counter = uint16_t(d->global_counter <= 0 || d->global_counter >= kCounterRange ? kCounterRange - 1
                                                                                  : d->global_counter - 1);
  uint8_t pending = 0, koff = 0;
  for (int v = 0; v < 8; v++) {
    pending = uint8_t(pending | (d->voices[v].kon_pending ? 1 << v : 0));
    koff = uint8_t(koff | (d->voices[v].koff ? 1 << v : 0));
  }
  s.kon = s.new_kon = pending;
  s.koff = koff;
  s.echo_enabled = s.flg;
  // The buffer's current round: it ends where the sample model's countdown
  // does, and the next round (from offset 0) takes EDL afresh.
  s.echo_offset = uint16_t(d->echo_position * 4);
  s.echo_length = uint16_t((d->echo_position + d->echo_countdown) * 4);
  for (int k = 0; k < 8; k++) {
    s.history[k][0] = d->fir_history_left[k];
    s.history[k][1] = d->fir_history_right[k];
  }
  s.history_pos = uint8_t((d->fir_index - 1) & 7);
  s.dir = uint8_t(d->dir_base >> 8);
  s.esa = uint8_t(d->echo_base >> 8);
  s.pmon = d->registers[0x2D] & 0xFE;
  s.non = d->registers[0x3D];
  s.eon = d->registers[0x4D];
  // A sample starts with voice 1's directory address worked out and voice 2's
  // source number read (the last two stage 1s).
  s.dir_addr = uint16_t(s.dir * 0x100 + d->registers[(1 << 4) | 4] * 4);
  s.srcn = d->registers[(2 << 4) | 4];
  s.mix[0] = s.mix[1] = s.echo_sum[0] = s.echo_sum[1] = 0;
  s.output = 0;
  for (int v = 0; v < 8; v++) {
    const DspVoice& sv = d->voices[v];
    PcVoice& pv = s.voice[v];
    std::memset(&pv, 0, sizeof pv);
    pv.level = int16_t(sv.level > 0x7FF ? 0x7FF : sv.level);
    pv.raw_level = pv.level;
    pv.env_mode = sv.env_mode;
    pv.envx_out = uint8_t(pv.level >> 4);
    if (d->kon_delay[v]) {
      // A key-on under way starts again from its directory entry.
      pv.kon_delay = 5;
      pv.env_mode = ENV_ATTACK;
      continue;
    }
    // Window of the sample model: block samples i-3..i, i = counter >> 12.
    const int i = sv.counter >> 12;
    const int first = i - 3;
    const int g = first >= 0 ? first / 4 : -1;
    pv.position = uint16_t(((first - 4 * g) << 12) | (sv.counter & 0x0FFF));
    const uint16_t current = uint16_t(sv.next_block - 9);
    auto block_sample = [&](int k) -> int16_t {
      if (k < -3) return 0;
      return int16_t(sv.buffer[k + 3] * 2);
    };
    int groups = 0;
    for (int gg = g; gg <= g + 2 && gg <= 3; gg++, groups++)
      for (int k = 0; k < 4; k++) pv.ring[groups * 4 + k] = block_sample(gg * 4 + k);
    pv.ring_pos = uint8_t((groups * 4) % 12);
    // The block after this one: the loop address after an end block.
    uint16_t following = sv.next_block;
    if (sv.block_flags & 1) following = pc.ram16(uint32_t(d->dir_base) + sv.srcn * 4u + 2u);
    const uint8_t following_header = pc.ram(following);
    int next_group = 0;
    for (; groups < 3; groups++, next_group++) {
      const uint32_t at = uint32_t(following) + 1 + 2 * next_group;
      pc.decode_group(pv, following_header, pc.ram(at), pc.ram(at + 1));
    }
    if (g + 3 <= 3) {
      pv.block = current;
      pv.byte_offset = uint8_t(1 + 2 * (g + 3));
    } else {
      pv.block = following;
      pv.byte_offset = uint8_t(1 + 2 * next_group);
    }
    pv.ring_pos = 0;
  }
  store(pc);
}
