// Keyboard profiles on this title's keybinds.ini: names, result codes, listing,
// the fingerprint against a Python one, folders, reading rules and recognition.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <strings.h>
#include <sys/stat.h>

#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/keyboard_profiles.h"
#include "model_fixture.h"

using namespace launcher_input;

namespace {
// Gives each test its own model and keybinds file, with the profiles variable pointing into that
// model's temporary directory. Setup does not create the profiles folder: a save makes it, but a
// test that writes profile files itself must first mkdir both the folder and its "snes" subfolder.
class Profiles : public testing::Test {
 protected:
  void SetUp() override {
    folder = f.dir.file("profiles");
    setenv("KESTREL_UI_KEYBOARD_PROFILES_DIR", folder.c_str(), 1);
    // Whatever opening the keybinds file prints is captured and dropped. The two capture calls
    // must stay paired, because googletest allows one stdout capture at a time.
    testing::internal::CaptureStdout();
    kui_host_keybinds_open(f.keybinds.c_str());
    testing::internal::GetCapturedStdout();
  }
  // The variable belongs to the whole process, so leaving it set would send later tests to this
  // test's folder.
  void TearDown() override {
    unsetenv("KESTREL_UI_KEYBOARD_PROFILES_DIR");
  }
  // The "snes" part is the platform id, which the library adds to the folder named by the
  // environment variable.
  std::string profile(const char* name) { return folder + "/snes/" + name + ".ini"; }
  // Players count from 1 here. The result is empty when the player's keys match neither the
  // defaults nor a saved profile.
  std::string current(int player) {
    char out[64];
    kui_keyboard_profile_current_name(&f.model, player, out, sizeof out);
    return out;
  }
  ModelFixture f;
  std::string folder;
};
}  // namespace

