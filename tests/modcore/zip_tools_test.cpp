// Real archives made at test time by Info-ZIP zip 3.0 and Python's zipfile; each
// fixture first proves what it claims, then extraction must give Info-ZIP unzip's
// tree byte for byte, or exactly the one message the reader gives for ZIP64.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kestrel-ui/modcore/zip_archive.h"
#include "modcore/temp_dir.h"
#include "modcore/zlib_reference.h"

namespace fs = std::filesystem;
using modtest::shell_quote;
using modtest::TempDir;

namespace {

// Callers must keep i + 1 inside the array, as nothing is checked here. The low byte comes first:
// 0x50, 0x4B reads as 0x4B50.
uint16_t le16(const std::vector<uint8_t>& a, size_t i) { return uint16_t(a[i] | a[i + 1] << 8); }
// The high half is widened before the shift, since 0xFFFF moved up 16 bits would not fit a signed
// int.
uint32_t le32(const std::vector<uint8_t>& a, size_t i) { return uint32_t(le16(a, i)) | uint32_t(le16(a, i + 2)) << 16; }

// What an archive's records show, read independently of the reader under test.
struct Inspection {
  // Held exactly as the 16-bit field gives it, so the ZIP64 marker 0xFFFF stays visible.
  uint32_t end_count = 0;
  uint32_t end_offset = 0;
  std::set<uint16_t> methods;      // over file members
  bool data_descriptor = false;    // flag bit 3 on some member
  bool utf8_flag = false;          // flag bit 11 on some member
  bool folder_entry = false;
  bool empty_member = false;
  bool local_zip64_extra = false;  // a local header with extra field 0x0001 and sizes 0xFFFFFFFF
  bool non_ascii_name = false;
};

// Finds the end record, indexes the central directory it points to, then walks the local headers
// from byte 0. The archive must hold at least 22 bytes, the length of an end record without a
// comment.
Inspection inspect(const std::vector<uint8_t>& a) {
  Inspection in;
  // With no archive comment the end record starts exactly here; a comment pushes it towards the
  // front, hence the backward search.
  size_t end = a.size() - 22;
  while (end > 0 && le32(a, end) != 0x06054b50) end--;
  in.end_count = le16(a, end + 10);
  in.end_offset = le32(a, end + 16);
  // Central records by local header offset (sizes of data-descriptor members are there).
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> central;
  // 0xFFFFFFFF means the real offset is kept in a ZIP64 record. The map then stays empty, and the
  // walk below stops after the first member.
  if (in.end_offset != 0xFFFFFFFF)
    for (size_t c = in.end_offset; c + 46 <= a.size() && le32(a, c) == 0x02014b50;
         c += 46 + le16(a, c + 28) + le16(a, c + 30) + le16(a, c + 32))
      central[le32(a, c + 42)] = {le32(a, c + 20), le32(a, c + 24)};
  // Members lie back to back, so the first other signature, normally the central directory's, ends
  // the walk.
  for (size_t at = 0; at + 30 <= a.size() && le32(a, at) == 0x04034b50;) {
    uint16_t flags = le16(a, at + 6), method = le16(a, at + 8);
    uint32_t csize = le32(a, at + 18), usize = le32(a, at + 22);
    uint16_t nlen = le16(a, at + 26), xlen = le16(a, at + 28);
    std::string name(a.begin() + long(at + 30), a.begin() + long(at + 30 + nlen));
    // An extra field is a list of blocks, each with a 2-byte id, a 2-byte length and the data. A
    // block of 16 data bytes moves x on by 20.
    for (size_t x = at + 30 + nlen; x + 4 <= at + 30 + nlen + xlen; x += 4 + le16(a, x + 2))
      if (le16(a, x) == 1 && csize == 0xFFFFFFFF && usize == 0xFFFFFFFF) in.local_zip64_extra = true;
    if (flags & 8) in.data_descriptor = true;
    if (flags & 0x800) in.utf8_flag = true;
    for (unsigned char c : name)
      if (c >= 0x80) in.non_ascii_name = true;
    // ZIP marks a folder by a trailing slash. Folders stay out of the methods because they can be
    // stored even where every file is deflated.
    bool folder = !name.empty() && name.back() == '/';
    if (folder) in.folder_entry = true;
    else in.methods.insert(method);
    // The local sizes cannot drive the walk: a member with a data descriptor may have zeros there.
    auto rec = central.find(uint32_t(at));
    // This comes after the header's own claims are recorded, so even a member that ends the walk
    // has its flags, extra field and name counted.
    if (rec == central.end() || rec->second.first == 0xFFFFFFFF) break;  // ZIP64 sizes: stop here
    if (!folder && rec->second.second == 0) in.empty_member = true;
    // For a member at 0 with a 9-byte name, no extra field and 100 compressed bytes, this gives
    // 139.
    size_t next = at + 30 + nlen + xlen + rec->second.first;
    if (flags & 8) {
      // The descriptor's signature is optional in the format. The 12 bytes after it are the CRC-32
      // and two 32-bit sizes.
      if (next + 4 <= a.size() && le32(a, next) == 0x08074b50) next += 4;
      next += 12;
    }
    at = next;
  }
  return in;
}

// The fixture tree: text, binary, picture-like bytes, runs, an empty file, deep and
// UTF-8 named folders.
void make_tree(const fs::path& root) {
  using zlibref::Content;
  // Fixed seeds give the same file contents on every run.
  auto bytes = [](Content c, size_t n, uint32_t seed) {
    auto v = zlibref::make_content(c, n, seed);
    return std::string(v.begin(), v.end());
  };
  modtest::write_file(root / "manifest.toml", "id = \"demo\"\n");
  modtest::write_file(root / "docs/readme.txt", bytes(Content::text, 70000, 1));
  modtest::write_file(root / "data/blob.bin", bytes(Content::binary, 90000, 2));
  modtest::write_file(root / "data/noise.bin", bytes(Content::random, 40000, 3));
  modtest::write_file(root / "data/picture.rgb", bytes(Content::picture, 120000, 4));
  modtest::write_file(root / "data/runs.bin", bytes(Content::runs, 50000, 5));
  // Backs the fixtures' claim of an empty member.
  modtest::write_file(root / "data/empty.dat", "");
  modtest::write_file(root / "deep/a/b/c/d/leaf.txt", "leaf\n");
  // The literals are split because a hex escape takes every hex digit that follows: without the
  // break, \x9F would swallow the e.
  modtest::write_file(root / "gr\xC3\xBC\xC3\x9F" "e/\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "de.txt", "unicode\n");
  // It holds no file, so only a folder entry can carry it into an archive.
  fs::create_directories(root / "hollow");
}

// Gives back one string for both outcomes, to be compared directly with Fixture::want. If the
// entries cannot be read, nothing is extracted.
std::string extract_ours(const fs::path& archive, const fs::path& out) {
  std::vector<uint8_t> bytes = modtest::read_bytes(archive);
  std::vector<ZipEntry> entries;
  std::string error;
  if (!zip_read_entries(bytes, &entries, &error)) return error;
  if (!zip_extract_entries(bytes, entries, out.string(), &error)) return error;
  return "ok";
}

// Filled by position in the table below, so a field added or moved here shifts the meaning of
// every row. The descriptor and zip64_local claims are checked both ways; the other claims are
// checked only when set.
struct Fixture {
  const char* what;
  std::string command;  // run in the tree's parent; writes ../out.zip relative to the tree
  std::string want;     // "ok" or the reader's message
  // Claims the archive must show.
  int method = -1;      // every file member uses this method (-1: not claimed)
  bool deflated = false;  // some member is deflated
  bool descriptor = false, folders = false, zip64_local = false, utf8 = false, empty = false;
  uint32_t end_count = 0;  // when not 0
  // As with end_count, 0 leaves it unchecked.
  uint32_t end_offset = 0;
};

}  // namespace

TEST(ZipTools, ArchivesOfInfoZipAndPythonExtractLikeUnzip) {
  TempDir t;
  fs::path tree = t / "tree";
  make_tree(tree);
  // The UTF-8 locale lets zip read the non-ASCII names as text.
  const std::string zip = std::string("LC_ALL=C.UTF-8 ") + MODCORE_ZIP + " -q";
  const std::string py = std::string(MODCORE_PYTHON) + " " + shell_quote(std::string(MODCORE_TEST_DIR) + "/make_zip.py");
  // In the first row, 0, false, false, true means method 0, no claim of deflate, no descriptors,
  // and folder entries present. Rows of zip with compression leave the method at -1, since zip
  // stores a file that deflate would not shrink. The last row's 65,536 members do not fit 16 bits,
  // so its end record shows 0xFFFF.
  std::vector<Fixture> fixtures = {
      {"zip -0 -r", "cd tree && " + zip + " -0 -r ../out.zip .", "ok", 0, false, false, true},
      {"zip -1 -r", "cd tree && " + zip + " -1 -r ../out.zip .", "ok", -1, true, false, true},
      {"zip -6 -r", "cd tree && " + zip + " -6 -r ../out.zip .", "ok", -1, true, false, true},
      {"zip -9 -r", "cd tree && " + zip + " -9 -r ../out.zip .", "ok", -1, true, false, true},
      {"zip -r to a pipe", "cd tree && " + zip + " -r - . | cat > ../out.zip", "ok", -1, true, true, true},
      {"zip -0 -r to a pipe", "cd tree && " + zip + " -0 -r - . | cat > ../out.zip", "ok", -1, false, true, true},
      {"zip -fz", "cd tree && " + zip + " -fz -r ../out.zip .", "ZIP central directory is invalid", -1, false, false, false,
       true, false, false, 0, 0xFFFFFFFF},
      {"zipfile stored", py + " stored out.zip tree", "ok", 0, false, false, true, false, true, true},
      {"zipfile deflated level 1", py + " deflated1 out.zip tree", "ok", 8, true, false, true, false, true, true},
      {"zipfile deflated level 6", py + " deflated6 out.zip tree", "ok", 8, true, false, true, false, true, true},
      {"zipfile deflated level 9", py + " deflated9 out.zip tree", "ok", 8, true, false, true, false, true, true},
      {"zipfile unseekable stream", py + " unseekable out.zip tree", "ok", 8, true, true, false, false, true, true},
      {"zipfile force_zip64", py + " zip64 out.zip tree", "ok", 8, true, false, false, true, true, true},
      {"zipfile 65,536 members", py + " many out.zip tree", "ZIP central directory is invalid", 0, false, false, false,
       false, false, false, 0xFFFF},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    // Given an existing archive, zip updates it instead of starting afresh, so the previous
    // fixture's file must go first.
    fs::remove(t / "out.zip");
    ASSERT_EQ(modtest::run("cd " + shell_quote(t.path().string()) + " && " + f.command), 0) << f.command;
    std::vector<uint8_t> bytes = modtest::read_bytes(t / "out.zip");
    Inspection in = inspect(bytes);
    // The whole set is compared, so one file member with another method fails the claim.
    if (f.method >= 0) {
      EXPECT_EQ(in.methods, std::set<uint16_t>{uint16_t(f.method)});
    }
    if (f.deflated) {
      EXPECT_TRUE(in.methods.count(8));
    }
    // Also fails when a descriptor turns up that the row does not claim.
    EXPECT_EQ(in.data_descriptor, f.descriptor);
    if (f.folders) {
      EXPECT_TRUE(in.folder_entry);
    }
    EXPECT_EQ(in.local_zip64_extra, f.zip64_local);
    if (f.utf8) {
      EXPECT_TRUE(in.utf8_flag);
    }
    if (f.empty) {
      EXPECT_TRUE(in.empty_member);
    }
    if (f.end_count) {
      EXPECT_EQ(in.end_count, f.end_count);
    }
    if (f.end_offset) {
      EXPECT_EQ(in.end_offset, f.end_offset);
    }
    // Refused archives are not asked: for zip -fz the inspection ends at the first member, which
    // need not have such a name.
    if (f.want == "ok") {
      EXPECT_TRUE(in.non_ascii_name);
    }
    fs::path ours = t / "ours", theirs = t / "theirs";
    // Every accepted fixture unpacks the same tree, so files left from the last round would hide
    // ones missing now.
    fs::remove_all(ours);
    fs::remove_all(theirs);
    EXPECT_EQ(extract_ours(t / "out.zip", ours), f.want);
    if (f.want == "ok") {
      // Runs under the same locale as zip, so that unzip writes the UTF-8 names unchanged.
      ASSERT_EQ(modtest::run("LC_ALL=C.UTF-8 " + std::string(MODCORE_UNZIP) + " -qq " +
                             shell_quote((t / "out.zip").string()) + " -d " + shell_quote(theirs.string())),
                0);
      EXPECT_EQ(modtest::tree_listing(ours), modtest::tree_listing(theirs));
      // Two empty listings would be equal too; this bound rules that out. make_tree makes 9 files
      // and 9 folders.
      EXPECT_GE(modtest::tree_listing(ours).size(), 17u);
    }
  }
}
