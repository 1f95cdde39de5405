// The other front ends' files: the moderation list and blank PS1 memory cards.
#include <gtest/gtest.h>

#include <cstring>

#include "kestrel-ui/input/moderation_list.h"
#include "kestrel-ui/input/ps1_memory_card.h"
#include "launcher_input_util.h"

using namespace launcher_input;

namespace {
const char kModerationHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
}  // namespace

TEST(Moderation, FileRulesAndEdits) {
  TempDir dir;
  std::string path = dir.file("moderation.ini");
  EXPECT_EQ(kui_moderation_save(), -1) << "nothing loaded yet";
  kui_moderation_load(dir.path().c_str());
  EXPECT_EQ(kui_moderation_save(), 0);
  EXPECT_EQ(read_bytes(path), kModerationHeader);
  EXPECT_EQ(std::string(kModerationHeader).size(), 561u);
  write_bytes(path,
              "junk before = any\n[ignored]\n  acc1 = Alice  \r\nacc2=\nacc3\n; note\n[Ignored]\nskip = me\n"
              "[blocked]\nacc4 = Dora\n" + std::string(40, 'x') + " = too long\n");
  kui_moderation_load(dir.path().c_str());
  ASSERT_EQ(kui_moderation_count(), 4);
  char id[40], label[64];
  int state = 0;
  ASSERT_TRUE(kui_moderation_get(0, id, sizeof id, label, sizeof label, &state));
  EXPECT_STREQ(id, "acc1");
  EXPECT_STREQ(label, "Alice");
  EXPECT_EQ(state, 1);
  EXPECT_TRUE(kui_moderation_get(2, id, sizeof id, nullptr, 0, nullptr));
  EXPECT_STREQ(id, "acc3");
  EXPECT_EQ(kui_moderation_state("skip"), 0);
  EXPECT_TRUE(kui_moderation_is_blocked("acc4"));
  // Blocking an ignored player changes it in place.
  EXPECT_TRUE(kui_moderation_set("acc1", "", 2));
  std::string text = read_bytes(path);
  EXPECT_EQ(text.substr(561), "\n[ignored]\nacc2 = \nacc3 = \n\n[blocked]\nacc1 = Alice\nacc4 = Dora\n");
  // Removing the first entry moves the last one into its place.
  EXPECT_TRUE(kui_moderation_set("acc1", nullptr, 0));
  ASSERT_TRUE(kui_moderation_get(0, id, sizeof id, nullptr, 0, nullptr));
  EXPECT_STREQ(id, "acc4");
  EXPECT_FALSE(kui_moderation_set("nobody", nullptr, 0));
  char joined[64];
  kui_moderation_set("acc5", "Eve", 2);
  EXPECT_EQ(kui_moderation_blocked_joined(joined, sizeof joined), 9u);
  EXPECT_STREQ(joined, "acc4;acc5");
  char one[1];
  EXPECT_EQ(kui_moderation_blocked_joined(one, 1), 9u);
  EXPECT_STREQ(one, "");
  char five[6];
  kui_moderation_blocked_joined(five, sizeof five);
  EXPECT_STREQ(five, "acc4");  // whole ids only
  EXPECT_EQ(kui_moderation_blocked_joined(nullptr, 0), 9u);
}

