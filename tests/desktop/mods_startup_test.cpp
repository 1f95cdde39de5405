// The desktop host's start-up with the mods runtime: an empty mods root holds only
// the built-in package and the game runs; a plan with an issue ends the start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/launcher/launcher_records.h"
#include "kestrel-ui/model/host_records.h"
#include "lumenforge/mods/mod_runtime_api.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/mods/xlate.h"
#include "lumenforge/saves/replay.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/frame/frame_driver.h"
#include "support/rom_image.h"

using namespace desktoptest;

namespace {

struct HostRun {
  int status;
  std::string err;
};

// Runs the desktop host in a child with a descriptor that names the ROM's digest.
HostRun run_host(const TempDir& dir, const std::string& rom, const std::string& sha,
                 void (*before)() = nullptr) {
  std::string log = dir.file("err.log");
  int status = run_headless_child(dir.path(), [&] {
    if (!freopen("/dev/null", "w", stdout) || !freopen(log.c_str(), "w", stderr)) return 96;
    // What the program keeps beside itself (rom.cfg) stays in the test's folder.
    app_set_executable_path_override(dir.file("prog").c_str());
    if (before) before();
    static std::string digest = sha;
    DesktopDescriptor d{};
    d.display_name = "Mods Test";
    d.rom_sha256 = digest.c_str();
    d.mod_game_id = "modtest";
    d.game_info = frame_driver_game_info("modtest");
    std::string config = dir.file("c.ini");
    std::vector<std::string> args = {"prog", "--no-launcher", "--config", config, "--exit-at-frame", "2", rom};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int result = lumenforge_desktop_main(&d, int(args.size()), argv.data());
    fflush(stderr);
    return result;
  });
  return {status, read_text(log)};
}

// A ROM that loops for ever (SEI CLC XCE; BRA *), written as loop.sfc.
testsupport::RomImage write_loop_rom(const TempDir& dir) {
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 64 * 1024);
  img.put(0x8000, {0x78, 0x18, 0xFB, 0x80, 0xFE});
  img.set_reset(0x8000);
  img.finish();
  write_text(dir.file("loop.sfc"), std::string(img.data.begin(), img.data.end()));
  return img;
}

TEST(ModsStartup, EmptyRootRunsAndAnIssueEndsTheStart) {
  TempDir dir;
  const testsupport::RomImage img = write_loop_rom(dir);
  std::string rom = dir.file("loop.sfc");
  uint8_t d[32];
  sha256_buffer(img.data.data(), img.data.size(), d);
  char sha[65];
  hex_lower(d, 32, sha);

  HostRun r = run_host(dir, rom, sha);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("mods:"), std::string::npos) << r.err;
  std::string state = read_text(dir.file("mods/preloaded/state.toml"));
  EXPECT_NE(state.find("[[package]]\nid = \"lumenforge.diagnostics.coverage\""), std::string::npos) << state;
  EXPECT_EQ(state.find("[[package]]", state.find("[[package]]") + 1), std::string::npos) << state;

  // A feature on by default whose package targets another game.
  std::string pkg = dir.file("mods/preloaded/packages/other/1.0");
  ASSERT_EQ(system(("mkdir -p '" + pkg + "'").c_str()), 0);
  write_text(pkg + "/manifest.toml",
             "format_version = 1\nid = \"other\"\nversion = \"1.0\"\nname = \"Other\"\n[[target]]\n"
             "game_id = \"another-game\"\nrom_sha256 = \"" + std::string(sha) + "\"\n[[feature]]\nid = \"f\"\n"
             "name = \"F\"\ndefault_enabled = true\n");
  r = run_host(dir, rom, sha);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("SnesInit"), std::string::npos) << "no machine was made";

  // A package that cannot be read makes the mods unavailable; the game runs.
  write_text(pkg + "/manifest.toml", "format_version = 9\n");
  r = run_host(dir, rom, sha);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mods: unavailable: invalid or unsupported manifest field 'format_version' on line 1\n"),
            std::string::npos)
      << r.err;

  // A catalog that cannot be read leaves the game running without mods.
  ASSERT_EQ(system(("rm -rf '" + dir.file("mods/preloaded/packages") + "'").c_str()), 0);
  write_text(dir.file("mods/preloaded/packages"), "not a folder");
  r = run_host(dir, rom, sha);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mods: unavailable: cannot create mods directory: "), std::string::npos) << r.err;
}

