// The variant registry and picker: registration rules, image preparation with
// its failure texts, activation and save folders, the remembered choice, and
// the picker's pad handling.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/variants/variant_picker.h"
#include "lumenforge/variants/variant_registry.h"
#include "saves_support.h"

namespace {

using savetest::ScratchDir;
using savetest::StderrCapture;

std::vector<uint8_t> pattern_image(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) v[i] = uint8_t(i * 7 + seed + (i >> 9));
  return v;
}

// A registered program module for one image.
struct ModuleFor {
  ProgramModule module{};
  ModuleFor(const char* id, const std::vector<uint8_t>& image) {
    module.id = id;
    module.image_size = (uint32_t)image.size();
    sha256_compute(image.data(), image.size(), module.image_sha256);
    EXPECT_TRUE(program_module_register(&module));
  }
};

// The mods runtime's answers: one feature enabled, one resource path.
struct FakeMods {
  bool enabled = true;
  bool has_path = true;
  std::string path;
  VariantModSource source{this, feature_enabled, resource_path};
  static int feature_enabled(void* user, const char* package, const char* feature) {
    auto* m = static_cast<FakeMods*>(user);
    return m->enabled && std::string(package) == "pkg" && std::string(feature) == "feat";
  }
  static int resource_path(void* user, const char*, const char*, const char* key, char* buf, size_t size) {
    auto* m = static_cast<FakeMods*>(user);
    if (!m->has_path || std::string(key) != "source") return 0;
    snprintf(buf, size, "%s", m->path.c_str());
    return 1;
  }
};

VariantRecord package_record(const char* id) {
  VariantRecord r{};
  snprintf(r.id, sizeof r.id, "%s", id);
  snprintf(r.module_id, sizeof r.module_id, "mod-a");
  snprintf(r.package_id, sizeof r.package_id, "pkg");
  snprintf(r.feature_id, sizeof r.feature_id, "feat");
  return r;
}

class Variants : public ::testing::Test {
 protected:
  void SetUp() override {
    variant_registry_reset();
    variant_picker_reset();
    program_module_registry_reset();
  }
  void TearDown() override {
    variant_registry_reset();
    variant_picker_reset();
    program_module_registry_reset();
  }
  ScratchDir dir;
};

// IPS: one record at offset 5 writing bytes, then EOF.
std::vector<uint8_t> ips_patch(uint32_t offset, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> p = {'P', 'A', 'T', 'C', 'H', uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0,
                            uint8_t(bytes.size())};
  p.insert(p.end(), bytes.begin(), bytes.end());
  for (char c : std::string("EOF")) p.push_back(uint8_t(c));
  return p;
}