// Ids that the file would read back as another id, or that would split the
// ';'-joined block list, are not added; every other id is, and removal takes any
// listed one. Labels lose only their line breaks.
TEST(Moderation, IdsAndLabelsCannotAddLines) {
  TempDir dir;
  kui_moderation_load(dir.path().c_str());
  std::string path = dir.file("moderation.ini");
  for (const char* id : {"a=b", "[blocked]", "x;y", "#c", " lead", "\tlead", "trail ", "trail\t", "line\nfeed",
                         "cr\r", ""})
    EXPECT_FALSE(kui_moderation_set(id, "L", 2)) << id;
  EXPECT_EQ(kui_moderation_count(), 0);
  const char* kept[] = {"with blank", "tab\tid", "in[side", "in#side", "ctl\x01x", "cr\rin"};
  for (const char* id : kept) EXPECT_TRUE(kui_moderation_set(id, "L", 2)) << id;
  EXPECT_TRUE(kui_moderation_set("good", "Name\n[blocked]\nvictim = x\r\x01\tend", 1));
  kui_moderation_load(dir.path().c_str());
  ASSERT_EQ(kui_moderation_count(), 7);
  for (const char* id : kept) EXPECT_TRUE(kui_moderation_is_blocked(id)) << id;
  ASSERT_NE(kui_moderation_find("good"), nullptr);
  EXPECT_STREQ(kui_moderation_find("good")->label, "Name[blocked]victim = x\x01\tend");
  EXPECT_EQ(kui_moderation_state("victim"), 0);

  // Entries edited in by hand: labels are read as they are, and each id can be
  // removed, even one that could not be added.
  write_bytes(path, "[ignored]\nx;y = Tab\there\x02\n[blocked]\nu;v = w\n");
  kui_moderation_load(dir.path().c_str());
  ASSERT_EQ(kui_moderation_count(), 2);
  char label[64];
  kui_moderation_get(0, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_STREQ(label, "Tab\there\x02");
  EXPECT_TRUE(kui_moderation_set("x;y", nullptr, 0));
  EXPECT_TRUE(kui_moderation_set("u;v", nullptr, 0));
  EXPECT_EQ(read_bytes(path), kModerationHeader);
}

// The file is read line by line whatever its size. It is the launcher's own: a
// byte-order mark before its first line is part of that line.
TEST(Moderation, ReadLineByLineWhateverItsSize) {
  TempDir dir;
  std::string text = "\xEF\xBB\xBF[ignored]\nmarked = x\n[blocked]\n";
  for (int i = 0; i < 20000; i++) text += "# " + std::string(100, 'c') + "\n";
  write_bytes(dir.file("moderation.ini"), text + "late = y\n");
  kui_moderation_load(dir.path().c_str());
  EXPECT_EQ(kui_moderation_count(), 1);
  EXPECT_TRUE(kui_moderation_is_blocked("late"));
  EXPECT_EQ(kui_moderation_state("marked"), 0);
  EXPECT_TRUE(kui_moderation_set("another", "z", 1)) << "a file read is saved";
}

TEST(Moderation, TheTableHoldsFiveHundredTwelve) {
  TempDir dir;
  std::string text = "[blocked]\n";
  for (int i = 0; i < 513; i++) text += "id" + std::to_string(i) + " = n\n";
  write_bytes(dir.file("moderation.ini"), text);
  kui_moderation_load(dir.path().c_str());
  EXPECT_EQ(kui_moderation_count(), 512);
  EXPECT_EQ(kui_moderation_state("id512"), 0);
  std::string before = read_bytes(dir.file("moderation.ini"));
  EXPECT_FALSE(kui_moderation_set("one-more", "x", 1));
  EXPECT_EQ(read_bytes(dir.file("moderation.ini")), before) << "a refused add saves nothing";
}

TEST(MemoryCard, BlankCardBytes) {
  TempDir dir;
  std::string path = dir.file("card.mcd");
  ASSERT_EQ(kui_memcard_create(path.c_str()), 0);
  std::string card = read_bytes(path);
  ASSERT_EQ(card.size(), 131072u);
  const uint8_t* c = (const uint8_t*)card.data();
  EXPECT_EQ(c[0], 'M');
  EXPECT_EQ(c[1], 'C');
  EXPECT_EQ(c[127], 0x0E);
  EXPECT_EQ(memcmp(c, c + 63 * 128, 128), 0);
  for (int f = 0; f <= 35; f++) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= c[128 * f + i];
    EXPECT_EQ(c[128 * f + 127], x) << f;
  }
  EXPECT_EQ(c[128], 0xA0);
  EXPECT_EQ(c[128 + 8], 0xFF);
  EXPECT_EQ(c[128 + 127], 0xA0);
  EXPECT_EQ(c[16 * 128 + 3], 0xFF);
  EXPECT_EQ(c[16 * 128 + 127], 0x00);
  for (int i = 36 * 128; i < 63 * 128; i++) ASSERT_EQ(c[i], 0) << i;
  for (int i = 8192; i < 131072; i++) ASSERT_EQ(c[i], 0xFF) << i;
  // A second create never overwrites.
  EXPECT_EQ(kui_memcard_create(path.c_str()), -1);
  EXPECT_EQ(read_bytes(path), card);
  EXPECT_EQ(kui_memcard_create(""), -1);
  EXPECT_EQ(kui_memcard_create(nullptr), -1);
  // A card that cannot be written whole fails and its file stays, so a retry
  // on the same path is refused as any existing file is.
  std::string full = dir.file("full.mcd");
  int status = run_restricted(dir.path(), Restriction::kFullDisk,
                              [&] { return kui_memcard_create(full.c_str()) == -1 && file_exists(full); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(kui_memcard_create(full.c_str()), -1);
}

#include "kestrel-ui/input/controller_keybinds.h"
#include "kestrel-ui/input/dualshock_keybinds.h"
#include "kestrel-ui/input/gameboy_keys.h"
#include "kestrel-ui/input/genesis_input.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/n64_input_cfg.h"
#include "kestrel-ui/input/nes_keybinds.h"
#include "kestrel-ui/input/pad_bind_store.h"
#include "kestrel-ui/input/pad_layouts.h"

TEST(UnreadableFiles, AreNeverReplaced) {
  sdl_up();
  struct Writer {
    const char* what;
    bool (*run)(const char* path);
  } writers[] = {
      {"ini editor", [](const char* p) { return kui_input_write_ini_value(p, "A", "x", "1"); }},
      {"keybinds.ini",
       [](const char* p) {
         kui_keybinds_reset_state();
         kui_keybinds_set_host_path(p);
         kui_keybinds_set(1, 0, 4);
         return kui_keybinds_save();
       }},
      {"DualShock keybinds.ini",
       [](const char* p) {
         kui_psx_keybinds_forget();
         kui_psx_keybinds_load(p);
         return kui_psx_key_set(p, 0, 0, 0, 4);
       }},
      {"input.cfg",
       [](const char* p) {
         kui_n64_input_cfg_reload(p);
         return kui_n64_bind_store(p, 0, 0, 0, 1, 4);
       }},
      {"runtime_prefs.ini",
       [](const char* p) {
         kui_gb_keys_load(p);
         return kui_gb_key_set(p, 0, 0, 4);
       }},
      {"settings.ini",
       [](const char* p) {
         kui_genesis_input_load(p);
         return kui_genesis_key_set(p, 0, 0, 4);
       }},
      {"moderation.ini",
       [](const char* p) {
         std::string folder(p);
         folder.resize(folder.rfind('/'));
         kui_moderation_load(folder.c_str());
         return kui_moderation_set("someone", "x", 1);
       }},
  };
  for (const Writer& w : writers) {
    TempDir dir;
    std::string path = std::string(w.what) == "moderation.ini" ? dir.file("moderation.ini") : dir.file("file.ini");
    const std::string before = "[player1]\nprivate = the user's own text\n";
    write_bytes(path, before);
    chmod(path.c_str(), 0200);  // the child may write it but not read it
    int status = run_restricted(dir.path(), Restriction::kNobody, [&] {
      fclose(stdout);
      fclose(stderr);
      return w.run(path.c_str());
    });
    EXPECT_EQ(status, 1) << w.what << ": the refusal is reported";
    chmod(path.c_str(), 0644);
    EXPECT_EQ(read_bytes(path), before) << w.what;
  }
  kui_keybinds_reset_state();
}

// keybinds.ini (this title's, the DualShock one and the NES one), moderation.ini,
// input.ini, input.cfg and the lines the launcher keeps in other programs' settings.ini,
// runtime_prefs.ini and config.ini are saved where opening the file for writing
// would save it: a file the user may not write stays as it is, the user's own
// link to a file not made yet makes that file, and a file the user may write in
// a folder the user may not write is written in place.
TEST(SettingsFiles, SavedOnlyWhereOpeningThemForWritingWould) {
  sdl_up();
  struct Saver {
    const char* what;
    const char* name;  // the file's name in the folder
    bool (*save)(const char* folder);
    const char* written;  // a line the save writes
  } savers[] = {
      {"keybinds.ini", "keybinds.ini",
       [](const char* folder) {
         kui_keybinds_reset_state();
         kui_keybinds_set_host_path((std::string(folder) + "/keybinds.ini").c_str());
         kui_keybinds_set(1, 0, 4);
         return kui_keybinds_save();
       },
       "\n[player1]\n"},
      {"moderation.ini", "moderation.ini",
       [](const char* folder) {
         kui_moderation_load(folder);
         return kui_moderation_set("someone", "x", 1);
       },
       "\n[ignored]\n"},
      {"settings.ini", "settings.ini",
       [](const char* folder) {
         std::string path = std::string(folder) + "/settings.ini";
         kui_genesis_input_load(path.c_str());
         return kui_genesis_key_set(path.c_str(), 0, 0, 4);
       },
       "key.Up = 4\n"},
      {"runtime_prefs.ini", "runtime_prefs.ini",
       [](const char* folder) {
         std::string path = std::string(folder) + "/runtime_prefs.ini";
         kui_gb_keys_load(path.c_str());
         return kui_gb_key_set(path.c_str(), 0, 0, 4);
       },
       "keyboard.up.0=key:4\n"},
      {"DualShock keybinds.ini", "keybinds.ini",
       [](const char* folder) {
         std::string path = std::string(folder) + "/keybinds.ini";
         kui_psx_keybinds_forget();
         kui_psx_keybinds_load(path.c_str());
         return kui_psx_key_set(path.c_str(), 0, 0, 0, 4);
       },
       "\nup        = A\n"},
      {"NES keybinds.ini", "keybinds.ini",
       [](const char* folder) {
         std::string path = std::string(folder) + "/keybinds.ini";
         kui_nes_keybinds_forget();
         kui_nes_keybinds_load(path.c_str());
         return kui_nes_key_set(path.c_str(), 0, 0, 4);
       },
       "\n[camera]\n"},  // the new file, or the camera keys the load adds
      {"input.ini", "input.ini",
       [](const char* folder) {
         std::string path = std::string(folder) + "/input.ini";
         kui_pad_binds_for_file(&kui_psx_pad_spec, path.c_str());
         return kui_pad_remember(&kui_psx_pad_spec, path.c_str(), "guid1", "Pad", -1);
       },
       "\n[mapping.guid1]\n"},
      {"config.ini (ini editor)", "config.ini",
       [](const char* folder) {
         return kui_input_write_ini_value((std::string(folder) + "/config.ini").c_str(), "KeyMap", "Reset", "F1");
       },
       "\nReset = F1\n"},
      {"input.cfg", "input.cfg",
       [](const char* folder) {
         std::string path = std::string(folder) + "/input.cfg";
         kui_n64_input_cfg_reload(path.c_str());
         return kui_n64_bind_store(path.c_str(), 0, 0, 0, 1, 4);
       },
       "\nkb.A.0=key:4\n"},
  };
  for (const Saver& s : savers) {
    TempDir dir;
    const std::string path = dir.file(s.name), mine = "[player1]\nmine = 1\n";
    write_bytes(path, mine);
    chmod(path.c_str(), 0444);
    int status = run_restricted(dir.path(), Restriction::kNobody, [&] {
      fclose(stdout);
      fclose(stderr);
      return s.save(dir.path().c_str());
    });
    EXPECT_EQ(status, 1) << s.what;
    EXPECT_EQ(read_bytes(path), mine) << s.what;

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real/absent.ini", path.c_str()), 0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(s.save(dir.path().c_str())) << s.what;
    testing::internal::GetCapturedStdout();
    struct stat st;
    EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << s.what;
    EXPECT_NE(read_bytes(dir.file("real/absent.ini")).find(s.written), std::string::npos) << s.what;

    ASSERT_EQ(unlink(path.c_str()), 0);
    write_bytes(path, mine);
    chmod(path.c_str(), 0666);
    status = run_restricted(dir.path(), Restriction::kReadOnlyFolder, [&] {
      fclose(stdout);
      fclose(stderr);
      return s.save(dir.path().c_str());
    });
    EXPECT_EQ(status, 0) << s.what;
    EXPECT_NE(read_bytes(path).find(s.written), std::string::npos) << s.what;
  }
  kui_keybinds_reset_state();
  kui_genesis_forget();
  kui_gb_keys_forget();
  kui_psx_keybinds_forget();
  kui_nes_keybinds_forget();
  kui_n64_input_cfg_forget();
  kui_pad_binds_release_all();
}