// Result 0 accepts a name, 1 refuses it and 2 marks the reserved "Default" in any case. Device
// names are judged by the part before the dot, so "nul.txt" is refused while "com10" and "console"
// pass. "Default" is reserved only as a whole name, so "Default.x" passes. A name of 31 characters
// fits and one of 33 does not.
TEST(ProfileNames, Rules) {
  struct Case {
    const char* name;
    int result;
  } cases[] = {
      {"My Keys", 0},     {"a-b_c.d(e)+f", 0}, {"com", 0},      {"console", 0},  {"com10", 0},
      {"x", 0},           {"", 1},             {" lead", 1},    {".hidden", 1},  {"trail.", 1},
      {"trail ", 1},      {"semi;colon", 1},   {"slash/x", 1},  {"con", 1},      {"CON.ini", 1},
      {"AUX", 1},         {"nul.txt", 1},      {"prn", 1},      {"lpt1", 1},     {"COM9.x", 1},
      {"Default", 2},     {"default", 2},      {"DEFAULT", 2},  {"Default.x", 0},
      {"0123456789012345678901234567890", 0},  {"012345678901234567890123456789012", 1},
      {"tab\tname", 1},   {"\xc3\xa9t\xc3\xa9", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(kui_keyboard_profile_name_ok(c.name), c.result) << c.name;
  EXPECT_EQ(kui_keyboard_profile_name_ok(nullptr), 1);
  EXPECT_EQ(kui_keyboard_profile_name_check("Default"), 2);
}

TEST(ProfileFolders, EnvironmentRules) {
  ModelFixture f;
  const char* file = nullptr;
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(&f.model, &file);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(file), f.keybinds);
  struct Case {
    const char* kestrel;
    const char* xdg;
    const char* home;
    const char* folder;  // null: none
  } cases[] = {
      {"/k", "/x", "/h", "/k/snes"},
      {nullptr, "/x", "/h", "/x/kestrel-ui/keyboard-profiles/snes"},
      {"", "", "/h", "/h/.config/kestrel-ui/keyboard-profiles/snes"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  const char* saved_home = getenv("HOME");
  // Copied into a string because the setenv calls below may invalidate the pointer getenv
  // returned.
  std::string home = saved_home ? saved_home : "";
  for (const Case& c : cases) {
    // Null unsets a variable and "" sets it empty. The third row needs the difference: empty
    // values must be passed over like unset ones, so the folder comes from HOME.
    auto put = [](const char* k, const char* v) { v ? setenv(k, v, 1) : unsetenv(k); };
    put("KESTREL_UI_KEYBOARD_PROFILES_DIR", c.kestrel);
    put("XDG_CONFIG_HOME", c.xdg);
    put("HOME", c.home);
    char out[1024];
    int ok = kui_keyboard_profiles_dir(s, out, sizeof out);
    EXPECT_EQ(ok, c.folder != nullptr);
    // The buffer is read even when the call fails, so a failure must still leave a terminated,
    // empty string.
    EXPECT_EQ(std::string(out), c.folder ? c.folder : "");
  }
  unsetenv("KESTREL_UI_KEYBOARD_PROFILES_DIR");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", home.c_str(), 1);
  // A profile description's own variable names the folder without the platform id; a small buffer fails.
  KeyboardProfileSpec own = *s;
  // Changing a copy leaves the shared description as it was for other callers.
  own.folder_variable = "TEST_PROFILE_FOLDER";
  setenv("TEST_PROFILE_FOLDER", "/own/folder", 1);
  char out[1024];
  EXPECT_EQ(kui_keyboard_profiles_dir(&own, out, sizeof out), 1);
  EXPECT_STREQ(out, "/own/folder");
  // "/own/folder" needs 12 bytes with its terminator. With 8 the call must fail and empty the
  // buffer, since a cut-off path would name a different folder.
  char small[8];
  EXPECT_EQ(kui_keyboard_profiles_dir(&own, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  unsetenv("TEST_PROFILE_FOLDER");
  // Under host-managed input there are no profiles.
  f.model.host_managed_input = 1;
  EXPECT_EQ(kui_keyboard_profile_spec(&f.model, nullptr), nullptr);
  EXPECT_EQ(kui_keyboard_profiles_offered(&f.model, 1), 0);
}

// The steps build on each other's files, so their order matters: "Empty", written for the load
// check, is later the name that blocks a rename. Results seen here are 0 done, 1 bad name, 2
// reserved "Default", 3 name taken, 4 no such profile, 5 no usable section, and 6 when the save
// cannot be done.
TEST_F(Profiles, SaveLoadRenameDeleteAndTheirResults) {
  KuiInputModel& m = f.model;
  kui_host_key_set(1, KUI_BTN_A, 515);  // mouse 3 on the snes spec
  kui_host_key_set(1, KUI_BTN_B, 44);
  EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, "Mine", 0), 0);
  std::string text = read_bytes(profile("Mine"));
  // rfind with position 0 looks only at the start of the text, so this is a "starts with" test.
  EXPECT_EQ(text.rfind("# snes keyboard profile: one player's keys. The file name is the\n"
                       "# profile's name. Values are SDL key names, which name a key by its\n"
                       "# place on the keyboard; \"None\" leaves an input unbound.\n\n[player1]\n"
                       "up        = Up\n",
                       0),
            0u)
      << text;
  // One search across both lines also fixes their order, with a directly before b.
  EXPECT_NE(text.find("a         = Mouse3\nb         = Space\n"), std::string::npos);
  EXPECT_FALSE(file_exists(profile("Mine") + ".tmp"));
  EXPECT_EQ(current(1), "Mine");
  // Names are compared without regard to case, so "mine" collides with the saved "Mine".
  EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, "mine", 0), 3);  // exists, no overwrite
  EXPECT_EQ(read_bytes(profile("Mine")), text);
  EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, "Default", 0), 2);
  EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, "bad/name", 0), 1);
  EXPECT_EQ(kui_keyboard_profile_save_as(&m, 9, "Other", 0), 6);
  // Player 3 gets the keys through the [player1] fallback.
  EXPECT_EQ(kui_keyboard_profile_load(&m, 3, "MINE"), 0);
  EXPECT_EQ(kui_host_key_get(3, KUI_BTN_A), 515);
  // Labels are indexed from 0: [2] is player 3 and [4] is the a control, which follows the four
  // directions.
  EXPECT_STREQ(m.key_labels[2][4], "Mouse3");
  // The name comes back as the file spells it, not as the "MINE" passed to the load.
  EXPECT_EQ(current(3), "Mine");
  EXPECT_EQ(kui_keyboard_profile_load(&m, 3, "Nope"), 4);
  EXPECT_EQ(kui_keyboard_profile_load(&m, 3, "con"), 1);
  EXPECT_EQ(kui_keyboard_profile_load(&m, 3, "Default"), 0);
  // "Default" loads without any file, and player 3's defaults leave this button unbound.
  EXPECT_EQ(kui_host_key_get(3, KUI_BTN_A), 0);
  // A profile without a usable section is not applied.
  write_bytes(profile("Empty"), "[player2]\n[other]\na = X\n");
  EXPECT_EQ(kui_keyboard_profile_load(&m, 2, "Empty"), 5);
  // Renames and deletes.
  EXPECT_EQ(kui_keyboard_profile_rename_current(&m, "Mine", "MINE"), 0);  // only the case: moved
  // The clash check must not count the profile being renamed, or a change of case alone would
  // answer 3. This check and the next hold together only on a case-sensitive file system.
  EXPECT_TRUE(file_exists(profile("MINE")));
  EXPECT_FALSE(file_exists(profile("Mine")));
  EXPECT_EQ(kui_keyboard_profile_rename_current(&m, "MINE", "Empty"), 3);
  EXPECT_EQ(kui_keyboard_profile_rename_current(&m, "Default", "X"), 2);
  EXPECT_EQ(kui_keyboard_profile_rename_current(&m, "MINE", "default"), 2);
  EXPECT_EQ(kui_keyboard_profile_rename_current(&m, "Gone", "X"), 4);
  EXPECT_EQ(kui_keyboard_profile_rename_current(&m, "MINE", "a:b"), 1);
  EXPECT_EQ(kui_keyboard_profile_rename_current(&m, "MINE", "Renamed"), 0);
  EXPECT_EQ(kui_keyboard_profile_delete_current(&m, "Default"), 2);
  EXPECT_EQ(kui_keyboard_profile_delete_current(&m, "Gone"), 4);
  EXPECT_EQ(kui_keyboard_profile_delete_current(&m, "renamed"), 0);
  EXPECT_FALSE(file_exists(profile("Renamed")));
  // The counter is compared with its own earlier value, because the steps above may have moved it
  // already.
  uint32_t before = kui_keyboard_profile_change_count();
  kui_keyboard_profiles_touch();
  EXPECT_EQ(kui_keyboard_profile_change_count(), before + 1);
}

