// Feature resources, launch preparation with its MSU-1 pack and package variants,
// and the plain interface's registries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <cstdlib>
#include <fstream>

#include "lumenforge/base/hashes.h"
#include "lumenforge/mods/mod_archive.h"
#include "lumenforge/mods/mod_host_seam.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_resources.h"
#include "lumenforge/mods/mod_text.h"
#include "lumenforge/variants/variant_registry.h"
#include "mods_fixture.h"

namespace fs = std::filesystem;
using modstest::feature;
using modstest::install;

namespace {

// Checks a chosen resource file by itself, then the launch commit over whole sets of packages,
// then the registries that plugins fill with callbacks. The launch tests write a ROM and manifests
// into a temporary folder, open the runtime on it, choose paths or switch features, and commit;
// plugin activation comes after a commit. The runtime, the callback lists, the variant registry
// and the LUMENFORGE_MSU1 variable belong to the whole process. For that reason tests put such
// state into a known condition before they rely on it, and some restore it at the end.
std::string sha_text(const std::string& bytes) {
  uint8_t d[32];
  sha256_buffer(bytes.data(), bytes.size(), d);
  return mod_sha256_to_text(d);
}

// Sets no size, digest or identity, so each case below switches on just the one check it is about.
ModResource resource(const std::string& format, bool required = true) {
  ModResource r;
  r.id = "r";
  r.format = format;
  r.required = required;
  return r;
}

int g_verify_calls = 0;
// Puts the running count into the message. A remembered judgement repeats the old number, while a
// fresh call shows a higher one.
int counting_verify(void*, const char*, const void*, int, const char*, char* message, size_t size) {
  g_verify_calls++;
  snprintf(message, size, "Wrong ROM (judged %d)", g_verify_calls);
  return 1;
}

TEST(ModResources, StatusOfEveryCheck) {
  modtest::TempDir dir;
  // The upper-case extension is deliberate input: the check for an .msu file must accept it.
  modtest::write_file(dir / "track.MSU", "x");
  modtest::write_file(dir / "track.pcm", "x");
  // 1048576 + 512 = 1049088 bytes, a ROM with a 512-byte header in front. The size check makes no
  // allowance for the header, so this file fails against a declared size of 1048576.
  modtest::write_file(dir / "rom.bin", std::string(1049088, 'r'));
  ModResource sized = resource("");
  sized.size = 1048576;
  // The file does not have this digest, yet the check accepts it: a SHA-1 identity is not compared
  // here, and the status text says so.
  ModResource sha1 = resource("");
  sha1.normalized_sha1 = std::string(40, 'a');
  ModResource msu = resource("file-or-directory");
  msu.identity = "snes.msu1.pack";
  struct Case {
    ModResource r;
    std::string path;
    bool ok;
    std::string status;
  } cases[] = {
      {resource(""), "", false, "Required: select a file"},
      {resource("directory"), "", false, "Required: select a folder"},
      {resource("", false), "", true, "Not selected"},
      {resource("folder"), (dir / "track.pcm").string(), false, "Folder not found"},
      {resource("folder"), dir.path().string(), true, "Selected"},
      {msu, dir.path().string(), true, "Selected"},
      {msu, (dir / "track.MSU").string(), true, "Selected"},
      {msu, (dir / "track.pcm").string(), false, "Select an .msu file"},
      {msu, (dir / "missing.msu").string(), false, "File not found"},
      {resource(""), (dir / "missing").string(), false, "File not found"},
      {sized, (dir / "rom.bin").string(), false, "File size does not match"},
      {sha1, (dir / "rom.bin").string(), true, "Selected; identity verified at launch"},
  };
  // Both directory and folder ask for a folder, and a plain file given for one reads as not found.
  // The MSU-1 identity narrows what a file may be, while a folder passes for it without a look at
  // its contents.
  for (const Case& c : cases) {
    // A fresh string for each case, so a check that wrote no status could not pass on the text of
    // the case before.
    std::string status;
    EXPECT_EQ(mod_resource_check(c.r, c.path, &status), c.ok) << c.path;
    EXPECT_EQ(status, c.status) << c.path;
  }
}

TEST(ModResources, IdentityChecksHashOnceAndHonourTheHeaderAndLimit) {
  modtest::TempDir dir;
  std::string rom(1048576, '\0');
  for (size_t i = 0; i < rom.size(); i++) rom[i] = char(i * 7);
  modtest::write_file(dir / "plain.sfc", rom);
  modtest::write_file(dir / "headered.smc", std::string(512, 'H') + rom);
  ModResource r = resource("");
  // The digest is taken over the ROM without a header, so the headered copy can only match if its
  // first 512 bytes are left out of the hash.
  r.normalized_sha256 = sha_text(rom);
  std::string status;
  EXPECT_TRUE(mod_resource_check(r, (dir / "plain.sfc").string(), &status));
  EXPECT_EQ(status, "ROM verified");
  EXPECT_TRUE(mod_resource_check(r, (dir / "headered.smc").string(), &status));
  EXPECT_EQ(status, "ROM verified");
  std::string digest;
  ASSERT_TRUE(mod_file_sha256_hex(dir / "headered.smc", &digest, nullptr));
  EXPECT_EQ(digest, r.normalized_sha256);

  {
    std::ofstream big(dir / "big.bin", std::ios::binary);
    // Seeking to 67108864 and writing one byte makes a file of 67108865 bytes, one over the limit,
    // without writing the bytes before it. The inner block closes the stream, so the file is
    // complete before it is checked.
    big.seekp(67108864);
    big.put('x');
  }
  EXPECT_FALSE(mod_resource_check(r, (dir / "big.bin").string(), &status));
  EXPECT_EQ(status, "ROM size is invalid");
  // Exactly 67108864 bytes is still allowed: the file gets past the size check and fails on its
  // digest instead, which the different message shows.
  fs::resize_file(dir / "big.bin", 67108864);
  EXPECT_FALSE(mod_resource_check(r, (dir / "big.bin").string(), &status));
  EXPECT_EQ(status, "Wrong ROM: select the original supported version");

  // The judgement comes from the host, once per file, known-ROM table and digest.
  ModRuntimeHost host = {nullptr, counting_verify};
  snes_mod_runtime_set_host(&host);
  snes_mod_runtime_set_known_roms(nullptr, 0);
  modtest::write_file(dir / "wrong.sfc", "not the rom");
  // The second round must still say 1, which proves that the host was not asked again for the same
  // file.
  for (int i = 0; i < 2; i++) {
    EXPECT_FALSE(mod_resource_check(r, (dir / "wrong.sfc").string(), &status));
    EXPECT_EQ(status, "Wrong ROM (judged 1)");
  }
  int rows[1] = {0};
  snes_mod_runtime_set_known_roms(rows, 0);  // a new generation, even without rows
  EXPECT_FALSE(mod_resource_check(r, (dir / "wrong.sfc").string(), &status));
  EXPECT_EQ(status, "Wrong ROM (judged 2)");
  // A rewritten file with a new time is hashed again.
  modtest::write_file(dir / "wrong.sfc", rom);
  // UTIME_OMIT leaves the access time alone, and the modification time becomes one second after
  // the epoch. Without this, a rewrite within the clock's resolution could carry the old time and
  // get the old digest.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  utimensat(AT_FDCWD, (dir / "wrong.sfc").c_str(), times, 0);
  EXPECT_TRUE(mod_resource_check(r, (dir / "wrong.sfc").string(), &status));
  // Takes the counting callback out again; the host record is a local of this test and the runtime
  // outlives it.
  snes_mod_runtime_set_host(nullptr);
}

TEST(ModResources, SharedKeysAndThePathCopy) {
  modtest::TempDir root;
  std::string shared = "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"R\"\nshared_key = \"base-rom\"\nrequired = false\n";
  install(root.path(), "first", "1", feature("f") + shared);
  install(root.path(), "second", "1", feature("f") + shared);
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  ModRuntime& rt = mod_runtime();
  // Written straight into the runtime's state, past the provider's setter. The shared path that
  // appears afterwards therefore comes from the lookup made for the second package.
  rt.current["first"].features["f"].resources["rom"] = "/roms/base.sfc";
  char buf[64];
  ASSERT_EQ(snes_mod_runtime_resource_path_c("second", "f", "rom", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/roms/base.sfc");
  EXPECT_EQ(rt.shared_paths["base-rom"], "/roms/base.sfc");
  // The path has 14 characters and needs 15 bytes with its terminator. A buffer of 14 gets an
  // empty string and an answer of 0, never a shortened path.
  EXPECT_EQ(snes_mod_runtime_resource_path_c("second", "f", "rom", buf, 14), 0);
  EXPECT_STREQ(buf, "");
  ASSERT_EQ(snes_mod_runtime_save_preferences_c(), 1);
  EXPECT_NE(modtest::read_file(root / "state.toml").find("[[shared_resource]]\nid = \"base-rom\""), std::string::npos);
}

class ModLaunch : public ::testing::Test {
 protected:
  // Runs before each launch test, so each one starts from the same files, a known value in
  // LUMENFORGE_MSU1 and an empty variant registry.
  void SetUp() override {
    rom_.assign(1048576, '\0');
    for (size_t i = 0; i < rom_.size(); i++) rom_[i] = char(i * 13 + 1);
    sha_ = sha_text(rom_);
    modtest::write_file(root_ / "game.sfc", rom_);
    modtest::write_file(root_ / "headered.smc", std::string(512, 'h') + rom_);
    std::string changed = rom_;
    // One flipped bit keeps the size the same, so only the digest can tell this file from the
    // right ROM.
    changed[100] ^= 1;
    modtest::write_file(root_ / "changed.sfc", changed);
    ::setenv("LUMENFORGE_MSU1", "before", 1);
    variant_registry_reset();
  }
  void TearDown() override { variant_registry_reset(); }
  // Installs a package and then puts the digest of this fixture's ROM where the shared manifest
  // text has its own. The replacement has the same 64 characters of length and touches the first
  // match only. If the text were absent, find would give npos and replace would throw.
  void add(const std::string& id, const std::string& body) {
    fs::path dir = install(root_.path() / "mods", id, "1", body);
    std::string text = modtest::read_file(dir / "manifest.toml");
    text.replace(text.find(modstest::kRomSha), 64, sha_);
    modtest::write_file(dir / "manifest.toml", text);
  }
  // Opens the folder that add() writes to, with the digest that add() put into the manifests, so
  // the packages have to be added first.
  bool open() {
    return snes_mod_runtime_initialize_c((root_ / "mods").c_str(), modstest::kGame.c_str(), sha_.c_str()) == 1;
  }
  modtest::TempDir root_;
  std::string rom_, sha_;
};

TEST_F(ModLaunch, CommitChecksTheRomThePlanAndSetsTheMsuPack) {
  // Opening with empty arguments fails and leaves the runtime uninitialised, which the next commit
  // depends on.
  EXPECT_EQ(snes_mod_runtime_initialize_c("", "", ""), 0);
  EXPECT_EQ(snes_mod_runtime_commit_c((root_ / "changed.sfc").c_str()), 1);  // not initialised: nothing checked
  EXPECT_STREQ(getenv("LUMENFORGE_MSU1"), "before");
  std::string msu = "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nidentity = \"snes.msu1.pack\"\n"
                    "format = \"file-or-directory\"\n";
  // Empty folders are enough, since a pack given as a folder is not searched for tracks.
  fs::create_directories(root_ / "packs-a");
  fs::create_directories(root_ / "packs-b");
  add("alpha", feature("f", "default_enabled = true") + msu);
  add("beta", feature("f", "default_enabled = true") + msu);
  ASSERT_TRUE(open()) << snes_mod_runtime_last_error();
  // Both packages have their feature on by default and a required pack with no path, so the plan
  // already fails. Nothing is saved in that case, as the absent state file shows.
  EXPECT_EQ(snes_mod_runtime_commit_c(nullptr), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error(), "Resolve the highlighted mod conflicts before Play.");
  EXPECT_FALSE(fs::exists(root_ / "mods/state.toml"));
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "alpha", "f", "pack", (root_ / "packs-a").c_str()), 1);
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "beta", "f", "pack", (root_ / "packs-b").c_str()), 1);
  // The plan is in order by now, so this failure comes from the ROM alone.
  EXPECT_EQ(snes_mod_runtime_commit_c((root_ / "changed.sfc").c_str()), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error(), "The selected ROM does not match this mod catalog target.");
  EXPECT_EQ(snes_mod_runtime_commit_c((root_ / "missing.sfc").c_str()), 0);
  EXPECT_EQ(std::string(snes_mod_runtime_last_error()), "cannot open " + (root_ / "missing.sfc").string());
  // The header is discounted here as well: the 512 extra bytes do not make the ROM a wrong one.
  ASSERT_EQ(snes_mod_runtime_commit_c((root_ / "headered.smc").c_str()), 1) << snes_mod_runtime_last_error();
  // Both enabled features have a pack, but the variable holds one path, and it is alpha's.
  EXPECT_EQ(std::string(getenv("LUMENFORGE_MSU1")), (root_ / "packs-a").string());
  EXPECT_TRUE(fs::exists(root_ / "mods/state.toml"));
  ASSERT_EQ(provider_feature_enable(nullptr, "alpha", "f", 0), 1);
  ASSERT_EQ(provider_feature_enable(nullptr, "beta", "f", 0), 1);
  // An empty path skips the ROM comparison. With no enabled feature left that brings a pack, the
  // variable is removed, so the earlier pack does not stay in force.
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1);
  EXPECT_EQ(getenv("LUMENFORGE_MSU1"), nullptr);
}

