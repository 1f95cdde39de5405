// The pick completions: a cancel changes nothing, each system file reaches the
// host under its own name, and a device image path that is too long is refused.
#include "kestrel-ui/screens/host_system.h"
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

// A host-system entry's folder: it fits its buffer up to one byte short, and
// a fitting folder selects the entry's game image as the host answers it.
TEST(PickCompletionsTest, HostSystemEntryFolder) {
  auto m = make_model(nullptr, nullptr);
  static std::vector<int> asked;
  asked.clear();
  char buffer[8] = "";
  KuiHostSystemEntry entry{"Folder", "Game folder", buffer, sizeof buffer, 0};
  KuiHostSystem host{};
  host.entry_count = 1;
  host.entries = &entry;
  host.entry_path = [](void*, int index, const KuiHostSystem* self) -> const char* {
    asked.push_back(index);
    return self->entries[0].path;
  };
  auto done = kui_host_system_folder_completion(m.get(), &entry, 0);
  kui_set_host_system(&host);
  done(nullptr);
  done("/abcdefg");  // eight characters: no room for the terminator
  EXPECT_STREQ(buffer, "");
  EXPECT_TRUE(asked.empty());
  done("/abcdef");
  EXPECT_STREQ(buffer, "/abcdef");
  EXPECT_EQ(asked, (std::vector<int>{0}));
  EXPECT_STREQ(m->image_path, "/abcdef");
  kui_set_host_system(nullptr);
  kui_host_system_select_entry(m.get(), 0);  // nothing installed: nothing asked
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
