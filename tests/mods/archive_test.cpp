// ".snesmod" archives made by Python's zipfile, the canonical pack that zipfile
// reads back, and the safe forms of install and remove.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>

#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_feature_state.h"
#include "lumenforge/mods/mod_plan.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"
#include "modcore/child_process.h"
#include "mods_fixture.h"

namespace fs = std::filesystem;
using modstest::feature;

namespace {

// Writes an archive of the tree with Python's zipfile (stored or deflated6).
void make_archive(const std::string& mode, const fs::path& tree, const fs::path& out) {
  std::string script = std::string(MODS_TEST_DIR) + "/../modcore/make_zip.py";
  ASSERT_EQ(modtest::run(modtest::shell_quote(MODS_PYTHON) + " " + modtest::shell_quote(script) + " " + mode + " " +
                         modtest::shell_quote(out.string()) + " " + modtest::shell_quote(tree.string())),
            0);
}

fs::path package_tree(const fs::path& dir, const std::string& id, const std::string& version,
                      const std::string& extra_file = "data/level.bin") {
  fs::create_directories(dir);
  modtest::write_file(dir / "manifest.toml", modstest::manifest(id, version, feature("f")));
  if (!extra_file.empty()) {
    fs::create_directories((dir / extra_file).parent_path());
    modtest::write_file(dir / extra_file, "payload of " + id + " " + version);
  }
  return dir;
}

std::string sha_hex(const std::vector<uint8_t>& bytes) {
  uint8_t d[32];
  sha256_buffer(bytes.data(), bytes.size(), d);
  return mod_sha256_to_text(d);
}

// Members, sizes, methods and times of an archive as zipfile reads them.
const char* kZipListing = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print(i.filename, i.file_size, i.compress_type, i.date_time, z.read(i).decode("latin-1"))
)";

