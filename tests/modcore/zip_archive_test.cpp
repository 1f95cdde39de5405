// The ZIP reader and extractor on hand-made archives: every refusal and its message,
// path rules, extraction checks and the staging folder's protections.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kestrel-ui/modcore/zip_archive.h"
#include "modcore/temp_dir.h"
#include "modcore/zip_writer.h"

namespace fs = std::filesystem;
using modtest::TempDir;
using zipwriter::Member;

namespace {

uint32_t get_le32(const std::vector<uint8_t>& a, size_t i) {
  return uint32_t(a[i]) | uint32_t(a[i + 1]) << 8 | uint32_t(a[i + 2]) << 16 | uint32_t(a[i + 3]) << 24;
}

std::string read_error(const std::vector<uint8_t>& archive, std::vector<ZipEntry>* entries = nullptr) {
  std::vector<ZipEntry> local;
  std::string error;
  bool ok = zip_read_entries(archive, entries ? entries : &local, &error);
  return ok ? "ok" : error;
}

std::vector<uint8_t> end_record_only(uint16_t count = 0, uint32_t size = 0, uint32_t offset = 0) {
  std::vector<uint8_t> v;
  zipwriter::put32(v, 0x06054b50);
  zipwriter::put32(v, 0);
  zipwriter::put16(v, count);
  zipwriter::put16(v, count);
  zipwriter::put32(v, size);
  zipwriter::put32(v, offset);
  zipwriter::put16(v, 0);
  return v;
}

// Offset of the first central record of a hand-made archive.
size_t central_at(const std::vector<uint8_t>& a) {
  for (size_t i = 0; i + 4 <= a.size(); i++)
    if (get_le32(a, i) == 0x02014b50) return i;
  return 0;
}

}  // namespace