TEST_F(Profiles, ReadingRules) {
  KuiInputModel& m = f.model;
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/snes").c_str(), 0755);
  write_bytes(profile("Two"),
              "; sections for players 3 and 1\n[player3]\n  A = Mouse5 \nUP=w, e\nbogus = X\n[player1]\nb = Z\n"
              "[player9]\nx = C\n");
  // Player 3 has a section of its own, so [player1] is not consulted. Control names match in any
  // case, spaces around values are trimmed, and the unknown "bogus" line and [player9] section do
  // no harm.
  EXPECT_EQ(kui_keyboard_profile_load(&m, 3, "Two"), 0);
  EXPECT_EQ(kui_host_key_get(3, KUI_BTN_A), 517);
  EXPECT_EQ(kui_host_key_get(3, KUI_BTN_UP), 26);  // one slot: the alternate is dropped
  EXPECT_EQ(kui_host_key_get(3, KUI_BTN_B), 0);    // player 3 defaults (none) elsewhere
  // Player 2 has no section in this file, so [player1] is used and b becomes Z, code 29.
  EXPECT_EQ(kui_keyboard_profile_load(&m, 2, "Two"), 0);
  EXPECT_EQ(kui_host_key_get(2, KUI_BTN_B), 29);
  EXPECT_EQ(kui_host_key_get(2, KUI_BTN_A), 27);  // player 1's defaults fill the rest
  // Import from any path.
  write_bytes(f.dir.file("elsewhere.txt"), "[player1]\nstart = lalt\n");
  // Import answers 1 for success, the reverse of load, where 0 means done.
  EXPECT_EQ(kui_keyboard_profile_import(&m, 4, f.dir.file("elsewhere.txt").c_str()), 1);
  EXPECT_EQ(kui_host_key_get(4, KUI_BTN_START), 226);
  EXPECT_EQ(kui_keyboard_profile_import(&m, 4, f.dir.file("missing.txt").c_str()), 0);
  // Two-slot specs: a line without a comma clears the alternate.
  int codes[64];
  static const char* const names[2] = {"jump", "run"};
  KeyboardProfileSpec two = *kui_keyboard_profile_spec(&m, nullptr);
  two.slots = 2;
  two.controls = 2;
  two.control_names = names;
  two.platform_id = "psxlike";
  two.get_key = [](const KeyboardProfileSpec*, const char*, int, int, int) { return 0; };
  // Defaults come out as 10, 11, 12 and 13, all nonzero, so a default that wrongly survives the
  // read cannot be mistaken for a cleared slot.
  two.default_key = [](const KeyboardProfileSpec*, int, int c, int k) { return 10 + c * 2 + k; };
  write_bytes(f.dir.file("two.ini"), "[player1]\njump = X, Mouse1\nrun = Z\n");
  ASSERT_EQ(kui_keyboard_profile_read(&two, 0, f.dir.file("two.ini").c_str(), codes), 1);
  // Codes are laid out by control, then slot: 0 and 1 are jump's key and alternate, 2 and 3 are
  // run's.
  EXPECT_EQ(codes[0], 27);
  EXPECT_EQ(codes[1], 0);  // a mouse name is no key on a spec other than snes
  EXPECT_EQ(codes[2], 29);
  // "run = Z" names no alternate, so the slot is cleared to 0 and does not keep its default of 13.
  EXPECT_EQ(codes[3], 0);
}

