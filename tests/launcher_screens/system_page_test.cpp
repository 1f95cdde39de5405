// The system page: system-file pattern lists, the provider's entries (where
// their pickers start) and its refusals, the host system's entries, and the
// BIOS row's OpenBIOS button.
#include <unistd.h>

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/host_system.h"
#include "kestrel-ui/screens/system_page.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;

namespace {

// Commas and semicolons part the patterns, and blanks or tabs around them are dropped, so "*.bin,
// *.rom;*.img" gives three clean entries. Runs of separators add no empty pattern. A text that
// yields nothing, null included, becomes "*", so the list is never empty. A plain file name such
// as keys.bin passes unchanged.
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

// A provider with two entries: "boot" is present with a path, "sound" is required and has none.
// Tests change count, boot or the table between frames to bring up other states. The table holds
// the address of this object, so an instance must stay where it was built.
struct Files {
  KestrelLauncherCSystemFileProvider table{};
  int count = 2;
  std::string boot = "/roms/boot.bin";  // the first entry's path
  // The callbacks read this instead of their user data. The last instance built owns it, so a test
  // should have just one at a time.
  static Files* self;
  Files() {
    self = this;
    table.user_data = this;
    table.count = [](void*) { return self->count; };
    table.get = [](void*, int i, KestrelLauncherCSystemFile* out) {
      // Only index 1 is told apart; any other index gets the boot entry. A larger count therefore
      // still has an entry to give for each index.
      if (i == 1) {
        snprintf(out->name, sizeof out->name, "sound");
        snprintf(out->description, sizeof out->description, "Sound ROM");
        out->required = 1;
        return 1;
      }
      snprintf(out->name, sizeof out->name, "boot");
      snprintf(out->description, sizeof out->description, "Boot ROM");
      snprintf(out->path, sizeof out->path, "%s", self->boot.c_str());
      out->present = 1;
      return 1;
    };
    // Accepts any path without storing it; for the page it matters that the function is there at
    // all.
    table.set_path = [](void*, const char*, const char*) { return 1; };
  }
};
Files* Files::self = nullptr;

class SystemPageTest : public Harness {
 protected:
  // Passing null builds a model without a provider. The page goes on calling a given provider
  // while it draws, so the caller keeps the table alive as long as it draws the model.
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
  // The get callback would answer for all 17, so it is the count alone that makes the page refuse
  // the list.
  files.count = 17;
  frame([&] { draw_system_controls(m.get(), theme_); });
  EXPECT_TRUE(logged("System file information is unavailable.")) << log_;
  // The provider's message still shows when its list cannot be read.
  snprintf(m->system_file_message, sizeof m->system_file_message, "The host lost its system folder.");
  frame([&] { draw_system_controls(m.get(), theme_); });
  EXPECT_TRUE(logged("The host lost its system folder.")) << log_;
  // Emptied again so that the next case starts without a provider message.
  m->system_file_message[0] = 0;
  files.count = 2;
  // Count and get work again here, yet a provider that can't take a path is refused like one whose
  // list can't be read.
  files.table.set_path = nullptr;
  frame([&] { draw_system_controls(m.get(), theme_); });
  EXPECT_TRUE(logged("System file information is unavailable.")) << log_;
}

// After a provider's list the controls end unless something follows (a BIOS
// need here); without a provider they go on to the BIOS row.
TEST_F(SystemPageTest, TheBiosRowFollowsUnlessOnlyTheProvidersListIsDue) {
  Files files;
  struct Case {
    const char* name;
    bool provider, bios_need, system_row;
  } cases[] = {{"provider alone", true, false, false},
               {"provider and a BIOS need", true, true, true},
               {"no provider", false, false, true},
               {"no provider, a BIOS need", false, true, true}};
  for (const Case& c : cases) {
    auto m = model(c.provider ? &files.table : nullptr);
    m->host.bios_required = c.bios_need;
    // Ties the table's column to the model's own test of a BIOS need. Were the two to part, the
    // expectations below would check the wrong case, so the test stops here.
    ASSERT_EQ(kui_bios_not_retail(m.get()), c.bios_need) << c.name;
    frame([&] { draw_system_controls(m.get(), theme_); });
    // The last column is true for both cases without a provider: there the row is drawn whether a
    // BIOS is needed or not.
    EXPECT_EQ(logged("BIOS"), c.system_row) << c.name << "\n" << log_;
    EXPECT_EQ(logged("Boot ROM"), c.provider) << c.name;
  }
}

// The BIOS value, cut to fit, shows whole as its tooltip also when no file is
// chosen.
TEST_F(SystemPageTest, BiosValueShowsWholeAsItsTooltip) {
  auto m = model(nullptr);
  m->host.bios_required = 1;
  m->bios_builtin_available = false;
  for (const char* path : {"", "/bios/a.bin"}) {
    snprintf(m->settings.f.BiosPath, sizeof m->settings.f.BiosPath, "%s", path);
    // The page puts this text in place of an empty path, and the tooltip has to repeat it like a
    // real one.
    const std::string value = *path ? path : "(none selected)";
    auto d = [&] { frame([&] { draw_system_controls(m.get(), theme_); }); };
    d();
    ImRect box;
    ASSERT_TRUE(text_box(value, &box)) << log_;
    // The box found in the frame just drawn gives the place to point at; the following frames are
    // drawn with the pointer resting there.
    mouse(box.GetCenter().x, box.GetCenter().y);
    d();
    d();
    size_t first = log_.find(value);
    ASSERT_NE(first, std::string::npos);
    // One hit is the row itself, so the search goes on behind it; only a second hit proves the
    // tooltip. A single search would pass without any tooltip.
    EXPECT_NE(log_.find(value, first + value.size()), std::string::npos) << value << "\n" << log_;
    // Moves the pointer off the value and draws once more, so the next path starts without a
    // tooltip left from this one.
    mouse(-100, -100);
    d();
  }
}

// "Select..." starts where the entry's file is: the browser opens in its folder
// with the file named.
TEST_F(SystemPageTest, SelectStartsAtTheEntrysFile) {
  const std::string dir = screens_test::make_temp_dir("system_start");
  ASSERT_FALSE(dir.empty());
  Files files;
  files.boot = dir + "/boot.bin";
  FILE* f = fopen(files.boot.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Forces the built-in browser, whose state the test can read, instead of a desktop dialog.
  setenv("KESTREL_UI_BUILTIN_FILE_PICKER", "1", 1);
  auto m = model(&files.table);
  auto d = [&] { frame([&] { draw_system_controls(m.get(), theme_); }); };
  // Both entries have a button with this label; index 0 is the boot entry's.
  ASSERT_TRUE(click_item("harness", "Select...", d, 0));
  ASSERT_TRUE(kui_builtin_picker.open);
  EXPECT_STREQ(kui_builtin_picker.title, "Select Boot ROM");
  EXPECT_EQ(std::string(kui_builtin_picker.folder), dir);
  // The name field holds the full path, not just boot.bin, although the folder is set as well.
  EXPECT_EQ(std::string(kui_builtin_picker.name), files.boot);
  // The browser's state is global, so the request is ended here, with no file, before the next
  // test.
  kui_builtin_picker_finish(nullptr);
  unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  unlink(files.boot.c_str());
  rmdir(dir.c_str());
}

// With a WAD game the host's "Show original system options" toggle follows the
// console keys; a change the host refuses says so.
TEST_F(SystemPageTest, OriginalSystemOptionsToggle) {
  auto m = model(nullptr);
  m->console_key_needed = true;
  // Static because the callback becomes a plain function pointer, which can't capture locals.
  static int32_t toggle = 0;
  static int answer = 0;
  m->system_data.show_original = &toggle;
  // The host writes the new value itself, and only when it accepts. After a refusal the toggle is
  // still 0, so the page must not have changed it on its own.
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
  // The accepted change also takes away the message left by the refused one.
  EXPECT_FALSE(logged("This setting could not be saved."));
}

// An installed host system lists its entries in place of the BIOS row: a
// writable entry's "Choose folder" fills its buffer and selects its game image;
// a read-only entry's controls are disabled; an entry without a usable buffer
// is left out.
TEST_F(SystemPageTest, HostSystemEntries) {
  auto m = model(nullptr);
  static std::vector<std::string> titles;
  titles.clear();
  struct Folder {
    static bool available(void*) { return true; }
    // Plays a user who picks a folder: it notes the dialog's title, fills the caller's buffer
    // within its size and answers 1 for a choice made.
    static int pick(void*, const char* title, const char*, char* out, size_t size) {
      titles.push_back(title);
      snprintf(out, size, "/games/one");
      return 1;
    }
    static int file(void*, const char*, const char* const*, int, const char*, char*, size_t) { return 0; }
  };
  KuiNativePickers pickers{nullptr, Folder::available, Folder::file, Folder::file, Folder::pick};
  kui_set_native_pickers(&pickers);
  char first[64] = "", second[64] = "/fixed", tiny[1] = "";
  // The last two values of an entry are its buffer size and its read-only mark. A size of 1 has
  // room for the terminator alone and can't hold any path, which is why the third entry must not
  // appear.
  KuiHostSystemEntry entries[3] = {{"Folder", "Game folder", first, sizeof first, 0},
                                   {"Locked", "Locked folder", second, sizeof second, 1},
                                   {"Tiny", "Tiny folder", tiny, sizeof tiny, 0}};
  KuiHostSystem host{};
  host.entry_count = 3;
  host.entries = entries;
  host.title = "Host system";
  host.text = "Point each entry at its folder.";
  host.entry_path = [](void*, int index, const KuiHostSystem* self) -> const char* {
    return self->entries[index].path;
  };
  // The host, its entries and their buffers are locals, as is the pickers table, so both are
  // unregistered at the end of the test.
  kui_set_host_system(&host);
  auto d = [&] { frame([&] { draw_system_controls(m.get(), theme_); }); };
  d();
  for (const char* s : {"Host system", "Point each entry at its folder.", "Game folder", "Locked folder"})
    EXPECT_TRUE(logged(s)) << s << "\n" << log_;
  EXPECT_FALSE(logged("Tiny folder")) << log_;
  EXPECT_FALSE(logged("SYSTEM")) << log_;
  // Index 1 is the second button drawn, that of the locked entry; 1 stands for an item that is
  // there but disabled.
  EXPECT_EQ(item_state("harness", "Choose folder", d, 1), 1);
  ASSERT_TRUE(click_item("harness", "Choose folder", d, 0));
  // Exactly one title: the click on the first entry opened one dialog, and nothing was asked for
  // the locked one.
  EXPECT_EQ(titles, (std::vector<std::string>{"Game folder"}));
  EXPECT_STREQ(first, "/games/one");
  EXPECT_STREQ(m->image_path, "/games/one");
  kui_set_host_system(nullptr);
  kui_set_native_pickers(nullptr);
}

// A host that names its BIOS: the row says whether the build found it, picks
// another by that name, and forgets a picked one.
TEST_F(SystemPageTest, NamedBiosRow) {
  // The empty path stands for a BIOS the build looks for itself, so there is nothing to clear.
  // With a path set, the path and the message about it take the place of the "boot.rom OK" line,
  // and Clear appears.
  struct Case {
    const char* path;
    bool verified;
    const char* message;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {"", true, "", {"Found automatically", "boot.rom OK", "Select BIOS..."}, {"Clear", "Browse", "Not selected"}},
      {"", false, "", {"Not selected", "boot.rom required"}, {"Found automatically", "Clear"}},
      {"/bios/other.rom", true, "Recognised BIOS.", {"/bios/other.rom", "Recognised BIOS.", "Clear"}, {"boot.rom OK"}},
  };
  for (const Case& c : cases) {
    auto m = model(nullptr);
    m->host.bios_required = 1;
    m->host.builtin_bios_name = "boot.rom";
    snprintf(m->settings.f.BiosPath, sizeof m->settings.f.BiosPath, "%s", c.path);
    m->bios_usable = m->bios_recognised = c.verified;
    // Stays false in all cases, so the row's "OK" rests on the usable and recognised marks, not on
    // a verified retail image.
    m->bios_retail_verified = false;
    snprintf(m->bios_message, sizeof m->bios_message, "%s", c.message);
    frame([&] { draw_system_controls(m.get(), theme_); });
    for (const char* s : c.shown) EXPECT_TRUE(logged(s)) << s << "\n" << log_;
    for (const char* s : c.hidden) EXPECT_FALSE(logged(s)) << s << "\n" << log_;
  }
  auto m = model(nullptr);
  m->host.bios_required = 1;
  m->host.builtin_bios_name = "boot.rom";
  setenv("KESTREL_UI_BUILTIN_FILE_PICKER", "1", 1);
  auto d = [&] { frame([&] { draw_system_controls(m.get(), theme_); }); };
  ASSERT_TRUE(click_item("harness", "Select BIOS...", d));
  ASSERT_TRUE(kui_builtin_picker.open);
  // The title is built from the host's name for the file, not from a general word for a BIOS.
  EXPECT_STREQ(kui_builtin_picker.title, "Select boot.rom");
  kui_builtin_picker_finish(nullptr);
  unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
}

// The BIOS, system-backup and console-key pickers take the host's file types
// when it gives them, else their own.
struct Picked {
  // What the last dialog was asked for. The members are static because the picker table takes
  // plain function pointers.
  static std::vector<std::string> patterns;
  static std::string description;
  static bool available(void*) { return true; }
  static int open(void*, const char*, const char* const* list, int count, const char* desc, char*, size_t) {
    // Copies the patterns, since the caller's array need not outlive the call. Answering 0 means
    // that nothing was picked, so only the request itself is tested.
    patterns.assign(list, list + count);
    description = desc ? desc : "";
    return 0;
  }
  static int folder(void*, const char*, const char*, char*, size_t) { return 0; }
};
std::vector<std::string> Picked::patterns;
std::string Picked::description;

TEST_F(SystemPageTest, PickersUseTheHostsFileTypes) {
  // The empty string here and the null in kKeys are counted by the host but must not reach the
  // dialog: two key patterns go in and only "*.key" comes out.
  static const char* const kBios[] = {"*.bios", ""};
  static const char* const kBackup[] = {"*.img"};
  static const char* const kKeys[] = {nullptr, "*.key"};
  struct Case {
    const char* name;
    void (*host)(LauncherHostConfig&);
    int picker;  // 0 BIOS, 1 system backup, 2 console keys
    std::vector<std::string> patterns;
    const char* description;
  } cases[] = {
      {"bios", [](LauncherHostConfig& h) { h.system_media_names = kBios, h.system_media_count = 2; }, 0, {"*.bios"},
       "BIOS image"},
      {"bios described",
       [](LauncherHostConfig& h) {
         h.system_media_names = kBios, h.system_media_count = 1, h.bios_file_description = "Boot image";
       },
       0, {"*.bios"}, "Boot image"},
      {"bios default", [](LauncherHostConfig&) {}, 0, {"*.bin", "*.rom"}, "BIOS image (.bin .rom)"},
      {"backup",
       [](LauncherHostConfig& h) {
         h.system_backup_patterns = kBackup, h.system_backup_pattern_count = 1,
         h.system_backup_description = "Console backup";
       },
       1, {"*.img"}, "Console backup"},
      {"backup default", [](LauncherHostConfig&) {}, 1, {}, "System backup"},
      {"keys",
       [](LauncherHostConfig& h) {
         h.console_key_patterns = kKeys, h.console_key_pattern_count = 2, h.console_key_description = "Key file";
       },
       2, {"*.key"}, "Key file"},
      {"keys default", [](LauncherHostConfig&) {}, 2, {"*.bin"}, "Console keys backup (keys.bin)"},
  };
  KuiNativePickers pickers{nullptr, Picked::available, Picked::open, Picked::open, Picked::folder};
  kui_set_native_pickers(&pickers);
  for (const Case& c : cases) {
    auto m = model(nullptr);
    c.host(m->host);
    // A marker that no case expects. Without it the case with an empty list could pass although
    // the picker was never asked.
    Picked::patterns = {"untouched"};
    if (c.picker == 0) {
      request_bios_picker(m.get(), nullptr, false);
    } else if (c.picker == 1) {
      request_system_media(m.get(), false, false);
    } else {
      // The model keeps only a pointer to this buffer, so all frames that use it are drawn inside
      // this block.
      char key[256] = "";
      m->console_key_buffer = key;
      m->console_key_buffer_size = sizeof key;
      m->console_key_needed = true;
      auto d = [&] { frame([&] { draw_system_media_keys(m.get(), theme_); }); };
      // Items are found by their place in a drawn frame, so one has to be drawn before the button
      // can be looked up and clicked.
      d();
      const ImRect* button = item_box("Select key file...");
      ASSERT_NE(button, nullptr) << c.name;
      click_at(button->GetCenter(), d);
    }
    EXPECT_EQ(Picked::patterns, c.patterns) << c.name;
    EXPECT_EQ(Picked::description, c.description) << c.name;
  }
  kui_set_native_pickers(nullptr);
}

// The buttons under the BIOS value start where the value does, and the FMV
// training only asks for an identified image.
TEST_F(SystemPageTest, BiosRowButtonsUnderTheValue) {
  struct Case {
    const char* platform;
    const char* button;
  } cases[] = {{"gba", "Clear"}, {"psx", "Use OpenBIOS"}};
  for (const Case& c : cases) {
    auto m = model(nullptr);
    static KuiPlatformRow row;
    // Copies the model's row and changes just the platform, so the catalogue's own entry stays as
    // it is. The copy is static because the model only points to it.
    row = *m->row;
    row.platform_id = c.platform;
    m->row = &row;
    m->host.bios_required = 1;
    m->bios_retail_verified = false;
    m->bios_builtin_available = true;
    snprintf(m->settings.f.BiosPath, sizeof m->settings.f.BiosPath, "/bios/a.bin");
    frame([&] { draw_system_controls(m.get(), theme_); });
    const ImRect* button = item_box(c.button);
    ImRect value;
    ASSERT_NE(button, nullptr) << c.platform << "\n" << log_;
    ASSERT_TRUE(text_box("/bios/a.bin", &value)) << c.platform;
    // Compares left edges with three pixels of play, enough for rounding but not for a button that
    // starts at the row's label.
    EXPECT_NEAR(button->Min.x, value.Min.x, 3) << c.platform;
  }
  auto m = model(nullptr);
  static KuiPlatformRow row;
  row = *m->row;
  row.platform_id = "psx";
  m->row = &row;
  m->host.bios_required = 1;
  // The host offers the job so that its button is drawn; the test never clicks it, so the body has
  // nothing to do.
  m->host.fmv_optimize_fn = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 0; };
  m->bios_retail_verified = false;
  m->image_selected = true;
  m->serial[0] = 0;  // an image the identification gave no serial
  auto d = [&] { frame([&] { draw_system_controls(m.get(), theme_); }); };
  // State 2 is an enabled item. An empty serial doesn't block the button; the "--" set below does,
  // although the image stays selected.
  EXPECT_EQ(item_state("harness", "Optimize FMV Playback", d), 2);
  snprintf(m->serial, sizeof m->serial, "--");
  EXPECT_EQ(item_state("harness", "Optimize FMV Playback", d), 1);
}

}  // namespace
