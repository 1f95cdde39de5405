// The extracted-folder lookup when the folder's listing breaks off partway:
// the folder could not be read, whatever was listed before the error.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "fake_services.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// While armed, the listing of one folder fails with EIO once it has handed out
// a given number of named entries ("." and ".." do not count).
struct ListingFault {
  std::string folder;
  int entries_before_error = -1;  // -1: not armed
  int handed_out = 0;
} g_fault;

std::string folder_of(DIR* d) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd(d));
  ssize_t n = readlink(link, target, sizeof target - 1);
  return std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

// Stands in for the C library's readdir in this test program; every call
// outside an armed fault goes straight through.
extern "C" struct dirent* readdir(DIR* d) {
  using Readdir = struct dirent* (*)(DIR*);
  static Readdir real = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir"));
  if (g_fault.entries_before_error < 0 || folder_of(d) != g_fault.folder) return real(d);
  struct dirent* e = real(d);
  if (e && (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)) return e;
  if (g_fault.handed_out >= g_fault.entries_before_error) {
    errno = EIO;
    return nullptr;
  }
  ++g_fault.handed_out;
  return e;
}

namespace {

class ExtractedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/extracted_folder_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = fs::canonical(tmpl);
  }
  void TearDown() override {
    g_fault = ListingFault{};
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(ExtractedFolderTest, AListingThatFailsPartwayCouldNotBeRead) {
  struct Case {
    const char* only_file;  // the folder's one entry, listed before the error
  } cases[] = {
      {"notes.txt"},  // no match so far: not "does not contain"
      {"GAME.BIN"},   // a match so far: not selected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only_file);
    const fs::path folder = dir_ / c.only_file;
    fs::create_directory(folder);
    FILE* f = fopen((folder / c.only_file).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("data", f);
    fclose(f);
    auto m = screens_test::make_model(nullptr, nullptr, false);
    g_fault = ListingFault{folder.string(), 1, 0};
    kui_extracted_folder_pick(m.get(), "game.bin", folder.c_str());
    EXPECT_EQ(g_fault.handed_out, 1) << "the entry was listed before the error";
    g_fault = ListingFault{};
    EXPECT_STREQ(m->error_text, "The extracted folder could not be read.");
    EXPECT_FALSE(m->image_selected);
    EXPECT_STREQ(m->image_path, "");
  }
}

}  // namespace