TEST(ZipRead, EndRecordAndDirectoryRefusals) {
  std::vector<uint8_t> lone = end_record_only();
  std::vector<uint8_t> comment_max = zipwriter::build({Member{"a.txt", "abc"}}, {std::string(65535, 'c')});
  std::vector<uint8_t> too_early = end_record_only();
  too_early.resize(22 + 65536, 0);
  std::vector<uint8_t> just_in = end_record_only();
  just_in.resize(22 + 65535, 0);
  std::vector<uint8_t> bad_sig = zipwriter::build({Member{"a.txt", "abc"}});
  bad_sig[central_at(bad_sig)] ^= 1;
  std::vector<uint8_t> short_record = zipwriter::build({Member{"a.txt", "abc"}}, {"", -1, -1, 0});
  // A directory that claims its record starts 10 bytes before the end record.
  std::vector<uint8_t> cut_record = end_record_only(1, 0, 0);
  cut_record.insert(cut_record.begin(), 10, 0);  // offset 0: 10 zero bytes, then the end record
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    std::string want;
  } cases[] = {
      {"21 bytes", std::vector<uint8_t>(21, 0), "not a ZIP archive"},
      {"end record alone", lone, "ok"},
      {"comment of 65,535 bytes", comment_max, "ok"},
      {"signature 65,558 bytes before the end", too_early, "ZIP end record is missing"},
      {"signature 65,557 bytes before the end", just_in, "ok"},
      {"no signature", std::vector<uint8_t>(100, 'P'), "ZIP end record is missing"},
      {"4,097 entries", end_record_only(4097), "ZIP central directory is invalid"},
      {"ZIP64 entry count", end_record_only(0xFFFF), "ZIP central directory is invalid"},
      {"ZIP64 directory offset", zipwriter::build({Member{"a", "x"}}, {"", -1, 0xFFFFFFFF}),
       "ZIP central directory is invalid"},
      {"directory past the end", zipwriter::build({Member{"a", "x"}}, {"", -1, -1, 4000}),
       "ZIP central directory is invalid"},
      {"record signature wrong", bad_sig, "ZIP entry record is invalid"},
      {"more records announced than present", zipwriter::build({Member{"a", "x"}}, {"", 2}),
       "ZIP entry record is invalid"},
      {"directory size smaller than its records", short_record, "ok"},
      {"record cut by the end of the archive", cut_record, "ZIP entry record is invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.archive), c.want) << c.what;
  std::vector<ZipEntry> entries;
  EXPECT_EQ(read_error(comment_max, &entries), "ok");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.txt");
}

TEST(ZipRead, RecordRefusalsInOrder) {
  std::vector<uint8_t> truncated = zipwriter::build({Member{"a.txt", "abc"}});
  truncated[central_at(truncated) + 28] = 0xFF;  // name length 255 runs past the end
  std::vector<uint8_t> truncated_comment = zipwriter::build({Member{"a.txt", "abc"}});
  truncated_comment[central_at(truncated_comment) + 32] = 0x40;
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    std::string want;
  } cases[] = {
      {"encrypted with method 12", zipwriter::build({Member{"a", "x", 12, 1}}), "encrypted ZIP entries are not supported"},
      {"encrypted stored", zipwriter::build({Member{"a", "x", 0, 1}}), "encrypted ZIP entries are not supported"},
      {"method 12", zipwriter::build({Member{"a", "x", 12}}), "ZIP compression method is not supported"},
      {"method 9", zipwriter::build({Member{"a", "x", 9}}), "ZIP compression method is not supported"},
      {"name past the end", truncated, "ZIP entry name is truncated"},
      {"comment past the end", truncated_comment, "ZIP entry name is truncated"},
      {"symbolic link with a harmless name", zipwriter::build({Member{"link", "target", 0, 0, 0xA1FF0000u}}),
       "unsafe ZIP path: link"},
      {"reparse point", zipwriter::build({Member{"dir/x", "t", 0, 0, 0x400}}), "unsafe ZIP path: dir/x"},
      {"unsafe folder name keeps its slash", zipwriter::build({Member{"../up/", ""}}), "unsafe ZIP path: ../up/"},
      {"second path differs in case", zipwriter::build({Member{"Docs/Read.me", "a"}, Member{"docs/READ.ME", "b"}}),
       "duplicate ZIP path: docs/READ.ME"},
      {"folder and file of one path", zipwriter::build({Member{"data/", ""}, Member{"data", "x"}}),
       "duplicate ZIP path: data"},
      {"file and folder of one path", zipwriter::build({Member{"Data", "x"}, Member{"data/", ""}}),
       "duplicate ZIP path: data"},
      {"backslash duplicate", zipwriter::build({Member{"a/b", "x"}, Member{"a\\B", "y"}}), "duplicate ZIP path: a/B"},
      {"run of slashes names the same file", zipwriter::build({Member{"a/b", "x"}, Member{"a//b", "y"}}),
       "duplicate ZIP path: a//b"},
      {"run of slashes and case name the same folder", zipwriter::build({Member{"Sub//Dir/", ""}, Member{"sub/dir/", ""}}),
       "duplicate ZIP path: sub/dir"},
      {"sizes sum to 256 MiB", zipwriter::build({Member{"a", "", 0, 0, 0, -1, -1, 134217728}, Member{"b", "", 0, 0, 0, -1, -1, 134217728}}),
       "ok"},
      {"sizes sum to 256 MiB and a byte", zipwriter::build({Member{"a", "", 0, 0, 0, -1, -1, 134217728}, Member{"b", "", 0, 0, 0, -1, -1, 134217729}}),
       "expanded archive exceeds the size limit"},
      {"folders count toward the limit", zipwriter::build({Member{"d/", "", 0, 0, 0, -1, -1, 268435456}, Member{"e", "x"}}),
       "expanded archive exceeds the size limit"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.archive), c.want) << c.what;
}

