/*
 * Boots a test ROM into the process-wide machine, steps it, and turns its condition into save
 * states, bare payloads and digests. A boot function has to succeed first, since it fills the two
 * operations records that bind_checked() switches between and sets up the machine that the other
 * calls run and read. Payloads taken out of a state can be altered and wrapped again under the
 * same envelope name.
 */
#include "fuzz_machine.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/state/save_state.h"

namespace fuzzmachine {

namespace {
GameInfo* g_checked = nullptr;
GameInfo g_plain;

bool boot_file(const char* name, int frames) {
  std::ifstream f(std::string(STARWARD_TEST_ROM_DIR) + "/" + name + ".sfc", std::ios::binary);
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also reads as empty, so this covers both cases.
  if (rom.empty()) return false;
  frx_set_step_cap(0);
  frx_set_trace(nullptr);
  beam_set_switches_for_test(0, 0, 1);
  g_checked = beam_game_info_build("savetest", "save");
  // Copied after the build, so the two records differ in the state check alone.
  g_plain = *g_checked;
  g_plain.state_accept = nullptr;
  game_info_bind(g_checked);
  if (!SnesInit(rom.data(), rom.size())) return false;
  beam_scheduler_reset();
  run_frames(frames);
  return true;
}

}  // namespace

const char* envelope_name() { return "beam-frame-state-v1"; }

bool boot_busy(int frames) { return boot_file("savestate_busy", frames); }

const char* board_name(int board) {
  static const char* const names[kBoardCount] = {"superfx", "sa1", "cx4", "dsp1"};
  return board >= 0 && board < kBoardCount ? names[board] : "";
}

bool boot_board(int board, int frames) {
  // A board number out of range has an empty name and is refused before anything is installed.
  if (!*board_name(board)) return false;
  coproc_install_tables();
  return boot_file((std::string("savestate_board_") + board_name(board)).c_str(), frames);
}

void bind_checked(bool with_check) { game_info_bind(with_check ? g_checked : &g_plain); }

void run_frames(int n) {
  static int16_t samples[2 * DSP_RING_FRAMES];
  for (int k = 0; k < n; k++) {
    machine_run_frame(0);
    if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
    // Empties the sound ring after each frame; the samples are discarded.
    dsp_ring_read(g_snes->apu->dsp, samples, DSP_RING_FRAMES);
  }
}

// The first call, without a buffer, only asks for the size. A size of 0 or a failed write gives an
// empty vector.
std::vector<uint8_t> save() {
  uint64_t need = save_state_serialize(nullptr, 0);
  std::vector<uint8_t> out(need);
  uint64_t n = need ? save_state_serialize(out.data(), out.size()) : 0;
  out.resize(n);
  return out;
}

uint32_t fingerprint() { return fingerprint_of(save()); }

// Also reads the live CPU record, so it must be called before the machine runs on from the state
// given.
uint32_t fingerprint_of(const std::vector<uint8_t>& s) {
  // Not over the envelope's own CRC: a message followed by its CRC-32 always
  // hashes to the same residue.
  if (s.size() < 4) return 0;
  return crc32_buffer(s.data(), s.size() - 4) ^ crc32_buffer(&g_cpu, CPU_STATE_PREFIX_BYTES - 32);
}

// Returns a copy, as the unwrapped pointer leads into state. An empty result means either a
// refused envelope or an empty payload.
std::vector<uint8_t> payload_of(const std::vector<uint8_t>& state) {
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  if (!guarded_envelope_unwrap(state.data(), state.size(), envelope_name(), &payload, &length)) return {};
  return std::vector<uint8_t>(payload, payload + length);
}

// The payload is put in its final place first, and the envelope is then written around it; a
// failure returns an empty vector.
std::vector<uint8_t> wrap(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(payload.size() + GUARDED_ENVELOPE_OVERHEAD);
  if (!payload.empty()) memcpy(out.data() + GUARDED_ENVELOPE_HEAD, payload.data(), payload.size());
  if (guarded_envelope_wrap(out.data(), out.size(), payload.size(), envelope_name()) != out.size()) out.clear();
  return out;
}

}  // namespace fuzzmachine
