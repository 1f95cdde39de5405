// The system page: system-file pattern lists, the provider's entries and its
// refusals, and the BIOS row's OpenBIOS button.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/system_page.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;

namespace {

TEST(SystemFilePatternsTest, Splitting) {
  struct Case {
    const char* text;
    std::vector<std::string> patterns;
  } cases[] = {{"*.bin, *.rom;*.img", {"*.bin", "*.rom", "*.img"}},
               {" \t , ; ,", {"*"}},
               {"", {"*"}},
               {nullptr, {"*"}},
               {"\t*.dat\t", {"*.dat"}},
               {"keys.bin", {"keys.bin"}}};
  for (const Case& c : cases) EXPECT_EQ(kui_system_file_patterns(c.text), c.patterns) << (c.text ? c.text : "(null)");
}

struct Files {
  KestrelLauncherCSystemFileProvider table{};
  int count = 2;
  static Files* self;
  Files() {
    self = this;
    table.user_data = this;
    table.count = [](void*) { return self->count; };
    table.get = [](void*, int i, KestrelLauncherCSystemFile* out) {
      if (i == 1) {
        snprintf(out->name, sizeof out->name, "sound");
        snprintf(out->description, sizeof out->description, "Sound ROM");
        out->required = 1;
        return 1;
      }
      snprintf(out->name, sizeof out->name, "boot");
      snprintf(out->description, sizeof out->description, "Boot ROM");
      snprintf(out->path, sizeof out->path, "/roms/boot.bin");
      out->present = 1;
      return 1;
    };
    table.set_path = [](void*, const char*, const char*) { return 1; };
  }
};
Files* Files::self = nullptr;

class SystemPageTest : public Harness {
 protected:
  std::unique_ptr<LauncherModel> model(const KestrelLauncherCSystemFileProvider* p) {
    LauncherHostConfig host{};
    host.system_file_provider = p;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    return m;
  }
};

TEST_F(SystemPageTest, ProviderEntries) {
  Files files;
  auto m = model(&files.table);
  frame([&] { draw_system_controls(m.get(), theme_); });
  for (const char* s : {"Boot ROM", "/roms/boot.bin", "Ready", "Sound ROM", "Not selected", "Required"})
    EXPECT_TRUE(logged(s)) << s << "\n" << log_;
  files.count = 17;
  frame([&] { draw_system_controls(m.get(), theme_); });
  EXPECT_TRUE(logged("System file information is unavailable.")) << log_;
  files.count = 2;
  files.table.set_path = nullptr;
  frame([&] { draw_system_controls(m.get(), theme_); });
  EXPECT_TRUE(logged("System file information is unavailable.")) << log_;
}

// With a WAD game the host's "Show original system options" toggle follows the
// console keys; a change the host refuses says so.
TEST_F(SystemPageTest, OriginalSystemOptionsToggle) {
  auto m = model(nullptr);
  m->console_key_needed = true;
  static int32_t toggle = 0;
  static int answer = 0;
  m->system_data.show_original = &toggle;
  m->system_data.show_original_changed = [](void*, int32_t on) {
    if (answer) toggle = on;
    return answer;
  };
  auto d = [&] { frame([&] { draw_system_controls(m.get(), theme_); }); };
  ASSERT_TRUE(click_item("harness", "Show original system options", d));
  EXPECT_EQ(toggle, 0);
  EXPECT_TRUE(logged("This setting could not be saved.")) << log_;
  answer = 1;
  ASSERT_TRUE(click_item("harness", "Show original system options", d));
  EXPECT_EQ(toggle, 1);
  EXPECT_FALSE(logged("This setting could not be saved."));
}

}  // namespace