TEST(ZipRead, EntriesCarryDirectoryFields) {
  std::vector<uint8_t> a = zipwriter::build({Member{"dir\\sub\\", ""}, Member{"dir\\sub\\f.txt", "hello", 8},
                                             Member{"z", "", 0}});
  std::vector<ZipEntry> e;
  ASSERT_EQ(read_error(a, &e), "ok");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, "dir/sub/");
  EXPECT_TRUE(e[0].is_directory);
  EXPECT_EQ(e[1].name, "dir/sub/f.txt");
  EXPECT_FALSE(e[1].is_directory);
  EXPECT_EQ(e[1].method, 8);
  EXPECT_EQ(e[1].crc32, zipwriter::crc_of("hello"));
  EXPECT_EQ(e[1].uncompressed_size, 5u);
  EXPECT_EQ(e[2].local_header_offset, get_le32(a, central_at(a) + 2 * 46 + 8 + 13 + 42));
  // A failing record leaves the entries read before it.
  std::vector<ZipEntry> partial;
  std::string err;
  EXPECT_FALSE(zip_read_entries(zipwriter::build({Member{"ok", "1"}, Member{"a:b", "2"}}), &partial, &err));
  EXPECT_EQ(err, "unsafe ZIP path: a:b");
  EXPECT_EQ(partial.size(), 1u);
  // No error text wanted.
  EXPECT_FALSE(zip_read_entries(std::vector<uint8_t>(3, 0), &partial, nullptr));
}

