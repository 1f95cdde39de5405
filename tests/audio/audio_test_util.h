// Helpers shared by the audio tests: a reset APU with a program in ARAM, the
// CPU side of the IPL upload protocol, and BRR block builders.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"

namespace audiotest {

// A freshly reset APU whose core starts at pc with the IPL ROM unmapped.
inline Apu* apu_with_program(const std::vector<uint8_t>& code, uint16_t pc) {
  Apu* apu = apu_new();
  apu_reset(apu);
  if (!code.empty()) std::memcpy(&apu->aram[pc], code.data(), code.size());
  apu->spc->pc = pc;
  apu->ipl_enabled = 0;
  apu->cycles_left = 0;
  return apu;
}

// One BRR block: header then 16 nibbles (values -8..7), high nibble first.
inline void put_brr_block(uint8_t* dst, uint8_t header, const int8_t nibbles[16]) {
  dst[0] = header;
  for (int k = 0; k < 8; k++) dst[1 + k] = uint8_t(((nibbles[2 * k] & 15) << 4) | (nibbles[2 * k + 1] & 15));
}

inline uint8_t brr_header(int range, int filter, bool loop, bool end) {
  return uint8_t(range << 4 | filter << 2 | (loop ? 2 : 0) | (end ? 1 : 0));
}

// DSP register write through the S-DSP interface.
inline void dsp_set(Dsp* d, uint8_t reg, uint8_t v) { dsp_write(d, reg, v); }

// The APU tests' sound program, to be placed at $0200: it programs the S-DSP,
// keys on a looping BRR sample on voice 0 with echo writes (EON, ESA $4000,
// echo volume 0) and timer 0, says $5A on port 0, and keys the voice off when
// port 1 reads $77 (acknowledged with $A5). Sample directory at $0300, BRR
// data at $0400.
inline std::vector<uint8_t> sound_program_image() {
  std::vector<uint8_t> img(0x240, 0);
  std::vector<uint8_t> p;
  auto dsp = [&](uint8_t reg, uint8_t val) {
    p.insert(p.end(), {0x8F, reg, 0xF2, 0x8F, val, 0xF3});
  };
  dsp(0x6C, 0x00);  // FLG: out of soft reset, unmuted, echo writes on
  dsp(0x0C, 0x7F);  // MVOLL
  dsp(0x1C, 0x7F);  // MVOLR
  dsp(0x00, 0x7F);  // V0VOLL
  dsp(0x01, 0x7F);  // V0VOLR
  dsp(0x02, 0x00);  // pitch $1000: one sample per output frame
  dsp(0x03, 0x10);
  dsp(0x04, 0x00);  // SRCN 0
  dsp(0x05, 0x8F);  // ADSR on, attack rate 15
  dsp(0x06, 0xE0);  // sustain level 7, sustain rate 0 (hold)
  dsp(0x5D, 0x03);  // DIR $0300
  dsp(0x6D, 0x40);  // ESA $4000
  dsp(0x7D, 0x01);  // EDL 1: 512 frames
  dsp(0x4D, 0x01);  // EON voice 0
  dsp(0x0D, 0x00);  // EFB 0
  dsp(0x4C, 0x01);  // KON voice 0
  p.insert(p.end(), {0x8F, 0x10, 0xFA});  // timer 0 target 16
  p.insert(p.end(), {0x8F, 0x01, 0xF1});  // enable timer 0 (IPL unmapped)
  p.insert(p.end(), {0x8F, 0x5A, 0xF4});  // tell the CPU: running
  size_t loop = p.size();
  p.insert(p.end(), {0xE4, 0xF5, 0x68, 0x77});  // MOV A,$F5 ; CMP A,#$77
  p.push_back(0xD0);                          // BNE loop
  p.push_back(uint8_t(int(loop) - int(p.size() + 1)));
  dsp(0x5C, 0x01);                            // KOFF voice 0
  p.insert(p.end(), {0x8F, 0xA5, 0xF4});      // acknowledge
  p.insert(p.end(), {0x2F, 0xFE});            // BRA *
  std::memcpy(img.data(), p.data(), p.size());
  // Directory entry 0: start $0400, loop $0400.
  img[0x100] = 0x00;
  img[0x101] = 0x04;
  img[0x102] = 0x00;
  img[0x103] = 0x04;
  // Two blocks of a square-ish wave, the second with end + loop.
  int8_t hi[16] = {7, 7, 7, 7, 7, 7, 7, 7, -8, -8, -8, -8, -8, -8, -8, -8};
  put_brr_block(&img[0x200], brr_header(11, 0, false, false), hi);
  put_brr_block(&img[0x209], brr_header(11, 0, true, true), hi);
  return img;
}

}  // namespace audiotest
