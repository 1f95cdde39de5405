// The pick completions: a cancel changes nothing, each system file reaches the
// host under its own name, and a device image path that is too long is refused.
#include "kestrel-ui/screens/pick_completions.h"
#include "fake_services.h"

#include <gtest/gtest.h>

using screens_test::make_model;

namespace {

std::vector<std::string> g_set;
int files_count(void*) { return 2; }
int files_get(void*, int i, KestrelLauncherCSystemFile* out) {
  snprintf(out->name, sizeof out->name, "%s", i == 0 ? "bios.bin" : "keys.bin");
  return 1;
}
int files_set(void*, const char* name, const char* path) {
  g_set.push_back(std::string(name) + "=" + path);
  return 1;
}

TEST(PickCompletionsTest, NamesPathsAndCancels) {
  KestrelLauncherCSystemFileProvider files{nullptr, files_count, files_get, files_set};
  auto m = make_model(nullptr, nullptr);
  m->host.system_file_provider = &files;
  auto a = kui_system_file_completion(m.get(), "bios.bin");
  auto b = kui_system_file_completion(m.get(), "keys.bin");
  a(nullptr);
  EXPECT_TRUE(g_set.empty());
  a("/sys/a");
  b("/sys/b");
  EXPECT_EQ(g_set, (std::vector<std::string>{"bios.bin=/sys/a", "keys.bin=/sys/b"}));
  KestrelLauncherCPeripheralRow rows[1]{};
  strcpy(rows[0].config.image_path, "/old.img");
  m->host.device_rows = rows;
  m->host.device_row_count = 1;
  auto image = kui_peripheral_image_completion(m.get(), 0, rows[0].config);
  std::string long_path(1024, 'p');
  image(long_path.c_str());
  EXPECT_STREQ(rows[0].message, "The image path is too long.");
  EXPECT_STREQ(rows[0].config.image_path, "/old.img");
}

}  // namespace
