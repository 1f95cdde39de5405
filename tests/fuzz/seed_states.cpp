// Writes the seed corpus of fuzz_state and of the state files of fuzz_envelope:
// save states of the busy test ROM after 50 and after 120 frames, as files, as
// payloads for the target to wrap (with and without the title's state check) and
// as machine-snapshot records, each behind the target's mode byte; and states of
// each coprocessor board after 50 frames, with edits of its chip's section.
//
//   fuzz_seed_states OUT_DIR      writes OUT_DIR/state/* and OUT_DIR/envelope/*
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"

using namespace fuzzmachine;

namespace {

bool put(const std::filesystem::path& p, const std::vector<uint8_t>& head, const uint8_t* data, size_t n) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  f.write(reinterpret_cast<const char*>(data), std::streamsize(n));
  return bool(f);
}

bool put(const std::filesystem::path& p, uint8_t mode, const uint8_t* data, size_t n) {
  return put(p, std::vector<uint8_t>{mode}, data, n);
}

// Where a block of the machine lies in the plain state stream (which the
// payload starts with), or UINT64_MAX.
uint64_t stream_offset_of(const void* block, size_t length) {
  StateStream st;
  state_stream_init_mem(&st, nullptr, 0, true);
  uint64_t at = UINT64_MAX;
  state_stream_watch(&st, block, length, &at);
  st.cursor = 8;  // the stream's head
  machine_lock();
  snes_state_version_set(SAVE_STATE_VERSION);
  snes_transfer_state(g_snes, &st);
  machine_unlock();
  return st.failed ? UINT64_MAX : at;
}

// The length of the cartridge's section of a state (its RAM, then its chip's).
uint64_t cart_section_length(Cart* cart) {
  StateStream st;
  state_stream_init_mem(&st, nullptr, 0, true);
  machine_lock();
  snes_state_version_set(SAVE_STATE_VERSION);
  cart_transfer_state(cart, &st);
  machine_unlock();
  return st.failed ? 0 : st.cursor;
}

// A board's states: the file, the payload (checked and not) and edits that set
// 8-byte fields of the chip's section (after the cartridge RAM, before the
// machine's beam block and WRAM) to all ones.
bool put_board(const std::filesystem::path& dir, int board) {
  if (!boot_board(board, 50)) {
    std::fprintf(stderr, "fuzz_seed_states: cannot boot the %s board\n", board_name(board));
    return false;
  }
  Cart* cart = g_snes->cart;
  const uint64_t cart_length = cart_section_length(cart);
  const uint64_t wram_at = stream_offset_of(g_snes->ram, SNES_WRAM_SIZE);
  const std::vector<uint8_t> state = save();
  const std::vector<uint8_t> payload = payload_of(state);
  const std::string at = std::string("board-") + board_name(board) + "-";
  const uint8_t pick = uint8_t(board);
  bool ok = put(dir / (at + "file"), {0x10, pick}, state.data(), state.size());
  ok &= put(dir / (at + "payload"), {0x11, pick}, payload.data(), payload.size());
  ok &= put(dir / (at + "payload-unchecked"), {0x13, pick}, payload.data(), payload.size());
  constexpr uint64_t kBeamBlock = 96;
  const uint64_t chip_length = cart_length - (cart->sram ? cart->sram_size : 0);
  if (wram_at == UINT64_MAX || wram_at + SNES_WRAM_SIZE > payload.size() ||
      memcmp(payload.data() + wram_at, g_snes->ram, SNES_WRAM_SIZE) != 0 || cart_length > wram_at - kBeamBlock || chip_length == 0 ||
      chip_length > cart_length) {
    std::fprintf(stderr, "fuzz_seed_states: the %s chip's section not found\n", board_name(board));
    return false;
  }
  const uint64_t chip_end = wram_at - kBeamBlock, chip_at = chip_end - chip_length;
  // Every field near the section's ends (where a chip keeps its registers and
  // clocks), one in eight across the memories between.
  for (uint64_t field = chip_at; field < chip_end;
       field += (field - chip_at < 256 || chip_end - field <= 256) ? 8 : 64) {
    const uint8_t n = uint8_t(std::min<uint64_t>(8, chip_end - field));
    std::vector<uint8_t> edit = {uint8_t(field), uint8_t(field >> 8), uint8_t(field >> 16), uint8_t(field >> 24), n};
    edit.insert(edit.end(), n, 0xFF);
    ok &= put(dir / (at + "chip-" + std::to_string(field - chip_at)), {0x18, pick}, edit.data(), edit.size());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out / "state");
  std::filesystem::create_directories(out / "envelope");
  if (!boot_busy(50)) {
    std::fprintf(stderr, "fuzz_seed_states: cannot boot the busy test ROM\n");
    return 1;
  }
  bool ok = true;
  for (int frames : {50, 120}) {
    if (frames == 120) run_frames(70);
    const std::vector<uint8_t> state = save();
    const std::vector<uint8_t> payload = payload_of(state);
    uint32_t version = 0;
    const size_t machine_len = save_state_version(&version);
    const std::string at = std::to_string(frames);
    ok &= put(out / "state" / ("file-" + at), 0, state.data(), state.size());
    ok &= put(out / "state" / ("payload-" + at), 1, payload.data(), payload.size());
    ok &= put(out / "state" / ("payload-unchecked-" + at), 3, payload.data(), payload.size());
    // The machine-snapshot record stands after the scheduler's 16-byte block.
    const size_t record_at = machine_len + 16, record_len = machine_snapshot_stored_size();
    if (machine_len == 0 || record_at + record_len > payload.size()) {
      std::fprintf(stderr, "fuzz_seed_states: machine-snapshot record not found\n");
      return 1;
    }
    ok &= put(out / "state" / ("record-" + at), 4, payload.data() + record_at, record_len);
    ok &= put(out / "envelope" / ("state-" + at), 0, state.data(), state.size());
  }
  for (int board = 0; board < kBoardCount; board++) ok &= put_board(out / "state", board);
  const std::vector<uint8_t> small = wrap(std::vector<uint8_t>{'R', 'S', 'T', 'R'});
  ok &= put(out / "envelope" / "small", 0, small.data(), small.size());
  ok &= put(out / "envelope" / "empty-payload", 0, wrap({}).data(), GUARDED_ENVELOPE_OVERHEAD);
  return ok ? 0 : 1;
}