TEST_F(Variants, RegistrationRules) {
  EXPECT_EQ(variant_add_builtin(nullptr, "x", nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(variant_add_builtin("", "x", nullptr, nullptr, 0, 0, 0, 0), nullptr);
  ASSERT_STREQ(variant_add_builtin("base", "", "", nullptr, 3, 0, 0, 0), "base");
  VariantRecord* base = variant_find("base");
  EXPECT_STREQ(base->display_name, "base");
  EXPECT_STREQ(base->module_id, "main");
  EXPECT_STREQ(base->save_key, "base");
  EXPECT_STREQ(base->profile_group, "default");
  EXPECT_EQ(base->ready, 1);
  EXPECT_EQ(variant_active(), base);  // the first builtin becomes active
  {
    StderrCapture err;
    EXPECT_EQ(variant_add_builtin("base", "again", nullptr, nullptr, 0, 0, 0, 0), nullptr);
    VariantRecord clash = package_record("base");
    EXPECT_EQ(variant_add_package_variant(&clash), nullptr);
    std::string text = err.text();
    EXPECT_NE(text.find("[variant] duplicate builtin id 'base'\n"), std::string::npos);
    EXPECT_NE(text.find("[variant] package variant 'base' collides with the title's builtin variant; ignored\n"),
              std::string::npos);
  }
  VariantRecord p = package_record("hack");
  p.boot_policy.count = 12;
  p.builtin = 1;  // not the describer's to set
  p.ready = 1;
  ASSERT_STREQ(variant_add_package_variant(&p), "hack");
  VariantRecord* hack = variant_find("hack");
  EXPECT_STREQ(hack->display_name, "hack");
  EXPECT_STREQ(hack->save_key, "hack");
  EXPECT_STREQ(hack->profile_group, "default");
  EXPECT_EQ(hack->boot_policy.count, 8u);
  EXPECT_EQ(hack->builtin, 0u);
  EXPECT_EQ(hack->ready, 0);
  EXPECT_STREQ(hack->status, "not yet checked");
  // The same id replaces the package variant in place.
  snprintf(p.display_name, sizeof p.display_name, "Hack Two");
  ASSERT_STREQ(variant_add_package_variant(&p), "hack");
  EXPECT_EQ(variant_count(), 2u);
  EXPECT_STREQ(variant_at(1)->display_name, "Hack Two");

  for (int i = variant_count(); i < (int)VARIANT_MAX; i++)
    ASSERT_NE(variant_add_builtin(("v" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  StderrCapture err;
  EXPECT_EQ(variant_add_builtin("one-too-many", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(err.text(), "[variant] registry full (32); 'one-too-many' dropped\n");
}

TEST_F(Variants, DroppingPackageVariantsKeepsTheActiveBuiltinWhereverItMoves) {
  VariantRecord p1 = package_record("p1");
  variant_add_package_variant(&p1);
  variant_add_builtin("b1", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  VariantRecord p2 = package_record("p2");
  variant_add_package_variant(&p2);
  variant_add_builtin("b2", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  // Make b2, which sits after two package variants, the active one.
  std::vector<uint8_t> rom = pattern_image(4096, 1);
  uint8_t* image = nullptr;
  size_t size = 0;
  int owned = -1;
  ASSERT_TRUE(variant_activate("b2", 1, rom.data(), rom.size(), &image, &size, &owned, nullptr, 0));
  variant_drop_package_variants();
  ASSERT_EQ(variant_count(), 2u);
  EXPECT_STREQ(variant_at(0)->id, "b1");
  EXPECT_STREQ(variant_at(1)->id, "b2");
  ASSERT_NE(variant_active(), nullptr);
  EXPECT_STREQ(variant_active()->id, "b2");

  // A package variant active: afterwards the first builtin is.
  variant_registry_reset();
  VariantRecord only = package_record("only");
  variant_add_package_variant(&only);
  variant_add_builtin("b", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  variant_drop_package_variants();
  EXPECT_STREQ(variant_active()->id, "b");
}

TEST_F(Variants, PreparingAPackageImage) {
  std::vector<uint8_t> body = pattern_image(1 << 20, 3);
  std::vector<uint8_t> headered(512, 0xEE);
  headered.insert(headered.end(), body.begin(), body.end());
  savetest::write_bytes("headered.smc", headered);
  ModuleFor module("mod-a", body);
  FakeMods mods;
  mods.path = "headered.smc";
  variant_set_mod_source(&mods.source);

  VariantRecord r = package_record("hack");
  snprintf(r.source_key, sizeof r.source_key, "source");
  sha256_compute(body.data(), body.size(), r.source_digest);
  r.check_source = 1;
  variant_add_package_variant(&r);
  VariantRecord* v = variant_find("hack");
  uint8_t* image = nullptr;
  size_t size = 0;
  ASSERT_TRUE(variant_prepare_image(v, nullptr, 0, &image, &size)) << v->status;
  ASSERT_EQ(size, body.size());  // 1,049,088 bytes read; the copier header skipped
  EXPECT_EQ(memcmp(image, body.data(), size), 0);
  EXPECT_STREQ(v->status, "");
  EXPECT_EQ(v->module, &module.module);
  free(image);
}

TEST_F(Variants, PreparationFailuresExplainThemselves) {
  std::vector<uint8_t> rom = pattern_image(8192, 5);
  std::vector<uint8_t> patched = rom;
  patched[5] = 0xAB;
  patched[6] = 0xCD;
  savetest::write_bytes("good.ips", ips_patch(5, {0xAB, 0xCD}));
  savetest::write_bytes("bad.ips", {'N', 'O', 'P', 'E'});
  ModuleFor plain("mod-a", rom);
  ModuleFor patched_module("mod-patched", patched);
  FakeMods mods;
  variant_set_mod_source(&mods.source);
  uint8_t wrong[32] = {1};
  // A source that is no regular file is not read; one larger than any
  // cartridge is, and is told apart by what it holds.
  ASSERT_EQ(mkdir("folder.sfc", 0755), 0);
  savetest::write_bytes("huge.sfc", rom);
  ASSERT_EQ(truncate("huge.sfc", 24 << 20), 0);
  // A patch larger than any cartridge: the same 8 KiB record at offset 0,
  // written over and over.
  std::vector<uint8_t> huge_patch = {'P', 'A', 'T', 'C', 'H'};
  while (huge_patch.size() <= (16u << 20) + 512) {
    const uint8_t head[] = {0, 0, 0, uint8_t(patched.size() >> 8), uint8_t(patched.size())};
    huge_patch.insert(huge_patch.end(), head, head + 5);
    huge_patch.insert(huge_patch.end(), patched.begin(), patched.end());
  }
  for (char c : std::string("EOF")) huge_patch.push_back(uint8_t(c));
  savetest::write_bytes("huge.ips", huge_patch);

  struct Case {
    const char* name;
    bool enabled;
    const char* module_id;
    const char* source_key;
    bool has_path;
    const char* path;
    bool give_rom;
    bool check_source_wrong;
    const char* patch;
    bool check_patched_wrong;
    const char* status;  // empty: success
  } cases[] = {
      {"disabled", false, "mod-a", "", true, "", true, false, "", false, "enable it in Mods"},
      {"no module", true, "gone", "", true, "", true, false, "", false, "module 'gone' is not part of this build"},
      {"no path", true, "mod-a", "source", false, "", true, false, "", false, "select the required ROM in Mods"},
      {"empty path", true, "mod-a", "source", true, "", true, false, "", false, "select the required ROM in Mods"},
      {"unreadable", true, "mod-a", "source", true, "missing.sfc", true, false, "", false, "ROM file not found"},
      {"a folder", true, "mod-a", "source", true, "folder.sfc", true, false, "", false, "ROM file not found"},
      {"larger than a cartridge", true, "mod-a", "source", true, "huge.sfc", true, false, "", false,
       "image does not match module 'mod-a'"},
      {"no rom", true, "mod-a", "", true, "", false, false, "", false, "no source ROM"},
      {"source digest", true, "mod-a", "", true, "", true, true, "", false, "ROM does not match the required image"},
      {"patch missing", true, "mod-patched", "", true, "", true, false, "nothing.ips", false, "patch file missing"},
      {"patch invalid", true, "mod-patched", "", true, "", true, false, "bad.ips", false,
       "patch is not a valid IPS or BPS file"},
      {"patched digest", true, "mod-patched", "", true, "", true, false, "good.ips", true,
       "patched ROM does not match its declared digest"},
      {"image mismatch", true, "mod-patched", "", true, "", true, false, "", false,
       "image does not match module 'mod-patched'"},
      {"patched ok", true, "mod-patched", "", true, "", true, false, "good.ips", false, ""},
      {"a patch larger than a cartridge", true, "mod-patched", "", true, "", true, false, "huge.ips", false, ""},
      {"plain ok", true, "mod-a", "", true, "", true, false, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mods.enabled = c.enabled;
    mods.has_path = c.has_path;
    mods.path = c.path;
    VariantRecord r = package_record("v");
    snprintf(r.module_id, sizeof r.module_id, "%s", c.module_id);
    snprintf(r.source_key, sizeof r.source_key, "%s", c.source_key);
    snprintf(r.patch_path, sizeof r.patch_path, "%s", c.patch);
    if (c.check_source_wrong) {
      memcpy(r.source_digest, wrong, 32);
      r.check_source = 1;
    }
    if (c.check_patched_wrong) {
      memcpy(r.patched_digest, wrong, 32);
      r.check_patched = 1;
    }
    variant_add_package_variant(&r);
    VariantRecord* v = variant_find("v");
    bool ok = variant_prepare_image(v, c.give_rom ? rom.data() : nullptr, c.give_rom ? rom.size() : 0, nullptr,
                                    nullptr);
    EXPECT_EQ(ok, c.status[0] == 0);
    EXPECT_STREQ(v->status, c.status);
  }
  // check_all runs the same check for package variants, and readies builtins.
  variant_add_builtin("b", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  mods.enabled = false;
  variant_check_all(rom.data(), rom.size());
  EXPECT_EQ(variant_find("v")->ready, 0);
  EXPECT_EQ(variant_find("b")->ready, 1);
}

TEST_F(Variants, ActivationChoosesTheSaveFolderAndRemembersTheChoice) {
  std::vector<uint8_t> rom = pattern_image(4096, 9);
  variant_add_builtin("main", "Main", nullptr, nullptr, 0, 0, 0, 0);
  struct Case {
    int profile;
    const char* folder;
    int stored_profile;
  } cases[] = {
      {1, "saves", 1}, {0, "saves", 1}, {2, "saves/variants/main/p2", 2}, {7, "saves/variants/main/p3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    uint8_t* image = nullptr;
    size_t size = 0;
    int owned = -1;
    char err[128] = "x";
    StderrCapture log;
    ASSERT_TRUE(variant_activate("main", c.profile, rom.data(), rom.size(), &image, &size, &owned, err, sizeof err));
    EXPECT_STREQ(err, "");
    EXPECT_EQ(image, rom.data());  // a builtin variant runs the launched ROM itself
    EXPECT_EQ(owned, 0);
    EXPECT_STREQ(save_folder(), c.folder);
    EXPECT_TRUE(savetest::file_exists(c.folder));
    EXPECT_EQ(variant_active_profile(), c.stored_profile);
    EXPECT_NE(log.text().find("[variant] active 'main' (module main) profile " + std::to_string(c.stored_profile) +
                              " saves=" + c.folder + "\n"),
              std::string::npos);
    std::vector<uint8_t> remembered;
    ASSERT_TRUE(savetest::read_bytes("saves/variants/last-selection.txt", &remembered));
    EXPECT_EQ(std::string(remembered.begin(), remembered.end()), "main\n" + std::to_string(c.stored_profile) + "\n");
  }

  struct Refusal {
    const char* id;
    const uint8_t* rom;
    const char* err;
  } refusals[] = {{nullptr, rom.data(), "invalid variant request"},
                  {"nobody", rom.data(), "unknown variant"},
                  {"main", nullptr, "no launched ROM"}};
  for (const Refusal& r : refusals) {
    uint8_t* image = nullptr;
    size_t size = 0;
    int owned = 0;
    char err[128] = "";
    EXPECT_FALSE(variant_activate(r.id, 1, r.rom, r.rom ? rom.size() : 0, &image, &size, &owned, err, sizeof err));
    EXPECT_STREQ(err, r.err);
  }

  // A save key that makes the folder 256 characters or longer is refused.
  save_set_folder(std::string(190, 'd').c_str());
  variant_registry_reset();
  variant_add_builtin("main", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  memset(variant_find("main")->save_key, 'k', 63);
  uint8_t* image = nullptr;
  size_t size = 0;
  int owned = 0;
  char err[128] = "";
  StderrCapture log;
  EXPECT_FALSE(variant_activate("main", 2, rom.data(), rom.size(), &image, &size, &owned, err, sizeof err));
  EXPECT_STREQ(err, "variant save folder is too long");
  EXPECT_EQ(log.text(), "[variant] save folder for 'main' is too long; not activated\n");
}

TEST_F(Variants, LastSelectionFile) {
  variant_add_builtin("known", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  const std::string long_id(63, 'x'), long_id_file = std::string(200, 'x') + "\n2\n";
  struct Case {
    const char* text;
    bool result;
    const char* id;
    int profile;
  } cases[] = {
      {"known\n2\n", true, "known", 2},   {"known\r\n3\r\n", true, "known", 3}, {"known\n4\n", true, "known", 1},
      {"known\n0\n", true, "known", 1},   {"known\n", true, "known", 1},       {"other\n2\n", false, "other", 2},
      {"\n2\n", false, "", 0},
      // Only a whole decimal number is a profile; any other second line means 1.
      {"known\n 2\n", true, "known", 1},  {"known\n+2\n", true, "known", 1},  {"known\n2x\n", true, "known", 1},
      {"known\n2 \n", true, "known", 1},  {"known\n-1\n", true, "known", 1},  {"known\nthree\n", true, "known", 1},
      {"known\n02\n", true, "known", 2},  {"known\n3", true, "known", 3},
      // The whole line is the number, however long.
      {"known\n000000000000000000000000000000000000000000000000000000000000000000000000000000002\n", true, "known", 2},
      // An id line longer than 127 characters: its first 127 are the id, the
      // profile still comes from the next line.
      {long_id_file.c_str(), false, long_id.c_str(), 2},
  };
  save_make_dirs("root/variants");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    savetest::write_bytes("root/variants/last-selection.txt",
                          std::vector<uint8_t>(c.text, c.text + strlen(c.text)));
    char id[64] = "";
    int profile = 0;
    EXPECT_EQ(variant_last_selection_read("root", id, sizeof id, &profile), c.result);
    EXPECT_STREQ(id, c.id);
    EXPECT_EQ(profile, c.profile);
  }
  char id[64];
  int profile;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(variant_last_selection_read("nowhere", id, sizeof id, &profile));
  // A saves root near the longest a folder name takes: its "variants" folder
  // is made whole, and the choice is remembered.
  const std::string root = "r/" + std::string(120, 'a') + "/" + std::string(125, 'b');
  ASSERT_TRUE(variant_last_selection_write(root.c_str(), nullptr, 3));
  ASSERT_TRUE(savetest::read_bytes(root + "/variants/last-selection.txt", &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\n3\n");
  // A saves root too long for its "variants" folder to be made (past the
  // longest folder name): the file goes nowhere else; under a "variants"
  // folder that is there, it is written and read back whole.
  std::string far = "f";
  while (far.size() < 1100) far += "/" + std::string(200, 'f');
  ASSERT_TRUE(std::filesystem::create_directories(far));
  EXPECT_FALSE(variant_last_selection_write(far.c_str(), nullptr, 3));
  ASSERT_TRUE(std::filesystem::create_directory(far + "/variants"));
  savetest::write_bytes(far + "/variants/last-selection.txt", {'k', 'n', 'o', 'w', 'n', '\n', '2', '\n'});
  EXPECT_TRUE(variant_last_selection_read(far.c_str(), id, sizeof id, &profile));
  EXPECT_EQ(profile, 2);
  EXPECT_TRUE(variant_last_selection_write(far.c_str(), nullptr, 3));
  ASSERT_TRUE(savetest::read_bytes(far + "/variants/last-selection.txt", &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\n3\n");
  // An empty root means "saves"; a null variant writes an empty id.
  EXPECT_TRUE(variant_last_selection_write("", nullptr, 2));
  ASSERT_TRUE(savetest::read_bytes("saves/variants/last-selection.txt", &bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\n2\n");
}

TEST_F(Variants, GameInfoProviders) {
  variant_add_builtin("b", nullptr, "mod-x", nullptr, 0, 0, 0, 0);
  VariantRecord* v = variant_find("b");
  GameInfo* fallback = variant_game_info(v);
  ASSERT_NE(fallback, nullptr);  // the frame driver's own record
  GameInfo mine{};
  variant_register_game_info("", &mine);  // ignored
  variant_register_game_info("mod-x", nullptr);
  EXPECT_EQ(variant_game_info(v), fallback);  // a null provider falls through
  variant_register_game_info("mod-x", &mine);
  EXPECT_EQ(variant_game_info(v), &mine);
}

// Picker: four variants in one group (orders 2, 1, 1, 0), one elsewhere; the
// probe byte decides whether it shows.
class Picker : public Variants {
 protected:
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000, 0);
  void SetUp() override {
    Variants::SetUp();
    rom[0x1234] = 0x5A;
    variant_add_builtin("a", "Alpha", nullptr, "g", 2, 1, 0x1234, 0x5A);
    variant_add_builtin("b", "Beta", nullptr, "g", 1, 0, 0, 0);
    variant_add_builtin("c", "Gamma", nullptr, "g", 1, 0, 0, 0);
    variant_add_builtin("z", "Zed", nullptr, "g", 0, 0, 0, 0);
    variant_add_builtin("x", "Other", nullptr, "other", 0, 0, 0, 0);
    variant_find("z")->ready = 0;
    variant_picker_open();
  }
  uint32_t press(uint32_t bits) {
    uint32_t out = variant_picker_input(bits, rom.data());
    variant_picker_input(0, rom.data());
    return out;
  }
};

TEST_F(Picker, ListIsTheActiveGroupByOrder) {
  VariantRecord* list[VARIANT_MAX];
  ASSERT_EQ(variant_picker_list(list, VARIANT_MAX), 4u);
  EXPECT_STREQ(list[0]->id, "z");
  EXPECT_STREQ(list[1]->id, "b");  // equal orders keep registration order
  EXPECT_STREQ(list[2]->id, "c");
  EXPECT_STREQ(list[3]->id, "a");
  EXPECT_EQ(variant_picker_cursor(), 3);  // the active variant
}

TEST_F(Picker, PadSteps) {
  // Each step: the pad bits given, what the game gets, then cursor and profile.
  struct Step {
    uint32_t bits;
    uint32_t game;
    int cursor;
    int profile;
    bool request;
  } steps[] = {
      {0x0000, 0x0000, 3, 1, false},
      {0x0100 | 0x1000000, 0x0100 | 0x1000000, 3, 1, false},  // A on the active variant reaches the game
      {0x0000, 0x0000, 3, 1, false},
      {0x0080, 0x0000, 0, 1, false},   // Right wraps to z; the game sees nothing of it
      {0x0080, 0x0000, 0, 1, false},   // still held: masked
      {0x0000, 0x0000, 0, 1, false},
      {0x0804, 0x0804, 0, 1, false},   // Select and R pass through on another variant
      {0x0000, 0x0000, 0, 1, false},
      {0x0100, 0x0000, 0, 1, false},   // A on z, which is not ready: no request
      {0x0000, 0x0000, 0, 1, false},
      {0x0040, 0x0000, 3, 1, false},   // Left back to the active variant
      {0x0000, 0x0000, 3, 1, false},
      {0x0040, 0x0000, 2, 1, false},   // Left to c
      {0x0000, 0x0000, 2, 1, false},
      {0x0010, 0x0000, 2, 3, false},   // Up wraps the profile below 1 to 3
      {0x0000, 0x0000, 2, 3, false},
      {0x0020, 0x0000, 2, 1, false},   // Down wraps above 3 to 1
      {0x0000, 0x0000, 2, 1, false},
      {0x0020, 0x0000, 2, 2, false},
      {0x0000, 0x0000, 2, 2, false},
      {0x0008, 0x0000, 2, 2, true},    // Start on a ready variant asks for it
      {0x0000, 0x0000, 2, 2, false},
      {0x0001, 0x0000, 3, 1, false},   // B returns to the active variant
      {0x0001, 0x0000, 3, 1, false},   // held B stays hidden until released
      {0x0000, 0x0000, 3, 1, false},
      {0x0001, 0x0001, 3, 1, false},   // then B reaches the game again
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    EXPECT_EQ(variant_picker_input(s.bits, rom.data()), s.game);
    EXPECT_TRUE(variant_picker_shown());
    EXPECT_EQ(variant_picker_cursor(), s.cursor);
    EXPECT_EQ(variant_picker_profile(), s.profile);
    VariantRecord* v = nullptr;
    int profile = 0;
    EXPECT_EQ(variant_picker_take_request(&v, &profile), s.request);
    if (s.request) {
      EXPECT_STREQ(v->id, "c");
      EXPECT_EQ(profile, 2);
    }
  }
}

TEST_F(Picker, ShowsOnlyWithTheProbeByteAndAGroupOfMany) {
  rom[0x1234] = 0;
  EXPECT_EQ(variant_picker_input(0x0080, rom.data()), 0x0080u);
  EXPECT_FALSE(variant_picker_shown());
  rom[0x1234] = 0x5A;
  EXPECT_EQ(variant_picker_input(0, nullptr), 0u);
  EXPECT_FALSE(variant_picker_shown());

  // Alone in its group: never shown.
  variant_registry_reset();
  variant_add_builtin("solo", nullptr, nullptr, "g", 0, 1, 0x1234, 0x5A);
  variant_add_builtin("x", nullptr, nullptr, "other", 0, 0, 0, 0);
  variant_picker_open();
  for (uint32_t bits : {0x0080u, 0u, 0x0040u, 0u}) {
    EXPECT_EQ(variant_picker_input(bits, rom.data()), bits);
    EXPECT_FALSE(variant_picker_shown());
  }
}

}  // namespace