TEST_F(Profiles, MouseCodesOnlyOnTheSnesSpec) {
  ModelFixture other("3do");
  const KeyboardProfileSpec* s = kui_keyboard_profile_spec(&other.model, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->controls, 11);
  EXPECT_STREQ(s->control_names[0], "up");
  // Button id 8 is the up direction, so the mouse code should reach the file's "up" line, where
  // this spec must write None.
  kui_host_key_set(1, 8, 515);
  std::string dir3 = f.dir.file("p3do");
  // The folder does not exist yet; the write has to create it.
  ASSERT_EQ(kui_keyboard_profile_write(s, dir3.c_str(), "M", "", 0, 0), 0);
  EXPECT_NE(read_bytes(dir3 + "/M.ini").find("up        = None\n"), std::string::npos);
  EXPECT_EQ(kui_keyboard_key_parse(s, "Mouse3"), 0);
  const KeyboardProfileSpec* snes = kui_keyboard_profile_spec(&f.model, nullptr);
  EXPECT_EQ(kui_keyboard_key_parse(snes, "Mouse3"), 515);
  EXPECT_EQ(kui_keyboard_key_parse(snes, "ralt"), 230);
  // Mouse buttons are known by names such as "Mouse3"; an unknown name gives 0, the same as no
  // key.
  EXPECT_EQ(kui_keyboard_key_parse(snes, "lmb"), 0);
}