// An image on the command line that fails its identity check (one byte
// changed) is used anyway after the warning, but the mods' commit refuses it,
// and a refused commit ends the start-up: nothing is committed, no machine made.
TEST(ModsStartup, AnImageUsedAnywayFailsTheCommitAndEndsTheStart) {
  TempDir dir;
  testsupport::RomImage img = write_loop_rom(dir);
  uint8_t d[32];
  sha256_buffer(img.data.data(), img.data.size(), d);
  char sha[65];
  hex_lower(d, 32, sha);
  img.data[0x100] ^= 0x01;
  const std::string rom = dir.file("loop.sfc");
  write_text(rom, std::string(img.data.begin(), img.data.end()));

  HostRun r = run_host(dir, rom, sha);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("mods: plan rejected: The selected ROM does not match this mod catalog target.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("SnesInit"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(dir.file("mods/preloaded/state.toml"))) << "no plan was committed";
}

// A ROM on the command line that cannot be read, with the mods runtime up:
// the start-up ends through the fatal message as soon as the ROM is resolved,
// as for other bad files; the mods' plan, which would open it with a plain
// open, never tries it.
TEST(ModsStartup, AnUnreadableRomEndsThroughTheFatalMessage) {
  TempDir dir;
  const std::string rom = dir.file("romdir.sfc");
  ASSERT_EQ(mkdir(rom.c_str(), 0755), 0);
  HostRun r = run_host(dir, rom, std::string(64, 'a'));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error: unable to load rom\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("mods: plan rejected"), std::string::npos) << r.err;
}

// A version folder whose manifest.toml is no regular file (a FIFO, a folder,
// a link to a device, a link loop) is no package version: it is passed over
// without a word and the mods open. A manifest of one long line without a
// break is read to its end and refused as an invalid line, and the game runs
// without mods.
TEST(ModsStartup, OddManifestsArePassedOverAndALongLineIsReadToItsEnd) {
  TempDir dir;
  const testsupport::RomImage img = write_loop_rom(dir);
  uint8_t d[32];
  sha256_buffer(img.data.data(), img.data.size(), d);
  char sha[65];
  hex_lower(d, 32, sha);
  for (const std::string id : {"fifo", "folder", "device", "loop"}) {
    const std::string version = dir.file("mods/preloaded/packages/") + id + "/1.0";
    ASSERT_EQ(system(("mkdir -p '" + version + "'").c_str()), 0);
    const std::string manifest = version + "/manifest.toml";
    if (id == "fifo") {
      ASSERT_EQ(mkfifo(manifest.c_str(), 0644), 0);
    } else if (id == "folder") {
      ASSERT_EQ(mkdir(manifest.c_str(), 0755), 0);
    } else if (id == "device") {
      ASSERT_EQ(symlink("/dev/zero", manifest.c_str()), 0);
    } else {
      ASSERT_EQ(symlink("manifest.toml", manifest.c_str()), 0);
    }
  }
  HostRun r = run_host(dir, dir.file("loop.sfc"), sha);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("mods:"), std::string::npos) << r.err;
  EXPECT_NE(read_text(dir.file("mods/preloaded/state.toml")).find("lumenforge.diagnostics.coverage"), std::string::npos)
      << "the mods opened and committed";

  const std::string endless = dir.file("mods/preloaded/packages/endless/1.0");
  ASSERT_EQ(system(("mkdir -p '" + endless + "'").c_str()), 0);
  write_text(endless + "/manifest.toml", "x");  // then 64 MiB with no line break (a sparse file)
  ASSERT_EQ(truncate((endless + "/manifest.toml").c_str(), 64 << 20), 0);
  r = run_host(dir, dir.file("loop.sfc"), sha);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mods: unavailable: invalid manifest line 1\n"), std::string::npos) << r.err;
}

