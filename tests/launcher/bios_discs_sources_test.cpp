// The further files a game needs: the BIOS with its verifier, pending change
// and undo; disc slots with their labels and the filling of missing discs;
// system files and game sources through the host's tables.
#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "launcher/model_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {


// The verifier's verdict per file name ("" for the build itself).
struct Verdict {
  int ok;
  KuiBiosCheck check;
};
std::map<std::string, Verdict> g_verdicts;
int g_verifier_calls;

int verifier(const char* path, KuiBiosCheck* out) {
  ++g_verifier_calls;
  std::string name = path;
  name = name.substr(name.find_last_of('/') + 1);
  auto it = g_verdicts.find(name);
  if (it == g_verdicts.end()) return 0;
  *out = it->second.check;
  return it->second.ok;
}

KuiBiosCheck check(uint32_t usable, uint32_t needs_prepare, uint32_t retail, const char* message = "") {
  KuiBiosCheck c{};
  c.usable = usable;
  c.needs_prepare = needs_prepare;
  c.retail_verified = retail;
  kui_copy_str(c.message, sizeof c.message, message);
  return c;
}

TEST(Bios, WithoutAVerifierTheBuildUsesOpenBios) {
  LauncherHostConfig h{};
  h.bios_required = 1;
  auto m = launcher_model(h);
  EXPECT_TRUE(m->bios_usable);
  EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
  // A configured file that is missing, without a verifier.
  kui_copy_str(m->settings.f.BiosPath, sizeof m->settings.f.BiosPath, "/nonexistent/scph.bin");
  kui_verify_bios(m.get());
  EXPECT_FALSE(m->bios_usable);
  EXPECT_STREQ(m->bios_message, "BIOS file not found.");
  EXPECT_TRUE(kui_bios_not_ready(m.get()));
  // A game without a BIOS need is always usable.
  LauncherHostConfig none{};
  EXPECT_TRUE(launcher_model(none)->bios_usable);
}