TEST_F(ModLaunch, MsuPacksThatFailAfterThePlan) {
  // Because the pack is optional, a bad choice does not count as a conflict in the plan. It is
  // caught by the later pack check, whose status text becomes the error.
  std::string optional = "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nidentity = \"snes.msu1.pack\"\n"
                         "format = \"file-or-directory\"\nrequired = false\n";
  add("alpha", feature("f", "default_enabled = true") + optional);
  ASSERT_TRUE(open());
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1);  // not required and not chosen
  modtest::write_file(root_ / "track.pcm", "x");
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "alpha", "f", "pack", (root_ / "track.pcm").c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error(), "Select an .msu file");
  ASSERT_EQ(provider_feature_resource_set_path(nullptr, "alpha", "f", "pack", (root_ / "gone.msu").c_str()), 1);
  EXPECT_EQ(snes_mod_runtime_commit_c(""), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error(), "File not found");
  EXPECT_TRUE(fs::exists(root_ / "mods/state.toml"));  // written before the pack was checked
}

TEST_F(ModLaunch, VariantsReachTheHost) {
  std::string sha_upper(64, 'C');
  // The variant full uses the optional keys, while bare gives just feature, id and module, which
  // shows what the defaults are.
  add("variants", feature("f") +
                      "[[external_rom]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"Source\"\nsha256 = \"" +
                      std::string(64, 'c') + "\"\n[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"hack.ips\"\n"
                      "target_sha256 = \"" + std::string(64, 'd') + "\"\n"
                      "[[variant]]\nfeature = \"f\"\nid = \"full\"\nmodule = \"mod\"\nsource_rom = \"src\"\npatch = \"p\"\n"
                      "selector_order = -3\nselector_wram = \"0x1234=7\"\nboot_entry = 0x808000\n"
                      "boot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8\"\n"
                      "[[variant]]\nfeature = \"f\"\nid = \"bare\"\nmodule = \"mod\"\n");
  // Registered before the packages are opened, so it can be seen to survive both the opening and
  // the commit.
  variant_add_builtin("main", "Main", "main", "default", 0, 0, 0, 0);
  std::string err = modstest::stderr_of([&] { ASSERT_TRUE(open()) << snes_mod_runtime_last_error(); });
  // One built-in and two from the package. They are registered on opening already, although
  // nothing has enabled the feature f.
  ASSERT_EQ(variant_count(), 3u);
  const VariantRecord* full = variant_find("full");
  ASSERT_NE(full, nullptr);
  // The manifest gives no label, so the id stands in as the display name.
  EXPECT_STREQ(full->display_name, "full");
  EXPECT_STREQ(full->module_id, "mod");
  EXPECT_EQ(full->order, -3);
  EXPECT_EQ(full->probe_on, 1u);
  EXPECT_EQ(full->probe_offset, 0x1234u);
  EXPECT_EQ(full->check_source, 1u);
  // The digest text is turned into bytes, two hex digits each: cc becomes 0xCC.
  EXPECT_EQ(full->source_digest[0], 0xCC);
  // The manifest names only hack.ips; the path is completed with the folder of the package's
  // version.
  EXPECT_EQ(fs::path(full->patch_path), root_ / "mods/packages/variants/1/hack.ips");
  EXPECT_EQ(full->check_patched, 1u);
  EXPECT_EQ(full->boot_policy.count, 8u);
  // The eighth pair is 8=8 and lands in slot 7, so the whole list was kept in order.
  EXPECT_EQ(full->boot_policy.pokes[7].address, 8u);
  EXPECT_EQ(full->boot_policy.entry_pc, 0x808000u);
  const VariantRecord* bare = variant_find("bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->boot_policy.count, 0u);
  EXPECT_EQ(bare->boot_policy.entry_pc, 0u);
  EXPECT_STREQ(bare->patch_path, "");
  // A commit registers them again, replacing the earlier package variants.
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1);
  EXPECT_EQ(variant_count(), 3u);
  EXPECT_NE(variant_find("main"), nullptr);
}

