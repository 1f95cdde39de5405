// Package archives installed into a fresh mods root: an install either publishes
// exactly packages/<id>/<version> with a manifest that parses, or fails leaving
// nothing behind; no file ever lands outside the mods root.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_fault.h"
#include "fuzz/fuzz_work_dir.h"
#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_manifest.h"

namespace fs = std::filesystem;

namespace {
[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_mod_archive", what); }

size_t entries_below(const fs::path& p) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    n++;
  return n;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path work = fuzzwork::dir("fuzz_mod_archive");
  std::error_code ec;
  fs::remove_all(work / "box", ec);
  const fs::path root = work / "box" / "mods";
  fs::create_directories(root);
  const fs::path archive = work / "box" / "in.snesmod";
  fuzzwork::write(archive, std::string(reinterpret_cast<const char*>(data), size));
  std::string id, version, error;
  bool ok = mod_archive_install(root, archive.string(), &id, &version, &error, ModInstallExisting::Refuse);
  // Only the archive and the mods root stand in the box.
  size_t outside = 0;
  for (const auto& e : fs::directory_iterator(work / "box")) outside += e.path() != root && e.path() != archive;
  if (outside) fault("a file landed outside the mods root");
  if (!ok) {
    if (error.empty()) fault("failed without a message");
    if (entries_below(root) > 1) fault("a failed install left something behind");  // packages/ may stand
    return 0;
  }
  ModPackage p;
  std::string parse_error;
  if (!mod_manifest_parse(root / "packages" / id / version / "manifest.toml", &p, &parse_error))
    fault("published a version whose manifest does not parse: " + parse_error);
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "packages") fault("left " + e.path().filename().string() + " in the mods root");
  return 0;
}
