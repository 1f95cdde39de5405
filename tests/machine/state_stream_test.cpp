// State streams: measuring, memory and FILE kinds, failure latching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/base/state_stream.h"

namespace {

struct Record {
  uint32_t a;
  uint8_t b[5];
  uint16_t c;
};

void transfer_record(StateStream* s, Record* r) {
  state_transfer_value(s, &r->a);
  state_transfer(s, r->b, sizeof r->b);
  state_transfer_value(s, &r->c);
}

}  // namespace

TEST(StateStream, MeasureSaveLoadRoundTrip) {
  Record r{0xDEADBEEF, {1, 2, 3, 4, 5}, 0x1234};
  StateStream m;
  state_stream_init_mem(&m, nullptr, 0, true);
  transfer_record(&m, &r);
  EXPECT_FALSE(m.failed);
  EXPECT_EQ(m.cursor, 11u);

  uint8_t buf[11];
  StateStream w;
  state_stream_init_mem(&w, buf, sizeof buf, true);
  transfer_record(&w, &r);
  ASSERT_FALSE(w.failed);
  EXPECT_EQ(w.cursor, m.cursor);

  Record back{};
  StateStream rd;
  state_stream_init_mem(&rd, buf, sizeof buf, false);
  EXPECT_EQ(state_stream_bytes_left(&rd), 11);
  uint32_t peek = 0;
  ASSERT_TRUE(rd.read_at(&rd, 0, &peek, 4));
  EXPECT_EQ(peek, 0xDEADBEEFu);
  EXPECT_FALSE(rd.read_at(&rd, 8, &peek, 4));  // beyond the buffer
  transfer_record(&rd, &back);
  ASSERT_FALSE(rd.failed);
  EXPECT_EQ(back.a, r.a);
  EXPECT_EQ(memcmp(back.b, r.b, 5), 0);
  EXPECT_EQ(back.c, r.c);
  EXPECT_EQ(state_stream_bytes_left(&rd), 0);
}

TEST(StateStream, FailuresLatchAndStopMoving) {
  uint8_t v[4] = {9, 9, 9, 9};
  StateStream no_buffer;
  state_stream_init_mem(&no_buffer, nullptr, 0, false);  // reading from nothing
  no_buffer.transfer(&no_buffer, v, 1);
  EXPECT_TRUE(no_buffer.failed);
  EXPECT_EQ(no_buffer.cursor, 0u);
  EXPECT_EQ(state_stream_bytes_left(&no_buffer), -1);

  uint8_t small[3] = {1, 2, 3};
  StateStream rd;
  state_stream_init_mem(&rd, small, sizeof small, false);
  rd.transfer(&rd, v, 4);  // short
  EXPECT_TRUE(rd.failed);
  rd.transfer(&rd, v, 1);  // later transfers neither copy nor move
  EXPECT_EQ(rd.cursor, 0u);
  EXPECT_EQ(v[0], 9);

  StateStream w;
  state_stream_init_mem(&w, small, sizeof small, true);
  state_stream_mark_failed(&w);
  w.transfer(&w, v, 1);
  EXPECT_EQ(small[0], 1);
  EXPECT_EQ(state_stream_bytes_left(&w), -1);  // failed (and writing)
}

// A reading memory stream without a buffer holds no bytes: none are left and
// only an empty look ahead succeeds, until its first transfer fails it.
TEST(StateStream, ReadingStreamWithoutBufferHoldsNoBytes) {
  StateStream s;
  state_stream_init_mem(&s, nullptr, 0, false);
  EXPECT_EQ(state_stream_bytes_left(&s), 0);
  uint8_t b = 7;
  EXPECT_TRUE(s.read_at(&s, 0, &b, 0));
  EXPECT_FALSE(s.read_at(&s, 0, &b, 1));
  EXPECT_FALSE(s.read_at(&s, 1, &b, 0));
  EXPECT_EQ(b, 7);
  s.transfer(&s, &b, 1);
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(state_stream_bytes_left(&s), -1);
  EXPECT_FALSE(s.read_at(&s, 0, &b, 0));
}