// Registries: the callback lists, the plugin registry and the battery RAM request.
int g_frames = 0, g_resets = 0, g_activations = 0, g_seen_by_second = 0;
void frame_a() { g_frames++; }
void reset_a() { g_resets++; }
// Registers a frame callback from within activation, which is how a plugin gets its callbacks back
// after the lists have been emptied.
void activate_a() { g_activations++; snes_mod_register_frame_callback(frame_a); }
void activate_b() {}
// Claims the write when the value is 0x42 and lets the others pass.
int consume(uint16_t, uint8_t value) { return value == 0x42; }
// The comma expression counts the call and then returns 0, so this callback never claims a write.
int observe(uint16_t, uint8_t) { return g_seen_by_second++, 0; }
uint16_t all_buttons(uint16_t, const ModInputContext*) { return 0xFFFF; }
// Uses the player from the context, so a wrong or missing context would change the result: player
// 1 gives b ^ 2.
uint16_t swap_player(uint16_t b, const ModInputContext* c) { return uint16_t(b ^ (c->player + 1)); }
void throwing() { throw std::runtime_error("plugin broke"); }

TEST(ModRegistries, CallbacksRunOnceEachAndInOrder) {
  EXPECT_EQ(snes_mod_register_frame_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_register_frame_callback(frame_a), 1);
  // Registering the same function twice is accepted but adds it only once, hence one frame counted
  // below.
  EXPECT_EQ(snes_mod_register_frame_callback(frame_a), 1);
  g_frames = 0;
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_frames, 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(consume), 1);
  EXPECT_EQ(snes_mod_register_apu_write_callback(observe), 1);
  g_seen_by_second = 0;
  // The first callback claims 0x42 and the walk stops there, so the second is not called. The next
  // write, 0x10, is not claimed and reaches both.
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 0x42), 1);
  EXPECT_EQ(g_seen_by_second, 0);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 0x10), 0);
  EXPECT_EQ(g_seen_by_second, 1);
  ModInputContext ctx = {1, nullptr, 0, 0, 0, 0};
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0x0123, &ctx), 0x0123);
  EXPECT_EQ(snes_mod_register_input_transform(swap_player), 1);
  // 0x0123 ^ 0x0002 = 0x0121.
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0x0123, &ctx), 0x0121);
  EXPECT_EQ(snes_mod_register_input_transform(all_buttons), 1);
  // The last transform returns 0xFFFF, but the runtime keeps just the low twelve bits, so a plugin
  // cannot set the upper four.
  EXPECT_EQ(snes_mod_runtime_transform_input_c(0x0123, &ctx), 0x0FFF);

  struct Name {
    std::string name;
    int result;
  } names[] = {{"reg-p", 1}, {"Reg", 0}, {".reg", 0}, {"reg.", 0}, {std::string(97, 'r'), 0}, {std::string(96, 'r'), 1}};
  // Upper case and a dot at either end are refused, and 96 characters is the longest name that
  // passes.
  for (const Name& n : names) EXPECT_EQ(snes_mod_register_activation_plugin(n.name.c_str(), activate_a), n.result) << n.name;
  // A name stays bound to its first function. Another function is refused, while repeating the
  // same pair is harmless and answers 1.
  EXPECT_EQ(snes_mod_register_activation_plugin("reg-p", activate_b), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg-p", activate_a), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin(nullptr, activate_a), 0);

  // Activation before a successful open does nothing, not even empty the lists.
  snes_mod_runtime_initialize_c(nullptr, "", "");
  snes_mod_runtime_activate_plugins_c();
  g_frames = 0;
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_frames, 1);

  modtest::TempDir root;
  install(root.path(), "plugged", "1", feature("f", "default_enabled = true") + "[[plugin]]\nfeature = \"f\"\nid = \"reg-p\"\n");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  EXPECT_EQ(snes_mod_register_reset_callback(reset_a), 1);
  ASSERT_EQ(snes_mod_runtime_commit_c(""), 1) << snes_mod_runtime_last_error();
  EXPECT_EQ(snes_mod_runtime_request_sram_size(8192), 1);
  // Cleared right before activation, so the counts below hold nothing from the opening or the
  // commit.
  g_resets = g_activations = 0;
  // The lists are emptied before the plugin's own function runs; the other way round, the frame
  // callback that activate_a registers would be lost. The battery RAM request made above is
  // dropped too, so a plugin has to ask during its activation.
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(g_resets, 1);
  EXPECT_EQ(g_activations, 1);
  EXPECT_EQ(snes_mod_runtime_sram_size(), 0u);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 0x42), 0);  // emptied by activation
  g_frames = 0;
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_frames, 1);  // registered again by the plugin

  // A throwing callback stops that one walk and is reported under the operation's name.
  EXPECT_EQ(snes_mod_register_frame_callback(throwing), 1);
  // The exception must not leave the C function. It is turned into a line on stderr and into the
  // runtime's last error.
  std::string err = modstest::stderr_of([] { snes_mod_runtime_frame_tick_c(); });
  EXPECT_EQ(err, "mods: snes_mod_runtime_frame_tick_c failed: plugin broke\n");
  EXPECT_STREQ(snes_mod_runtime_last_error(), "Mods are unavailable: plugin broke");
  snes_mod_runtime_activate_plugins_c();  // drops it again
}

