// States whose machine-snapshot record is edited in place: the busy ROM's
// state after 70 frames, its payload and where the record lies in it, and a
// load of an edited payload into the machine as it stood 45 frames later. A
// refusal must give its reason and leave that machine exactly as it was.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace sstest {

// Parameter: true binds the operations record without the title's state check.
struct RecordEdit : ::testing::TestWithParam<bool> {
  std::vector<uint8_t> state, payload, now;
  size_t record = 0;  // the record's first byte (its magic) in the payload
  size_t timing = 0;  // the machine's timing block (from Snes::h) in the payload
  uint32_t before = 0;
  uint64_t resets = 0;

  void SetUp() override;
  void TearDown() override;
  // Back to the machine as it was before the load (counting that load).
  void back();
  // Loads the edited payload. Refused: the refusal is exactly this reason, the
  // machine's fingerprint and reset count unchanged. Accepted: after() runs on
  // the loaded machine, then the machine goes back.
  void check(const std::vector<uint8_t>& p, bool accepted, const char* refusal, const std::function<void()>& after);

  template <typename T>
  static T get(const std::vector<uint8_t>& p, size_t at) {
    T v;
    memcpy(&v, p.data() + at, sizeof v);
    return v;
  }
  template <typename T>
  static void set(std::vector<uint8_t>* p, size_t at, T v) {
    memcpy(p->data() + at, &v, sizeof v);
  }
};

}  // namespace sstest