// Without a configuration file named the mods live beside the executable;
// when its folder is unknown the game runs without mods (nothing is made in
// the working folder).
TEST(ModsStartup, AnUnknownExecutableFolderMeansNoMods) {
  TempDir dir;
  write_loop_rom(dir);
  const std::string rom = dir.file("loop.sfc");
  const std::string log = dir.file("err.log");
  const int status = run_headless_child(dir.path(), [&] {
    if (!freopen("/dev/null", "w", stdout) || !freopen(log.c_str(), "w", stderr)) return 96;
    app_set_executable_path_override("prog");  // no folder
    DesktopDescriptor d{};
    d.display_name = "Mods Test";
    d.mod_game_id = "modtest";
    d.game_info = frame_driver_game_info("modtest");
    std::vector<std::string> args = {"prog", "--no-launcher", "--exit-at-frame", "2", rom};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int result = lumenforge_desktop_main(&d, int(args.size()), argv.data());
    fflush(stderr);
    return result;
  });
  ASSERT_EQ(status, 0) << read_text(log);
  EXPECT_FALSE(file_exists(dir.file("mods/preloaded/state.toml"))) << read_text(log);
  EXPECT_EQ(read_text(log).find("mods:"), std::string::npos) << read_text(log);
}

// In a child process: the host's descriptor for the mods game "modtest" with
// the ROM digest, and a named configuration file (the mods root is then
// mods/preloaded below the working folder).
void host_in_child(const std::string& digest) {
  static std::string sha;
  static DesktopDescriptor d{};
  sha = digest;
  d.display_name = "Mods Test";
  d.rom_sha256 = sha.c_str();
  d.mod_game_id = "modtest";
  g_desktop.d = &d;
  g_desktop.config_path = "c.ini";
}

uint16_t press_a_for_player_two(uint16_t buttons, const ModInputContext* ctx) {
  return ctx->player == 1 ? uint16_t(buttons | 0x100) : uint16_t(buttons & ~1u);
}