TEST(Bios, PickingFilesAgainstTheVerifier) {
  ScratchDir d;
  std::string good = d.file("good.bin"), bad = d.file("bad.bin"), retail = d.file("retail.bin");
  g_verdicts = {{"", {1, check(1, 0, 0)}},
                {"good.bin", {1, check(1, 0, 1, "Recognised retail BIOS")}},
                {"bad.bin", {1, check(0, 0, 0)}},
                {"retail.bin", {1, check(1, 1, 1, "")}}};
  LauncherHostConfig h{};
  h.bios_required = 1;
  h.bios_verify_fn = verifier;
  auto m = launcher_model(h);
  EXPECT_TRUE(m->bios_usable);
  EXPECT_TRUE(kui_bios_builtin_available(m.get()));
  EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");

  kui_set_bios_path(m.get(), good.c_str());
  EXPECT_EQ(std::string(m->settings.f.BiosPath), good);
  EXPECT_TRUE(m->bios_retail_verified);
  EXPECT_STREQ(m->bios_message, "Recognised retail BIOS");
  // The same file again: nothing, not even a verification.
  int calls = g_verifier_calls;
  kui_set_bios_path(m.get(), good.c_str());
  EXPECT_EQ(g_verifier_calls, calls);

  // A file the verifier rejects keeps the old BIOS.
  kui_set_bios_path(m.get(), bad.c_str());
  EXPECT_TRUE(m->bios_refused);
  EXPECT_STREQ(m->bios_message, "That file is not a usable BIOS.");
  EXPECT_EQ(std::string(m->settings.f.BiosPath), good);

  // A retail BIOS that needs preparing waits for the user outside the setup.
  kui_set_bios_path(m.get(), retail.c_str());
  EXPECT_TRUE(m->bios_pending_prompt);
  EXPECT_EQ(std::string(m->bios_pending_path), retail);
  EXPECT_STREQ(m->bios_message,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  EXPECT_EQ(std::string(m->settings.f.BiosPath), good);
  kui_bios_cancel_prepare(m.get());
  EXPECT_FALSE(m->bios_pending_prompt);
  EXPECT_EQ(std::string(m->settings.f.BiosPath), good);

  // Inside the first-run setup the change is made at once and undone when no
  // job can prepare it.
  m->first_run_open = true;
  kui_set_bios_path(m.get(), retail.c_str());
  EXPECT_EQ(std::string(m->settings.f.BiosPath), retail);
  EXPECT_TRUE(m->bios_revert_pending);
  EXPECT_EQ(std::string(m->bios_previous_path), good);
  EXPECT_TRUE(m->bios_needs_prepare);
  kui_bios_prepare_dispatch(m.get());  // this host offers no jobs
  EXPECT_EQ(std::string(m->settings.f.BiosPath), good);
  EXPECT_FALSE(m->bios_revert_pending);

  // Clearing goes through the same picker with an empty path.
  kui_bios_request_clear(m.get());
  kui_bios_clear(m.get());
  EXPECT_FALSE(m->bios_clear_confirm);
  EXPECT_STREQ(m->settings.f.BiosPath, "");
}

TEST(Bios, ThePrepareBlockerNamesWhatIsMissing) {
  ScratchDir d;
  std::string retail = d.file("retail.bin");
  g_verdicts = {{"", {1, check(1, 0, 0)}}, {"retail.bin", {1, check(1, 1, 1)}}};
  LauncherHostConfig h{};
  h.bios_required = 1;
  h.bios_verify_fn = verifier;
  h.bios_prepare_offered = 1;
  auto m = launcher_model(h);
  m->first_run_open = true;
  kui_set_bios_path(m.get(), retail.c_str());
  ASSERT_TRUE(kui_bios_prepare_needed(m.get()));
  EXPECT_STREQ(kui_bios_prepare_blocker(m.get()), "Generate is unavailable (project/SDK not found)");
  m->host.prepare_fn = [](const char*, char*, size_t, char*, size_t) { return 0; };
  EXPECT_STREQ(kui_bios_prepare_blocker(m.get()), "Select a disc image first");
  m->job_busy = true;
  EXPECT_STREQ(kui_bios_prepare_blocker(m.get()), "Wait for the current job to finish");
  m->job_busy = false;
  EXPECT_FALSE(kui_bios_prepare_ready(m.get()));
  EXPECT_STREQ(kui_bios_prepare_title(m.get()), "Prepare this BIOS");
  EXPECT_STREQ(kui_bios_prepare_button(m.get()), "Prepare BIOS");
}

// The verifier that takes the game image is asked instead of the plain one,
// with the host's user data, and judges the BIOS again whenever a game image
// is picked.
TEST(Bios, TheVerifierThatTakesTheGameImageJudgesEachPick) {
  ScratchDir d;
  const std::string bios = d.file("scph.bin"), game = d.file("game.sfc", std::string(4096, 'g'));
  struct Seen {
    std::vector<std::string> calls;
  };
  static Seen seen;
  static int plain_calls;
  seen.calls.clear();
  plain_calls = 0;
  LauncherHostConfig h{};
  h.bios_required = 1;
  h.bios_verify_fn = [](const char*, KuiBiosCheck*) { return ++plain_calls, 1; };
  h.bios_verify_context_fn = [](void* user, const char* path, const char* image, KuiBiosCheck* out) {
    static_cast<Seen*>(user)->calls.push_back(std::string(path) + "|" + image);
    out->usable = *path && *image;  // this BIOS runs only with a game image
    return 1;
  };
  h.bios_verify_user = &seen;
  LauncherSettings s{};
  kui_copy_str(s.f.BiosPath, sizeof s.f.BiosPath, bios.c_str());
  auto m = launcher_model(h, &s);
  EXPECT_FALSE(m->bios_usable);
  ASSERT_FALSE(seen.calls.empty());
  EXPECT_EQ(seen.calls.back(), bios + "|");
  kui_select_rom(m.get(), game.c_str());
  EXPECT_EQ(seen.calls.back(), bios + "|" + game);
  EXPECT_TRUE(m->bios_usable);
  EXPECT_EQ(plain_calls, 0);
}

// A host that names the BIOS built into the build: no OpenBIOS message, and
// only a BIOS waiting to be prepared asks for a rebuild.
TEST(Bios, AHostNamingItsBuiltInBiosGetsNoOpenBiosAndNoRebuildForAnUnusableFile) {
  ScratchDir d;
  const std::string odd = d.file("odd.bin"), game = d.file("game.sfc", std::string(4096, 'g'));
  g_verdicts = {{"", {1, check(1, 0, 0)}}, {"odd.bin", {1, check(0, 0, 0)}}};
  struct Case {
    const char* builtin;
    const char* message;
    bool rebuild;
  } cases[] = {{nullptr, "Using OpenBIOS.", true}, {"", "Using OpenBIOS.", true}, {"SCPH-7502", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.builtin ? c.builtin : "(none)");
    LauncherHostConfig h{};
    h.bios_required = 1;
    h.bios_verify_fn = verifier;
    h.builtin_bios_name = c.builtin;
    auto m = launcher_model(h);
    EXPECT_TRUE(m->bios_usable);
    EXPECT_STREQ(m->bios_message, c.message);
    kui_select_rom(m.get(), game.c_str());
    kui_copy_str(m->settings.f.BiosPath, sizeof m->settings.f.BiosPath, odd.c_str());
    kui_verify_bios(m.get());
    ASSERT_FALSE(m->bios_usable);
    EXPECT_EQ(kui_bios_rebuild_needed(m.get()), c.rebuild);
  }
}

// A BIOS change made in the first-run setup is compiled in by preparing the
// chosen image, also one whose size could not be read; the change is kept
// while that job runs.
TEST(Bios, TheChangeIsPreparedWithAnyChosenImage) {
  ScratchDir d;
  const std::string retail = d.file("retail.bin"), game = d.path + "/gone.sfc";
  g_verdicts = {{"", {1, check(1, 0, 0)}}, {"retail.bin", {1, check(1, 1, 1)}}};
  static std::string prepared;
  prepared.clear();
  LauncherHostConfig h{};
  h.bios_required = 1;
  h.bios_verify_fn = verifier;
  h.bios_prepare_offered = 1;
  h.prepare_fn = [](const char* source, char*, size_t, char*, size_t) { return prepared = source, 0; };
  auto m = launcher_model(h);
  kui_select_rom(m.get(), game.c_str());
  ASSERT_TRUE(m->image_selected);
  ASSERT_STREQ(m->size_text, "--");
  m->first_run_open = true;
  kui_set_bios_path(m.get(), retail.c_str());
  ASSERT_TRUE(m->bios_revert_pending);
  kui_bios_prepare_dispatch(m.get());
  EXPECT_TRUE(m->job_busy);
  EXPECT_FALSE(m->first_run_open);
  EXPECT_EQ(std::string(m->settings.f.BiosPath), retail);
  kui_job_wait_idle(m.get());
  EXPECT_EQ(prepared, game);
  for (int i = 0; i < 2000 && m->job_busy; ++i) kui_poll_job(m.get());
}

TEST(DiscSlots, LabelsPathsAndSwitching) {
  ScratchDir d;
  std::string one = d.file("one.cue");
  static std::string defaults[2];
  defaults[0] = one;
  defaults[1] = d.path + "/two.cue";
  static KuiDiscSlot slots[3];
  slots[0] = {0, nullptr, defaults[0].c_str()};
  slots[1] = {5, "Bonus disc", defaults[1].c_str()};
  slots[2] = {3, "never counted", nullptr};
  LauncherHostConfig h{};
  h.disc_slots = slots;
  h.disc_slot_count = 3;
  auto m = launcher_model(h);
  EXPECT_EQ(kui_disc_count(m.get()), 2);
  EXPECT_STREQ(kui_disc_label(m.get(), 0), "Disc 1");
  EXPECT_STREQ(kui_disc_label(m.get(), 1), "Bonus disc");
  EXPECT_EQ(kui_disc_number(m.get(), 1), 5);
  EXPECT_EQ(kui_disc_number(m.get(), 2), 0);
  EXPECT_STREQ(kui_disc_file_name(m.get(), 1), "two.cue");
  EXPECT_TRUE(kui_disc_present(m.get(), 0));
  EXPECT_FALSE(kui_disc_present(m.get(), 1));
  EXPECT_EQ(kui_discs_present_count(m.get()), 1);
  // A user path replaces the default; an SBI file needs a converter.
  std::string two = d.file("two-user.cue");
  kui_set_disc_path(m.get(), 1, two.c_str());
  EXPECT_EQ(std::string(kui_disc_path(m.get(), 1)), two);
  kui_set_disc_path(m.get(), 1, (d.path + "/two.sbi").c_str());
  EXPECT_STREQ(m->error_text, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_EQ(std::string(kui_disc_path(m.get(), 1)), two);
  // With a converter the SBI file goes with the slot's disc, also when that is the
  // host's default path; the converter's output becomes the slot's path.
  static std::string converted;
  m->host.sbi_fn = [](const char* disc, const char*, char* out, size_t n, char*, size_t) {
    converted = disc;
    snprintf(out, n, "%s.fixed", disc);
    return 1;
  };
  kui_set_disc_path(m.get(), 0, (d.path + "/one.SBI").c_str());
  EXPECT_STREQ(m->error_text, "");
  EXPECT_EQ(converted, one);
  EXPECT_EQ(std::string(kui_disc_path(m.get(), 0)), one + ".fixed");
  // Switching to a disc drops a start point bound to another disc.
  KuiStartPoint sp{};
  sp.kind = 1;
  sp.disc = 1;
  m->start_points[0] = sp;
  m->start_point_count = 1;
  m->start_point_selected = 0;
  m->current_disc = 0;
  kui_select_disc(m.get(), 1);
  EXPECT_EQ(kui_current_disc(m.get()), 1);
  EXPECT_EQ(m->start_point_selected, -1);
  EXPECT_EQ(std::string(m->image_path), two);
}

TEST(DiscSlots, TheSettingsRememberTheSlotNotTheHostsDiscNumber) {
  // SelectedDisc is the settings block's slot number from 1, which the next start
  // turns back into the same slot; the host's own disc number (5 here) is not stored.
  ScratchDir d;
  static std::string defaults[2];
  defaults[0] = d.file("main.cue");
  defaults[1] = d.file("bonus.cue");
  static KuiDiscSlot slots[2];
  slots[0] = {1, nullptr, defaults[0].c_str()};
  slots[1] = {5, "Bonus disc", defaults[1].c_str()};
  LauncherHostConfig h{};
  h.disc_slots = slots;
  h.disc_slot_count = 2;
  auto m = launcher_model(h);
  kui_select_disc(m.get(), 1);
  EXPECT_EQ(std::string(m->image_path), defaults[1]);
  EXPECT_EQ(m->settings.f.SelectedDisc, 2);
  EXPECT_EQ(kui_current_disc(launcher_model(h, &m->settings).get()), 1);
}

// A host of two disc slots whose default paths are files in d.
static LauncherHostConfig two_default_discs(ScratchDir& d, std::string (&defaults)[2]) {
  defaults[0] = d.file("Game (Disc 1).bin");
  defaults[1] = d.file("Game (Disc 2).bin");
  static KuiDiscSlot slots[2];
  slots[0] = {1, nullptr, defaults[0].c_str()};
  slots[1] = {2, nullptr, defaults[1].c_str()};
  LauncherHostConfig h{};
  h.disc_slots = slots;
  h.disc_slot_count = 2;
  return h;
}

TEST(DiscSlots, AStartPointChoosesItsDiscAndDefaultPathsCountForPlay) {
  ScratchDir d;
  static std::string defaults[2];
  LauncherHostConfig h = two_default_discs(d, defaults);
  auto m = launcher_model(h, nullptr, defaults[0].c_str());
  ASSERT_TRUE(m->image_selected);
  EXPECT_TRUE(kui_can_play(m.get()));  // both discs are there at the host's paths
  // A save state of disc 2 makes slot 2 current with its image, and ends recording.
  KuiStartPoint sp{};
  sp.kind = 1;
  sp.slot = 4;
  sp.disc = 2;
  m->start_points_offered = true;
  kui_set_start_points(m.get(), &sp, 1, nullptr);
  m->settings.f.RecordReplay = 1;
  kui_select_start_point(m.get(), 0);
  EXPECT_EQ(kui_current_disc(m.get()), 1);
  EXPECT_EQ(std::string(m->image_path), defaults[1]);
  EXPECT_EQ(m->settings.f.RecordReplay, 0);
  EXPECT_EQ(kui_selected_start_point(m.get()), 0);
  // Recording again drops the start point.
  kui_start_point_clear_for_replay(m.get());
  EXPECT_EQ(kui_selected_start_point(m.get()), 0);
  m->settings.f.RecordReplay = 1;
  kui_start_point_clear_for_replay(m.get());
  EXPECT_EQ(kui_selected_start_point(m.get()), -1);
}

// Picking the file a slot holds by the host's default makes that slot current;
// no other slot takes it as its own path.
TEST(DiscSlots, PickingAHostsDefaultDiscMakesItsSlotCurrent) {
  ScratchDir d;
  static std::string defaults[2];
  LauncherHostConfig h = two_default_discs(d, defaults);
  h.no_remembered_files = 1;
  auto m = launcher_model(h, nullptr, nullptr);
  ASSERT_EQ(kui_current_disc(m.get()), 0);
  kui_select_rom(m.get(), defaults[1].c_str());
  EXPECT_EQ(kui_current_disc(m.get()), 1);
  EXPECT_EQ(m->settings.f.SelectedDisc, 2);
  EXPECT_EQ(std::string(kui_disc_path(m.get(), 0)), defaults[0]);
  EXPECT_EQ(std::string(kui_disc_path(m.get(), 1)), defaults[1]);
}

TEST(DiscSlots, MissingDiscsAreFoundByTheTemplatesName) {
  struct Case {
    const char* present;
    std::vector<const char*> others;  // files beside it
    const char* expected;             // slot 2's path afterwards ("" still missing)
  };
  const Case cases[] = {
      {"Game (Disc 1).bin", {"Game (Disc 2).bin"}, "Game (Disc 2).bin"},
      {"Game (Disc 1).bin", {"Game (disc 2).bin"}, ""},  // the word keeps the template's case
      {"Game (Disc 10).bin", {"Game (Disc 20).bin", "Game (Disc 2).bin"}, ""},
      {"Game CD1.bin", {"Game CD2.bin"}, "Game CD2.bin"},
  };
  for (const Case& c : cases) {
    ScratchDir d;
    std::string t = d.file(c.present);
    for (const char* o : c.others) d.file(o);
    static std::string paths[2];
    paths[0] = t;
    paths[1] = d.path + "/missing.bin";
    static KuiDiscSlot slots[2];
    slots[0] = {1, nullptr, paths[0].c_str()};
    slots[1] = {2, nullptr, paths[1].c_str()};
    LauncherHostConfig h{};
    h.disc_slots = slots;
    h.disc_slot_count = 2;
    auto m = launcher_model(h);
    int filled = kui_autofill_disc_slots(m.get());
    std::string expected = c.expected[0] ? d.path + "/" + c.expected : "";
    EXPECT_EQ(filled, c.expected[0] ? 1 : 0) << c.present;
    EXPECT_EQ(std::string(m->disc_paths[1]), expected) << c.present;
  }
}

std::vector<KestrelLauncherCSystemFile> g_files;
std::vector<std::string> g_set_calls;

KestrelLauncherCSystemFile system_file(const char* name, const char* path, int required, int present) {
  KestrelLauncherCSystemFile f{};
  kui_copy_str(f.name, sizeof f.name, name);
  kui_copy_str(f.path, sizeof f.path, path);
  f.required = required;
  f.present = present;
  return f;
}

TEST(SystemFiles, ReadyWhenEveryRequiredFileIsThereAndNamesAreUnique) {
  KestrelLauncherCSystemFileProvider p{};
  p.count = [](void*) { return int(g_files.size()); };
  p.get = [](void*, int i, KestrelLauncherCSystemFile* out) {
    *out = g_files[size_t(i)];
    return 1;
  };
  p.set_path = [](void*, const char* name, const char* path) {
    g_set_calls.push_back(std::string(name) + "=" + path);
    return strcmp(path, "/bad") != 0 ? 1 : 0;
  };
  LauncherHostConfig h{};
  h.system_file_provider = &p;
  auto m = launcher_model(h);
  struct Case {
    std::vector<KestrelLauncherCSystemFile> files;
    int count;
    bool ready;
  };
  const Case cases[] = {
      {{}, 0, true},
      {{system_file("ipl", "/x/ipl.bin", 1, 1), system_file("font", "", 0, 0)}, 2, true},
      {{system_file("ipl", "", 1, 0)}, 1, false},
      {{system_file("ipl", "/x", 1, 1), system_file("ipl", "/y", 0, 1)}, 2, false},
      {{system_file("", "/x", 0, 1)}, 1, false},
      {std::vector<KestrelLauncherCSystemFile>(17, system_file("a", "", 0, 0)), -1, false},
  };
  for (const Case& c : cases) {
    g_files = c.files;
    EXPECT_EQ(kui_system_file_count(m.get()), c.count);
    EXPECT_EQ(kui_system_files_ready(m.get()), c.ready) << c.files.size();
  }
  // A shared name is refused; a unique one reaches the host; a refusal shows
  // the entry's own message or the launcher's.
  g_files = {system_file("ipl", "/x", 1, 1), system_file("ipl", "/y", 0, 1)};
  EXPECT_FALSE(kui_set_system_file(m.get(), "ipl", "/z"));
  g_files = {system_file("ipl", "/x", 1, 1), system_file("font", "", 0, 0)};
  EXPECT_TRUE(kui_set_system_file(m.get(), "font", "/f"));
  EXPECT_FALSE(kui_set_system_file(m.get(), "font", "/bad"));
  EXPECT_STREQ(m->system_file_message, "This system file was not accepted.");
  EXPECT_FALSE(kui_set_system_file(m.get(), "nothing", "/f"));
  EXPECT_EQ(g_set_calls, (std::vector<std::string>{"font=/f", "font=/bad"}));
  // Missing slots make the provider unusable.
  p.set_path = nullptr;
  EXPECT_EQ(kui_system_file_count(m.get()), -1);
}

std::vector<KestrelLauncherCGameSource> g_sources;
int g_source_count_override = -1;

KestrelLauncherCGameSource source(const char* path, int required, int primary, int state) {
  KestrelLauncherCGameSource s{};
  kui_copy_str(s.path, sizeof s.path, path);
  s.required = required;
  s.primary = primary;
  s.state = uint32_t(state);
  return s;
}

TEST(GameSources, CountsChecksAndThePrimaryImage) {
  KestrelLauncherCGameSourceProvider p{};
  p.count = [](void*) { return g_source_count_override >= 0 ? g_source_count_override : int(g_sources.size()); };
  p.get = [](void*, int i, KestrelLauncherCGameSource* out) {
    if (size_t(i) >= g_sources.size()) return 0;
    *out = g_sources[size_t(i)];
    return 1;
  };
  p.set_path = [](void*, int, const char*) { return 0; };
  p.last_error = [](void*) { return ""; };
  struct Case {
    std::vector<KestrelLauncherCGameSource> sources;
    bool ready;
  };
  const Case cases[] = {
      {{source("/a", 0, 1, 1)}, true},
      {{source("/a", 0, 1, 1), source("/b", 1, 0, 2)}, false},
      {{source("/a", 0, 1, 1), source("", 0, 0, 2)}, true},  // an optional extra may be missing
      {{source("/a", 0, 1, 1), source("/b", 0, 1, 1)}, false},  // two primaries
      {{source("/a", 0, 0, 1)}, false},                         // none
      {{source("/a", 0, 1, 3)}, false},                         // an invalid row
  };
  LauncherHostConfig h{};
  h.rom_source_provider = &p;
  h.no_remembered_files = 1;
  g_sources = {source("/nonexistent/primary.sfc", 0, 1, 1)};
  auto m = launcher_model(h);
  // At start the primary source gave the image.
  EXPECT_EQ(m->primary_source, 0);
  EXPECT_STREQ(m->image_path, "/nonexistent/primary.sfc");
  // A primary source the start could not take leaves no error text: the
  // job's texts are reset after the image is chosen.
  g_sources = {source("/nonexistent/primary.sfc", 0, 1, 2)};
  EXPECT_STREQ(launcher_model(h)->error_text, "");
  g_sources = {source("/nonexistent/primary.sfc", 0, 1, 1)};
  for (const Case& c : cases) {
    g_sources = c.sources;
    EXPECT_EQ(kui_rom_sources_ready(m.get()), c.ready) << c.sources.size();
  }
  g_source_count_override = 9;
  EXPECT_EQ(kui_rom_source_count(m.get()), 0);
  EXPECT_FALSE(kui_rom_sources_ready(m.get()));
  g_source_count_override = -1;
  // A pick follows into the primary source, but never into an invalid row.
  static int g_set_paths;
  g_set_paths = 0;
  p.set_path = [](void*, int, const char*) { return ++g_set_paths, 1; };
  g_sources = {source("/a", 0, 1, 3)};
  kui_select_rom(m.get(), "/b");
  EXPECT_EQ(g_set_paths, 0);
  g_sources = {source("/a", 0, 1, 1)};
  kui_select_rom(m.get(), "/b");
  EXPECT_EQ(g_set_paths, 1);
  p.set_path = [](void*, int, const char*) { return 0; };
  // A refused extra source shows the launcher's text when the host has none.
  g_sources = {source("/a", 0, 1, 1), source("", 0, 0, 2)};
  kui_set_rom_source(m.get(), 1, "/other");
  EXPECT_STREQ(m->error_text, "The game image was not accepted.");
  // With build digests an unverified primary image fails its row.
  static const char* const sha1[] = {"0000000000000000000000000000000000000000"};
  m->host.accepted_sha1 = sha1;
  m->host.accepted_sha1_count = 1;
  KestrelLauncherCGameSource got;
  EXPECT_TRUE(kui_rom_source_get(m.get(), 0, &got));
  EXPECT_EQ(got.state, 2u);
  EXPECT_NE(got.message[0], 0);
}

}  // namespace