TEST(ZipPath, SafetyRules) {
  struct Case {
    std::string path;
    bool safe;
  } cases[] = {
      {"a.txt", true},          {"a/b.c/d", true},        {"com0", true},          {"lpt10", true},
      {"com10.txt", true},      {"console", true},        {"gr\xC3\xBC\xC3\x9F" "e/\xE2\x9C\x93.txt", true},
      {"a\x7F" "b", true},      {"a//b", true},           {"dir/", true},          {std::string(512, 'a'), true},
      {"", false},              {std::string(513, 'a'), false},                    {"../x", false},
      {"/abs", false},          {"\\abs", false},         {"C:x", false},          {"z:/x", false},
      {"a/./b", false},         {"a/../b", false},        {".", false},            {"..", false},
      {"a./b", false},          {"a/b.", false},          {"a /b", false},         {"a/b ", false},
      {"aux.txt", false},       {"d/aux.txt", false},     {"COM3", false},         {"Com1.txt", false},
      {"lpt9", false},          {"NUL", false},           {"prn.x.y", false},      {"a?b", false},
      {"a*b", false},           {"a\"b", false},          {"a<b", false},          {"a>b", false},
      {"a|b", false},           {"a:b", false},           {"a\\b", false},         {"a\tb", false},
      {std::string("a\0b", 3), false},                    {"a//", false},          {"a/b//", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zip_path_is_safe(c.path), c.safe) << "'" << c.path << "'";
  // The reader removes one slash first: a name ending in three slashes is refused.
  EXPECT_EQ(read_error(zipwriter::build({Member{"a//", ""}})), "ok");
  EXPECT_EQ(read_error(zipwriter::build({Member{"a///", ""}})), "unsafe ZIP path: a///");
}

TEST(ZipCrc, ReferenceValues) {
  EXPECT_EQ(zip_crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(zip_crc32("", 0), 0u);
  std::mt19937 rng(5);
  for (size_t len : {1u, 7u, 8u, 9u, 63u, 4096u, 100003u}) {
    std::vector<uint8_t> buf(len);
    for (auto& b : buf) b = uint8_t(rng());
    EXPECT_EQ(zip_crc32(buf.data(), len), uint32_t(crc32(0, buf.data(), uInt(len)))) << len;
  }
}

// ---------------------------------------------------------------- extraction

namespace {

std::string extract(const std::vector<uint8_t>& archive, const fs::path& staging) {
  std::vector<ZipEntry> entries;
  std::string error;
  if (!zip_read_entries(archive, &entries, &error)) return "read: " + error;
  if (!zip_extract_entries(archive, entries, staging.string(), &error)) return error;
  return "ok";
}

}  // namespace

TEST(ZipExtract, WritesTreeAndStopsAtTheFirstBadEntry) {
  std::vector<uint8_t> good_deflated;
  {
    std::vector<uint8_t> d(3000, 'q');
    good_deflated = zlibref::raw_deflate(d, {});
  }
  std::vector<uint8_t> short_stream(good_deflated.begin(), good_deflated.end() - 2);
  std::vector<uint8_t> bad_local = zipwriter::build({Member{"a", "1"}, Member{"b", "2"}});
  bad_local[get_le32(bad_local, central_at(bad_local) + 46 + 1 + 42)] ^= 0xFF;  // b's local signature
  struct Case {
    const char* what;
    std::vector<uint8_t> archive;
    std::string want;
    std::vector<std::string> tree;  // what is on disk afterwards
  } cases[] = {
      {"folders, nested files and an empty file",
       zipwriter::build({Member{"d/", ""}, Member{"d/e/f.txt", "hello", 8}, Member{"empty", ""}, Member{"d/g", "xyz"}}),
       "ok",
       {"d d/", "d d/e/", "f d/e/f.txt hello", "f d/g xyz", "f empty "}},
      {"stored sizes differ", zipwriter::build({Member{"a", "1"}, Member{"b", "22", 0, 0, 0, -1, 1}}),
       "stored ZIP entry has inconsistent size", {"f a 1"}},
      {"deflated stream ends early",
       zipwriter::build({Member{"a", "1"}, Member{"big", std::string(3000, 'q'), 8, 0, 0, -1, -1, -1, short_stream}}),
       "cannot inflate ZIP entry: big", {"f a 1"}},
      {"deflated stream gives fewer bytes",
       zipwriter::build({Member{"big", std::string(3000, 'q'), 8, 0, 0, -1, -1, 3001}}), "cannot inflate ZIP entry: big",
       {}},
      {"deflated stream gives more bytes",
       zipwriter::build({Member{"big", std::string(3000, 'q'), 8, 0, 0, -1, -1, 2999}}), "cannot inflate ZIP entry: big",
       {}},
      {"checksum differs", zipwriter::build({Member{"a", "1"}, Member{"c", "data", 8, 0, 0, 1234}}),
       "ZIP entry checksum failed: c", {"f a 1"}},
      {"local header signature wrong", bad_local, "ZIP local entry is invalid", {"f a 1"}},
      {"payload past the end", zipwriter::build({Member{"a", "1", 0, 0, 0, -1, 1000, 1000}}),
       "ZIP entry payload is invalid", {}},
      {"file below a file", zipwriter::build({Member{"a", "1"}, Member{"a/b", "2"}}),
       "cannot create archive parent directory: Not a directory", {"f a 1"}},
      {"folder over a file", zipwriter::build({Member{"a", "1"}, Member{"a/b/", ""}}),
       "cannot create archive directory: Not a directory", {"f a 1"}},
      {"file over a folder made for an earlier file", zipwriter::build({Member{"a/b", "1"}, Member{"a", "2"}}),
       "cannot extract archive entry: a", {"d a/", "f a/b 1"}},
  };
  for (const Case& c : cases) {
    TempDir t;
    EXPECT_EQ(extract(c.archive, t / "stage"), c.want) << c.what;
    EXPECT_EQ(modtest::tree_listing(t / "stage"), c.tree) << c.what;
  }
  {
    // The local header offset points outside the archive.
    std::vector<uint8_t> a = zipwriter::build({Member{"a", "1"}});
    std::vector<ZipEntry> e;
    ASSERT_TRUE(zip_read_entries(a, &e, nullptr));
    e[0].local_header_offset = uint32_t(a.size() - 10);
    TempDir t;
    std::string err;
    EXPECT_FALSE(zip_extract_entries(a, e, (t / "s").string(), &err));
    EXPECT_EQ(err, "ZIP local entry is invalid");
  }
  {
    // Entries that did not come from the reader are checked again.
    std::vector<uint8_t> a = zipwriter::build({Member{"a", "1"}});
    std::vector<ZipEntry> e;
    ASSERT_TRUE(zip_read_entries(a, &e, nullptr));
    TempDir t;
    std::string err;
    for (const char* bad : {"../escape", "/abs", "x/../../y", ""}) {
      e[0].name = bad;
      EXPECT_FALSE(zip_extract_entries(a, e, (t / "s").string(), &err));
      EXPECT_EQ(err, std::string("unsafe ZIP path: ") + bad);
    }
    EXPECT_EQ(modtest::tree_listing(t.path()), std::vector<std::string>{"d s/"});
  }
  {
    // An empty list creates the staging folder with its parents.
    TempDir t;
    std::string err;
    EXPECT_TRUE(zip_extract_entries({}, {}, (t / "x/y/stage").string(), &err));
    EXPECT_TRUE(fs::is_directory(t / "x/y/stage"));
  }
}

TEST(ZipExtract, ExistingStagingFolderIsUsedButNoLinkIsFollowed) {
  std::vector<uint8_t> archive = zipwriter::build({Member{"sub/", ""}, Member{"sub/f.txt", "payload"}, Member{"g", "x"}});
  {
    // An empty existing folder is taken.
    TempDir t;
    fs::create_directory(t / "stage");
    EXPECT_EQ(extract(archive, t / "stage"), "ok");
  }
  {
    // A folder already holding files: a file at a member's name gets the member's
    // content, everything else stays.
    TempDir t;
    fs::create_directories(t / "stage/sub");
    modtest::write_file(t / "stage/g", "an older and longer content");
    modtest::write_file(t / "stage/sub/f.txt", "old");
    modtest::write_file(t / "stage/other", "kept");
    EXPECT_EQ(extract(archive, t / "stage"), "ok");
    EXPECT_EQ(modtest::tree_listing(t / "stage"),
              (std::vector<std::string>{"d sub/", "f g x", "f other kept", "f sub/f.txt payload"}));
  }
  {
    // A planted folder link named like a member folder: refused, nothing written elsewhere.
    TempDir t;
    fs::create_directories(t / "elsewhere");
    fs::create_directories(t / "stage");
    fs::create_directory_symlink(t / "elsewhere", t / "stage/sub");
    EXPECT_EQ(extract(archive, t / "stage"), "cannot create archive directory: Not a directory");
    EXPECT_EQ(modtest::tree_listing(t / "elsewhere"), std::vector<std::string>{});
    EXPECT_EQ(modtest::tree_listing(t / "stage"), std::vector<std::string>{"l sub"});
  }
  {
    // A planted file link named like a member: refused, its target untouched.
    TempDir t;
    modtest::write_file(t / "victim", "keep");
    fs::create_directories(t / "stage");
    fs::create_symlink(t / "victim", t / "stage/g");
    EXPECT_EQ(extract(archive, t / "stage"), "cannot extract archive entry: g");
    EXPECT_EQ(modtest::read_file(t / "victim"), "keep");
  }
  {
    // A FIFO named like a member is refused rather than waited on.
    TempDir t;
    fs::create_directories(t / "stage");
    ASSERT_EQ(mkfifo((t / "stage/g").c_str(), 0644), 0);
    EXPECT_EQ(extract(archive, t / "stage"), "cannot extract archive entry: g");
  }
  {
    // The staging folder itself is a link.
    TempDir t;
    fs::create_directories(t / "elsewhere");
    fs::create_directory_symlink(t / "elsewhere", t / "stage");
    EXPECT_EQ(extract(archive, t / "stage"), "cannot create staging directory: Too many levels of symbolic links");
    EXPECT_EQ(modtest::tree_listing(t / "elsewhere"), std::vector<std::string>{});
  }
  {
    // A dangling link as the staging folder.
    TempDir t;
    fs::create_directory_symlink(t / "nowhere", t / "stage");
    EXPECT_EQ(extract(archive, t / "stage"), "cannot create staging directory: Too many levels of symbolic links");
    EXPECT_FALSE(fs::exists(t / "nowhere"));
  }
  {
    // A file where the staging folder should be.
    TempDir t;
    modtest::write_file(t / "stage", "x");
    EXPECT_EQ(extract(archive, t / "stage").rfind("cannot create staging directory: ", 0), 0u);
    EXPECT_EQ(modtest::read_file(t / "stage"), "x");
  }
}

namespace {

// Extracts in a child whose file size limit is `limit` bytes (SIGXFSZ ignored, so the
// write reports EFBIG); returns the child's error text.
std::string extract_with_file_size_limit(const std::vector<uint8_t>& archive, const fs::path& staging, rlim_t limit) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    std::vector<ZipEntry> entries;
    std::string error;
    bool ok = zip_read_entries(archive, &entries, &error) &&
              zip_extract_entries(archive, entries, staging.string(), &error);
    std::string text = ok ? "ok" : error;
    ssize_t n = write(fds[1], text.data(), text.size());
    (void)n;
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  return text;
}

}  // namespace

TEST(ZipExtract, FailedWriteOrFinalFlushFailsTheEntry) {
  // Under a limit of 1,000 bytes: a 5,000-byte member fails in its write; a 1,500-byte
  // member sits in the stream buffer and fails only when it is flushed.
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::string want;
  } cases[] = {
      {"write fails", {Member{"small", "ok"}, Member{"big.bin", std::string(5000, 'b'), 8}}, "cannot extract archive entry: big.bin"},
      {"final flush fails", {Member{"mid.bin", std::string(1500, 'm')}}, "cannot extract archive entry: mid.bin"},
      {"under the limit", {Member{"fits", std::string(900, 'f')}}, "ok"},
  };
  for (const Case& c : cases) {
    TempDir t;
    EXPECT_EQ(extract_with_file_size_limit(zipwriter::build(c.members), t / "stage", 1000), c.want) << c.what;
  }
}