// Every assembled pad word passes both players' buttons through the transforms
// and keeps bits 24-31; VRAM data-port writes mark the translation layer's VRAM
// patches for another look; the launcher's Mods provider carries the runtime's.
TEST(ModsStartup, PadWordsAndVramWritesReachTheRuntime) {
  TempDir dir;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(97);
    host_in_child(std::string(64, 'a'));
    bool untouched_before_open = mods_transform_pads(0xC0000001u) == 0xC0000001u;
    start_mods();
    snes_mod_register_input_transform(press_a_for_player_two);
    uint32_t pad = mods_transform_pads(0xC7000001u | 0x002000u);
    // The PPU's VRAM data-port writes reach the translation layer once a table is active.
    FILE* table = fopen("table.txt", "w");
    fputs("[[vram_patch]]\naddr = 0\nsource_hex = \"00\"\nen_hex = \"01\"\n", table);
    fclose(table);
    bool loaded = xlate_load_table("table.txt", "en");
    xlate_apply();  // no machine: nothing written, nothing pending
    bool settled = xlate_state().vram_pending == 0;
    Ppu* ppu = ppu_new();
    ppu_write(ppu, 0x18, 0x12);
    bool noted = xlate_state().vram_pending == 1;
    // The launcher's Mods provider carries the runtime's packages (the built-in one
    // is listed as a feature) under the host's own settings layer.
    desktop_set_descriptor(g_desktop.d);
    static LauncherSettings settings;
    static LauncherHostConfig host;
    desktop_build_launcher_config(&settings, &host, "c.ini", false);
    KestrelLauncherCModProvider* provider = host.mod_provider;
    bool listed = false;
    for (int i = 0; provider && provider->feature_get && i < provider->feature_count(provider->user_data); i++) {
      KestrelLauncherCModFeature f;
      memset(&f, 0, sizeof f);
      if (provider->feature_get(provider->user_data, i, &f) && !strcmp(f.package_id, "lumenforge.diagnostics.coverage"))
        listed = true;
    }
    _exit(untouched_before_open && pad == (0xC7000000u | 0x002000u | 0x100000u) && loaded && settled && noted &&
                  listed
              ? 0
              : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

// A title's replay feature is a presentation plugin of the mods runtime: a
// package that turns it on makes recording wanted once the plugins activate,
// the registration is made once per name, and the replay header hashes the
// runtime's effective mod set.
TEST(ModsStartup, ReplayFeatureIsAPluginOfTheModsRuntime) {
  TempDir dir;
  static std::string sha(64, 'a');
  const std::string pkg = dir.file("mods/preloaded/packages/diag/1.0");
  ASSERT_EQ(system(("mkdir -p '" + pkg + "'").c_str()), 0);
  write_text(pkg + "/manifest.toml",
             "format_version = 1\nid = \"diag\"\nversion = \"1.0\"\nname = \"Diag\"\n[[target]]\n"
             "game_id = \"modtest\"\nrom_sha256 = \"" + sha + "\"\n[[feature]]\nid = \"f\"\n"
             "name = \"F\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"f\"\nid = \"replay-diag\"\n");
  const std::string log = dir.file("err.log");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || !freopen(log.c_str(), "w", stderr)) _exit(97);
    unsetenv("LUMENFORGE_REPLAY_RECORD");
    host_in_child(sha);
    g_desktop.rom_path[0] = 0;
    static ReplayOptions options{};
    options.format_name = "MODREPLAY";
    options.format_version = 1;
    options.feature_name = "replay-diag";
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
      if (!ok) fprintf(stderr, "FAILED: %s\n", what), ++failures;
    };
    start_mods();
    install_saves_host();
    replay_reset_for_test();
    replay_register_feature(&options);
    replay_register_feature(&options);  // the same name again: registered once
    check(!replay_recording_wanted(), "nothing wanted before the plugins activate");
    int status = 0;
    check(commit_mods(&status), "the plan commits");
    check(!replay_recording_wanted(), "a commit alone activates nothing");
    activate_mods();
    check(replay_recording_wanted(), "the package's plugin turned the feature on");
    char set[1024];
    const int n = snes_mod_runtime_effective_set_c(set, sizeof set);
    check(n > 0 && n < (int)sizeof set, "an effective mod set");
    char header[512], want[32];
    check(replay_build_header(header, sizeof header), "a header");
    snprintf(want, sizeof want, "\nMODS %08x\n", n > 0 ? fnv1a32(set, (size_t)n) : 0u);
    check(strstr(header, want) != nullptr, "the header hashes the effective set");
    fflush(stderr);
    _exit(failures == 0 ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  const std::string err = read_text(log);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << err;
  EXPECT_EQ(err.find("unable to register Gameplay Diagnostics feature"), std::string::npos) << err;
}

// The plugins activate once the machine exists: a plugin's reset callback may
// set up the machine, which a start before it would leave it nothing to touch.
TEST(ModsStartup, PluginsActivateOnceTheMachineExists) {
  TempDir dir;
  const testsupport::RomImage img = write_loop_rom(dir);
  uint8_t d[32];
  sha256_buffer(img.data.data(), img.data.size(), d);
  char sha[65];
  hex_lower(d, 32, sha);
  HostRun r = run_host(dir, dir.file("loop.sfc"), sha, [] {
    snes_mod_register_reset_callback([] { fprintf(stderr, "plugins activated with%s a machine\n", g_snes ? "" : "out"); });
  });
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("plugins activated with a machine\n"), std::string::npos) << r.err;
  EXPECT_LT(r.err.find("SnesInit: ok"), r.err.find("plugins activated")) << r.err;
}

}  // namespace