TEST_F(Profiles, ListingOrderAndLimit) {
  std::string dir = folder + "/snes";
  mkdir(folder.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  // Names without a dot get ".ini" added; the others are written as they stand. That puts a
  // Default.ini and a con.ini on disk, along with files whose extension or name does not qualify.
  for (const char* n : {"beta", "Alpha", "alpha", "Gamma", "Default", "con", "x.txt", ".ini", "bad name .ini"})
    write_bytes(dir + "/" + n + (strstr(n, ".") ? "" : ".ini"), "[player1]\n");
  write_bytes(dir + "/UPPER.INI", "[player1]\n");
  char names[40][KUI_PROFILE_NAME];
  int n = kui_keyboard_profiles_list_current(&f.model, names, 40);
  std::vector<std::string> got(names, names + n);
  // "Default" comes first and once, even with a Default.ini present. The rest sort without regard
  // to case, and "UPPER.INI" shows that the extension may be in capitals.
  EXPECT_EQ(got, (std::vector<std::string>{"Default", "Alpha", "alpha", "beta", "Gamma", "UPPER"}));
  EXPECT_EQ(kui_keyboard_profiles_list_current(&f.model, names, 3), 3);
  for (int i = 0; i < 200; i++) write_bytes(dir + "/p" + std::to_string(1000 + i) + ".ini", "[player1]\n");
  // The listing call takes no row count, so the array must have the full KUI_PROFILE_LIST_MAX
  // rows.
  char many[KUI_PROFILE_LIST_MAX][KUI_PROFILE_NAME];
  int count = kui_keyboard_profiles_list(dir.c_str(), many);
  EXPECT_EQ(count, 128);
  // Equal neighbours are allowed because "Alpha" and "alpha" compare as the same here.
  for (int i = 1; i < count; i++) EXPECT_LE(strcasecmp(many[i - 1], many[i]), 0);
}

TEST_F(Profiles, FingerprintAndRecognition) {
  KuiInputModel& m = f.model;
  std::string args = "fnv1a32";
  for (int c = 0; c < 12; c++) {
    // Maps the profile's control order to button ids: the directions come first in a profile but
    // have ids 8 to 11. The fingerprint depends on this order, so the reference must be given the
    // codes in the same one.
    static const int ids[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
    args += ' ';
    args += std::to_string(kui_host_key_get(2, ids[c]));
  }
  char text[16];
  // Eight zero-padded digits and a newline match the reference program's output exactly.
  snprintf(text, sizeof text, "%08x\n", kui_keyboard_profile_fingerprint(&m, 2));
  EXPECT_EQ(reference(args), text);
  EXPECT_EQ(kui_keyboard_profile_fingerprint(&m, 9), 0u);
  // Defaults are "Default" even when a saved profile holds the same keys.
  EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, "Same", 0), 0);
  EXPECT_EQ(current(1), "Default");
  kui_host_key_set(1, KUI_BTN_X, 4);
  // One changed key is enough: the set now equals neither the defaults nor "Same", so no name is
  // given.
  EXPECT_EQ(current(1), "");
  EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, "Changed", 0), 0);
  EXPECT_EQ(current(1), "Changed");
  EXPECT_EQ(current(2), "Default");
}

TEST_F(Profiles, FailedWritesLeaveNoTemporaryFileAndTheOldProfile) {
  KuiInputModel& m = f.model;
  ASSERT_EQ(kui_keyboard_profile_save_as(&m, 1, "Keep", 0), 0);
  const std::string before = read_bytes(profile("Keep"));
  // Changes a key after the first save, so a write that did get through would show up as different
  // bytes.
  kui_host_key_set(1, KUI_BTN_A, 4);
  std::string dir = folder + "/snes";
  chmod(folder.c_str(), 0755);
  chmod(f.dir.path().c_str(), 0755);
  for (Restriction r : {Restriction::kReadOnlyFolder, Restriction::kFullDisk}) {
    // Overwriting is allowed here, so the 6 comes from the failed write and not from the name
    // being taken.
    int status = run_restricted(dir, r, [&] { return kui_keyboard_profile_save_as(&m, 1, "Keep", 1) == 6; });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(profile("Keep")), before);
    EXPECT_FALSE(file_exists(profile("Keep") + ".tmp"));
  }
}

