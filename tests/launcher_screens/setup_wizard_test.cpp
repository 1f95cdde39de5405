// The first-run wizard: its console kinds, the texts of a Super Nintendo
// build, and Quit.
#include <unistd.h>

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/setup_wizard.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/platform_catalogue.h"
#include "kestrel-ui/screens/file_pick.h"
#include "child_windows.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;

namespace {

TEST(SetupWizardKindTest, FromTheDisplayName) {
  struct Case {
    const char* name;
    int kind;
  } cases[] = {{"Sony PlayStation", KUI_SETUP_PLAYSTATION}, {"psx", KUI_SETUP_PLAYSTATION},
               {"PS1", KUI_SETUP_PLAYSTATION},              {"Game Boy Advance", KUI_SETUP_GBA},
               {"gba", KUI_SETUP_GBA},                       {"Super Nintendo", KUI_SETUP_SNES},
               {"SNES", KUI_SETUP_SNES},                     {"Sega Saturn", KUI_SETUP_OTHER},
               {"", KUI_SETUP_OTHER},                        {nullptr, KUI_SETUP_OTHER}};
  for (const Case& c : cases) EXPECT_EQ(kui_setup_platform_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

int no_job(const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) { return 0; }

class SetupWizardTest : public Harness {
 protected:
  // prepare: the host's generate-and-rebuild step is required before Play.
  std::unique_ptr<LauncherModel> model(bool offers, bool prepare = false) {
    LauncherHostConfig host{};
    host.system_display_name = "Super Nintendo";
    host.no_remembered_files = 1;  // rom.cfg and disc.cfg stay out of the working folder
    host.bios_prepare_offered = offers;
    if (prepare) {
      host.prepare_progress_fn = no_job;
      host.rebuild_fn = no_job;
      host.setup_step_flag = 1;
      host.setup_step_text = "Generate C sources & rebuild";
      host.setup_action_text = "Generate & rebuild\xE2\x80\xA6";
      host.prepare_required = 1;
      host.bios_prepare_forced = 1;
    }
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    snprintf(m->title, sizeof m->title, "Starward Saga");
    m->first_run_open = true;
    return m;
  }
};

TEST_F(SetupWizardTest, ClosedWithoutJobs) {
  auto m = model(false);
  frame([&] { draw_setup_wizard_modal(m.get(), theme_); });
  frame([&] { draw_setup_wizard_modal(m.get(), theme_); });
  EXPECT_FALSE(logged("Setup required"));
}

TEST_F(SetupWizardTest, SuperNintendoTextsAndQuit) {
  auto m = model(true);
  auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
  d();
  d();
  EXPECT_TRUE(logged("Setup required")) << log_;
  EXPECT_TRUE(logged("Starward Saga needs a playable Super Nintendo ROM before you can launch.")) << log_;
  EXPECT_TRUE(logged("1. ROM image")) << log_;
  EXPECT_TRUE(logged("Select your Super Nintendo ROM (.sfc / .smc).")) << log_;
  EXPECT_TRUE(logged("Needed")) << log_;
  EXPECT_EQ(item_state("First-run setup", "Continue to launcher", d), 1) << "nothing chosen yet";
  m->host.bios_required = 1;  // the console's own body also with a BIOS row
  d();
  EXPECT_TRUE(logged("Starward Saga needs a playable Super Nintendo ROM before you can launch.")) << log_;
  m->host.bios_required = 0;
  ASSERT_TRUE(click_item("First-run setup", "Quit", d));
  EXPECT_EQ(m->exit_request, 2);
}

// With a preparation required the wizard has no confirm button: the step and
// Quit are the ways on, and it goes on by itself once the preparation is done.
TEST_F(SetupWizardTest, RequiredPreparationReplacesTheConfirmButton) {
  auto m = model(true, true);
  m->image_selected = true;
  strcpy(m->image_path, "/games/starward.sfc");
  strcpy(m->serial, "STARWARD");
  auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
  d();
  d();
  EXPECT_TRUE(logged("2. Generate C sources & rebuild")) << log_;  // the host's step title
  EXPECT_EQ(item_state("First-run setup", "Generate & rebuild\xE2\x80\xA6", d), 2);  // its button text
  EXPECT_EQ(item_state("First-run setup", "Continue to launcher", d), 0);
  EXPECT_EQ(item_state("First-run setup", "Quit", d), 2);
  m->prepared = true;
  d();
  EXPECT_FALSE(m->first_run_open);
}

// Without the host's texts the step takes the wizard's own for the console and
// for a host whose preparation is followed by its rebuild.
TEST_F(SetupWizardTest, StepDefaultsByConsoleAndRebuildVariant) {
  struct Case {
    const char* name;
    const char* display;
    bool rebuild_variant;
    const char *heading, *help, *button;
  } cases[] = {
      {"snes rebuild variant", "Super Nintendo", true, "2. Convert raw dump (optional)",
       "If your disc image is a raw dump that this game cannot boot directly", "Generate & rebuild\xE2\x80\xA6"},
      {"snes", "Super Nintendo", false, "2. Convert raw dump (optional)", "Output is written next to the game.",
       "Convert raw dump\xE2\x80\xA6"},
      {"playstation", "PLAYSTATION", false, "2. Generate from disc",
       "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local SDK",
       "Prepare disc\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    LauncherHostConfig host{};
    host.system_display_name = c.display;
    host.no_remembered_files = 1;
    host.bios_prepare_offered = 1;
    host.prepare_required = 1;
    host.prepare_progress_fn = no_job;
    if (c.rebuild_variant) {
      host.rebuild_fn = no_job;
      host.rebuild_after_prepare = 1;
    }
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    m->first_run_open = true;
    auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
    d();
    d();
    EXPECT_TRUE(logged(c.heading)) << c.name << log_;
    EXPECT_TRUE(logged(c.help)) << c.name << log_;
    EXPECT_NE(item_state("First-run setup", c.button, d), 0) << c.name;
    EXPECT_EQ(logged("Open redumper"), std::string(c.display) == "PLAYSTATION") << c.name;
  }
}

// The host's step title stands whole in the step's heading.
TEST_F(SetupWizardTest, TheHostsStepTitleIsWhole) {
  auto m = model(true, true);
  const std::string title = "Generate " + std::string(200, 'c');
  m->host.setup_step_text = title.c_str();
  frame([&] { draw_setup_wizard_modal(m.get(), theme_); });
  frame([&] { draw_setup_wizard_modal(m.get(), theme_); });
  EXPECT_TRUE(logged(". " + title)) << log_;
}

// The host's own preparation title and help head the wizard whole.
TEST_F(SetupWizardTest, TheHostsPreparationTextsAreWhole) {
  auto m = model(true);
  const std::string title = "Prepare " + std::string(200, 'p'), help = "Help " + std::string(800, 'h');
  m->host.bios_required = 1;
  m->host.bios_prepare_fn = [](const char*, char*, size_t, KuiJobProgressFn, void*) { return 0; };
  m->host.bios_prepare_title = title.c_str();
  m->host.bios_prepare_help = help.c_str();
  strcpy(m->settings.f.BiosPath, "/bios/scph.bin");
  m->bios_needs_prepare = true;
  frame([&] { draw_setup_wizard_modal(m.get(), theme_); });
  frame([&] { draw_setup_wizard_modal(m.get(), theme_); });
  EXPECT_TRUE(logged(title)) << log_;
  EXPECT_TRUE(logged(help)) << log_;
}

// The image row says OK for an image the launcher plays, verified or, in a
// build without digests, not; a ROM it refuses (wrong, unrecognised,
// unreadable) is Needed. The files are picked as a new user would: a text file
// named .sfc, and an empty one.
TEST_F(SetupWizardTest, TheImageRowSaysOkForAnImageTheLauncherPlays) {
  const std::string dir = screens_test::make_temp_dir("wizard_rule");
  ASSERT_FALSE(dir.empty());
  const std::string notes = dir + "/notes.sfc";
  FILE* f = fopen(notes.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("24 bytes of plain text.\n", f);
  fclose(f);
  const std::string empty = dir + "/empty.sfc";
  f = fopen(empty.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  struct Case {
    const char* name;
    bool digests;
    uint32_t status;    // 0: classified from the file
    const char* file;   // the file classified
    bool ok;
  } cases[] = {{"verified", true, 1, nullptr, true},
               {"not recognised", true, 4, nullptr, false},
               {"wrong dump", true, 3, nullptr, false},
               {"unreadable", true, 6, nullptr, false},
               {"no digests, not verified", false, 2, nullptr, true},
               {"no digests, text file", false, 0, notes.c_str(), true},
               {"no digests, empty file", false, 0, empty.c_str(), false}};
  for (const Case& c : cases) {
    auto m = model(true, true);
    m->host.build_crc32_known = c.digests;
    if (c.status) {
      m->image_selected = true;
      strcpy(m->image_path, "/games/other.sfc");
      strcpy(m->size_text, "1.00 MB (8 Mbit)");
      m->image_status = c.status;
    } else {
      kui_select_rom(m.get(), c.file);
      ASSERT_TRUE(m->image_selected) << c.name;
    }
    auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
    d();
    d();
    // The row's word begins its line (a temporary folder's name may hold "OK").
    EXPECT_EQ(logged("\nOK "), c.ok) << c.name << log_;
    EXPECT_EQ(logged("\nNeeded "), !c.ok) << c.name << log_;
  }
  unlink(notes.c_str());
  unlink(empty.c_str());
  rmdir(dir.c_str());
}

// A build that is ready confirms the image and says the previous pick was
// cleared from settings.
TEST_F(SetupWizardTest, ReadyBuildAsksToConfirmTheImage) {
  LauncherHostConfig host{};
  host.system_display_name = "Super Nintendo";
  host.no_remembered_files = 1;
  host.bios_prepare_offered = 1;
  host.prepare_progress_fn = no_job;  // generate only: no rebuild callback
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  m->first_run_open = true;
  auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
  d();
  d();
  EXPECT_TRUE(logged("Confirm ROM")) << log_;
  EXPECT_TRUE(logged("This build is already ready. Confirm a playable ROM below \xE2\x80\x94 the previous pick was "
                     "cleared from settings."))
      << log_;
  EXPECT_NE(item_state("First-run setup", "Confirm ROM", d), 0);
}

TEST(SetupWizardBlockerTest, FirstCauseOfADisabledConfirm) {
  LauncherHostConfig host{};
  host.system_display_name = "Super Nintendo";
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  EXPECT_EQ(kui_setup_confirm_blocker(m.get()), "Select a ROM first");
  m->image_selected = true;
  strcpy(m->image_path, "/games/starward.sfc");
  EXPECT_EQ(kui_setup_confirm_blocker(m.get()), "");
  m->job_busy = true;
  EXPECT_EQ(kui_setup_confirm_blocker(m.get()), "Wait for the current job to finish");
  m->job_busy = false;
  m->disc_count = 2;
  strcpy(m->disc_paths[0], "/nonexistent/disc1.cue");
  strcpy(m->disc_paths[1], "/nonexistent/disc2.cue");
  EXPECT_EQ(kui_setup_confirm_blocker(m.get()), "");  // missing discs are no listed cause: no tooltip
}

// The launcher's PlayStation row reads the disc's identity without the
// checklist flag of its own: it is disc-based all the same, so the image row
// carries the disc checklist, and with netplay on a disc whose tracks do not
// match explains the disabled confirm button.
TEST_F(SetupWizardTest, APlayStationRowIsDiscBased) {
  struct Case {
    const char* name;
    uint32_t state;
    bool tracks_ok, netplay;
    const char* why;
  } cases[] = {{"verified, tracks differ, netplay", 1, false, true, "Disc mount / track layout not accepted"},
               {"not recognised, netplay", 0, false, true, "Disc mount / track layout not accepted"},
               {"verified, tracks match, netplay", 1, true, true, ""},
               {"verified, tracks differ, no netplay", 1, false, false, ""},
               {"rejected, no netplay", 3, false, false, ""}};
  for (const Case& c : cases) {
    LauncherHostConfig host{};
    host.system_display_name = "PLAYSTATION";
    host.no_remembered_files = 1;
    host.bios_prepare_offered = 1;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    ASSERT_TRUE(m->row && m->row->disc_identity && !m->row->disc_checklist);
    m->first_run_open = true;
    m->image_selected = true;
    strcpy(m->image_path, "/games/disc.cue");
    strcpy(m->serial, "SLUS-00001");
    m->disc_id_state = c.state;
    m->tracks_ok = c.tracks_ok;
    m->netplay_on = c.netplay;
    EXPECT_EQ(kui_setup_confirm_blocker(m.get()), c.why) << c.name;
    auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
    d();
    d();
    EXPECT_TRUE(logged("ISO header") && logged("SBI File")) << c.name << log_;
  }
}

// A platform row with a file-type name but no patterns gives the game-image
// picker no filter at all, as the game panel's picker does.
TEST_F(SetupWizardTest, ImageBrowseWithoutPatternsHasNoFilter) {
  static std::string description = "(not asked)";
  const char* forced = getenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  std::string old_forced = forced ? forced : "";
  unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  KuiNativePickers pickers{};
  pickers.available = [](void*) { return true; };
  pickers.open_file = [](void*, const char*, const char* const*, int, const char* d, char*, size_t) {
    description = d ? d : "(none)";
    return 0;
  };
  kui_set_native_pickers(&pickers);
  auto m = model(true);
  const KuiPlatformRow* ps2 = nullptr;
  for (int i = 0; kui_platform_row_at(i); ++i)
    if (!strcmp(kui_platform_row_at(i)->platform_id, "ps2")) ps2 = kui_platform_row_at(i);
  ASSERT_NE(ps2, nullptr);
  m->row = ps2;
  auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
  d();
  d();
  const bool clicked = click_item("First-run setup", "Browse ROM##setup", d);
  kui_set_native_pickers(nullptr);
  if (forced) setenv("KESTREL_UI_BUILTIN_FILE_PICKER", old_forced.c_str(), 1);
  ASSERT_TRUE(clicked) << log_;
  EXPECT_EQ(description, "(none)");
}

// A disc slot's Browse asks the desktop dialog for "Select <label> (...)",
// cut to 95 characters when the host's label is long.
TEST_F(SetupWizardTest, DiscBrowseTitleIsCutToItsBuffer) {
  static std::string title;
  const char* forced = getenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  std::string old_forced = forced ? forced : "";
  unsetenv("KESTREL_UI_BUILTIN_FILE_PICKER");
  KuiNativePickers pickers{};
  pickers.available = [](void*) { return true; };
  pickers.open_file = [](void*, const char* t, const char* const*, int, const char*, char*, size_t) {
    title = t ? t : "";
    return 0;
  };
  kui_set_native_pickers(&pickers);
  auto m = model(true);
  const std::string label(120, 'L');
  KuiDiscSlot slots[2] = {{1, label.c_str(), "/nonexistent/disc1.cue"}, {2, "Disc 2", "/nonexistent/disc2.cue"}};
  m->host.disc_slots = slots;
  m->disc_count = 2;
  auto d = [&] { frame([&] { draw_setup_wizard_modal(m.get(), theme_); }); };
  d();
  d();
  std::string discs = screens_test::child_window("First-run setup", "##setup_discs");
  bool clicked = !discs.empty() && click_item(discs.c_str(), "Browse", d, 0);
  kui_set_native_pickers(nullptr);
  if (forced) setenv("KESTREL_UI_BUILTIN_FILE_PICKER", old_forced.c_str(), 1);
  ASSERT_TRUE(clicked) << log_;
  EXPECT_EQ(title, "Select " + std::string(88, 'L'));
  title.clear();
}

}  // namespace