// Runs fn in a child process as a user other than root (root may search and
// write every folder) and gives back the text fn returned.
std::string as_other_user(const std::function<std::string()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    struct passwd* nobody = getpwnam("nobody");
    if (geteuid() == 0 && (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(3);
    const std::string text = fn();
    _exit(write(fds[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 4);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

TEST(ModArchive, ZipfileArchivesInstallStoredAndDeflated) {
  modtest::TempDir work, root;
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  int n = 0;
  for (const char* mode : {"stored", "deflated6"}) {
    std::string version = "1." + std::to_string(n++);
    package_tree(work / mode, "zipped", version);
    fs::path archive = work / (std::string(mode) + ".snesmod");
    make_archive(mode, work / mode, archive);
    ASSERT_EQ(provider_install(nullptr, archive.c_str()), 1) << snes_mod_runtime_last_error();
    EXPECT_EQ(modtest::read_file(root / "packages/zipped" / version / "data/level.bin"), "payload of zipped " + version);
    EXPECT_EQ(mod_runtime().current["zipped"].version, version);
    EXPECT_EQ(provider_install(nullptr, archive.c_str()), 0);
    EXPECT_EQ(std::string(snes_mod_runtime_last_error()), "zipped " + version + " is already installed");
  }
  for (const auto& e : fs::directory_iterator(root.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".staging-", 0), std::string::npos) << e.path();

  struct Case {
    std::string name;
    std::function<void(const fs::path&)> tree;  // prepares the tree to pack
    std::string message;
  } cases[] = {
      {"a.zip", [](const fs::path& t) { package_tree(t, "x", "1"); }, "SNES mod archives must use the .snesmod extension"},
      {"a.SNESMOD", [](const fs::path& t) { package_tree(t, "x", "1"); }, "SNES mod archives must use the .snesmod extension"},
      {".snesmod", [](const fs::path& t) { package_tree(t, "x", "1"); }, "SNES mod archives must use the .snesmod extension"},
      {"sub.snesmod",
       [](const fs::path& t) { package_tree(t / "inner", "x", "1"); },
       "archive has no root manifest.toml"},
      {"dots.snesmod", [](const fs::path& t) { package_tree(t, "x", "../x"); }, "package destination escapes the catalog"},
      {"nul.snesmod", [](const fs::path& t) { package_tree(t, "x", std::string("..\0x", 4)); },
       "package destination escapes the catalog"},
      {"dot.snesmod", [](const fs::path& t) { package_tree(t, "x", "."); }, "package destination escapes the catalog"},
      {"dotdot.snesmod", [](const fs::path& t) { package_tree(t, "x", ".."); }, "package destination escapes the catalog"},
      {"slash.snesmod", [](const fs::path& t) { package_tree(t, "x", "1/2"); }, "package destination escapes the catalog"},
      {"bad.snesmod",
       [](const fs::path& t) {
         fs::create_directories(t);
         modtest::write_file(t / "manifest.toml", "format_version = 3\n");
       },
       "invalid or unsupported manifest field 'format_version' on line 1"},
  };
  for (const Case& c : cases) {
    fs::path tree = work / ("tree-" + c.name);
    c.tree(tree);
    fs::path archive = work / c.name;
    make_archive("stored", tree, archive);
    EXPECT_EQ(provider_install(nullptr, archive.c_str()), 0) << c.name;
    EXPECT_EQ(std::string(snes_mod_runtime_last_error()), c.message) << c.name;
  }
  EXPECT_FALSE(fs::exists(root / "packages/x"));
  for (const auto& e : fs::directory_iterator(root.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".staging-", 0), std::string::npos) << e.path();

  // Any other version text names one folder: it installs, is listed, and is removed.
  for (const std::string& version : {std::string("1.0 beta"), std::string(40, '7'), std::string(".hidden")}) {
    fs::path tree = work / ("free-" + std::to_string(version.size()));
    package_tree(tree, "free", version);
    fs::path archive = work / ("free-" + std::to_string(version.size()) + ".snesmod");
    make_archive("stored", tree, archive);
    ASSERT_EQ(provider_install(nullptr, archive.c_str()), 1) << version << ": " << snes_mod_runtime_last_error();
    EXPECT_NE(mod_catalog_version(mod_runtime(), "free", version), nullptr) << version;
    ASSERT_EQ(provider_remove(nullptr, "free", version.c_str()), 1) << version << ": " << snes_mod_runtime_last_error();
    EXPECT_FALSE(fs::exists(root / "packages/free" / version)) << version;
  }
}

TEST(ModArchive, CanonicalPackIsReadByZipfileAndIgnoresFileTimes) {
  modtest::TempDir work;
  fs::path a = package_tree(work / "a", "p", "1");
  modtest::write_file(a / "a-c", "beside");
  fs::create_directories(a / "a");
  modtest::write_file(a / "a" / "b", "inside");
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(mod_package_pack(a, &first, nullptr));
  fs::copy(a, work / "b", fs::copy_options::recursive);
  for (const auto& e : fs::recursive_directory_iterator(work / "b"))
    fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(1000));
  ASSERT_TRUE(mod_package_pack(work / "b", &second, nullptr));
  EXPECT_EQ(first, second);
  modtest::write_file(work / "pack.zip", std::string(first.begin(), first.end()));
  std::string listing;
  ASSERT_EQ(modstest::python(kZipListing, {(work / "pack.zip").string()}, &listing), 0);
  // "a/b" comes before "a-c": paths compare by component.
  EXPECT_EQ(listing,
            "a/b 6 0 (1980, 0, 0, 0, 0, 0) inside\n"
            "a-c 6 0 (1980, 0, 0, 0, 0, 0) beside\n"
            "data/level.bin 14 0 (1980, 0, 0, 0, 0, 0) payload of p 1\n"
            "manifest.toml " + std::to_string(fs::file_size(a / "manifest.toml")) + " 0 (1980, 0, 0, 0, 0, 0) " +
                modtest::read_file(a / "manifest.toml") + "\n");
  // Its digest is the SHA-256 of those bytes, as hashlib computes it.
  std::string hex;
  ASSERT_EQ(modstest::python("import hashlib,sys\nprint(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())",
                             {(work / "pack.zip").string()}, &hex),
            0);
  EXPECT_EQ(hex, sha_hex(first) + "\n");
}

// The pack's CRC-32 and the file digest against the standard check values.
TEST(ModArchive, CheckValuesOfTheDigests) {
  modtest::TempDir work;
  fs::create_directories(work / "p");
  modtest::write_file(work / "p/n", "123456789");
  std::vector<uint8_t> out;
  ASSERT_TRUE(mod_package_pack(work / "p", &out, nullptr));
  EXPECT_EQ(get_u32_le(&out[14]), 0xCBF43926u);
  struct Vector {
    std::string text, sha256;
  } vectors[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    modtest::write_file(work / "f", v.text);
    std::string digest;
    ASSERT_TRUE(mod_file_sha256_hex(work / "f", &digest, nullptr));
    EXPECT_EQ(digest, v.sha256) << v.text.size();
  }
}

// A file is measured by seeking to its end: a device that seeks to 0 reads as
// no bytes, as an empty file does.
TEST(ModArchive, FilesAreMeasuredBySeekingToTheirEnd) {
  modtest::TempDir work;
  const fs::path over = work / "over.snesmod";
  modtest::write_file(over, "");
  fs::resize_file(over, kModArchiveLimit + 1);
  struct Case {
    fs::path path;
    std::string error;  // empty when the read succeeds with no bytes
  } cases[] = {
      {"/dev/null", ""},
      {work / "missing", "cannot open " + (work / "missing").string()},
      {over, "archive is too large"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes{1};
    std::string error;
    EXPECT_EQ(mod_read_file_bytes(c.path, &bytes, &error), c.error.empty()) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    if (c.error.empty()) {
      EXPECT_TRUE(bytes.empty()) << c.path;
    }
  }
}

TEST(ModArchive, PackRefusals) {
  modtest::TempDir work;
  std::string error;
  std::vector<uint8_t> out;
  EXPECT_FALSE(mod_package_pack(work / "missing", &out, &error));
  EXPECT_EQ(error.rfind("cannot walk the package: ", 0), 0u);
  fs::create_directories(work / "empty/sub");
  EXPECT_FALSE(mod_package_pack(work / "empty", &out, &error));
  EXPECT_EQ(error, "package directory is empty");
  fs::path many = package_tree(work / "many", "m", "1", "");
  for (int i = 0; i < 4095; i++) modtest::write_file(many / ("f" + std::to_string(i)), "");
  EXPECT_TRUE(mod_package_pack(many, &out, &error)) << error;
  modtest::write_file(many / "one-more", "");
  EXPECT_FALSE(mod_package_pack(many, &out, &error));
  EXPECT_EQ(error, "package has too many files");
  fs::path outside = package_tree(work / "outside", "o", "1", "");
  modtest::write_file(work / "secret", "s");
  fs::create_symlink(work / "secret", outside / "link");
  EXPECT_FALSE(mod_package_pack(outside, &out, &error));
  EXPECT_EQ(error, "unsafe path in package: ../secret");
  fs::path twice = package_tree(work / "twice", "t", "1");
  fs::create_symlink(twice / "data/level.bin", twice / "alias");
  EXPECT_FALSE(mod_package_pack(twice, &out, &error));
  EXPECT_EQ(error, "duplicate path in package: data/level.bin");

  // A package reached through an open folder whose place on disk the user may not
  // search: it is walked, but no file's path can be made relative to it.
  fs::path hidden = package_tree(work / "hidden/pkg", "h", "1", "");
  const int fd = ::open(hidden.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  fs::permissions(work / "hidden", fs::perms::none);
  const std::string via = "/proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(as_other_user([&] {
              std::string why;
              std::vector<uint8_t> bytes;
              return std::to_string(mod_package_pack(via, &bytes, &why)) + " " + why;
            }),
            "0 cannot relativize " + via + "/manifest.toml");
  fs::permissions(work / "hidden", fs::perms::owner_all);
  ::close(fd);
}

TEST(ModArchive, BlobInstallExportAndDigests) {
  modtest::TempDir work, root;
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  package_tree(work / "t", "blob", "2.0");
  make_archive("deflated6", work / "t", work / "b.snesmod");
  std::vector<uint8_t> bytes = modtest::read_bytes(work / "b.snesmod");
  std::string digest = sha_hex(bytes), upper = digest;
  for (char& c : upper) c = char(toupper(c));
  char id[96], ver[32], err[256];
  struct Case {
    const uint8_t* bytes;
    uint32_t count;
    std::string digest;
    std::string message;
  } refusals[] = {
      {nullptr, 0, digest, "nothing was received"},
      {bytes.data(), 0, digest, "nothing was received"},
      {bytes.data(), uint32_t(bytes.size()), "", "refusing to install without a digest to check against"},
      {bytes.data(), uint32_t(bytes.size()), digest + " ",
       "the package that arrived is not the one the host sent (digest mismatch); nothing was installed"},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(snes_mod_runtime_install_blob_c(c.bytes, c.count, c.digest.c_str(), id, sizeof id, ver, sizeof ver, err,
                                              sizeof err),
              0);
    EXPECT_EQ(std::string(err), c.message);
  }
  ASSERT_EQ(snes_mod_runtime_install_blob_c(bytes.data(), uint32_t(bytes.size()), upper.c_str(), id, sizeof id, ver,
                                            sizeof ver, err, sizeof err),
            1)
      << err;
  EXPECT_STREQ(id, "blob");
  EXPECT_STREQ(ver, "2.0");
  // The same package again (even stored instead of deflated) installs again.
  make_archive("stored", work / "t", work / "again.snesmod");
  std::vector<uint8_t> again = modtest::read_bytes(work / "again.snesmod");
  EXPECT_EQ(snes_mod_runtime_install_blob_c(again.data(), uint32_t(again.size()), sha_hex(again).c_str(), id, sizeof id,
                                            ver, sizeof ver, err, sizeof err),
            1)
      << err;
  // Other contents under the same id and version replace the installed files:
  // received bytes are the package the host plays with.
  modtest::write_file(work / "t/data/level.bin", "changed");
  make_archive("stored", work / "t", work / "other.snesmod");
  std::vector<uint8_t> other = modtest::read_bytes(work / "other.snesmod");
  EXPECT_EQ(snes_mod_runtime_install_blob_c(other.data(), uint32_t(other.size()), sha_hex(other).c_str(), id, sizeof id,
                                            ver, sizeof ver, err, sizeof err),
            1)
      << err;
  EXPECT_EQ(modtest::read_file(root / "packages/blob/2.0/data/level.bin"), "changed");
  for (const auto& e : fs::directory_iterator(root.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".incoming-", 0), std::string::npos) << e.path();

  uint8_t* archive = nullptr;
  uint32_t length = 0;
  char hex[65], small[64];
  EXPECT_EQ(snes_mod_runtime_export_package_c("blob", "2.0", &archive, &length, small, sizeof small, err, sizeof err), 0);
  EXPECT_STREQ(err, "digest buffer too small");
  ASSERT_EQ(snes_mod_runtime_export_package_c("blob", "2.0", &archive, &length, hex, sizeof hex, err, sizeof err), 1);
  std::vector<uint8_t> exported(archive, archive + length);
  snes_mod_runtime_free(archive);
  EXPECT_EQ(std::string(hex), sha_hex(exported));
  char cached[65];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("blob", nullptr, cached, sizeof cached), 1);
  EXPECT_STREQ(cached, hex);
  EXPECT_EQ(snes_mod_runtime_package_digest_c("blob", nullptr, small, 64), 0);
  EXPECT_EQ(snes_mod_runtime_package_digest_c(kCoveragePackageId, nullptr, cached, sizeof cached), 0);
  EXPECT_EQ(snes_mod_runtime_export_package_c("none", "1", &archive, &length, nullptr, 0, err, sizeof err), 0);
  EXPECT_STREQ(err, "not installed: none");
  EXPECT_EQ(snes_mod_runtime_export_package_c("blob", "9", &archive, &length, nullptr, 0, err, sizeof err), 0);
  EXPECT_STREQ(err, "blob is not installed at version 9");

  // A remove drops the remembered digest: new files under the same id@version are
  // judged by their own digest.
  ASSERT_EQ(provider_remove(nullptr, "blob", "2.0"), 1) << snes_mod_runtime_last_error();
  ASSERT_EQ(snes_mod_runtime_install_blob_c(bytes.data(), uint32_t(bytes.size()), digest.c_str(), id, sizeof id, ver,
                                            sizeof ver, err, sizeof err),
            1)
      << err;
  ASSERT_EQ(snes_mod_runtime_package_digest_c("blob", "2.0", cached, sizeof cached), 1);
  EXPECT_STRNE(cached, hex);
  // A version whose folder went away behind the catalog's back.
  fs::remove_all(root / "packages/blob/2.0");
  EXPECT_EQ(snes_mod_runtime_export_package_c("blob", "2.0", &archive, &length, nullptr, 0, err, sizeof err), 0);
  EXPECT_EQ(std::string(err).rfind("cannot walk the package: ", 0), 0u) << err;
}

// What the runtime remembers about a version lasts from one open to the next:
// an install of another package rescans the catalog, yet the versions it did
// not touch keep their digest (packed once per open) and their manifest-only
// answer even when their files changed by hand; the next open judges the
// files as they are.
TEST(ModArchive, WhatIsRememberedOfUntouchedVersionsLastsUntilTheNextOpen) {
  modtest::TempDir work, root;
  package_tree(root / "packages/kept/1.0", "kept", "1.0");
  package_tree(root / "packages/bare/1.0", "bare", "1.0", "");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  auto manifest_only = [] {
    return mod_package_manifest_only(mod_runtime(), *mod_catalog_version(mod_runtime(), "bare", "1.0"));
  };
  char first[65], now[65];
  ASSERT_EQ(snes_mod_runtime_package_digest_c("kept", "1.0", first, sizeof first), 1);
  ASSERT_TRUE(manifest_only());
  modtest::write_file(root / "packages/kept/1.0/data/level.bin", "edited by hand");
  modtest::write_file(root / "packages/bare/1.0/extra.bin", "added by hand");
  package_tree(work / "t", "other", "1.0");
  make_archive("stored", work / "t", work / "other.snesmod");
  ASSERT_EQ(provider_install(nullptr, (work / "other.snesmod").c_str()), 1) << snes_mod_runtime_last_error();
  ASSERT_EQ(snes_mod_runtime_package_digest_c("kept", "1.0", now, sizeof now), 1);
  EXPECT_STREQ(now, first);
  EXPECT_TRUE(manifest_only());
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ASSERT_EQ(snes_mod_runtime_package_digest_c("kept", "1.0", now, sizeof now), 1);
  EXPECT_STRNE(now, first);
  EXPECT_FALSE(manifest_only());
}

TEST(ModArchive, RemoveRefusesEscapesAndEnabledVersions) {
  modtest::TempDir work, top;
  fs::path root = top / "mods";
  modtest::write_file(top / "sentinel", "still here");
  modstest::install(root, "keep", "1.0", feature("f", "default_enabled = true"));
  modstest::install(root, "keep", "0.9", feature("f"));
  ASSERT_TRUE(modstest::open_runtime(root));
  EXPECT_EQ(provider_remove(nullptr, "keep", "1.0"), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error(), "Disable this package's features before removing it.");
  EXPECT_EQ(provider_remove(nullptr, kCoveragePackageId, "1.0.0"), 0);
  const std::string escape = "package destination escapes the catalog", cannot = "Cannot remove package version.";
  struct Case {
    std::string id, version, message;
  } refusals[] = {{"..", "..", escape},        {"keep", "../..", escape},  {"keep/../..", ".", escape},
                  {"keep", std::string("..\0x", 4), escape}, {"keep", std::string(32, '1'), cannot},
                  {"keep", "missing", cannot}, {"unknown", "1.0", cannot}};
  for (const Case& c : refusals) {
    EXPECT_EQ(provider_remove(nullptr, c.id.c_str(), c.version.c_str()), 0) << c.id << " " << c.version;
    EXPECT_EQ(std::string(snes_mod_runtime_last_error()), c.message) << c.id << " " << c.version;
  }
  EXPECT_EQ(modtest::read_file(top / "sentinel"), "still here");
  EXPECT_TRUE(fs::exists(root / "packages/keep/1.0/manifest.toml"));
  ASSERT_EQ(provider_remove(nullptr, "keep", "0.9"), 1);
  EXPECT_FALSE(fs::exists(root / "packages/keep/0.9"));
  // A folder made by hand under a name no manifest may carry is removed all the same.
  modtest::write_file(root / "packages/My_Pkg/1.0/data.bin", "by hand");
  EXPECT_EQ(provider_remove(nullptr, "My_Pkg", "1.0"), 1) << snes_mod_runtime_last_error();
  EXPECT_FALSE(fs::exists(root / "packages/My_Pkg/1.0"));
  // A listed version folder that is a link to somewhere else: the link goes, the
  // folder it leads to keeps its files.
  fs::create_directories(work / "elsewhere");
  modtest::write_file(work / "elsewhere/manifest.toml", modstest::manifest("keep", "0.8", feature("f")));
  fs::create_directory_symlink(work / "elsewhere", root / "packages/keep/0.8");
  ASSERT_TRUE(modstest::open_runtime(root));
  ASSERT_NE(mod_catalog_version(mod_runtime(), "keep", "0.8"), nullptr);
  EXPECT_EQ(provider_remove(nullptr, "keep", "0.8"), 1) << snes_mod_runtime_last_error();
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "packages/keep/0.8")));
  EXPECT_EQ(mod_catalog_version(mod_runtime(), "keep", "0.8"), nullptr);
  EXPECT_TRUE(fs::exists(work / "elsewhere/manifest.toml"));
  // A package folder that is the user's link out of the mods folder: a version
  // listed under it is removed with everything in it, as it was published there.
  fs::create_directories(work / "outside/0.1");
  modtest::write_file(work / "outside/0.1/manifest.toml", modstest::manifest("away", "0.1", feature("f")));
  modtest::write_file(work / "outside/kept", "beside the version");
  fs::create_directory_symlink(work / "outside", root / "packages/away");
  ASSERT_TRUE(modstest::open_runtime(root));
  ASSERT_NE(mod_catalog_version(mod_runtime(), "away", "0.1"), nullptr);
  EXPECT_EQ(provider_remove(nullptr, "away", "0.1"), 1) << snes_mod_runtime_last_error();
  EXPECT_FALSE(fs::exists(work / "outside/0.1"));
  EXPECT_EQ(mod_catalog_version(mod_runtime(), "away", "0.1"), nullptr);
  EXPECT_EQ(modtest::read_file(work / "outside/kept"), "beside the version");
}