// A profile is read a line at a time whatever its size, and as text: a
// byte-order mark before "[player1]" makes that line no section head.
TEST_F(Profiles, ReadAsTextWhateverItsSize) {
  KuiInputModel& m = f.model;
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/snes").c_str(), 0755);
  // Grows past 1 MiB in comment lines of 203 bytes. The text ends with a newline, so the section
  // head added after it starts its own line.
  std::string notes;
  while (notes.size() <= (1u << 20)) notes += "# " + std::string(200, 'n') + "\n";
  const struct {
    const char* name;
    std::string text;
    int result;
  } cases[] = {
      {"Noted", notes + "[player1]\na = Space\n", 0},
      {"Marked", "\xEF\xBB\xBF[player1]\na = Space\n", 5},
  };
  for (const auto& c : cases) {
    // Starts each case from code 4, so keys left alone (4) can be told from a loaded Space (44).
    kui_host_key_set(1, KUI_BTN_A, 4);
    write_bytes(profile(c.name), c.text);
    EXPECT_EQ(kui_keyboard_profile_load(&m, 1, c.name), c.result) << c.name;
    EXPECT_EQ(kui_host_key_get(1, KUI_BTN_A), c.result == 0 ? 44 : 4) << c.name;
    EXPECT_EQ(kui_keyboard_profile_import(&m, 1, profile(c.name).c_str()), c.result == 0) << c.name;
  }
}

// A save writes "<profile>.tmp" beside the profile and renames it onto the
// profile's name: whatever was at either name is replaced by a new file, and a
// rename that fails leaves no temporary file.
TEST_F(Profiles, SavingRenamesTheTemporaryFileOntoTheProfile) {
  KuiInputModel& m = f.model;
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/snes").c_str(), 0755);
  // Fixes the mask so that the mode of a new file is predictable: 0666 without 022 gives the 0644
  // checked below.
  const mode_t mask = umask(022);
  const struct {
    const char* name;
    std::function<void(const std::string&)> before;
    int result;
  } cases[] = {
      {"Stale", [](const std::string& p) { write_bytes(p + ".tmp", "left by a crash"); }, 0},
      {"Private",
       [](const std::string& p) {
         write_bytes(p, "[player1]\n");
         // A save that wrote into the existing file would keep mode 0600; getting 0644 proves the
         // file was replaced.
         chmod(p.c_str(), 0600);
       },
       0},
      {"Pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, 0},
      {"Folder",
       [](const std::string& p) {
         // A regular file cannot be renamed onto a directory, so this save fails at its last step,
         // after the temporary file was written.
         mkdir(p.c_str(), 0755);
         write_bytes(p + "/inside", "x");
       },
       6},
  };
  for (const auto& c : cases) {
    const std::string path = profile(c.name);
    c.before(path);
    EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, c.name, 1), c.result) << c.name;
    EXPECT_FALSE(file_exists(path + ".tmp")) << c.name;
    struct stat st;
    // lstat looks at the entry itself, so a link left in place would not pass as a regular file.
    ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.name;
    if (c.result != 0) {
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
      continue;
    }
    ASSERT_TRUE(S_ISREG(st.st_mode)) << c.name;  // never read through a pipe
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.name;
    EXPECT_EQ(read_bytes(path).rfind("# snes keyboard profile", 0), 0u) << c.name;
  }
  // The mask is shared by the whole process, so it is put back for later tests.
  umask(mask);
}

