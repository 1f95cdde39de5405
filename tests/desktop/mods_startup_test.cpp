// The desktop host's start-up with the mods runtime: an empty mods root holds only
// the built-in package and the game runs; a plan with an issue ends the start-up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/desktop_main.h"
#include "lumenforge/mods/mod_runtime_api.h"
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
HostRun run_host(const TempDir& dir, const std::string& rom, const std::string& sha) {
  std::string log = dir.file("err.log");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(97);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("LUMENFORGE_LOG_CONSOLE", "1", 1);
    if (!freopen("/dev/null", "w", stdout) || !freopen(log.c_str(), "w", stderr)) _exit(96);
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
    int status = lumenforge_desktop_main(&d, int(args.size()), argv.data());
    fflush(stderr);
    _exit(status);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), read_text(log)};
}

TEST(ModsStartup, EmptyRootRunsAndAnIssueEndsTheStart) {
  TempDir dir;
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 64 * 1024);
  img.put(0x8000, {0x78, 0x18, 0xFB, 0x80, 0xFE});
  img.set_reset(0x8000);
  img.finish();
  std::string rom = dir.file("loop.sfc");
  write_text(rom, std::string(img.data.begin(), img.data.end()));
  uint8_t d[32];
  sha256_buffer(img.data.data(), img.data.size(), d);
  char sha[65];
  hash_to_hex(d, 32, sha);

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

  // A catalog that cannot be read leaves the game running without mods.
  write_text(pkg + "/manifest.toml", "format_version = 9\n");
  r = run_host(dir, rom, sha);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("mods: unavailable: invalid or unsupported manifest field 'format_version' on line 1\n"),
            std::string::npos)
      << r.err;
}

uint16_t press_a_for_player_two(uint16_t buttons, const ModInputContext* ctx) {
  return ctx->player == 1 ? uint16_t(buttons | 0x100) : uint16_t(buttons & ~1u);
}

// Every assembled pad word passes both players' buttons through the transforms
// and keeps bits 24-31.
TEST(ModsStartup, PadWordsPassThroughTheInputTransforms) {
  TempDir dir;
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(97);
    static std::string sha(64, 'a');
    static DesktopDescriptor d{};
    d.display_name = "Mods Test";
    d.rom_sha256 = sha.c_str();
    d.mod_game_id = "modtest";
    g_desktop.d = &d;
    g_desktop.config_path = "c.ini";
    bool untouched_before_open = mods_transform_pads(0xC0000001u) == 0xC0000001u;
    start_mods();
    snes_mod_register_input_transform(press_a_for_player_two);
    uint32_t pad = mods_transform_pads(0xC7000001u | 0x002000u);
    _exit(untouched_before_open && pad == (0xC7000000u | 0x002000u | 0x100000u) ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

}  // namespace
