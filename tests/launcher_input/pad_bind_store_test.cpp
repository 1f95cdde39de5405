// input.ini through the pad binding stores: loading, repair, kept text, named and
// unnamed gamepads, the store table and refused names.
#include <gtest/gtest.h>

#include "kestrel-ui/input/pad_bind_store.h"
#include "kestrel-ui/input/pad_layouts.h"
#include "launcher_input_util.h"

using namespace launcher_input;

namespace {
class PadStore : public testing::Test {
 protected:
  void SetUp() override {
    sdl_up();
    kui_pad_binds_release_all();
  }
  void TearDown() override { kui_pad_binds_release_all(); }
  std::string path() const { return dir.file("input.ini"); }
  std::string get(const PadBindSpec& s, const char* id, int control) {
    char out[64];
    kui_pad_bind_get(&s, path().c_str(), id, control, out, sizeof out);
    return out;
  }
  TempDir dir;
};
}  // namespace

TEST_F(PadStore, NewFileHoldsTheHeaderAndTheDefaults) {
  kui_pad_binds_for_file(&kui_snes_pad_spec, path().c_str());
  EXPECT_EQ(read_bytes(path()),
            "; lumenforge input mapping. A SNES button is active when any listed\n"
            "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
            "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
            "; [gamepads] lists previously used pads (guid = display name).\n"
            "\n"
            "[mapping]\nup          = dpup\ndown        = dpdown\nleft        = dpleft\nright       = dpright\n"
            "select      = back\nstart       = start\na           = b\nb           = a\nx           = y\n"
            "y           = x\nl           = leftshoulder\nr           = rightshoulder\n\n");
  EXPECT_EQ(get(kui_snes_pad_spec, "", 6), "b");
  EXPECT_EQ(get(kui_snes_pad_spec, "unknown", 99), "(unbound)");
}

TEST_F(PadStore, RepairValuesAndKeptText) {
  write_bytes(path(),
              "# my notes\n\n[other]\nkeep = me\n\n[mapping]\nup = dpdown\ndown = dpdown\ncross = DISABLED\n"
              "circle = dpup, dpdown\nls_up = lefty-\nnot_a_control = a\n[mapping.abc]\ntriangle = none\n");
  kui_pad_binds_for_file(&kui_psx_pad_spec, path().c_str());
  EXPECT_EQ(get(kui_psx_pad_spec, "", 0), "dpup");  // repaired
  EXPECT_EQ(get(kui_psx_pad_spec, "", 1), "dpdown");
  EXPECT_EQ(get(kui_psx_pad_spec, "", 6), "(unbound)");
  EXPECT_EQ(get(kui_psx_pad_spec, "", 5), "dpup");
  EXPECT_EQ(get(kui_psx_pad_spec, "abc", 4), "(unbound)");
  // Claimed while the file was read: a copy of the [mapping] read so far.
  EXPECT_EQ(get(kui_psx_pad_spec, "abc", 5), "dpup");
  EXPECT_EQ(get(kui_psx_pad_spec, "abc", 7), "x");
  std::string text = read_bytes(path());  // rewritten because of the repair
  EXPECT_EQ(text.rfind("# my notes\n[other]\nkeep = me\n[mapping]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nup        = dpup\n"), std::string::npos);
  EXPECT_NE(text.find("\ncross     = none\n"), std::string::npos);
  EXPECT_NE(text.find("[mapping.abc]\ndeadzone  = 10\nname_custom = 0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[gamepads]"), std::string::npos);  // remembered without a name
  // Saved again: the kept text stays as it is.
  kui_pad_bind_set_sdl(&kui_psx_pad_spec, path().c_str(), "abc", 4, 1, 3, 0);
  EXPECT_EQ(get(kui_psx_pad_spec, "abc", 4), "y");
  EXPECT_EQ(read_bytes(path()).rfind("# my notes\n[other]\nkeep = me\n[mapping]\n", 0), 0u);
}

TEST_F(PadStore, MarkerPrefixesForceARewrite) {
  write_bytes(path(), "[mapping]\nup = dpup\n");
  kui_pad_binds_for_file(&kui_psx_pad_spec, path().c_str());
  EXPECT_NE(read_bytes(path()).find("ls_up     = lefty-\n"), std::string::npos);
  // With a marker line, a file is left as it is.
  const std::string marked = "[mapping]\n  ls_up = leftx+\n";
  write_bytes(path(), marked);
  kui_pad_binds_for_file(&kui_psx_pad_spec, path().c_str());
  EXPECT_EQ(read_bytes(path()), marked);
  EXPECT_EQ(get(kui_psx_pad_spec, "", 16), "leftx+");
}

