// The card manager's file selection step and the game-file requests.
#include "kestrel-ui/model/platform_catalogue.h"
#include "kestrel-ui/screens/card_selection.h"
#include "kestrel-ui/screens/game_pickers.h"
#include "kestrel-ui/screens/memcard_service.h"
#include "fake_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

using screens_test::make_model;

namespace {

// A host whose one game source is the primary one.
KestrelLauncherCGameSource primary_source;
KestrelLauncherCGameSourceProvider primary_provider{
    nullptr, [](void*) { return 1; },
    [](void*, int i, KestrelLauncherCGameSource* out) {
      if (i != 0) return 0;
      *out = primary_source;
      return 1;
    },
    [](void*, int, const char*) { return 1; }, nullptr};

void offer_primary_source(LauncherModel* m, const char* name) {
  primary_source = KestrelLauncherCGameSource{};
  snprintf(primary_source.name, sizeof primary_source.name, "%s", name);
  primary_source.primary = 1;
  m->host.rom_source_provider = &primary_provider;
}

TEST(CardSelectionTest, OneSelectionAtATimeAndNoExceptionLeaves) {
  namespace cm = card_manager_ui;
  cm::reset();
  int called = 0;
  kui_card_file_selection_step();  // nothing pending: nothing changes
  EXPECT_EQ(cm::status(), "");
  cm::begin_file_selection(1, "/cards", [&](const std::filesystem::path&) { ++called; });
  EXPECT_THROW(cm::begin_file_selection(0, "/other", [&](const std::filesystem::path&) { ++called; }),
               std::runtime_error);
  EXPECT_EQ(kui_card_selection.kind, 1);  // the first stays pending
  kui_card_file_selection_step();
  EXPECT_EQ(cm::status(), "No writable card service is available on this platform.");
  EXPECT_FALSE(kui_card_selection.pending);
  EXPECT_EQ(called, 0);
  // A chooser that answers, and a completion that throws: the message is kept, nothing escapes.
  KuiCardChooser chooser{nullptr, [](void*, const CardFileSelection&, std::filesystem::path* p, std::string*) {
                           *p = "/cards/a.mcd";
                         }};
  kui_set_card_chooser(&chooser);
  cm::begin_file_selection(2, "/cards", [&](const std::filesystem::path& p) {
    ++called;
    throw std::runtime_error("The card is read-only: " + p.string());
  });
  EXPECT_NO_THROW(kui_card_file_selection_step());
  EXPECT_EQ(called, 1);
  EXPECT_EQ(cm::status(), "The card is read-only: /cards/a.mcd");
  EXPECT_NO_THROW(cm::begin_file_selection(3, "/cards", nullptr));  // accepted again at once
  cm::reset();  // a reset drops the pending selection without calling it
  EXPECT_FALSE(kui_card_selection.pending);
  kui_set_card_chooser(nullptr);
  struct Name {
    const char* path;
    int slot;
    const char* name;
  } names[] = {{"/cards/card_a.mcd", 0, "card_a.mcd"}, {"", 1, "Memory Card 2"}, {"/cards/", 0, "Memory Card 1"}};
  auto m = make_model(nullptr, nullptr);
  for (const Name& n : names) {
    snprintf(m->settings.f.MemcardPath[n.slot], sizeof m->settings.f.MemcardPath[n.slot], "%s", n.path);
    char buf[64];
    kui_card_display_name(m.get(), n.slot, buf, sizeof buf);
    EXPECT_STREQ(buf, n.name);
  }
}

TEST(CardSelectionTest, BlockCellsAndTheImportJob) {
  EXPECT_FLOAT_EQ(kui_card_block_cell(536), 18);
  EXPECT_FLOAT_EQ(kui_card_block_cell(131), 5);
  static std::string seen;
  KestrelLauncherCSaveImportProvider p{};
  p.import = +[](void*, int e, const char* path) {
    seen = std::to_string(e) + ":" + path;
    return 1;
  };
  p.import_into_slot = +[](void*, int e, int slot) {
    seen = std::to_string(e) + "@" + std::to_string(slot);
    return 0;
  };
  p.last_error = +[](void*) -> const char* { return ""; };
  KuiSaveImportJobContext preview{&p, 2, 5, false}, commit{&p, 2, 5, true};
  EXPECT_EQ(kui_save_import_job_run(&preview, "/s.srm"), 1);
  EXPECT_EQ(seen, "2:/s.srm");
  EXPECT_EQ(kui_save_import_job_run(&commit, "/s.srm"), 0);
  EXPECT_EQ(seen, "2@5");
  EXPECT_STREQ(kui_save_import_job_error(&commit), "The save operation failed.");
}

TEST(GamePickerTest, RequestTitlePatternsAndStart) {
  auto m = make_model(nullptr, nullptr, false);
  const char* const patterns[] = {"*.sfc", nullptr, "*.smc"};
  FilePickRequest r;
  kui_game_file_request(&r, m.get(), "", patterns, 3, "SNES ROM", true);
  EXPECT_EQ(r.title, "Select game file");
  EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(r.description, "SNES ROM");
  EXPECT_TRUE(r.in_window);
  EXPECT_TRUE(r.start_path.empty());
  // A chosen image that is gone, and a hint that names a folder: no start path.
  strcpy(m->image_path, "/nonexistent/rom.sfc");
  setenv("RECOMP_DISC_HINT", "/tmp", 1);
  kui_game_file_request(&r, m.get(), "Select ROM", nullptr, 0, nullptr, false);
  EXPECT_TRUE(r.start_path.empty());
  char file[] = "/tmp/screens_hint_XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("RECOMP_DISC_HINT", file, 1);
  kui_game_file_request(&r, m.get(), "Select ROM", nullptr, 0, nullptr, false);
  EXPECT_EQ(r.start_path, file);
  unsetenv("RECOMP_DISC_HINT");
  unlink(file);
}

// The primary game source's picker: the media noun, and " / SBI" while the
// host converts SBI files.
TEST(GamePickerTest, PrimarySourceTitle) {
  auto m = make_model(nullptr, nullptr, false);
  offer_primary_source(m.get(), "Main game");
  request_rom_source_picker(m.get(), 0, true);
  ASSERT_TRUE(kui_builtin_picker.open);
  EXPECT_STREQ(kui_builtin_picker.title, "Select ROM");
  m->host.sbi_fn = [](const char*, const char*, char*, size_t, char*, size_t) { return 0; };
  request_rom_source_picker(m.get(), 0, true);
  EXPECT_STREQ(kui_builtin_picker.title, "Select ROM / SBI");
  kui_builtin_picker_finish(nullptr);
  m->host.rom_source_provider = nullptr;
}

// The host's own game-image file types take the place of the platform row's
// list, in the filters and in the pickers built from them; a host list of no
// entries leaves the row's.
TEST(GamePickerTest, HostFileTypesReplaceThePlatformRowsList) {
  auto m = make_model(nullptr, nullptr, false);
  ASSERT_TRUE(m->row);
  static const char* const host_types[] = {"*.bs", "*.st"};
  m->game_file_patterns = host_types;
  m->game_file_pattern_count = 0;
  m->game_file_description = "Satellaview image";
  GameFileFilters f = kui_game_file_filters(m.get(), m->row);
  EXPECT_EQ(f.patterns, m->row->file_patterns);
  EXPECT_EQ(f.count, static_cast<int32_t>(m->row->file_pattern_count));
  m->game_file_pattern_count = 2;
  f = kui_game_file_filters(m.get(), m->row);
  EXPECT_EQ(f.patterns, host_types);
  EXPECT_EQ(f.count, 2);
  EXPECT_STREQ(f.description, "Satellaview image");
  f = kui_game_file_filters(nullptr, nullptr);
  EXPECT_EQ(f.patterns, nullptr);
  EXPECT_EQ(f.count, 0);
  // The primary game source's picker offers them.
  offer_primary_source(m.get(), "");
  request_rom_source_picker(m.get(), 0, true);
  ASSERT_TRUE(kui_builtin_picker.open);
  EXPECT_EQ(kui_builtin_picker.patterns, (std::vector<std::string>{"*.bs", "*.st"}));
  EXPECT_NE(kui_builtin_picker.label.find("Satellaview image"), std::string::npos) << kui_builtin_picker.label;
  kui_builtin_picker_finish(nullptr);
  m->host.rom_source_provider = nullptr;
}

// A platform row that names its file type but lists no patterns (ps2): the
// primary game source's picker keeps the name; only the game-image select,
// finding no patterns, offers neither.
TEST(GamePickerTest, RowDescriptionWithoutPatterns) {
  auto m = make_model(nullptr, nullptr, false);
  for (int i = 0; i < KUI_PLATFORM_ROW_COUNT; ++i)
    if (!strcmp(kui_platform_row_at(i)->platform_id, "ps2")) m->row = kui_platform_row_at(i);
  ASSERT_STREQ(m->row->platform_id, "ps2");
  offer_primary_source(m.get(), "");
  setenv("KESTREL_UI_BUILTIN_FILE_PICKER", "1", 1);
  struct Case {
    const char* name;
    void (*open)(LauncherModel*);
    bool described;
  } cases[] = {{"primary source", [](LauncherModel* lm) { request_rom_source_picker(lm, 0, false); }, true},
               {"game-image select", [](LauncherModel* lm) { request_rom_select(lm); }, false}};
  for (const Case& c : cases) {
    c.open(m.get());
    ASSERT_TRUE(kui_builtin_picker.open) << c.name;
    EXPECT_TRUE(kui_builtin_picker.patterns.empty()) << c.name;
    EXPECT_EQ(kui_builtin_picker.label.find("PlayStation 2 disc (.iso/.bin)") != std::string::npos, c.described)
        << c.name << ": " << kui_builtin_picker.label;
    kui_builtin_picker_finish(nullptr);
  }
  unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  m->host.rom_source_provider = nullptr;
}

}  // namespace
