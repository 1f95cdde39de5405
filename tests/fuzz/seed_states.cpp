// Writes the seed corpus of fuzz_state and of the state files of fuzz_envelope:
// save states of the busy test ROM after 50 and after 120 frames, as files, as
// payloads for the target to wrap (with and without the title's state check) and
// as machine-snapshot records, each behind the target's mode byte.
//
//   fuzz_seed_states OUT_DIR      writes OUT_DIR/state/* and OUT_DIR/envelope/*
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"

using namespace fuzzmachine;

namespace {

bool put(const std::filesystem::path& p, uint8_t mode, const uint8_t* data, size_t n) {
  std::ofstream f(p, std::ios::binary);
  f.put(char(mode));
  f.write(reinterpret_cast<const char*>(data), std::streamsize(n));
  return bool(f);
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
  const std::vector<uint8_t> small = wrap(std::vector<uint8_t>{'R', 'S', 'T', 'R'});
  ok &= put(out / "envelope" / "small", 0, small.data(), small.size());
  ok &= put(out / "envelope" / "empty-payload", 0, wrap({}).data(), GUARDED_ENVELOPE_OVERHEAD);
  return ok ? 0 : 1;
}
