// Text, file, buffer and decoder helpers of the desktop host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/rom/packed_data.h"

using namespace desktoptest;

TEST(DesktopUtil, NextConfigLineCutsCommentAndBlanks) {
  char text[] = "  Volume = 50   # loud\r\n\tKey=1\nlast";
  char* cur = text;
  EXPECT_STREQ(next_config_line(&cur), "Volume = 50");
  EXPECT_STREQ(next_config_line(&cur), "Key=1");
  EXPECT_STREQ(next_config_line(&cur), "last");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(next_config_line(&cur), nullptr);
}

TEST(DesktopUtil, NextTokenSplitsAtSeparatorKeepingTrailingBlanks) {
  char text[] = "  a ,b,, c";
  char* cur = text;
  EXPECT_STREQ(next_token(&cur, ','), "a ");
  EXPECT_STREQ(next_token(&cur, ','), "b");
  EXPECT_STREQ(next_token(&cur, ','), "");
  EXPECT_STREQ(next_token(&cur, ','), "c");
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(next_token(&cur, ','), nullptr);
}

TEST(DesktopUtil, NextFieldHandlesQuotes) {
  char text[] = "  \"two words\"  plain\tlast";
  char* cur = text;
  EXPECT_STREQ(next_field(&cur), "two words");
  EXPECT_STREQ(next_field(&cur), "plain");
  EXPECT_STREQ(next_field(&cur), "last");
  EXPECT_STREQ(next_field(&cur), "");
}

TEST(DesktopUtil, SplitKeyValue) {
  const char* lines[] = {"Key=Value", "Key \t = \t Value"};
  for (const char* l : lines) {
    char buf[64];
    strcpy(buf, l);
    char* v = split_key_value(buf);
    ASSERT_NE(v, nullptr) << l;
    EXPECT_STREQ(buf, "Key");
    EXPECT_STREQ(v, "Value");
  }
  char none[] = "no equals";
  EXPECT_EQ(split_key_value(none), nullptr);
}

