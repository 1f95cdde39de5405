/*
 * Prepares an editable payload from frame 70 and a comparison machine from frame 115, then loads
 * each edited payload into that machine. A refused load is judged by its reason, fingerprint and
 * reset count. An accepted one runs the caller's checks, then the later state is reloaded so that
 * cases can follow one another.
 */
#include "record_edit.h"

#include "lumenforge/base/hashes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"
#include "savestate_support.h"

namespace sstest {

void RecordEdit::SetUp() {
  boot(busy_rom(), GetParam());
  run_frames(70);
  state = save();
  payload = payload_of(state);
  uint32_t version = 0;
  // Past the machine's sections come 16 bytes of the title's block and the record's 4-byte length
  // word, then the magic.
  record = save_state_version(&version) + 16 + 4;
  ASSERT_EQ(get_u32_le(&payload[record]), MACHINE_SNAPSHOT_MAGIC);
  // The timing block of the machine record, found through the stream's watch.
  StateStream st;
  state_stream_init_mem(&st, nullptr, 0, true);
  uint64_t at = UINT64_MAX;
  state_stream_watch(&st, &g_snes->h, sizeof(Snes) - offsetof(Snes, h), &at);
  // Starts after the stream's 4-byte magic and 4-byte version, so the watched position is a
  // payload offset.
  st.cursor = 8;
  snes_transfer_state(g_snes, &st);
  ASSERT_NE(at, UINT64_MAX);
  timing = size_t(at);
  run_frames(45);  // the machine has moved on: a partial load would show
  now = save();
  before = fingerprint();
  resets = machine_reset_count();
}

void RecordEdit::TearDown() { shutdown(); }

void RecordEdit::back() {
  ASSERT_TRUE(save_state_deserialize(now.data(), now.size())) << save_state_last_error();
  ASSERT_EQ(fingerprint(), before);
  resets = machine_reset_count();
}

void RecordEdit::check(const std::vector<uint8_t>& p, bool accepted, const char* refusal,
                       const std::function<void()>& after) {
  const std::vector<uint8_t> s = wrap(p);
  const bool loaded = save_state_deserialize(s.data(), s.size());
  if (!accepted) {
    EXPECT_FALSE(loaded) << "accepted";
    EXPECT_STREQ(save_state_last_error(), refusal);
    EXPECT_EQ(fingerprint(), before) << "the machine changed";
    EXPECT_EQ(machine_reset_count(), resets);
    if (loaded) back();  // never run it
    return;
  }
  ASSERT_TRUE(loaded) << save_state_last_error();
  after();
  back();
}

}  // namespace sstest
