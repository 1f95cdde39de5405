// Save-state loads of arbitrary bytes into the busy test ROM's machine (or a
// coprocessor board's, so that the chips' state readers and checks see them too): the file
// as given, or a payload the target wraps in a valid envelope (so damage reaches
// every chunk reader past the CRC), under the title's state check or without it
// (the dry run and the rollback alone). A refused load leaves the machine's digest
// as before; an accepted state saves again into bytes that load back to the same
// state, and the machine still runs a frame. A machine-snapshot record on its own goes
// through the record check and the stream reader, which must agree.
//
// Input: one mode byte, then the data.
//   bit 0  wrap the data in a valid envelope     bit 1  no state check
//   bit 2  the data are a stored machine-snapshot record (length word first)
//   bit 3  the data are edits of the baseline state's payload, which is then
//          wrapped: records of a 32-bit little-endian payload offset, a count
//          byte and that many bytes (bytes past the payload's end are dropped),
//          so that a damaged field of a 1.2 MB state is an input of a few bytes
//   bit 4  the machine is a coprocessor board's: the next byte picks the board
//          (its value modulo the number of boards), the rest is as above
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "fuzz_machine.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"

using namespace fuzzmachine;

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_state", what); }

struct Baseline {
  std::vector<uint8_t> good;
  uint32_t digest = 0;
};

// Machine 0 is the busy ROM's, 1.. the boards'. Each is booted and run once
// before the first input; afterwards a switch boots the cartridge again and
// loads its baseline state.
constexpr int kMachines = 1 + kBoardCount;
Baseline g_baseline[kMachines];
int g_loaded = -1;

bool boot(int machine, int frames) { return machine == 0 ? boot_busy(frames) : boot_board(machine - 1, frames); }

void back_to_baseline(const Baseline& b) {
  bind_checked(true);
  if (!save_state_deserialize(b.good.data(), b.good.size())) fault("the baseline state no longer loads");
  if (fingerprint() != b.digest) fault("the baseline state loads into another machine");
}

void boot_baselines() {
  for (int m = kMachines - 1; m >= 0; m--) {
    if (!boot(m, 50)) fault(std::string("test ROM cannot be booted: ") + (m ? board_name(m - 1) : "busy"));
    g_baseline[m].good = save();
    g_baseline[m].digest = fingerprint();
  }
  g_loaded = 0;
}

const Baseline& machine(int m) {
  if (m != g_loaded) {
    if (!boot(m, 0)) fault("a test ROM cannot be booted again");
    back_to_baseline(g_baseline[m]);
    g_loaded = m;
  }
  return g_baseline[m];
}

std::vector<uint8_t> edited_baseline(const Baseline& b, const std::vector<uint8_t>& edits) {
  std::vector<uint8_t> p = payload_of(b.good);
  for (size_t k = 0; k + 5 <= edits.size();) {
    const uint64_t at = uint64_t(edits[k]) | uint64_t(edits[k + 1]) << 8 | uint64_t(edits[k + 2]) << 16 |
                        uint64_t(edits[k + 3]) << 24;
    const size_t count = edits[k + 4];
    k += 5;
    for (size_t j = 0; j < count && k < edits.size(); j++, k++)
      if (at + j < p.size()) p[size_t(at + j)] = edits[k];
  }
  return wrap(p);
}

void snapshot_record(const uint8_t* data, size_t size) {
  const bool valid = machine_snapshot_validate(data, size);
  StateStream st;
  state_stream_init_mem(&st, const_cast<uint8_t*>(data), size, false);
  const bool read = machine_snapshot_read(&st) && !st.failed && st.cursor == size;
  machine_snapshot_discard_pending();
  if (valid && !read) fault("a record the check accepts is refused by the reader");
}

}  // namespace

// The machine boots before the first input (outside its time limit).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  boot_baselines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  size_t at = 1;
  if (mode & 4) {
    snapshot_record(data + at, size - at);
    return 0;
  }
  int m = 0;
  if (mode & 16) {
    if (size < 2) return 0;
    m = 1 + data[at++] % kBoardCount;
  }
  const Baseline& b = machine(m);
  std::vector<uint8_t> input(data + at, data + size);
  if (mode & 8)
    input = edited_baseline(b, input);
  else if (mode & 1)
    input = wrap(input);
  bind_checked(!(mode & 2));
  if (!save_state_deserialize(input.data(), input.size())) {
    if (!*save_state_last_error()) fault("a refusal without a reason");
    if (fingerprint() != b.digest) fault(std::string("a refused load changed the machine: ") + save_state_last_error());
    bind_checked(true);
    return 0;
  }
  // Accepted: what it saves loads back to the very same state.
  const std::vector<uint8_t> first = save();
  if (first.empty()) fault("an accepted state cannot be saved again");
  const uint32_t digest = fingerprint_of(first);
  if (!save_state_deserialize(first.data(), first.size()))
    fault(std::string("a state saved from an accepted one is refused: ") + save_state_last_error());
  const std::vector<uint8_t> second = save();
  if (second != first || fingerprint_of(second) != digest) fault("an accepted state does not round-trip");
  run_frames(1);
  back_to_baseline(b);
  return 0;
}