TEST(DesktopUtil, ParseBoolWords) {
  struct Case {
    const char* text;
    bool accepted;
    bool value;
  } cases[] = {{"ON", true, true}, {"Yes", true, true}, {"0", true, false}, {"fAlSe", true, false},
               {"2", false, false}, {"10", false, false}, {"", false, false}, {"onn", false, false}};
  for (const Case& c : cases) {
    bool v = !c.value;
    EXPECT_EQ(parse_bool(c.text, &v), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(DesktopUtil, PrefixHelpers) {
  EXPECT_STREQ(text_after_prefix_nocase("Shift+F1", "shift+"), "F1");
  EXPECT_STREQ(text_after_prefix_nocase("abc", ""), "abc");
  EXPECT_EQ(text_after_prefix_nocase("ab", "abc"), nullptr);
  EXPECT_EQ(text_after_prefix("Shift+F1", "shift+"), nullptr);
  EXPECT_TRUE(text_equal_ascii_nocase("KeyMap", "KEYMAP"));
  EXPECT_FALSE(text_equal_ascii_nocase("Key", "Keys"));
}

TEST(DesktopUtil, PathSibling) {
  struct Case {
    const char* path;
    const char* name;
    const char* want;
  } cases[] = {{"/a/b/config.ini", "inc.ini", "/a/b/inc.ini"},
               {"config.ini", "inc.ini", "inc.ini"},
               {"c:\\x\\y.ini", "z.ini", "c:\\x\\z.ini"}};
  for (const Case& c : cases) {
    char* s = path_sibling(c.path, c.name);
    EXPECT_STREQ(s, c.want);
    free(s);
  }
}

TEST(DesktopUtil, ReadWholeFile) {
  TempDir dir;
  write_text(dir.file("a"), std::string("xy\0z", 4));
  size_t n = 0;
  uint8_t* d = read_whole_file(dir.file("a").c_str(), 64, &n);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(d[4], 0);
  free(d);
  EXPECT_EQ(read_whole_file(dir.file("missing").c_str(), 64, &n), nullptr);
}

// Two paths name the same ROM when either is empty, the texts are equal, or
// both files read to the same bytes.
TEST(DesktopUtil, FilesEqual) {
  TempDir dir;
  write_text(dir.file("a"), std::string("xy\0z", 4));
  write_text(dir.file("copy"), std::string("xy\0z", 4));
  write_text(dir.file("short"), "xy");
  write_text(dir.file("other"), std::string("xy\0w", 4));
  ASSERT_EQ(symlink(dir.file("a").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Larger than one block, the only difference in the last byte.
  const std::string big(40000, 'r');
  write_text(dir.file("big"), big);
  write_text(dir.file("big-copy"), big);
  write_text(dir.file("big-last"), big.substr(0, big.size() - 1) + "s");
  const std::string missing = dir.file("missing");
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", missing, true},                      // an empty path: nothing is read
      {missing, "", true},
      {missing, missing, true},                 // the same text
      {dir.file("a"), dir.file("copy"), true},  // the same bytes elsewhere
      {dir.file("a"), dir.file("link"), true},
      {dir.file("big"), dir.file("big-copy"), true},
      {dir.file("a"), dir.file("short"), false},  // another length
      {dir.file("short"), dir.file("a"), false},
      {dir.file("a"), dir.file("other"), false},  // the same length, another byte
      {dir.file("big"), dir.file("big-last"), false},
      {dir.file("a"), missing, false},  // one cannot be read
      {missing, dir.file("a"), false},
      {dir.file("a"), dir.path(), false},
      {dir.file("a"), dir.file("fifo"), false},  // refused, not waited on
  };
  for (const Case& c : cases)
    EXPECT_EQ(files_equal(c.a.c_str(), c.b.c_str()), c.equal) << "'" << c.a << "' '" << c.b << "'";
}

// A file that cannot be opened gives null with the reason: a file over the
// limit, and an endless device or a FIFO with no writer, refused unread (read,
// they would fill memory or hang the reader). One that opens but does not
// read whole ends the program: a folder, a read error (reading the process's
// own memory at address 0 fails with EIO) and a read shorter than the size the
// file had when it opened (a sysfs file tells 4096 bytes and holds a few).
TEST(DesktopUtil, ReadWholeFileRefusesUnopenedFilesAndStopsOnAFailedRead) {
  TempDir dir;
  write_text(dir.file("big"), std::string(65, 'x'));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    FileReadStatus status;
  } cases[] = {
      {dir.file("big"), FILE_READ_TOO_LARGE},
      {"/dev/zero", FILE_READ_NOT_REGULAR},
      {dir.file("fifo"), FILE_READ_NOT_REGULAR},
  };
  for (const Case& c : cases) {
    FileReadCheck check;
    size_t n = 99;
    EXPECT_EQ(read_whole_file(c.path.c_str(), 64, &n, &check), nullptr) << c.path;
    EXPECT_EQ(check.status, c.status) << c.path;
    EXPECT_EQ(n, 0u) << c.path;
  }
  size_t n = 0;
  uint8_t* d = read_whole_file(dir.file("big").c_str(), 65, &n);  // at the limit: read
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(n, 65u);
  free(d);
  std::vector<std::string> unread = {dir.path(), "/proc/self/mem"};
  const char* sysfs = "/sys/devices/system/cpu/online";
  struct stat st;
  if (stat(sysfs, &st) == 0 && st.st_size > 64) unread.push_back(sysfs);
  for (const std::string& path : unread)
    EXPECT_EXIT(read_whole_file(path.c_str(), UINT64_MAX, nullptr), testing::ExitedWithCode(1),
                "Error: fread failed\n")
        << path;
}

TEST(DesktopUtil, ByteBufferGrowth) {
  ByteBuffer b = {nullptr, 0, 0};
  byte_buffer_resize(&b, 1);
  EXPECT_EQ(b.capacity, 8u);
  byte_buffer_append(&b, "abcdefghij", 10);
  EXPECT_EQ(b.length, 11u);
  EXPECT_EQ(b.capacity, 20u);  // 8 + 4 + 8
  EXPECT_EQ(memcmp(b.data + 1, "abcdefghij", 10), 0);
  byte_buffer_free(&b);
  EXPECT_EQ(b.data, nullptr);
}

TEST(DesktopUtil, Crc32KnownValue) {
  EXPECT_EQ(crc32_bitwise((const uint8_t*)"123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_bitwise(nullptr, 0), 0u);
}

// A BPS patch builder for the tests.
static void bps_put_number(std::vector<uint8_t>* out, uint64_t v) {
  for (;;) {
    uint8_t b = v & 0x7F;
    v >>= 7;
    if (v == 0) {
      out->push_back(b | 0x80);
      break;
    }
    out->push_back(b);
    v--;
  }
}
static void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back((uint8_t)(v >> (8 * i)));
}
static std::vector<uint8_t> make_bps(const std::vector<uint8_t>& src, const std::vector<uint8_t>& dst,
                                     const std::vector<uint8_t>& actions, size_t meta = 0) {
  std::vector<uint8_t> p = {'B', 'P', 'S', '1'};
  bps_put_number(&p, src.size());
  bps_put_number(&p, dst.size());
  bps_put_number(&p, meta);
  for (size_t i = 0; i < meta; i++) p.push_back('m');
  p.insert(p.end(), actions.begin(), actions.end());
  put32(&p, crc32_bitwise(src.data(), src.size()));
  put32(&p, crc32_bitwise(dst.data(), dst.size()));
  put32(&p, crc32_bitwise(p.data(), p.size()));
  return p;
}

TEST(DesktopUtil, BpsAppliesEveryActionKind) {
  std::vector<uint8_t> src = {'A', 'B', 'C', 'D'};
  std::vector<uint8_t> dst = {'A', 'B', 'x', 'C', 'D', 'y', 'y', 'y', 'y'};
  std::vector<uint8_t> act;
  bps_put_number(&act, ((2 - 1) << 2) | 0);  // SourceRead 2: AB
  bps_put_number(&act, ((1 - 1) << 2) | 1);  // TargetRead 1: x
  act.push_back('x');
  bps_put_number(&act, ((2 - 1) << 2) | 2);  // SourceCopy 2 from +2: CD
  bps_put_number(&act, 2u << 1);
  bps_put_number(&act, ((1 - 1) << 2) | 1);  // TargetRead 1: y
  act.push_back('y');
  bps_put_number(&act, ((3 - 1) << 2) | 3);  // TargetCopy 3 from +5 (the y): overlapping, repeats
  bps_put_number(&act, 5u << 1);
  std::vector<uint8_t> patch = make_bps(src, dst, act, 3);
  size_t n = 0;
  uint8_t* out = bps_apply(src.data(), src.size(), patch.data(), patch.size(), &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), dst);
  free(out);
  // Wrong source, damaged patch, truncated metadata.
  std::vector<uint8_t> other = {'A', 'B', 'C', 'E'};
  EXPECT_EQ(bps_apply(other.data(), other.size(), patch.data(), patch.size(), &n), nullptr);
  std::vector<uint8_t> bad = patch;
  bad[6] ^= 1;
  EXPECT_EQ(bps_apply(src.data(), src.size(), bad.data(), bad.size(), &n), nullptr);
  std::vector<uint8_t> meta_past = make_bps(src, dst, {}, 0);
  // Claim a huge metadata size: must be refused, not read past the end.
  std::vector<uint8_t> huge = {'B', 'P', 'S', '1'};
  bps_put_number(&huge, src.size());
  bps_put_number(&huge, dst.size());
  bps_put_number(&huge, 1000);
  put32(&huge, crc32_bitwise(src.data(), src.size()));
  put32(&huge, crc32_bitwise(dst.data(), dst.size()));
  put32(&huge, crc32_bitwise(huge.data(), huge.size()));
  EXPECT_EQ(bps_apply(src.data(), src.size(), huge.data(), huge.size(), &n), nullptr);
  // An action that would read past the patch.
  std::vector<uint8_t> act2;
  bps_put_number(&act2, ((50 - 1) << 2) | 1);
  std::vector<uint8_t> p2 = make_bps(src, dst, act2);
  EXPECT_EQ(bps_apply(src.data(), src.size(), p2.data(), p2.size(), &n), nullptr);
  EXPECT_EQ(bps_apply(src.data(), src.size(), meta_past.data(), meta_past.size(), &n), nullptr);
}

TEST(DesktopUtil, BlobElementLookup) {
  // Three offsets (16-bit) -> four elements: "ab", "c", "", "def".
  std::vector<uint8_t> blob = {2, 0, 3, 0, 3, 0, 'a', 'b', 'c', 'd', 'e', 'f', 3, 0x80};
  const uint8_t* p;
  size_t n;
  ASSERT_TRUE(blob_element(blob.data(), blob.size(), 0, &p, &n));
  EXPECT_EQ(std::string((const char*)p, n), "ab");
  ASSERT_TRUE(blob_element(blob.data(), blob.size(), 1, &p, &n));
  EXPECT_EQ(std::string((const char*)p, n), "c");
  ASSERT_TRUE(blob_element(blob.data(), blob.size(), 2, &p, &n));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(blob_element(blob.data(), blob.size(), 3, &p, &n));
  EXPECT_EQ(std::string((const char*)p, n), "def");
  EXPECT_FALSE(blob_element(blob.data(), blob.size(), 4, &p, &n));
  // An offset beyond the data region is an inconsistency.
  std::vector<uint8_t> broken = {9, 0, 'a', 1, 0x80};
  EXPECT_FALSE(blob_element(broken.data(), broken.size(), 0, &p, &n));
  // With a remap table (byte entries, n < 256): index 1 maps to element 0.
  // Layout: offsets, data, remap bytes {1, 0}, n = 1, trailer 0xC001 (16-bit, remap, r = 1).
  std::vector<uint8_t> remap = {1, 0, 'x', 'y', 1, 0, 1, 0, 0x01, 0xC0};
  ASSERT_TRUE(blob_element(remap.data(), remap.size(), 1, &p, &n));
  EXPECT_EQ(std::string((const char*)p, n), "x");
  ASSERT_TRUE(blob_element(remap.data(), remap.size(), 0, &p, &n));
  EXPECT_EQ(std::string((const char*)p, n), "y");
  EXPECT_FALSE(blob_element(remap.data(), remap.size(), 2, &p, &n));
}

TEST(DesktopUtil, RangeMapLookup) {
  // Two entries: key 0x100 -> value 20, key 0x200 -> value 24; size 32.
  std::vector<uint8_t> map(32, 0);
  map[0] = 2;
  map[2] = 0x00, map[3] = 0x01, map[4] = 0;
  map[5] = 0x00, map[6] = 0x02, map[7] = 0;
  map[8] = 20;
  map[11] = 24;
  EXPECT_EQ(range_map_lookup(map.data(), map.size(), 0xFF), nullptr);
  EXPECT_EQ(range_map_lookup(map.data(), map.size(), 0x100), map.data() + 20);
  EXPECT_EQ(range_map_lookup(map.data(), map.size(), 0x103), map.data() + 23);
  EXPECT_EQ(range_map_lookup(map.data(), map.size(), 0x205), map.data() + 29);
  EXPECT_EQ(range_map_lookup(map.data(), map.size(), 0x208), nullptr);  // past the map
  EXPECT_EQ(range_map_lookup(map.data(), 13, 0x100), nullptr);          // shorter than 6c + 2
}

// A diagnostic's output file: an existing regular file is emptied and
// rewritten, or kept and added to; a device the path names is written as it
// is. A write that cannot land (the full device) fails the close or the flush
// with its error, and nothing is printed: each output says what it means.
TEST(DesktopUtil, OutputFileTruncatesTakesDevicesAndFailsQuietly) {
  TempDir dir;
  const std::string path = dir.file("trace.csv");
  write_text(path, "an older and longer trace\n");
  testing::internal::CaptureStderr();
  FILE* f = output_file_open(path.c_str());
  ASSERT_NE(f, nullptr);
  fputs("new\n", f);
  EXPECT_TRUE(output_file_close(f));
  EXPECT_EQ(read_text(path), "new\n");
  int err = 0;
  FILE* full = output_file_open("/dev/full");
  ASSERT_NE(full, nullptr);
  fputs("lost\n", full);
  EXPECT_FALSE(output_file_close(full, &err));
  EXPECT_EQ(err, ENOSPC);
  // Appending keeps what the file held; a flush that fails closes the file.
  FILE* more = output_file_open(path.c_str(), FILE_OUTPUT_APPEND);
  ASSERT_NE(more, nullptr);
  fputs("more\n", more);
  EXPECT_TRUE(output_file_flush(&more));
  EXPECT_TRUE(output_file_close(more));
  EXPECT_EQ(read_text(path), "new\nmore\n");
  full = output_file_open("/dev/full", FILE_OUTPUT_APPEND);
  ASSERT_NE(full, nullptr);
  fputs("lost\n", full);
  err = 0;
  EXPECT_FALSE(output_file_flush(&full, &err));
  EXPECT_EQ(full, nullptr);
  EXPECT_EQ(err, ENOSPC);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