TEST(ModRegistries, BatteryRamRequestsAndTheAllowlistLine) {
  snes_mod_runtime_initialize_c(nullptr, "", "");
  snes_mod_runtime_activate_plugins_c();  // not initialised: the request is not cleared
  struct Case {
    uint32_t bytes;
    int ok;
  } first[] = {{0, 0}, {1000, 0}, {512, 0}, {262144, 0}, {1024, 1}};
  // Zero, 1000, 512 and 262144 are refused and leave no request behind, since 1024 is still
  // granted after them.
  for (const Case& c : first) EXPECT_EQ(snes_mod_runtime_request_sram_size(c.bytes), c.ok) << c.bytes;
  // With 1024 granted, this request is refused and changes nothing; asking for 1024 again still
  // answers 1.
  EXPECT_EQ(snes_mod_runtime_request_sram_size(131072), 0);
  EXPECT_EQ(snes_mod_runtime_request_sram_size(1024), 1);
  EXPECT_EQ(snes_mod_runtime_sram_size(), 1024u);
  std::string err = modstest::stderr_of([] {
    snes_mod_runtime_set_cosmetic_allow_c("a@1");
    snes_mod_runtime_set_cosmetic_allow_c("a@1");
    snes_mod_runtime_set_cosmetic_allow_c(nullptr);
  });
  // Three calls give two lines: setting the same list again prints nothing, and null clears the
  // list.
  EXPECT_EQ(err, "mods: cosmetic allowlist = a@1\nmods: cosmetic allowlist = (nothing exempt)\n");
}

}  // namespace
