// The first-run wizard: its console kinds, the texts of a Super Nintendo
// build, and Quit.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/setup_wizard.h"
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

class SetupWizardTest : public Harness {
 protected:
  std::unique_ptr<LauncherModel> model(bool offers) {
    LauncherHostConfig host{};
    host.system_display_name = "Super Nintendo";
    host.bios_prepare_offered = offers;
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
  ASSERT_TRUE(click_item("First-run setup", "Quit", d));
  EXPECT_EQ(m->exit_request, 2);
}

}  // namespace