TEST(StateStream, BlockWatchReportsCursor) {
  uint8_t a[3] = {}, big[16] = {};
  uint64_t at = 999;
  StateStream m;
  state_stream_init_mem(&m, nullptr, 0, true);
  state_stream_watch(&m, big, sizeof big, &at);
  m.transfer(&m, a, sizeof a);
  m.transfer(&m, big, sizeof big);
  EXPECT_EQ(at, 3u);
}

TEST(StateStream, FileKindKeepsPositionWhenAskedForBytesLeft) {
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  Record r{7, {1, 1, 2, 3, 5}, 8};
  StateStream w;
  state_stream_init_file(&w, f, true);
  transfer_record(&w, &r);
  EXPECT_FALSE(w.failed);
  rewind(f);
  StateStream rd;
  state_stream_init_file(&rd, f, false);
  uint32_t a = 0;
  rd.transfer(&rd, &a, 4);
  EXPECT_EQ(a, 7u);
  EXPECT_EQ(state_stream_bytes_left(&rd), 7);
  EXPECT_EQ(ftell(f), 4);
  Record back{};
  back.a = a;
  state_transfer(&rd, back.b, 5);
  state_transfer_value(&rd, &back.c);
  EXPECT_FALSE(rd.failed);
  EXPECT_EQ(back.c, 8);
  rd.transfer(&rd, &a, 1);  // past the end
  EXPECT_TRUE(rd.failed);
  fclose(f);
}