// Saving over a profile that is a link puts the profile in the link's place
// and leaves what it led to alone; a link to nothing is replaced too.
TEST_F(Profiles, SavingOverALinkReplacesTheLink) {
  KuiInputModel& m = f.model;
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/snes").c_str(), 0755);
  write_bytes(f.dir.file("elsewhere.ini"), "[player1]\na = Space\n");
  ASSERT_EQ(symlink(f.dir.file("elsewhere.ini").c_str(), profile("Mine").c_str()), 0);
  ASSERT_EQ(symlink(f.dir.file("nothing.ini").c_str(), profile("Gone").c_str()), 0);
  for (const char* name : {"Mine", "Gone"}) {
    EXPECT_EQ(kui_keyboard_profile_save_as(&m, 1, name, 1), 0) << name;
    struct stat st;
    ASSERT_EQ(lstat(profile(name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(read_bytes(profile(name)).rfind("# snes keyboard profile", 0), 0u) << name;
  }
  EXPECT_EQ(read_bytes(f.dir.file("elsewhere.ini")), "[player1]\na = Space\n");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(file_exists(f.dir.file("nothing.ini")));
}

// A profile taken while keybinds.ini cannot be written is loaded all the same:
// the keys are the profile's and the file stays as it was. "Load from file"
// answers 1 or 0 only.
TEST_F(Profiles, TakenWhileTheKeybindsFileCannotBeWritten) {
  KuiInputModel& m = f.model;
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/snes").c_str(), 0755);
  write_bytes(profile("Mine"), "[player1]\na = Space\n");
  write_bytes(f.dir.file("other.txt"), "[player1]\nb = Tab\n");
  const std::string keybinds = f.dir.path() + "/absent/keybinds.ini";  // its folder does not exist
  testing::internal::CaptureStdout();
  // Reopening moves the keys from the fixture's file to a path that cannot be written.
  kui_host_keybinds_open(keybinds.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(kui_keyboard_profile_load(&m, 1, "Mine"), 0);
  EXPECT_EQ(kui_host_key_get(1, KUI_BTN_A), 44);
  // The labels shown to the user must follow the loaded keys even though nothing reached the disk.
  EXPECT_STREQ(m.key_labels[0][4], "Space");
  EXPECT_EQ(kui_keyboard_profile_import(&m, 2, f.dir.file("other.txt").c_str()), 1);
  EXPECT_EQ(kui_host_key_get(2, KUI_BTN_B), 43);
  EXPECT_FALSE(file_exists(keybinds));
  EXPECT_EQ(kui_keyboard_profile_import(&m, 2, ""), 0);
  // The file is good, so the 0 comes from the player number being out of range.
  EXPECT_EQ(kui_keyboard_profile_import(&m, 9, f.dir.file("other.txt").c_str()), 0);
}

// The same on the DualShock front ends: the keys are the profile's, and the
// profile row and "Load from file" call it loaded.
TEST(DualShockProfiles, TakenWhileTheKeybindsFileCannotBeWritten) {
  ModelFixture f("psx");
  std::string keybinds = f.dir.path() + "/absent/keybinds.ini";  // its folder does not exist
  kui_input_set_paths(f.config.c_str(), keybinds.c_str());
  // Keys are held in memory between calls, which is how they can be read back below with no file
  // on disk. Forgetting them first keeps another test's keys out.
  kui_psx_keybinds_forget();
  std::string folder = f.dir.file("profiles");
  mkdir(folder.c_str(), 0755);
  write_bytes(folder + "/Mine.ini", "[player1]\ncross = Space\n");
  const KeyboardProfileSpec* s = kui_psx_profile_spec("psx");
  EXPECT_TRUE(kui_psx_profile_load(keybinds.c_str(), 0, (folder + "/Mine.ini").c_str()));
  // Players count from 0 in these calls; control 6 is cross and slot 0 its first key.
  EXPECT_EQ(kui_psx_key_get(keybinds.c_str(), 0, 6, 0), 44);
  EXPECT_EQ(kui_keyboard_profile_apply(s, folder.c_str(), "Mine", keybinds.c_str(), 1), KUI_PROFILE_DONE);
  EXPECT_EQ(kui_psx_key_get(keybinds.c_str(), 1, 6, 0), 44);
  write_bytes(folder + "/Other.ini", "[player1]\ncross = A\n");
  // The model's import counts players from 1, so player 3 here is index 2 in the checks that
  // follow.
  EXPECT_EQ(kui_keyboard_profile_import(&f.model, 3, (folder + "/Other.ini").c_str()), 1);
  EXPECT_EQ(kui_psx_key_get(keybinds.c_str(), 2, 6, 0), 4);
  EXPECT_STREQ(f.model.key_labels[2][6], "A");
  // A file without keys still leaves them as they were.
  write_bytes(folder + "/Plain.ini", "[player1]\nstart = B\n");
  EXPECT_EQ(kui_keyboard_profile_import(&f.model, 3, (folder + "/Plain.ini").c_str()), 0);
  EXPECT_EQ(kui_psx_key_get(keybinds.c_str(), 2, 6, 0), 4);
  EXPECT_FALSE(file_exists(keybinds));
  kui_psx_keybinds_forget();
}
