/*
 * Boots a machine under one of two frame runners, steps it a frame at a time and reduces its state
 * to digests that tests can compare. The helpers work on the one global machine, so a boot has to
 * come before running, saving or probing, and shutdown ends that machine's use. Running a frame
 * also leaves an audio digest in file-level variables, which the next probe picks up.
 */
#include "savestate_support.h"

#include "lumenforge/frame/frame_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "support/testdata.h"
#include "fuzz/fuzz_machine.h"

namespace sstest {

// Static storage keeps the address handed to game_info_bind valid after boot returns.
GameInfo g_plain_info;

// EXPECT is used because ASSERT cannot return from a non-void function; after a failed read the
// test is marked failed but carries on with whatever bytes were read.
std::vector<uint8_t> busy_rom() {
  std::string bytes;
  EXPECT_TRUE(testsupport::read_file(testsupport::test_rom_path("savestate_busy"), &bytes));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void boot(const std::vector<uint8_t>& rom, bool plain) {
  frx_set_step_cap(0);
  frx_set_trace(nullptr);
  beam_set_switches_for_test(0, 0, 1);
  GameInfo* gi = beam_game_info_build("savetest", "save");
  if (plain) {
    // The change goes into a copy, so the record the builder returned keeps its state_accept.
    g_plain_info = *gi;
    g_plain_info.state_accept = nullptr;
    gi = &g_plain_info;
  }
  game_info_bind(gi);
  // A failed ASSERT leaves only this function: the scheduler reset is skipped, but the calling
  // test continues.
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  beam_scheduler_reset();
}

void boot_frame_driver(const std::vector<uint8_t>& rom) {
  frx_set_step_cap(0);
  frx_set_trace(nullptr);
  game_info_bind(frame_driver_game_info("savetest"));
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  frame_driver_reset();
}

void shutdown() {
  machine_destroy();
  game_info_bind(nullptr);
}

namespace {
// Neither boot nor shutdown clears these, so a probe taken before a new machine's first frame
// still carries the previous machine's audio digest.
uint32_t g_audio_crc = 0;
uint32_t g_audio_frames = 0;
}  // namespace

void run_frames(int n) {
  static int16_t samples[2 * DSP_RING_FRAMES];
  for (int k = 0; k < n; k++) {
    machine_run_frame(0);
    if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
    // Drain the output ring as the audio callback would, and keep a digest of
    // what this frame produced.
    Dsp* d = g_snes->apu->dsp;
    uint32_t got = dsp_ring_read(d, samples, DSP_RING_FRAMES);
    g_audio_frames = got;
    // A stereo frame is two 16-bit samples, 4 bytes: 534 frames drained means 2136 bytes digested.
    g_audio_crc = crc32_buffer(samples, size_t(got) * 4);
  }
}

uint32_t audio_frames_last() { return g_audio_frames; }

std::vector<uint8_t> save() {
  // The call without a buffer only measures; the second must write exactly that many bytes.
  uint64_t need = save_state_serialize(nullptr, 0);
  EXPECT_GT(need, 0u) << save_state_last_error();
  std::vector<uint8_t> out(need);
  uint64_t n = save_state_serialize(out.data(), out.size());
  EXPECT_EQ(n, need) << save_state_last_error();
  out.resize(n);
  return out;
}

uint32_t fingerprint() { return fuzzmachine::fingerprint(); }

std::vector<uint8_t> payload_of(const std::vector<uint8_t>& state) { return fuzzmachine::payload_of(state); }

std::vector<uint8_t> wrap(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out = fuzzmachine::wrap(payload);
  EXPECT_EQ(out.size(), payload.size() + GUARDED_ENVELOPE_OVERHEAD);
  return out;
}

Probe probe() {
  Probe p{};
  Snes* s = g_snes;
  p.wram = crc32_buffer(s->ram, SNES_WRAM_SIZE);
  p.vram = crc32_buffer(s->ppu->vram, sizeof s->ppu->vram);
  p.cgram = crc32_buffer(s->ppu->cgram, sizeof s->ppu->cgram);
  p.aram = crc32_buffer(s->apu->aram, sizeof s->apu->aram);
  p.audio = g_audio_crc;
  // Covers the whole ring array, including frames already drained, so it can differ where the
  // audio digest agrees.
  p.ring = crc32_buffer(s->apu->dsp->ring, sizeof s->apu->dsp->ring);
  p.ring_write = s->apu->dsp->ring_write;
  p.cpu_master = g_cpu.master;
  p.machine_master = s->master;
  p.frame = g_frame;
  return p;
}

std::string describe(const Probe& p) {
  // The longest possible line is 173 characters, so nothing is cut off.
  char b[288];
  snprintf(b, sizeof b,
           "wram %08X vram %08X cgram %08X aram %08X audio %08X ring %08X write %u cpu %llu machine %llu frame %u",
           p.wram, p.vram, p.cgram, p.aram, p.audio, p.ring, p.ring_write, (unsigned long long)p.cpu_master,
           (unsigned long long)p.machine_master, p.frame);
  return b;
}

std::vector<Probe> record(int n) {
  std::vector<Probe> out;
  for (int k = 0; k < n; k++) {
    // Stepping singly gives each probe its own frame's audio; entry k describes the machine after
    // k + 1 frames.
    run_frames(1);
    out.push_back(probe());
  }
  return out;
}

}  // namespace sstest
