// zip_read_entries and zip_extract_entries on arbitrary archives: every refusal is
// exactly one of the reader's messages, nothing lands outside the staging folder,
// every file written holds bytes whose CRC-32 is its entry's, and a deflated member
// that zlib also decodes was written with zlib's bytes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "kestrel-ui/modcore/zip_archive.h"
#include "modcore/zlib_reference.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_zip", what); }

const char* const kFixed[] = {"not a ZIP archive", "ZIP end record is missing", "ZIP central directory is invalid",
                              "ZIP entry record is invalid", "encrypted ZIP entries are not supported",
                              "ZIP compression method is not supported", "ZIP entry name is truncated",
                              "expanded archive exceeds the size limit", "ZIP local entry is invalid",
                              "ZIP entry payload is invalid", "stored ZIP entry has inconsistent size"};
const char* const kPrefixed[] = {"unsafe ZIP path: ", "duplicate ZIP path: ", "cannot inflate ZIP entry: ",
                                 "ZIP entry checksum failed: ", "cannot extract archive entry: ",
                                 "cannot create archive directory: ", "cannot create archive parent directory: "};

bool known(const std::string& m) {
  for (const char* f : kFixed)
    if (m == f) return true;
  for (const char* p : kPrefixed)
    if (m.rfind(p, 0) == 0) return true;
  return false;
}

// A work folder of this process, removed at exit.
struct WorkDir {
  fs::path path = fs::temp_directory_path() / ("fuzz-zip-" + std::to_string(getpid()));
  WorkDir() { fs::create_directories(path); }
  ~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& work_dir() {
  static WorkDir dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> archive(data, data + size);
  std::vector<ZipEntry> entries;
  std::string error;
  if (!zip_read_entries(archive, &entries, &error)) {
    if (!known(error)) fault("unknown reader message: " + error);
    return 0;
  }
  for (const ZipEntry& e : entries)
    if (!zip_path_is_safe(e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name))
      fault("accepted an unsafe name: " + e.name);
  const fs::path stage = work_dir() / "stage";
  std::error_code ec;
  fs::remove_all(stage, ec);
  bool ok = zip_extract_entries(archive, entries, stage.string(), &error);
  if (!ok && !known(error)) fault("unknown extractor message: " + error);
  // Everything on disk is below the staging folder (the work folder holds nothing
  // else) and each file has its entry's CRC-32.
  for (const auto& e : fs::directory_iterator(work_dir()))
    if (e.path() != stage) fault("wrote outside the staging folder: " + e.path().string());
  for (const ZipEntry& e : entries) {
    if (e.is_directory) continue;
    fs::path p = stage / e.name;
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) {
      if (ok) fault("an extracted entry is missing: " + e.name);
      continue;
    }
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() != e.uncompressed_size || zip_crc32(bytes.data(), bytes.size()) != e.crc32)
      fault("a written file differs from its entry: " + e.name);
    if (e.method == 8) {
      const uint8_t* local = data + e.local_header_offset;
      size_t payload = e.local_header_offset + 30 + (local[26] | local[27] << 8) + (local[28] | local[29] << 8);
      bool capped = false;
      auto z = zlibref::raw_inflate(data + payload, e.compressed_size, size_t(e.uncompressed_size) + 1, &capped);
      if (capped || (z && *z != bytes)) fault("bytes differ from zlib's: " + e.name);
    }
  }
  fs::remove_all(stage, ec);
  return 0;
}
