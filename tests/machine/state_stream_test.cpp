// State streams: measuring, memory and FILE kinds, failure latching.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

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