TEST(ModArchive, ReplacingSwapsWholeTrees) {
  modtest::TempDir work, root;
  package_tree(work / "v1", "swap", "1.0");
  make_archive("stored", work / "v1", work / "v1.snesmod");
  std::string id, ver, error;
  ASSERT_TRUE(mod_archive_install(root.path(), (work / "v1.snesmod").string(), &id, &ver, &error,
                                  ModInstallExisting::Replace));
  package_tree(work / "v2", "swap", "1.0", "other/file.bin");
  make_archive("stored", work / "v2", work / "v2.snesmod");
  ASSERT_TRUE(mod_archive_install(root.path(), (work / "v2.snesmod").string(), &id, &ver, &error,
                                  ModInstallExisting::Replace))
      << error;
  EXPECT_TRUE(fs::exists(root / "packages/swap/1.0/other/file.bin"));
  EXPECT_FALSE(fs::exists(root / "packages/swap/1.0/data"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"packages"});

  // Killed at any moment, a version is the old tree or the new one, never neither.
  std::mt19937 rng(41);
  for (int round = 0; round < 10; round++) {
    pid_t child = fork();
    if (child == 0) {
      for (int i = 0;; i++)
        mod_archive_install(root.path(), (work / (i % 2 ? "v1.snesmod" : "v2.snesmod")).string(), nullptr, nullptr,
                            nullptr, ModInstallExisting::Replace);
    }
    usleep(useconds_t(2000 + rng() % 30000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    fs::path v = root / "packages/swap/1.0";
    ASSERT_TRUE(fs::exists(v / "manifest.toml")) << round;
    EXPECT_TRUE(fs::exists(v / "data/level.bin") != fs::exists(v / "other/file.bin")) << round;
  }
}

// The install's temporary entries in a mods root (".staging-" folders, ".incoming-" files).
std::vector<std::string> temporaries(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A mods root that has gone since the runtime opened and cannot be made again:
// the install fails with the system's reason for its staging folder, and
// nothing is made.
TEST(ModArchive, AStagingFolderThatCannotBeMadeSaysWhy) {
  modtest::TempDir work;
  package_tree(work / "tree", "ro", "1.0");
  make_archive("stored", work / "tree", work / "ro.snesmod");
  const fs::path root = work / "locked/mods";
  ASSERT_TRUE(modstest::open_runtime(root));
  fs::remove_all(root);
  fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(work / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  const std::string out = as_other_user([&] {
    const int r = provider_install(nullptr, (work / "ro.snesmod").c_str());
    return std::to_string(r) + " " + snes_mod_runtime_last_error();
  });
  fs::permissions(work / "locked", fs::perms::owner_all);
  EXPECT_EQ(out, std::string("0 cannot create staging directory: ") + std::strerror(EACCES));
  EXPECT_TRUE(fs::is_empty(work / "locked"));
}

// Received bytes replace an installed version on a file system that cannot
// exchange two folders (the old tree goes, then the new one is renamed in), and
// install on a disk whose sync fails (the incoming file is read back at once).
TEST(ModArchive, ReceivedPackagesInstallWithoutExchangeOrSync) {
  const std::string child = MODS_INSTALL_CHILD, shim = std::string("LD_PRELOAD=") + MODTEST_RENAME_SHIM;
  for (const std::string env : {"MODTEST_RENAME_ACTION=no-exchange", "MODTEST_FSYNC_FAILS=1"}) {
    SCOPED_TRACE(env);
    modtest::TempDir work, root;
    package_tree(root / "packages/swap/1.0", "swap", "1.0");
    package_tree(work / "new", "swap", "1.0", "other/file.bin");
    make_archive("stored", work / "new", work / "new.snesmod");
    EXPECT_EQ(modtest::wait_exit(modtest::spawn({child, "blob", root.path().string(), (work / "new.snesmod").string()},
                                                {shim, env})),
              0);
    EXPECT_TRUE(fs::exists(root / "packages/swap/1.0/other/file.bin"));
    EXPECT_FALSE(fs::exists(root / "packages/swap/1.0/data"));
    EXPECT_EQ(temporaries(root.path()), std::vector<std::string>{});
  }
}

// A version folder that is a link: a link to a folder is an installed version and
// a received package replaces the link itself, never writing where it leads; a
// link that leads nowhere is no version, and the package cannot be published
// over it.
TEST(ModArchive, ALinkedVersionIsReplacedAsTheLink) {
  modtest::TempDir work, root;
  package_tree(work / "linked", "lnk", "1.0", "old.bin");
  fs::create_directories(root / "packages/lnk");
  fs::create_directory_symlink(work / "linked", root / "packages/lnk/1.0");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  package_tree(work / "new", "lnk", "1.0");
  make_archive("stored", work / "new", work / "lnk.snesmod");
  EXPECT_EQ(provider_install(nullptr, (work / "lnk.snesmod").c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error(), "lnk 1.0 is already installed");
  std::vector<uint8_t> bytes = modtest::read_bytes(work / "lnk.snesmod");
  char id[32], ver[32], err[256];
  ASSERT_EQ(snes_mod_runtime_install_blob_c(bytes.data(), uint32_t(bytes.size()), sha_hex(bytes).c_str(), id, sizeof id,
                                            ver, sizeof ver, err, sizeof err),
            1)
      << err;
  EXPECT_FALSE(fs::is_symlink(root / "packages/lnk/1.0"));
  EXPECT_EQ(modtest::read_file(root / "packages/lnk/1.0/data/level.bin"), "payload of lnk 1.0");
  EXPECT_EQ(modtest::read_file(work / "linked/old.bin"), "payload of lnk 1.0");
  EXPECT_FALSE(fs::exists(work / "linked/data"));

  for (ModInstallExisting existing : {ModInstallExisting::Refuse, ModInstallExisting::Replace}) {
    const std::string version = existing == ModInstallExisting::Refuse ? "2.0" : "3.0";
    fs::create_directory_symlink(work / "nowhere", root / "packages/lnk" / version);
    package_tree(work / ("t" + version), "lnk", version);
    const fs::path archive = work / ("lnk-" + version + ".snesmod");
    make_archive("stored", work / ("t" + version), archive);
    std::string got_id, got_version, error;
    EXPECT_FALSE(mod_archive_install(root.path(), archive.string(), &got_id, &got_version, &error, existing))
        << version;
    EXPECT_EQ(error, std::string("cannot publish installed package: ") + std::strerror(ENOTDIR)) << version;
    EXPECT_TRUE(fs::is_symlink(root / "packages/lnk" / version)) << version;
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / "nowhere"))) << version;
    EXPECT_EQ(got_id, "") << version;
  }
  EXPECT_EQ(temporaries(root.path()), std::vector<std::string>{});
}

// An install whose destination's status cannot be read fails the runtime call
// with its report before anything is made: no package folder, no staging folder,
// and for received bytes no incoming file either.
TEST(ModArchive, InstallFailsWithItsReportWhenTheDestinationCannotBeRead) {
  struct Case {
    std::string id, version;
    int err;
  } cases[] = {
      {"loop", "1.0", ELOOP},                         // packages/loop leads to itself
      {"long", std::string(300, 'v'), ENAMETOOLONG},  // the version is no file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    modtest::TempDir work, root;
    fs::create_directories(root / "packages/long");
    fs::create_directory_symlink("loop", root / "packages/loop");
    ASSERT_TRUE(modstest::open_runtime(root.path()));
    package_tree(work / "tree", c.id, c.version);
    make_archive("stored", work / "tree", work / "p.snesmod");
    int result = -1;
    const std::string report =
        modstest::stderr_of([&] { result = provider_install(nullptr, (work / "p.snesmod").c_str()); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(report.rfind("mods: provider_install failed: ", 0), 0u) << report;
    EXPECT_NE(report.find(std::strerror(c.err)), std::string::npos) << report;
    EXPECT_EQ(std::string(snes_mod_runtime_last_error()).rfind("Mods are unavailable: ", 0), 0u)
        << snes_mod_runtime_last_error();
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(root / "packages")) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"long", "loop"}));
    EXPECT_TRUE(fs::is_empty(root / "packages/long"));
    EXPECT_EQ(temporaries(root.path()), std::vector<std::string>{});

    const std::vector<uint8_t> bytes = modtest::read_bytes(work / "p.snesmod");
    char err[256];
    const std::string blob_report = modstest::stderr_of([&] {
      result = snes_mod_runtime_install_blob_c(bytes.data(), uint32_t(bytes.size()), sha_hex(bytes).c_str(), nullptr,
                                               0, nullptr, 0, err, sizeof err);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(blob_report.rfind("mods: snes_mod_runtime_install_blob_c failed: ", 0), 0u) << blob_report;
    EXPECT_EQ(temporaries(root.path()), std::vector<std::string>{});
  }
}

// Removing reads what the version folder's name leads to: a link that leads
// nowhere is no version to remove, and a status that cannot be read (a link
// that leads to itself, a package folder the user may not search) fails the
// runtime call with its report.
TEST(ModArchive, RemoveReadsWhatTheVersionFolderLeadsTo) {
  modtest::TempDir work, root;
  modstest::install(root.path(), "keep", "1.0", feature("f"));
  fs::create_directory_symlink(work / "nowhere", root / "packages/keep/0.5");
  fs::create_directory_symlink("0.4", root / "packages/keep/0.4");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  EXPECT_EQ(provider_remove(nullptr, "keep", "0.5"), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error(), "Cannot remove package version.");
  EXPECT_TRUE(fs::is_symlink(root / "packages/keep/0.5"));

  int result = -1;
  const std::string report = modstest::stderr_of([&] { result = provider_remove(nullptr, "keep", "0.4"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(report.rfind("mods: provider_remove failed: ", 0), 0u) << report;
  EXPECT_NE(report.find(std::strerror(ELOOP)), std::string::npos) << report;
  EXPECT_EQ(std::string(snes_mod_runtime_last_error()).rfind("Mods are unavailable: ", 0), 0u);
  EXPECT_TRUE(fs::is_symlink(root / "packages/keep/0.4"));

  // The same from a user who may not search the package folder (root searches
  // every folder, so the call is made as another user).
  modstest::install(root.path(), "locked", "1.0", feature("f"));
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root / "packages/locked", fs::perms::none);
  const std::string out = as_other_user([] {
    int r = -1;
    std::string text = modstest::stderr_of([&] { r = provider_remove(nullptr, "locked", "1.0"); });
    return std::to_string(r) + "\n" + snes_mod_runtime_last_error() + "\n" + text;
  });
  fs::permissions(root / "packages/locked", fs::perms::owner_all);
  EXPECT_EQ(out.rfind("0\nMods are unavailable: ", 0), 0u) << out;
  EXPECT_NE(out.find("\nmods: provider_remove failed: "), std::string::npos) << out;
  EXPECT_NE(out.find(std::strerror(EACCES)), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(root / "packages/locked/1.0/manifest.toml"));
}

TEST(ModArchive, AManifestOfManyFeaturesInstallsWhole) {
  // The package of 200,000 features installs like any other: its version folder
  // is published and the catalog holds every feature.
  modtest::TempDir work, root;
  fs::create_directories(work / "big");
  std::string body;
  for (int i = 0; i < 200000; i++) body += feature("f" + std::to_string(i));
  modtest::write_file(work / "big/manifest.toml", modstest::manifest("big", "1.0", body));
  make_archive("deflated6", work / "big", work / "big.snesmod");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ASSERT_EQ(provider_install(nullptr, (work / "big.snesmod").c_str()), 1) << snes_mod_runtime_last_error();
  const ModPackage* big = mod_catalog_version(mod_runtime(), "big", "1.0");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->features.size(), 200000u);
  EXPECT_EQ(big->features.back().id, "f199999");
  EXPECT_TRUE(fs::exists(root / "packages/big/1.0/manifest.toml"));
}

// A killed install leaves its staging folder, and killed received bytes their
// incoming file as well. Their names carry the clock count, so nothing reuses
// them, and neither a later start nor a later install takes them away.
TEST(ModArchive, LeftoversOfKilledInstallsStay) {
  modtest::TempDir work, root;
  package_tree(work / "a", "alpha", "1.0");
  make_archive("stored", work / "a", work / "a.snesmod");
  package_tree(work / "b", "beta", "1.0");
  make_archive("deflated6", work / "b", work / "b.snesmod");
  const std::string child = MODS_INSTALL_CHILD, a = (work / "a.snesmod").string(), b = (work / "b.snesmod").string();
  for (const std::string mode : {"install", "blob"}) {
    const fs::path mark = work / ("mark-" + mode);
    const pid_t pid = modtest::spawn({child, mode, root.path().string(), a},
                                     {std::string("LD_PRELOAD=") + MODTEST_RENAME_SHIM,
                                      "MODTEST_RENAME_MARK=" + mark.string(), "MODTEST_RENAME_ACTION=kill"});
    EXPECT_TRUE(modtest::wait_for_file(mark, pid)) << mode;
    EXPECT_EQ(modtest::wait_exit(pid), 128 + SIGKILL) << mode;
  }
  const std::vector<std::string> left = temporaries(root.path());
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].rfind(".incoming-", 0), 0u);
  EXPECT_EQ(left[1].rfind(".staging-", 0), 0u);
  EXPECT_EQ(left[2].rfind(".staging-", 0), 0u);
  EXPECT_EQ(modtest::wait_exit(modtest::spawn({child, "start", root.path().string()})), 0);
  EXPECT_EQ(modtest::wait_exit(modtest::spawn({child, "install", root.path().string(), b})), 0);
  EXPECT_TRUE(fs::is_regular_file(root / "packages/beta/1.0/data/level.bin"));
  EXPECT_EQ(temporaries(root.path()), left);
  EXPECT_EQ(modtest::read_file(root / left[1] / "data/level.bin"), "payload of alpha 1.0");
  EXPECT_FALSE(fs::exists(root / "packages/alpha/1.0"));
}

}  // namespace