TEST_F(PadStore, NamesAndEntries) {
  const char* p = nullptr;
  std::string file = path();
  p = file.c_str();
  kui_pad_binds_for_file(&kui_n64_pad_spec, p);
  EXPECT_TRUE(kui_pad_remember(&kui_n64_pad_spec, p, "0300abcdef0123456789", "Gamepad", 30));
  char name[64];
  kui_pad_name(&kui_n64_pad_spec, p, "0300abcdef0123456789", name, sizeof name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(kui_pad_deadzone(&kui_n64_pad_spec, p, "0300abcdef0123456789"), 30);
  EXPECT_EQ(kui_pad_deadzone(&kui_n64_pad_spec, p, "nobody"), 15);
  EXPECT_TRUE(kui_pad_remember(&kui_n64_pad_spec, p, "0300abcdef0123456789", "Pad One", 200));
  EXPECT_EQ(kui_pad_deadzone(&kui_n64_pad_spec, p, "0300abcdef0123456789"), 100);
  EXPECT_TRUE(kui_pad_rename(&kui_n64_pad_spec, p, "0300abcdef0123456789", "Mine"));
  EXPECT_TRUE(kui_pad_remember(&kui_n64_pad_spec, p, "0300abcdef0123456789", "Other Name", -1));
  kui_pad_name(&kui_n64_pad_spec, p, "0300abcdef0123456789", name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(kui_pad_name_custom(&kui_n64_pad_spec, p, "0300abcdef0123456789"), 1);
  EXPECT_TRUE(kui_pad_remember(&kui_n64_pad_spec, p, "abcdef", "", -1));
  char id[40];
  ASSERT_EQ(kui_pad_entry(&kui_n64_pad_spec, p, 1, id, sizeof id, name, sizeof name), 1);
  EXPECT_STREQ(id, "abcdef");
  EXPECT_STREQ(name, "Controller");
  EXPECT_TRUE(kui_pad_set_name(&kui_n64_pad_spec, p, "0123456789", "", 0, -5));
  ASSERT_EQ(kui_pad_entry(&kui_n64_pad_spec, p, 2, id, sizeof id, name, sizeof name), 1);
  EXPECT_STREQ(name, "Controller \xe2\x80\xa6" "23456789");
  EXPECT_EQ(kui_pad_deadzone(&kui_n64_pad_spec, p, "0123456789"), 15);
  EXPECT_EQ(kui_pad_entry(&kui_n64_pad_spec, p, 3, id, sizeof id, name, sizeof name), 0);
  EXPECT_EQ(kui_pad_count(&kui_n64_pad_spec, p), 3);
  // Read back from the file by a fresh load.
  kui_pad_binds_release_all();
  kui_pad_binds_for_file(&kui_n64_pad_spec, p);
  kui_pad_name(&kui_n64_pad_spec, p, "0300abcdef0123456789", name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(kui_pad_name_custom(&kui_n64_pad_spec, p, "0300abcdef0123456789"), 1);
  EXPECT_EQ(kui_pad_count(&kui_n64_pad_spec, p), 3);
  EXPECT_TRUE(kui_pad_forget(&kui_n64_pad_spec, p, "abcdef"));
  EXPECT_FALSE(kui_pad_forget(&kui_n64_pad_spec, p, "abcdef"));
  EXPECT_EQ(kui_pad_count(&kui_n64_pad_spec, p), 2);
  // Bindings reset to the layout's defaults, not the file's [mapping].
  kui_pad_bind_set_sdl(&kui_n64_pad_spec, p, "", 0, 1, 3, 0);
  kui_pad_bind_set_sdl(&kui_n64_pad_spec, p, "0123456789", 0, 2, 5, -1);
  EXPECT_EQ(get(kui_n64_pad_spec, "0123456789", 0), "righttrigger-");
  kui_pad_binds_reset_device(&kui_n64_pad_spec, p, "0123456789");
  EXPECT_EQ(get(kui_n64_pad_spec, "0123456789", 0), "a");
  EXPECT_EQ(get(kui_n64_pad_spec, "", 0), "y");
}

TEST_F(PadStore, LineBreaksInNamesAndOddIdsAddNoLines) {
  std::string file = path();
  const char* p = file.c_str();
  kui_pad_binds_for_file(&kui_snes_pad_spec, p);
  kui_pad_remember(&kui_snes_pad_spec, p, "guid1", "Pad", -1);
  const std::string before = read_bytes(file);
  EXPECT_FALSE(kui_pad_rename(&kui_snes_pad_spec, p, "guid1", "Pad\n[mapping]\nup = a"));
  EXPECT_FALSE(kui_pad_remember(&kui_snes_pad_spec, p, "guid1", "Evil\r\nname", -1));
  EXPECT_FALSE(kui_pad_set_name(&kui_snes_pad_spec, p, "guid1", "x\ny", 1, 5));
  // Ids that would not read back as themselves from "[mapping.<id>]" or "<id> = name".
  for (const char* id : {"id]\n[x", "a\rb", "a]b", "a=b", " edge", "edge\t", "[lead", "#lead", ";lead"})
    EXPECT_FALSE(kui_pad_remember(&kui_snes_pad_spec, p, id, "Pad", -1)) << id;
  EXPECT_EQ(read_bytes(file), before);
}

// A hand-edited id that reads back as itself is remembered and written back; a
// "mapping." section whose id could not be is kept as it was.
TEST_F(PadStore, HandEditedIdsSurviveASave) {
  write_bytes(path(), "[gamepads]\nmy pad = Blue\n[mapping.my pad]\na = x\n[mapping.tab\tin[side]\nb = y\n"
                      "[mapping. odd]\nkeep = me\n");
  std::string file = path();
  const char* p = file.c_str();
  kui_pad_binds_for_file(&kui_snes_pad_spec, p);
  ASSERT_TRUE(kui_pad_bind_set_sdl(&kui_snes_pad_spec, p, "", 0, 1, 11, 0));
  const std::string text = read_bytes(file);
  EXPECT_EQ(text.rfind("[mapping. odd]\nkeep = me\n[gamepads]\nmy pad = Blue\n\n[mapping]\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n[mapping.my pad]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n[mapping.tab\tin[side]\n"), std::string::npos) << text;
  kui_pad_binds_release_all();
  kui_pad_binds_for_file(&kui_snes_pad_spec, p);
  EXPECT_EQ(kui_pad_count(&kui_snes_pad_spec, p), 2);
  char name[64];
  kui_pad_name(&kui_snes_pad_spec, p, "my pad", name, sizeof name);
  EXPECT_STREQ(name, "Blue");
  EXPECT_EQ(get(kui_snes_pad_spec, "my pad", 6), "x");
  EXPECT_EQ(get(kui_snes_pad_spec, "tab\tin[side", 7), "y");
}

// An id longer than a record holds is kept by its first 39 characters: its
// section's lines and later calls reach one record, and a save writes it once.
TEST_F(PadStore, ALongIdIsOneGamepad) {
  const std::string id(45, 'a');
  write_bytes(path(), "[mapping." + id + "]\na = x\nb = y\ndeadzone = 20\nname = Long\n");
  std::string file = path();
  const char* p = file.c_str();
  kui_pad_binds_for_file(&kui_snes_pad_spec, p);
  EXPECT_EQ(kui_pad_count(&kui_snes_pad_spec, p), 1);
  EXPECT_EQ(get(kui_snes_pad_spec, id.c_str(), 6), "x");
  EXPECT_EQ(get(kui_snes_pad_spec, id.c_str(), 7), "y");
  ASSERT_TRUE(kui_pad_remember(&kui_snes_pad_spec, p, id.c_str(), "Longer", -1));
  EXPECT_EQ(kui_pad_count(&kui_snes_pad_spec, p), 1);
  const std::string text = read_bytes(file);
  const std::string head = "[mapping." + id.substr(0, 39) + "]\n";
  const size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.find(head, at + 1), std::string::npos) << text;
  // One whose first 39 characters end in a blank is not the store's: its
  // section is kept as read.
  kui_pad_binds_release_all();
  const std::string blank = std::string(38, 'b') + " tail";
  write_bytes(path(), "[mapping." + blank + "]\na = x\n");
  kui_pad_binds_for_file(&kui_snes_pad_spec, p);
  EXPECT_EQ(kui_pad_count(&kui_snes_pad_spec, p), 0);
  ASSERT_TRUE(kui_pad_remember(&kui_snes_pad_spec, p, "guid1", "Red", -1));
  EXPECT_NE(read_bytes(file).find("[mapping." + blank + "]\na = x\n"), std::string::npos) << read_bytes(file);
}

// input.ini is read a line at a time whatever its size: a big one is loaded and
// saved like any other.
TEST_F(PadStore, AnySizeIsReadAndSaved) {
  const std::string padding = comment_padding();
  write_bytes(path(), padding + "[gamepads]\nguid1 = Blue\n[mapping]\na = x\n");
  std::string file = path();
  const char* p = file.c_str();
  kui_pad_binds_for_file(&kui_snes_pad_spec, p);
  char name[64];
  kui_pad_name(&kui_snes_pad_spec, p, "guid1", name, sizeof name);
  EXPECT_STREQ(name, "Blue");
  EXPECT_EQ(get(kui_snes_pad_spec, "", 6), "x");
  ASSERT_TRUE(kui_pad_remember(&kui_snes_pad_spec, p, "guid2", "Red", -1));
  const std::string text = read_bytes(file);
  EXPECT_EQ(text.rfind(padding + "[gamepads]\nguid1 = Blue\nguid2 = Red\n", 0), 0u);
}

TEST_F(PadStore, AFifthLayoutGetsNoStore) {
  static const PadBindSpec extra[2] = {kui_snes_pad_spec, kui_snes_pad_spec};
  EXPECT_NE(kui_pad_binds_store(&kui_psx_pad_spec), nullptr);
  EXPECT_NE(kui_pad_binds_store(&kui_n64_pad_spec), nullptr);
  EXPECT_NE(kui_pad_binds_store(&kui_snes_pad_spec), nullptr);
  EXPECT_NE(kui_pad_binds_store(&extra[0]), nullptr);
  for (int i = 0; i < 2; i++) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(kui_pad_binds_store(&extra[1]), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pad_binds] no free store for spec 0x"), std::string::npos);
    EXPECT_NE(err.find(" \xe2\x80\x94 raise KUI_PAD_MAX_STORES\n"), std::string::npos);
  }
  char out[32];
  testing::internal::CaptureStderr();
  kui_pad_bind_get(&extra[1], path().c_str(), "", 0, out, sizeof out);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(out, "(unbound)");
  EXPECT_EQ(kui_pad_binds_store(nullptr), nullptr);
}

TEST_F(PadStore, SixteenGamepadsAtMost) {
  std::string file = path();
  const char* p = file.c_str();
  for (int i = 0; i < 16; i++) {
    char id[16];
    snprintf(id, sizeof id, "pad%02d", i);
    EXPECT_TRUE(kui_pad_remember(&kui_gba_pad_spec, p, id, "P", -1));
  }
  EXPECT_FALSE(kui_pad_remember(&kui_gba_pad_spec, p, "pad16", "P", -1));
  EXPECT_FALSE(kui_pad_bind_set_sdl(&kui_gba_pad_spec, p, "pad16", 0, 1, 0, 0));
  EXPECT_EQ(get(kui_gba_pad_spec, "pad16", 0), "dpup");  // answered from the default mapping
  EXPECT_EQ(kui_pad_count(&kui_gba_pad_spec, p), 16);
}

TEST(PathBeside, Table) {
  struct Case {
    const char* path;
    const char* out;
  } cases[] = {{"/a/b/keybinds.ini", "/a/b/input.ini"}, {"keybinds.ini", "input.ini"},
               {"dir/", "dir/input.ini"},                {nullptr, "input.ini"},
               {"/x", "/input.ini"}};
  for (const Case& c : cases) {
    char out[64];
    kui_path_beside(c.path, "input.ini", out, sizeof out);
    EXPECT_STREQ(out, c.out) << (c.path ? c.path : "null");
  }
  char small[8];
  kui_path_beside("/a/b/c", "input.ini", small, sizeof small);
  EXPECT_STREQ(small, "/a/b/in");
}

// Lines of other sections go back as they were read, carriage returns and all
// (only lines with nothing on them vanish); keys are the names the layout
// writes, so a key in capitals names nothing; a byte-order mark before
// "[mapping]" makes that line no section head.
// A gamepad's deadzone and name_custom are the number the text starts with,
// read over 64 bits before the deadzone's 0..100 clamp and the non-zero test.
TEST_F(PadStore, DeadzoneAndNameCustomNumbers) {
  struct {
    const char* text;
    int deadzone, custom;
  } cases[] = {{"30", 30, 1},          {"-5", 0, 1},         {"abc", 0, 0},           {" 40x", 40, 1},
               {"4294967296", 100, 1}, {"4294967306", 100, 1}, {"99999999999999999999", 100, 1},
               {"-4294967296", 0, 1}};
  for (const auto& c : cases) {
    write_bytes(path(), std::string("[mapping.abc]\ndeadzone = ") + c.text + "\nname_custom = " + c.text + "\n");
    kui_pad_binds_release_all();
    kui_pad_binds_for_file(&kui_n64_pad_spec, path().c_str());
    EXPECT_EQ(kui_pad_deadzone(&kui_n64_pad_spec, path().c_str(), "abc"), c.deadzone) << c.text;
    EXPECT_EQ(kui_pad_name_custom(&kui_n64_pad_spec, path().c_str(), "abc"), c.custom) << c.text;
  }
}

TEST_F(PadStore, KeptLinesAsReadAndKeysAsTheLayoutWritesThem) {
  write_bytes(path(),
              "; notes\r\n[other]\r\nkeep = me\r\n\r\n  \n\n[mapping]\r\nA = x\r\nb = y\r\n"
              "[mapping.abc]\r\nDeadzone = 50\r\nName = Big\r\nX = a\r\n");
  kui_pad_binds_for_file(&kui_snes_pad_spec, path().c_str());
  EXPECT_EQ(get(kui_snes_pad_spec, "", 6), "b");  // "A" is no control: a keeps its default
  EXPECT_EQ(get(kui_snes_pad_spec, "", 7), "y");
  EXPECT_EQ(get(kui_snes_pad_spec, "abc", 8), "y");
  EXPECT_EQ(kui_pad_deadzone(&kui_snes_pad_spec, path().c_str(), "abc"), 10);
  char name[64];
  kui_pad_name(&kui_snes_pad_spec, path().c_str(), "abc", name, sizeof name);
  EXPECT_STREQ(name, "");
  ASSERT_TRUE(kui_pad_bind_set_sdl(&kui_snes_pad_spec, path().c_str(), "", 0, 1, 11, 0));
  std::string text = read_bytes(path());
  EXPECT_EQ(text.rfind("; notes\r\n[other]\r\nkeep = me\r\n\r\n  \n[mapping]\nup          = dpup\n", 0), 0u) << text;

  const std::string marked = "\xEF\xBB\xBF[mapping]\nb = y\n";
  write_bytes(path(), marked);
  kui_pad_binds_for_file(&kui_snes_pad_spec, path().c_str());
  EXPECT_EQ(get(kui_snes_pad_spec, "", 7), "a");  // read as lines before any section
  ASSERT_TRUE(kui_pad_bind_set_sdl(&kui_snes_pad_spec, path().c_str(), "", 0, 1, 11, 0));
  text = read_bytes(path());
  EXPECT_EQ(text.rfind(marked + "[mapping]\n", 0), 0u) << text;
}

// A store that cannot write input.ini, or read the one there, keeps quiet about it.
TEST_F(PadStore, FailedWritesPrintNothing) {
  std::string file = path();
  const char* p = file.c_str();
  kui_pad_binds_for_file(&kui_snes_pad_spec, p);
  ASSERT_TRUE(kui_pad_remember(&kui_snes_pad_spec, p, "guid1", "Pad", -1));
  const std::string before = read_bytes(file);
  // A file the user may not write, in a folder the user may write, and a full disk.
  chmod(file.c_str(), 0444);
  for (Restriction r : {Restriction::kNobody, Restriction::kFullDisk}) {
    testing::internal::CaptureStderr();
    int status = run_restricted(dir.path(), r, [&] { return !kui_pad_remember(&kui_snes_pad_spec, p, "guid1", "New", -1); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_bytes(file), before);
    chmod(file.c_str(), 0644);
  }
  // An input.ini that cannot be read is never replaced, and nothing is said; a
  // FIFO is not waited on.
  std::string odd = dir.file("odd"), fifo = dir.file("fifo");
  mkdir(odd.c_str(), 0755);
  mkfifo(fifo.c_str(), 0644);
  for (const std::string& f : {odd, fifo}) {
    testing::internal::CaptureStderr();
    kui_pad_binds_for_file(&kui_snes_pad_spec, f.c_str());
    EXPECT_FALSE(kui_pad_remember(&kui_snes_pad_spec, f.c_str(), "guid1", "Pad", -1)) << f;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << f;
  }
}