// Zero bytes written in place give what a transfer of a zeroed block gives, for
// every kind of stream: the bytes, the cursor and the failure flag.
TEST(StateStream, ZerosInPlaceEqualTheTransferOfAZeroedBlock) {
  const struct {
    const char* name;
    int kind;  // 0 memory, 1 measuring, 2 FILE
    size_t capacity, before, zeros;
  } cases[] = {
      {"fits", 0, 40, 3, 30},         {"exactly", 0, 33, 3, 30},  {"one short", 0, 32, 3, 30},
      {"none", 0, 8, 3, 0},           {"measured", 1, 0, 3, 10000}, {"file, several chunks", 2, 0, 3, 10000},
      {"file, none", 2, 0, 3, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> zeros(c.zeros, 0);
    uint8_t head[3] = {0xA1, 0xA2, 0xA3};
    std::vector<uint8_t> got[2];
    uint64_t cursor[2];
    bool failed[2];
    for (int way = 0; way < 2; way++) {
      std::vector<uint8_t> buf(c.capacity, 0x5A);
      FILE* f = c.kind == 2 ? tmpfile() : nullptr;
      StateStream s;
      if (c.kind == 2)
        state_stream_init_file(&s, f, true);
      else
        state_stream_init_mem(&s, c.kind == 1 ? nullptr : buf.data(), c.capacity, true);
      s.transfer(&s, head, sizeof head);
      if (way == 0)
        s.transfer(&s, zeros.data(), zeros.size());
      else
        state_transfer_zeros(&s, c.zeros);
      s.transfer(&s, head, 1);
      if (f) {
        fflush(f);
        buf.assign(size_t(ftell(f)), 0);
        rewind(f);
        ASSERT_EQ(fread(buf.data(), 1, buf.size(), f), buf.size()) << c.name;
        fclose(f);
      }
      got[way] = buf;
      cursor[way] = s.cursor;
      failed[way] = s.failed != 0;
    }
    EXPECT_EQ(got[0], got[1]) << c.name;
    EXPECT_EQ(cursor[0], cursor[1]) << c.name;
    EXPECT_EQ(failed[0], failed[1]) << c.name;
  }
}

// Zeros are only ever written: a loading stream fails and does not move.
TEST(StateStream, ZerosOnALoadingStreamFail) {
  uint8_t buf[8] = {};
  StateStream s;
  state_stream_init_mem(&s, buf, sizeof buf, false);
  state_transfer_zeros(&s, 4);
  EXPECT_TRUE(s.failed);
  EXPECT_EQ(s.cursor, 0u);
}

// Zero runs: a writing memory stream notes where its zeros went and leaves
// alone the bytes its buffer is said to hold as zeros already. The buffer
// below holds 0x77 where the runs say zeros, so the bytes not written show.
TEST(StateStream, ZeroRunsAreNotedAndKnownZerosLeftAlone) {
  const struct {
    const char* name;
    StateZeroRuns present;
    uint64_t at, length;
    std::vector<std::pair<uint64_t, uint64_t>> untouched;  // ranges left as they were
  } cases[] = {
      {"nothing known", {0, {}}, 10, 50, {}},
      {"inside one run", {1, {{0, 100}}}, 10, 50, {{10, 60}}},
      {"overhangs both ends", {1, {{20, 10}}}, 10, 50, {{20, 30}}},
      {"two runs and gaps", {3, {{0, 12}, {30, 5}, {55, 40}}}, 10, 50, {{10, 12}, {30, 35}, {55, 60}}},
      {"runs elsewhere", {2, {{0, 10}, {60, 10}}}, 10, 50, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buf(128, 0x5A);
    for (int i = 0; i < c.present.count; i++)
      for (uint64_t k = c.present.run[i].offset; k < c.present.run[i].offset + c.present.run[i].length; k++) buf[k] = 0x77;
    const uint8_t before_cursor = buf[c.at - 1];
    StateStream s;
    state_stream_init_mem(&s, buf.data(), buf.size(), true);
    StateZeroRuns written{};
    s.zeros_present = &c.present;
    s.zeros_written = &written;
    s.cursor = c.at;
    state_transfer_zeros(&s, c.length);
    ASSERT_FALSE(s.failed) << c.name;
    EXPECT_EQ(s.cursor, c.at + c.length) << c.name;
    ASSERT_EQ(written.count, 1) << c.name;
    EXPECT_EQ(written.run[0].offset, c.at) << c.name;
    EXPECT_EQ(written.run[0].length, c.length) << c.name;
    for (uint64_t k = c.at; k < c.at + c.length; k++) {
      bool kept = false;
      for (const auto& r : c.untouched) kept = kept || (k >= r.first && k < r.second);
      EXPECT_EQ(buf[k], kept ? 0x77 : 0x00) << c.name << " at " << k;
    }
    // Nothing before the cursor is written.
    EXPECT_EQ(buf[c.at - 1], before_cursor) << c.name;
  }
  // A full list takes no more runs.
  StateZeroRuns full{};
  std::vector<uint8_t> buf(64);
  StateStream s;
  state_stream_init_mem(&s, buf.data(), buf.size(), true);
  s.zeros_written = &full;
  for (int i = 0; i < STATE_ZERO_RUNS + 2; i++) state_transfer_zeros(&s, 4);
  EXPECT_EQ(full.count, STATE_ZERO_RUNS);
  EXPECT_EQ(full.run[STATE_ZERO_RUNS - 1].offset, uint64_t(4 * (STATE_ZERO_RUNS - 1)));
}

// Over random buffers, runs that truly hold zeros and random writes of zeros:
// leaving the known zeros alone gives the buffer a plain fill gives.
TEST(StateStream, KnownZerosLeftAloneGiveThePlainFill) {
  std::mt19937 rng(39);
  for (int t = 0; t < 3000; t++) {
    std::vector<uint8_t> skipped(512), filled;
    for (auto& x : skipped) x = uint8_t(rng());
    StateZeroRuns present{};
    for (uint64_t o = rng() % 40; present.count < STATE_ZERO_RUNS && o < 500;) {
      const uint64_t l = std::min<uint64_t>(1 + rng() % 60, 512 - o);
      present.run[present.count++] = StateZeroRun{o, l};
      std::fill(skipped.begin() + long(o), skipped.begin() + long(o + l), 0);
      o += l + rng() % 40;
    }
    filled = skipped;
    const uint64_t at = rng() % 400, length = rng() % 112;
    StateStream s;
    state_stream_init_mem(&s, skipped.data(), skipped.size(), true);
    s.cursor = at;
    s.zeros_present = &present;
    state_transfer_zeros(&s, length);
    std::fill(filled.begin() + long(at), filled.begin() + long(at + length), 0);
    ASSERT_TRUE(skipped == filled) << "case " << t << " at " << at << " length " << length;
  }
}
