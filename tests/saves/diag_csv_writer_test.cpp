// The diagnostics CSV writer: start rules, bounded rows, rotation keeping the
// newest files, the sticky full-ring error, and a prefix with a folder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lumenforge/saves/diag_csv_writer.h"
#include "saves_support.h"

namespace {

using savetest::file_exists;
using savetest::ScratchDir;

// The value-initialised struct leaves on_start null unless a test sets it. struct_size has to be
// 88 for a start to succeed; StartRules passes 80 and is refused.
DiagCsvConfig config(uint64_t ring, uint64_t max_row, uint64_t rotate, uint32_t kept) {
  DiagCsvConfig c{};
  c.struct_size = 88;
  c.ring_bytes = ring;
  c.max_row_bytes = max_row;
  c.stdio_buffer_bytes = 4096;
  c.rotate_bytes = rotate;
  c.files_kept = kept;
  c.idle_ms = 1;
  c.flush_ms = 0;
  return c;
}

std::string text_of(const std::string& path) {
  std::vector<uint8_t> b;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a string.
  EXPECT_TRUE(savetest::read_bytes(path, &b)) << path;
  return std::string(b.begin(), b.end());
}

// A queued row costs 4 bytes beyond its text, and one byte of the ring stays unused. With a ring
// of 1024, a row of 1019 needs 1023 and just fits, while 1020 would need 1024 and is refused at
// the start.
TEST(DiagCsvWriter, StartRules) {
  ScratchDir dir;
  struct Case {
    const char* name;
    DiagCsvConfig c;
    bool ok;
  } cases[] = {
      {"usual", config(1024, 64, 100, 2), true},
      {"ring not a power of two", config(1000, 64, 100, 2), false},
      {"row of ring - 4", config(1024, 1020, 100, 2), false},
      {"row of ring - 5", config(1024, 1019, 100, 2), true},
      {"ring of 4", config(4, 1, 100, 2), false},
      {"no rotation size", config(1024, 64, 0, 2), false},
      {"no files kept", config(1024, 64, 100, 0), false},
      {"wrong size field", [] { DiagCsvConfig c = config(1024, 64, 100, 2); c.struct_size = 80; return c; }(), false},
  };
  for (const Case& c : cases) {
    DiagCsvWriter* w = diag_csv_writer_start("t", "h\n", &c.c);
    EXPECT_EQ(w != nullptr, c.ok) << c.name;
    // Closing a null writer returns null, so refused and accepted cases share this line.
    EXPECT_EQ(diag_csv_writer_close(w), nullptr) << c.name;
  }
  DiagCsvConfig c = config(1024, 64, 100, 2);
  EXPECT_EQ(diag_csv_writer_start(std::string(2048, 'p').c_str(), "h\n", &c), nullptr);
  EXPECT_EQ(diag_csv_writer_start(nullptr, "h\n", &c), nullptr);
  EXPECT_EQ(diag_csv_writer_start("t", nullptr, &c), nullptr);
}

TEST(DiagCsvWriter, BoundedRows) {
  ScratchDir dir;
  // The rotation size of 1 MiB keeps everything in rows-001.csv.
  DiagCsvConfig c = config(1024, 16, 1 << 20, 2);
  DiagCsvWriter* w = diag_csv_writer_start("rows", "a,b\n", &c);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(diag_csv_writer_push(w, "123456789012345\n", 16), 1);  // exactly max_row_bytes
  EXPECT_EQ(diag_csv_writer_push(w, "1234567890123456\n", 17), 0);
  EXPECT_STREQ(diag_csv_writer_error(w), "diagnostic row exceeds its bounded buffer");
  EXPECT_EQ(diag_csv_writer_push(w, "1\n", 2), 0);  // sticky
  EXPECT_STREQ(diag_csv_writer_close(w), "diagnostic row exceeds its bounded buffer");
  // The refused row does not discard what was queued before it: the header and the first row still
  // reach the file.
  EXPECT_EQ(text_of("rows-001.csv"), "a,b\n123456789012345\n");
}

TEST(DiagCsvWriter, RotationKeepsTheNewestFiles) {
  ScratchDir dir;
  // Fifteen rows take 15 * 12 = 180 bytes of the 65536 in the ring, so no push can fail here,
  // however slowly the thread drains it.
  DiagCsvConfig c = config(1 << 16, 64, 21, 3);
  DiagCsvWriter* w = diag_csv_writer_start("logs/run", "n,v\n", &c);  // a folder, one level
  ASSERT_NE(w, nullptr);
  // Header 4 bytes, rows of 8: a file takes rows until it has reached 21 bytes,
  // so 3 rows each (at 4, 12 and 20; 28 bytes, one row past the size); 15 rows
  // make five files.
  for (int i = 0; i < 15; ++i) {
    char row[16];
    snprintf(row, sizeof row, "%02d,xxxx\n", i);
    ASSERT_EQ(diag_csv_writer_push(w, row, 8), 1);
  }
  EXPECT_EQ(diag_csv_writer_close(w), nullptr);
  // Five files with three kept leaves 003 to 005, so rows 00 to 05 are gone.
  EXPECT_FALSE(file_exists("logs/run-001.csv"));
  EXPECT_FALSE(file_exists("logs/run-002.csv"));
  EXPECT_EQ(text_of("logs/run-003.csv"), "n,v\n06,xxxx\n07,xxxx\n08,xxxx\n");
  EXPECT_EQ(text_of("logs/run-004.csv"), "n,v\n09,xxxx\n10,xxxx\n11,xxxx\n");
  EXPECT_EQ(text_of("logs/run-005.csv"), "n,v\n12,xxxx\n13,xxxx\n14,xxxx\n");
  // File 005 is past the rotation size after row 14, but a new file is not begun until there is
  // another row for it.
  EXPECT_FALSE(file_exists("logs/run-006.csv"));
}

std::atomic<bool> g_release{false};
// Spins on the writer's own thread, since start returns while it is still held; nothing leaves the
// ring until g_release is set, which makes the count of queued rows exact.
void hold_start(void*) {
  while (!g_release.load()) std::this_thread::yield();
}

TEST(DiagCsvWriter, AFullRingStaysFull) {
  ScratchDir dir;
  DiagCsvConfig c = config(64, 8, 1 << 20, 1);
  c.on_start = hold_start;
  // Reset before the start, or a repeated run in the same process would find the flag still true
  // and not hold the thread.
  g_release = false;
  DiagCsvWriter* w = diag_csv_writer_start("full", "", &c);
  ASSERT_NE(w, nullptr);
  // Rows of 4 bytes take 8 of the ring's 63 usable bytes: seven fit.
  int queued = 0;
  while (diag_csv_writer_push(w, "abc\n", 4)) ++queued;
  // Seven rows take 56 bytes; an eighth would need 64.
  EXPECT_EQ(queued, 7);
  EXPECT_STREQ(diag_csv_writer_error(w), "disk writer fell behind; bounded queue full");
  g_release = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(diag_csv_writer_push(w, "abc\n", 4), 0);  // the thread caught up; still refused
  EXPECT_STREQ(diag_csv_writer_close(w), "disk writer fell behind; bounded queue full");
}

TEST(DiagCsvWriter, AnUnwritableFileIsAStickyError) {
  ScratchDir dir;
  DiagCsvConfig c = config(1024, 64, 100, 2);
  DiagCsvWriter* w = diag_csv_writer_start("missing/deeper/x", "h\n", &c);  // one level only
  ASSERT_NE(w, nullptr);
  // Start succeeds even though the file cannot be opened, and the error arrives later from the
  // thread without any row pushed. The wait ends at the first error, or after 5000 sleeps of 1 ms.
  for (int i = 0; i < 5000 && !diag_csv_writer_error(w); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(diag_csv_writer_push(w, "1\n", 2), 0);
  EXPECT_STREQ(diag_csv_writer_close(w), "cannot write diagnostic file");
}

}  // namespace
