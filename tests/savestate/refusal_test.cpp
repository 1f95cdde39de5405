// Loads that must be refused: truncated states at every field boundary, wrong
// magic, version, name, CRC and lengths, invalid sound state. Each refusal
// gives a reason and leaves the machine exactly as it was; a load that fails
// after it started changing the machine is rolled back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/state/snapshot_buffer.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "savestate_support.h"

using namespace sstest;

namespace {

// The cursor of every transfer of a save: every field boundary of the stream.
std::vector<uint64_t>* g_marks = nullptr;
void marking_transfer(StateStream* s, void* data, size_t length) {
  if (g_marks) g_marks->push_back(s->cursor);
  state_stream_mem_transfer(s, data, length);
}
std::vector<uint64_t> field_boundaries() {
  std::vector<uint64_t> marks;
  g_marks = &marks;
  StateStream st;
  state_stream_init_mem(&st, nullptr, 0, true);
  st.transfer = marking_transfer;
  st.cursor = 8;
  snes_transfer_state(g_snes, &st);
  g_game_info->state_save_extra(&st);
  g_marks = nullptr;
  marks.push_back(st.cursor);
  return marks;
}

struct Refusals : ::testing::TestWithParam<bool> {
  std::vector<uint8_t> rom, state;
  uint32_t before = 0;
  uint64_t resets = 0;
  void SetUp() override {
    rom = busy_rom();
    boot(rom, GetParam());
    run_frames(70);
    state = save();
    run_frames(45);  // the machine has moved on: a partial load would show
    before = fingerprint();
    resets = machine_reset_count();
  }
  void TearDown() override { shutdown(); }
  void expect_refused(const std::vector<uint8_t>& data, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(save_state_deserialize(data.data(), data.size()));
    EXPECT_STRNE(save_state_last_error(), "");
    EXPECT_EQ(fingerprint(), before) << "the machine changed";
    EXPECT_EQ(machine_reset_count(), resets);
  }
};

TEST_P(Refusals, TruncatedAtEveryFieldBoundary) {
  std::vector<uint8_t> payload = payload_of(state);
  std::vector<uint64_t> marks = field_boundaries();
  ASSERT_GT(marks.size(), 20u);
  ASSERT_EQ(marks.back(), payload.size());
  marks.pop_back();
  marks.insert(marks.begin(), {0, 4, 7});
  for (uint64_t cut : marks) {
    for (uint64_t at : {cut, cut + 1}) {
      if (at >= payload.size()) continue;
      std::vector<uint8_t> p(payload.begin(), payload.begin() + at);
      std::string what = "payload cut at " + std::to_string(at);
      // Cut inside a valid envelope, and the envelope itself cut short.
      expect_refused(wrap(p), what.c_str());
      std::vector<uint8_t> raw(state.begin(), state.begin() + GUARDED_ENVELOPE_HEAD + at);
      expect_refused(raw, (what + ", raw").c_str());
    }
  }
}

TEST_P(Refusals, DamagedHeadsLengthsAndContents) {
  const std::vector<uint8_t> payload = payload_of(state);
  uint64_t wram_at = 0;
  uint32_t version = 0;
  const size_t machine_len = save_state_wram_offset(&version, &wram_at);
  ASSERT_GT(machine_len, 0u);
  ASSERT_GT(wram_at, 0u);
  // Offsets found from the stream's own layout.
  const size_t ppu_at = [&] {
    for (size_t k = 8; k + 4 < payload.size(); k++)
      if (memcmp(&payload[k], "PPU0", 4) == 0) return k;
    return size_t(0);
  }();
  ASSERT_GT(ppu_at, 0u);
  const size_t bfs_at = machine_len, snap_len_at = machine_len + 16;
  ASSERT_EQ(get_u32_le(&payload[bfs_at]), 0x31534642u);
  ASSERT_EQ(get_u32_le(&payload[snap_len_at]), MACHINE_SNAPSHOT_BYTES);
  struct Case {
    const char* what;
    size_t offset;       // in the payload
    uint32_t value;      // written as 32 bits
    bool rewrap;         // give the damaged payload a valid envelope
  };
  const Case cases[] = {
      {"magic", 0, 0x52544C54u, true},
      {"version 14", 4, 14, true},
      {"version 16", 4, 16, true},
      {"picture chunk magic", ppu_at, 0x31555050u, true},
      {"picture chunk size", ppu_at + 4, PPU_STATE_CHUNK_BYTES + 1, true},
      {"scheduler block magic", bfs_at, 0x32534642u, true},
      {"scheduler block size", bfs_at + 4, 17, true},
      {"snapshot length word oversized", snap_len_at, 0xFFFFFFF0u, true},
      {"snapshot length word short", snap_len_at, 18575, true},
      {"snapshot magic", snap_len_at + 4, 0x53524253u, true},
      {"snapshot version 7", snap_len_at + 8, 7, true},
      {"one WRAM byte, CRC not mended", size_t(wram_at) + 100, 0x5A5A5A5Au, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> p = payload;
    put_u32_le(&p[c.offset], c.value);
    if (c.rewrap) {
      expect_refused(wrap(p), c.what);
    } else {
      std::vector<uint8_t> s = state;
      put_u32_le(&s[GUARDED_ENVELOPE_HEAD + c.offset], c.value);
      expect_refused(s, c.what);
    }
  }
  // The envelope itself.
  {
    std::vector<uint8_t> s = state;
    put_u32_le(&s[8], uint32_t(payload.size() + 1));
    expect_refused(s, "envelope length one too long");
    s = state;
    put_u32_le(&s[12], 1);
    expect_refused(s, "envelope length above 4 GiB");
    s = state;
    s[16] = 'B';
    put_u32_le(&s[s.size() - 4], crc32_buffer(s.data(), s.size() - 4));
    expect_refused(s, "another game's envelope name");
    s = state;
    s[s.size() - 1] ^= 0x80;
    expect_refused(s, "CRC");
    expect_refused(payload, "plain stream where an envelope is expected");
    expect_refused(std::vector<uint8_t>(state.begin(), state.begin() + 10), "ten bytes");
  }
  EXPECT_FALSE(save_state_deserialize(nullptr, 100));
  EXPECT_FALSE(save_state_deserialize(state.data(), SAVE_STATE_MAX_BYTES + 1));
  EXPECT_EQ(fingerprint(), before);
}

// Sound state that would drive the S-DSP out of its tables is refused by the
// dry run before anything is copied.
TEST_P(Refusals, InvalidSoundCoreState) {
  const std::vector<uint8_t> payload = payload_of(state);
  // The per-clock block is the 588 bytes the dry run checks; find its place
  // through the stream's block watch on the live record.
  StateStream st;
  state_stream_init_mem(&st, nullptr, 0, true);
  uint64_t at = UINT64_MAX;
  state_stream_watch(&st, g_snes->apu->dsp->per_clock_state, 588, &at);
  st.cursor = 8;
  snes_transfer_state(g_snes, &st);
  ASSERT_NE(at, UINT64_MAX);
  const struct {
    size_t offset;
    uint8_t value;
  } cases[] = {{128, 32}, {128, 255}, {230, 8}, {255, 12}, {255, 2}, {255 + 44 * 7, 9}};
  for (const auto& c : cases) {
    std::vector<uint8_t> p = payload;
    p[size_t(at) + c.offset] = c.value;
    std::string what = "per-clock byte " + std::to_string(c.offset) + " = " + std::to_string(c.value);
    expect_refused(wrap(p), what.c_str());
  }
}

// A state loaded into the wrong cartridge kind: an "SHP1" head on a plain
// cartridge.
TEST_P(Refusals, HeadOfAnotherCartridgeKind) {
  std::vector<uint8_t> p = payload_of(state);
  memcpy(p.data(), "SHP1", 4);
  expect_refused(wrap(p), "SHP1 on a cartridge without DSP-1");
}

INSTANTIATE_TEST_SUITE_P(Checks, Refusals, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DryRunOnly" : "WithGameCheck"; });

// The envelope an earlier build wrote: version 2, 64 bytes naming an image
// between the payload and the CRC-32, which covers them.
std::vector<uint8_t> older_envelope(const std::vector<uint8_t>& v1, const uint8_t identity[64]) {
  std::vector<uint8_t> out(v1.begin(), v1.end() - 4);
  out[7] = 2;
  out.insert(out.end(), identity, identity + 64);
  out.resize(out.size() + 4);
  put_u32_le(&out[out.size() - 4], crc32_buffer(out.data(), out.size() - 4));
  return out;
}

// Nothing in a state ties it to one image: one written by this image (the
// plain stream in a 52-byte version 1 envelope) loads into another (here the
// same ROM with one unused byte changed), and so does a version 2 state of
// earlier builds, whatever image its 64 extra bytes name.
TEST(ImageIdentity, StatesLoadIntoAnotherImageAndOlderEnvelopesStillLoad) {
  const std::vector<uint8_t> rom = busy_rom();
  ASSERT_EQ(rom.size(), 32768u);
  std::vector<uint8_t> other = rom;
  size_t fill = 0;  // the middle of 256 equal bytes: room the program never reads
  for (size_t k = 0x100; k + 256 < 0x7F00 && !fill; ++k)
    if (std::all_of(rom.begin() + long(k), rom.begin() + long(k) + 256, [&](uint8_t b) { return b == rom[k]; }))
      fill = k + 128;
  ASSERT_NE(fill, 0u);
  other[fill] ^= 0x5A;

  boot(rom);
  run_frames(70);
  const std::vector<uint8_t> state = save();
  ASSERT_GE(state.size(), 8u);
  EXPECT_EQ(memcmp(state.data(), "RSGUARD\x01", 8), 0);
  run_frames(30);
  ASSERT_TRUE(save_state_deserialize(state.data(), state.size())) << save_state_last_error();
  const uint32_t loaded = fingerprint();

  uint8_t identity[64];
  for (int k = 0; k < 64; k++) identity[k] = uint8_t(0xA5 ^ k * 29);
  const std::vector<uint8_t> older = older_envelope(state, identity);
  boot(other);
  run_frames(45);
  EXPECT_TRUE(save_state_deserialize(state.data(), state.size())) << save_state_last_error();
  EXPECT_EQ(fingerprint(), loaded);
  run_frames(20);
  EXPECT_TRUE(save_state_deserialize(older.data(), older.size())) << save_state_last_error();
  EXPECT_EQ(fingerprint(), loaded);

  // A version 2 envelope is whole only with its 64 bytes, all under the CRC-32.
  run_frames(20);
  const uint32_t before = fingerprint();
  std::vector<uint8_t> flipped = older;
  flipped[older.size() - 4 - 64 + 17] ^= 0x10;
  std::vector<uint8_t> short_one(state);
  short_one[7] = 2;
  put_u32_le(&short_one[short_one.size() - 4], crc32_buffer(short_one.data(), short_one.size() - 4));
  const struct {
    const char* what;
    std::vector<uint8_t> data;
  } refused[] = {{"an identity byte changed", flipped}, {"without the 64 bytes", short_one}};
  for (const auto& c : refused) {
    EXPECT_FALSE(save_state_deserialize(c.data.data(), c.data.size())) << c.what;
    EXPECT_EQ(fingerprint(), before) << c.what;
  }
  shutdown();
}

// A load that fails after the machine chunk was applied (the game's block is
// damaged and nothing checked it beforehand) puts the machine back; the
// machine then runs on exactly as if the load had never been tried.
TEST(Rollback, FailedLoadLeavesNothingBehind) {
  std::vector<uint8_t> rom = busy_rom();
  boot(rom, true);
  run_frames(60);
  std::vector<uint8_t> p = payload_of(save());
  uint32_t version = 0;
  const size_t machine_len = save_state_version(&version);
  put_u32_le(&p[machine_len], 0x32534642u);  // scheduler block magic
  std::vector<uint8_t> bad = wrap(p);
  run_frames(40);
  const std::vector<uint8_t> at_try = save();
  const std::vector<Probe> want = record(120);
  ASSERT_TRUE(save_state_deserialize(at_try.data(), at_try.size())) << save_state_last_error();
  const uint32_t before = fingerprint();
  EXPECT_FALSE(save_state_deserialize(bad.data(), bad.size()));
  EXPECT_EQ(fingerprint(), before);
  const std::vector<Probe> got = record(120);
  for (size_t k = 0; k < want.size(); k++)
    ASSERT_TRUE(want[k] == got[k]) << "frame " << k + 1 << "\n want " << describe(want[k]) << "\n  got "
                                   << describe(got[k]);
  shutdown();
}

}  // namespace