// ---------------------------------------------------------------- damaged input

namespace {

const char* const kReaderMessages[] = {
    "not a ZIP archive", "ZIP end record is missing", "ZIP central directory is invalid", "ZIP entry record is invalid",
    "encrypted ZIP entries are not supported", "ZIP compression method is not supported", "ZIP entry name is truncated",
    "unsafe ZIP path: ", "duplicate ZIP path: ", "expanded archive exceeds the size limit", "ZIP local entry is invalid",
    "ZIP entry payload is invalid", "stored ZIP entry has inconsistent size", "cannot inflate ZIP entry: ",
    "ZIP entry checksum failed: ", "cannot extract archive entry: ", "cannot create archive directory: ",
    "cannot create archive parent directory: "};

bool is_reader_message(const std::string& m) {
  for (const char* p : kReaderMessages) {
    std::string s(p);
    if (s.back() == ' ' ? m.rfind(s, 0) == 0 && m.size() > s.size() : m == s) return true;
  }
  return false;
}

}  // namespace

TEST(ZipDamage, CutAtEveryLengthAndEveryByteOfADeflatedMemberChanged) {
  std::string text;
  for (int i = 0; i < 40; i++) text += "line " + std::to_string(i * 37 % 11) + " of the mod notes\n";
  std::vector<Member> members = {Member{"notes/", ""}, Member{"notes/readme.txt", text, 8}, Member{"tiny", "t"}};
  std::vector<uint8_t> archive = zipwriter::build(members);
  const std::vector<std::string> original = {"d notes/", "f notes/readme.txt " + text, "f tiny t"};
  TempDir t;
  unsigned n = 0;
  auto check = [&](const std::vector<uint8_t>& a, const std::string& what) {
    fs::path stage = t.path() / std::to_string(n++);
    std::string r = extract(a, stage);
    if (r == "ok") {
      EXPECT_EQ(modtest::tree_listing(stage), original) << what;
    } else {
      std::string m = r.rfind("read: ", 0) == 0 ? r.substr(6) : r;
      EXPECT_TRUE(is_reader_message(m)) << what << ": " << r;
      // Whatever was written before the refusal is the original's.
      if (fs::exists(stage)) {
        for (const std::string& e : modtest::tree_listing(stage))
          EXPECT_TRUE(std::find(original.begin(), original.end(), e) != original.end()) << what << ": wrote " << e;
      }
    }
    std::error_code ec;
    fs::remove_all(stage, ec);
  };
  for (size_t cut = 0; cut < archive.size(); cut++)
    check(std::vector<uint8_t>(archive.begin(), archive.begin() + cut), "cut at " + std::to_string(cut));
  // The deflated member's payload: after its local header (30 bytes + name).
  size_t payload = 30 + 6 + 30 + members[1].name.size();
  size_t payload_end = get_le32(archive, central_at(archive) + 46 + 6 + 20) + payload;
  ASSERT_GT(payload_end, payload + 10);
  for (size_t at = payload; at < payload_end; at++)
    for (int v = 0; v < 256; v++) {
      if (v == archive[at]) continue;
      std::vector<uint8_t> a = archive;
      a[at] = uint8_t(v);
      check(a, "byte " + std::to_string(at) + " = " + std::to_string(v));
    }
}
